// The CSS declaration parser: it tokenizes a declaration list (the text
// between a rule's braces) with the scanner, drops white space and comments,
// and stores every valid declaration into a style. The value grammars of the
// property table run at its token cursor. Errors are logged (when a log is
// set) and the declaration skipped; nothing is thrown.
#pragma once

#include <cstddef>
#include <vector>

#include "ZFCSSScanner.h"
#include "ZFCSSToken.h"
#include "ZFLogger.h"
#include "ZFStyleValue.h"
#include "ZRKSmartPtr.h"

class ZFStyle;

namespace ZRK::CSS {

class Parser {
public:
    Parser() = default;
    // Tokenizes text from line 1, without a log.
    explicit Parser(const ZFString& text);
    virtual ~Parser() = default;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Tokenizes text, counting lines from line; the cursor goes to the first token.
    void SetText(const ZFString& text, int32_t line);
    void SetLog(const ZRK::SmartPtr<ZFLogger>& log) { fLog = log; }

    // Stores the declarations from the cursor into style, up to the end or a
    // "}" (left current). Always true.
    bool ParseDeclarationList(ZFStyle& style);
    // Error recovery: forward to the next ";", or to a "}" that closes nothing
    // opened on the way.
    void SkipDeclaration();
    // Logs "CSS: " + the message + " Line: " + the current token's line.
    void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));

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
    Scanner fScanner;
    ZRK::SmartPtr<ZFLogger> fLog;
    // The text being scanned; the scanner reads it in place.
    ZFString fText;
};

} // namespace ZRK::CSS
