// The MD5 message digest (RFC 1321) and the RC4 stream cipher.
#pragma once

#include <cstdint>

struct MD5Context {
    uint32_t buf[4];      // chaining words A, B, C, D
    uint32_t bits[2];     // number of bits hashed so far, low word first
    unsigned char in[64]; // the block being filled
};

void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const unsigned char* bytes, unsigned int length);
void MD5Final(unsigned char digest[16], MD5Context* ctx);
// Finishes the digest and writes it as 32 lower-case hexadecimal digits and a 0 byte.
void MD5FinalString(char out[33], MD5Context* ctx);
// Puts `count` 32-bit words into little-endian order, in place, as the block
// function reads them; on little-endian machines they are that already.
void byteReverse(unsigned char* words, unsigned long count);
// The block function: folds one 64-byte block (sixteen little-endian words) into buf.
void MD5Transform(uint32_t buf[4], const unsigned char block[64]);

// RC4 over `length` bytes; `in` and `out` may be the same buffer. Encryption and
// decryption are the same operation. The key is the bytes of the NUL-terminated
// text. Returns 0; returns -1 and writes nothing when the key is null or empty
// or the length is negative (a key schedule over no key bytes is undefined).
int RC4Crypt(const char* key, const unsigned char* in, int length, unsigned char* out);
