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
    // A copy reads from the beginning; it does not take the other's cursor.
    ZFBinaryData(const ZFBinaryData& other);
    ZFBinaryData& operator=(const ZFBinaryData& other);
    virtual ~ZFBinaryData();

    void Assign(const char* bytes, unsigned long n);

    // Byte operations of ZFBuffer leave the cursor where it was: call Reset
    // before reading after them.
    void Reset() const;
    void MoveTo(unsigned long offset) const;
    void Skip(unsigned long n) const;

    using ZFBuffer::GetBytes;
    ZFBuffer GetBytes(unsigned long n) const;
    uint16_t GetUInt16(WhichEnd e) const;
    uint32_t GetUInt32(WhichEnd e) const;
    uint64_t GetUInt64(WhichEnd e) const;
    ZFString GetNullTerminatedString() const;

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
