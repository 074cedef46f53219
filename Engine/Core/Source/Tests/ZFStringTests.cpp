/*
 * Checks a UTF-8 string class and the free functions around it for decoding, UTF-16 conversion and
 * legacy encodings. Positions and lengths are counted in characters while size is in bytes, so
 * many tests use é, € or an emoji to tell the two apart. Most tests walk a table of inputs and
 * expected results. The locale and the file encoding are state of the whole process, so the tests
 * that change them put them back.
 */
#include "ScratchFolder.h"
#include "ZFString.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies by size rather than up to the first zero, so embedded NUL bytes take part in comparisons.
std::string S(const ZFString& s) {
    return std::string(s.c_str(), s.size());
}

std::vector<std::string> V(const std::vector<ZFString>& v) {
    std::vector<std::string> out;
    for (const auto& s : v)
        out.push_back(S(s));
    return out;
}

TEST(ZFString, EmptyStrings) {
    for (const ZFString& s : {ZFString(), ZFString(""), ZFString(static_cast<const char*>(nullptr)),
                              ZFString("abc", 0ul)}) {
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.size(), 0u);
        EXPECT_EQ(s.length(), 0u);
        // Stops the test on a null pointer, because the following checks read through it.
        ASSERT_NE(s.c_str(), nullptr);
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(s.u_str()[0], 0);
        EXPECT_THROW(s[0], ZFString::OutOfRange);
        EXPECT_TRUE(s.begin() == s.end());
    }
}

TEST(ZFString, CountsCharactersNotBytes) {
    // The literal is split because a hex escape takes every hex digit that follows; joined,
    // "\xA9a" would be read as one escape.
    ZFString s("\xC3\xA9"
               "a");
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(s.length(), 2u);
    EXPECT_EQ(s[0], 0xE9u);
    EXPECT_EQ(s[1], 0x61u);
    EXPECT_THROW(s[2], ZFString::OutOfRange);
    EXPECT_EQ(S(s.substr(0, 1)), "\xC3\xA9");
    // The result is a character index: 'a' sits at byte 2 but is character 1.
    EXPECT_EQ(s.find(0x61ul, 0), 1);
    EXPECT_EQ(s.rfind(0x61ul, -1), 1);
    EXPECT_EQ(s.c_str()[3], 0);

    // With an explicit length a NUL byte is an ordinary character and does not end the text.
    ZFString withNul("a\0b", 3);
    EXPECT_EQ(withNul.length(), 3u);
    EXPECT_EQ(withNul[1], 0u);
}

TEST(ZFString, ValidationRejectsBrokenUTF8) {
    // In order: a lead byte without its continuation, a stray continuation byte, a sequence cut
    // short, two bytes that cannot start a sequence, and a three-byte sequence whose second byte
    // is wrong.
    const std::vector<std::string> bad = {
        "\xC3\x28", "\x80", "a\xE2\x82", "\xF8\x80\x80\x80\x80", "\xFF", "\xE2\x28\xA1"};
    for (const auto& b : bad) {
        // Starts with content to show that a failed set clears the string and does not keep the
        // old text.
        ZFString s("keep");
        EXPECT_THROW(s.set(b.data(), b.size()), ZFString::InvalidEncoding) << b;
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.size(), 0u);
    }
    EXPECT_THROW(ZFString("\xC3"), ZFString::InvalidEncoding);
    // Encoded surrogates and overlong forms pass the structural check.
    EXPECT_EQ(ZFString("\xED\xA0\x80").length(), 1u);
    EXPECT_EQ(ZFString("\xF0\x9F\x98\x80").length(), 1u);
    EXPECT_EQ(ZFString("\xF0\x9F\x98\x80")[0], 0x1F600u);

    // A broken or multi-byte sequence at every place in and after runs of
    // ASCII, short and long (the check takes long runs in blocks).
    for (size_t at = 0; at < 70; ++at) {
        for (size_t after : {9, 40}) {
            std::string text(at, 'a');
            EXPECT_THROW(ZFString((text + "\xC3").c_str()), ZFString::InvalidEncoding) << at;
            EXPECT_THROW(ZFString((text + "\x80" + std::string(after, 'b')).c_str()),
                         ZFString::InvalidEncoding)
                << at;
            // The two bytes of é count once. With at = 3 and after = 9 the text has 14 bytes but
            // 13 characters.
            EXPECT_EQ(ZFString((text + "\xC3\xA9" + std::string(after, 'b')).c_str()).length(),
                      at + 1 + after)
                << at;
        }
    }
}

