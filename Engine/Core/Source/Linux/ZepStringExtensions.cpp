// Regular-expression search and substring tests over UTF-8 text.
#include "ZepStringExtensions.h"

#include "ZepUtils.h"

#include <regex.h>

namespace {
// Runs POSIX regular expressions and plain containment tests over text. The ZFString search hands
// its text as bytes to the std::string search, then turns each piece back into a ZFString, which
// can fail on a badly cut character. Both searches leave the caller's matches untouched whenever
// they return false.
const int kMaxMatches = 100;
}

bool ZepFindRegularExpression(const std::string& text, const char* pattern, bool ignoreCase,
                              std::vector<std::string>& matches) {
    regex_t re;
    int flags = REG_EXTENDED | (ignoreCase ? REG_ICASE : 0);
    int rc = regcomp(&re, pattern, flags);
    if (rc != 0) {
        char message[1024];
        regerror(rc, &re, message, sizeof message);
        ZepLog("findRegularExpression: regcomp failed (%s)", message);
        return false;
    }
    regmatch_t found[kMaxMatches];
    rc = regexec(&re, text.c_str(), kMaxMatches, found, 0);
    if (rc != 0) {
        if (rc != REG_NOMATCH) {
            char message[1024];
            regerror(rc, &re, message, sizeof message);
            ZepLog("findRegularExpression: regexec failed (%s)", message);
        }
        regfree(&re);
        return false;
    }
    matches.clear();
    // Entry 0 is the whole match and the later ones are the groups: "b(.)" on "abc" gives offsets
    // 1 to 3, so "bc", then 2 to 3, so "c".
    for (int i = 0; i < kMaxMatches && found[i].rm_so != -1; ++i)
        matches.push_back(text.substr(static_cast<size_t>(found[i].rm_so),
                                      static_cast<size_t>(found[i].rm_eo - found[i].rm_so)));
    regfree(&re);
    return true;
}

bool ZepFindRegularExpression(const ZFString& text, const ZFString& pattern, bool ignoreCase,
                              std::vector<ZFString>& matches) {
    std::vector<std::string> pieces;
    if (!ZepFindRegularExpression(std::string(text.c_str(), text.size()), pattern.c_str(),
                                  ignoreCase, pieces))
        return false;
    // Filled apart from matches, so a piece that throws halfway leaves the caller's list as it
    // was.
    std::vector<ZFString> result;
    try {
        for (const auto& piece : pieces)
            result.emplace_back(piece.data(), piece.size());
    } catch (const ZFString::InvalidEncoding&) {
        // A match that cuts a character in two (possible in byte-wise locales)
        // is no usable text.
        return false;
    }
    matches = std::move(result);
    return true;
}

bool ZepContainsString(const ZFString& text, const ZFString& part, bool ignoreCase) {
    if (part.empty())
        return false;
    if (!ignoreCase)
        return text.find(part, 0) != -1;
    unsigned long n = part.length();
    if (n > text.length())
        return false;
    // With 5 characters of text and a part of 3, the starts tried are 0, 1 and 2.
    for (unsigned long i = 0; i + n <= text.length(); ++i) {
        if (text.substr(i, static_cast<int>(n)).compare(part, ZFString::kCaseInsensitive) == 0)
            return true;
    }
    return false;
}
