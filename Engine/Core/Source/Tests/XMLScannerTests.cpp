/*
 * Feeds short texts to ZFScanner and ZFXMLScanner and checks what the matchers return, what they
 * capture and where they leave the reading position. Apart from the first test, a scanner gets its
 * text and starting line from SetData and is then moved by Advance, AdvancePtr or the Match calls,
 * so the order of calls within a test matters. A failed match leaves the position where it was,
 * which lets another matcher try the same character. Text can also be inserted at the current
 * position without spoiling positions saved earlier. The last two tests check the character
 * predicates, which need only a code point.
 */
#include <gtest/gtest.h>

#include "ZFScanner.h"

namespace {

// Reads every remaining character.
std::string Rest(ZFScanner& s) {
    std::string out;
    while (!s.IsEOF()) {
        // Four bytes hold the longest UTF-8 form of a Unicode character.
        unsigned char buf[4];
        // Both arguments are evaluated before append runs, so buf is already filled when its bytes
        // are copied. The length comes from the encoder's return value, as no terminator is relied
        // on.
        out.append(reinterpret_cast<char*>(buf), UnicodeCharToUTF8(s.Current(), buf));
        s.AdvancePtr();
    }
    return out;
}

} // namespace

// No SetData call is made here, so these results are the ones a scanner must give before it has
// text. Even the zero-or-more matchers return false, because matching nothing succeeds only while
// a character remains.
TEST(XMLScanner, EmptyScannerIsAtEnd) {
    ZFXMLScanner s;
    ZFString out;
    EXPECT_TRUE(s.IsEOF());
    EXPECT_EQ(s.PeekAhead(1), 0u);
    EXPECT_FALSE(s.AdvancePtr());
    EXPECT_FALSE(s.Advance(1));
    EXPECT_FALSE(s.Match(ZFString("a")));
    EXPECT_FALSE(s.Match(static_cast<unsigned long>('a')));
    EXPECT_FALSE(s.MatchDigits(ZFScanner::kMatchZeroOrMore, out));
    EXPECT_FALSE(s.MatchWhitespace(ZFScanner::kMatchZeroOrMore));
    EXPECT_FALSE(s.MatchName(out));
    EXPECT_FALSE(s.MatchCharRef(out));
    EXPECT_THROW(*s.fPos, ZFString::const_iterator::OutOfBounds);
}

TEST(XMLScanner, AdvanceAndLines) {
    ZFString text("ab");
    ZFScanner s;
    s.SetData(text, 1);
    EXPECT_TRUE(s.Advance(1));
    EXPECT_FALSE(s.Advance(1)); // consumes the last character and reports the end
    EXPECT_TRUE(s.IsEOF());
    EXPECT_THROW(*s.fPos, ZFString::const_iterator::OutOfBounds);

    // A carriage return and line feed pair counts as one line: three steps pass 'a', '\r' and
    // '\n', and the line goes from 1 to 2. A lone carriage return, tried next, adds nothing.
    ZFString crlf("a\r\nb");
    s.SetData(crlf, 1);
    s.Advance(3);
    EXPECT_EQ(s.GetLine(), 2u);
    EXPECT_EQ(s.Current(), 'b');
    ZFString cr("a\rb");
    s.SetData(cr, 1);
    s.Advance(2);
    EXPECT_EQ(s.GetLine(), 1u);

    // Literal matches and AdvancePtr do not count lines; a restored position
    // restores the line too.
    ZFString lf("\n\nx");
    // Counting starts from the line given to SetData, so two line feeds passed by Advance turn 5
    // into 7.
    s.SetData(lf, 5);
    ZFScanner::Pos start = s.GetPos();
    EXPECT_TRUE(s.Match(ZFString("\n\n")));
    EXPECT_EQ(s.GetLine(), 5u);
    s.SetPos(start);
    s.Advance(2);
    EXPECT_EQ(s.GetLine(), 7u);
    s.SetPos(start);
    EXPECT_EQ(s.GetLine(), 5u);
    // PeekAhead counts the current character as 1, so 3 reaches the 'x' after two line feeds and 4
    // lies past the end, which yields 0. Peeking does not move the position.
    EXPECT_EQ(s.PeekAhead(3), 'x');
    EXPECT_EQ(s.PeekAhead(4), 0u);
    EXPECT_EQ(s.Current(), '\n');
}

