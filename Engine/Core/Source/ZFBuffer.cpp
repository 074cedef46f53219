/*
 * Holds a run of bytes in one heap block, described by a pointer, a used length and a capacity.
 * SetLength carries most of the work: assigning, appending and replacing size the block through it
 * and then copy bytes in, while the byte constructor and LoadFromFile allocate a block of exact
 * size themselves. An empty buffer has a null pointer and zero capacity, and the length does not
 * exceed the capacity. A resize can free the block, so pointers from GetBytes go stale, and a
 * source lying inside the block is copied first. The Base64 conversions build their result in a
 * separate vector, then assign it.
 */
#include "ZFBuffer.h"
#include "ZepHexDigit.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace {

// Length and capacity are 32-bit fields, so sizes are checked against this limit before they are
// narrowed.
constexpr uint64_t kMaxSize = 0xFFFFFFFFu;

// True when [p, p + n) overlaps the block of the buffer, so the source must be
// copied before the block can move.
bool Overlaps(const char* block, unsigned long capacity, const char* p, unsigned long n) {
    // The test runs against the whole capacity, not just the used length, because a resize frees
    // the entire block. Both ranges are half-open: with a block at 100 of capacity 10, a source at
    // 109 overlaps and one at 110 does not.
    if (!block || !p || n == 0)
        return false;
    // Ordering pointers into unrelated objects has no defined result in C++, so the addresses are
    // compared as integers.
    auto b = reinterpret_cast<uintptr_t>(block);
    auto q = reinterpret_cast<uintptr_t>(p);
    return q < b + capacity && b < q + n;
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the 6-bit value of a Base64 character, or -1 for others. "=" also gives -1, so a padding
// sign in the middle of the data stops FromBase64.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

ZFBuffer::ZFBuffer() : m_length(0), m_capacity(0), m_bytes(nullptr) {}

ZFBuffer::ZFBuffer(const char* bytes, unsigned long n) : ZFBuffer() {
    if (n == 0)
        return;
    if (n > kMaxSize)
        throw std::bad_alloc();
    m_bytes = new char[n];
    m_capacity = static_cast<uint32_t>(n);
    m_length = static_cast<uint32_t>(n);
    // A null source with a non-zero count still yields n bytes, left uninitialised.
    if (bytes)
        std::memcpy(m_bytes, bytes, n);
}

// The terminating zero is neither counted nor stored; a null text gives an empty buffer.
ZFBuffer::ZFBuffer(const char* text) : ZFBuffer(text, text ? std::strlen(text) : 0) {}

ZFBuffer::ZFBuffer(unsigned long n) : ZFBuffer() {
    SetLength(n);
}

ZFBuffer::ZFBuffer(const ZFBuffer& other) : ZFBuffer() {
    if (other.m_bytes) {
        SetLength(other.m_length);
        if (other.m_length)
            std::memcpy(m_bytes, other.m_bytes, other.m_length);
    }
}

ZFBuffer& ZFBuffer::operator=(const ZFBuffer& other) {
    // Without this check, self-assignment would call memcpy with source and target the same, which
    // is undefined.
    if (this != &other) {
        SetLength(other.m_length);
        if (other.m_length)
            std::memcpy(m_bytes, other.m_bytes, other.m_length);
    }
    return *this;
}

ZFBuffer::~ZFBuffer() {
    delete[] m_bytes;
}

// Keeps the bytes up to the smaller of the old and new lengths. The block stays in place while n
// fits and is at least half the current length; otherwise a new one is made. With length 100 and
// capacity 110, SetLength(50) only changes the length, SetLength(49) moves to a block of 59, and
// SetLength(120) moves to one of 180.
void ZFBuffer::SetLength(unsigned long n) {
    if (n > kMaxSize)
        throw std::bad_alloc();
    if (n == 0) {
        delete[] m_bytes;
        m_bytes = nullptr;
        m_length = 0;
        m_capacity = 0;
        return;
    }
    uint64_t capacity;
    if (!m_bytes) {
        capacity = n + 10;
    } else if (n > m_capacity) {
        // Growing by half again leaves room for later appends, so adding bytes one at a time does
        // not copy the block each time.
        capacity = n + n / 2;
    } else if (n >= m_length / 2) {
        m_length = static_cast<uint32_t>(n);
        return;
    } else {
        capacity = n + 10;
    }
    // The headroom may pass the 32-bit limit although n does not; the capped value still holds n
    // bytes.
    if (capacity > kMaxSize)
        capacity = kMaxSize;
    // The new block is allocated before the old one is freed, so a failed allocation leaves the
    // buffer as it was.
    char* block = new char[capacity];
    if (m_bytes) {
        std::memcpy(block, m_bytes, n < m_length ? n : m_length);
        delete[] m_bytes;
    }
    m_bytes = block;
    m_length = static_cast<uint32_t>(n);
    m_capacity = static_cast<uint32_t>(capacity);
}

void ZFBuffer::Clear() {
    SetLength(0);
}

void ZFBuffer::SecureClear() {
    // The wipe covers the capacity because bytes past the length can remain after Remove or a
    // shrink that kept the block.
    if (m_bytes && m_capacity)
        ZepWipeBytes(m_bytes, m_capacity);
    SetLength(0);
}

void ZFBuffer::Assign(const char* bytes, unsigned long n) {
    // SetLength could free the block that the source points into. The copy has its own block, so
    // the nested call does not take this branch again.
    if (Overlaps(m_bytes, m_capacity, bytes, n)) {
        ZFBuffer copy(bytes, n);
        Assign(copy.m_bytes, n);
        return;
    }
    SetLength(n);
    if (n && bytes)
        std::memcpy(m_bytes, bytes, n);
}

void ZFBuffer::Assign(const char* text) {
    Assign(text, text ? std::strlen(text) : 0);
}

void ZFBuffer::Append(const char* bytes, unsigned long n) {
    if (!bytes || n == 0)
        return;
    if (Overlaps(m_bytes, m_capacity, bytes, n)) {
        ZFBuffer copy(bytes, n);
        Append(copy.m_bytes, n);
        return;
    }
    // The old length is the write position and has to be read before SetLength changes it.
    unsigned long old = m_length;
    SetLength(old + n);
    std::memcpy(m_bytes + old, bytes, n);
}

void ZFBuffer::Append(const char* text) {
    if (text)
        Append(text, std::strlen(text));
}

void ZFBuffer::Append(char c) {
    // c is the function's own copy, so appending an element of this same buffer works even when
    // the block moves.
    Append(&c, 1);
}

void ZFBuffer::Append(const ZFBuffer& other) {
    // Appending a buffer to itself doubles it, through the overlap branch of the call below.
    if (other.m_length)
        Append(other.m_bytes, other.m_length);
}

ZFBuffer& ZFBuffer::operator+=(const ZFBuffer& other) {
    Append(other);
    return *this;
}

ZFBuffer& ZFBuffer::operator+=(char c) {
    Append(c);
    return *this;
}

bool ZFBuffer::operator==(const ZFBuffer& other) const {
    // Two empty buffers are equal without a call to memcmp, as their pointers are null.
    return m_length == other.m_length &&
           (m_length == 0 || std::memcmp(m_bytes, other.m_bytes, m_length) == 0);
}

char& ZFBuffer::operator[](unsigned long i) {
    if (i >= m_length)
        throw OutOfRange();
    return m_bytes[i];
}

const char& ZFBuffer::operator[](unsigned long i) const {
    if (i >= m_length)
        throw OutOfRange();
    return m_bytes[i];
}

void ZFBuffer::Remove(unsigned long pos, unsigned long count) {
    if (pos >= m_length)
        return;
    if (pos == 0 && count >= m_length) {
        SetLength(0);
        return;
    }
    // A count running past the end is cut to what is left: removing 10 bytes at 2 from "abcdef"
    // makes count 4 and leaves "ab".
    unsigned long rest = m_length - pos;
    if (count > rest)
        count = rest;
    std::memmove(m_bytes + pos, m_bytes + pos + count, rest - count);
    // Only the length drops here; the block and its capacity stay, unlike a shrink through
    // SetLength.
    m_length -= static_cast<uint32_t>(count);
}

void ZFBuffer::Replace(const Range& r, const char* bytes, unsigned long n) {
    // The sum is taken in 64 bits, so a large start plus length cannot wrap round and pass the
    // test.
    if (static_cast<uint64_t>(r.start) + r.length > m_length)
        throw OutOfRange();
    if (Overlaps(m_bytes, m_capacity, bytes, n)) {
        ZFBuffer copy(bytes, n);
        Replace(r, copy.m_bytes, n);
        return;
    }
    unsigned long tailStart = r.start + r.length;
    unsigned long tail = m_length - tailStart;
    // Growing must make the room before the tail moves up. Replacing 2 bytes at 1 of "abcdef" by
    // "WXYZ" has tailStart 3, tail 3 and d 2: the length becomes 8, "def" moves from 3 to 5, and
    // the result is "aWXYZdef".
    if (n > r.length) {
        unsigned long d = n - r.length;
        SetLength(m_length + d);
        std::memmove(m_bytes + tailStart + d, m_bytes + tailStart, tail);
    } else if (n < r.length) {
        // Shrinking moves the tail down first, because SetLength keeps just the leading bytes and
        // would cut the tail off.
        unsigned long d = r.length - n;
        std::memmove(m_bytes + tailStart - d, m_bytes + tailStart, tail);
        SetLength(m_length - d);
    }
    if (bytes && n)
        std::memcpy(m_bytes + r.start, bytes, n);
}

bool ZFBuffer::LoadFromFile(const char* path) {
    // The old content goes first, so a failed load leaves an empty buffer. An empty file loads as
    // an empty buffer and counts as success.
    SetLength(0);
    if (!path)
        return false;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    struct stat st;
    // A folder opens on this system but holds no bytes to read.
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode) || std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return false;
    }
    long size = std::ftell(f);
    if (size < 0 || static_cast<uint64_t>(size) > kMaxSize || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    if (size > 0) {
        // The pointer is null after the SetLength(0) above, so nothing leaks by assigning it
        // directly.
        m_bytes = new char[size];
        m_capacity = static_cast<uint32_t>(size);
        size_t got = std::fread(m_bytes, 1, size, f);
        m_length = static_cast<uint32_t>(got);
        if (got == 0)
            SetLength(0);
    }
    std::fclose(f);
    return true;
}