// Bytes written in place pass the same check as set(), and a failed write
// leaves an empty string, never the room it was given.
TEST(ZFString, SetInPlace) {
    // Here room is the byte count requested, bytes is what the writer stores, and length is the
    // expected count of characters, not bytes.
    const struct {
        std::string bytes;
        unsigned long room;
        const char* outcome; // "ok", "invalid", "range"
        unsigned long length;
    } cases[] = {
        {"", 0, "ok", 0},
        {"", 8, "ok", 0},
        {std::string("a\0\xC3\xA9", 4), 4, "ok", 3},
        {std::string(100, 'x'), 400, "ok", 100},
        {"\xF0\x9F\x98\x80", 4, "ok", 1},
        {"ab\xC3", 3, "invalid", 0},
        {"\x80", 1, "invalid", 0},
        {"abcd", 3, "range", 0},
    };
    for (const auto& c : cases) {
        ZFString s("previous text");
        // The returned count, not the room, sets the final size: 100 bytes written into a room of
        // 400 give a string of 100. A count above the room ends in OutOfRange.
        auto write = [&](char* room) {
            std::memcpy(room, c.bytes.data(), c.bytes.size());
            return static_cast<unsigned long>(c.bytes.size());
        };
        if (std::string(c.outcome) == "invalid")
            EXPECT_THROW(s.set_in_place(c.room, write), ZFString::InvalidEncoding) << c.bytes;
        else if (std::string(c.outcome) == "range")
            EXPECT_THROW(s.set_in_place(c.room, write), ZFString::OutOfRange) << c.bytes;
        else
            s.set_in_place(c.room, write);
        EXPECT_EQ(S(s), std::string(c.outcome) == "ok" ? c.bytes : "") << c.bytes;
        EXPECT_EQ(s.length(), c.length) << c.bytes;
        // The terminator must be in place after failed writes too, where size is 0.
        EXPECT_EQ(s.c_str()[s.size()], 0) << c.bytes;
    }
    ZFString s("previous text");
    // An exception from the writer itself passes through unchanged, and the old text is gone by
    // then.
    EXPECT_THROW(s.set_in_place(4, [](char*) -> unsigned long { throw 1; }), int);
    EXPECT_TRUE(s.empty());
}

TEST(ZFString, CodePointsAndUTF16) {
    struct Case {
        unsigned long cp;
        const char* utf8;
    };
    // Surrogates, U+FFFE, U+FFFF and values above U+10FFFF do not throw here; they become U+FFFD,
    // whose UTF-8 form is EF BF BD.
    const Case cases[] = {{0x41, "A"},
                          {0xE9, "\xC3\xA9"},
                          {0x20AC, "\xE2\x82\xAC"},
                          {0x1F600, "\xF0\x9F\x98\x80"},
                          {0xD800, "\xEF\xBF\xBD"},
                          {0xFFFE, "\xEF\xBF\xBD"},
                          {0xFFFF, "\xEF\xBF\xBD"},
                          {0x110000, "\xEF\xBF\xBD"}};
    for (const auto& c : cases) {
        ZFString s(c.cp);
        EXPECT_EQ(S(s), c.utf8) << std::hex << c.cp;
        EXPECT_EQ(s.length(), 1u);
        s = 0x42ul;
        EXPECT_EQ(S(s), "B");
    }

    // The middle pair is one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Five units
    // therefore make four characters.
    const unsigned short units[] = {'a', 0xE9, 0xD83D, 0xDE00, 'z'};
    ZFString s(units, 5);
    EXPECT_EQ(S(s), "a\xC3\xA9\xF0\x9F\x98\x80z");
    EXPECT_EQ(s.length(), 4u);
    const unsigned short* u = s.u_str();
    EXPECT_EQ(ZFString::u_strlen(u), 5u);
    EXPECT_EQ(std::memcmp(u, units, sizeof units), 0);
    ZFBuffer out;
    ASSERT_NE(s.get_utf16(out), nullptr);
    // The buffer length is in bytes and leaves out a terminator: five units give 10.
    EXPECT_EQ(out.GetLength(), sizeof units);

    // The UTF-16 copy follows every change.
    s += ZFString("!");
    EXPECT_EQ(ZFString::u_strlen(s.u_str()), 6u);
    EXPECT_EQ(s.u_str()[5], '!');

    // A high surrogate as the very last unit is replaced by U+FFFD, while the same unit followed
    // by 'a', or a low surrogate with nothing before it, throws.
    const unsigned short loneHighAtEnd[] = {'a', 0xD800};
    EXPECT_EQ(S(ZFString(loneHighAtEnd, 2)), "a\xEF\xBF\xBD");
    const unsigned short loneLow[] = {0xDC00, 'a'};
    EXPECT_THROW(ZFString(loneLow, 2), InvalidEncoding);
    const unsigned short highThenA[] = {0xD800, 'a'};
    ZFString keep("x");
    EXPECT_THROW(keep.set(highThenA, 2), InvalidEncoding);
    EXPECT_TRUE(keep.empty());

    // A value above U+10FFFF passes validation but has no UTF-16 form.
    ZFString big("\xF4\x90\x80\x80");
    // The four bytes decode to 0x110000, one past the last code point. u_str answers with an empty
    // text, get_utf16 with null and an emptied buffer.
    EXPECT_EQ(big.u_str()[0], 0);
    EXPECT_EQ(big.get_utf16(out), nullptr);
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST(ZFString, FreeUTFFunctions) {
    EXPECT_EQ(GetUTF8SequenceLength('a'), 1);
    EXPECT_EQ(GetUTF8SequenceLength(0xC3), 2);
    EXPECT_EQ(GetUTF8SequenceLength(0xE2), 3);
    EXPECT_EQ(GetUTF8SequenceLength(0xF0), 4);
    // Zero marks a byte that cannot begin a sequence, so a caller stepping by this length must
    // check for it or never move on.
    EXPECT_EQ(GetUTF8SequenceLength(0x80), 0);
    EXPECT_EQ(GetUTF8SequenceLength(0xF8), 0);

    unsigned short n;
    const unsigned char euro[] = {0xE2, 0x82, 0xAC};
    // The payload bits are 0x2, 0x02 and 0x2C: (0x2 << 12) + (0x02 << 6) + 0x2C = 0x20AC.
    EXPECT_EQ(UTF8CharToUnicode(euro, n), 0x20ACu);
    EXPECT_EQ(n, 3);
    const unsigned char cont[] = {0x80};
    EXPECT_THROW(UTF8CharToUnicode(cont, n), InvalidEncoding);
    const unsigned char ff[] = {0xFF};
    // Unlike a stray continuation byte, which throws, 0xFF yields the replacement character.
    EXPECT_EQ(UTF8CharToUnicode(ff, n), 0xFFFDu);

    const unsigned char text[] = "a\xF0\x9F\x98\x80";
    // With a null destination the call only counts. The last argument is in characters, the result
    // in units: one for 'a' and two for the emoji.
    EXPECT_EQ(ConvertUTF8ToUTF16(text, nullptr, 2), 3u);
    const unsigned char tooBig[] = "\xF4\x90\x80\x80";
    EXPECT_THROW(ConvertUTF8ToUTF16(tooBig, nullptr, 1), InvalidEncoding);
}

TEST(ZFString, Iterators) {
    ZFString s("a\xC3\xA9"
               "b");
    std::vector<unsigned long> seen;
    for (auto it = s.begin(); it != s.end(); ++it)
        seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<unsigned long>{'a', 0xE9, 'b'}));
    auto it = s.begin();
    EXPECT_EQ(*(it + 2), static_cast<unsigned long>('b'));
    auto old = it++;
    EXPECT_EQ(*old, static_cast<unsigned long>('a'));
    EXPECT_EQ(*it, 0xE9ul);
    EXPECT_TRUE(old < it);
    EXPECT_TRUE(it <= it);
    EXPECT_TRUE(s.end() > it);
    // Moving past the end is allowed; the exception comes when the iterator is dereferenced.
    it += 5;
    EXPECT_THROW(*it, ZFString::const_iterator::OutOfBounds);
    EXPECT_THROW(*s.end(), ZFString::const_iterator::OutOfBounds);
}

