// Text decoding over iconv, with the engine's own encoding detection.
#include "ZepTextEncoding.h"

#include "ZFFile.h"
#include "ZepStringExtensions.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace {

struct EncodingName {
    unsigned encoding;
    const char* converter;
};

// Encoding numbers and the iconv names that decode them: the one table of the
// engine's numbering, also behind ZepConvertToUTF8.
const EncodingName kConverterNames[] = {
    {kZepEncodingMacRoman, "MACINTOSH"},
    {kZepEncodingMacJapanese, "SHIFT_JIS"},
    {kZepEncodingUTF16, "UTF-16"},
    {0x0201, "ISO-8859-1"},
    {0x0202, "ISO-8859-2"},
    {0x0203, "ISO-8859-3"},
    {0x0204, "ISO-8859-4"},
    {0x0205, "ISO-8859-5"},
    {0x0206, "ISO-8859-6"},
    {0x0207, "ISO-8859-7"},
    {0x0208, "ISO-8859-8"},
    {0x0209, "ISO-8859-9"},
    {0x020A, "ISO-8859-10"},
    {0x020B, "ISO-8859-11"},
    {0x020D, "ISO-8859-13"},
    {0x020E, "ISO-8859-14"},
    {0x020F, "ISO-8859-15"},
    {0x0210, "ISO-8859-16"},
    {0x0420, "CP932"},
    {0x0500, "WINDOWS-1252"},
    {0x0501, "WINDOWS-1250"},
    {0x0502, "WINDOWS-1251"},
    {0x0503, "WINDOWS-1253"},
    {0x0504, "WINDOWS-1254"},
    {0x0505, "WINDOWS-1255"},
    {0x0506, "WINDOWS-1256"},
    {0x0507, "WINDOWS-1257"},
    {0x0508, "WINDOWS-1258"},
    {kZepEncodingASCII, "ASCII"},
    {0x0632, "GB18030"},
    {0x0820, "ISO-2022-JP"},
    {0x0920, "EUC-JP"},
    {0x0930, "EUC-CN"},
    {0x0940, "EUC-KR"},
    {0x0A01, "SHIFT_JIS"},
    {0x0A02, "KOI8-R"},
    {0x0A03, "BIG5"},
    {kZepEncodingUTF8, "UTF-8"},
    {kZepEncodingUTF16BE, "UTF-16BE"},
    {kZepEncodingUTF16LE, "UTF-16LE"},
    {kZepEncodingUTF32, "UTF-32"},
    {kZepEncodingUTF32BE, "UTF-32BE"},
    {kZepEncodingUTF32LE, "UTF-32LE"},
};

struct CharsetName {
    const char* name;
    unsigned encoding;
};

// Character-set names a text may declare (looked up upper-cased). "MACINTOSH"
// is the system encoding and is handled apart.
const CharsetName kCharsetNames[] = {
    {"UTF-8", kZepEncodingUTF8},
    {"SHIFT_JIS", kZepEncodingMacJapanese},
    {"SHIFT-JIS", kZepEncodingMacJapanese},
    {"ISO-8859-1", 0x0201},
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
    {"ISO-8859-13", 0x020D},
    {"ISO-8859-14", 0x020E},
    {"ISO-8859-15", 0x020F},
    {"US-ASCII", kZepEncodingASCII},
    {"WINDOWS-1252", kZepEncodingWindowsLatin1},
};

// Declarations, tried in order. Each is a fixed opener, then anything, then a
// keyword (case ignored), then the name: quoted (up to the closing quote or the
// end), or unquoted (a run of the characters `nameChars` allows). Only text
// from the first occurrence of the opener is searched (an earlier start always
// wins, and any later match is also a match from the first opener); as with
// the greedy "anything", the last occurrence of the keyword that is followed by
// a non-empty name gives the name.
enum class NameForm { kQuoted, kUpToBlank, kCharsetChars };
struct Declaration {
    const char* opener;
    const char* keyword;
    NameForm form;
};
const Declaration kDeclarations[] = {
    {"<?", "encoding=", NameForm::kQuoted},
    {"<?", "encoding=", NameForm::kUpToBlank},
    {"<meta", "charset=", NameForm::kQuoted},
    {"<meta", "charset=", NameForm::kCharsetChars},
};