void ZFBuffer::ToBase64() {
    // Empty input gets the marker "====", which FromBase64 turns back into an empty buffer.
    if (m_length == 0) {
        Assign("====", 4);
        return;
    }
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    // The 64-bit sum keeps the check below meaningful for large lengths.
    uint64_t outLength = (static_cast<uint64_t>(m_length) + 2) / 3 * 4;
    if (outLength > kMaxSize)
        throw std::bad_alloc();
    std::vector<char> out(outLength);
    const auto* in = reinterpret_cast<const unsigned char*>(m_bytes);
    size_t o = 0;
    for (uint32_t i = 0; i < m_length; i += 3) {
        uint32_t left = m_length - i;
        // Three bytes are packed into 24 bits and read out six at a time, absent bytes counting as
        // zero. The bytes 4D 61 give 0x4D6100, the indexes 19, 22 and 4, and so "TWE=".
        uint32_t v = in[i] << 16;
        if (left > 1)
            v |= in[i + 1] << 8;
        if (left > 2)
            v |= in[i + 2];
        out[o++] = kBase64Alphabet[(v >> 18) & 63];
        out[o++] = kBase64Alphabet[(v >> 12) & 63];
        out[o++] = left > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out[o++] = left > 2 ? kBase64Alphabet[v & 63] : '=';
    }
    Assign(out.data(), out.size());
}

