// Text services over GLib (case folding) and iconv (character sets).

#include "ZFString.h"
#include "ZepTextEncoding.h"
#include "ZepUnicode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <iconv.h>
#include <locale.h>
#include <regex.h>
#include <strings.h>
#include <vector>

namespace {

// Several names may share one number. ZepDecodeUsingCharset takes the first name that matches.
struct CharsetName {
    const char* name;
    unsigned int encoding;
};

// IANA character-set names and common aliases (compared without case).
const CharsetName kCharsets[] = {
    {"UTF-8", kZepEncodingUTF8},
    {"UTF8", kZepEncodingUTF8},
    {"UTF-16", kZepEncodingUTF16},
    {"UTF-16BE", kZepEncodingUTF16BE},
    {"UTF-16LE", kZepEncodingUTF16LE},
    {"UTF-32", kZepEncodingUTF32},
    {"UTF-32BE", kZepEncodingUTF32BE},
    {"UTF-32LE", kZepEncodingUTF32LE},
    {"US-ASCII", 0x0600},
    {"ASCII", 0x0600},
    {"ISO-8859-1", 0x0201},
    {"ISO_8859-1", 0x0201},
    {"LATIN1", 0x0201},
    {"ISO-8859-2", 0x0202},
    {"ISO-8859-3", 0x0203},
    {"ISO-8859-4", 0x0204},
    {"ISO-8859-5", 0x0205},
    {"ISO-8859-6", 0x0206},
    {"ISO-8859-7", 0x0207},
    {"ISO-8859-8", 0x0208},
    {"ISO-8859-9", 0x0209},
    {"ISO-8859-10", 0x020A},
    {"ISO-8859-11", 0x020B},
    {"TIS-620", 0x020B},
    {"ISO-8859-13", 0x020D},
    {"ISO-8859-14", 0x020E},
    {"ISO-8859-15", 0x020F},
    {"WINDOWS-1250", 0x0501},
    {"WINDOWS-1251", 0x0502},
    {"WINDOWS-1252", 0x0500},
    {"WINDOWS-1253", 0x0503},
    {"WINDOWS-1254", 0x0504},
    {"WINDOWS-1255", 0x0505},
    {"WINDOWS-1256", 0x0506},
    {"WINDOWS-1257", 0x0507},
    {"WINDOWS-1258", 0x0508},
    {"MACINTOSH", 0x0000},
    {"X-MAC-ROMAN", 0x0000},
    {"SHIFT_JIS", 0x0A01},
    {"SHIFT-JIS", 0x0A01},
    {"X-SJIS", 0x0A01},
    {"WINDOWS-31J", 0x0420},
    {"EUC-JP", 0x0920},
    {"ISO-2022-JP", 0x0820},
    {"GB2312", 0x0930},
    {"EUC-CN", 0x0930},
    {"GB18030", 0x0632},
    {"GBK", 0x0632},
    {"EUC-KR", 0x0940},
    {"KOI8-R", 0x0A02},
    {"BIG5", 0x0A03},
};

// Converts bytes to UTF-8 with iconv; false when the converter is missing or
// the bytes are not text in that encoding.
bool IconvToUTF8(const char* from, const char* bytes, size_t length, std::vector<char>& out) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // A first guess at the room needed, 28 bytes for 3 bytes of input; the loop below enlarges it
    // when it falls short.
    out.assign(length * 4 + 16, 0);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    char* o = out.data();
    size_t outLeft = out.size();
    bool ok = true;
    while (inLeft > 0) {
        size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        // A result other than -1 means that all the input was taken, so inLeft is 0 and the loop
        // ends.
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG) {
            // iconv has already moved `in` and `o` past what it converted, so the work resumes
            // there. Resizing may move the buffer, which is why `o` is rebuilt from its offset.
            size_t used = o - out.data();
            out.resize(out.size() * 2);
            o = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // The remaining errors are bytes that are invalid in this encoding or a character cut off
        // at the end of the input. Either one fails the whole conversion, and `out` is then left
        // with scratch contents that the caller must not use.
        ok = false;
        break;
    }
    // A call without input writes out a character that the converter may still hold back, as
    // happens in encodings where a combining mark can follow its base letter.
    if (ok && iconv(cd, nullptr, nullptr, &o, &outLeft) == static_cast<size_t>(-1))
        ok = false;
    iconv_close(cd);
    if (ok)
        out.resize(o - out.data());
    return ok;
}

} // namespace

// Folds one character at a time into UTF-16 units. One character may give several units: U+00DF
// becomes "ss". On a code point above 0x10FFFF the result is false, and `out` keeps the units of
// the characters before it.
bool ZepCaseFoldUTF16(const ZFString& text, std::vector<unsigned short>& out) {
    out.clear();
    for (auto it = text.begin(); it != text.end(); ++it) {
        unsigned long cp = *it;
        if (cp > 0x10FFFF)
            return false;
        // Four bytes are enough only because larger code points were refused just above.
        unsigned char utf8[4];
        unsigned long n = UnicodeCharToUTF8(cp, utf8);
        // The bytes of a surrogate are not valid UTF-8, which g_utf8_casefold requires, so it must
        // not get that far.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate stored on its own folds to itself.
            out.push_back(static_cast<unsigned short>(cp));
            continue;
        }
        gchar* folded = g_utf8_casefold(reinterpret_cast<const gchar*>(utf8), n);
        for (const gchar* p = folded; *p; p = g_utf8_next_char(p)) {
            gunichar f = g_utf8_get_char(p);
            if (f >= 0x10000) {
                // U+10428 gives 0xD801 and 0xDC28: 0x428 shifted right by ten is 1, and its low
                // ten bits are 0x28. The second unit needs no subtraction, as 0x10000 has no bits
                // among the low ten.
                out.push_back(static_cast<unsigned short>(((f - 0x10000) >> 10) | 0xD800));
                out.push_back(static_cast<unsigned short>((f & 0x3FF) | 0xDC00));
            } else {
                out.push_back(static_cast<unsigned short>(f));
            }
        }
        // GLib takes a null character for the end of the text and folds it to nothing, so it is
        // added by hand.
        if (cp == 0)
            out.push_back(0);
        g_free(folded);
    }
    return true;
}

