#include "ZFStringFileParser.h"

ZFStringFileParser::ZFStringFileParser(const ZFString& text) : fText(text), fPos(text.begin()) {}

bool ZFStringFileParser::NextChar() {
    fChar = 0;
    if (!(fPos < fText.end()))
        return false;
    unsigned long c = *fPos;
    ++fPos;
    if (c == '\n')
        c = ' ';
    if (!fInQuote && !fInComment && c == '/') {
        fInComment = true;
        SkipComment();
        fInComment = false;
        c = ' ';
    }
    fChar = c;
    return true;
}

void ZFStringFileParser::SkipComment() {
    if (!NextChar() || fChar != '*')
        throw SyntaxError();
    bool star = false;
    for (;;) {
        if (!NextChar())
            throw SyntaxError();
        if (star && fChar == '/')
            return;
        star = fChar == '*';
    }
}

ZFString ZFStringFileParser::ReadQuoted() {
    fInQuote = true;
    ZFString text;
    for (;;) {
        if (!NextChar())
            throw SyntaxError();
        if (fChar == '\\') {
            if (!NextChar())
                throw SyntaxError();
            text += fChar == 'n' ? static_cast<unsigned long>('\n') : fChar;
        } else if (fChar == '"') {
            break;
        } else {
            text += fChar;
        }
    }
    fInQuote = false;
    return text;
}

ZFStringFileParser::TokenKind ZFStringFileParser::NextToken(ZFString& text) {
    do {
        if (!NextChar())
            return kTokenNone;
    } while (fChar == ' ' || fChar == '\t' || fChar == '\r' || fChar == '\n');
    switch (fChar) {
    case '"':
        text = ReadQuoted();
        return kTokenText;
    case '=':
        return kTokenEquals;
    case ';':
        return kTokenSemicolon;
    default:
        throw SyntaxError();
    }
}

bool ZFStringFileParser::ReadStatement(ZFString& key, ZFString& value) {
    ZFString ignored;
    TokenKind first = NextToken(key);
    if (first == kTokenNone)
        return false;
    if (first != kTokenText || NextToken(ignored) != kTokenEquals ||
        NextToken(value) != kTokenText || NextToken(ignored) != kTokenSemicolon)
        throw SyntaxError();
    return true;
}

bool ZFStringFileParser::FindValue(const ZFString& key, ZFString& value) {
    value.clear();
    try {
        ZFString k;
        ZFString v;
        while (ReadStatement(k, v)) {
            if (k == key) {
                value = v;
                return true;
            }
        }
        return true;
    } catch (const SyntaxError&) {
        return false;
    }
}

bool ZFStringFileParser::ParseAll(ZepStringTable& table) {
    try {
        ZFString k;
        ZFString v;
        while (ReadStatement(k, v))
            table.emplace(k, v);
        return true;
    } catch (const SyntaxError&) {
        table.clear();
        return false;
    }
}
