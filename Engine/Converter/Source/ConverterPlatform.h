// What the converter's package actions need of the platform beyond the core
// library: folder listings that tell links apart, temporary files beside an
// output, the usual permissions for what it makes, and files written fresh.
#pragma once

#include <string>
#include <vector>

struct ConverterFolderEntry {
    enum Kind { kFile, kFolder, kLink, kOther };
    std::string name; // as the file system holds it, not necessarily text
    Kind kind = kOther;
};

// The entries of a folder in the order the file system lists them; links are
// reported as links, never followed. Hidden entries are left out: names that
// begin with "." (with them "." and ".."), and on systems that mark items
// hidden by an attribute, the items so marked. False when the folder cannot
// be read (entries is then empty).
bool ConverterReadFolder(const std::string& folder, std::vector<ConverterFolderEntry>& entries);

// A new, empty file beside `path` named "." + its last component + six
// random characters; empty when none can be made.
std::string ConverterMakeTempFileBeside(const std::string& path);

// Gives a file (or folder) the permissions a new one gets by default.
void ConverterSetUsualPermissions(const std::string& path, bool folder);

// Gives `path` the permissions of the existing file `model`; false when
// `model` is not an existing file or its permissions cannot be copied here.
bool ConverterCopyPermissions(const std::string& model, const std::string& path);

// The path with links resolved when it names an existing item, else itself.
std::string ConverterResolvedPath(const std::string& path);

// A new, empty folder inside `folder` named `prefix` + six random
// characters, open to this user only; empty when none can be made.
std::string ConverterMakeTempFolder(const std::string& folder, const std::string& prefix);

// Whether the path names a symbolic link (or, where links are reparse
// points, any such point) itself.
bool ConverterIsLink(const std::string& path);

// Moves a file or folder to `to`; an existing file there is replaced in one
// step. False when the move fails (nothing has then moved).
bool ConverterRename(const std::string& from, const std::string& to);

// Removes a file; false when it is still there.
bool ConverterRemoveFile(const std::string& path);

// Whether two existing paths name the same file.
bool ConverterSameFile(const std::string& a, const std::string& b);

// The user's home folder, empty when it is not known.
std::string ConverterHomeFolder();

// A file created (or emptied) for writing; nothing is followed on the way.
class ConverterOutputFile {
public:
    ConverterOutputFile() = default;
    ~ConverterOutputFile();
    ConverterOutputFile(const ConverterOutputFile&) = delete;
    ConverterOutputFile& operator=(const ConverterOutputFile&) = delete;

    bool Create(const std::string& path);
    bool Write(const char* bytes, unsigned long count);
    // Copies `count` bytes at `offset` of the source file, inside the kernel
    // where it can; false when they cannot all be read or written.
    bool CopyFrom(const class ConverterInputFile& source, unsigned long long offset,
                  unsigned long long count);
    // False when the last writes could not be completed.
    bool Close();

private:
#ifdef _WIN32
    void* fHandle = nullptr;
#else
    int fDescriptor = -1;
#endif
};

// A file opened for reading, for ConverterOutputFile::CopyFrom.
class ConverterInputFile {
public:
    ConverterInputFile() = default;
    ~ConverterInputFile();
    ConverterInputFile(const ConverterInputFile&) = delete;
    ConverterInputFile& operator=(const ConverterInputFile&) = delete;

    bool Open(const std::string& path);
    // Opens a regular file without following a link or waiting on a pipe,
    // and gives its length; false for anything else.
    bool OpenRegular(const std::string& path, unsigned long long& length);
    // Reads exactly `count` bytes at `offset`.
    bool ReadAt(unsigned long long offset, char* buffer, unsigned long count) const;
    // Reads exactly `count` bytes at the current position.
    bool Read(char* buffer, unsigned long count);

private:
    friend class ConverterOutputFile;
    friend class ConverterFolder;
#ifdef _WIN32
    void* fHandle = nullptr;
#else
    int fDescriptor = -1;
#endif
};

// A folder whose files are opened by name, each without the walk along the
// whole path that opening by path costs.
class ConverterFolder {
public:
    ConverterFolder() = default;
    ~ConverterFolder();
    ConverterFolder(const ConverterFolder&) = delete;
    ConverterFolder& operator=(const ConverterFolder&) = delete;

    bool Open(const std::string& path);
    // As ConverterInputFile::OpenRegular for the file of that name in it.
    bool OpenRegular(const std::string& name, ConverterInputFile& file, unsigned long long& length);

private:
#ifdef _WIN32
    std::string fPath;
#else
    int fDescriptor = -1;
#endif
};
