// ZFFile and ZFMappedFile over the wide-character file interface.
#include "ZFFile.h"

#include "ZepWide.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

std::wstring ZepWide(const char* utf8, size_t length) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (length == 0)
        return std::wstring();
    // The first call counts the wide characters, without a terminator because the length is given.
    // Bytes that are not valid UTF-8 make it return 0, so the result is empty; callers with a
    // non-empty path take that as a bad name.
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8,
                                          static_cast<int>(length), nullptr, 0);
    if (count <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(length), out.data(),
                        count);
    return out;
}

std::wstring ZepWide(const std::string& utf8) {
    return ZepWide(utf8.data(), utf8.size());
}

std::wstring ZepWide(const ZFString& text) {
    return ZepWide(text.c_str(), text.size());
}

std::string ZepNarrow(const wchar_t* text, size_t length) {
    if (length == 0)
        return std::string();
    // Unlike the other direction, nothing is rejected here: half of a surrogate pair becomes the
    // replacement character, so the resulting name may no longer lead back to the same file.
    const int count = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    if (count <= 0)
        return std::string();
    std::string out(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), count, nullptr,
                        nullptr);
    return out;
}

std::string ZepNarrow(const std::wstring& text) {
    return ZepNarrow(text.data(), text.size());
}

// Several system codes share one file error, so the way back is not unique. Whatever is not listed
// becomes the general kZFIOErr, never kZFNoErr.
short ZepSystemErrorToFileError(unsigned long error) {
    switch (error) {
    case ERROR_SUCCESS:
        return kZFNoErr;
    case ERROR_FILE_NOT_FOUND:
        return kZFFileNotFoundErr;
    case ERROR_PATH_NOT_FOUND:
        return kZFDirNotFoundErr;
    case ERROR_ACCESS_DENIED:
        return kZFPermissionErr;
    case ERROR_WRITE_PROTECT:
        return kZFWritePermissionErr;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return kZFDuplicateNameErr;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return kZFDiskFullErr;
    case ERROR_TOO_MANY_OPEN_FILES:
        return kZFTooManyFilesErr;
    case ERROR_INVALID_HANDLE:
        return kZFBadRefNumErr;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
        return kZFBadNameErr;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return kZFBusyErr;
    case ERROR_HANDLE_EOF:
        return kZFEOFErr;
    case ERROR_INVALID_PARAMETER:
        return kZFParamErr;
    default:
        return kZFIOErr;
    }
}

short ZepErrnoToFileError(int err) {
    switch (err) {
    case 0:
        return kZFNoErr;
    // The C library uses one code for a missing file and a missing folder, so unlike the function
    // above this one cannot tell the two apart.
    case ENOENT:
        return kZFFileNotFoundErr;
    case EACCES:
        return kZFPermissionErr;
    case EEXIST:
        return kZFDuplicateNameErr;
    case ENOSPC:
        return kZFDiskFullErr;
    case EMFILE:
        return kZFTooManyFilesErr;
    case EBADF:
        return kZFBadRefNumErr;
    case EINVAL:
        return kZFParamErr;
    default:
        return kZFIOErr;
    }
}

namespace {

// To be called straight after the failing call, as further system calls may overwrite the error.
short LastFileError() {
    return ZepSystemErrorToFileError(GetLastError());
}

} // namespace

ZFFile::ZFFile(const ZFString& path) : fPath(path) {}

ZFFile::~ZFFile() {
    Close();
}

