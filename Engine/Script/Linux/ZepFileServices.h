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
// Shows the item in the file manager.
bool ZepRevealPath(const ZFString& path);
// Opens the item (or a URI) with its default application.
bool ZepOpenFile(const ZFString& path);
// Moves the items to the user's trash; false when any could not be moved.
bool ZepMoveToTrash(const std::vector<ZFString>& paths);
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
// The mount paths of the local volumes the user sees, in mount order.
std::vector<ZFString> ZepGetVolumes();
