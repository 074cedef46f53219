// The desktop's file services for the script object filesystem: listing,
// trash, opening and revealing, file information, moving and copying, and
// the mounted volumes, over POSIX and GIO.
#pragma once

#include <cstdint>
#include <vector>

#include "ZFString.h"

// The entries of a folder: names, or with recursive every path below it
// relative to it. False when the folder cannot be read.
bool ZepGetFileList(const ZFString& folder, bool recursive, std::vector<ZFString>& out);
// Whether the path, with links resolved, names an existing item.
bool ZepDoesPathExist(const ZFString& path);
// Selects the item, links resolved, in a file manager window; without a
// file manager that selects items, opens the folder that holds it.
bool ZepRevealPath(const ZFString& path);
// The folder shown when the item cannot be selected: the resolved path's
// parent, or the path itself when it is a folder.
ZFString ZepRevealFallbackFolder(const ZFString& path);
// Opens the item (or a URI) with its default application.
bool ZepOpenFile(const ZFString& path);
// Moves the items to the user's trash, one folder's items at a time; the
// mount point of a mounted volume ejects the volume instead. False when any
// could not be moved or ejected, or when there was nothing to do.
bool ZepMoveToTrash(const std::vector<ZFString>& paths);
// The paths sorted without regard to case and grouped by the folder that
// holds them: each group's folder and the names of its items.
struct ZepTrashGroup {
    ZFString folder;
    std::vector<ZFString> items;
};
std::vector<ZepTrashGroup> ZepGroupTrashPaths(const std::vector<ZFString>& paths);
// The number of items in the user's trash and their total size in bytes.
// While the trash holds the same items (by name) the figures of the last
// count are given again; when the trash cannot be read, too (false before
// any count succeeded).
bool ZepGetTrashInfo(int& items, double& bytes);
bool ZepEmptyTrash();
bool ZepOpenTrash();

struct ZepFileInfo {
    double size = 0;     // 0 for folders
    double modified = 0; // seconds since 1970
    bool isDirectory = false;
    bool isHidden = false;
    bool isBundle = false;
};
bool ZepGetFileInfo(const ZFString& path, ZepFileInfo& info);
// The name the file manager shows, or empty.
ZFString ZepGetDisplayName(const ZFString& path);

bool ZepRenameFile(const ZFString& path, const ZFString& newName);
// Into a folder destination (an item of the same name there is replaced), or
// to the destination path itself.
bool ZepMoveFiles(const std::vector<ZFString>& sources, const ZFString& destination);
bool ZepCopyFiles(const std::vector<ZFString>& sources, const ZFString& destination);

// Total and free bytes of the file system holding the path.
bool ZepGetVolumeInfo(const ZFString& path, uint64_t& total, uint64_t& free);
// The root, then the volume monitor's mounts with a local path ("/Network"
// left out); and their display names, in the same order.
std::vector<ZFString> ZepGetVolumePaths();
std::vector<ZFString> ZepGetVolumeNames();