short ZFFile::Open(unsigned long mode) {
    if (fOpen)
        Close();
    // An empty path is told apart from one that cannot be converted, as both give an empty wide
    // string below.
    if (fPath.empty())
        return kZFFileNotFoundErr;
    const std::wstring path = ZepWide(fPath);
    if (path.empty())
        return kZFBadNameErr;
    // Folders are caught before opening. CreateFileW would refuse one with "access denied", which
    // would be reported as a permission error.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kZFNotAFileErr;

    DWORD access = 0;
    if (mode & kRead)
        access |= GENERIC_READ;
    if (mode & kWrite)
        access |= GENERIC_WRITE;
    // Neither asked: whatever the file allows, read and write first.
    const bool either = access == 0;
    if (either)
        access = GENERIC_READ | GENERIC_WRITE;
    // Others may read along while this only reads; a writer shares nothing.
    const DWORD share = (mode & (kRead | kWrite)) == kRead ? FILE_SHARE_READ : 0;
    // Creating keeps the contents of a file that already exists; cutting it is left to SetEOF.
    const DWORD disposition = (mode & kCreate) ? OPEN_ALWAYS : OPEN_EXISTING;
    HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // The second try is for files that may be read but not written. It happens only after "access
    // denied", so a file in use by others is still reported as busy.
    if (handle == INVALID_HANDLE_VALUE && either && GetLastError() == ERROR_ACCESS_DENIED)
        handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastFileError();
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        // Pipes and devices hold no documents.
        CloseHandle(handle);
        return kZFNotAFileErr;
    }
    fHandle = handle;
    fOpen = true;
    // This is the mode asked for. After the fallback above the handle may allow less than writing.
    fMode = mode;
    return kZFNoErr;
}

short ZFFile::Read(void* buffer, unsigned long count, unsigned long* actual) {
    unsigned long total = 0;
    short result = kZFNoErr;
    auto* out = static_cast<char*>(buffer);
    // One system call may deliver less than asked, so the loop goes on until the count is reached,
    // an error comes or the file ends.
    while (total < count) {
        DWORD done = 0;
        if (!ReadFile(fHandle, out + total, count - total, &done, nullptr)) {
            result = LastFileError();
            break;
        }
        // Success with zero bytes is how the system reports the end of a file. Asking for 100
        // bytes with 40 left gives kZFEOFErr, with 40 in actual.
        if (done == 0) {
            result = kZFEOFErr;
            break;
        }
        total += done;
    }
    // The count is reported for failures too, so the caller can use the part that did arrive.
    if (actual)
        *actual = total;
    return result;
}

short ZFFile::Write(const void* bytes, unsigned long count) {
    if (count == 0)
        return kZFNoErr;
    const auto* in = static_cast<const char*>(bytes);
    unsigned long total = 0;
    while (total < count) {
        DWORD done = 0;
        if (!WriteFile(fHandle, in + total, count - total, &done, nullptr))
            return LastFileError();
        // Without this check a call that succeeds but writes nothing would keep the loop running
        // forever.
        if (done == 0)
            return kZFIOErr;
        total += done;
    }
    return kZFNoErr;
}

short ZFFile::SetPosition(unsigned long long offset) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(fHandle, &size))
        return LastFileError();
    const auto length = static_cast<unsigned long long>(size.QuadPart);
    short result = kZFNoErr;
    // The system would accept a position behind the end and grow the file on the next write. Here
    // the position is held at the end instead: 500 in a file of 300 bytes moves to 300 and returns
    // kZFEOFErr.
    if (offset > length) {
        offset = length;
        result = kZFEOFErr;
    }
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(fHandle, to, nullptr, FILE_BEGIN))
        return LastFileError();
    return result;
}

short ZFFile::GoToEOF() {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(fHandle, zero, nullptr, FILE_END))
        return LastFileError();
    return kZFNoErr;
}

short ZFFile::SetEOF(unsigned long long length) {
    LARGE_INTEGER zero, here, to;
    zero.QuadPart = 0;
    // The system cuts or extends a file at its current position, so that position is noted first
    // and put back afterwards.
    if (!SetFilePointerEx(fHandle, zero, &here, FILE_CURRENT))
        return LastFileError();
    to.QuadPart = static_cast<LONGLONG>(length);
    short result = kZFNoErr;
    // The error is fetched before the position is restored, because that call could replace it.
    // The restored position may lie behind the new end when the file was cut.
    if (!SetFilePointerEx(fHandle, to, nullptr, FILE_BEGIN) || !SetEndOfFile(fHandle))
        result = LastFileError();
    SetFilePointerEx(fHandle, here, nullptr, FILE_BEGIN);
    return result;
}

