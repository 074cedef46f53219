// File utilities: the one place where the engine reads, writes, copies, moves,
// deletes, lists and locates files and folders. No operation here throws;
// failure is a false result, an empty text or an unchanged out-argument.
#pragma once

#include "ZFBuffer.h"
#include "ZFPath.h"
#include "ZFString.h"
#include "ZepResolvePath.h"

#include <string>
#include <vector>

// What ZepMoveFile does when the target exists.
enum ZFFileConflictMode {
    kFileConflictFail = 0,     // the move fails
    kFileConflictReplace = 1,  // an existing target file is replaced
    kFileConflictKeepBoth = 2, // the item moves under a new, free name
};

class ZFFileUtils {
public:
    enum WriteMode { kWriteReplace = 0, kWriteAppend = 1 };

    // Bit 0 of GetAttributes: the item is a directory.
    enum : unsigned long { kAttributeDirectory = 1 };

    // The folders GetStandardDirectoryPath knows.
    enum DirID { kApplicationSupportDirectory = 0 };

    static bool Exists(const ZFPath& path);
    static bool IsDirectory(const ZFPath& path);
    static bool IsFile(const ZFPath& path);
    static bool GetAttributes(const ZFPath& path, unsigned long& attributes);
    // Always true; `time` is the modification time in seconds since 1970, 0
    // when the item cannot be examined.
    static bool GetLastModified(const ZFPath& path, long& time);
    static ZFPath GetCurrentDirectory();
    // The user's folder for application data (the XDG data folder, or the
    // roaming application-data folder on Windows); false for any other id.
    static bool GetStandardDirectoryPath(DirID id, ZFPath& path);
    static void SetCurrentDirectory(const ZFPath& path);

    // A fresh path that names nothing yet, inside a folder of this process's
    // own (mode 0700) in the temporary folder, so nobody else can put a file or
    // link there first. Empty when no such folder can be made.
    static ZFString GetNewTempFilePath();
    // MD5 of the file's bytes as 32 lower-case hexadecimal digits; empty when
    // the file cannot be mapped (an empty file cannot).
    static ZFString GetMD5ForFile(const ZFPath& path);
    // `name` when `folder` holds no item of that name, else "base n.ext" (or
    // "base n " without an extension) for the first free n from 1.
    static ZFString GetUniqueName(const ZFPath& folder, const ZFString& name);

    // Reads a whole text file and decodes it; `encoding` is the hint in and the
    // encoding found out (see ZepTextEncoding.h).
    static bool ReadTextFile(const ZFPath& path, unsigned& encoding, ZFString& text);
    static bool WriteTextFile(const ZFPath& path, const ZFString& text, WriteMode mode);

    // Creates the folder and any missing parents.
    static bool CreateDirectory(const ZFPath& path);
    // True when nothing is there; false for a folder.
    static bool DeleteFile(const ZFPath& path);
    // Removes the item and everything inside it (links are removed, not followed).
    static bool DeleteDirectory(const ZFPath& path);
    // False when nothing is there.
    static bool DeletePath(const ZFPath& path);

    // The first entry (sorted without regard to case, names beginning with "."
    // skipped) whose name matches the wildcard pattern.
    static bool LocateFirstFileMatching(const ZFPath& folder, const ZFString& pattern,
                                        ZFPath& found);
    // Every entry of the folder, in listing order and including names that begin
    // with ".", whose name matches the pattern; the number of items.
    static unsigned long GetFolderContents(const ZFPath& folder, const ZFString& pattern,
                                           std::vector<ZFPath>& items);
};

bool ZepReadTextFile(const ZFString& path, unsigned& encoding, ZFString& text);
bool ZepReadFile(const ZFString& path, unsigned& encoding, ZFString& text);
// The decoded text, empty when the file cannot be read.
ZFString ZepReadFile(const ZFString& path, unsigned& encoding);

bool ZepReadBinaryFile(const ZFString& path, ZFBuffer& data);
// Writes the bytes as the whole file, created when missing and cut to their length.
bool ZepWriteBinaryFile(const ZFString& path, const void* bytes, unsigned long length);
bool ZepWriteBinaryFile(const ZFString& path, const ZFBuffer& data);
bool ZepIsReadableFile(const ZFString& path);

bool ZepCreateDirectory(const ZFString& path);
// Creates a folder and every missing folder above it, new ones with `mode`;
// true when the path is a folder afterwards.
bool ZepMakeDirectories(const std::string& path, unsigned mode);
bool ZepDeleteFile(const ZFString& path);
// Removes a folder with everything inside it.
bool ZepDeleteDirectory(const ZFString& path);
// Copies a file or a folder. A destination folder receives the source under its
// own name; an existing file there is replaced only once the copy is complete.
bool ZepCopyFile(const ZFString& source, const ZFString& destination);
// Moves a file or folder; a destination folder receives it under its own name.
bool ZepMoveFile(const ZFString& source, const ZFString& destination, ZFFileConflictMode mode);

ZFString ZepAbsolutePath(const ZFString& path);
ZFString ZepPlatformToJSPath(const ZFString& path);
ZFString ZepJSToPlatformPath(const ZFString& path);
ZFString ZepGetNewTempFilePath();

// Wildcard match of a byte string, case-sensitive: "?" one byte, "*" any run,
// "[...]" a set with ranges ("^" negates), "\" makes the next byte ordinary.
bool ZFPathMatcher(const char* name, const char* pattern);

// A scoped change of the process's current directory.
class StCurrentDirectory {
public:
    explicit StCurrentDirectory(const ZFString& target);
    ~StCurrentDirectory();
    StCurrentDirectory(const StCurrentDirectory&) = delete;
    StCurrentDirectory& operator=(const StCurrentDirectory&) = delete;

    void Set();
    void Restore();

private:
    ZFString fTarget;
    ZFString fSaved;
};
