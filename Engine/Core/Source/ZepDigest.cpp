/*
 * Computes MD5 digests and applies the RC4 keystream. For MD5, a caller prepares a context with
 * MD5Init, passes the message through MD5Update in pieces of any size and ends with MD5Final or
 * MD5FinalString; MD5Update gathers bytes in the context's 64-byte block and hands full blocks to
 * MD5Transform, which folds them into the chaining words. The context's bit count gives both the
 * fill position of the block and the length appended at the end. RC4Crypt stands apart and keeps
 * no state between calls.
 */
#include "ZepDigest.h"

#include "ZFBuffer.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined; the amounts in kShift run from 4
// to 23.
inline uint32_t RotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Per-step additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation amounts, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

} // namespace

// On a big-endian machine each word is assembled from little-endian bytes and stored natively, so
// 01 02 03 04 becomes 04 03 02 01. MD5Transform needs no such step, because LoadLE32 reads its
// bytes the same way everywhere.
void byteReverse(unsigned char* words, unsigned long count) {
    if constexpr (std::endian::native == std::endian::little)
        return;
    for (; count > 0; --count, words += 4) {
        const uint32_t v = static_cast<uint32_t>(words[3]) << 24 |
                           static_cast<uint32_t>(words[2]) << 16 |
                           static_cast<uint32_t>(words[1]) << 8 | words[0];
        std::memcpy(words, &v, 4);
    }
}

void MD5Transform(uint32_t buf[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);

    uint32_t a = buf[0], b = buf[1], c = buf[2], d = buf[3];
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Each round reads all sixteen words once, in its own order: here i = 16, 17, 18 picks
            // words 1, 6, 11.
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        uint32_t next = b + RotateLeft(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    buf[0] += a;
    buf[1] += b;
    buf[2] += c;
    buf[3] += d;
}

void MD5Init(MD5Context* ctx) {
    ctx->buf[0] = 0x67452301;
    ctx->buf[1] = 0xefcdab89;
    ctx->buf[2] = 0x98badcfe;
    ctx->buf[3] = 0x10325476;
    ctx->bits[0] = 0;
    ctx->bits[1] = 0;
}

void MD5Update(MD5Context* ctx, const unsigned char* bytes, unsigned int length) {
    if (length == 0)
        return;
    // Must be read before the count grows below: 100 bytes so far are 800 bits, which gives 36.
    unsigned int used = (ctx->bits[0] >> 3) & 0x3f; // bytes already in the block

    uint32_t low = ctx->bits[0] + (static_cast<uint32_t>(length) << 3);
    if (low < ctx->bits[0])
        ++ctx->bits[1];
    ctx->bits[0] = low;
    // The shift to bits above drops the top three bits of length, which belong to the high word:
    // 0x20000000 bytes add 0 to the low word and 1 here.
    ctx->bits[1] += static_cast<uint32_t>(length) >> 29;

    if (used) {
        unsigned int room = 64 - used;
        if (length < room) {
            std::memcpy(ctx->in + used, bytes, length);
            return;
        }
        std::memcpy(ctx->in + used, bytes, room);
        MD5Transform(ctx->buf, ctx->in);
        bytes += room;
        length -= room;
    }
    while (length >= 64) {
        MD5Transform(ctx->buf, bytes);
        bytes += 64;
        length -= 64;
    }
    std::memcpy(ctx->in, bytes, length);
}

// The bit count is saved first, because the padding goes through MD5Update and would be added to
// it. With 3 bytes used the padding is 53, with 56 it is 64; the 8 count bytes then complete a
// block, so nothing is left unprocessed. The context ends up zeroed and needs MD5Init before
// another message.
void MD5Final(unsigned char digest[16], MD5Context* ctx) {
    unsigned char count[8];
    StoreLE32(count, ctx->bits[0]);
    StoreLE32(count + 4, ctx->bits[1]);

    // Pad with 0x80 and zeros up to 56 bytes modulo 64, then the bit count.
    unsigned int used = (ctx->bits[0] >> 3) & 0x3f;
    unsigned int padLength = used < 56 ? 56 - used : 120 - used;
    static const unsigned char kPadding[64] = {0x80};
    MD5Update(ctx, kPadding, padLength);
    MD5Update(ctx, count, 8);

    for (int i = 0; i < 4; ++i)
        StoreLE32(digest + 4 * i, ctx->buf[i]);
    std::memset(ctx, 0, sizeof(*ctx));
}

void MD5FinalString(char out[33], MD5Context* ctx) {
    static const char kHex[] = "0123456789abcdef";
    unsigned char digest[16];
    MD5Final(digest, ctx);
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    out[32] = 0;
}

// The state is rebuilt from the key on each call, so the keystream starts afresh, and a text split
// over two calls does not give the bytes of a single call.
int RC4Crypt(const char* key, const unsigned char* in, int length, unsigned char* out) {
    if (!key || !*key || length < 0)
        return -1;
    size_t keyLength = std::strlen(key);

    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    unsigned int j = 0;
    for (unsigned int i = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % keyLength])) & 0xff;
        unsigned char t = s[i];
        s[i] = s[j];
        s[j] = t;
    }

    unsigned int i = 0;
    j = 0;
    for (int n = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        unsigned char t = s[i];
        s[i] = s[j];
        s[j] = t;
        out[n] = in[n] ^ s[(s[i] + s[j]) & 0xff];
    }

    // Leave no trace of the key schedule behind.
    ZepWipeBytes(s, sizeof(s));
    return 0;
}
