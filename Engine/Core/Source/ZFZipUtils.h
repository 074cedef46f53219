// ZFZipUtils: unpacks a whole zip archive into a folder and packs files and
// folders into a new zip archive.
#pragma once

#include "ZFPath.h"

#include <vector>

class ZFZipUtils {
public:
    // Extracts every entry under `destination` (created when missing). Entries
    // whose names are absolute, hold a ".." component (with either slash) or
    // lead through a symbolic link are refused and nothing is written for them.
    // False when the archive cannot be opened or any entry failed; the other
    // entries are extracted all the same.
    static bool Unzip(const ZFPath& archive, const ZFPath& destination);

    struct WalkOptions {
        std::vector<ZFString>* names = nullptr; // emptied, then given every entry name
        bool listOnly = false;                  // write nothing
        bool keepModes = false;          // a file gets the permission bits (masked to 0777) stored
                                         // in its entry instead of 0644 or 0755
        unsigned long maxNameLength = 0; // longer names fail their entry; 0: no limit
    };
    // Walks every entry of an archive already opened with minizip's unzOpen
    // (`archive` is its handle), in archive order, extracting as Unzip does
    // unless told to list only. False when an entry failed or the walk could
    // not go on; the other entries are handled all the same.
    static bool ExtractOpenArchive(void* archive, const ZFPath& destination,
                                   const WalkOptions& options);

    // Writes a new archive holding each item (a file, or a folder with its whole
    // contents) under `base` ("base/leaf", or just the leaf for an empty base).
    // Items that cannot be read are skipped; a folder reached again through a
    // symbolic link is not entered a second time. False when the archive cannot
    // be created or written.
    static bool Zip(const ZFPath& archive, const std::vector<ZFPath>& items, const ZFPath& base);

    // Whether an entry name may be extracted: not absolute (no leading slash or
    // backslash, no drive letter), no ".." component, no NUL byte.
    static bool IsSafeEntryName(const char* name, unsigned long length);
};
