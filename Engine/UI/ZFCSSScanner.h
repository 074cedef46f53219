// The CSS 2 lexical scanner: matching operations for each token construct,
// over the core's character scanner. Each operation either consumes its
// construct and succeeds, or leaves the position (and line counter) where it
// was and fails. Literal matches ignore ASCII case.
#pragma once

#include <cstdint>

#include "ZFCSSToken.h"
#include "ZFScanner.h"

namespace ZRK::CSS {

class Scanner : public ZFScanner {
public:
    Scanner() = default;

    // Fills the next token; false at the end of the text.
    bool NextToken(Token& token);

    bool MatchWhitespace(MatchKind kind);
    bool MatchNumber(ZFString& out);
    bool MatchComment(ZFString& out);
    bool MatchImportant(ZFString& out);
    bool MatchIdent(ZFString& out);
    bool MatchAtKeyword(ZFString& out);
    bool MatchHash(ZFString& out);
    bool MatchString(ZFString& out);
    bool MatchURL(ZFString& out);

    // Single characters, giving one code point (escapes resolved).
    bool MatchHexDigit(ZFString& out);
    bool MatchEscape(ZFString& out);
    bool MatchNameStart(ZFString& out);
    bool MatchNameChar(ZFString& out);
    bool MatchURLChar(ZFString& out);
    bool MatchStringChar(ZFString& out);

private:
    bool MatchUnit(ZFString& text, uint32_t& kind);
};

} // namespace ZRK::CSS
