// ZFString: the text value of the whole system. UTF-8 bytes with a trailing
// NUL, a character (code point) count, and a UTF-16 copy built on demand.
#pragma once

#include "ZFBuffer.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

// Thrown by the UTF conversion functions for broken surrogate pairs and code
// points above U+10FFFF.
class InvalidEncoding {};

class ZFString {
public:
    class InvalidEncoding {};
    class OutOfRange {};

    enum ECaseSense : int32_t { kCaseSensitive = 0, kCaseInsensitive = 1 };

    class const_iterator {
    public:
        class OutOfBounds {};

        const_iterator() = default;
        const_iterator(const ZFString* s, const char* p, unsigned long index)
            : m_string(s), m_pos(p), m_index(index) {}

        unsigned long operator*() const;
        const_iterator& operator++();
        const_iterator operator++(int);
        const_iterator& operator+=(unsigned long n);
        const_iterator operator+(unsigned long n) const;

        bool operator==(const const_iterator& o) const { return m_index == o.m_index; }
        bool operator<(const const_iterator& o) const { return m_index < o.m_index; }
        bool operator<=(const const_iterator& o) const { return m_index <= o.m_index; }
        bool operator>(const const_iterator& o) const { return m_index > o.m_index; }
        bool operator>=(const const_iterator& o) const { return m_index >= o.m_index; }

        unsigned long index() const { return m_index; }
        const char* pos() const { return m_pos; }

    private:
        const ZFString* m_string = nullptr;
        const char* m_pos = nullptr;
        unsigned long m_index = 0;
    };

    ZFString();
    ZFString(const ZFString& s);
    ZFString(const char* text);
    ZFString(const char* bytes, unsigned long n);
    ZFString(const unsigned short* units, unsigned long n);
    ZFString(unsigned long codePoint);
    ~ZFString() = default;

    ZFString& operator=(const ZFString& s);
    ZFString& operator=(const char* text);
    ZFString& operator=(unsigned long codePoint);

