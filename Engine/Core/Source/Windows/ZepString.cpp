// Text services over the system's wide-character interface: case folding,
// regular expressions and number reading of ZFString.
#include "ZFString.h"
#include "ZepUnicode.h"
#include "ZepWide.h"

#include <windows.h>

#include <cstdlib>
#include <locale.h>
#include <regex>
#include <string>
#include <vector>

bool ZepCaseFoldUTF16(const ZFString& text, std::vector<unsigned short>& out) {
    out.clear();
    std::wstring units;
    for (auto it = text.begin(); it != text.end(); ++it) {
        const unsigned long cp = *it;
        if (cp > 0x10FFFF)
            return false;
        if (cp >= 0x10000) {
            units.push_back(static_cast<wchar_t>(((cp - 0x10000) >> 10) | 0xD800));
            units.push_back(static_cast<wchar_t>((cp & 0x3FF) | 0xDC00));
        } else {
            units.push_back(static_cast<wchar_t>(cp));
        }
    }
    if (units.empty())
        return true;
    // Simple folding, one unit for one: the invariant locale's lower case.
    std::wstring folded(units.size(), L'\0');
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, units.data(),
                                static_cast<int>(units.size()), folded.data(),
                                static_cast<int>(folded.size()), nullptr, nullptr, 0);
    if (n <= 0)
        folded = units;
    else
        folded.resize(static_cast<size_t>(n));
    out.assign(folded.begin(), folded.end());
    return true;
}

std::vector<ZFString> ZFString::findRE(ZFString pattern, ECaseSense mode) const {
    std::vector<ZFString> result;
    std::regex re;
    try {
        auto flags = std::regex::extended;
        if (mode != 0)
            flags |= std::regex::icase;
        re.assign(pattern.c_str(), flags);
    } catch (const std::regex_error&) {
        return result;
    }
    std::cmatch matches;
    try {
        if (!std::regex_search(c_str(), matches, re))
            return result;
    } catch (const std::regex_error&) {
        return result;
    }
    for (size_t k = 0; k < matches.size() && k < 100; ++k) {
        if (!matches[k].matched)
            break;
        try {
            result.emplace_back(matches[k].first,
                                static_cast<unsigned long>(matches[k].second - matches[k].first));
        } catch (const InvalidEncoding&) {
            // A match that cuts a character in two gives no text.
            result.emplace_back();
        }
    }
    return result;
}

double ZFString::to_double() const {
    // Always the C locale, whatever the process's locale says about the
    // decimal point.
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    if (!cLocale)
        return std::atof(c_str());
    return _strtod_l(c_str(), nullptr, cLocale);
}
