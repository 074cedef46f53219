// A small lexer for the style tests: enough of the CSS token grammar to write
// test values as text (identifiers, functions, numbers with units, percentages,
// hashes, strings, url(), punctuation).
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "ZFCSSParser.h"

// Returns the tokens in text order and drops whitespace, so no kS tokens appear. The branches run
// from special to general, and their order decides what a character starts. Strings and url( are
// expected to be closed.
inline std::vector<ZRK::CSS::Token> LexCSS(const std::string& s) {
    using namespace ZRK::CSS;
    std::vector<Token> out;
    size_t i = 0;
    // Checks the bound itself, so the loops that use it can run up to the end of the text.
    auto nameChar = [&](size_t k) {
        return k < s.size() &&
               (isalnum(static_cast<unsigned char>(s[k])) || s[k] == '-' || s[k] == '_');
    };
    while (i < s.size()) {
        char c = s[i];
        if (isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // The string runs to the next quote of the same kind, and the quotes are left out of the
        // token's text. Escapes are not handled.
        if (c == '\'' || c == '"') {
            size_t e = s.find(c, i + 1);
            out.emplace_back(kString, ZFString(s.substr(i + 1, e - i - 1).c_str()));
            i = e + 1;
            continue;
        }
        // Must come before the identifier branch, which would turn "url(" into a function token.
        // The inner text is kept as written, including any quotes.
        if (s.compare(i, 4, "url(") == 0) {
            size_t e = s.find(')', i);
            std::string inner = s.substr(i + 4, e - i - 4);
            out.emplace_back(kURI, ZFString(inner.c_str()));
            i = e + 1;
            continue;
        }
        // A sign or dot starts a number only before a digit or another dot, so "-5px" is a length
        // while "-zep-x" falls through to the identifiers.
        bool number = isdigit(static_cast<unsigned char>(c)) ||
                      ((c == '-' || c == '+' || c == '.') && i + 1 < s.size() &&
                       (isdigit(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '.'));
        if (number) {
            size_t b = i++;
            while (i < s.size() && (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
                ++i;
            std::string num = s.substr(b, i - b);
            if (i < s.size() && s[i] == '%') {
                out.emplace_back(kPercentage, ZFString((num + "%").c_str()));
                ++i;
                continue;
            }
            // The unit stays in the token's text: "12px" gives kLength with "12px", and an
            // unlisted unit such as "3deg" gives kDimension.
            size_t u = i;
            while (i < s.size() && isalpha(static_cast<unsigned char>(s[i])))
                ++i;
            std::string unit = s.substr(u, i - u);
            uint32_t kind = kNumber;
            if (unit == "em")
                kind = kEms;
            else if (unit == "px" || unit == "pt" || unit == "cm" || unit == "mm" || unit == "in" ||
                     unit == "pc")
                kind = kLength;
            else if (!unit.empty())
                kind = kDimension;
            out.emplace_back(kind, ZFString((num + unit).c_str()));
            continue;
        }
        if (c == '#') {
            size_t b = i++;
            while (nameChar(i))
                ++i;
            out.emplace_back(kHash, ZFString(s.substr(b, i - b).c_str()));
            continue;
        }
        if (isalpha(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            size_t b = i;
            while (nameChar(i))
                ++i;
            std::string name = s.substr(b, i - b);
            // The "(" is consumed with the name and left out of the text; the closing ")" later
            // comes as a token of its own.
            if (i < s.size() && s[i] == '(') {
                ++i;
                out.emplace_back(kFunction, ZFString(name.c_str()));
            } else {
                out.emplace_back(kIdent, ZFString(name.c_str()));
            }
            continue;
        }
        // The order must match the token kinds that follow kSemicolon, because the index is added
        // to it: ";" is index 0, and ">" is index 10, giving kSemicolon + 10.
        static const std::string punct = ";{}()[]:,+>";
        size_t p = punct.find(c);
        out.emplace_back(p == std::string::npos ? uint32_t(kDelim) : uint32_t(kSemicolon + p),
                         ZFString(std::string(1, c).c_str()));
        ++i;
    }
    return out;
}
