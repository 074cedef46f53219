/*
 * Checks and resolves paths that belong to widget packages. ZepMakePackageRelative judges a path
 * by its text alone, while ZepResolveInsideFolder asks the file system and so also sees where
 * links lead. The other two functions derive a folder name from an archive's path and find the
 * latest change in a file or folder tree.
 */
#include "ZepPackagePaths.h"

#include "ZFFileUtils.h"

#include <glib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

// The closing slash keeps "/w/clock2" from counting as inside "/w/clock". A folder of "/" already
// ends in one and gets no second.
bool IsInside(const std::string& folder, const std::string& path) {
    if (path == folder)
        return true;
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return path.compare(0, prefix.size(), prefix) == 0;
}

void NewestBelow(const std::string& folder, int& newest, int depth) {
    // Deep enough for any real package; a deeper tree is hostile.
    if (depth > 64)
        return;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        std::string path = folder + "/" + entry->d_name;
        struct stat st;
        // lstat does not follow links: a link counts with its own time and is never descended
        // into, so a link to a parent folder cannot cause a loop.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        int time = static_cast<int>(st.st_mtime);
        if (time > newest)
            newest = time;
        if (S_ISDIR(st.st_mode))
            NewestBelow(path, newest, depth + 1);
    }
    closedir(dir);
}

} // namespace

bool ZepMakePackageRelative(const ZFString& path, ZFString& relative) {
    // Built with the size, so that a zero byte inside the path is kept and can be refused below.
    std::string text(path.c_str(), path.size());
    if (text.compare(0, 2, "./") == 0)
        text.erase(0, 2);
    if (text.empty() || text[0] == '/' || text[0] == '\\')
        return false;
    size_t start = 0;
    // Checks each part between slashes of either kind: "a/../b" fails at its second part, while
    // "..a" passes. The <= lets the loop handle an end right after a slash.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    if (text.find('\0') != std::string::npos)
        return false;
    relative = ZFString(text.c_str(), text.size());
    return true;
}

bool ZepResolveInsideFolder(const ZFString& folder, const ZFString& relative, ZFString& full) {
    char realFolder[PATH_MAX];
    char realTarget[PATH_MAX];
    // realpath fails for what does not exist, so a missing folder or file gives false. Both sides
    // are resolved, or a folder reached through a link would not match its own files.
    if (!realpath(folder.c_str(), realFolder))
        return false;
    std::string joined = std::string(folder.c_str()) + "/" + relative.c_str();
    if (!realpath(joined.c_str(), realTarget))
        return false;
    if (!IsInside(realFolder, realTarget))
        return false;
    // Only plain files: opening a pipe or a device a package put there would
    // block the reader or never end.
    struct stat st;
    if (stat(realTarget, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    full = ZFString(realTarget);
    return true;
}

ZFString ZepPackageFolderKey(const ZFPath& archive) {
    ZFString absolute = ZepAbsolutePath(archive.native_string());
    guint8 digest[32];
    gsize length = sizeof digest;
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(absolute.c_str()),
                      static_cast<gssize>(absolute.size()));
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // Eight digest bytes become 16 hex digits; a byte of 0x3f adds "3f".
    for (unsigned i = 0; i < 8 && i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return ZFString(text.c_str());
}

int ZepNewestModificationTime(const ZFString& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return static_cast<int>(st.st_mtime);
    // The folder's own time is not counted, only that of its contents; an empty or unreadable
    // folder gives 0.
    int newest = 0;
    NewestBelow(path.c_str(), newest, 0);
    return newest;
}