TEST(ZFString, CharacterPositions) {
    ZFString s("a\xC3\xA9"
               "b");
    // The string is not changed below, so pointers can be compared with this base. é fills bytes 1
    // and 2, which puts character 2 at base + 3.
    const char* base = s.c_str();
    EXPECT_EQ(s.FindCharPos(0), base);
    EXPECT_EQ(s.FindCharPos(1), base + 1);
    EXPECT_EQ(s.FindCharPos(2), base + 3);
    EXPECT_EQ(s.FindCharPos(3), nullptr);
    EXPECT_EQ(s.FindCharPos(-1), nullptr);
    EXPECT_EQ(s.NextCharPos(base + 1), base + 3);
    // Stepping on from the last character gives null, not a pointer to the terminator.
    EXPECT_EQ(s.NextCharPos(base + 3), nullptr);
    EXPECT_EQ(s.PrevCharPos(base + 3), base + 1);
    EXPECT_EQ(s.PrevCharPos(base), nullptr);
    EXPECT_EQ(s.LastCharPos(), base + 3);
    EXPECT_EQ(ZFString().LastCharPos(), nullptr);
    EXPECT_EQ(s.BytesInRange(base, 2), 3u);
    // Counts from character 1, and a count past the end is cut: two bytes of é plus one of 'b'
    // make 3.
    EXPECT_EQ(s.BytesInRange(1ul, 100), 3u);
    EXPECT_EQ(s.BytesInRange(3ul, 1), 0u);
}

