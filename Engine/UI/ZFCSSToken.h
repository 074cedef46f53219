// A token of the CSS 2 lexical grammar, as the declaration parser walks them.
#pragma once

#include <cstdint>

#include "ZFString.h"

namespace ZRK::CSS {

// Numbers the kinds of lexical token and ties a kind to its text and line, the form in which the
// scanner hands its results on. The values are written out and skip 39, so the enumerators do not
// form an unbroken range to loop over.
enum TokenKind : uint32_t {
    kS = 1,
    kDelim = 2,
    kImportSym = 3,
    kPageSym = 4,
    kMediaSym = 5,
    kFontFaceSym = 6,
    kCharsetSym = 7,
    kAtKeyword = 8,
    kCDO = 9,
    kCDC = 10,
    kIncludes = 11,
    kDashMatch = 12,
    kSemicolon = 13,
    kLeftBrace = 14,
    kRightBrace = 15,
    kLeftParen = 16,
    kRightParen = 17,
    kLeftBracket = 18,
    kRightBracket = 19,
    kColon = 20,
    kComma = 21,
    kPlus = 22,
    kGreater = 23,
    kEms = 24,
    kExs = 25,
    kLength = 26,
    kAngle = 27,
    kTime = 28,
    kFreq = 29,
    kDimension = 30,
    kPercentage = 31,
    kNumber = 32,
    kString = 33,
    kIdent = 34,
    kHash = 35,
    kImportantSym = 36,
    kURI = 37,
    kFunction = 38,
    kEnd = 40,
};

struct Token {
    // A default token already reads as the end of the text, so one that was not filled in cannot
    // pass for a real construct.
    uint32_t kind = kEnd;
    ZFString text;
    int32_t line = 0;

    Token() = default;
    Token(uint32_t k, const ZFString& t, int32_t l = 0) : kind(k), text(t), line(l) {}
};

} // namespace ZRK::CSS
