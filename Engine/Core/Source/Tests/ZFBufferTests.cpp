/*
 * Pins down how ZFBuffer manages its bytes: length, capacity, copying, editing, file loading, and
 * the Base64 and hex conversions. The tests share no state, so they can run in any order. Contents
 * are compared through Text(), which goes by the stored length and so sees zero bytes too;
 * capacity and block address are compared where reallocation matters. A bad index or range throws
 * OutOfRange, while failed decoding, swapping or loading returns false.
 */
#include "ZFBuffer.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// An empty buffer returns null from GetBytes(), so "" stands in for it. The explicit length keeps
// zero bytes that a C string would end at.
std::string Text(const ZFBuffer& b) {
    return std::string(b.GetBytes() ? b.GetBytes() : "", b.GetLength());
}

TEST(ZFBuffer, ConstructionAndCopy) {
    ZFBuffer empty;
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_EQ(empty.GetCapacity(), 0u);
    EXPECT_EQ(empty.GetBytes(), nullptr);

    ZFBuffer exact("abcdef", 3);
    EXPECT_EQ(Text(exact), "abc");
    EXPECT_EQ(exact.GetCapacity(), 3u);

    ZFBuffer text("hello");
    EXPECT_EQ(Text(text), "hello");
    EXPECT_EQ(text.GetCapacity(), 5u);

    // Built from a length alone, the buffer gets ten spare bytes: 4 + 10 = 14. The constructors
    // above that copy text allocate exactly what they hold.
    ZFBuffer sized(4ul);
    EXPECT_EQ(sized.GetLength(), 4u);
    EXPECT_EQ(sized.GetCapacity(), 14u);

    ZFBuffer copy(text);
    EXPECT_EQ(Text(copy), "hello");
    EXPECT_NE(copy.GetBytes(), text.GetBytes());
    ZFBuffer emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetBytes(), nullptr);

    copy = exact;
    EXPECT_EQ(Text(copy), "abc");
    // Self-assignment must not release the block before reading from it.
    copy = copy;
    EXPECT_EQ(Text(copy), "abc");
    copy = empty;
    EXPECT_EQ(copy.GetLength(), 0u);
    EXPECT_EQ(copy.GetBytes(), nullptr);
}

// The spare room depends on the length: 5 gets 5 + 10 = 15 bytes, 16 gets half as much again, 24.
// A length that fits keeps the block, as 20 and 10 do in 24, but 4 is far enough below to move to
// a block of 14. The steps share one buffer, so each starts from the capacity the last one left.
TEST(ZFBuffer, GrowthRule) {
    ZFBuffer b;
    struct Step {
        unsigned long length;
        unsigned long capacity;
        bool sameBlock;
    };
    b.SetLength(5);
    EXPECT_EQ(b.GetCapacity(), 15u);
    const Step steps[] = {{16, 24, false}, {20, 24, true}, {10, 24, true}, {4, 14, false}};
    for (const auto& s : steps) {
        const char* before = b.GetBytes();
        b.SetLength(s.length);
        EXPECT_EQ(b.GetLength(), s.length);
        EXPECT_EQ(b.GetCapacity(), s.capacity) << s.length;
        EXPECT_EQ(b.GetBytes() == before, s.sameBlock) << s.length;
    }
    b.SetLength(0);
    EXPECT_EQ(b.GetCapacity(), 0u);
    EXPECT_EQ(b.GetBytes(), nullptr);
}

TEST(ZFBuffer, GrowingKeepsBytes) {
    ZFBuffer b("0123456789");
    b.SetLength(100);
    // Only the ten old bytes are compared; the content of the 90 new ones is left open.
    EXPECT_EQ(std::string(b.GetBytes(), 10), "0123456789");
    b.SetLength(3);
    EXPECT_EQ(Text(b), "012");
}

TEST(ZFBuffer, AssignAndAppend) {
    ZFBuffer b;
    // A null source or a zero count appends nothing, even if the other argument is usable.
    b.Append(nullptr, 5);
    b.Append("x", 0);
    EXPECT_EQ(b.GetLength(), 0u);
    b.Append("ab");
    b.Append('c');
    b.Append(ZFBuffer("de"));
    b.Append(ZFBuffer());
    b += ZFBuffer("f");
    EXPECT_EQ(Text(b), "abcdef");
    b.Assign("xyz");
    EXPECT_EQ(Text(b), "xyz");
    b.Assign("12", 2);
    EXPECT_EQ(Text(b), "12");

    // Appending a buffer's own bytes survives the block moving.
    ZFBuffer self("0123456789");
    // Each pass doubles the buffer, from 10 to 320 bytes in five. The source lies in the block
    // being replaced, so it must be copied before that block is freed.
    for (int i = 0; i < 5; ++i)
        self.Append(self.GetBytes(), self.GetLength());
    EXPECT_EQ(self.GetLength(), 320u);
    EXPECT_EQ(std::string(self.GetBytes() + 310, 10), "0123456789");
    self.Assign(self.GetBytes() + 2, 3);
    EXPECT_EQ(Text(self), "234");
}

