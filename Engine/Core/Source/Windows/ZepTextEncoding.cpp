// Text decoding over the system's code pages. The encoding numbers here are
// code pages (65001 is UTF-8); 0xFFFFFFFF stands for none.
#include "ZepTextEncoding.h"

#include "ZFFileUtils.h"
#include "ZepWide.h"

#include <windows.h>

#include <cstring>

namespace {

const unsigned kCodePageUTF8 = 65001;

// Decodes with a code page; false when the bytes are not text in it.
bool DecodeWithCodePage(unsigned codePage, const char* bytes, size_t length, std::wstring& text) {
    text.clear();
    // MultiByteToWideChar reports a length of 0 as an error, but empty input is valid text here.
    if (length == 0)
        return true;
    // Only the UTF-8 and the other multi-byte converters can tell bad bytes;
    // the single-byte tables take everything.
    DWORD flags = MB_ERR_INVALID_CHARS;
    int count = MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(length), nullptr, 0);
    // Some code pages refuse the strict flag itself. That says nothing about the bytes, so the
    // count is asked for again without it, and the flags that worked are used for the real
    // conversion below.
    if (count <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        count = MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(length), nullptr, 0);
    }
    if (count <= 0)
        return false;
    text.resize(static_cast<size_t>(count));
    return MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(length), text.data(),
                               count) > 0;
}

} // namespace

unsigned ZepGetSystemEncoding() {
    return CP_MACCP;
}

const char* ZepGetEncodingConverterName(unsigned encoding) {
    switch (encoding) {
    case kCodePageUTF8:
        return "UTF-8";
    case CP_MACCP:
        return "MACINTOSH";
    case CP_THREAD_ACP:
        return "ANSI";
    default:
        return nullptr;
    }
}

// Tries just the one encoding given, with no detection and no fallback; utf8 is left untouched on
// failure.
bool ZepDecodeBytes(unsigned encoding, const char* bytes, size_t length, std::string& utf8) {
    std::wstring text;
    if (!DecodeWithCodePage(encoding, bytes, length, text))
        return false;
    utf8 = ZepNarrow(text);
    return true;
}

// Candidates run from the surest to the weakest: a UTF-16 mark, a UTF-8 mark, the caller's hint,
// plain UTF-8, then the two system code pages. The hint in encoding is overwritten only when text
// with a UTF-8 mark decodes.
bool ZepHandleCharacterEncodings(const char* bytes, size_t length, unsigned& encoding,
                                 std::string& text, ZepDecodeNotes* notes) {
    std::wstring wide;
    bool decoded = false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (length >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
        const bool bigEndian = b[0] == 0xFE;
        // FE FF 00 41 and FF FE 41 00 both give the unit 0x0041. An odd last byte has no partner
        // and is dropped.
        for (size_t i = 2; i + 1 < length; i += 2)
            wide.push_back(
                static_cast<wchar_t>(bigEndian ? (b[i] << 8) | b[i + 1] : (b[i + 1] << 8) | b[i]));
        decoded = true;
    }
    // Remembers a failed UTF-8 attempt, so that the same conversion is not repeated after the
    // hint.
    bool triedUTF8 = false;
    if (!decoded && length > 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        triedUTF8 = true;
        decoded = DecodeWithCodePage(kCodePageUTF8, bytes, length, wide);
        if (decoded)
            encoding = kCodePageUTF8;
    }
    if (!decoded && encoding != kZepEncodingNone)
        decoded = DecodeWithCodePage(encoding, bytes, length, wide);
    if (!decoded && !triedUTF8)
        decoded = DecodeWithCodePage(kCodePageUTF8, bytes, length, wide);
    if (decoded) {
        // A mark left at the start (a second one after a UTF-16 mark, or the
        // decoded UTF-8 mark) is not part of the text.
        if (!wide.empty() && wide[0] == 0xFEFF)
            wide.erase(0, 1);
    } else {
        // The note goes out before the fallback is tried, so it does not mean that the fallback
        // worked.
        if (notes)
            notes->LossyFallback(encoding);
        decoded = DecodeWithCodePage(CP_MACCP, bytes, length, wide) ||
                  DecodeWithCodePage(CP_THREAD_ACP, bytes, length, wide);
    }
    if (!decoded)
        return false;
    std::string result = ZepNarrow(wide);
    // strlen stops at the first NUL, so a shorter result means the text contains one. "a", NUL,
    // "b" has size 3 but strlen 1 and becomes "a b"; without this, the overload below, which
    // passes a C string on, would lose everything after the "a".
    if (result.size() > strlen(result.c_str())) {
        if (notes)
            notes->NulsReplaced(static_cast<unsigned long>(wide.size()),
                                static_cast<unsigned long>(strlen(result.c_str())));
        for (char& c : result) {
            if (c == '\0')
                c = ' ';
        }
    }
    text = std::move(result);
    return true;
}

// Empty input and bytes that cannot be decoded both give the empty string, so a caller cannot tell
// them apart here.
ZFString ZepHandleCharacterEncodings(const ZFBuffer& bytes, unsigned& encoding,
                                     ZepDecodeNotes* notes) {
    if (bytes.GetLength() == 0)
        return ZFString();
    std::string text;
    if (!ZepHandleCharacterEncodings(bytes.GetBytes(), bytes.GetLength(), encoding, text, notes))
        return ZFString();
    return ZFString(text.c_str());
}

// The result tells whether the file was read, not whether its bytes could be decoded: undecodable
// content gives true with an empty text.
bool ZepReadFileText(const ZFString& path, unsigned& encoding, ZFString& text) {
    ZFBuffer bytes;
    if (!ZepReadBinaryFile(path, bytes))
        return false;
    text = ZepHandleCharacterEncodings(bytes, encoding);
    return true;
}
