/*
 * Compares the MD5, RC4, scrambling and byte order helpers with results obtained independently of
 * them: fixed vectors, OpenSSL's MD5 and the standard library's Mersenne Twister. For the
 * scrambler, a reference generator is loaded with a state built here, and its outputs are matched
 * byte by byte with what scrambling zeros produces. Ciphers are also applied twice, since the same
 * call must restore the input.
 */
#include "ZepByteOrder.h"
#include "ZepDigest.h"
#include "ZepScramble.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The buffer holds 32 hex digits and the closing NUL. The digits come out in lower case, unlike
// those of Hex below, so the two forms cannot be compared with each other.
std::string MD5Hex(const std::string& text) {
    MD5Context ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text.data()),
              static_cast<unsigned int>(text.size()));
    char out[33];
    MD5FinalString(out, &ctx);
    return out;
}

std::string Hex(const unsigned char* bytes, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[bytes[i] >> 4];
        s += kHex[bytes[i] & 15];
    }
    return s;
}

} // namespace

TEST(MD5, MatchesTheRFC1321TestSuite) {
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MD5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(MD5, PiecewiseUpdatesAgreeWithAnIndependentDigest) {
    // Lengths around the 56- and 64-byte padding boundaries, fed in uneven
    // pieces, compared with OpenSSL's MD5.
    std::mt19937 random(7);
    // Padding adds one marker byte and an 8-byte length. 55 bytes therefore just fill one 64-byte
    // block (55 + 1 + 8), while 56 spill into a second; 119 and 120 are the same edge one block
    // later.
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 100003u}) {
        std::vector<unsigned char> data(length);
        for (auto& b : data)
            b = static_cast<unsigned char>(random());

        MD5Context ctx;
        MD5Init(&ctx);
        size_t pos = 0;
        while (pos < length) {
            // A piece can be 0 bytes long, so empty updates in the middle of a message are covered
            // too. The generator has a fixed seed, which makes each run use the same data and
            // pieces.
            size_t piece = std::min<size_t>(length - pos, random() % 97);
            MD5Update(&ctx, data.data() + pos, static_cast<unsigned int>(piece));
            pos += piece;
        }
        unsigned char ours[16];
        MD5Final(ours, &ctx);

        unsigned char theirs[16];
        unsigned int theirLength = 0;
        ASSERT_EQ(EVP_Digest(data.data(), length, theirs, &theirLength, EVP_md5(), nullptr), 1);
        EXPECT_EQ(Hex(ours, 16), Hex(theirs, 16)) << "length " << length;
    }
}

TEST(RC4, MatchesPublishedVectorsAndInvertsItself) {
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
    };
    for (const auto& c : cases) {
        int n = static_cast<int>(std::strlen(c.plain));
        std::vector<unsigned char> out(n);
        EXPECT_EQ(RC4Crypt(c.key, reinterpret_cast<const unsigned char*>(c.plain), n, out.data()),
                  0);
        EXPECT_EQ(Hex(out.data(), n), c.cipher);
        // In place, the same call decrypts: no state survives between calls.
        EXPECT_EQ(RC4Crypt(c.key, out.data(), n, out.data()), 0);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.plain);
    }
}

TEST(RC4, RefusesAnEmptyKey) {
    // The output is filled beforehand to show that a refused key leaves it untouched. Zero length
    // with a usable key is a success, not an error.
    unsigned char in[3] = {1, 2, 3}, out[3] = {9, 9, 9};
    EXPECT_EQ(RC4Crypt("", in, 3, out), -1);
    EXPECT_EQ(RC4Crypt(nullptr, in, 3, out), -1);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(RC4Crypt("k", in, 0, out), 0);
}

namespace {

// The generator the scrambler must follow: the standard MT19937 recurrence and
// tempering, started from the state that the 1998 seeding builds.
std::mt19937 ReferenceGenerator(uint32_t seed) {
    // The standard seeding differs from the 1998 one, so the state is written as text and read
    // back through the stream operator. The layout is the one libstdc++ reads: 624 words, then a
    // position.
    std::ostringstream state;
    for (int i = 0; i < 624; ++i) {
        // Each word takes its upper half from the current seed and its lower half from the upper
        // half of the next, so one word uses two steps. From seed 0 the first word is 0 and leaves
        // seed 69070 (0x10DCE); the second is then 0x00011C59.
        uint32_t word = seed & 0xffff0000u;
        seed = seed * 69069u + 1u;
        word |= (seed & 0xffff0000u) >> 16;
        seed = seed * 69069u + 1u;
        state << word << ' ';
    }
    state << 624; // position: regenerate before the first output
    std::mt19937 generator;
    std::istringstream in(state.str());
    in >> generator;
    return generator;
}

} // namespace

