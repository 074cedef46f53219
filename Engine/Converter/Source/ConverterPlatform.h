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

// The entries of a folder in the order the file system lists them, "." and
// ".." left out; links are reported as links, never followed. False when the
// folder cannot be read (entries is then empty).
bool ConverterReadFolder(const std::string& folder, std::vector<ConverterFolderEntry>& entries);

// A new, empty file beside `path` named "." + its last component + six
// random characters; empty when none can be made.
std::string ConverterMakeTempFileBeside(const std::string& path);

// Gives a file (or folder) the permissions a new one gets by default.
void ConverterSetUsualPermissions(const std::string& path, bool folder);

// The path with links resolved when it names an existing item, else itself.
std::string ConverterResolvedPath(const std::string& path);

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
    int fDescriptor = -1;
};

// A file opened for reading, for ConverterOutputFile::CopyFrom.
class ConverterInputFile {
public:
    ConverterInputFile() = default;
    ~ConverterInputFile();
    ConverterInputFile(const ConverterInputFile&) = delete;
    ConverterInputFile& operator=(const ConverterInputFile&) = delete;

    bool Open(const std::string& path);
    // Reads exactly `count` bytes at `offset`.
    bool ReadAt(unsigned long long offset, char* buffer, unsigned long count) const;

private:
    friend class ConverterOutputFile;
    int fDescriptor = -1;
};
