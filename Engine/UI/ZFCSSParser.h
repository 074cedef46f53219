// The token cursor of the CSS declaration parser: the tokens of one
// declaration list (white space and comments already dropped), the current
// position, and the conversion of single tokens into style values. The value
// grammars of the property table run at this cursor.
#pragma once

#include <cstddef>
#include <vector>

#include "ZFCSSToken.h"
#include "ZFStyleValue.h"

namespace ZRK::CSS {

class Parser {
public:
    Parser() = default;
    virtual ~Parser() = default;

    // Replaces the tokens, leaving out white space (kind S), and puts the cursor
    // on the first one.
    void SetTokens(const std::vector<Token>& tokens);
    size_t GetTokenCount() const { return fTokens.size(); }

    bool AtEnd() const { return fCursor >= fTokens.size(); }
    // The current token; the end token (kind 40, "<eof>", line 0) past the last one.
    const Token& Current() const { return AtEnd() ? fEndToken : fTokens[fCursor]; }
    void Advance() {
        if (!AtEnd())
            ++fCursor;
    }
    // At the end, or on ";" or "}".
    bool AtDeclarationEnd() const;

    // Grammars that try alternatives put the cursor back where they started.
    size_t GetCursor() const { return fCursor; }
    void SetCursor(size_t cursor) { fCursor = cursor < fTokens.size() ? cursor : fTokens.size(); }

    // The unit code of a unit name, ignoring case ("px" 5, "%" 2); 0 when unknown.
    static int32_t UnitCode(const ZFString& unit);
    // The value of one LENGTH, PERCENTAGE, NUMBER, STRING or IDENT token; any
    // other kind gives an empty value and false.
    static bool TokenToValue(const Token& token, ZFStyleValue& value);
    // No tokens: empty; one: its value; several: a list of their values.
    static void TokensToValue(const std::vector<Token>& tokens, ZFStyleValue& value);

protected:
    Token fEndToken{kEnd, ZFString("<eof>"), 0};
    std::vector<Token> fTokens;
    size_t fCursor = 0;
};

} // namespace ZRK::CSS