TEST(ZFString, FindAndRfind) {
    ZFString s("abcabc");
    EXPECT_EQ(s.find(ZFString("bc"), 0), 1);
    EXPECT_EQ(s.find(ZFString("bc"), 2), 4);
    EXPECT_EQ(s.find(ZFString("bc"), 5), -1);
    EXPECT_EQ(s.find(ZFString("bc"), 6), -1);
    // An empty search text is never a match, not even at position 0.
    EXPECT_EQ(s.find(ZFString(""), 0), -1);
    EXPECT_EQ(s.find(ZFString("abcabcx"), 0), -1);
    EXPECT_EQ(ZFString().find(ZFString("a"), 0), -1);
    EXPECT_EQ(s.find(static_cast<unsigned long>('c'), 3), 5);
    EXPECT_EQ(s.find(static_cast<unsigned long>('z'), 0), -1);
    EXPECT_EQ(s.rfind(ZFString("bc"), -1), 4);
    // The position is the highest index at which a match may start. The match at 4 is too late for
    // 3, so the one at 1 is returned; -1 means no limit.
    EXPECT_EQ(s.rfind(ZFString("bc"), 3), 1);
    EXPECT_EQ(s.rfind(ZFString("bc"), 0), -1);
    // A position equal to the length finds nothing, unlike -1, which finds the match at 4.
    EXPECT_EQ(s.rfind(ZFString("bc"), 6), -1);
    EXPECT_EQ(s.rfind(ZFString("abcabcabc"), -1), -1);
    EXPECT_EQ(s.rfind(static_cast<unsigned long>('a'), -1), 3);
    EXPECT_EQ(s.rfind(static_cast<unsigned long>('a'), 2), 0);

    ZFString u("\xC3\xA9x\xC3\xA9x");
    // é, x, é, x are characters 0 to 3. The second é is at byte 3, so a byte offset would show up
    // here as 3.
    EXPECT_EQ(u.find(ZFString("\xC3\xA9x"), 1), 2);
    EXPECT_EQ(u.rfind(ZFString("x"), -1), 3);
}

TEST(ZFString, PrefixSuffixContains) {
    ZFString s("Hello.TXT");
    EXPECT_TRUE(s.starts_with(ZFString("Hel")));
    EXPECT_FALSE(s.starts_with(ZFString("")));
    EXPECT_TRUE(s.ends_with(ZFString(".TXT")));
    EXPECT_FALSE(s.ends_with(ZFString(".txt")));
    EXPECT_FALSE(s.ends_with(ZFString("")));
    EXPECT_TRUE(s.ends_with_nocase(ZFString(".txt")));
    // The case-insensitive form accepts an empty suffix, while the exact form above rejects it.
    EXPECT_TRUE(s.ends_with_nocase(ZFString("")));
    EXPECT_FALSE(s.ends_with_nocase(ZFString("xHello.TXT")));
    EXPECT_TRUE(s.contains("lo."));
    EXPECT_FALSE(s.contains(""));
    EXPECT_FALSE(s.contains(nullptr));
    // "ab" also occurs at the start, so stopping at the first occurrence would wrongly report that
    // the text does not end with it.
    EXPECT_TRUE(ZFString("abab").ends_with(ZFString("ab")));
}

TEST(ZFString, Compare) {
    // Both numbers are the result of comparing a with b; the loop expects the negated values when
    // the operands are swapped.
    struct Case {
        const char* a;
        const char* b;
        int sensitive;
        int insensitive;
    };
    // Without case folding 'a' (0x61) comes after 'B' (0x42); folded, it comes first. The emoji
    // begins with unit 0xD83D in UTF-16, so U+FF21 sorts after it although its code point is
    // smaller.
    const Case cases[] = {
        {"a", "B", 1, -1},
        {"abc", "abc", 0, 0},
        {"abc", "ABC", 1, 0},
        {"ab", "abc", -1, -1},
        {"", "", 0, 0},
        {"", "a", -1, -1},
        {"\xC3\xA9", "\xC3\x89", 1, 0}, // é / É
        {"stra\xC3\x9F"
         "e",
         "STRASSE", 1, 0},                          // ß folds to ss
        {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80", 1, 1}, // U+FF21 after a surrogate pair in UTF-16
        {"x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x81", -1, -1},
    };
    for (const auto& c : cases) {
        ZFString a(c.a), b(c.b);
        EXPECT_EQ(a.compare(b, ZFString::kCaseSensitive), c.sensitive) << c.a << " / " << c.b;
        EXPECT_EQ(b.compare(a, ZFString::kCaseSensitive), -c.sensitive) << c.a << " / " << c.b;
        EXPECT_EQ(a.compare(b, ZFString::kCaseInsensitive), c.insensitive) << c.a << " / " << c.b;
        EXPECT_EQ(b.compare(a, ZFString::kCaseInsensitive), -c.insensitive) << c.a << " / " << c.b;
        EXPECT_EQ(a.compare(c.b, ZFString::kCaseSensitive), c.sensitive);
        EXPECT_EQ(a == b, c.sensitive == 0);
        EXPECT_EQ(a == c.b, c.sensitive == 0);
        EXPECT_EQ(a < b, c.sensitive == -1);
        EXPECT_EQ(a > b, c.sensitive == 1);
    }
    ZFString empty;
    // A null pointer compares like an empty text.
    EXPECT_EQ(empty.compare(static_cast<const char*>(nullptr), ZFString::kCaseSensitive), 0);
    EXPECT_TRUE(empty == "");
    EXPECT_TRUE(ZFString("a") != ZFString("b"));
}

TEST(ZFString, SubstrAndErase) {
    ZFString s("abc");
    EXPECT_EQ(S(s.substr(1, -1)), "bc");
    EXPECT_EQ(S(s.substr(1, 100)), "bc");
    EXPECT_EQ(S(s.substr(0, 3)), "abc");
    EXPECT_EQ(S(s.substr(3, 1)), "");
    EXPECT_EQ(S(s.substr(1, 0)), "");
    // Of the negative counts tried, -1 takes the rest of the text and -2 takes nothing.
    EXPECT_EQ(S(s.substr(1, -2)), "");

    struct Case {
        unsigned long pos;
        int n;
        const char* expect;
        unsigned long count;
    };
    // Counts past the end are cut, -1 erases through to the end, and a position equal to the
    // length or a count of 0 changes nothing.
    const Case cases[] = {
        {1, 100, "a", 1}, {0, -1, "", 0}, {3, 1, "abc", 3}, {1, 1, "ac", 2}, {0, 0, "abc", 3}};
    for (const auto& c : cases) {
        ZFString e("abc");
        e.erase(c.pos, c.n);
        EXPECT_EQ(S(e), c.expect) << c.pos << "," << c.n;
        EXPECT_EQ(e.length(), c.count);
    }
    ZFString u("\xC3\xA9"
               "b\xC3\xA9");
    // Position and count are in characters: the single byte 'b' at byte 2 goes, and both two-byte
    // neighbours stay whole.
    u.erase(1, 1);
    EXPECT_EQ(S(u), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(u.length(), 2u);
    EXPECT_EQ(u.c_str()[u.size()], 0);
}

TEST(ZFString, Replace) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expect;
    };
    const Case cases[] = {
        {"aaaa", "aa", "a", "aa"},       {"abc", "", "x", "abc"},
        {"a.b.c", ".", "::", "a::b::c"}, {"aXa", "a", "aa", "aaXaa"},
        {"abc", "abc", "", ""},          {"\xC3\xA9x", "x", "\xC3\xA9", "\xC3\xA9\xC3\xA9"}};
    for (const auto& c : cases) {
        ZFString s(c.text);
        s.replace(ZFString(c.from), ZFString(c.to));
        EXPECT_EQ(S(s), c.expect) << c.text;
        // Compares with a freshly built string, so a character count not updated by replace would
        // be caught.
        EXPECT_EQ(s.length(), ZFString(c.expect).length());
    }
    ZFString s("a/b/c");
    // Each one-byte '/' grows to the three bytes of €, taking the text from 5 to 9 bytes with 5
    // characters as before.
    s.replace(static_cast<unsigned long>('/'), 0x20ACul);
    EXPECT_EQ(S(s), "a\xE2\x82\xAC"
                    "b\xE2\x82\xAC"
                    "c");
    EXPECT_EQ(s.length(), 5u);
    ZFString self("ab");
    // The search text is the very string being rewritten, so replace must cope with its argument
    // changing under it.
    self.replace(self, ZFString("x"));
    EXPECT_EQ(S(self), "x");
}