bool IsNameChar(NameForm form, char c) {
    switch (form) {
    case NameForm::kQuoted:
        return c != '"' && c != '\'' && c != '\0';
    case NameForm::kUpToBlank:
        return c != ' ' && c != '\n' && c != '>' && c != '\0';
    case NameForm::kCharsetChars:
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    }
    return false;
}

// The name the last matching keyword after `from` introduces; false for none.
bool FindDeclaredName(const char* from, const char* keyword, NameForm form, std::string& name) {
    const size_t n = strlen(keyword);
    const char first = keyword[0];
    bool found = false;
    for (const char* p = from; *p; ++p) {
        if ((*p | 0x20) != first || (p[1] | 0x20) != keyword[1] || strncasecmp(p, keyword, n) != 0)
            continue;
        const char* q = p + n;
        if (form == NameForm::kQuoted) {
            if (*q != '"' && *q != '\'')
                continue;
            ++q;
        }
        const char* end = q;
        while (IsNameChar(form, *end))
            ++end;
        if (end == q)
            continue;
        name.assign(q, end);
        found = true;
    }
    return found;
}

const char* FindNoCase(const char* text, const char* needle) {
    size_t n = strlen(needle);
    for (const char* p = text; *p; ++p) {
        if (strncasecmp(p, needle, n) == 0)
            return p;
    }
    return nullptr;
}

bool Convert(const char* from, const char* bytes, size_t length, std::string& utf8) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string out;
    out.resize(length * 2 + 16);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    size_t used = 0;
    bool ok = true;
    while (inLeft > 0) {
        char* dst = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
        used = out.size() - outLeft;
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false; // EILSEQ or a sequence cut off at the end
        break;
    }
    // Converters that hold a character back to see whether a combining mark
    // follows (the Vietnamese and Hebrew code pages) give it up only when
    // flushed; without this the last character of such a text is lost.
    while (ok) {
        char* dst = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t r = iconv(cd, nullptr, nullptr, &dst, &outLeft);
        used = out.size() - outLeft;
        if (r != static_cast<size_t>(-1))
            break;
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        out.resize(out.size() * 2);
    }
    iconv_close(cd);
    if (!ok)
        return false;
    out.resize(used);
    utf8 = std::move(out);
    return true;
}

// Length of a UTF-8 text in UTF-16 code units.
size_t UTF16Length(const std::string& utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80)
            units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

