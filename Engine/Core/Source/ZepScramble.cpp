/*
 * XORs bytes with the output of an MT19937 generator, so that a second pass with the same seed
 * restores them. ZepScrambleData and ZepScrambleString both run scramble with the built-in seed,
 * one on a copy of a buffer, the other into newly allocated memory. Each pass builds its own
 * generator, so data must be processed whole from its first byte.
 */
#include "ZepScramble.h"

#include "ZFBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef TESSELLAR_SCRAMBLE_SEED // set by the build; this is its default
#define TESSELLAR_SCRAMBLE_SEED 0x2F6E3A91UL
#endif

namespace {

// The 1998 MT19937 generator, with its original (linear congruential) seeding.
class MersenneTwister {
public:
    // Each state word takes its upper half from one step of the sequence and its lower half from
    // the next. Setting fIndex to kN makes the first Next regenerate before it gives out a word.
    explicit MersenneTwister(uint32_t seed) {
        for (int i = 0; i < kN; ++i) {
            fState[i] = seed & 0xffff0000u;
            seed = seed * 69069u + 1u;
            fState[i] |= (seed & 0xffff0000u) >> 16;
            seed = seed * 69069u + 1u;
        }
        fIndex = kN;
    }
    ~MersenneTwister() {
        ZepWipeBytes(fState, sizeof(fState));
        fIndex = 0;
    }

    uint32_t Next() {
        if (fIndex >= kN)
            Regenerate();
        uint32_t y = fState[fIndex++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

private:
    static constexpr int kN = 624;
    static constexpr int kM = 397;

    void Regenerate() {
        static constexpr uint32_t kMatrix[2] = {0, 0x9908b0dfu};
        // Works in place and in ascending order: from k = 227 on, (k + kM) % kN points at words
        // already renewed in this pass.
        for (int k = 0; k < kN; ++k) {
            uint32_t y = (fState[k] & 0x80000000u) | (fState[(k + 1) % kN] & 0x7fffffffu);
            fState[k] = fState[(k + kM) % kN] ^ (y >> 1) ^ kMatrix[y & 1];
        }
        fIndex = 0;
    }

    uint32_t fState[kN];
    int fIndex;
};

} // namespace

void scramble(unsigned long seed, const unsigned char* in, unsigned char* out,
              unsigned long length) {
    MersenneTwister generator(static_cast<uint32_t>(seed));
    for (unsigned long k = 0; k < length; k += 4) {
        uint32_t word = generator.Next();
        // A word is used lowest byte first; 6 bytes take one whole word and two bytes of the next,
        // whose rest is dropped.
        for (unsigned long b = 0; b < 4 && k + b < length; ++b)
            out[k + b] = in[k + b] ^ static_cast<unsigned char>(word >> (8 * b));
    }
}

unsigned long ZepGetScrambleSeed() {
    return static_cast<uint32_t>(TESSELLAR_SCRAMBLE_SEED);
}

ZFBuffer ZepScrambleData(const ZFBuffer& data, bool) {
    ZFBuffer result(data);
    if (result.GetLength() > 0) {
        auto* bytes = reinterpret_cast<unsigned char*>(result.GetBytes());
        scramble(ZepGetScrambleSeed(), bytes, bytes, result.GetLength());
    }
    return result;
}

void ZepScrambleString(const unsigned char* in, unsigned char*& out, int length) {
    out = nullptr;
    if (length <= 0)
        return;
    out = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(length), 1));
    if (out)
        scramble(ZepGetScrambleSeed(), in, out, static_cast<unsigned long>(length));
}
