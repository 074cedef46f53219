/*
 * Holds text as UTF-8 bytes with a character count beside them, and converts between UTF-8, UTF-16
 * and single code points. Outside text enters through the set overloads or the
 * BeginInPlace/EndInPlace pair, which check it before it counts as valid; edits that build
 * well-formed bytes themselves hand them to AssignValid with a count they kept. An empty text is a
 * buffer of length 0, while other texts carry one terminating NUL that size() leaves out. Indexes
 * count characters, so reaching one means walking the bytes from the start. m_utf16 is a cache
 * filled by u_str(), so code that changes m_utf8 must also clear it.
 */
#include "ZFString.h"

#include "ZepUnicode.h"
#include "ZepHexDigit.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Returned by c_str() for an empty text, whose buffer has no bytes, not even a NUL; callers thus
// get a terminated string in either case.
const char kEmptyText[] = "";

// Checks n bytes for well-formed UTF-8 (lead and continuation structure only)
// and counts the characters; false when the bytes are broken.
bool ValidateUTF8(const unsigned char* p, unsigned long n, unsigned long& count) {
    // For 'a' followed by the three bytes E2 82 AC the result is true with count 2. Overlong
    // forms, encoded surrogates and values above U+10FFFF also pass, so later decoding still has
    // to deal with them.
    count = 0;
    unsigned long i = 0;
    while (i < n) {
        // Runs of ASCII, 32 bytes at a time while they last (long texts are
        // mostly ASCII), then eight.
        while (n - i >= 32) {
            uint64_t words[4];
            // memcpy allows the load at an unaligned address. The mask picks the top bit of each
            // byte, which is set only outside ASCII, so one test covers the whole block and each
            // byte of a clean block is one character.
            std::memcpy(words, p + i, 32);
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL)
                break;
            i += 32;
            count += 32;
        }
        while (n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
            count += 8;
        }
        // The eight-byte loop can end exactly at n; without this check the next line would read
        // p[n].
        if (i == n)
            break;
        unsigned short len = GetUTF8SequenceLength(p[i]);
        // A length of 0 means the byte cannot start a character. Comparing with n - i catches a
        // sequence cut off by the end, such as E2 82 with nothing after it, before the loop below
        // reads its missing bytes.
        if (len == 0 || len > n - i)
            return false;
        for (unsigned short k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += len;
        ++count;
    }
    return true;
}

unsigned long DecodeAt(const char* p) {
    unsigned short len;
    return UTF8CharToUnicode(reinterpret_cast<const unsigned char*>(p), len);
}

unsigned short SeqLen(const char* p) {
    // Falls back to 1 for a byte that cannot lead a character, because a step of 0 would leave the
    // walking loops stuck on it.
    unsigned short len = GetUTF8SequenceLength(static_cast<unsigned char>(*p));
    return len ? len : 1;
}

// The first UTF-16 unit of a code point: enough to order two different code
// points as their UTF-16 forms order, except when both need a surrogate pair.
unsigned long FirstUnit(unsigned long cp) {
    // U+1F600 gives (0xF600 >> 10) | 0xD800 = 0xD83D, which is below 0xFFFD, so it sorts before
    // U+FFFD although its code point is larger. compare() depends on this.
    if (cp >= 0x10000)
        return ((cp - 0x10000) >> 10) | 0xD800;
    return cp;
}

