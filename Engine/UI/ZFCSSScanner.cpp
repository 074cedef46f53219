/*
 * Splits CSS text into tokens, one per NextToken call. NextToken tries the matchers in a fixed
 * order and the first that succeeds decides the token's kind, so the order is part of the grammar.
 * All matchers share the scanner's position: on success they move it past what they took, and on
 * failure they leave it, or put it back, where they began, so that the next one can try the same
 * text. White space and comments both come out as kind S, which lets the parser drop them
 * together.
 */
#include "ZFCSSScanner.h"

#include <strings.h>

namespace ZRK::CSS {

namespace {

bool IsCSSWhitespace(unsigned long c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool IsASCIILetter(unsigned long c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The unit table: the name as written in tokens and the token kind.
struct UnitRow {
    const char* name;
    uint32_t kind;
};

// No name here is the beginning of another, so the order of the rows does not affect which one
// matches.
const UnitRow kUnitRows[] = {
    {"em", kEms},    {"ex", kExs},    {"px", kLength},  {"cm", kLength},
    {"mm", kLength}, {"in", kLength}, {"pt", kLength},  {"pc", kLength},
    {"deg", kAngle}, {"rad", kAngle}, {"grad", kAngle}, {"ms", kTime},
    {"s", kTime},    {"Hz", kFreq},   {"kHz", kFreq},   {"%", kPercentage},
};

} // namespace

// Finding nothing is a failure only for kMatchOneOrMore; the other kinds also succeed at the end
// of the text.
bool Scanner::MatchWhitespace(MatchKind kind) {
    bool any = false;
    while (!IsEOF() && IsCSSWhitespace(Current())) {
        Advance(1);
        any = true;
        if (kind == kMatchZeroOrOne)
            break;
    }
    return any || kind != kMatchOneOrMore;
}

bool Scanner::MatchHexDigit(ZFString& out) {
    if (IsEOF() || !IsHexDigit(Current()))
        return false;
    out += Current();
    Advance(1);
    return true;
}

// Reads a backslash and what it stands for: up to six hex digits as a code point, or any other
// character from code 32 up as itself. Nothing is appended to out on failure.
bool Scanner::MatchEscape(ZFString& out) {
    if (IsEOF() || Current() != '\\')
        return false;
    Pos start = GetPos();
    Advance(1);
    if (IsEOF()) {
        SetPos(start);
        return false;
    }
    if (IsHexDigit(Current())) {
        unsigned long code = 0;
        for (int i = 0; i < 6 && !IsEOF() && IsHexDigit(Current()); ++i) {
            // For "\41 b" this gives 4 and then 4 * 16 + 1 = 65, the letter A.
            code = code * 16 + static_cast<unsigned long>(GetHexCharValue(Current()));
            Advance(1);
        }
        // One white space character after the digits belongs to the escape and is swallowed. It
        // separates the code from a following character that is itself a hex digit, so "\41 b"
        // reads as "Ab".
        if (!IsEOF() && IsCSSWhitespace(Current()))
            Advance(1);
        // Code points that cannot stand in text become the replacement character.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        out += code;
        return true;
    }
    unsigned long c = Current();
    // Control characters, line breaks among them, cannot be escaped. The backslash is given back
    // for the caller to deal with.
    if (c < 32) {
        SetPos(start);
        return false;
    }
    out += c;
    Advance(1);
    return true;
}

// Digits and hyphens are refused here, as they cannot begin a name. Characters beyond ASCII get
// into a name only through an escape.
bool Scanner::MatchNameStart(ZFString& out) {
    if (IsEOF())
        return false;
    unsigned long c = Current();
    if (c == '_' || IsASCIILetter(c)) {
        out += c;
        Advance(1);
        return true;
    }
    return MatchEscape(out);
}

bool Scanner::MatchNameChar(ZFString& out) {
    if (IsEOF())
        return false;
    unsigned long c = Current();
    if (c == '_' || c == '-' || IsASCIILetter(c) || (c >= '0' && c <= '9')) {
        out += c;
        Advance(1);
        return true;
    }
    return MatchEscape(out);
}

bool Scanner::MatchURLChar(ZFString& out) {
    if (IsEOF())
        return false;
    unsigned long c = Current();
    // White space, quotes and parentheses lie outside this set, so an unquoted address ends at the
    // closing parenthesis; inside the address they need an escape.
    if (c == '!' || c == '#' || c == '$' || c == '%' || (c >= 42 && c <= 126 && c != '\\') ||
        c >= 128) {
        out += c;
        Advance(1);
        return true;
    }
    if (MatchEscape(out))
        return true;
    // A backslash that starts no escape stands for itself.
    if (c == '\\') {
        out += c;
        Advance(1);
        return true;
    }
    return false;
}

bool Scanner::MatchStringChar(ZFString& out) {
    if (IsEOF())
        return false;
    unsigned long c = Current();
    // Neither kind of quote is in the set, so a quote within the text needs an escape. Line breaks
    // are not in it either, which keeps an unclosed string from running past its line.
    if (c == '\t' || c == ' ' || c == '!' || c == '#' || c == '$' || c == '%' || c == '&' ||
        (c >= 42 && c <= 126 && c != '\\') || c >= 128) {
        out += c;
        Advance(1);
        return true;
    }
    if (MatchEscape(out))
        return true;
    // A backslash that starts no escape stands for itself.
    if (c == '\\') {
        out += c;
        Advance(1);
        return true;
    }
    return false;
}

// Tries the form with a decimal point first, then falls back to a plain integer. The digits before
// the point may be missing, so ".5" and "-.5" are numbers.
bool Scanner::MatchNumber(ZFString& out) {
    Pos start = GetPos();
    ZFString text;
    auto sign = [&]() {
        if (!IsEOF() && (Current() == '-' || Current() == '+')) {
            text += Current();
            Advance(1);
        }
    };
    auto digits = [&]() {
        int n = 0;
        while (!IsEOF() && Current() >= '0' && Current() <= '9') {
            text += Current();
            Advance(1);
            ++n;
        }
        return n;
    };
    sign();
    digits();
    if (!IsEOF() && Current() == '.') {
        Pos point = GetPos();
        ZFString before = text;
        text += static_cast<unsigned long>('.');
        Advance(1);
        // The point belongs to the number only if a digit follows. For "12." the scan starts over,
        // takes "12" and leaves the point for the next token.
        if (digits() > 0) {
            out = text;
            return true;
        }
        SetPos(point);
        text = before;
    }
    // Sign and one or more digits.
    SetPos(start);
    text.clear();
    sign();
    // A sign alone is no number. Giving it back lets "+" become a PLUS token and "-" reach the
    // later matchers.
    if (digits() == 0) {
        SetPos(start);
        return false;
    }
    out = text;
    return true;
}

bool Scanner::MatchComment(ZFString& out) {
    Pos start = GetPos();
    if (!MatchASCII("/*"))
        return false;
    ZFString text("/*");
    while (!IsEOF()) {
        if (MatchASCII("*/")) {
            out = text + ZFString("*/");
            return true;
        }
        // A second opening before the close means this is not taken as a comment. The position
        // goes back to the start, and NextToken then returns the slash as a DELIM token.
        if (MatchASCII("/*")) {
            SetPos(start);
            return false;
        }
        text += Current();
        Advance(1);
    }
    // An unclosed comment runs to the end of the text.
    out = text;
    return true;
}

bool Scanner::MatchImportant(ZFString& out) {
    Pos start = GetPos();
    if (!Match(static_cast<unsigned long>('!')))
        return false;
    // White space may stand between the mark and the word; the token's text is the same either
    // way.
    MatchWhitespace(kMatchZeroOrMore);
    if (!MatchASCII("important")) {
        SetPos(start);
        return false;
    }
    out = ZFString("!important");
    return true;
}

bool Scanner::MatchIdent(ZFString& out) {
    Pos start = GetPos();
    ZFString text;
    // One leading hyphen is allowed, as in "-zep-shadow", but a name start must follow it.
    // Otherwise the hyphen is given back, so "-5px" can still be read as a number.
    if (!IsEOF() && Current() == '-') {
        text += static_cast<unsigned long>('-');
        Advance(1);
    }
    if (!MatchNameStart(text)) {
        SetPos(start);
        return false;
    }
    // The body is empty because each call appends one character and advances; the first refusal
    // ends the name.
    while (MatchNameChar(text)) {
    }
    out = text;
    return true;
}

bool Scanner::MatchAtKeyword(ZFString& out) {
    Pos start = GetPos();
    if (!Match(static_cast<unsigned long>('@')))
        return false;
    ZFString ident;
    if (!MatchIdent(ident)) {
        SetPos(start);
        return false;
    }
    out = ZFString("@") + ident;
    return true;
}

bool Scanner::MatchHash(ZFString& out) {
    if (!Match(static_cast<unsigned long>('#')))
        return false;
    ZFString text("#");
    // Unlike an identifier, the name here may begin with a digit, which colors such as "#123"
    // need. A "#" with nothing after it also matches.
    while (MatchNameChar(text)) {
    }
    out = text;
    return true;
}

bool Scanner::MatchString(ZFString& out) {
    if (IsEOF())
        return false;
    unsigned long quote = Current();
    if (quote != '"' && quote != '\'')
        return false;
    // Once the opening quote is taken the match cannot fail, so no position is saved. The quotes
    // themselves are not part of the result.
    Advance(1);
    ZFString text;
    while (MatchStringChar(text)) {
    }
    // The closing quote is consumed; anything else ends the string and is
    // left for the next token.
    if (!IsEOF() && Current() == quote)
        Advance(1);
    out = text;
    return true;
}

bool Scanner::MatchURL(ZFString& out) {
    Pos start = GetPos();
    if (!MatchASCII("url(")) {
        return false;
    }
    MatchWhitespace(kMatchZeroOrMore);
    ZFString text;
    // A quoted address is tried first; the unquoted form is read only when no quote stands here.
    if (!MatchString(text)) {
        while (MatchURLChar(text)) {
        }
    }
    MatchWhitespace(kMatchZeroOrMore);
    if (!Match(static_cast<unsigned long>(')'))) {
        // Without the closing parenthesis the whole match is undone, and NextToken goes on to read
        // "url(" as an ordinary FUNCTION token.
        SetPos(start);
        return false;
    }
    out = text;
    return true;
}

bool Scanner::MatchUnit(ZFString& text, uint32_t& kind) {
    for (const UnitRow& row : kUnitRows) {
        if (MatchASCII(row.name)) {
            // The unit is appended to the number's text, so the token carries both, as in "12px".
            text += ZFString(row.name);
            kind = row.kind;
            return true;
        }
    }
    return false;
}

bool Scanner::NextToken(Token& token) {
    if (IsEOF())
        return false;
    // Taken before any matching, so a token that spans several lines carries the line it starts
    // on.
    token.line = static_cast<int32_t>(GetLine());
    ZFString text;
    if (MatchWhitespace(kMatchOneOrMore)) {
        token.kind = kS;
        token.text = ZFString(" ");
        return true;
    }
    if (MatchString(text)) {
        token.kind = kString;
        token.text = text;
        return true;
    }
    // Must come before the identifier test, which would otherwise take "url" and its parenthesis
    // as a function.
    if (MatchURL(text)) {
        token.kind = kURI;
        // An address whose escapes spell no text stays as written.
        ZFString decoded = text;
        try {
            decoded.decode_url();
        } catch (const ZFString::InvalidEncoding&) {
            // The copy may have been altered before the exception was thrown, so it is set again
            // from the scanned text.
            decoded = text;
        }
        token.text = decoded;
        return true;
    }
    if (MatchIdent(text)) {
        // The parenthesis must follow at once: "rgb(" is one FUNCTION token with the text "rgb",
        // while "rgb (" gives an IDENT, white space and a LEFTPAREN.
        if (Match(static_cast<unsigned long>('('))) {
            token.kind = kFunction;
        } else {
            token.kind = kIdent;
        }
        token.text = text;
        return true;
    }
    if (MatchAtKeyword(text)) {
        static const struct {
            const char* name;
            uint32_t kind;
        } kSyms[] = {{"@import", kImportSym},
                     {"@page", kPageSym},
                     {"@media", kMediaSym},
                     {"@font-face", kFontFaceSym},
                     {"@charset", kCharsetSym}};
        // The general kind stands unless the name is one of those listed, compared without regard
        // to case. The text keeps the spelling of the source.
        token.kind = kAtKeyword;
        for (const auto& sym : kSyms) {
            if (strcasecmp(text.c_str(), sym.name) == 0) {
                token.kind = sym.kind;
                break;
            }
        }
        token.text = text;
        return true;
    }
    if (MatchNumber(text)) {
        token.kind = kNumber;
        if (!IsEOF()) {
            uint32_t unitKind = 0;
            ZFString ident;
            // Known units are tried before any name: "12px" is a LENGTH and "50%" a PERCENTAGE,
            // while "3foo" becomes a DIMENSION and a bare "3" stays a NUMBER.
            if (MatchUnit(text, unitKind))
                token.kind = unitKind;
            else if (MatchIdent(ident)) {
                text += ident;
                token.kind = kDimension;
            }
        }
        token.text = text;
        return true;
    }
    if (MatchHash(text)) {
        token.kind = kHash;
        token.text = text;
        return true;
    }
    if (MatchImportant(text)) {
        token.kind = kImportantSym;
        token.text = text;
        return true;
    }
    if (MatchASCII("<!--")) {
        token.kind = kCDO;
        token.text = ZFString("<!--");
        return true;
    }
    if (MatchComment(text)) {
        // A comment looks just like white space from here on; its text is dropped.
        token.kind = kS;
        token.text = ZFString(" ");
        return true;
    }
    // Reached with the hyphens intact, because the identifier and number matchers gave them back.
    if (MatchASCII("-->")) {
        token.kind = kCDC;
        token.text = ZFString("-->");
        return true;
    }
    static const struct {
        const char* text;
        uint32_t kind;
    } kPunctuation[] = {{"~=", kIncludes},  {"|=", kDashMatch},  {";", kSemicolon},
                        {"{", kLeftBrace},  {"}", kRightBrace},  {"(", kLeftParen},
                        {")", kRightParen}, {"[", kLeftBracket}, {"]", kRightBracket},
                        {":", kColon},      {",", kComma},       {"+", kPlus},
                        {">", kGreater}};
    for (const auto& p : kPunctuation) {
        if (MatchASCII(p.text)) {
            token.kind = p.kind;
            token.text = ZFString(p.text);
            return true;
        }
    }
    // Whatever nothing else accepts becomes a token of one character. It also ensures that a call
    // which returns true has moved forward, so a loop over NextToken comes to an end.
    token.kind = kDelim;
    token.text = ZFString();
    token.text += Current();
    Advance(1);
    return true;
}

} // namespace ZRK::CSS
