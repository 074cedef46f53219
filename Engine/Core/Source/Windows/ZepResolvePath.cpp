// Path resolution against the file system, over the wide-character interface.
#include "ZepResolvePath.h"

#include "ZepWide.h"

#include <windows.h>

#include <cstdlib>
#include <string>

ZFString ZepResolvePath(const ZFString& path) {
    std::string text(path.c_str(), path.size());
    if (!text.empty() && text[0] == '~') {
        // The user's profile folder stands for the home folder.
        const wchar_t* home = _wgetenv(L"USERPROFILE");
        if (home != nullptr && *home != 0)
            text = ZepNarrow(home, wcslen(home)) + text.substr(1);
    }
    const std::wstring wide = ZepWide(text);
    if (wide.empty())
        return path;
    // The full path with "." and ".." components taken out and every
    // separator a backslash; the callers turn them back into "/".
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    if (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return ZFString(ZepNarrow(full).c_str());
}
