// Text decoding with encoding detection: every text file, script, web answer
// and command output the engine reads goes through ZepHandleCharacterEncodings,
// so all of them follow the same rules (byte-order mark, declared character
// set, UTF-8, then single-byte fallbacks).
#pragma once

#include "ZFBuffer.h"
#include "ZFString.h"

#include <cstddef>
#include <string>
#include <vector>

// Encoding numbers. Callers store and compare them, so the values are fixed.
enum : unsigned {
    kZepEncodingNone = 0xFFFFFFFFu,    // no hint in; decided by a byte-order mark out
    kZepEncodingUnknown = 0xFFFFFFFEu, // also read as "no hint"
    kZepEncodingMacRoman = 0,
    kZepEncodingMacJapanese = 1,
    kZepEncodingUTF16 = 0x0100, // byte-order mark honoured, big-endian without one
    kZepEncodingISOLatin1 = 0x0201,
    kZepEncodingISOLatin2 = 0x0202,
    kZepEncodingWindowsLatin1 = 0x0500,
    kZepEncodingASCII = 0x0600,
    kZepEncodingUTF8 = 0x08000100,
    kZepEncodingUTF16BE = 0x10000100,
    kZepEncodingUTF16LE = 0x14000100,
    kZepEncodingUTF32 = 0x0C000100,
    kZepEncodingUTF32BE = 0x18000100,
    kZepEncodingUTF32LE = 0x1C000100,
};

// The desktop's default 8-bit encoding. It decodes every byte sequence.
unsigned ZepGetSystemEncoding();

// The converter name of an encoding number; null for a number we do not know.
const char* ZepGetEncodingConverterName(unsigned encoding);

// Decodes bytes in an encoding to UTF-8, honouring and dropping a byte-order
// mark. False when the encoding is unknown or the bytes are not valid in it.
bool ZepDecodeBytes(unsigned encoding, const char* bytes, size_t length, std::string& utf8);

// The encoding a text declares in itself (an XML declaration's encoding or an
// HTML meta charset); kZepEncodingNone when it declares none. `text` is UTF-8
// and may be null.
unsigned ZepCheckForExplicitEncoding(const char* text);

// Who hears about text that needed repair. The engine decodes silently; the
// converter reports both cases on its standard output.
class ZepDecodeNotes {
public:
    virtual ~ZepDecodeNotes() = default;
    // The decoded text held NUL characters (length in characters, length of
    // its UTF-8 form up to the first NUL); they became spaces.
    virtual void NulsReplaced(unsigned long length, unsigned long cLength) = 0;
    // No decoding succeeded; the bytes are read in the system encoding.
    virtual void LossyFallback(unsigned encoding) = 0;
};

// The detector on raw bytes. `encoding` goes in as the caller's hint
// (kZepEncodingNone for none) and comes out as the encoding used. False when
// no decoding succeeded; `text` is then untouched.
bool ZepHandleCharacterEncodings(const char* bytes, size_t length, unsigned& encoding,
                                 std::string& text, ZepDecodeNotes* notes = nullptr);

// The same on a buffer; never fails (undecodable bytes are read in the system
// encoding). An empty buffer gives an empty text and leaves `encoding` alone.
ZFString ZepHandleCharacterEncodings(const ZFBuffer& bytes, unsigned& encoding,
                                     ZepDecodeNotes* notes = nullptr);

// Reads a whole file and decodes it as above. False when the file cannot be
// read; `encoding` is then unchanged.
bool ZepReadFileText(const ZFString& path, unsigned& encoding, ZFString& text);
