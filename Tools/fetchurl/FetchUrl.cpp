#include "FetchUrl.h"

#include "ZFWebRequest.h"

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace {

enum ExitStatus : int {
    kPrinted = 0, // a non-empty body was printed
    kNoURL = 1,   // no argument
    kNothing = 2, // the body was empty or nothing came back
};

bool IsValidUTF8(const std::string& s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// A folder of our own for the answer, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fetchurl-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            fPath = pattern;
    }
    ~TempFolder() {
        if (!fPath.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(fPath, ec);
        }
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

} // namespace

FetchUrl::FetchUrl() {
    ZFWebRequest::Initialize();
}

std::string FetchUrl::EscapeURL(const std::string& url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : url) {
        auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || std::strchr("<>\"\\^`{|}", ch)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string FetchUrl::BodyText(const std::string& bytes) {
    if (IsValidUTF8(bytes))
        return bytes;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string FetchUrl::GetUrl(const char* url) {
    if (!url || std::strlen(url) > kMaxURLLength)
        return std::string();
    // Only an absolute URL can be fetched; the web request would otherwise
    // take the text for a host name.
    std::string escaped = EscapeURL(url);
    if (escaped.find("://") == std::string::npos)
        return std::string();

    // The web request decodes bodies for the engine's text rules; the exact
    // bytes come from its output file.
    TempFolder folder;
    if (folder.Path().empty())
        return std::string();
    std::string answer = folder.Path() + "/body";
    ZFWebRequest request;
    request.SetURL(ZFString(escaped.c_str()));
    request.SetOutputFile(ZFString(answer.c_str()));
    request.Send();
    if (request.HasError() || request.GetStatus() == 0)
        return std::string();
    std::ifstream in(answer, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    return BodyText(read.str());
}

int FetchUrlMain(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("You must specify a URL\n", stderr);
        return kNoURL;
    }
    FetchUrl fetch;
    std::string text = fetch.GetUrl(argv[1]);
    if (text.empty())
        return kNothing;
    // Printed as a C string: a NUL ends it.
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return kPrinted;
}
