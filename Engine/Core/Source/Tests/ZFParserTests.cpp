/*
 * Checks how a text parser reads characters: one at a time, by looking ahead, by skipping, and
 * through texts inserted in the middle of reading. Each test gives a string to SetData, moves with
 * Advance, and compares the current character, the line number and the end flag. The first
 * character becomes current only after the first Advance. A small derived class opens the
 * protected state to the tests, and its ReadAll drains what is left.
 */
#include "ZFParser.h"

#include <gtest/gtest.h>

namespace {

// Exposes the reading state, as a derived parser sees it.
class TestParser : public ZFParser {
public:
    unsigned long Current() const { return fCurrent; }
    unsigned long Line() const { return fLine; }
    bool AtEnd() const { return fAtEnd; }

    // Every character read until the end.
    std::vector<unsigned long> ReadAll() {
        // Starts after the current character, so a character already read by Advance is not in the
        // result.
        std::vector<unsigned long> out;
        while (Advance(1))
            out.push_back(fCurrent);
        return out;
    }
};

// One code per byte, without decoding, so it fits ASCII texts. The cast keeps bytes above 0x7F
// from turning into huge values where char is signed.
std::vector<unsigned long> Codes(const char* text) {
    std::vector<unsigned long> out;
    for (const char* p = text; *p; ++p)
        out.push_back(static_cast<unsigned char>(*p));
    return out;
}

} // namespace

TEST(ZFParser, StartsEmptyAndAtEnd) {
    TestParser p;
    EXPECT_TRUE(p.AtEnd());
    EXPECT_EQ(p.Current(), 0u);
    EXPECT_EQ(p.Line(), 1u);
    EXPECT_FALSE(p.Advance(1));
    EXPECT_EQ(p.PeekAhead(1), 0u);
}

TEST(ZFParser, FoldsLineEndsAndCountsLines) {
    ZFString text("a\r\nb\rc\n");
    TestParser p;
    p.SetData(text);
    EXPECT_EQ(p.ReadAll(), Codes("a\nb\nc\n"));
    EXPECT_EQ(p.Line(), 4u);
}

TEST(ZFParser, EndIsReportedOnceTheLastCharacterIsConsumed) {
    ZFString text("xy");
    TestParser p;
    p.SetData(text);
    EXPECT_TRUE(p.Advance(2));
    EXPECT_EQ(p.Current(), 'y');
    EXPECT_FALSE(p.AtEnd());
    EXPECT_FALSE(p.Advance(1));
    EXPECT_TRUE(p.AtEnd());
    EXPECT_EQ(p.Current(), 'y');
    EXPECT_FALSE(p.Advance(1));

    // A partial advance keeps the steps it made.
    TestParser q;
    q.SetData(text);
    EXPECT_FALSE(q.Advance(5));
    EXPECT_EQ(q.Current(), 'y');
}

TEST(ZFParser, PeekAheadDoesNotConsume) {
    ZFString text("h\xC3\xA9llo");
    TestParser p;
    p.SetData(text);
    EXPECT_EQ(p.PeekAhead(1), 'h');
    // Distances count characters, not bytes: é takes two bytes but is one step, so 'o' is the
    // fifth character and 6 is past the end.
    EXPECT_EQ(p.PeekAhead(2), 0xE9u);
    EXPECT_EQ(p.PeekAhead(5), 'o');
    EXPECT_EQ(p.PeekAhead(6), 0u);
    EXPECT_TRUE(p.PeekAhead(ZFString("h\xC3\xA9l")));
    EXPECT_FALSE(p.PeekAhead(ZFString("hel")));
    EXPECT_FALSE(p.PeekAhead(ZFString("h\xC3\xA9llo!")));
    EXPECT_TRUE(p.Advance(1));
    EXPECT_EQ(p.Current(), 'h');
    EXPECT_EQ(p.PeekAhead(1), 0xE9u);

    ZFString empty;
    TestParser e;
    e.SetData(empty);
    EXPECT_EQ(e.PeekAhead(1), 0u);
}

TEST(ZFParser, SkipWhitespace) {
    ZFString text("  x");
    TestParser p;
    p.SetData(text);
    p.Advance(1);
    p.SkipWhitespace();
    EXPECT_EQ(p.Current(), 'x');
    EXPECT_FALSE(p.AtEnd());

    ZFString blanks("   ");
    TestParser b;
    b.SetData(blanks);
    b.Advance(1);
    b.SkipWhitespace();
    EXPECT_TRUE(b.AtEnd());
    // Reaching the end leaves the last blank as the current character, so callers must check the
    // end flag.
    EXPECT_EQ(b.Current(), ' ');

    EXPECT_TRUE(p.IsWhitespace('\t'));
    EXPECT_TRUE(p.IsWhitespace('\r'));
    EXPECT_FALSE(p.IsWhitespace(0x0B));
    EXPECT_FALSE(p.IsWhitespace(0xA0));
}