    void set(const char* bytes, unsigned long n);
    void set(const char* text);
    void set(unsigned long codePoint);
    void set(const unsigned short* units, unsigned long n);
    // From NUL-terminated UTF-16; a null pointer gives the empty string.
    void set(const unsigned short* units);
    // Lets write put at most n bytes of UTF-8 straight into the string's own
    // storage, which saves a copy of a large text made elsewhere; write returns
    // how many bytes it put there. They are checked as set() checks bytes.
    template <typename Write> void set_in_place(unsigned long n, Write write);
    // printf-style formatting. Never pass outside text as fmt: use "%s".
    ZFString& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    ZFString& format_v(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    void clear();
    // Overwrites the UTF-8 bytes and the UTF-16 copy with zeros, then empties
    // the string: for pass phrases and other secrets.
    void secure_clear();

    const char* c_str() const;
    unsigned long size() const;
    unsigned long length() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const unsigned short* u_str() const;
    const unsigned short* get_utf16(ZFBuffer& out) const;
    // `out` becomes the UTF-8 bytes with their NUL; gives them, or null (with
    // `out` empty) when they could not be copied.
    const char* get_utf8(ZFBuffer& out) const;
    // The code point of the UTF-8 sequence at p (0 for a null pointer).
    static unsigned long GetCodePoint(const char* p);

    unsigned long operator[](unsigned long i) const;
    const_iterator begin() const;
    const_iterator end() const;

    const char* FindCharPos(int i) const;
    const char* NextCharPos(const char* p) const;
    const char* PrevCharPos(const char* p) const;
    const char* LastCharPos() const;
    unsigned long BytesInRange(const char* p, unsigned long n) const;
    unsigned long BytesInRange(unsigned long pos, unsigned long n) const;
    static unsigned long u_strlen(const unsigned short* units);

    int find(const ZFString& s, unsigned long from) const;
    int find(unsigned long codePoint, int from) const;
    int rfind(const ZFString& s, int from) const;
    int rfind(unsigned long codePoint, int from) const;
    bool starts_with(const ZFString& s) const;
    bool ends_with(const ZFString& s) const;
    bool ends_with_nocase(const ZFString& s) const;
    // The first s.length() characters equal s without regard to case.
    bool starts_with_nocase(const ZFString& s) const;
    bool contains(const char* text) const;
    int compare(const ZFString& s, ECaseSense mode) const;
    int compare(const char* text, ECaseSense mode) const;
    bool operator==(const ZFString& s) const;
    bool operator==(const char* text) const;
    bool operator<(const ZFString& s) const;
    bool operator>(const ZFString& s) const;
    std::vector<ZFString> findRE(ZFString pattern, ECaseSense mode) const;

    ZFString substr(unsigned long pos, int n) const;
    ZFString& erase(unsigned long pos, int n);
    ZFString& replace(const ZFString& from, const ZFString& to);
    ZFString& replace(unsigned long oldCode, unsigned long newCode);
    ZFString& operator+=(const ZFString& s);
    ZFString& operator+=(unsigned long codePoint);
    ZFString& trim_left();
    ZFString& trim_right();
    ZFString& trim();
    ZFString& to_upper();
    ZFString& to_lower();
    ZFString& encode_url();
    ZFString& decode_url();

    int to_int() const;
    double to_double() const;
    std::vector<ZFString> explode(unsigned long separator) const;

private:
    // The XML parser hands its values over as runs of its input, which was
    // checked when it was made, with the characters it counted on the way.
    friend class ZFXMLParser;

    // Takes bytes already known to be well formed, with their character count.
    void AssignValid(const char* bytes, unsigned long n, unsigned long count);
    const char* EndPos() const { return m_utf8.GetBytes() + size(); }
    // The two halves of set_in_place: room for n bytes, then the check of the
    // bytes written there.
    char* BeginInPlace(unsigned long n);
    void EndInPlace(unsigned long n, unsigned long written);

    ZFBuffer m_utf8;
    uint32_t m_count;
    mutable ZFBuffer m_utf16;
};

template <typename Write> void ZFString::set_in_place(unsigned long n, Write write) {
    char* bytes = BeginInPlace(n);
    unsigned long written;
    try {
        written = write(bytes);
    } catch (...) {
        clear();
        throw;
    }
    EndInPlace(n, written);
}

ZFString operator+(const ZFString& a, const ZFString& b);

// True for ASCII space and control characters; false above 127.
bool IsWhitespace(int c);

unsigned long UnicodeCharToUTF8(unsigned long codePoint, unsigned char* out);
unsigned long UTF8CharToUnicode(const unsigned char* p, unsigned short& byteCount);
unsigned short GetUTF8SequenceLength(unsigned char lead);
// Writes the UTF-16 form of a code point (one unit, or a surrogate pair above
// U+FFFF) and gives the number of units. Surrogate code points, U+FFFE, U+FFFF
// and values above U+10FFFF write U+FFFD.
unsigned long UnicodeCharToUTF16(unsigned long codePoint, unsigned short* out);
// 2 for code points that UTF-16 writes as a surrogate pair, else 1.
unsigned short GetUTF16SequenceLength(unsigned long codePoint);
// The code point at `units` and the number of units it takes; throws
// InvalidEncoding for a surrogate that is not part of a pair.
unsigned long UTF16CharToUnicode(const unsigned short* units, unsigned short* length);
unsigned long ConvertUTF8ToUTF16(const unsigned char* utf8, unsigned short* out,
                                 unsigned long characters);
unsigned long ConvertUTF16ToUTF8(const unsigned short* units, unsigned char* out, unsigned long n,
                                 unsigned long& characters);

// Text in other encodings. Encoding numbers: 0 Mac Roman, 1 Mac Japanese,
// 0x201..0x20F ISO 8859-x, 0x500..0x508 Windows code pages, 0x600 ASCII,
// 0x100 UTF-16 (byte-order mark honoured), 0x08000100 UTF-8, and the other
// values listed in the platform layer.
bool ZepConvertToUTF8(int encoding, const char* bytes, int length, ZFString& out);
ZFString ZepDecodeUsingCharset(const ZFBuffer& data, const ZFString& charset);
// The encoding of the last description file read; 0xFFFFFFFF when none.
unsigned int ZepGetZepFileEncoding();
void ZepSetZepFileEncoding(unsigned int value);
