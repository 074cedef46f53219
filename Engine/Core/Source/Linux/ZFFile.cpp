// POSIX side of ZFFile and ZFMappedFile.
#include "ZFFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns an errno value into the error codes that ZFFile returns. Several values may share one
// code, such as EACCES and EPERM, and unlisted ones become kZFIOErr, so a failure is not lost.
// Pass errno straight after the failed call, before another call can change it.
short ZepErrnoToFileError(int err) {
    switch (err) {
    case 0:
        return kZFNoErr;
    case ENOENT:
        return kZFFileNotFoundErr;
    case ENOTDIR:
        return kZFDirNotFoundErr;
    case EACCES:
    case EPERM:
        return kZFPermissionErr;
    case EROFS:
        return kZFWritePermissionErr;
    case EEXIST:
        return kZFDuplicateNameErr;
    case ENOSPC:
    case EDQUOT:
        return kZFDiskFullErr;
    case EMFILE:
    case ENFILE:
        return kZFTooManyFilesErr;
    case EBADF:
        return kZFBadRefNumErr;
    case ENAMETOOLONG:
        return kZFBadNameErr;
    case EISDIR:
        return kZFNotAFileErr;
    case EBUSY:
    case ETXTBSY:
        return kZFBusyErr;
    case EINVAL:
        return kZFParamErr;
    default:
        return kZFIOErr;
    }
}

ZFFile::ZFFile(const ZFString& path) : fPath(path) {}

ZFFile::~ZFFile() {
    Close();
}

// Opens in up to three steps: stat the path, create the file if it is missing and kCreate is set,
// then open it with the access asked for. An existing file keeps its contents, even with kWrite.
// The members change only after success, so a failed call leaves the object closed.
short ZFFile::Open(unsigned long mode) {
    if (fOpen)
        Close();
    const char* path = fPath.c_str();
    if (!*path)
        return kZFFileNotFoundErr;

    int access;
    switch (mode & (kRead | kWrite)) {
    case kRead:
        access = O_RDONLY;
        break;
    case kWrite:
        access = O_WRONLY;
        break;
    case kRead | kWrite:
        access = O_RDWR;
        break;
    default:
        // Neither asked: whatever the file allows, read and write first.
        access = -1;
        break;
    }

    struct stat st;
    if (stat(path, &st) != 0) {
        if (errno != ENOENT || !(mode & kCreate))
            return ZepErrnoToFileError(errno);
        // Create the file in its (existing) folder; a missing folder reports ENOENT.
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // EEXIST means that another process made the file after the stat, or that the path is a
        // link to a missing target. Neither ends the call here: the normal open below decides.
        if (fd < 0 && errno != EEXIST)
            return ZepErrnoToFileError(errno);
        // This descriptor only served to create the file; the one that is kept is opened below
        // with the requested access.
        if (fd >= 0)
            ::close(fd);
    } else if (!S_ISREG(st.st_mode)) {
        // Folders, pipes, sockets and devices are not documents: opening a
        // pipe would block until some writer appears.
        return kZFNotAFileErr;
    }

    int fd;
    if (access == -1) {
        fd = ::open(path, O_RDWR | O_CLOEXEC);
        // Falls back to reading when writing is refused by permissions or a read-only file system.
        // Other errors would hit the second attempt too, so they are reported as they are.
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } else {
        fd = ::open(path, access | O_CLOEXEC);
    }
    if (fd < 0)
        return ZepErrnoToFileError(errno);

    fDescriptor = fd;
    fOpen = true;
    fMode = mode;
    return kZFNoErr;
}

// Repeats the read until count bytes have arrived, because one call may deliver fewer. With 6
// bytes left and a count of 10, the buffer gets 6, actual is 6 and the result is kZFEOFErr. actual
// is set after an error too, and a count of 0 succeeds without touching the file.
short ZFFile::Read(void* buffer, unsigned long count, unsigned long* actual) {
    unsigned long total = 0;
    short result = kZFNoErr;
    auto* out = static_cast<char*>(buffer);
    while (total < count) {
        ssize_t n = ::read(fDescriptor, out + total, count - total);
        if (n < 0) {
            // A signal interrupted the call before it moved any data, so it is simply made again.
            if (errno == EINTR)
                continue;
            result = ZepErrnoToFileError(errno);
            break;
        }
        if (n == 0) {
            result = kZFEOFErr;
            break;
        }
        total += static_cast<unsigned long>(n);
    }
    if (actual)
        *actual = total;
    return result;
}

