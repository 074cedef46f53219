// ZFStringFileParser: reads "Localizable.strings" tables, statements of the
// form "key" = "value"; with /* comments */ between the tokens. It works on
// the decoded text character by character. Syntax errors end a parse: a
// search then fails, a full parse leaves an empty table.
#pragma once

#include "ZFString.h"

#include <map>

using ZepStringTable = std::map<ZFString, ZFString>;

class ZFStringFileParser {
public:
    class SyntaxError {};

    // The text must outlive the parser.
    explicit ZFStringFileParser(const ZFString& text);

    // Empties `value`, then reads statements until one has the key (its value is
    // taken) or the text ends: true in both cases, false on a syntax error.
    bool FindValue(const ZFString& key, ZFString& value);
    // Inserts every statement (a repeated key keeps its first value). On a
    // syntax error the table is emptied and false returned.
    bool ParseAll(ZepStringTable& table);
    // As ParseAll, but a syntax error keeps the statements before it in the
    // table, as FindValue finds them.
    bool ParseLeading(ZepStringTable& table);

private:
    enum TokenKind { kTokenNone = -1, kTokenText = 0, kTokenEquals = 1, kTokenSemicolon = 2 };

    bool NextChar();
    void SkipComment();
    ZFString ReadQuoted();
    TokenKind NextToken(ZFString& text);
    // False at the end of the text; throws SyntaxError.
    bool ReadStatement(ZFString& key, ZFString& value);

    const ZFString& fText;
    ZFString::const_iterator fPos;
    unsigned long fChar = 0;
    bool fInComment = false;
    bool fInQuote = false;
};
