// ZFBuffer: the growable byte container under strings, records, files and digests.
#pragma once

#include <cstddef>
#include <cstdint>

class ZFBuffer {
public:
    // Thrown by value for an index or range outside the bytes.
    class OutOfRange {};

    struct Range {
        uint32_t start;
        uint32_t length;
    };

    ZFBuffer();
    ZFBuffer(const char* bytes, unsigned long n);
    ZFBuffer(const char* text);
    explicit ZFBuffer(unsigned long n);
    ZFBuffer(const ZFBuffer& other);
    ZFBuffer& operator=(const ZFBuffer& other);
    ~ZFBuffer();

    unsigned long GetLength() const { return m_length; }
    unsigned long GetCapacity() const { return m_capacity; }
    char* GetBytes() { return m_bytes; }
    const char* GetBytes() const { return m_bytes; }

    // Sets the number of bytes in use; new bytes are not initialised.
    void SetLength(unsigned long n);
    void Clear();
    // Zeroes every allocated byte (a secret must not linger in freed memory),
    // then empties the buffer.
    void SecureClear();

    void Assign(const char* bytes, unsigned long n);
    void Assign(const char* text);

    void Append(const char* bytes, unsigned long n);
    void Append(const char* text);
    void Append(char c);
    void Append(const ZFBuffer& other);
    ZFBuffer& operator+=(const ZFBuffer& other);
    ZFBuffer& operator+=(char c);

    // Same length and same bytes.
    bool operator==(const ZFBuffer& other) const;

    char& operator[](unsigned long i);
    const char& operator[](unsigned long i) const;

    void Remove(unsigned long pos, unsigned long count);
    // Replaces r.length bytes at r.start by n bytes; a null bytes only makes or closes the room.
    void Replace(const Range& r, const char* bytes, unsigned long n);

    bool LoadFromFile(const char* path);

    // Reverses the order of the bytes, in place.
    void MakeReversed();
    // Swaps the two bytes of every 16-bit unit; false, changing nothing, for
    // an empty buffer or one of odd length.
    bool ByteSwap16();

    // Two upper-case hexadecimal digits per byte.
    ZFBuffer ConvertToHex() const;
    // One byte per pair of hexadecimal digits of either case; a pair holding
    // any other character gives "?". Empty for an empty or odd-length input.
    ZFBuffer ConvertFromHex() const;

    // Base64 (RFC 4648 alphabet, "=" padding, no line breaks), in place.
    void ToBase64();
    bool FromBase64();

private:
    uint32_t m_length;
    uint32_t m_capacity;
    char* m_bytes;
};

// Overwrites memory with zeros in a way the compiler may not leave out, for
// bytes that held a secret.
void ZepWipeBytes(void* bytes, size_t count);

#ifndef _WIN32
// The name the Windows headers give the same routine, for code shared with
// that build.
inline void SecureZeroMemory(void* bytes, unsigned long count) {
    ZepWipeBytes(bytes, count);
}
#endif
