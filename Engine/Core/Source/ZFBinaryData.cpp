/*
 * Reads and writes integers and strings in a byte buffer through one cursor, which is -1 while
 * there are no bytes. Reads check the remaining length first, then take their bytes and advance
 * the cursor; the fixed-size integers all go through one routine, and so do the integer writers.
 * Writing always happens at the end of the buffer and sends the cursor back to the start, so reads
 * and appends cannot be interleaved without repositioning. The cursor can change even on a const
 * object, so everyone reading the same object shares its position.
 */
#include "ZFBinaryData.h"

#include "ZepTextEncoding.h"

#include <bit>

namespace {

bool BigEndianOrder(ZFBinaryData::WhichEnd e) {
    if (e == ZFBinaryData::kBigEndian)
        return true;
    if (e == ZFBinaryData::kLittleEndian)
        return false;
    return std::endian::native == std::endian::big;
}

} // namespace

ZFBinaryData::ZFBinaryData() : m_cursor(-1) {}

ZFBinaryData::ZFBinaryData(const ZFBuffer& buffer) : ZFBuffer(buffer), m_cursor(-1) {
    Reset();
}

// A negative length is taken as 0 before the cast, which would otherwise turn it into a huge
// unsigned count.
ZFBinaryData::ZFBinaryData(const char* bytes, int length)
    : ZFBuffer(bytes, length > 0 ? static_cast<unsigned long>(length) : 0), m_cursor(-1) {
    Reset();
}

ZFBinaryData::ZFBinaryData(const ZFBinaryData& other) : ZFBuffer(other), m_cursor(-1) {
    Reset();
}

ZFBinaryData& ZFBinaryData::operator=(const ZFBinaryData& other) {
    if (this != &other) {
        ZFBuffer::operator=(other);
        Reset();
    }
    return *this;
}

ZFBinaryData::~ZFBinaryData() = default;

void ZFBinaryData::Assign(const char* bytes, unsigned long n) {
    ZFBuffer::Assign(bytes, n);
    Reset();
}

void ZFBinaryData::Append(const char* bytes, unsigned long n) {
    ZFBuffer::Append(bytes, n);
    Reset();
}

void ZFBinaryData::Append(const char* text) {
    ZFBuffer::Append(text);
    Reset();
}

void ZFBinaryData::Append(char c) {
    ZFBuffer::Append(c);
    Reset();
}

void ZFBinaryData::Append(const ZFBuffer& other) {
    ZFBuffer::Append(other);
    Reset();
}

void ZFBinaryData::Append(const ZFBinaryData& other) {
    ZFBuffer::Append(other);
    Reset();
}

// Has to follow a change of the bytes: it moves the cursor from unset to 0 once there is data, and
// back to -1 when there is none.
void ZFBinaryData::Reset() const {
    m_cursor = ZFBuffer::GetBytes() ? 0 : -1;
}

// An offset equal to the length is allowed and means that nothing is left to read. The range is
// checked even when the cursor is unset, but then a valid offset has no effect.
void ZFBinaryData::MoveTo(unsigned long offset) const {
    if (offset > GetLength())
        throw OutOfRange();
    if (CursorSet())
        m_cursor = static_cast<int64_t>(offset);
}

void ZFBinaryData::Skip(unsigned long n) const {
    if (!CursorSet())
        return;
    // Past the end nothing is left to read; keep the offset from wrapping.
    const int64_t limit = static_cast<int64_t>(GetLength()) + 1;
    if (m_cursor >= limit)
        return;
    // The cursor stops one past the length, which marks an overrun as distinct from an exact end.
    // With 10 bytes and the cursor at 8, Skip(2) gives 10, while Skip(3) and Skip(50) both give
    // 11.
    m_cursor = n >= static_cast<uint64_t>(limit - m_cursor) ? limit : m_cursor + n;
}

ZFBuffer ZFBinaryData::GetBytes(unsigned long n) const {
    if (!CursorSet())
        return ZFBuffer();
    const int64_t length = static_cast<int64_t>(GetLength());
    // The first test must come first: after an overrun the difference is negative, and the
    // unsigned cast would make it look like plenty of data. A throw leaves the cursor where it
    // was.
    if (m_cursor > length || static_cast<uint64_t>(length - m_cursor) < n)
        throw OutOfData();
    ZFBuffer out(ZFBuffer::GetBytes() + m_cursor, n);
    m_cursor += static_cast<int64_t>(n);
    return out;
}