TEST(Scramble, KeystreamIsTheSeededMersenneTwisterLowByteFirst) {
    for (unsigned long seed : {0UL, 4357UL, 0xDEADBEEFUL}) {
        std::mt19937 reference = ReferenceGenerator(static_cast<uint32_t>(seed));
        // 2803 bytes need 701 words, more than the 624 of one state, and the last word supplies
        // only three bytes.
        const size_t length = 4 * 700 + 3; // crosses a regeneration, ends mid-word
        // Zeros as input make the output the bare keystream, and the 0xAA fill reveals bytes that
        // were never written.
        std::vector<unsigned char> zeros(length, 0), out(length, 0xAA);
        scramble(seed, zeros.data(), out.data(), length);
        for (size_t k = 0; k < length; k += 4) {
            uint32_t word = reference();
            for (size_t b = 0; b < 4 && k + b < length; ++b)
                ASSERT_EQ(out[k + b], static_cast<unsigned char>(word >> (8 * b)))
                    << "seed " << seed << " byte " << k + b;
        }
    }
}

TEST(Scramble, FiveBytesUseTwoOutputsAndOnlyTheLowByteOfTheSecond) {
    std::mt19937 reference = ReferenceGenerator(1234);
    uint32_t first = reference(), second = reference();
    unsigned char in[5] = {0, 0, 0, 0, 0}, out[6] = {0, 0, 0, 0, 0, 0x5A};
    scramble(1234, in, out, 5);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(out[b], static_cast<unsigned char>(first >> (8 * b)));
    EXPECT_EQ(out[4], static_cast<unsigned char>(second));
    EXPECT_EQ(out[5], 0x5A); // nothing written past the length
    scramble(1234, in, out, 0);
    EXPECT_EQ(out[5], 0x5A);
}

TEST(Scramble, DataScrambledTwiceComesBack) {
    for (const char* text : {"", "x", "hello, scrambled world", "\x01\x02\x03\x04\x05"}) {
        ZFBuffer data(text);
        ZFBuffer once = ZepScrambleData(data, true);
        ASSERT_EQ(once.GetLength(), data.GetLength());
        ZFBuffer twice = ZepScrambleData(once, false);
        ASSERT_EQ(twice.GetLength(), data.GetLength());
        if (data.GetLength() == 0)
            continue;
        // A short text could meet keystream bytes that are zero and come out unchanged, so a
        // difference is demanded only from five bytes up.
        if (data.GetLength() > 4) {
            EXPECT_NE(std::memcmp(once.GetBytes(), data.GetBytes(), data.GetLength()), 0);
        }
        EXPECT_EQ(std::memcmp(twice.GetBytes(), data.GetBytes(), data.GetLength()), 0);
    }
}

TEST(Scramble, StringScrambleAllocatesAndMatchesDataScramble) {
    const unsigned char text[] = "secret value";
    // Leaves out the closing NUL, giving 12, the same bytes that the buffer made from the C string
    // holds.
    int length = static_cast<int>(sizeof(text) - 1);
    unsigned char* out = nullptr;
    ZepScrambleString(text, out, length);
    ASSERT_NE(out, nullptr);
    ZFBuffer viaData = ZepScrambleData(ZFBuffer(reinterpret_cast<const char*>(text)), true);
    EXPECT_EQ(std::memcmp(out, viaData.GetBytes(), length), 0);

    unsigned char* back = nullptr;
    ZepScrambleString(out, back, length);
    EXPECT_EQ(std::memcmp(back, text, length), 0);
    // The scrambled strings belong to the caller and are released with free.
    free(out);
    free(back);
}

TEST(ByteOrder, SwapsAndTheDigestWordOrder) {
    EXPECT_EQ(Swap16(0x1234), 0x3412);
    EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(Swap64(0x0123456789ABCDEFull), 0xEFCDAB8967452301ull);
    EXPECT_EQ(Swap32(Swap32(0xDEADBEEFu)), 0xDEADBEEFu);

    // Read as machine words afterwards, the bytes give their little-endian
    // values, whatever the machine.
    unsigned char words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in 32-bit words, so 2 covers all eight bytes.
    byteReverse(words, 2);
    uint32_t read[2];
    std::memcpy(read, words, 8);
    EXPECT_EQ(read[0], 0x04030201u);
    EXPECT_EQ(read[1], 0x08070605u);
}