TEST(ZFBuffer, IndexChecksRange) {
    ZFBuffer b("abc");
    EXPECT_EQ(b[0], 'a');
    b[1] = 'X';
    const ZFBuffer& cb = b;
    EXPECT_EQ(cb[1], 'X');
    // The length itself is already out of range: a three-byte buffer ends at index 2.
    EXPECT_THROW(b[3], ZFBuffer::OutOfRange);
    EXPECT_THROW(cb[100], ZFBuffer::OutOfRange);
    for (const ZFBuffer& e : {ZFBuffer(), ZFBuffer(""), ZFBuffer("", 0ul)}) {
        EXPECT_THROW(e[0], ZFBuffer::OutOfRange);
    }
}

TEST(ZFBuffer, Remove) {
    struct Case {
        unsigned long pos, count;
        const char* expect;
    };
    // A count running past the end is cut to what is there, so {2, 100} leaves "ab". A position at
    // the end removes nothing, as {5, 1} shows.
    const Case cases[] = {{0, 5, ""},    {0, 100, ""},   {2, 100, "ab"}, {5, 1, "abcde"},
                          {1, 2, "ade"}, {0, 1, "bcde"}, {4, 1, "abcd"}};
    for (const auto& c : cases) {
        ZFBuffer b("abcde");
        unsigned long capacity = b.GetCapacity();
        b.Remove(c.pos, c.count);
        EXPECT_EQ(Text(b), c.expect) << c.pos << "," << c.count;
        // The block is kept while bytes remain; once the text is gone, capacity is not compared.
        if (*c.expect) {
            EXPECT_EQ(b.GetCapacity(), capacity);
        }
    }
}

TEST(ZFBuffer, Replace) {
    struct Case {
        uint32_t start, length;
        const char* with;
        const char* expect;
    };
    const Case cases[] = {{1, 1, "XYZ", "aXYZc"}, {0, 2, "Q", "Qc"},   {3, 0, "de", "abcde"},
                          {0, 3, "", ""},         {1, 2, "12", "a12"}, {0, 0, ">", ">abc"}};
    for (const auto& c : cases) {
        ZFBuffer b("abc");
        b.Replace({c.start, c.length}, c.with, std::strlen(c.with));
        EXPECT_EQ(Text(b), c.expect) << c.start << "," << c.length;
    }
    ZFBuffer b("abc");
    // {2, 2} would end at 4 and {4, 0} starts past 3, so both throw, and the text must be
    // unchanged afterwards.
    EXPECT_THROW(b.Replace({2, 2}, "x", 1), ZFBuffer::OutOfRange);
    EXPECT_THROW(b.Replace({4, 0}, "x", 1), ZFBuffer::OutOfRange);
    EXPECT_EQ(Text(b), "abc");

    // A null source only makes room.
    b.Replace({1, 0}, nullptr, 2);
    EXPECT_EQ(b.GetLength(), 5u);
    EXPECT_EQ(b[0], 'a');
    EXPECT_EQ(b[3], 'b');
    EXPECT_EQ(b[4], 'c');
}

