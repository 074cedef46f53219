#include "ZepOpenablePath.h"

#include <sys/stat.h>

bool ZepIsOpenablePath(const ZFString& path) {
    if (path.empty())
        return false;
    // stat() reads the inode only; it never opens what the path names.
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) || S_ISREG(info.st_mode);
}

bool ZepNamesSpecialFile(const ZFString& path) {
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return false;
    return !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode);
}
