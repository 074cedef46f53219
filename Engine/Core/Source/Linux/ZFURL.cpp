// ZFURL over GLib's URI parser. The parser is lenient about characters that
// may not appear in a URL, so those are refused before it sees the text.
#include "ZFURL.h"

#include <glib.h>

#include <cstring>

namespace {

// Characters that a URL never holds unescaped: controls, blanks, non-ASCII
// bytes and the delimiters that must always be escaped.
bool HasIllegalURLCharacters(const ZFString& text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str()); *p; ++p) {
        if (*p <= 0x20 || *p >= 0x7F || std::strchr("\"<>\\^`{|}", *p))
            return true;
    }
    return false;
}

} // namespace

ZFURL::ZFURL(const ZFString& text) {
    AssignFrom(text);
}

ZFURL::ZFURL(const ZFURL& other) : fText(other.fText) {
    if (other.fParsed)
        fParsed = g_uri_ref(other.fParsed);
}

ZFURL& ZFURL::operator=(const ZFURL& other) {
    if (this != &other)
        AssignFrom(other.fText);
    return *this;
}

ZFURL::~ZFURL() {
    Clear();
}

void ZFURL::AssignFrom(const ZFString& text) {
    fText = text;
    if (fParsed) {
        g_uri_unref(fParsed);
        fParsed = nullptr;
    }
    if (text.empty() || HasIllegalURLCharacters(text))
        return;
    fParsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
}

void ZFURL::AssignFrom(const ZFURL& other) {
    // A copy first: `other` may be this URL.
    const ZFString text = other.fText;
    AssignFrom(text);
}

void ZFURL::Clear() {
    fText.clear();
    if (fParsed) {
        g_uri_unref(fParsed);
        fParsed = nullptr;
    }
}

ZFString ZFURL::GetHostName() const {
    if (fText.empty() || !fParsed)
        return ZFString();
    const char* host = g_uri_get_host(fParsed);
    return host ? ZFString(host) : ZFString();
}

ZFString ZFURL::GetURLPath() const {
    if (fText.empty() || !fParsed)
        return ZFString();
    const char* path = g_uri_get_path(fParsed);
    return path ? ZFString(path) : ZFString();
}

ZFString ZFURL::GetScheme() const {
    if (fText.empty() || !fParsed)
        return ZFString();
    // The scheme as written: the parser folds it to lower case.
    int colon = fText.find(ZFString(":"), 0);
    if (colon <= 0)
        return ZFString();
    return fText.substr(0, colon);
}
