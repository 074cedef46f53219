/*
 * Pulls statements out of a strings text through three layers: NextChar delivers one character and
 * hides newlines and comments, NextToken skips blanks and names the token, and ReadStatement
 * demands the fixed order text, equals, text, semicolon. The public methods loop over
 * ReadStatement and turn a thrown SyntaxError into false. The position moves forward and is not
 * reset, so each call goes on where the previous one stopped, and a fresh parser is needed to read
 * from the beginning again.
 */
#include "ZFStringFileParser.h"

#include <string>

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
        // SkipComment reads through NextChar again; the flag keeps a slash inside the comment,
        // such as the closing one, from opening another.
        fInComment = true;
        SkipComment();
        fInComment = false;
        // The whole comment counts as one blank, so it separates tokens and NextToken skips it.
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
    // Gathered as UTF-8 and made a string once, not a string per
    // character: the engine's string files are long.
    std::string text;
    auto append = [&text](unsigned long c) {
        unsigned char bytes[4];
        text.append(reinterpret_cast<const char*>(bytes), UnicodeCharToUTF8(c, bytes));
    };
    for (;;) {
        if (!NextChar())
            throw SyntaxError();
        if (fChar == '\\') {
            if (!NextChar())
                throw SyntaxError();
            // Backslash and n give a newline; another escaped character stands for itself, so an
            // escaped quote does not end the text.
            append(fChar == 'n' ? static_cast<unsigned long>('\n') : fChar);
        } else if (fChar == '"') {
            break;
        } else {
            append(fChar);
        }
    }
    fInQuote = false;
    return ZFString(text.data(), text.size());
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

bool ZFStringFileParser::ParseLeading(ZepStringTable& table) {
    try {
        ZFString k;
        ZFString v;
        while (ReadStatement(k, v))
            table.emplace(k, v);
        return true;
    } catch (const SyntaxError&) {
        return false;
    }
}

bool ZFStringFileParser::ParseAll(ZepStringTable& table) {
    if (ParseLeading(table))
        return true;
    table.clear();
    return false;
}
