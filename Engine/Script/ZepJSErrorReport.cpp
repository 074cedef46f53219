/*
 * Turns an engine error into log text, converting source text between UTF-8 and UTF-16.
 * ZepJSLogErrorReport drives the formatting: it builds a prefix from file, line and warning flags,
 * logs the message, and when the source line is known adds a second entry with that line and a
 * caret. Token offsets count UTF-16 units, so the line stays in that form until it is logged.
 */
#include "ZepJSErrorReport.h"

#include <cstring>

#include "ZFLogger.h"

std::u16string ZepUTF8ToUTF16(const char* s, size_t n) {
    std::u16string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else {
            cp = c & 0x07;
            len = 4;
        }
        // A sequence cut off by the end of the input becomes one U+FFFD and ends the conversion,
        // so the loop below does not read past n.
        if (i + len > n) {
            out.push_back(0xFFFD);
            break;
        }
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        // Code points past U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
        // 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

ZFString ZepUTF16ToZFString(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate followed by a low one is joined and the extra unit skipped; a lone half
        // becomes U+FFFD, since UTF-8 has no form for it.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return ZFString(out.c_str(), out.size());
}

namespace {

std::string Leaf(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string Scheme(const std::string& file) {
    size_t colon = file.find(':');
    return colon == std::string::npos ? std::string() : file.substr(0, colon);
}

} // namespace

ZFString ZepJSErrorPrefix(const ZepJSErrorInfo& info) {
    std::string file(info.file.c_str(), info.file.size());
    std::string leaf = Leaf(file), scheme = Scheme(file);
    std::string prefix;
    if (!leaf.empty() && info.line != 0)
        prefix = "[" + leaf + ":" + std::to_string(info.line) + "] ";
    else if (!leaf.empty())
        prefix = "[" + leaf + "] ";
    if (!scheme.empty())
        prefix = prefix.empty() ? scheme + ": " : scheme + " " + prefix;
    if (info.warning)
        prefix += std::string(info.strict ? "strict " : "") + "warning: ";
    return ZFString(prefix.c_str(), prefix.size());
}

// Tabs fill up to the next multiple of 4: for "a\tb" and token offset 2, the letter takes the
// column to 1 and the tab adds 3 dots, 4 in all. An offset past the end stops at the end of the
// line.
ZFString ZepJSCaretDots(const std::u16string& source, size_t tokenOffset) {
    std::string dots;
    size_t column = 0;
    for (size_t i = 0; i < tokenOffset && i < source.size(); ++i) {
        if (source[i] == u'\t') {
            size_t next = (column + 4) & ~size_t(3);
            dots.append(next - column, '.');
            column = next;
        } else {
            dots.push_back('.');
            ++column;
        }
    }
    return ZFString(dots.c_str(), dots.size());
}

void ZepJSLogErrorReport(ZFLogger* logger, const ZFString& message, const ZepJSErrorInfo* info) {
    if (!logger)
        return;
    if (!info) {
        logger->LogError("%s", message.c_str());
        return;
    }
    std::string file(info->file.c_str(), info->file.size());
    std::string leaf = Leaf(file);
    std::string prefix(ZepJSErrorPrefix(*info).c_str());

    // composed drops line feeds to keep the message on one line; LogErrorWithFileInfo still gets
    // it as it came.
    std::string text;
    for (const char* p = message.c_str(); *p; ++p)
        if (*p != '\n')
            text.push_back(*p);
    std::string composed = prefix + text;

    if (!leaf.empty())
        logger->LogErrorWithFileInfo(ZFString(leaf.c_str(), leaf.size()), int(info->line), message);
    else
        logger->LogError("%s", composed.c_str());

    if (info->hasSource) {
        std::string line(ZepUTF16ToZFString(info->source).c_str());
        // The same prefix leads the source line and the dots, so both start in the same column.
        composed += ":\n" + prefix + line;
        if (line.empty() || line.back() != '\n')
            composed += "\n";
        composed += prefix;
        composed += ZepJSCaretDots(info->source, info->tokenOffset).c_str();
        logger->LogError("%s^", composed.c_str());
    }
}