// Well-formed UTF-8 in the strict sense: no overlong forms (an overlong "/"
// must not pass as text), no surrogates, nothing above U+10FFFF. iconv lets
// the last through, so it is checked here.
bool IsValidUTF8(const char* bytes, size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        // Runs of ASCII, eight bytes at a time.
        while (length - i >= 8) {
            uint64_t word;
            memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i == length)
            break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (length - i < n || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (size_t k = 2; k < n; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

bool NoHint(unsigned encoding) {
    return encoding == kZepEncodingNone || encoding == kZepEncodingUnknown;
}

} // namespace

unsigned ZepGetSystemEncoding() {
    return kZepEncodingMacRoman;
}

const char* ZepGetEncodingConverterName(unsigned encoding) {
    for (const auto& e : kConverterNames) {
        if (e.encoding == encoding)
            return e.converter;
    }
    return nullptr;
}

bool ZepDecodeBytes(unsigned encoding, const char* bytes, size_t length, std::string& utf8) {
    const char* name = ZepGetEncodingConverterName(encoding);
    if (!name)
        return false;
    if (encoding == kZepEncodingUTF8 && length >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        length -= 3;
    }
    if (encoding == kZepEncodingUTF8) {
        // Well-formed UTF-8 is already what the converter would give.
        if (!IsValidUTF8(bytes, length))
            return false;
        utf8.assign(bytes, length);
        return true;
    }
    if (length == 0) {
        utf8.clear();
        return true;
    }
    return Convert(name, bytes, length, utf8);
}

unsigned ZepCheckForExplicitEncoding(const char* text) {
    if (!text)
        return kZepEncodingNone;
    std::string name;
    bool found = false;
    for (const auto& d : kDeclarations) {
        const char* start = FindNoCase(text, d.opener);
        if (start && FindDeclaredName(start + strlen(d.opener), d.keyword, d.form, name)) {
            found = true;
            break;
        }
    }
    if (!found)
        return kZepEncodingNone;
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (name == "MACINTOSH")
        return ZepGetSystemEncoding();
    for (const auto& c : kCharsetNames) {
        if (name == c.name)
            return c.encoding;
    }
    // An unsupported set: the ISO family reads as Latin-1, anything else as Mac Roman.
    if (name.compare(0, 8, "ISO-8859") == 0)
        return kZepEncodingISOLatin1;
    return kZepEncodingMacRoman;
}

bool ZepHandleCharacterEncodings(const char* bytes, size_t length, unsigned& encoding,
                                 std::string& text, ZepDecodeNotes* notes) {
    std::string result;
    bool decoded = false;
    bool byMark = false;

    if (length > 1) {
        auto b0 = static_cast<unsigned char>(bytes[0]);
        auto b1 = static_cast<unsigned char>(bytes[1]);
        if ((b0 == 0xFE || b0 == 0xFF) && (b1 == 0xFE || b1 == 0xFF)) {
            // The first byte decides the order; the pair is dropped only when it
            // is a real byte-order mark (FE FF or FF FE).
            encoding = kZepEncodingNone;
            byMark = true;
            bool mark = b0 != b1;
            const char* from = (b0 == 0xFE) ? "UTF-16BE" : "UTF-16LE";
            decoded = Convert(from, bytes + (mark ? 2 : 0), length - (mark ? 2 : 0), result);
        } else if (b0 == 0xEF) {
            encoding = kZepEncodingNone;
            byMark = true;
            decoded = ZepDecodeBytes(kZepEncodingUTF8, bytes, length, result);
        }
    }

    if (!byMark) {
        // The declaration is looked for in the text read in the system
        // encoding, which keeps ASCII as it is and turns every other byte into
        // a character outside ASCII: the bytes themselves, up to the first NUL,
        // give the same answer without converting the whole text.
        std::string asSystem(bytes, strnlen(bytes, length));
        unsigned declared = ZepCheckForExplicitEncoding(asSystem.c_str());
        if (declared != kZepEncodingNone) {
            encoding = declared;
        } else if (NoHint(encoding)) {
            if (IsValidUTF8(bytes, length)) {
                encoding = kZepEncodingUTF8;
                text.assign(bytes, strnlen(bytes, length));
                return true;
            }
            encoding = ZepGetSystemEncoding();
        }

        decoded = ZepDecodeBytes(encoding, bytes, length, result);
        if (!decoded) {
            const unsigned fallbacks[] = {kZepEncodingUTF8, kZepEncodingMacJapanese,
                                          ZepGetSystemEncoding()};
            unsigned tried = encoding;
            for (unsigned fallback : fallbacks) {
                if (fallback == tried)
                    continue;
                encoding = tried = fallback;
                if (ZepDecodeBytes(fallback, bytes, length, result)) {
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded)
            return false;
        // Shift_JIS puts the yen sign where ASCII has the backslash; paths and
        // escapes in such files mean the backslash.
        if (encoding == kZepEncodingMacJapanese)
            ReplaceAll(result, "\xC2\xA5", "\\");
    }

    if (!decoded)
        return false;
    if (!result.empty() && memchr(result.data(), 0, result.size()) &&
        UTF16Length(result) > strlen(result.c_str())) {
        if (notes)
            notes->NulsReplaced(static_cast<unsigned long>(UTF16Length(result)),
                                static_cast<unsigned long>(strlen(result.c_str())));
        for (char& c : result) {
            if (c == '\0')
                c = ' ';
        }
    }
    text = std::move(result);
    return true;
}

ZFString ZepHandleCharacterEncodings(const ZFBuffer& bytes, unsigned& encoding,
                                     ZepDecodeNotes* notes) {
    if (bytes.GetLength() == 0)
        return ZFString();
    std::string text;
    const char* data = bytes.GetBytes();
    size_t length = bytes.GetLength();
    if (!ZepHandleCharacterEncodings(data, length, encoding, text, notes)) {
        if (notes)
            notes->LossyFallback(encoding);
        ZepDecodeBytes(ZepGetSystemEncoding(), data, length, text);
    }
    // The text ends at its first NUL, as a C string would.
    return ZFString(text.c_str());
}

bool ZepReadFileText(const ZFString& path, unsigned& encoding, ZFString& text) {
    ZFBuffer bytes;
    if (!bytes.LoadFromFile(path.c_str()))
        return false;
    text = ZepHandleCharacterEncodings(bytes, encoding);
    return true;
}
