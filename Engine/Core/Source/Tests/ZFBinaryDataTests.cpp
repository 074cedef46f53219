/*
 * Checks a byte buffer that is written by appending and read through a cursor. Integers are stored
 * in a chosen byte order, texts either end with a zero byte or start with a length byte, and
 * appending puts the cursor back at the start. The tests set down where the cursor stands after
 * reads, moves, copies and failed reads, since the next read depends on it. They also separate a
 * buffer without data, which reads as zero or empty, from one whose data has run out, which
 * throws.
 */
#include "ZFBinaryData.h"

#include <bit>
#include <gtest/gtest.h>
#include <string>

namespace {

// Copies by length, so zero bytes inside the data survive the comparison. An empty buffer may
// return a null pointer, which std::string must not be given.
std::string Bytes(const ZFBuffer& b) {
    return std::string(b.GetBytes() ? b.GetBytes() : "", b.GetLength());
}

TEST(ZFBinaryData, IntegerByteOrders) {
    ZFBinaryData big;
    big.AddUInt32(0x11223344ul, ZFBinaryData::kBigEndian);
    EXPECT_EQ(Bytes(big), "\x11\x22\x33\x44");
    ZFBinaryData little;
    little.AddUInt32(0x11223344ul, ZFBinaryData::kLittleEndian);
    EXPECT_EQ(Bytes(little), "\x44\x33\x22\x11");
    ZFBinaryData host;
    host.AddUInt32(0x11223344ul, ZFBinaryData::kHostOrder);
    // The host order must equal one of the two fixed orders, and std::endian tells which one on
    // the machine running the test.
    EXPECT_EQ(Bytes(host), std::endian::native == std::endian::big ? Bytes(big) : Bytes(little));

    ZFBinaryData wide;
    wide.AddUInt64(0x0102030405060708ull, ZFBinaryData::kBigEndian);
    EXPECT_EQ(Bytes(wide), "\x01\x02\x03\x04\x05\x06\x07\x08");
    wide.AddUInt16(0xA1B2, ZFBinaryData::kLittleEndian);
    EXPECT_EQ(Bytes(wide).substr(8), "\xB2\xA1");

    // Each selector reads back what it wrote; every add puts the cursor at the start.
    for (auto e :
         {ZFBinaryData::kHostOrder, ZFBinaryData::kBigEndian, ZFBinaryData::kLittleEndian}) {
        ZFBinaryData d;
        d.AddUInt16(1, e);
        EXPECT_EQ(d.GetUInt16(e), 1u);
        d.AddUInt32(0xDEADBEEFul, e);
        d.AddUInt64(0xFEDCBA9876543210ull, e);
        // The 1 read earlier comes back, because the two adds in between returned the cursor to
        // the start. The three reads then use up 2 + 4 + 8 bytes, and the next one throws.
        EXPECT_EQ(d.GetUInt16(e), 1u);
        EXPECT_EQ(d.GetUInt32(e), 0xDEADBEEFu);
        EXPECT_EQ(d.GetUInt64(e), 0xFEDCBA9876543210ull);
        EXPECT_THROW(d.GetUInt16(e), ZFBinaryData::OutOfData);
    }
    ZFBinaryData mixed;
    mixed.AddUInt16(0x0102, ZFBinaryData::kBigEndian);
    // The order is not stored with the value: the bytes 01 02 read as little-endian give 0x0201.
    EXPECT_EQ(mixed.GetUInt16(ZFBinaryData::kLittleEndian), 0x0201u);
}

TEST(ZFBinaryData, ShortReadsThrowAndKeepCursor) {
    ZFBinaryData d;
    d.Assign("\x01\x02\x03", 3);
    EXPECT_THROW(d.GetUInt32(ZFBinaryData::kBigEndian), ZFBinaryData::OutOfData);
    EXPECT_THROW(d.GetUInt64(ZFBinaryData::kBigEndian), ZFBinaryData::OutOfData);
    EXPECT_THROW(d.GetBytes(4ul), ZFBinaryData::OutOfData);
    // The failed reads above left the cursor at 0, so the first two bytes are still there. Once
    // the third is taken, a request for zero bytes succeeds even at the end.
    EXPECT_EQ(d.GetUInt16(ZFBinaryData::kBigEndian), 0x0102u);
    EXPECT_EQ(Bytes(d.GetBytes(1ul)), "\x03");
    EXPECT_EQ(d.GetBytes(0ul).GetLength(), 0u);
}

TEST(ZFBinaryData, UnsetCursorReadsNothing) {
    ZFBinaryData never;
    EXPECT_EQ(never.GetUInt16(ZFBinaryData::kBigEndian), 0u);
    EXPECT_EQ(never.GetUInt32(ZFBinaryData::kBigEndian), 0u);
    EXPECT_EQ(never.GetUInt64(ZFBinaryData::kBigEndian), 0u);
    EXPECT_EQ(never.GetBytes(5ul).GetLength(), 0u);
    EXPECT_TRUE(never.GetNullTerminatedString().empty());
    never.Skip(3);
    never.MoveTo(0);
    // Position 0 is valid without data, but position 1 lies beyond the end.
    EXPECT_THROW(never.MoveTo(1), ZFBuffer::OutOfRange);

    ZFBinaryData emptied;
    emptied.Assign("ab", 2);
    emptied.Assign("", 0);
    EXPECT_EQ(emptied.GetUInt16(ZFBinaryData::kBigEndian), 0u);
}

TEST(ZFBinaryData, CursorMoves) {
    ZFBinaryData d(ZFBuffer("abcdef"));
    d.MoveTo(4);
    EXPECT_EQ(Bytes(d.GetBytes(2ul)), "ef");
    // Moving to 6, the length, is allowed and leaves nothing to read; 7 is out of range.
    d.MoveTo(6);
    EXPECT_THROW(d.GetBytes(1ul), ZFBinaryData::OutOfData);
    EXPECT_THROW(d.MoveTo(7), ZFBuffer::OutOfRange);
    d.Reset();
    d.Skip(2);
    EXPECT_EQ(Bytes(d.GetBytes(1ul)), "c");
    d.Skip(100);
    EXPECT_THROW(d.GetUInt16(ZFBinaryData::kBigEndian), ZFBinaryData::OutOfData);
    EXPECT_THROW(d.GetNullTerminatedString(), ZFBinaryData::OutOfData);
    // Adding the largest unsigned value would wrap around to a position before the current one.
    // The cursor must stay at the end instead.
    d.Skip(~0ul);
    EXPECT_THROW(d.GetBytes(1ul), ZFBinaryData::OutOfData);
    d.Reset();
    EXPECT_EQ(Bytes(d.GetBytes(1ul)), "a");

    // Inherited byte operations leave the cursor; reads stay inside the bytes.
    d.MoveTo(6);
    // Cuts the six bytes down to ab while the cursor is still at 6. A read has to compare the
    // cursor with the new length and throw.
    d.Remove(2, 100);
    EXPECT_THROW(d.GetBytes(1ul), ZFBinaryData::OutOfData);
    d.Reset();
    EXPECT_EQ(Bytes(d.GetBytes(2ul)), "ab");

    // The cursor of d is at the end now, yet the copy and the assigned object below read from
    // their first byte.
    ZFBinaryData copy(d);
    EXPECT_EQ(Bytes(copy.GetBytes(2ul)), "ab");
    ZFBinaryData assigned;
    assigned = d;
    EXPECT_EQ(Bytes(assigned.GetBytes(1ul)), "a");
    // The accessor of the byte block stays reachable.
    EXPECT_EQ(assigned.GetBytes()[1], 'b');
}

TEST(ZFBinaryData, NullTerminatedStrings) {
    ZFBinaryData d;
    d.Assign("ab\0cd", 5);
    EXPECT_EQ(std::string(d.GetNullTerminatedString().c_str()), "ab");
    // The terminator is consumed along with the text, so the next byte is c.
    EXPECT_EQ(Bytes(d.GetBytes(1ul)), "c");

    ZFBinaryData noEnd;
    noEnd.Assign("ab", 2);
    EXPECT_THROW(noEnd.GetNullTerminatedString(), ZFBinaryData::OutOfData);
    // Unlike the integer reads, a search for a missing terminator leaves the cursor at the end: a
    // and b can no longer be read.
    EXPECT_THROW(noEnd.GetBytes(1ul), ZFBinaryData::OutOfData);

    ZFBinaryData broken;
    // C3 must be followed by a continuation byte in UTF-8 and 28 is none, so the text comes back
    // empty. The cursor still passes its terminator, and the next read finds ok.
    broken.Assign("\xC3\x28\0ok\0", 6);
    EXPECT_TRUE(broken.GetNullTerminatedString().empty());
    EXPECT_EQ(std::string(broken.GetNullTerminatedString().c_str()), "ok");

    ZFBinaryData round;
    round.AddNullTerminatedString(ZFString("h\xC3\xA9"));
    // An empty string adds just its terminator. That makes 4 + 1 + 2 = 7 bytes with the number at
    // the end.
    round.AddNullTerminatedString(ZFString());
    round.AddUInt16(7, ZFBinaryData::kBigEndian);
    EXPECT_EQ(Bytes(round), std::string("h\xC3\xA9\0\0\0\x07", 7));
    EXPECT_EQ(std::string(round.GetNullTerminatedString().c_str()), "h\xC3\xA9");
    EXPECT_TRUE(round.GetNullTerminatedString().empty());
    EXPECT_EQ(round.GetUInt16(ZFBinaryData::kBigEndian), 7u);
}

TEST(ZFBinaryData, BytesAndCharactersOneAtATime) {
    ZFBinaryData data("\x01\xFF", 2);
    EXPECT_EQ(data.GetUInt8(), 0x01);
    EXPECT_EQ(data.GetChar(), '\xFF');
    EXPECT_THROW(data.GetUInt8(), ZFBinaryData::OutOfData);
    EXPECT_EQ(ZFBinaryData().GetUInt8(), 0); // no data at all reads as 0

    // Every append starts the reading over.
    data.AddUInt8(0x41);
    EXPECT_EQ(data.GetUInt8(), 0x01);
    data.GetUInt8();
    data.AddChar('B');
    data.Append("C");
    data.Append(ZFBuffer("D"));
    ZFBinaryData tail("E", 1);
    // Moves the cursor of tail past its only byte. Append must take the whole content regardless,
    // so E still arrives.
    tail.GetUInt8();
    data.Append(tail);
    // The literal is split because a hex escape takes in every hex digit that follows, and A would
    // become part of \xFF.
    EXPECT_EQ(Bytes(data), std::string("\x01\xFF"
                                       "ABCDE",
                                       7));
    EXPECT_EQ(data.GetUInt8(), 0x01);

    // A copy reads from its own beginning.
    data.Skip(3);
    ZFBinaryData copy(data);
    EXPECT_EQ(copy.GetUInt8(), 0x01);
}

TEST(ZFBinaryData, StringsWithALengthByte) {
    // The first eight bytes are used: length 4 with its text, length 0, then length 3 with only
    // the a behind it. The literal is split so that the letters do not run into the hex escapes.
    const std::string bytes("\x04"
                            "caf\xE9\x00\x03"
                            "ab",
                            8);
    ZFBinaryData data(bytes.data(), static_cast<int>(bytes.size()));
    // Latin-1 by the hint; then an empty text; then too few bytes.
    EXPECT_STREQ(data.GetStringWithLengthByte(0x0201).c_str(), "caf\xC3\xA9");
    EXPECT_TRUE(data.GetStringWithLengthByte(0x0201).empty());
    EXPECT_THROW(data.GetStringWithLengthByte(0x0201), ZFBinaryData::OutOfData);
    // Trying again after the failure must throw too, and not return a partial text.
    EXPECT_THROW(data.GetStringWithLengthByte(0x0201), ZFBinaryData::OutOfData);
}

} // namespace
