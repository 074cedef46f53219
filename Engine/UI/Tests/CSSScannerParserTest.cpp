// The CSS scanner over a table of snippets, and the declaration parser: what
// it stores, the exact error lines it logs, and how it recovers.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "ZFCSSParser.h"
#include "ZFCSSScanner.h"
#include "ZFStyle.h"

using namespace ZRK::CSS;

namespace {

// "kind:text" for every token, S tokens as "S".
std::string Scan(const std::string& text, int line = 1) {
    ZFString source(text.c_str());
    Scanner scanner;
    scanner.SetData(source, line);
    std::string out;
    Token token;
    // NextToken returns false at the end of the text, which ends the loop.
    while (scanner.NextToken(token)) {
        if (!out.empty())
            out += " ";
        // Kinds are printed as numbers, so the tables below also pin the numeric token codes. A
        // colon prints as "20::", its kind, the separator and its own text.
        if (token.kind == kS)
            out += "S";
        else
            out += std::to_string(token.kind) + ":" + token.text.c_str();
    }
    return out;
}

} // namespace

TEST(CSSScanner, TokensAndUnits) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    const Case cases[] = {
        {"color: red", "34:color 20:: S 34:red"},
        {"10px 50% 2.5 #fff 'a b' url( x.png )",
         "26:10px S 31:50% S 32:2.5 S 35:#fff S 33:a b S 37:x.png"},
        {"url(a%20b.png)", "37:a b.png"},
        {"url(a%ffb) url(%x)", "37:a%ffb S 37:%x"},
        {"'it''s'", "33:it 33:s"},
        // A quote of the other kind ends a string too.
        {"\"a'b\"", "33:a 33:b 33:"},
        {"'open", "33:open"},
        {"\\41 b", "34:Ab"},
        {"/* a /* b */ c", "2:/ 2:* S 34:a S S S 34:c"},
        {"a /* never closed", "34:a S S"},
        {"! important", "36:!important"},
        {"!imp", "2:! 34:imp"},
        {"@MEDIA @import @foo @charset", "5:@MEDIA S 3:@import S 8:@foo S 7:@charset"},
        {"10PX 5khz 2Em 1ex 3deg 1rad 2grad 4ms", "26:10px S 29:5kHz S 24:2em S 25:1ex S 27:3deg "
                                                  "S 27:1rad S 27:2grad S 28:4ms"},
        {"1cm 1mm 1in 1pt 1pc 7Hz", "26:1cm S 26:1mm S 26:1in S 26:1pt S 26:1pc S 29:7Hz"},
        {"5sec 5e3 5.", "28:5s 34:ec S 30:5e3 S 32:5 2:."},
        {"+5 -0.5 .5 -5px", "32:+5 S 32:-0.5 S 32:.5 S 26:-5px"},
        {"-zep-shadow -x", "34:-zep-shadow S 34:-x"},
        {"url(x) urlx rgb(1,2)", "37:x S 34:urlx S 38:rgb 32:1 21:, 32:2 17:)"},
        {"url(x", "38:url 34:x"},
        {"<!-- --> ~= |= ;{}()[]:,+> / #", "9:<!-- S 10:--> S 11:~= S 12:|= S 13:; 14:{ 15:} "
                                           "16:( 17:) 18:[ 19:] 20:: 21:, 22:+ 23:> S 2:/ S 35:#"},
        {"a\\\nb", "34:a 2:\\ S 34:b"},
        {"\\110000x \\0", "34:\xEF\xBF\xBDx S 34:\xEF\xBF\xBD"},
        {"caf\xC3\xA9", "34:caf 2:\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST(CSSScanner, TokensCarryTheirStartingLine) {
    ZFString source("a\n\n  b /* x\n y */ c");
    Scanner scanner;
    scanner.SetData(source, 7);
    std::vector<std::pair<std::string, int>> seen;
    Token token;
    while (scanner.NextToken(token)) {
        if (token.kind != kS)
            seen.emplace_back(token.text.c_str(), token.line);
    }
    // Counting starts at 7. Two line breaks put b on 9, and the break inside the comment still
    // counts, so c is on 10.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"a", 7}, {"b", 9}, {"c", 10}}));
}

namespace {

struct ParseResult {
    ZRK::SmartPtr<ZFStyle> style;
    std::vector<std::string> errors;
};

// The reporter is a plain function, so the vector to fill arrives through refcon. Anything the
// parser reports must be of the error type.
void Collect(ZFLogger::LogType type, const ZFString& text, void* refcon) {
    EXPECT_EQ(type, ZFLogger::kError);
    static_cast<std::vector<std::string>*>(refcon)->emplace_back(text.c_str());
}

// The log writes through a pointer to result.errors, so the log and the parser are used only
// inside this function, while that address is valid.
ParseResult Parse(const char* text, int line = 1) {
    ParseResult result;
    result.style = ZFStyle::Make();
    auto log = ZFLogger::Make();
    log->fLevel = 1;
    log->SetLogReporter(&Collect, &result.errors);
    Parser parser;
    parser.SetLog(log);
    parser.SetText(ZFString(text), line);
    // Bad declarations do not make the parser return false; they show up only in the log.
    EXPECT_TRUE(parser.ParseDeclarationList(*result.style));
    return result;
}

// Names come in the order in which GetProperties iterates, and the expected lists depend on it.
std::vector<std::string> Names(const ZFStyle& style) {
    std::vector<std::string> names;
    for (const auto& [name, value] : style.GetProperties())
        names.emplace_back(name.c_str());
    return names;
}

} // namespace

TEST(CSSParser, AcceptedDeclarationsAndExactErrors) {
    struct Case {
        const char* text;
        std::vector<std::string> stored;
        std::vector<std::string> errors;
    };
    // After an error the parser skips to the next semicolon. A missing colon gives two lines, one
    // for the colon and one for the whole declaration. A stray "}" ends the list silently, so the
    // opacity after it is not stored, while a complete {...} block is skipped as a unit.
    // Parentheses give no such protection: in "bold (x; y)" the semicolon ends the declaration and
    // "y)" is parsed as a new one. When the text ends where a value is due, the line is reported
    // as 0.
    const Case cases[] = {
        {"color: red; font-size: 12px", {"color", "font-size"}, {}},
        {";;color:red;", {"color"}, {}},
        {"colr: red; opacity: 0.5",
         {"opacity"},
         {"CSS: Unknown property 'colr', skipping. Line: 1"}},
        {"color red; opacity: 0.5",
         {"opacity"},
         {"CSS: Expected ':', got 'red'. Skipping declaration. Line: 1",
          "CSS: Error parsing color Line: 1"}},
        {"color: red !important", {}, {"CSS: Error parsing color Line: 1"}},
        {"font-size: 12px; } opacity: 0.5", {"font-size"}, {}},
        {"font-weight: bold (x; y); color: red",
         {"color"},
         {"CSS: Error parsing font-weight Line: 1",
          "CSS: Expected ':', got ')'. Skipping declaration. Line: 1",
          "CSS: Error parsing y Line: 1"}},
        {"opacity:", {}, {"CSS: Error parsing opacity Line: 0"}},
        {"Color: red", {}, {"CSS: Unknown property 'Color', skipping. Line: 1"}},
        {"12px; color: blue",
         {"color"},
         {"CSS: Invalid token '12px', skipping declaration. Line: 1"}},
        {"a { color: red } ; opacity: 1",
         {"opacity"},
         {"CSS: Expected ':', got '{'. Skipping "
          "declaration. Line: 1",
          "CSS: Error parsing a Line: 1"}},
    };
    for (const Case& c : cases) {
        ParseResult r = Parse(c.text);
        EXPECT_EQ(Names(*r.style), c.stored) << c.text;
        // Errors are compared as whole strings and in order, so a change to the wording or to the
        // number of messages fails here.
        EXPECT_EQ(r.errors, c.errors) << c.text;
    }
}

TEST(CSSParser, ValuesLinesAndLaterDeclarationsWin) {
    ParseResult r = Parse("color: red;\n\nfont-size: 12px;\n opacity: oops;\ncolor: #00ff00", 40);
    EXPECT_EQ(r.errors, std::vector<std::string>{"CSS: Error parsing opacity Line: 43"});
    ZFStyleValue value;
    ASSERT_TRUE(r.style->GetProperty(ZFString("font-size"), value));
    EXPECT_EQ(value.GetType(), ZFStyleValue::kLength);
    EXPECT_EQ(value.GetQuantity().value, 12);
    EXPECT_EQ(value.GetQuantity().units, 5);
    ASSERT_TRUE(r.style->GetProperty(ZFString("color"), value));
    EXPECT_EQ(value.GetColor(), ZFColor(255, 0, 255, 0));

    // Without a log nothing is reported, and the text constructor starts at line 1.
    Parser quiet(ZFString("colr: x; opacity: 0.25"));
    auto style = ZFStyle::Make();
    EXPECT_TRUE(quiet.ParseDeclarationList(*style));
    EXPECT_EQ(Names(*style), std::vector<std::string>{"opacity"});
}

TEST(CSSParser, UnitCodesAndTokenValues) {
    EXPECT_EQ(Parser::UnitCode(ZFString("PX")), 5);
    EXPECT_EQ(Parser::UnitCode(ZFString("khz")), 17);
    EXPECT_EQ(Parser::UnitCode(ZFString("%")), 2);
    EXPECT_EQ(Parser::UnitCode(ZFString("furlong")), 0);
    ZFStyleValue value;
    EXPECT_TRUE(Parser::TokenToValue(Token(kLength, ZFString("-2.5cm")), value));
    EXPECT_EQ(value.GetQuantity().value, -2.5);
    EXPECT_EQ(value.GetQuantity().units, 6);
    // An em length has no direct value here. The failed call also empties the output, so the -2.5
    // cm from the call before does not linger.
    EXPECT_FALSE(Parser::TokenToValue(Token(kEms, ZFString("2em")), value));
    EXPECT_TRUE(value.IsEmpty());
}

TEST(CSSParser, EveryUnitGivesItsTokenKindAndDOMUnitCode) {
    struct Row {
        const char* unit;
        uint32_t kind;
        int32_t code;
    };
    // Several units share a token kind, such as the six absolute lengths, so the code is what
    // tells them apart.
    const Row rows[] = {
        {"em", kEms, 3},     {"ex", kExs, 4},     {"px", kLength, 5},   {"cm", kLength, 6},
        {"mm", kLength, 7},  {"in", kLength, 8},  {"pt", kLength, 9},   {"pc", kLength, 10},
        {"deg", kAngle, 11}, {"rad", kAngle, 12}, {"grad", kAngle, 13}, {"ms", kTime, 14},
        {"s", kTime, 15},    {"Hz", kFreq, 16},   {"kHz", kFreq, 17},   {"%", kPercentage, 2},
    };
    for (const Row& row : rows) {
        std::string upper = row.unit;
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (char& c : upper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // Written in any case, the token spells the unit as the table does.
        EXPECT_EQ(Scan("-1.5" + upper), std::to_string(row.kind) + ":-1.5" + row.unit) << row.unit;
        // UnitCode gets the upper-case spelling, so its lookup has to ignore case just as the
        // scanner does: "KHZ" still gives 17.
        EXPECT_EQ(Parser::UnitCode(ZFString(upper.c_str())), row.code) << row.unit;
    }
    ZFStyleValue value;
    EXPECT_TRUE(Parser::TokenToValue(Token(kLength, ZFString("3in")), value));
    EXPECT_EQ(value.GetQuantity().units, 8);
    EXPECT_TRUE(Parser::TokenToValue(Token(kPercentage, ZFString("-50%")), value));
    EXPECT_EQ(value.GetQuantity().value, -50);
    EXPECT_EQ(value.GetQuantity().units, 2);
    // A plain number gets unit code 1, which keeps it apart from 0, the answer for an unknown
    // unit.
    EXPECT_TRUE(Parser::TokenToValue(Token(kNumber, ZFString(".5")), value));
    EXPECT_EQ(value.GetQuantity().value, 0.5);
    EXPECT_EQ(value.GetQuantity().units, 1);
    EXPECT_TRUE(Parser::TokenToValue(Token(kIdent, ZFString("Bold")), value));
    EXPECT_EQ(value.GetType(), ZFStyleValue::kIdentifier);
    // Identifiers keep the case they were written in, unlike units.
    EXPECT_EQ(value.GetString(), "Bold");
    // The value still holds "Bold" when the loop starts, so the first round also shows that a
    // refused kind clears it.
    for (uint32_t kind : {kExs, kAngle, kTime, kFreq, kDimension, kHash, kURI}) {
        EXPECT_FALSE(Parser::TokenToValue(Token(kind, ZFString("1x")), value)) << kind;
        EXPECT_TRUE(value.IsEmpty());
    }
}
