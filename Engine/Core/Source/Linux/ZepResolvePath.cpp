/*
 * Turns a path as given into a standard one: a lone "." becomes the working directory, a leading
 * tilde a home folder, and empty and "." parts are dropped. An item that exists is then resolved
 * through its links. A step that fails keeps the text of the step before, so a path that does not
 * exist still comes back tidied.
 */
#include "ZepResolvePath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string CurrentDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.c_str());
        if (errno != ERANGE)
            return std::string();
        // ERANGE means the path did not fit, so the size doubles (256, 512, ...) until it does.
        buffer.resize(buffer.size() * 2);
    }
}

// The home directory of `user`, or of the current user when `user` is empty;
// false when there is none.
bool HomeDirectory(const std::string& user, std::string& home) {
    if (user.empty()) {
        if (const char* env = getenv("HOME"); env && *env) {
            home = env;
            return true;
        }
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc = user.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                          : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // An unknown user gives rc 0 with `found` null, so both are tested.
    if (rc != 0 || !found || !found->pw_dir)
        return false;
    home = found->pw_dir;
    return true;
}

std::string ExpandTilde(const std::string& text) {
    if (text.empty() || text[0] != '~')
        return text;
    size_t slash = text.find('/');
    // In "~ann/docs" the slash is at 4 and substr(1, 3) gives "ann"; "~/docs" gives an empty name,
    // the current user.
    std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (!HomeDirectory(user, home))
        return text;
    return slash == std::string::npos ? home : home + text.substr(slash);
}

std::string Standardize(const std::string& text) {
    bool absolute = !text.empty() && text[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        // "/a/../../b" becomes "/b", as nothing lies above the root. A relative path keeps its
        // "..".
        if (part == ".." && absolute) {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }

    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += '/';
        result += parts[i];
    }
    // A relative path such as "./." loses all its parts and becomes "."; empty input stays empty.
    if (result.empty() && !text.empty())
        result = ".";
    return result;
}

} // namespace

ZFString ZepResolvePath(const ZFString& path) {
    std::string text = path.c_str();
    if (text == ".") {
        std::string cwd = CurrentDirectory();
        if (!cwd.empty())
            text = cwd;
    }
    text = Standardize(ExpandTilde(text));

    struct stat info;
    // lstat also succeeds on a link whose target is gone; realpath then fails and the standardized
    // text stays.
    if (!text.empty() && lstat(text.c_str(), &info) == 0) {
        if (char* real = realpath(text.c_str(), nullptr)) {
            text = real;
            free(real);
        }
    }
    try {
        return ZFString(text.c_str(), text.size());
    } catch (const ZFString::InvalidEncoding&) {
        // A link or home folder whose name is not UTF-8 text: such a path
        // cannot be held as text, so the caller gets back what it gave.
        return path;
    }
}