TEST(ZFBuffer, Base64Encode) {
    struct Case {
        const char* in;
        const char* out;
    };
    // An empty buffer encodes to four pad characters, not to nothing, and FromBase64() reads them
    // back as empty.
    const Case cases[] = {{"", "===="},    {"a", "YQ=="},        {"ab", "YWI="},
                          {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        ZFBuffer b(c.in);
        b.ToBase64();
        EXPECT_EQ(Text(b), c.out) << c.in;
    }
    // The explicit length carries the zero byte. FF FE 00 gives "//4A", and the 01 left over gives
    // "AQ==".
    ZFBuffer bin("\xff\xfe\x00\x01", 4);
    bin.ToBase64();
    EXPECT_EQ(Text(bin), "//4AAQ==");
}

TEST(ZFBuffer, Base64Decode) {
    struct Case {
        const char* in;
        bool ok;
        const char* out;
    };
    // The length is tested first, so nine characters with a line break fail untouched. Later
    // errors keep the bytes completed so far: in "YWJjYW\nj" the first four characters give "abc",
    // and the next Y and W already complete an "a".
    const Case cases[] = {
        {"", true, ""},
        {"====", true, ""},
        {"YQ==", true, "a"},
        {"YWI=", true, "ab"},
        {"YWJj", true, "abc"},
        {"Zm9vYmFy", true, "foobar"},
        {"YWJ", false, "YWJ"},      // not a multiple of four: unchanged
        {"YW!j", false, "a"},       // stops at the invalid character
        {"YWJjZ!==", false, "abc"}, // the decoded bytes stand, no leftovers
        {"YQ==YWJj", false, "a"},   // padding inside the text
        {"YQ=A", false, "a"},       // data after padding
        {"Y===", false, ""},        // padding in the second place
        {"YWJj\nYWJj", false, "YWJj\nYWJj"},
        {"YWJjYW\nj", false, "abca"}, // line breaks are not skipped
    };
    for (const auto& c : cases) {
        ZFBuffer b(c.in);
        EXPECT_EQ(b.FromBase64(), c.ok) << c.in;
        EXPECT_EQ(Text(b), c.out) << c.in;
    }

    // 256 bytes are 85 groups of three and one over, so the text is 344 characters long and ends
    // in two pads.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    ZFBuffer round(all.data(), all.size());
    round.ToBase64();
    EXPECT_TRUE(round.FromBase64());
    EXPECT_EQ(Text(round), all);
}

TEST(ZFBuffer, LoadFromFile) {
    std::string templ = ::testing::TempDir() + "zfbufferXXXXXX";
    // mkstemp() writes the real name over the six X characters, so it needs the string's own
    // writable storage.
    char* path = templ.data();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "file\0data", 9), 9);
    close(fd);

    ZFBuffer b("old");
    EXPECT_TRUE(b.LoadFromFile(path));
    EXPECT_EQ(Text(b), std::string("file\0data", 9));

    // Opening with "wb" cuts the file to zero length; loading an empty file still succeeds.
    FILE* f = std::fopen(path, "wb");
    std::fclose(f);
    EXPECT_TRUE(b.LoadFromFile(path));
    EXPECT_EQ(b.GetLength(), 0u);
    unlink(path);

    // A failed load drops the old content instead of keeping it. The file was unlinked just above.
    b.Assign("old");
    EXPECT_FALSE(b.LoadFromFile(path));
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_FALSE(b.LoadFromFile(::testing::TempDir().c_str()));
    EXPECT_FALSE(b.LoadFromFile(nullptr));
}

TEST(ZFBuffer, EqualityAndSingleBytes) {
    ZFBuffer a("ab");
    a += 'c';
    EXPECT_EQ(Text(a), "abc");
    EXPECT_TRUE(a == ZFBuffer("abc"));
    EXPECT_FALSE(a == ZFBuffer("abd"));
    EXPECT_FALSE(a == ZFBuffer("ab"));
    // Two empty buffers are equal whether or not they ever held bytes.
    ZFBuffer cleared("x");
    cleared.Clear();
    EXPECT_TRUE(ZFBuffer() == cleared);
}

TEST(ZFBuffer, ByteSwapsAndHex) {
    ZFBuffer even("\x01\x02\x03\x04", 4);
    EXPECT_TRUE(even.ByteSwap16());
    EXPECT_EQ(Text(even), std::string("\x02\x01\x04\x03", 4));
    // An odd length cannot be split into pairs, so nothing is swapped; an empty buffer returns
    // false as well.
    ZFBuffer odd("abc");
    EXPECT_FALSE(odd.ByteSwap16());
    EXPECT_EQ(Text(odd), "abc");
    ZFBuffer none;
    EXPECT_FALSE(none.ByteSwap16());

    EXPECT_EQ(Text(ZFBuffer("\x00\x7F\xAB\xFF", 4).ConvertToHex()), "007FABFF");
    EXPECT_EQ(ZFBuffer().ConvertToHex().GetLength(), 0u);

    const struct {
        const char* hex;
        std::string bytes;
    } cases[] = {
        {"007fABff", std::string("\x00\x7F\xAB\xFF", 4)},
        {"4G41", "?A"}, // a pair with a non-digit is a "?"
        {"zz", "?"},
        {"414", ""}, // odd length
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(ZFBuffer(c.hex).ConvertFromHex()), c.bytes) << c.hex;
    // The round trip of every byte value.
    ZFBuffer all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_TRUE(all.ConvertToHex().ConvertFromHex() == all);

    // sizeof counts the terminator, so seven bytes are wiped and compared.
    char secret[] = "secret";
    SecureZeroMemory(secret, sizeof secret);
    EXPECT_EQ(std::string(secret, sizeof secret), std::string(sizeof secret, '\0'));
}

} // namespace