TEST(ZFString, AppendAndConcatenate) {
    ZFString s("a");
    s += ZFString("\xC3\xA9");
    s += 0x62ul;
    s += ZFString();
    EXPECT_EQ(S(s), "a\xC3\xA9"
                    "b");
    EXPECT_EQ(s.length(), 3u);
    // Source and target are the same string; the append must double the original three characters
    // even if the storage moves while growing.
    s += s;
    EXPECT_EQ(S(s), "a\xC3\xA9"
                    "ba\xC3\xA9"
                    "b");
    EXPECT_EQ(S(ZFString("x") + ZFString("y")), "xy");
    ZFString copy;
    copy = s;
    copy = copy;
    EXPECT_EQ(copy, s);
}

TEST(ZFString, TrimAndCase) {
    // Control characters and 0x7F are trimmed like blanks, but the space between "ab" and "c"
    // stays.
    ZFString s(" \t\r\nab c\x7F \x01");
    s.trim();
    EXPECT_EQ(S(s), "ab c");
    EXPECT_EQ(s.length(), 4u);
    ZFString blank(" \t ");
    blank.trim();
    EXPECT_TRUE(blank.empty());
    ZFString left("  x ");
    EXPECT_EQ(S(left.trim_left()), "x ");
    // trim_left has already changed the string itself, so only the blank on the right is left to
    // remove.
    EXPECT_EQ(S(left.trim_right()), "x");
    ZFString accented("\xC3\xA9 ");
    accented.trim();
    EXPECT_EQ(S(accented), "\xC3\xA9");

    EXPECT_TRUE(IsWhitespace(' '));
    EXPECT_TRUE(IsWhitespace(0x7F));
    EXPECT_FALSE(IsWhitespace('a'));
    EXPECT_FALSE(IsWhitespace(0xA0));
    // Where char is signed, 0xC3 is negative, and a plain "not above space" test would take it for
    // a blank and trim parts of accented letters.
    EXPECT_FALSE(IsWhitespace(static_cast<char>(0xC3)));

    ZFString mixed("Ab\xC3\xA9Z");
    // Only the ASCII letters change case; é passes through both calls as it is.
    EXPECT_EQ(S(mixed.to_upper()), "AB\xC3\xA9Z");
    EXPECT_EQ(S(mixed.to_lower()), "ab\xC3\xA9z");
}