TEST(XMLScanner, LiteralsAndCase) {
    ZFString text("abc");
    ZFScanner s;
    s.SetData(text, 1);
    // Until SetCaseSensitive(1) is called, literal strings match without regard to case.
    EXPECT_TRUE(s.Match(ZFString("ABC")));
    s.SetData(text, 1);
    s.SetCaseSensitive(1);
    EXPECT_FALSE(s.Match(ZFString("ABC")));
    EXPECT_FALSE(s.MatchASCII("ABC"));
    EXPECT_TRUE(s.MatchASCII("ab"));
    EXPECT_FALSE(s.MatchASCII("cd")); // runs past the end: restored
    EXPECT_EQ(s.Current(), 'c');
    // An empty literal matches without needing a character to compare.
    EXPECT_TRUE(s.Match(ZFString()));
    s.SetCaseSensitive(0);
    s.SetData(text, 1);
    // Matching a single code point stays exact even with case sensitivity off, unlike matching a
    // string.
    EXPECT_FALSE(s.Match(static_cast<unsigned long>('A')));
    EXPECT_TRUE(s.Match(static_cast<unsigned long>('a')));

    ZFString accented("\xC3\xA9x");
    s.SetData(accented, 1);
    // The two bytes C3 A9 form one code point, U+00E9. After the match the position must be on
    // 'x', not on the second byte.
    EXPECT_TRUE(s.Match(ZFString("\xC3\xA9")));
    EXPECT_EQ(s.Current(), 'x');
}

