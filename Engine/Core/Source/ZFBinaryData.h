// ZFBinaryData: a byte buffer with a read cursor and byte-order-aware readers
// and writers of integers and NUL-terminated strings.
#pragma once

#include "ZFBuffer.h"
#include "ZFString.h"

#include <cstdint>

class ZFBinaryData : public ZFBuffer {
public:
    // Thrown by value when a read needs more bytes than remain after the cursor.
    class OutOfData {};

    enum WhichEnd : int32_t { kHostOrder = 0, kBigEndian = 1, kLittleEndian = 2 };

    ZFBinaryData();
    ZFBinaryData(const ZFBuffer& buffer);
    ZFBinaryData(const char* bytes, int length);
    // A copy reads from the beginning; it does not take the other's cursor.
    ZFBinaryData(const ZFBinaryData& other);
    ZFBinaryData& operator=(const ZFBinaryData& other);
    virtual ~ZFBinaryData();

    void Assign(const char* bytes, unsigned long n);

    // Appends put the cursor back at the beginning, as the Add writers do.
    void Append(const char* bytes, unsigned long n);
    void Append(const char* text);
    void Append(char c);
    void Append(const ZFBuffer& other);
    void Append(const ZFBinaryData& other);

    // The other byte operations of ZFBuffer leave the cursor where it was:
    // call Reset before reading after them.
    void Reset() const;
    void MoveTo(unsigned long offset) const;
    void Skip(unsigned long n) const;

    using ZFBuffer::GetBytes;
    ZFBuffer GetBytes(unsigned long n) const;
    // The byte at the cursor; 0 when the cursor is unset (no data).
    uint8_t GetUInt8() const;
    char GetChar() const;
    uint16_t GetUInt16(WhichEnd e) const;
    uint32_t GetUInt32(WhichEnd e) const;
    uint64_t GetUInt64(WhichEnd e) const;
    ZFString GetNullTerminatedString() const;
    // A length byte, then that many bytes of text decoded with encoding
    // detection (`encoding` is the hint). A length of 0 gives the empty text.
    ZFString GetStringWithLengthByte(unsigned encoding) const;

    void AddUInt8(unsigned char v);
    void AddChar(char c);

    void AddUInt16(unsigned short v, WhichEnd e);
    void AddUInt32(unsigned long v, WhichEnd e);
    void AddUInt64(unsigned long long v, WhichEnd e);
    void AddNullTerminatedString(const ZFString& s);

private:
    bool CursorSet() const { return m_cursor >= 0 && ZFBuffer::GetBytes() != nullptr; }
    // Reads n bytes (n <= 8) in the order e; zero when the cursor is unset.
    uint64_t ReadInteger(unsigned n, WhichEnd e) const;
    void AppendInteger(uint64_t v, unsigned n, WhichEnd e);

    // Byte offset of the cursor, -1 when unset; it may run past the end after Skip.
    mutable int64_t m_cursor;
};