TEST(ZFString, UrlEncoding) {
    ZFString s("a b-c/\xC3\xA9");
    s.encode_url();
    // Even '-' is escaped, and é becomes one escape for each of its two bytes.
    EXPECT_EQ(S(s), "a%20b%2Dc%2F%C3%A9");
    s.decode_url();
    EXPECT_EQ(S(s), "a b-c/\xC3\xA9");
    EXPECT_EQ(s.length(), 7u);

    ZFString plus("a+b%41%6a");
    // A '+' stays a plus and is not turned into a space. Hex digits may be lower case: %6a is 'j'.
    EXPECT_EQ(S(plus.decode_url()), "a+bAj");

    // No digits after the percent sign, one digit only, and a well-formed escape that decodes to
    // half a character. In contrast to set, a failed decode keeps the old text.
    for (const char* bad : {"50%", "5%4", "%C3"}) {
        ZFString b(bad);
        EXPECT_THROW(b.decode_url(), ZFString::InvalidEncoding) << bad;
        EXPECT_EQ(S(b), bad);
    }
}

TEST(ZFString, Explode) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Each separator adds a piece, so "," gives two empty ones and empty pieces are kept. The
    // empty text is the exception: it gives no pieces rather than one empty piece.
    const std::vector<Case> cases = {{"", {}},
                                     {"a,b", {"a", "b"}},
                                     {"a,", {"a", ""}},
                                     {",a", {"", "a"}},
                                     {",", {"", ""}},
                                     {"abc", {"abc"}},
                                     {"\xC3\xA9,,x", {"\xC3\xA9", "", "x"}}};
    for (const auto& c : cases)
        EXPECT_EQ(V(ZFString(c.text).explode(',')), c.pieces) << c.text;
    // The separator is a code point and may take several bytes in the text, here the three of €.
    auto pieces = ZFString("a\xE2\x82\xAC"
                           "bc")
                      .explode(0x20AC);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1].length(), 2u);
}