bool ZFBuffer::FromBase64() {
    if (m_length == 0)
        return true;
    if (m_length == 4 && std::memcmp(m_bytes, "====", 4) == 0) {
        SetLength(0);
        return true;
    }
    // Whole groups of four are required; any other length fails with the buffer unchanged.
    if (m_length % 4 != 0)
        return false;

    const auto* in = reinterpret_cast<const unsigned char*>(m_bytes);
    const uint32_t n = m_length;
    // Padding is only allowed as the end of the last group: "xx==" or "xxx=".
    uint32_t padding = 0;
    // The length is at least 4 here, so reading the last two characters stays inside the block.
    if (in[n - 1] == '=')
        padding = in[n - 2] == '=' ? 2 : 1;
    const uint32_t dataChars = n - padding;

    std::vector<char> out;
    out.reserve(n / 4 * 3);
    uint32_t acc = 0;
    uint32_t i = 0;
    for (; i < dataChars; ++i) {
        int v = Base64Value(in[i]);
        if (v < 0)
            break;
        // Six bits enter per character, and a byte leaves as soon as eight are there. For "TWE=",
        // 19 and 22 make 1238, whose shift by 4 gives 0x4D; adding 4 makes 79236, whose shift by 2
        // and mask give 0x61.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        switch (i % 4) {
        case 1:
            out.push_back(static_cast<char>((acc >> 4) & 0xFF));
            break;
        case 2:
            out.push_back(static_cast<char>((acc >> 2) & 0xFF));
            break;
        case 3:
            out.push_back(static_cast<char>(acc & 0xFF));
            acc = 0;
            break;
        default:
            break;
        }
    }
    // Decoding is complete only when every character before the padding was
    // consumed; otherwise only the bytes decoded so far are kept.
    bool complete = i == dataChars;
    // This replaces the buffer on failure too: "TW!h" leaves the single byte 4D and returns false.
    Assign(out.data(), out.size());
    return complete;
}