uint64_t ZFBinaryData::ReadInteger(unsigned n, WhichEnd e) const {
    if (!CursorSet())
        return 0;
    const int64_t length = static_cast<int64_t>(GetLength());
    if (m_cursor > length || length - m_cursor < n)
        throw OutOfData();
    const auto* p = reinterpret_cast<const unsigned char*>(ZFBuffer::GetBytes()) + m_cursor;
    uint64_t v = 0;
    // The most significant byte is shifted in first, whichever end it lies at: the bytes 12 34
    // read as 0x1234 in big-endian order and 0x3412 in little-endian order.
    if (BigEndianOrder(e)) {
        for (unsigned k = 0; k < n; ++k)
            v = (v << 8) | p[k];
    } else {
        for (unsigned k = n; k > 0; --k)
            v = (v << 8) | p[k - 1];
    }
    m_cursor += n;
    return v;
}

uint8_t ZFBinaryData::GetUInt8() const {
    return static_cast<uint8_t>(ReadInteger(1, kBigEndian));
}

char ZFBinaryData::GetChar() const {
    return static_cast<char>(GetUInt8());
}

uint16_t ZFBinaryData::GetUInt16(WhichEnd e) const {
    return static_cast<uint16_t>(ReadInteger(2, e));
}

uint32_t ZFBinaryData::GetUInt32(WhichEnd e) const {
    return static_cast<uint32_t>(ReadInteger(4, e));
}

uint64_t ZFBinaryData::GetUInt64(WhichEnd e) const {
    return ReadInteger(8, e);
}

ZFString ZFBinaryData::GetNullTerminatedString() const {
    ZFString s;
    if (!CursorSet())
        return s;
    const int64_t length = static_cast<int64_t>(GetLength());
    const char* bytes = ZFBuffer::GetBytes();
    const int64_t start = m_cursor;
    int64_t i = start;
    while (i < length && bytes[i] != 0)
        ++i;
    // No terminator was found. The cursor moves to the end before the throw, but one already past
    // the end is not pulled back.
    if (i >= length) {
        if (m_cursor < length)
            m_cursor = length;
        throw OutOfData();
    }
    // Steps over the terminator as well: for "ab", NUL, "c" read from 0, i is 2 and the cursor
    // becomes 3.
    m_cursor = i + 1;
    try {
        s.set(bytes + start, static_cast<unsigned long>(i - start));
    } catch (const ZFString::InvalidEncoding&) {
        // Broken text reads as the empty string; the cursor stays past it.
    }
    return s;
}

// An unset cursor reads as length 0 and so gives the empty string. If fewer bytes follow than the
// length byte promises, GetBytes throws with the cursor just after that byte. The encoding is a
// local copy, so what detection finds does not reach the caller.
ZFString ZFBinaryData::GetStringWithLengthByte(unsigned encoding) const {
    const unsigned long n = GetUInt8();
    if (n == 0)
        return ZFString();
    const ZFBuffer bytes = GetBytes(n);
    return ZepHandleCharacterEncodings(bytes, encoding);
}

// n may be at most 8, the size of the local array. For 0x1234 with n = 2, big-endian order shifts
// by 8 and then 0, storing 12 34; little-endian order shifts by 0 and then 8, storing 34 12.
void ZFBinaryData::AppendInteger(uint64_t v, unsigned n, WhichEnd e) {
    char bytes[8];
    const bool big = BigEndianOrder(e);
    for (unsigned k = 0; k < n; ++k) {
        unsigned shift = big ? 8 * (n - 1 - k) : 8 * k;
        bytes[k] = static_cast<char>((v >> shift) & 0xFF);
    }
    Append(bytes, n);
    Reset();
}

void ZFBinaryData::AddUInt16(unsigned short v, WhichEnd e) {
    AppendInteger(v, 2, e);
}

void ZFBinaryData::AddUInt32(unsigned long v, WhichEnd e) {
    AppendInteger(v & 0xFFFFFFFFu, 4, e);
}

void ZFBinaryData::AddUInt64(unsigned long long v, WhichEnd e) {
    AppendInteger(v, 8, e);
}

void ZFBinaryData::AddUInt8(unsigned char v) {
    AppendInteger(v, 1, kBigEndian);
}

void ZFBinaryData::AddChar(char c) {
    AddUInt8(static_cast<unsigned char>(c));
}

// The terminator is the only end mark, so a NUL inside s would make GetNullTerminatedString stop
// early when reading it back.
void ZFBinaryData::AddNullTerminatedString(const ZFString& s) {
    Append(s.c_str(), s.size());
    Append('\0');
    Reset();
}
