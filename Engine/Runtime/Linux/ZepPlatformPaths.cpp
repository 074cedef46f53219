/*
 * Finds the resources folder, the Widgets folder and the preferred languages from the path of the
 * running executable and from what GLib reports for the session. An override set by the caller is
 * tried first; it is the only shared state and is guarded by a mutex. Without it, the disk is
 * probed again on each call and nothing is cached.
 */
#include "ZepPlatformPaths.h"

#include "ZFFileUtils.h"

#include <glib.h>

#include <climits>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

std::mutex sResourcesLock;
ZFPath sResourcesOverride;

std::string ExecutableFolder() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the text is built from the returned count.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    std::string text(path, static_cast<size_t>(n));
    return text.substr(0, text.rfind('/'));
}

} // namespace

ZFPath ZepGetApplicationResourcesDirectory() {
    {
        std::lock_guard<std::mutex> guard(sResourcesLock);
        if (!sResourcesOverride.native_string().empty())
            return sResourcesOverride;
    }
    std::string folder = ExecutableFolder();
    ZFPath beside(ZFString((folder + "/Resources").c_str()));
    if (ZFFileUtils::IsDirectory(beside))
        return beside;
    // From "/usr/bin" the prefix is "/usr"; the resulting path is returned without checking that
    // it exists.
    std::string prefix = folder.substr(0, folder.rfind('/'));
    return ZFPath(ZFString((prefix + "/share/tessellar/Resources").c_str()));
}

void ZepSetApplicationResourcesDirectory(const ZFPath& path) {
    std::lock_guard<std::mutex> guard(sResourcesLock);
    sResourcesOverride = path;
}

ZFString ZepGetWidgetsFolderPath() {
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    // GLib returns null when no documents folder is configured.
    std::string folder = documents ? documents : std::string(g_get_home_dir()) + "/Documents";
    return ZFString((folder + "/Widgets").c_str());
}

bool ZepGetPreferredLanguages(std::vector<ZFString>& languages) {
    std::vector<std::string> seen;
    for (const char* const* name = g_get_language_names(); name && *name; ++name) {
        std::string text(*name);
        size_t cut = text.find_first_of(".@");
        if (cut != std::string::npos)
            text.erase(cut);
        if (text.empty() || text == "C" || text == "POSIX")
            continue;
        // "de_DE.UTF-8" and "de_DE" are the same after the cut; the first keeps its rank.
        bool known = false;
        for (const std::string& s : seen)
            known = known || s == text;
        if (known)
            continue;
        seen.push_back(text);
        try {
            languages.push_back(ZFString(text.c_str()));
        } catch (...) {
            // A locale name that is not UTF-8 names no language we have.
        }
    }
    return true;
}