unsigned long long ZFFile::GetPosition() const {
    // The two getters return their value directly and so report errors by exception, unlike the
    // methods that return a code.
    if (!fOpen)
        throw FileNotOpen();
    LARGE_INTEGER zero, here;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(fHandle, zero, &here, FILE_CURRENT))
        throw FileError(LastFileError());
    return static_cast<unsigned long long>(here.QuadPart);
}

unsigned long long ZFFile::GetLength() const {
    if (!fOpen)
        throw FileNotOpen();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(fHandle, &size))
        throw FileError(LastFileError());
    return static_cast<unsigned long long>(size.QuadPart);
}

bool ZFFile::Exists(const ZFString& path) {
    const std::wstring wide = ZepWide(path);
    // Folders count as existing too. A path that cannot be converted counts as missing.
    return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ZFFile::Exists() const {
    return fOpen || Exists(fPath);
}

bool ZFFile::Delete() {
    // The file was opened without sharing deletion, so the object's own handle would block it.
    Close();
    const std::wstring wide = ZepWide(fPath);
    if (wide.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Only an empty folder can be removed this way; one with contents makes the call fail.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return RemoveDirectoryW(wide.c_str()) != 0;
    return DeleteFileW(wide.c_str()) != 0;
}

void ZFFile::Close() {
    // Makes repeated calls harmless, which Delete and the destructor rely on.
    if (!fOpen)
        return;
    CloseHandle(fHandle);
    fHandle = nullptr;
    fOpen = false;
}

ZFMappedFile::~ZFMappedFile() {
    Close();
}

bool ZFMappedFile::Open(const ZFString& path) {
    Close();
    const std::wstring wide = ZepWide(path);
    if (wide.empty())
        return false;
    // Sharing only reading keeps others from opening the file for writing while it is mapped, so
    // the length taken here stays right.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // An empty file is refused because the system cannot map one. The largest accepted length is
    // 4294967295 bytes.
    LARGE_INTEGER size;
    // The length is kept in an unsigned long, 32 bits here.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
        size.QuadPart > 0xFFFFFFFFLL) {
        CloseHandle(file);
        return false;
    }
    // The two zeros for the size stand for the file's present length.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr) {
        if (mapping)
            CloseHandle(mapping);
        CloseHandle(file);
        return false;
    }
    // The members are set only once everything has succeeded, so a failed Open leaves the object
    // closed.
    fFile = file;
    fMapping = mapping;
    fBytes = static_cast<const unsigned char*>(view);
    fLength = static_cast<unsigned long>(size.QuadPart);
    return true;
}

bool ZFMappedFile::ReadChunk(unsigned long offset, unsigned long count, void* buffer,
                             unsigned long* actual) const {
    if (!fBytes || offset >= fLength)
        return false;
    unsigned long n = count;
    // Subtracting cannot go below zero after the check above, whereas offset + count could
    // overflow 32 bits. With 100 bytes mapped, 20 asked for at offset 90 are cut to 10: those are
    // copied and reported, but the result is false.
    if (n > fLength - offset)
        n = fLength - offset;
    memmove(buffer, fBytes + offset, n);
    if (actual)
        *actual = n;
    return n == count;
}

void ZFMappedFile::Close() {
    // Released in the reverse order of Open: the view, the mapping, then the file. Each is tested
    // on its own, so closing twice does no harm.
    if (fBytes) {
        UnmapViewOfFile(fBytes);
        fBytes = nullptr;
    }
    if (fMapping) {
        CloseHandle(fMapping);
        fMapping = nullptr;
    }
    if (fFile) {
        CloseHandle(fFile);
        fFile = nullptr;
    }
    fLength = 0;
}
