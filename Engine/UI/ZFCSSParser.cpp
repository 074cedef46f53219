/*
 * Parses CSS declarations from a flat token list with whitespace removed, filled either by
 * scanning text or from ready tokens. ParseDeclarationList reads a name and a colon, then passes
 * the parser itself to ParseProperty, which continues from the same cursor and receives the style.
 * After an error the cursor skips to the next semicolon or closing brace, so one bad declaration
 * does not lose the others. The functions at the end turn tokens into style values.
 */
#include "ZFCSSParser.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include <cstdarg>

#include "ZFCLocaleScope.h"
#include "ZFCSSProperties.h"
#include "ZFStyle.h"

namespace ZRK::CSS {

void Parser::SetTokens(const std::vector<Token>& tokens) {
    fTokens.clear();
    for (const Token& token : tokens) {
        if (token.kind != kS)
            fTokens.push_back(token);
    }
    fCursor = 0;
}

Parser::Parser(const ZFString& text) {
    SetText(text, 1);
}

void Parser::SetText(const ZFString& text, int32_t line) {
    fText = text;
    fScanner.SetData(fText, line);
    fTokens.clear();
    Token token;
    while (fScanner.NextToken(token)) {
        if (token.kind != kS)
            fTokens.push_back(token);
    }
    fCursor = 0;
}

void Parser::ReportError(const char* format, ...) {
    if (!fLog)
        return;
    ZFString message;
    va_list args;
    va_start(args, format);
    message.format_v(format, args);
    va_end(args);
    ZFString text;
    // The finished message goes in as an argument, so a percent sign taken from the CSS is not
    // read as a format. The line is 0 once the tokens have run out.
    text.format("CSS: %s Line: %d", message.c_str(), AtEnd() ? 0 : Current().line);
    fLog->LogError("%s", text.c_str());
}

// Leaves the cursor on the token that ends the declaration, not past it. A semicolon ends it at
// any depth, a right brace only when nothing is open: in "{ a } }" the first brace closes the
// block and the second one stops the skip. The counters never go below zero, so a stray closing
// bracket has no effect.
void Parser::SkipDeclaration() {
    int32_t braces = 0, brackets = 0, parens = 0;
    for (; !AtEnd(); Advance()) {
        switch (Current().kind) {
        case kSemicolon:
            return;
        case kRightBrace:
            if (braces == 0 && brackets == 0 && parens == 0)
                return;
            if (braces > 0)
                --braces;
            break;
        case kLeftBrace:
            ++braces;
            break;
        case kLeftBracket:
            ++brackets;
            break;
        case kLeftParen:
            ++parens;
            break;
        case kRightBracket:
            if (brackets > 0)
                --brackets;
            break;
        case kRightParen:
            if (parens > 0)
                --parens;
            break;
        default:
            break;
        }
    }
}

bool Parser::ParseDeclarationList(ZFStyle& style) {
    while (!AtEnd()) {
        const Token& current = Current();
        if (current.kind == kSemicolon) {
            Advance();
            continue;
        }
        // The brace is left unconsumed for the caller.
        if (current.kind == kRightBrace)
            return true;
        if (current.kind != kIdent) {
            ReportError("Invalid token '%s', skipping declaration.", current.text.c_str());
            SkipDeclaration();
            continue;
        }
        ZFString name = current.text;
        Advance();
        if (Current().kind != kColon) {
            ReportError("Expected ':', got '%s'. Skipping declaration.", Current().text.c_str());
            SkipDeclaration();
            ReportError("Error parsing %s", name.c_str());
            SkipDeclaration();
            continue;
        }
        Advance();
        int32_t id = PropertyIdFromName(name);
        if (id < 0) {
            ReportError("Unknown property '%s', skipping.", name.c_str());
            SkipDeclaration();
            continue;
        }
        // After success nothing is skipped here: tokens that ParseProperty leaves behind are read
        // as the start of the next declaration.
        if (!ParseProperty(id, *this, style)) {
            ReportError("Error parsing %s", name.c_str());
            SkipDeclaration();
        }
    }
    return true;
}

bool Parser::AtDeclarationEnd() const {
    if (AtEnd())
        return true;
    uint32_t kind = Current().kind;
    return kind == kSemicolon || kind == kRightBrace;
}

namespace {

struct UnitRow {
    const char* name;
    int32_t code;
};

// Codes 1 and 2 are also set directly by TokenToValue, for plain numbers and percentages, so they
// must stay in step with this table.
const UnitRow kUnits[] = {
    {"em", 3}, {"ex", 4},  {"px", 5},   {"cm", 6},   {"mm", 7},    {"in", 8},
    {"pt", 9}, {"pc", 10}, {"deg", 11}, {"rad", 12}, {"grad", 13}, {"ms", 14},
    {"s", 15}, {"Hz", 16}, {"kHz", 17}, {"%", 2},
};

// The numeric prefix of a token text and the unit that follows it.
double SplitNumber(const ZFString& text, ZFString& unit) {
    ZFCLocaleScope cLocale;
    const char* s = text.c_str();
    char* end = nullptr;
    double value = strtod(s, &end);
    // strtod also reads exponents, hexadecimal numbers and "inf"; a CSS number
    // is only sign, digits and one point.
    size_t n = 0;
    if (s[n] == '+' || s[n] == '-')
        ++n;
    while (s[n] >= '0' && s[n] <= '9')
        ++n;
    // The point counts only with a digit after it: ".5" is a whole number text, while "5." gives 5
    // and leaves "." as the unit.
    if (s[n] == '.' && s[n + 1] >= '0' && s[n + 1] <= '9') {
        ++n;
        while (s[n] >= '0' && s[n] <= '9')
            ++n;
    }
    // When strtod stopped elsewhere, the plain prefix is read again: for "1e3" strtod gives 1000,
    // but the scan stops after "1", so the value is 1 and the unit "e3". "2em" stops at the same
    // place in both and keeps its 2.
    if (end != s + n)
        value = atof(std::string(s, n).c_str());
    unit = ZFString(s + n);
    return value;
}

} // namespace

// Case is ignored, so "PX" gives 5; an unknown or empty unit gives 0.
int32_t Parser::UnitCode(const ZFString& unit) {
    for (const UnitRow& row : kUnits) {
        if (strcasecmp(row.name, unit.c_str()) == 0)
            return row.code;
    }
    return 0;
}

bool Parser::TokenToValue(const Token& token, ZFStyleValue& value) {
    ZFString unit;
    switch (token.kind) {
    case kLength: {
        double number = SplitNumber(token.text, unit);
        value.SetQuantity(ZFStyleQuantity(number, UnitCode(unit)));
        return true;
    }
    case kPercentage:
        value.SetQuantity(ZFStyleQuantity(SplitNumber(token.text, unit), 2));
        return true;
    case kNumber:
        value.SetQuantity(ZFStyleQuantity(SplitNumber(token.text, unit), 1));
        return true;
    case kString:
        value.Set(ZFStyleValue::kString, token.text);
        return true;
    case kIdent:
        value.Set(ZFStyleValue::kIdentifier, token.text);
        return true;
    default:
        // Clearing keeps an earlier value from surviving a token that has no value form.
        value.Clear();
        return false;
    }
}

void Parser::TokensToValue(const std::vector<Token>& tokens, ZFStyleValue& value) {
    if (tokens.empty()) {
        value.Clear();
        return;
    }
    if (tokens.size() == 1) {
        // A single token stays a plain value and is not wrapped in a list.
        TokenToValue(tokens[0], value);
        return;
    }
    std::vector<ZFStyleValue> items(tokens.size());
    // The result is ignored on purpose of position: a token that cannot be converted leaves a
    // cleared item, so three tokens always give three items.
    for (size_t i = 0; i < tokens.size(); ++i)
        TokenToValue(tokens[i], items[i]);
    value.SetList(items);
}

} // namespace ZRK::CSS
