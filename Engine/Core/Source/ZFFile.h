// ZFFile and ZFMappedFile: byte access to one file by path.
//
// Error codes are the small negative numbers callers have always compared
// against (a missing file is -43, the end of the data -39); they are kept as
// our own constants so that stored expectations and callers stay valid.
#pragma once

#include "ZFString.h"

#include <cstdint>

enum : short {
    kZFNoErr = 0,
    kZFDiskFullErr = -34,
    kZFIOErr = -36,
    kZFBadNameErr = -37,
    kZFFileNotOpenErr = -38,
    kZFEOFErr = -39,
    kZFPositionErr = -40,
    kZFTooManyFilesErr = -42,
    kZFFileNotFoundErr = -43,
    kZFLockedErr = -46,
    kZFBusyErr = -47,
    kZFDuplicateNameErr = -48,
    kZFParamErr = -50,
    kZFBadRefNumErr = -51,
    kZFPermissionErr = -54,
    kZFWritePermissionErr = -61,
    kZFDirNotFoundErr = -120,
    kZFNotAFileErr = -1302,
};

// Maps an errno value to the file error codes above.
short ZepErrnoToFileError(int err);

class ZFFile {
public:
    class FileNotOpen {};
    class FileError {
    public:
        explicit FileError(short code) : fCode(code) {}
        short GetCode() const { return fCode; }

    private:
        short fCode;
    };

    // Open-mode bits.
    enum : unsigned long { kRead = 1, kWrite = 2, kCreate = 4 };

    explicit ZFFile(const ZFString& path);
    ~ZFFile();
    ZFFile(const ZFFile&) = delete;
    ZFFile& operator=(const ZFFile&) = delete;

    // 0 on success, else an error code. Opening never shortens an existing file.
    short Open(unsigned long mode);
    short Read(void* buffer, unsigned long count, unsigned long* actual);
    short Write(const void* bytes, unsigned long count);
    // Positioning past the end leaves the position at the end and answers kZFEOFErr.
    short SetPosition(unsigned long long offset);
    short GoToEOF();
    short SetEOF(unsigned long long length);
    unsigned long long GetPosition() const;
    unsigned long long GetLength() const;
    void Close();

    bool IsOpen() const { return fOpen; }
    const ZFString& GetPath() const { return fPath; }

    // Whether the file system finds an item at the path.
    static bool Exists(const ZFString& path);
    // True while the file is open, else whether its path is found.
    bool Exists() const;
    // Closes the file when it is open, then removes the item at its path
    // (a file, or an empty folder); true when that removal succeeded.
    bool Delete();

private:
    ZFString fPath;
    bool fOpen = false;
#ifdef _WIN32
    void* fHandle = nullptr; // the system's file handle
#else
    int fDescriptor = -1;
#endif
    unsigned long fMode = 0;
};

// A whole file mapped read-only into memory.
class ZFMappedFile {
public:
    ZFMappedFile() = default;
    ~ZFMappedFile();
    ZFMappedFile(const ZFMappedFile&) = delete;
    ZFMappedFile& operator=(const ZFMappedFile&) = delete;

    // False for a missing, unreadable or empty file.
    bool Open(const ZFString& path);
    // Copies up to count bytes from offset; true only when all of them came.
    bool ReadChunk(unsigned long offset, unsigned long count, void* buffer,
                   unsigned long* actual) const;
    void Close();

    const unsigned char* GetBytes() const { return fBytes; }
    unsigned long GetLength() const { return fLength; }
    bool IsOpen() const { return fBytes != nullptr; }

private:
#ifdef _WIN32
    void* fFile = nullptr;    // the system's file handle
    void* fMapping = nullptr; // and its mapping object
#endif
    const unsigned char* fBytes = nullptr;
    unsigned long fLength = 0;
};