TEST(ZFParser, AdvanceUntil) {
    ZFString text("abc;def");
    TestParser p;
    p.SetData(text);
    p.Advance(1);
    p.AdvanceUntil(';');
    EXPECT_EQ(p.Current(), ';');
    // Already on ';', so this call stays put; 'd' is still the next character.
    p.AdvanceUntil(';');
    EXPECT_EQ(p.PeekAhead(1), 'd');
    p.AdvanceUntil('!');
    EXPECT_TRUE(p.AtEnd());
}

TEST(ZFParser, StatesRestorePositionCharacterAndLine) {
    ZFString text("a\nbc");
    TestParser p;
    p.SetData(text);
    p.Advance(1);
    p.PushState();
    p.Advance(3);
    EXPECT_EQ(p.Current(), 'c');
    EXPECT_EQ(p.Line(), 2u);
    // Failing here sets the end flag, which PopState must clear again along with the position.
    EXPECT_FALSE(p.Advance(1));
    p.PopState();
    EXPECT_EQ(p.Current(), 'a');
    EXPECT_EQ(p.Line(), 1u);
    EXPECT_FALSE(p.AtEnd());
    EXPECT_EQ(p.ReadAll(), Codes("\nbc"));

    // Taken after ReadAll, so the state is at the end; another parser over the same text takes it
    // over without reading.
    ZFParser::State s = p.GetState();
    TestParser other;
    other.SetData(text);
    other.SetState(s);
    EXPECT_TRUE(other.AtEnd());
}

TEST(ZFParser, SubParseInsertsTextBeforeTheRest) {
    ZFString text("ab");
    TestParser p;
    p.SetData(text);
    p.Advance(1);
    p.SubParse(ZFString("X\nY"));
    unsigned long line = p.Line();
    std::vector<unsigned long> seen;
    while (p.Advance(1)) {
        // The character current at SubParse is read again after the inserted text, hence 'a'
        // appears here. The line end inside "X\nY" leaves no trace in the outer line count.
        seen.push_back(p.Current());
        if (p.Current() == 'a') {
            EXPECT_EQ(p.Line(), line);
        }
    }
    EXPECT_EQ(seen, Codes("X\nYab"));
    EXPECT_EQ(p.Line(), line);
}

TEST(ZFParser, NestedSubParsesKeepTheirTexts) {
    ZFString text("z");
    TestParser p;
    p.SetData(text);
    p.Advance(1);
    p.SubParse(ZFString("12"));
    p.Advance(1); // '1'
    // Many texts pushed on top must not move the one being read.
    for (int i = 0; i < 50; ++i)
        p.SubParse(ZFString("[") + ZFString(std::to_string(i).c_str()) + ZFString("]"));
    std::vector<unsigned long> seen = p.ReadAll();
    std::string got;
    for (unsigned long c : seen)
        got += static_cast<char>(c);
    std::string expected;
    // The last text pushed is read first, and each one is followed by the '1' that was current
    // when it was pushed: "[49]1[48]1" and so on down to "[0]1".
    for (int i = 49; i >= 0; --i)
        expected += "[" + std::to_string(i) + "]1";
    expected += "2z";
    EXPECT_EQ(got, expected);
}

TEST(ZFParser, SubParseAtTheEndInsertsNothingReadable) {
    ZFString text("a");
    TestParser p;
    p.SetData(text);
    p.Advance(1);
    EXPECT_FALSE(p.Advance(1));
    p.SubParse(ZFString("XY"));
    EXPECT_FALSE(p.Advance(1));
}

TEST(ZFParser, PeekAheadSeesOnlyTheInsertedText) {
    ZFString text("ab");
    TestParser p;
    p.SetData(text);
    p.Advance(1);
    p.SubParse(ZFString("X"));
    EXPECT_EQ(p.PeekAhead(1), 'X');
    // Although 'a' and 'b' are still to be read, looking ahead stops where the inserted text ends.
    EXPECT_EQ(p.PeekAhead(2), 0u);
    EXPECT_FALSE(p.PeekAhead(ZFString("Xb")));
}