TEST(ZFString, Numbers) {
    struct Case {
        const char* text;
        int value;
    };
    // Reading begins at the first number found, with a sign directly before it, and stops at the
    // next non-digit. 4294967297 is 2^32 + 1 and wraps round to 1.
    const Case cases[] = {{"abc12", 12}, {"  -7x", -7}, {"-", 0},    {"", 0},
                          {"12 34", 12}, {"+5", 5},     {"x-5", -5}, {"4294967297", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ZFString(c.text).to_int(), c.value) << c.text;
    // The exponent is part of the number: 2.5e1 is 25, and the trailing 'x' is ignored.
    EXPECT_DOUBLE_EQ(ZFString(" 2.5e1x").to_double(), 25.0);
    EXPECT_DOUBLE_EQ(ZFString("x").to_double(), 0.0);
}

// Processes that call setlocale (every GTK process does) must still read "2.5"
// as two and a half, whatever the user's decimal separator.
TEST(ZFString, ToDoubleIgnoresTheLocale) {
    ScratchFolder folder("zfstring-locale");
    ASSERT_FALSE(folder.Path().empty());
    const std::string target = folder.Path() + "/de_DE.UTF-8";
    // Builds the German locale in the scratch folder, so the test does not depend on what the
    // machine has installed.
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build a German locale here";
    // Must come before setlocale, which searches this folder for the locale by name.
    setenv("LOCPATH", folder.Path().c_str(), 1);
    const char* set = setlocale(LC_NUMERIC, "de_DE.UTF-8");
    ASSERT_NE(set, nullptr);
    EXPECT_DOUBLE_EQ(std::atof("2.5"), 2.0); // the locale is really in force
    EXPECT_DOUBLE_EQ(ZFString("2.5").to_double(), 2.5);
    // The locale belongs to the whole process; left in place, it would change how later tests read
    // and print decimals.
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}

TEST(ZFString, FindRE) {
    // The whole match comes first, then the groups. The optional (b) takes no part in this match
    // and leaves no entry, so there are two results and not three.
    EXPECT_EQ(V(ZFString("xaac").findRE(ZFString("(a+)(b)?c"), ZFString::kCaseSensitive)),
              (std::vector<std::string>{"aac", "aa"}));
    EXPECT_EQ(V(ZFString("XAAC").findRE(ZFString("(a+)(b)?c"), ZFString::kCaseInsensitive)),
              (std::vector<std::string>{"AAC", "AA"}));
    EXPECT_TRUE(ZFString("xyz").findRE(ZFString("a+"), ZFString::kCaseSensitive).empty());
    // A pattern that does not compile gives the same empty result as one that does not match.
    EXPECT_TRUE(ZFString("xyz").findRE(ZFString("(unclosed"), ZFString::kCaseSensitive).empty());
    EXPECT_EQ(V(ZFString("<?xml encoding=\"UTF-8\"?>")
                    .findRE(ZFString("encoding=\"([^\"]+)\""), ZFString::kCaseSensitive)),
              (std::vector<std::string>{"encoding=\"UTF-8\"", "UTF-8"}));
}

TEST(ZFString, Format) {
    ZFString s;
    s.format("%s=%d", "n", 42);
    EXPECT_EQ(S(s), "n=42");
    s.format("%s", "");
    EXPECT_TRUE(s.empty());
    s = "keep";
    // A null format clears the string instead of keeping the old text.
    s.format(nullptr);
    EXPECT_TRUE(s.empty());
    // The formatted result goes through the UTF-8 check as well, so a broken argument surfaces
    // here.
    EXPECT_THROW(s.format("%s", "\xC3"), ZFString::InvalidEncoding);
}

TEST(ZFString, ConvertToUTF8) {
    struct Case {
        int encoding;
        std::string bytes;
        const char* expect;
    };
    // A leading EF BB BF is dropped. For 0x0100 the mark FF FE or FE FF sets the byte order and is
    // dropped too; without a mark the high byte comes first, while 0x14000100 takes the low byte
    // first. Texts holding zero bytes need an explicit length.
    const std::vector<Case> cases = {
        {0x08000100, "a\xC3\xA9", "a\xC3\xA9"},
        {0x08000100, "\xEF\xBB\xBFx", "x"},
        {0x0201, "caf\xE9", "caf\xC3\xA9"},
        {0x0500, "\x80", "\xE2\x82\xAC"},
        {0, "\x8E", "\xC3\xA9"},
        {0x0100,
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         "a"},
        {0x0100, std::string("\xFE\xFF\0a", 4), "a"},
        {0x0100, std::string("\0a", 2), "a"},
        {0x14000100, std::string("a\0", 2), "a"},
        {0x0A01, "\x82\xA0", "\xE3\x81\x82"},
    };
    for (const auto& c : cases) {
        ZFString out("old");
        EXPECT_TRUE(
            ZepConvertToUTF8(c.encoding, c.bytes.data(), static_cast<int>(c.bytes.size()), out));
        EXPECT_EQ(S(out), c.expect) << std::hex << c.encoding;
    }
    ZFString out("old");
    // The return value is true even when nothing was converted; the untouched "old" is the only
    // sign of it.
    EXPECT_TRUE(ZepConvertToUTF8(0x08000100, "\xC3", 1, out));
    EXPECT_EQ(S(out), "old");
    EXPECT_TRUE(ZepConvertToUTF8(0x0600, "\xC3", 1, out));
    EXPECT_EQ(S(out), "old");
    EXPECT_TRUE(ZepConvertToUTF8(0x7777, "a", 1, out));
    EXPECT_EQ(S(out), "old");

    EXPECT_EQ(S(ZepDecodeUsingCharset(ZFBuffer("caf\xE9"), ZFString("iso-8859-1"))), "caf\xC3\xA9");
    // An unknown charset name yields an empty string, as there is no earlier output to keep.
    EXPECT_EQ(S(ZepDecodeUsingCharset(ZFBuffer("x"), ZFString("no-such-charset"))), "");

    EXPECT_EQ(ZepGetZepFileEncoding(), 0xFFFFFFFFu);
    ZepSetZepFileEncoding(0x08000100);
    EXPECT_EQ(ZepGetZepFileEncoding(), 0x08000100u);
    // Puts back the starting value, which the first check of this block expects if the test is
    // repeated in the same process.
    ZepSetZepFileEncoding(0xFFFFFFFFu);
}

TEST(ZFString, RandomTextsMatchUTF16Reference) {
    // Texts mixing ASCII, BMP letters, characters near U+FFFF and supplementary
    // characters: conversion round trips, and ordering follows UTF-16 units.
    const unsigned long pool[] = {'a',    'B',    'z',    0xE9,   0xC9,    0x3A3,   0x3C3,   0x20AC,
                                  0xE000, 0xFF21, 0xFF41, 0xFFFD, 0x10000, 0x1F600, 0x10FFFD};
    // A fixed seed makes each run produce the same texts, so a failure can be repeated.
    unsigned seed = 12345;
    // A linear congruential generator; unsigned overflow wraps by definition. The upper bits are
    // used because the low ones repeat after very short periods.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    std::vector<ZFString> texts;
    for (int t = 0; t < 200; ++t) {
        ZFString s;
        // Gives 0 to 5 characters, so empty texts and texts that are prefixes of others can turn
        // up too.
        int n = next() % 6;
        for (int k = 0; k < n; ++k)
            s += pool[next() % (sizeof pool / sizeof pool[0])];
        ZFBuffer units;
        s.get_utf16(units);
        // GetLength is in bytes, and the constructor wants 16-bit units.
        ZFString back(reinterpret_cast<const unsigned short*>(units.GetBytes()),
                      units.GetLength() / 2);
        EXPECT_EQ(S(back), S(s));
        EXPECT_EQ(back.length(), s.length());
        texts.push_back(s);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        // Every seventh text is enough as a partner: 200 times 29 pairs instead of 40000.
        for (size_t j = 0; j < texts.size(); j += 7) {
            const unsigned short* a = texts[i].u_str();
            const unsigned short* b = texts[j].u_str();
            // u16string compares unit by unit as unsigned values, which makes it an independent
            // reference for the expected order.
            std::u16string ua(a, a + ZFString::u_strlen(a)), ub(b, b + ZFString::u_strlen(b));
            int expect = ua < ub ? -1 : (ua == ub ? 0 : 1);
            EXPECT_EQ(texts[i].compare(texts[j], ZFString::kCaseSensitive), expect)
                << S(texts[i]) << " / " << S(texts[j]);
        }
    }
}

TEST(ZFString, ConverterExtras) {
    ZFString text("Widget.ZEP");
    EXPECT_TRUE(text.starts_with_nocase(ZFString("wIDGET")));
    // An empty prefix is accepted here, whereas starts_with rejects it.
    EXPECT_TRUE(text.starts_with_nocase(ZFString()));
    EXPECT_FALSE(text.starts_with_nocase(ZFString("Widget.ZEP and more")));
    EXPECT_FALSE(text.starts_with_nocase(ZFString("gadget")));

    ZFBuffer out("old");
    EXPECT_EQ(std::string(text.get_utf8(out)), "Widget.ZEP");
    // The length includes the terminator: ten characters of text give 11, and an empty string
    // still gives 1.
    EXPECT_EQ(out.GetLength(), text.size() + 1);
    EXPECT_EQ(out.GetBytes()[text.size()], '\0');
    EXPECT_NE(ZFString().get_utf8(out), nullptr);
    EXPECT_EQ(out.GetLength(), 1u);

    // Decodes the first character only and ignores the rest; a null pointer gives 0.
    EXPECT_EQ(ZFString::GetCodePoint("\xC3\xA9t\xC3\xA9"), 0xE9u);
    EXPECT_EQ(ZFString::GetCodePoint("A"), 0x41u);
    EXPECT_EQ(ZFString::GetCodePoint(nullptr), 0u);

    // Without a length argument the zero unit ends the text. Four units before it make three
    // characters, as the last two are a pair.
    const unsigned short units[] = {0x48, 0xE9, 0xD83D, 0xDE00, 0};
    ZFString fromUnits;
    fromUnits.set(units);
    EXPECT_EQ(S(fromUnits), "H\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(fromUnits.length(), 3u);
    fromUnits.set(static_cast<const unsigned short*>(nullptr));
    EXPECT_TRUE(fromUnits.empty());

    // Iterators order by position.
    ZFString::const_iterator first = text.begin(), second = text.begin() + 1;
    EXPECT_TRUE(second > first);
    EXPECT_TRUE(first <= second);
    EXPECT_TRUE(first <= first);
    EXPECT_FALSE(first > first);
}

TEST(ZFString, UTF16OneCharacterAtATime) {
    // For a pair, 0x10000 is subtracted and the remaining 20 bits are split in halves: 0x10FFFF
    // leaves 0xFFFFF, so both halves are 0x3FF, giving 0xDBFF and 0xDFFF.
    const struct {
        unsigned long codePoint;
        std::vector<unsigned short> units;
    } cases[] = {
        {0x41, {0x41}},
        {0xFFFD, {0xFFFD}},
        {0x10000, {0xD800, 0xDC00}},
        {0x1F600, {0xD83D, 0xDE00}},
        {0x10FFFF, {0xDBFF, 0xDFFF}},
        // What UTF-16 cannot carry as itself becomes the replacement character.
        {0xD800, {0xFFFD}},
        {0xDFFF, {0xFFFD}},
        {0xFFFE, {0xFFFD}},
        {0xFFFF, {0xFFFD}},
        {0x110000, {0xFFFD}},
    };
    for (const auto& c : cases) {
        // One character needs at most two units; the returned count says how many were written.
        unsigned short out[2] = {0, 0};
        const unsigned long n = UnicodeCharToUTF16(c.codePoint, out);
        EXPECT_EQ(std::vector<unsigned short>(out, out + n), c.units) << std::hex << c.codePoint;
        // 0x110000 lies outside this range because it is replaced by U+FFFD, which fits in one
        // unit.
        const bool pair = c.codePoint >= 0x10000 && c.codePoint <= 0x10FFFF;
        EXPECT_EQ(GetUTF16SequenceLength(c.codePoint), pair ? 2 : 1) << std::hex << c.codePoint;
    }

    const unsigned short smile[] = {0xD83D, 0xDE00, 0};
    unsigned short length = 0;
    EXPECT_EQ(UTF16CharToUnicode(smile, &length), 0x1F600u);
    EXPECT_EQ(length, 2);
    const unsigned short plain[] = {0xE9, 0};
    EXPECT_EQ(UTF16CharToUnicode(plain, &length), 0xE9u);
    EXPECT_EQ(length, 1);
    const unsigned short lowFirst[] = {0xDE00, 0xD83D, 0};
    const unsigned short highAlone[] = {0xD83D, 0x41, 0};
    // The terminator follows the high surrogate, and this function throws; the ZFString
    // constructor given a length replaces such a last unit instead.
    const unsigned short highAtEnd[] = {0xD83D, 0};
    for (const unsigned short* broken : {lowFirst, highAlone, highAtEnd})
        EXPECT_THROW(UTF16CharToUnicode(broken, &length), ::InvalidEncoding);
}

} // namespace