int Sign(long v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int CompareUnits(const unsigned short* a, unsigned long na, const unsigned short* b,
                 unsigned long nb) {
    // The shared part decides first; if it is equal, the shorter run sorts first. The result is
    // exactly -1, 0 or 1.
    unsigned long n = na < nb ? na : nb;
    for (unsigned long i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

// Shared by the whole process and starts with all bits set until ZepSetZepFileEncoding stores a
// value. Being atomic, it can be read and written from several threads without a data race.
std::atomic<unsigned int> sZepFileEncoding{0xFFFFFFFFu};

} // namespace

// ---------------------------------------------------------------------------
// Free UTF functions

bool IsWhitespace(int c) {
    // Bytes seen through a signed char arrive negative: they are not ASCII.
    if (c < 0 || c > 127)
        return false;
    // Takes in all control characters, NUL and DEL included, not just space, tab and line ends.
    // trim_left and trim_right therefore strip those too.
    return c <= 0x20 || c == 0x7F;
}

unsigned short GetUTF8SequenceLength(unsigned char lead) {
    // Each test looks at the run of leading one bits. Continuation bytes (0x80 to 0xBF) and 0xF8
    // upwards match none of them and give 0, which callers must handle as "not a lead byte".
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

unsigned long UnicodeCharToUTF8(unsigned long cp, unsigned char* out) {
    // Surrogates, U+FFFE, U+FFFF and values past U+10FFFF cannot be stored as themselves; they
    // become U+FFFD, which takes three bytes. out needs room for four bytes in the general case,
    // and no NUL is written.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

unsigned long UTF8CharToUnicode(const unsigned char* p, unsigned short& byteCount) {
    // Trusts that the continuation bytes are there: it neither checks them nor knows where the
    // text ends, so callers pass a position inside validated bytes.
    unsigned char lead = p[0];
    if (lead < 0x80) {
        byteCount = 1;
        return lead;
    }
    // A continuation byte here means the pointer is in the middle of a character, which is
    // reported by an exception, while the impossible leads from 0xF8 up are read as one-byte
    // U+FFFD.
    if ((lead & 0xC0) == 0x80)
        throw ::InvalidEncoding();
    if (lead >= 0xF8) {
        byteCount = 1;
        return 0xFFFD;
    }
    unsigned short len = GetUTF8SequenceLength(lead);
    // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. For E2 82 AC this starts at 2, then becomes 0x82 and finally 0x20AC.
    unsigned long cp = lead & (0xFF >> (len + 1));
    for (unsigned short k = 1; k < len; ++k)
        cp = (cp << 6) | (p[k] & 0x3F);
    byteCount = len;
    return cp;
}

unsigned long UnicodeCharToUTF16(unsigned long cp, unsigned short* out) {
    // Same replacement rule as UnicodeCharToUTF8, so a code point that cannot be stored ends as
    // U+FFFD in both encodings. out needs room for two units.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF) {
        out[0] = 0xFFFD;
        return 1;
    }
    if (cp > 0xFFFF) {
        out[0] = static_cast<unsigned short>(0xD800 + (cp - 0x10000) / 1024);
        out[1] = static_cast<unsigned short>(0xDC00 + (cp - 0x10000) % 1024);
        return 2;
    }
    out[0] = static_cast<unsigned short>(cp);
    return 1;
}

unsigned short GetUTF16SequenceLength(unsigned long cp) {
    // Values above U+10FFFF count as 1 because UnicodeCharToUTF16 writes the single unit U+FFFD
    // for them.
    return cp >= 0x10000 && cp <= 0x10FFFF ? 2 : 1;
}

unsigned long UTF16CharToUnicode(const unsigned short* units, unsigned short* length) {
    // length may be null when the caller does not need it. units[1] is read only after a high
    // surrogate, so a single ordinary unit is enough input.
    const unsigned long first = units[0];
    if (first < 0xD800 || first > 0xDFFF) {
        if (length)
            *length = 1;
        return first;
    }
    // Only a high surrogate may start a pair, and the unit after it must be
    // a low one; a NUL terminator after a high surrogate is not.
    if (first > 0xDBFF || units[1] < 0xDC00 || units[1] > 0xDFFF)
        throw ::InvalidEncoding();
    if (length)
        *length = 2;
    // 0xD83D followed by 0xDE00 gives 0x10000 + 0x3D * 1024 + 0x200 = 0x1F600.
    return 0x10000 + (first - 0xD800) * 1024 + (units[1] - 0xDC00);
}

unsigned long ConvertUTF8ToUTF16(const unsigned char* utf8, unsigned short* out,
                                 unsigned long characters) {
    // With a null out nothing is written and only the units are counted, so callers run it once to
    // size the buffer and again to fill it. The input length is given in characters, not bytes,
    // and no NUL is added.
    unsigned long units = 0;
    for (unsigned long c = 0; c < characters; ++c) {
        unsigned short len;
        unsigned long cp = UTF8CharToUnicode(utf8, len);
        utf8 += len;
        // The structure check lets such values through: F5 80 80 80 is well formed by shape but
        // decodes to 0x140000, which no surrogate pair can express.
        if (cp > 0x10FFFF)
            throw ::InvalidEncoding();
        if (cp >= 0x10000) {
            if (out) {
                out[units] = static_cast<unsigned short>(((cp - 0x10000) >> 10) | 0xD800);
                // The low ten bits are the same with or without the 0x10000 offset, so it need not
                // be subtracted here: 0x1F600 & 0x3FF is 0x200, giving 0xDE00.
                out[units + 1] = static_cast<unsigned short>((cp & 0x3FF) | 0xDC00);
            }
            units += 2;
        } else {
            if (out)
                out[units] = static_cast<unsigned short>(cp);
            ++units;
        }
    }
    return units;
}

unsigned long ConvertUTF16ToUTF8(const unsigned short* units, unsigned char* out, unsigned long n,
                                 unsigned long& characters) {
    // Writes without checking room, so the caller must supply enough. A single unit yields at most
    // three bytes and a pair four.
    unsigned long written = 0;
    characters = 0;
    for (unsigned long i = 0; i < n; ++i) {
        unsigned long cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate in the last place has no partner to test and becomes U+FFFD; anywhere
            // earlier a broken pair throws. The units 0x41, 0xD83D thus give 'A' and U+FFFD, two
            // characters.
            if (i + 1 == n) {
                cp = 0xFFFD;
            } else if (cp >= 0xDC00 || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
                throw ::InvalidEncoding();
            } else {
                cp = (cp - 0xD800) * 0x400 + (units[i + 1] - 0xDC00) + 0x10000;
                // The low half was used up together with the high one, so the loop must skip it;
                // the pair counts as one character.
                ++i;
            }
        }
        written += UnicodeCharToUTF8(cp, out + written);
        ++characters;
    }
    return written;
}

// ---------------------------------------------------------------------------
// Construction

ZFString::ZFString() : m_count(0) {}

// The UTF-16 cache is not taken over; the new object builds its own when u_str() is first called.
ZFString::ZFString(const ZFString& s) : m_utf8(s.m_utf8), m_count(s.m_count) {}

ZFString::ZFString(const char* text) : m_count(0) {
    set(text);
}

ZFString::ZFString(const char* bytes, unsigned long n) : m_count(0) {
    set(bytes, n);
}

ZFString::ZFString(const unsigned short* units, unsigned long n) : m_count(0) {
    set(units, n);
}

ZFString::ZFString(unsigned long codePoint) : m_count(0) {
    set(codePoint);
}

ZFString& ZFString::operator=(const ZFString& s) {
    if (this != &s) {
        m_utf8 = s.m_utf8;
        m_count = s.m_count;
        m_utf16.Clear();
    }
    return *this;
}

ZFString& ZFString::operator=(const char* text) {
    set(text);
    return *this;
}

ZFString& ZFString::operator=(unsigned long codePoint) {
    set(codePoint);
    return *this;
}

// Does no checking: bytes must already be well formed and count must be their number of
// characters, since index limits throughout the class rely on m_count.
void ZFString::AssignValid(const char* bytes, unsigned long n, unsigned long count) {
    m_utf16.Clear();
    if (n == 0) {
        m_utf8.Clear();
        m_count = 0;
        return;
    }
    // The source may be a part of this very buffer, as when trim_left passes its own tail.
    // Resizing could move or overwrite those bytes, so they are copied out first; the copy lies
    // elsewhere, so the nested call does not come back here.
    if (m_utf8.GetBytes() && bytes >= m_utf8.GetBytes() &&
        bytes < m_utf8.GetBytes() + m_utf8.GetCapacity()) {
        ZFBuffer copy(bytes, n);
        AssignValid(copy.GetBytes(), n, count);
        return;
    }
    // The length includes the NUL, which is what lets size() subtract one and c_str() return the
    // buffer directly.
    m_utf8.SetLength(n + 1);
    std::memcpy(m_utf8.GetBytes(), bytes, n);
    m_utf8.GetBytes()[n] = 0;
    m_count = static_cast<uint32_t>(count);
}

void ZFString::set(const char* bytes, unsigned long n) {
    if (!bytes || n == 0) {
        clear();
        return;
    }
    unsigned long count;
    if (!ValidateUTF8(reinterpret_cast<const unsigned char*>(bytes), n, count)) {
        // A rejected input leaves the text empty, not at its former value. Callers that want to
        // keep the old text must set into another object first, as decode_url does.
        clear();
        throw InvalidEncoding();
    }
    AssignValid(bytes, n, count);
}

char* ZFString::BeginInPlace(unsigned long n) {
    // Nothing of the old text is kept: no copy of it into the new block.
    clear();
    // The largest possible n would wrap to a length of 0 and hand out a buffer with no room for
    // the caller's n bytes.
    if (n + 1 == 0)
        throw std::bad_alloc();
    // The caller writes up to n bytes through the returned pointer and then calls EndInPlace with
    // the same n. Until then m_count is 0 although the buffer has a length, so the object does not
    // yet hold a usable text.
    m_utf8.SetLength(n + 1);
    return m_utf8.GetBytes();
}

void ZFString::EndInPlace(unsigned long n, unsigned long written) {
    // More bytes reported than were reserved cannot be a valid result, so this is tested before
    // the bytes are read.
    if (written > n) {
        clear();
        throw OutOfRange();
    }
    unsigned long count;
    if (!ValidateUTF8(reinterpret_cast<const unsigned char*>(m_utf8.GetBytes()), written, count)) {
        clear();
        throw InvalidEncoding();
    }
    // Going on would leave a buffer holding only a NUL, while an empty text must have length 0.
    if (written == 0) {
        clear();
        return;
    }
    // Cuts the unused tail, so that size() reports the bytes written and not the amount reserved.
    m_utf8.SetLength(written + 1);
    m_utf8.GetBytes()[written] = 0;
    m_count = static_cast<uint32_t>(count);
}

void ZFString::set(const char* text) {
    set(text, text ? std::strlen(text) : 0);
}

void ZFString::set(unsigned long codePoint) {
    unsigned char buf[4];
    unsigned long n = UnicodeCharToUTF8(codePoint, buf);
    // The encoder replaces what it cannot store, so the bytes need no check and the count is 1 in
    // all cases. Code point 0 gives a one-character text holding a zero byte.
    AssignValid(reinterpret_cast<const char*>(buf), n, 1);
}

void ZFString::set(const unsigned short* units, unsigned long n) {
    if (!units || n == 0) {
        clear();
        return;
    }
    // Four bytes per unit is more than the converter can write, as a unit outside a pair needs at
    // most three and a pair four for its two units.
    std::vector<unsigned char> out(n * 4);
    unsigned long characters;
    unsigned long bytes;
    try {
        // The units are converted into a separate vector, so this text is still untouched if they
        // point into its own u_str() cache.
        bytes = ConvertUTF16ToUTF8(units, out.data(), n, characters);
    } catch (const ::InvalidEncoding&) {
        clear();
        throw;
    }
    AssignValid(reinterpret_cast<const char*>(out.data()), bytes, characters);
}

void ZFString::set(const unsigned short* units) {
    set(units, u_strlen(units));
}

ZFString& ZFString::format(const char* fmt, ...) {
    va_list args;
    // format_v only reads from the list; starting and ending it stays here, in the function that
    // has the variable arguments.
    va_start(args, fmt);
    format_v(fmt, args);
    va_end(args);
    return *this;
}

ZFString& ZFString::format_v(const char* fmt, va_list args) {
    if (!fmt || !*fmt) {
        clear();
        return *this;
    }
    // Measure first, then print into a buffer of that size (vasprintf is not
    // everywhere).
    va_list measure;
    // vsnprintf uses up the list it is given, so measuring works on a copy and leaves args fresh
    // for the real print.
    va_copy(measure, args);
    const int n = vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    // A formatting error keeps the present text, unlike a null or empty format, which clears it.
    if (n < 0)
        return *this;
    // One extra byte for the NUL that vsnprintf writes. Printing goes to a separate buffer, so an
    // argument may be this string's own c_str(); the old text is replaced only afterwards.
    std::vector<char> text(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), fmt, args);
    set(text.data(), static_cast<unsigned long>(n));
    return *this;
}

void ZFString::clear() {
    m_utf8.Clear();
    m_utf16.Clear();
    m_count = 0;
}

void ZFString::secure_clear() {
    m_utf8.SecureClear();
    m_utf16.SecureClear();
    m_count = 0;
}

// ---------------------------------------------------------------------------
// Reading

const char* ZFString::c_str() const {
    return m_utf8.GetLength() ? m_utf8.GetBytes() : kEmptyText;
}

unsigned long ZFString::size() const {
    unsigned long n = m_utf8.GetLength();
    return n ? n - 1 : 0;
}

const unsigned short* ZFString::u_str() const {
    // Also the answer when the text cannot be expressed in UTF-16, so the result is never null but
    // may be empty for a text that is not.
    static const unsigned short kEmptyUnits[1] = {0};
    if (m_count == 0)
        return kEmptyUnits;
    // A length of 0 marks the cache as not built. Once filled it is reused until an edit clears
    // it, and a pointer from here should not be kept beyond that edit.
    if (m_utf16.GetLength() == 0) {
        ZFBuffer units;
        if (!get_utf16(units))
            return kEmptyUnits;
        unsigned short zero = 0;
        // get_utf16 leaves out the terminator, so two zero bytes are added for callers that look
        // for the end.
        units.Append(reinterpret_cast<const char*>(&zero), sizeof zero);
        m_utf16 = units;
    }
    return reinterpret_cast<const unsigned short*>(m_utf16.GetBytes());
}

const char* ZFString::get_utf8(ZFBuffer& out) const {
    try {
        out.Assign(c_str(), size());
        // The NUL becomes part of out's length, so for "ab" the buffer ends up with three bytes.
        out.Append('\0');
    } catch (const std::bad_alloc&) {
        out.Clear();
        return nullptr;
    }
    return out.GetBytes();
}

unsigned long ZFString::GetCodePoint(const char* p) {
    if (!p)
        return 0;
    unsigned short length;
    return UTF8CharToUnicode(reinterpret_cast<const unsigned char*>(p), length);
}

const unsigned short* ZFString::get_utf16(ZFBuffer& out) const {
    out.Clear();
    if (m_count == 0)
        return nullptr;
    try {
        const auto* p = reinterpret_cast<const unsigned char*>(m_utf8.GetBytes());
        // First pass counts, second pass fills. The length is set in bytes, two per unit and
        // without a terminator; a text with values above U+10FFFF throws in the first pass and
        // yields null with an empty buffer.
        unsigned long units = ConvertUTF8ToUTF16(p, nullptr, m_count);
        out.SetLength(units * 2);
        ConvertUTF8ToUTF16(p, reinterpret_cast<unsigned short*>(out.GetBytes()), m_count);
    } catch (const ::InvalidEncoding&) {
        out.Clear();
        return nullptr;
    }
    return reinterpret_cast<const unsigned short*>(out.GetBytes());
}

unsigned long ZFString::operator[](unsigned long i) const {
    if (m_count == 0 || i >= m_count)
        throw OutOfRange();
    // Walks from the first character on each call, so a loop over all indexes costs quadratic
    // time; the iterator moves on from where it stands.
    return DecodeAt(FindCharPos(static_cast<int>(i)));
}

ZFString::const_iterator ZFString::begin() const {
    // For an empty text this has a null position and index 0, the same state end() has when
    // m_count is 0.
    return const_iterator(this, m_count ? m_utf8.GetBytes() : nullptr, 0);
}

ZFString::const_iterator ZFString::end() const {
    return const_iterator(this, nullptr, m_count);
}

unsigned long ZFString::const_iterator::operator*() const {
    // The end state has a null position, so dereferencing it throws instead of reading the
    // terminator.
    if (!m_pos || !m_string || m_index > m_string->m_count)
        throw OutOfBounds();
    return DecodeAt(m_pos);
}

ZFString::const_iterator& ZFString::const_iterator::operator++() {
    ++m_index;
    // NextCharPos gives null after the last character, which brings the iterator to the same
    // position and index as end().
    m_pos = m_pos && m_string ? m_string->NextCharPos(m_pos) : nullptr;
    return *this;
}

ZFString::const_iterator ZFString::const_iterator::operator++(int) {
    const_iterator old = *this;
    ++*this;
    return old;
}

ZFString::const_iterator& ZFString::const_iterator::operator+=(unsigned long n) {
    m_index += n;
    // Landing at or past the end skips the walk and drops the position, but m_index keeps the full
    // sum, so it can exceed the character count.
    if (m_string && m_index < m_string->m_count) {
        for (unsigned long k = 0; k < n && m_pos; ++k)
            m_pos = m_string->NextCharPos(m_pos);
    } else {
        m_pos = nullptr;
    }
    return *this;
}

ZFString::const_iterator ZFString::const_iterator::operator+(unsigned long n) const {
    const_iterator it = *this;
    it += n;
    return it;
}

const char* ZFString::FindCharPos(int i) const {
    // Null stands for "no such character", covering negative indexes and i equal to the count;
    // callers that use the result directly must check the range first.
    if (m_count == 0 || i < 0 || static_cast<unsigned long>(i) >= m_count)
        return nullptr;
    const char* p = m_utf8.GetBytes();
    for (int k = 0; k < i; ++k)
        p += SeqLen(p);
    return p;
}

const char* ZFString::NextCharPos(const char* p) const {
    if (!p || m_count == 0)
        return nullptr;
    const char* next = p + SeqLen(p);
    return next < EndPos() ? next : nullptr;
}

const char* ZFString::PrevCharPos(const char* p) const {
    if (!p || m_count == 0)
        return nullptr;
    const char* start = m_utf8.GetBytes();
    if (p <= start)
        return nullptr;
    const char* q = p - 1;
    // Continuation bytes have the form 10xxxxxx, so backing over them stops at the lead byte of
    // the previous character.
    while (q > start && (static_cast<unsigned char>(*q) & 0xC0) == 0x80)
        --q;
    return q;
}

const char* ZFString::LastCharPos() const {
    if (m_count == 0)
        return nullptr;
    return PrevCharPos(EndPos());
}

unsigned long ZFString::BytesInRange(const char* p, unsigned long n) const {
    if (!p || m_count == 0)
        return 0;
    const char* end = EndPos();
    const char* q = p;
    // Asking for more characters than are left is allowed and gives the bytes up to the end. For
    // an 'a' followed by a three-byte character, n = 2 gives 4 and n = 9 gives 4 as well.
    for (unsigned long k = 0; k < n && q < end; ++k)
        q += SeqLen(q);
    if (q > end)
        q = end;
    return static_cast<unsigned long>(q - p);
}

unsigned long ZFString::BytesInRange(unsigned long pos, unsigned long n) const {
    if (pos >= m_count)
        return 0;
    return BytesInRange(FindCharPos(static_cast<int>(pos)), n);
}

unsigned long ZFString::u_strlen(const unsigned short* units) {
    unsigned long n = 0;
    if (units) {
        while (units[n])
            ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Searching and comparing

int ZFString::find(const ZFString& s, unsigned long from) const {
    // An empty s is never found, and neither is anything from a start at or past the end.
    if (from >= m_count || s.empty())
        return -1;
    const char* end = EndPos();
    const unsigned long need = s.size();
    const char* p = FindCharPos(static_cast<int>(from));
    for (unsigned long index = from; p < end; ++index, p += SeqLen(p)) {
        // The remaining bytes only shrink from here on, so no later position can match; it also
        // keeps memcmp inside the text.
        if (static_cast<unsigned long>(end - p) < need)
            break;
        if (*p == *s.c_str() && std::memcmp(p, s.c_str(), need) == 0)
            return static_cast<int>(index);
    }
    return -1;
}

int ZFString::find(unsigned long codePoint, int from) const {
    // A negative start means the first character here, whereas in rfind it means the last.
    if (from < 0)
        from = 0;
    if (static_cast<unsigned long>(from) >= m_count)
        return -1;
    const char* end = EndPos();
    const char* p = FindCharPos(from);
    for (int index = from; p < end; ++index, p += SeqLen(p)) {
        if (DecodeAt(p) == codePoint)
            return index;
    }
    return -1;
}

int ZFString::rfind(const ZFString& s, int from) const {
    if (m_count == 0 || s.empty() || s.length() > m_count)
        return -1;
    if (from < 0)
        from = static_cast<int>(m_count) - 1;
    if (static_cast<unsigned long>(from) >= m_count)
        return -1;
    const char* end = EndPos();
    const unsigned long need = s.size();
    const char* p = FindCharPos(from);
    // from limits where a match may begin, not where it ends. Starting on the last character does
    // not fail for longer texts: the size test just rejects positions until enough bytes follow.
    for (int index = from; p; --index, p = PrevCharPos(p)) {
        if (static_cast<unsigned long>(end - p) >= need && std::memcmp(p, s.c_str(), need) == 0)
            return index;
    }
    return -1;
}

int ZFString::rfind(unsigned long codePoint, int from) const {
    if (m_count == 0)
        return -1;
    if (from < 0)
        from = static_cast<int>(m_count) - 1;
    if (static_cast<unsigned long>(from) >= m_count)
        return -1;
    const char* p = FindCharPos(from);
    for (int index = from; p; --index, p = PrevCharPos(p)) {
        if (DecodeAt(p) == codePoint)
            return index;
    }
    return -1;
}

bool ZFString::starts_with(const ZFString& s) const {
    // An empty prefix gives false here but true in starts_with_nocase; ends_with and
    // ends_with_nocase differ in the same way.
    return !s.empty() && find(s, 0) == 0;
}

bool ZFString::ends_with(const ZFString& s) const {
    if (s.empty() || s.length() > m_count)
        return false;
    // A text of this many characters cannot begin later and still fit, so if it ends the string,
    // the last match is exactly here. With 5 characters and s of 2, that is index 3.
    return rfind(s, -1) == static_cast<int>(m_count - s.length());
}

bool ZFString::ends_with_nocase(const ZFString& s) const {
    if (s.length() > m_count)
        return false;
    if (s.empty())
        return true;
    // Takes the same number of characters from the end as s has, then compares the two whole texts
    // under case folding.
    return substr(m_count - s.length(), -1).compare(s, kCaseInsensitive) == 0;
}

bool ZFString::starts_with_nocase(const ZFString& s) const {
    if (s.length() > m_count)
        return false;
    if (s.empty())
        return true;
    return substr(0, static_cast<int>(s.length())).compare(s, kCaseInsensitive) == 0;
}

bool ZFString::contains(const char* text) const {
    if (!text || !*text)
        return false;
    return find(ZFString(text), 0) != -1;
}

int ZFString::compare(const ZFString& s, ECaseSense mode) const {
    if (this == &s || (empty() && s.empty()))
        return 0;
    const auto* a = reinterpret_cast<const unsigned char*>(c_str());
    const auto* b = reinterpret_cast<const unsigned char*>(s.c_str());
    const unsigned long na = size();
    const unsigned long nb = s.size();

    if (mode == kCaseSensitive) {
        // UTF-8 bytes order like code points; UTF-16 units differ from that
        // only between supplementary characters and U+E000..U+FFFF, so find
        // the first differing character and order it by its UTF-16 form.
        unsigned long i = 0;
        const unsigned long n = na < nb ? na : nb;
        while (i < n && a[i] == b[i])
            ++i;
        if (i == na && i == nb)
            return 0;
        // A byte prefix ends on a character boundary, so it is a prefix in UTF-16 too.
        if (i == na)
            return -1;
        if (i == nb)
            return 1;
        unsigned long charStart = i;
        // The difference may lie inside a character. All earlier bytes are equal, so stepping back
        // in a finds the start of the character in b too.
        while (charStart > 0 && (a[charStart] & 0xC0) == 0x80)
            --charStart;
        unsigned short la, lb;
        unsigned long ca = UTF8CharToUnicode(a + charStart, la);
        unsigned long cb = UTF8CharToUnicode(b + charStart, lb);
        if (ca > 0x10FFFF || cb > 0x10FFFF)
            return 1;
        if (ca != cb) {
            unsigned long ua = FirstUnit(ca), ub = FirstUnit(cb);
            if (ua != ub)
                return ua < ub ? -1 : 1;
            return ca < cb ? -1 : 1;
        }
        // Same character in different byte forms (overlong): compare fully.
        ZFBuffer ba, bb;
        if (!get_utf16(ba) || !s.get_utf16(bb))
            return 1;
        return CompareUnits(
            reinterpret_cast<const unsigned short*>(ba.GetBytes()), ba.GetLength() / 2,
            reinterpret_cast<const unsigned short*>(bb.GetBytes()), bb.GetLength() / 2);
    }

    // Pure ASCII on both sides can be folded byte by byte; one byte above that range sends both
    // texts through the full Unicode folding below.
    bool ascii = true;
    for (unsigned long k = 0; k < na && ascii; ++k)
        ascii = a[k] < 0x80;
    for (unsigned long k = 0; k < nb && ascii; ++k)
        ascii = b[k] < 0x80;
    if (ascii) {
        unsigned long n = na < nb ? na : nb;
        for (unsigned long k = 0; k < n; ++k) {
            // Adding 32 turns 'A' (65) into 'a' (97). Folding to lower case also fixes the order:
            // '_' (95) sorts before letters of either case.
            int x = (a[k] >= 'A' && a[k] <= 'Z') ? a[k] + 32 : a[k];
            int y = (b[k] >= 'A' && b[k] <= 'Z') ? b[k] + 32 : b[k];
            if (x != y)
                return x < y ? -1 : 1;
        }
        return na == nb ? 0 : (na < nb ? -1 : 1);
    }
    std::vector<unsigned short> fa, fb;
    if (!ZepCaseFoldUTF16(*this, fa) || !ZepCaseFoldUTF16(s, fb))
        return 1;
    return Sign(CompareUnits(fa.data(), fa.size(), fb.data(), fb.size()));
}

int ZFString::compare(const char* text, ECaseSense mode) const {
    // Null counts as an empty text. Other input is built into a ZFString first, so broken UTF-8 in
    // it throws InvalidEncoding instead of comparing unequal.
    if (empty() && (!text || !*text))
        return 0;
    return compare(ZFString(text), mode);
}

bool ZFString::operator==(const ZFString& s) const {
    // Equal bytes settle it quickly. Different bytes do not prove inequality, since an overlong
    // form decodes to the same character, so the full comparison has the last word.
    if (size() == s.size() && std::memcmp(c_str(), s.c_str(), size()) == 0)
        return true;
    return compare(s, kCaseSensitive) == 0;
}

bool ZFString::operator==(const char* text) const {
    return compare(text, kCaseSensitive) == 0;
}

bool ZFString::operator<(const ZFString& s) const {
    // Testing for exactly -1 works because compare() returns only -1, 0 or 1; a new return path
    // there has to keep to that.
    return compare(s, kCaseSensitive) == -1;
}

bool ZFString::operator>(const ZFString& s) const {
    return compare(s, kCaseSensitive) == 1;
}

// ---------------------------------------------------------------------------
// Editing

ZFString ZFString::substr(unsigned long pos, int n) const {
    ZFString out;
    // -1 asks for the rest of the text; 0 and other negative values give an empty result, as does
    // a start past the end.
    if (pos >= m_count || (n < 1 && n != -1))
        return out;
    unsigned long remain = m_count - pos;
    // Cuts the request to what is there: with 5 characters, pos 3 and n 10, remain and count are
    // both 2.
    unsigned long count = (n == -1 || static_cast<unsigned long>(n) > remain) ? remain : n;
    const char* p = FindCharPos(static_cast<int>(pos));
    out.AssignValid(p, BytesInRange(p, count), count);
    return out;
}

ZFString& ZFString::erase(unsigned long pos, int n) {
    if (pos >= m_count)
        return *this;
    unsigned long remain = m_count - pos;
    // Any negative n means up to the end here, and 0 removes nothing, unlike substr, where only -1
    // has that meaning.
    unsigned long count = (n < 0 || static_cast<unsigned long>(n) > remain) ? remain : n;
    if (count == 0)
        return *this;
    // Removing all characters in place would leave just the NUL, but an empty text must have a
    // buffer of length 0.
    if (count == m_count) {
        clear();
        return *this;
    }
    const char* p = FindCharPos(static_cast<int>(pos));
    unsigned long offset = p - m_utf8.GetBytes();
    unsigned long bytes = BytesInRange(p, count);
    // Keep the terminating NUL: remove the run from the bytes in place.
    m_utf8.Remove(offset, bytes);
    m_count -= static_cast<uint32_t>(count);
    m_utf16.Clear();
    return *this;
}

ZFString& ZFString::replace(const ZFString& from, const ZFString& to) {
    if (from.empty() || empty())
        return *this;
    const ZFString f(from), t(to); // either may be this string
    std::vector<char> out;
    out.reserve(size());
    unsigned long count = 0;
    const char* p = m_utf8.GetBytes();
    const char* end = EndPos();
    bool changed = false;
    while (p < end) {
        // Tests only at character starts and moves past each match, so matches do not overlap and
        // inserted text is not searched again: "aaa" with "aa" replaced by "b" becomes "ba".
        if (static_cast<unsigned long>(end - p) >= f.size() &&
            std::memcmp(p, f.c_str(), f.size()) == 0) {
            out.insert(out.end(), t.c_str(), t.c_str() + t.size());
            count += t.length();
            p += f.size();
            changed = true;
        } else {
            unsigned short len = SeqLen(p);
            out.insert(out.end(), p, p + len);
            ++count;
            p += len;
        }
    }
    if (changed)
        AssignValid(out.data(), out.size(), count);
    return *this;
}

ZFString& ZFString::replace(unsigned long oldCode, unsigned long newCode) {
    if (empty())
        return *this;
    unsigned char enc[4];
    unsigned long encLen = UnicodeCharToUTF8(newCode, enc);
    std::vector<char> out;
    out.reserve(size());
    bool changed = false;
    for (const char* p = m_utf8.GetBytes(); p < EndPos();) {
        unsigned short len = SeqLen(p);
        if (DecodeAt(p) == oldCode) {
            out.insert(out.end(), enc, enc + encLen);
            changed = true;
        } else {
            out.insert(out.end(), p, p + len);
        }
        p += len;
    }
    if (changed)
        AssignValid(out.data(), out.size(), m_count);
    // One character replaces one character, so m_count passed above stays right even when the byte
    // lengths differ.
    return *this;
}

ZFString& ZFString::operator+=(const ZFString& s) {
    if (s.empty())
        return *this;
    if (empty()) {
        *this = s;
        return *this;
    }
    const ZFString copy(s); // s may be this string
    unsigned long old = size();
    // For "ab" plus "cd" the length becomes 5, and three bytes are copied to offset 2: the new
    // text over the old NUL, with its own NUL at the end.
    m_utf8.SetLength(old + copy.size() + 1);
    std::memcpy(m_utf8.GetBytes() + old, copy.c_str(), copy.size() + 1);
    m_count += copy.m_count;
    m_utf16.Clear();
    return *this;
}

ZFString& ZFString::operator+=(unsigned long codePoint) {
    return *this += ZFString(codePoint);
}

ZFString operator+(const ZFString& a, const ZFString& b) {
    ZFString out(a);
    out += b;
    return out;
}

ZFString& ZFString::trim_left() {
    const char* p = m_utf8.GetBytes();
    const char* end = EndPos();
    unsigned long skipped = 0;
    // Whitespace is ASCII, one byte per character, so skipped serves both as byte offset and as
    // the number to take off m_count. The test of p covers an empty text without a buffer.
    while (p && p < end && IsWhitespace(static_cast<unsigned char>(*p))) {
        ++p;
        ++skipped;
    }
    if (skipped)
        AssignValid(p, end - p, m_count - skipped);
    return *this;
}

ZFString& ZFString::trim_right() {
    if (empty())
        return *this;
    const char* start = m_utf8.GetBytes();
    const char* end = EndPos();
    unsigned long dropped = 0;
    // Looking at single bytes from the back cannot split a character, because bytes of longer
    // sequences are 0x80 or above and do not count as whitespace.
    while (end > start && IsWhitespace(static_cast<unsigned char>(end[-1]))) {
        --end;
        ++dropped;
    }
    if (dropped)
        AssignValid(start, end - start, m_count - dropped);
    return *this;
}

ZFString& ZFString::trim() {
    return trim_left().trim_right();
}

ZFString& ZFString::to_upper() {
    char* p = m_utf8.GetBytes();
    // Changes ASCII letters only. Bytes of longer characters fall outside 'a' to 'z', so they stay
    // intact and neither size nor m_count changes; just the UTF-16 cache has to go.
    for (unsigned long k = 0; k < size(); ++k) {
        if (p[k] >= 'a' && p[k] <= 'z')
            p[k] = static_cast<char>(p[k] - 32);
    }
    m_utf16.Clear();
    return *this;
}

ZFString& ZFString::to_lower() {
    char* p = m_utf8.GetBytes();
    for (unsigned long k = 0; k < size(); ++k) {
        if (p[k] >= 'A' && p[k] <= 'Z')
            p[k] = static_cast<char>(p[k] + 32);
    }
    m_utf16.Clear();
    return *this;
}

ZFString& ZFString::encode_url() {
    static const char sHex[] = "0123456789ABCDEF";
    if (empty())
        return *this;
    std::vector<char> out;
    // The worst case is three output bytes per input byte, when each one is escaped.
    out.reserve(size() * 3);
    for (unsigned long k = 0; k < size(); ++k) {
        unsigned char c = static_cast<unsigned char>(c_str()[k]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
        } else {
            // Works on bytes, so a character of several bytes gives one escape for each: E2 82 AC
            // becomes "%E2%82%AC". A space turns into "%20", and marks such as '-' and '.' are
            // escaped as well.
            out.push_back('%');
            out.push_back(sHex[c >> 4]);
            out.push_back(sHex[c & 15]);
        }
    }
    // The output is pure ASCII, so its byte count is also its character count.
    AssignValid(out.data(), out.size(), out.size());
    return *this;
}

ZFString& ZFString::decode_url() {
    if (empty())
        return *this;
    std::vector<char> out;
    out.reserve(size());
    const char* p = c_str();
    const unsigned long n = size();
    for (unsigned long k = 0; k < n; ++k) {
        // Everything but '%' is copied as it is, so a '+' stays a plus sign and does not become a
        // space.
        if (p[k] != '%') {
            out.push_back(p[k]);
            continue;
        }
        // An escape needs two more characters; "%4" at the end throws before this text has been
        // touched.
        if (n - k - 1 < 2)
            throw InvalidEncoding();
        int hi = ZepHexDigitValue(static_cast<unsigned char>(p[k + 1]));
        int lo = ZepHexDigitValue(static_cast<unsigned char>(p[k + 2]));
        // "%41" gives 16 * 4 + 1 = 65, the letter 'A'. Escapes yield single bytes, so the sequence
        // as a whole is checked only by the set call below.
        out.push_back(static_cast<char>((16 * hi + lo) & 0xFF));
        k += 2;
    }
    // Decode into a copy so a broken result leaves this text as it was.
    ZFString decoded;
    decoded.set(out.data(), out.size());
    *this = decoded;
    return *this;
}

// ---------------------------------------------------------------------------
// Conversions

int ZFString::to_int() const {
    // Unsigned arithmetic lets a too long number wrap modulo 2^32 instead of overflowing a signed
    // int: "4294967297" gives 1.
    uint32_t value = 0;
    bool started = false;
    bool negative = false;
    const char* p = c_str();
    for (unsigned long k = 0; k < size(); ++k) {
        char c = p[k];
        bool digit = c >= '0' && c <= '9';
        if (!started) {
            // Everything before the first sign or digit is skipped, and the first non-digit after
            // that ends the number: "ab-12x3" gives -12, while "-x5" gives 0 as the sign already
            // started it.
            if (c == '-' || c == '+') {
                started = true;
                negative = c == '-';
            } else if (digit) {
                started = true;
                value = static_cast<uint32_t>(c - '0');
            }
            continue;
        }
        if (!digit)
            break;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

std::vector<ZFString> ZFString::explode(unsigned long separator) const {
    std::vector<ZFString> pieces;
    if (empty())
        return pieces;
    const char* start = m_utf8.GetBytes();
    unsigned long startCount = 0;
    unsigned long index = 0;
    const char* end = EndPos();
    for (const char* p = start; p < end; ++index) {
        unsigned short len = SeqLen(p);
        if (DecodeAt(p) == separator) {
            ZFString piece;
            // Neighbouring or leading separators give empty pieces, so positions in the result
            // match the fields. The character count is the difference of two running indexes and
            // needs no new scan.
            piece.AssignValid(start, p - start, index - startCount);
            pieces.push_back(piece);
            start = p + len;
            startCount = index + 1;
        }
        p += len;
    }
    ZFString rest;
    // The piece after the last separator is added even when empty: "a,,b" gives three pieces and
    // "a," gives two, the second one empty. Only an empty text gives none.
    rest.AssignValid(start, end - start, m_count - startCount);
    pieces.push_back(rest);
    return pieces;
}

// ---------------------------------------------------------------------------
// Remembered description-file encoding

unsigned int ZepGetZepFileEncoding() {
    return sZepFileEncoding;
}

void ZepSetZepFileEncoding(unsigned int value) {
    sZepFileEncoding = value;
}
