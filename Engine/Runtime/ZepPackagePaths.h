// Path rules of widget packages: names taken from a package stay inside it,
// and every unpacked archive gets a folder of its own.
#pragma once

#include "ZFPath.h"
#include "ZFString.h"

// The package-relative form of a path named by a widget: one leading "./"
// dropped. False for an empty, absolute or ".."-holding path (either slash).
bool ZepMakePackageRelative(const ZFString& path, ZFString& relative);

// `folder` joined with the relative path, provided the file it names, with
// every link resolved, still lies inside `folder` and is a plain file. False
// otherwise, and when nothing exists there.
bool ZepResolveInsideFolder(const ZFString& folder, const ZFString& relative, ZFString& full);

// A folder name that stands for the archive's absolute path (16 hex digits of
// its SHA-256), so that archives of the same leaf name unpack apart.
ZFString ZepPackageFolderKey(const ZFPath& archive);

// Modification time of a file, or the newest of everything below a folder
// (the folder's own time not counted, links not followed); 0 when missing.
int ZepNewestModificationTime(const ZFString& path);