void ZFBuffer::MakeReversed() {
    // j is one past the byte to swap, so an empty buffer needs no j - 1 that would wrap. With
    // length 5, the pairs 0/4 and 1/3 are swapped and the middle byte stays.
    for (uint32_t i = 0, j = m_length; i + 1 < j; ++i, --j) {
        const char c = m_bytes[i];
        m_bytes[i] = m_bytes[j - 1];
        m_bytes[j - 1] = c;
    }
}

bool ZFBuffer::ByteSwap16() {
    if (m_length == 0 || m_length % 2 != 0)
        return false;
    for (uint32_t i = 0; i < m_length; i += 2) {
        const char c = m_bytes[i];
        m_bytes[i] = m_bytes[i + 1];
        m_bytes[i + 1] = c;
    }
    return true;
}

ZFBuffer ZFBuffer::ConvertToHex() const {
    static const char kDigits[] = "0123456789ABCDEF";
    ZFBuffer out;
    if (m_length == 0)
        return out;
    out.SetLength(static_cast<unsigned long>(m_length) * 2);
    for (uint32_t i = 0; i < m_length; ++i) {
        // The unsigned type keeps bytes from 0x80 up from giving a negative index: 0xAF becomes
        // "AF".
        const auto byte = static_cast<unsigned char>(m_bytes[i]);
        out.m_bytes[2 * i] = kDigits[byte >> 4];
        out.m_bytes[2 * i + 1] = kDigits[byte & 0x0F];
    }
    return out;
}

ZFBuffer ZFBuffer::ConvertFromHex() const {
    ZFBuffer out;
    if (m_length == 0 || m_length % 2 != 0)
        return out;
    out.SetLength(m_length / 2);
    for (uint32_t i = 0; i < m_length / 2; ++i) {
        const int high = ZepHexDigitValue(m_bytes[2 * i]);
        const int low = ZepHexDigitValue(m_bytes[2 * i + 1]);
        // Either digit being invalid spoils the pair but not the rest: "4A4G" gives the byte 4A,
        // then "?".
        out.m_bytes[i] = high < 0 || low < 0 ? '?' : static_cast<char>(high << 4 | low);
    }
    return out;
}

void ZepWipeBytes(void* bytes, size_t count) {
#ifdef _WIN32
    // The C library there has no explicit_bzero; volatile stores are kept.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    while (count-- > 0)
        *p++ = 0;
#else
    // A plain memset just before the memory is freed may be removed by the optimiser; this call is
    // not.
    explicit_bzero(bytes, count);
#endif
}