// The result is true on every path, including an unknown encoding and undecodable bytes. Those two
// show only in `out` staying as it was, so a caller that must notice them has to give `out` a
// known value first. Null or empty input clears `out`.
bool ZepConvertToUTF8(int encoding, const char* bytes, int length, ZFString& out) {
    if (!bytes || length <= 0) {
        out.clear();
        return true;
    }
    const unsigned int enc = static_cast<unsigned int>(encoding);
    const char* name = ZepGetEncodingConverterName(enc);
    if (!name)
        return true;
    const auto* u = reinterpret_cast<const unsigned char*>(bytes);
    size_t n = static_cast<size_t>(length);
    // A byte-order mark is honoured and dropped, as the external form of the text.
    if (enc == kZepEncodingUTF8 && n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        bytes += 3;
        n -= 3;
    } else if (enc == kZepEncodingUTF16 && n >= 2) {
        // FE FF 00 41 is read as big-endian, with the two bytes of "A" left to convert. Text
        // without a mark is taken as big-endian too. The encodings that name their byte order skip
        // these branches, so a mark in them is not removed here.
        if (u[0] == 0xFE && u[1] == 0xFF) {
            name = "UTF-16BE";
            bytes += 2;
            n -= 2;
        } else if (u[0] == 0xFF && u[1] == 0xFE) {
            name = "UTF-16LE";
            bytes += 2;
            n -= 2;
        } else {
            name = "UTF-16BE";
        }
    } else if (enc == kZepEncodingUTF32 && n >= 4) {
        if (u[0] == 0 && u[1] == 0 && u[2] == 0xFE && u[3] == 0xFF) {
            name = "UTF-32BE";
            bytes += 4;
            // FF FE 00 00 also starts with the little-endian mark of UTF-16; the encoding asked
            // for, not the bytes, decides which branch reads it.
            n -= 4;
        } else if (u[0] == 0xFF && u[1] == 0xFE && u[2] == 0 && u[3] == 0) {
            name = "UTF-32LE";
            bytes += 4;
            n -= 4;
        } else {
            name = "UTF-32BE";
        }
    }
    try {
        if (enc == kZepEncodingUTF8) {
            // Built in a local first, so that an exception for invalid bytes leaves `out`
            // untouched.
            ZFString text(bytes, n);
            out = text;
            return true;
        }
        std::vector<char> utf8;
        if (!IconvToUTF8(name, bytes, n, utf8))
            return true;
        ZFString text(utf8.data(), utf8.size());
        out = text;
    } catch (const ZFString::InvalidEncoding&) {
        // Not text in that encoding: the output stays as it was.
    }
    return true;
}

// An unknown charset name and data that cannot be decoded both give empty text.
ZFString ZepDecodeUsingCharset(const ZFBuffer& data, const ZFString& charset) {
    ZFString out;
    for (const auto& c : kCharsets) {
        if (strcasecmp(c.name, charset.c_str()) == 0) {
            ZepConvertToUTF8(static_cast<int>(c.encoding), data.GetBytes(),
                             static_cast<int>(data.GetLength()), out);
            return out;
        }
    }
    return out;
}

// Regular expressions and number reading of ZFString: POSIX regex and locales.

std::vector<ZFString> ZFString::findRE(ZFString pattern, ECaseSense mode) const {
    // Only the first match in the text is looked for: element 0 is the whole match, and its
    // parenthesized groups follow in order.
    std::vector<ZFString> result;
    regex_t re;
    int flags = REG_EXTENDED | (mode != 0 ? REG_ICASE : 0);
    int rc = regcomp(&re, pattern.c_str(), flags);
    if (rc != 0) {
        char message[1024];
        regerror(rc, &re, message, sizeof message);
        // A pattern that does not compile gives an empty list, the same as no match.
        return result;
    }
    // Room for the whole match and 99 groups; further groups are not reported.
    constexpr size_t kMatches = 100;
    regmatch_t matches[kMatches];
    if (regexec(&re, c_str(), kMatches, matches, 0) == 0) {
        for (size_t k = 0; k < kMatches; ++k) {
            // A group that took no part has the offset -1, as do the slots past the last group,
            // and the list ends at the first of these. "(a)|(b)" on "b" therefore gives just the
            // whole match, since group 1 is unset.
            if (matches[k].rm_so < 0 || matches[k].rm_eo < matches[k].rm_so)
                break;
            try {
                result.emplace_back(
                    c_str() + matches[k].rm_so,
                    static_cast<unsigned long>(matches[k].rm_eo - matches[k].rm_so));
            } catch (const InvalidEncoding&) {
                // A match that cuts a character in two (an ignore-case match in
                // a byte-oriented locale) gives no text.
                result.emplace_back();
            }
        }
    }
    regfree(&re);
    return result;
}

double ZFString::to_double() const {
    // Always the C locale: GTK processes call setlocale, and under a locale
    // with a decimal comma "2.5" would otherwise read as 2.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (!cLocale)
        return std::atof(c_str());
    // Reading stops at the first character that cannot belong to the number: "2.5px" gives 2.5,
    // and text that starts with no number gives 0.
    return strtod_l(c_str(), nullptr, cLocale);
}
