// The program's scrambler: hides stored data (scrambled preference values, the
// trust store, protected record data) from casual reading. It is not
// encryption. Scrambling is its own inverse.
#pragma once

#include "ZFBuffer.h"

// XORs `length` bytes of `in` with a keystream drawn from an MT19937 generator
// seeded with the low 32 bits of `seed`, writing to `out` (which may be `in`).
void scramble(unsigned long seed, const unsigned char* in, unsigned char* out,
              unsigned long length);

// A new buffer of the same length holding `data` scrambled with the built-in
// seed. The flag does not matter: the same call scrambles and unscrambles.
ZFBuffer ZepScrambleData(const ZFBuffer& data, bool scramble);

// Allocates `length` bytes with malloc (the caller frees them with free), stores
// them in `out` and scrambles `in` into them with the built-in seed. `out` is
// null when the allocation fails or `length` is not positive.
void ZepScrambleString(const unsigned char* in, unsigned char*& out, int length);

// The built-in seed shared by every program that reads or writes scrambled data.
unsigned long ZepGetScrambleSeed();