TEST(XMLScanner, RepeatedMatchers) {
    ZFScanner s;
    ZFString out;
    ZFString x("x");
    s.SetData(x, 1);
    // 'x' is not in the set, so zero-or-one succeeds by taking nothing: out is emptied and the
    // position stays. One-or-more fails on the same character.
    EXPECT_TRUE(s.MatchChoice(ZFString("?*+"), ZFScanner::kMatchZeroOrOne, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(s.Current(), 'x');
    EXPECT_FALSE(s.MatchChoice(ZFString("?*+"), ZFScanner::kMatchOneOrMore, out));
    ZFString empty;
    s.SetData(empty, 1);
    EXPECT_FALSE(s.MatchChoice(ZFString("?*+"), ZFScanner::kMatchZeroOrOne, out));

    ZFString digits("12a");
    s.SetData(digits, 1);
    EXPECT_TRUE(s.MatchDigits(ZFScanner::kMatchOneOrMore, out));
    EXPECT_STREQ(out.c_str(), "12");
    EXPECT_EQ(s.Current(), 'a');
    EXPECT_FALSE(s.MatchDigits(ZFScanner::kMatchOneOrMore, out));
    EXPECT_TRUE(s.MatchDigits(ZFScanner::kMatchZeroOrMore, out));
    // A kind outside the enumeration is refused rather than treated as one of the known kinds.
    EXPECT_TRUE(s.MatchDigits(static_cast<ZFScanner::MatchKind>(7), out) == false);

    ZFString choices("+*?x");
    s.SetData(choices, 1);
    // With "+*?x", zero-or-one stops after '+' although '*' is also in the set. Zero-or-more then
    // takes "*?" and stops before 'x'.
    EXPECT_TRUE(s.MatchChoice(ZFString("?*+"), ZFScanner::kMatchZeroOrOne, out));
    EXPECT_STREQ(out.c_str(), "+");
    EXPECT_TRUE(s.MatchChoice(ZFString("?*+"), ZFScanner::kMatchZeroOrMore, out));
    EXPECT_STREQ(out.c_str(), "*?");
}

TEST(XMLScanner, WhitespaceAndNames) {
    ZFXMLScanner s;
    ZFString out;
    ZFString text(" \t\r\n a.b-c_d:e\xC2\xB7 1a");
    s.SetData(text, 1);
    EXPECT_TRUE(s.MatchWhitespace(ZFScanner::kMatchOneOrMore));
    EXPECT_EQ(s.GetLine(), 2u);
    EXPECT_FALSE(s.MatchWhitespace(ZFScanner::kMatchOneOrMore));
    EXPECT_TRUE(s.MatchWhitespace(ZFScanner::kMatchZeroOrMore));
    EXPECT_TRUE(s.MatchName(out));
    // U+00B7, the bytes C2 B7, may continue a name, so it is captured with the rest; the space
    // ends the name.
    EXPECT_STREQ(out.c_str(), "a.b-c_d:e\xC2\xB7");
    s.MatchWhitespace(ZFScanner::kMatchZeroOrMore);
    EXPECT_FALSE(s.MatchName(out)); // a digit cannot start a name
    // A failed MatchName leaves the caller's string untouched, so the earlier name is still there.
    // MatchNameToken has no rule for the first character and accepts "1a".
    EXPECT_STREQ(out.c_str(), "a.b-c_d:e\xC2\xB7");
    EXPECT_TRUE(s.MatchNameToken(out));
    EXPECT_STREQ(out.c_str(), "1a");

    ZFString accented("caf\xC3\xA9");
    s.SetData(accented, 1);
    EXPECT_TRUE(s.MatchName(out));
    // U+00E9 is not a name character for this scanner, so the name ends before it and the whole
    // code point is left to read.
    EXPECT_STREQ(out.c_str(), "caf");
    EXPECT_EQ(s.Current(), 0xE9u);
}

TEST(XMLScanner, References) {
    struct Case {
        const char* input;
        bool isChar;
        // For accepted references this is the code point expected in the result. 0xD800 is a
        // surrogate, not a character, so the reference is consumed but gives U+FFFD. The
        // hexadecimal marker must be a lowercase x.
        unsigned long code;
    } cases[] = {
        {"&#65;", true, 'A'}, {"&#x41;", true, 'A'},      {"&#X41;", false, 0},
        {"&#12", false, 0},   {"&#;", false, 0},          {"&#x;", false, 0},
        {"&#6a;", false, 0},  {"&#xD800;", true, 0xFFFD}, {"&#x1F600;", true, 0x1F600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ZFString text(c.input);
        ZFXMLScanner s;
        s.SetData(text, 1);
        ZFString ch;
        EXPECT_EQ(s.MatchCharRef(ch), c.isChar);
        if (c.isChar) {
            EXPECT_EQ(ch[0], c.code);
            // Success consumes the semicolon too; a refused reference leaves the position on '&',
            // so the caller can try something else.
            EXPECT_TRUE(s.IsEOF());
        } else {
            EXPECT_EQ(s.Current(), '&');
        }
    }

    ZFString refs("&amp x&1;&amp;;%pe;");
    ZFXMLScanner s;
    s.SetData(refs, 1);
    ZFString name("keep");
    EXPECT_FALSE(s.MatchEntityRef(name)); // no semicolon before the space
    EXPECT_STREQ(name.c_str(), "keep");
    EXPECT_EQ(s.Current(), '&');
    // Six steps lead from the first '&' to the one in "&1;", and three more to "&amp;". After that
    // match a spare ';' is skipped to reach '%', which only MatchPERef accepts.
    s.Advance(6);
    EXPECT_FALSE(s.MatchEntityRef(name)); // a digit cannot start a name
    s.Advance(3);
    EXPECT_TRUE(s.MatchEntityRef(name));
    EXPECT_STREQ(name.c_str(), "amp");
    s.Advance(1);
    EXPECT_FALSE(s.MatchEntityRef(name));
    EXPECT_TRUE(s.MatchPERef(name));
    EXPECT_STREQ(name.c_str(), "pe");
}

TEST(XMLScanner, PushedText) {
    ZFString text("abcd");
    ZFScanner s;
    s.SetData(text, 1);
    ZFScanner::Pos onA = s.GetPos();
    s.Advance(2);
    // The insertion goes before the current character, here 'c', and is read first; the original
    // text follows without a gap.
    s.PushData(ZFString("X\nY"));
    EXPECT_EQ(Rest(s), "X\nYcd");
    EXPECT_EQ(s.GetLine(), 1u); // line feeds in inserted text do not count
    // onA was saved before the insertion, yet reading from it passes through "ab", then the
    // inserted text, then "cd".
    s.SetPos(onA);
    EXPECT_EQ(Rest(s), "abX\nYcd");

    // At the start, at the end, and an empty text.
    s.SetData(text, 1);
    s.PushData(ZFString("<"));
    EXPECT_EQ(s.Current(), '<');
    s.PushData(ZFString());
    EXPECT_EQ(Rest(s), "<abcd");
    // Inserting after everything has been read gives the scanner text again, so IsEOF must not be
    // remembered as final.
    s.PushData(ZFString("!"));
    EXPECT_EQ(Rest(s), "!");

    // Text inserted into inserted text, with tags naming the inserting party.
    s.SetData(text, 1);
    s.Advance(1);
    s.PushData(ZFString("12"), 7);
    EXPECT_EQ(s.GetTag(), 7);
    s.Advance(1);
    // The position is on '2', so "[]" goes in front of it. Reading returns from tag 8 to tag 7 and
    // then to 0, the tag of the original text.
    s.PushData(ZFString("[]"), 8);
    EXPECT_EQ(s.GetTag(), 8);
    s.Advance(2);
    EXPECT_EQ(s.GetTag(), 7); // back in the rest of the first insertion
    EXPECT_EQ(s.Current(), '2');
    s.Advance(1);
    EXPECT_EQ(s.GetTag(), 0);
    EXPECT_EQ(Rest(s), "bcd");
}

TEST(XMLScanner, CharacterClasses) {
    EXPECT_FALSE(IsNameStart(0xE9));
    EXPECT_TRUE(IsNameChar(0xB7));
    EXPECT_FALSE(IsNameStart(0xB7));
    // The public identifier set is narrower than printable ASCII: '~' and the double quote are
    // out, while '%' and the apostrophe are in.
    EXPECT_FALSE(IsPubIDChar(0));
    EXPECT_FALSE(IsPubIDChar('~'));
    EXPECT_TRUE(IsPubIDChar('%'));
    EXPECT_TRUE(IsPubIDChar('\''));
    EXPECT_FALSE(IsPubIDChar('"'));
    EXPECT_TRUE(IsChar(0x9));
    EXPECT_FALSE(IsChar(0x1));
    EXPECT_FALSE(IsChar(0xFFFE));
    EXPECT_FALSE(IsChar(0xD800));
    // 0x10FFFF is the last Unicode code point, so the value one higher is refused.
    EXPECT_TRUE(IsChar(0x10FFFF));
    EXPECT_FALSE(IsChar(0x110000));
    EXPECT_EQ(GetHexCharValue('f'), 15);
    EXPECT_EQ(GetHexCharValue('G'), -1);
    EXPECT_FALSE(IsNCNameStart(':'));
}

TEST(XMLScanner, NarrowCharacterClasses) {
    const struct {
        unsigned long c;
        // Expected results for the code point in c. The rows sit on range edges: 0x7F belongs to
        // none of these classes, and 0x110000 is past the end of Unicode and so is not counted as
        // non-ASCII.
        bool base, extender, newline, asciiString, nonAscii;
    } cases[] = {
        {'A', true, false, false, true, false},       {'z', true, false, false, true, false},
        {'0', false, false, false, true, false},      {0xB7, false, true, false, false, true},
        {0xE9, false, false, false, false, true},     {'\n', false, false, true, false, false},
        {'\r', false, false, true, false, false},     {'\f', false, false, true, false, false},
        {'\t', false, false, false, true, false},     {' ', false, false, false, true, false},
        {'!', false, false, false, true, false},      {'"', false, false, false, false, false},
        {'#', false, false, false, true, false},      {'&', false, false, false, true, false},
        {'\'', false, false, false, false, false},    {'(', false, false, false, false, false},
        {')', false, false, false, false, false},     {'*', false, false, false, true, false},
        {'~', false, false, false, true, false},      {0x7F, false, false, false, false, false},
        {0x10FFFF, false, false, false, false, true}, {0x110000, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBaseChar(c.c), c.base) << std::hex << c.c;
        EXPECT_EQ(IsExtender(c.c), c.extender) << std::hex << c.c;
        EXPECT_FALSE(IsCombiningChar(c.c));
        EXPECT_FALSE(IsIdeographic(c.c));
        EXPECT_EQ(ZFXMLScanner::IsNewline(c.c), c.newline) << std::hex << c.c;
        EXPECT_EQ(ZFXMLScanner::IsAsciiStringChar(c.c), c.asciiString) << std::hex << c.c;
        EXPECT_EQ(ZFXMLScanner::IsNonAsciiChar(c.c), c.nonAscii) << std::hex << c.c;
    }
    // U+4E00 is a CJK ideograph and U+0301 a combining accent, yet both predicates are expected to
    // answer false for them, as for the rows above.
    EXPECT_FALSE(IsIdeographic(0x4E00));
    EXPECT_FALSE(IsCombiningChar(0x0301));
}