// Goes on after partial writes until everything is out. On an error the bytes written so far stay
// in the file, and the caller is not told how many there were.
short ZFFile::Write(const void* bytes, unsigned long count) {
    if (count == 0)
        return kZFNoErr;
    const auto* in = static_cast<const char*>(bytes);
    unsigned long total = 0;
    while (total < count) {
        ssize_t n = ::write(fDescriptor, in + total, count - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ZepErrnoToFileError(errno);
        }
        total += static_cast<unsigned long>(n);
    }
    return kZFNoErr;
}

short ZFFile::SetPosition(unsigned long long offset) {
    struct stat st;
    if (fstat(fDescriptor, &st) != 0)
        return ZepErrnoToFileError(errno);
    unsigned long long length = static_cast<unsigned long long>(st.st_size);
    short result = kZFNoErr;
    // A position past the end is moved back to the end and reported: in a file of 100 bytes, 150
    // leads to 100 with kZFEOFErr. Exactly 100 is accepted without an error.
    if (offset > length) {
        offset = length;
        result = kZFEOFErr;
    }
    if (lseek(fDescriptor, static_cast<off_t>(offset), SEEK_SET) < 0)
        return ZepErrnoToFileError(errno);
    return result;
}

short ZFFile::GoToEOF() {
    if (lseek(fDescriptor, 0, SEEK_END) < 0)
        return ZepErrnoToFileError(errno);
    return kZFNoErr;
}

// Shortens the file or extends it with zero bytes. The current position does not move, so it may
// lie past the new end afterwards.
short ZFFile::SetEOF(unsigned long long length) {
    if (ftruncate(fDescriptor, static_cast<off_t>(length)) != 0)
        return ZepErrnoToFileError(errno);
    return kZFNoErr;
}

// The return value is the position itself, so errors come as exceptions here and in GetLength,
// unlike the other calls, which return a code.
unsigned long long ZFFile::GetPosition() const {
    if (!fOpen)
        throw FileNotOpen();
    off_t pos = lseek(fDescriptor, 0, SEEK_CUR);
    if (pos < 0)
        throw FileError(ZepErrnoToFileError(errno));
    return static_cast<unsigned long long>(pos);
}

unsigned long long ZFFile::GetLength() const {
    if (!fOpen)
        throw FileNotOpen();
    struct stat st;
    if (fstat(fDescriptor, &st) != 0)
        throw FileError(ZepErrnoToFileError(errno));
    return static_cast<unsigned long long>(st.st_size);
}

bool ZFFile::Exists(const ZFString& path) {
    struct stat st;
    // lstat looks at the path itself, so a link counts as existing even when its target is
    // missing; folders count too.
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool ZFFile::Exists() const {
    return fOpen || Exists(fPath);
}

bool ZFFile::Delete() {
    // An open file counts as existing without a look at the disk, so Exists() would stay true
    // after the removal if this did not close first.
    Close();
    // remove takes files and empty folders; a folder with contents stays and gives false.
    return !fPath.empty() && remove(fPath.c_str()) == 0;
}

void ZFFile::Close() {
    if (!fOpen)
        return;
    ::close(fDescriptor);
    fDescriptor = -1;
    fOpen = false;
}

ZFMappedFile::~ZFMappedFile() {
    Close();
}

bool ZFMappedFile::Open(const ZFString& path) {
    Close();
    // Only regular files are mapped; without O_NONBLOCK a named pipe at the
    // path would hold the open until somebody writes to it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // An empty file is not mapped, since mmap refuses a length of 0. Open therefore returns false
    // for it, just as for a missing one.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            fBytes = static_cast<const unsigned char*>(p);
            fLength = static_cast<unsigned long>(st.st_size);
        }
    }
    ::close(fd);
    return fBytes != nullptr;
}

// Copies up to count bytes and returns true only if all of them were there. With a length of 10,
// offset 8 and count 4, it copies 2, sets actual to 2 and returns false. An offset at or past the
// end copies nothing and leaves actual unset.
bool ZFMappedFile::ReadChunk(unsigned long offset, unsigned long count, void* buffer,
                             unsigned long* actual) const {
    if (!fBytes || offset >= fLength)
        return false;
    unsigned long n = count;
    // Compares with the remainder instead of offset + count, which could overflow for a large
    // count. The test above ensures that the subtraction does not go below zero.
    if (n > fLength - offset)
        n = fLength - offset;
    memmove(buffer, fBytes + offset, n);
    if (actual)
        *actual = n;
    return n == count;
}

void ZFMappedFile::Close() {
    // fBytes alone tells whether a file is mapped, so it is cleared here and tested before fLength
    // is used. Pointers into the mapping are invalid after this.
    if (fBytes) {
        munmap(const_cast<unsigned char*>(fBytes), fLength);
        fBytes = nullptr;
    }
}
