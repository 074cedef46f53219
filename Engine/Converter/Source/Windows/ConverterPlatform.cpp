// The converter's platform needs over the wide-character file interface.
#include "ConverterPlatform.h"

#include "ConverterUtilities.h"
#include "ZepUtils.h"
#include "ZepWide.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Six characters for a temporary name, from the system's random source.
std::string RandomSuffix() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::string suffix;
    // The modulus leaves out the literal's terminating zero: 62 characters remain, so the index
    // runs from 0 to 61.
    for (int i = 0; i < 6; ++i)
        suffix += kLetters[source() % (sizeof kLetters - 1)];
    return suffix;
}

// The folder part of a path with its separator, empty for a bare name.
std::string FolderOf(const std::string& path) {
    // Both separators count and the later one wins, so "C:\out/a.swf" gives "C:\out/".
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// Lists the visible entries of one folder, without descending. A false result leaves the list
// empty, so a caller can't take part of a listing for the whole.
bool ConverterReadFolder(const std::string& folder, std::vector<ConverterFolderEntry>& entries) {
    entries.clear();
    const std::wstring pattern = ZepWide(folder + "\\*");
    if (pattern.empty())
        return false;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    // A pattern that matches nothing is an empty folder and succeeds; other errors, such as a
    // missing folder, fail.
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool complete = true;
    do {
        // The test on the first character drops "." and ".." along with dot-named entries. The
        // jump still goes through FindNextFileW in the loop's condition, so the listing moves on.
        if (found.cFileName[0] == L'.' || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            continue;
        ConverterFolderEntry item;
        item.name = ZepNarrow(found.cFileName, wcslen(found.cFileName));
        // The order matters: a link to a folder carries both the reparse and the directory
        // attribute, and must be reported as a link before the folder test can claim it.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            item.kind = ConverterFolderEntry::kLink;
        else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            item.kind = ConverterFolderEntry::kFolder;
        else if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
            item.kind = ConverterFolderEntry::kOther;
        else
            item.kind = ConverterFolderEntry::kFile;
        entries.push_back(std::move(item));
    } while (FindNextFileW(find, &found));
    // FindNextFileW returns zero both at the end and on an error; only the error code tells them
    // apart. It has to be read before FindClose, which may overwrite it.
    if (GetLastError() != ERROR_NO_MORE_FILES)
        complete = false;
    FindClose(find);
    if (!complete)
        entries.clear();
    return complete;
}

// Creates an empty hidden-style file in the same folder as the path and returns its name, or an
// empty string on failure. For "out/a.swf" the name is "out/.a.swf." plus six random characters;
// the leading dot makes ConverterReadFolder pass over it. The file stays on disk, closed, for the
// caller to fill or remove.
std::string ConverterMakeTempFileBeside(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = FolderOf(path) + "." + leaf + "." + RandomSuffix();
        const std::wstring wide = ZepWide(candidate);
        if (wide.empty())
            return std::string();
        // CREATE_NEW tests and creates in one step, so a file that already has this name is never
        // opened or emptied.
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return candidate;
        }
        // Only a name collision is worth another random suffix. Other errors, such as a missing
        // folder, would come back on each of the 100 attempts.
        if (GetLastError() != ERROR_FILE_EXISTS)
            return std::string();
    }
    return std::string();
}

void ConverterSetUsualPermissions(const std::string&, bool) {
    // New files and folders inherit the folder's access list already.
}

bool ConverterCopyPermissions(const std::string&, const std::string&) {
    // A replacing move keeps the new file's inherited access list; there are
    // no mode bits to carry over.
    return false;
}

// The path comes back as given, with no links or relative parts resolved. Two spellings of one
// file therefore stay different here; ConverterSameFile is what compares the files themselves.
std::string ConverterResolvedPath(const std::string& path) {
    return path;
}

// Works like ConverterMakeTempFileBeside, but the new folder's name is just the prefix and the
// suffix, and the folder is left for the caller to remove.
std::string ConverterMakeTempFolder(const std::string& folder, const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + "/" + prefix + RandomSuffix();
        const std::wstring wide = ZepWide(candidate);
        if (wide.empty())
            return std::string();
        if (CreateDirectoryW(wide.c_str(), nullptr))
            return candidate;
        // CreateDirectoryW reports a taken name with this code, not with the ERROR_FILE_EXISTS
        // that CreateFileW gives.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::string();
    }
    return std::string();
}

bool ConverterIsLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(ZepWide(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass for a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Replaces an existing target file. Copying is not allowed for in the flags, so a file can't be
// moved to another volume this way; a temporary file made beside its target avoids that.
bool ConverterRename(const std::string& from, const std::string& to) {
    const std::wstring source = ZepWide(from);
    const std::wstring target = ZepWide(to);
    return !source.empty() && !target.empty() &&
           MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// A file that is already gone counts as removed, so cleaning up twice does no harm.
bool ConverterRemoveFile(const std::string& path) {
    const std::wstring wide = ZepWide(path);
    return DeleteFileW(wide.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Compares volume serial number and file index, which are equal for different spellings and hard
// links of one file. If either path can't be opened the answer is false, even when the two texts
// are identical.
bool ConverterSameFile(const std::string& a, const std::string& b) {
    auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // An access of 0 asks for attributes only, and the backup flag lets folders be opened too.
        // Links are followed here, so a link and its target count as the same file.
        HANDLE file = CreateFileW(ZepWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = GetFileInformationByHandle(file, &info) != 0;
        CloseHandle(file);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return identify(a, ia) && identify(b, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::string ConverterHomeFolder() {
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    if (home == nullptr)
        return std::string();
    std::string text = ZepNarrow(home, wcslen(home));
    // Forward slashes match the separator that this file's own joins mostly use: "C:\Users\me"
    // becomes "C:/Users/me".
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

ConverterOutputFile::~ConverterOutputFile() {
    Close();
}

// Closes whatever the object held before, then creates the file or empties an existing one. After
// a failure the object holds no file.
bool ConverterOutputFile::Create(const std::string& path) {
    Close();
    const std::wstring wide = ZepWide(path);
    if (wide.empty())
        return false;
    // A link in the way is not followed: it is refused.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // The share mode of 0 keeps others from opening the file until Close.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // A null handle means closed throughout these classes. CreateFileW signals failure with
    // INVALID_HANDLE_VALUE instead, which is why that value is filtered out before the handle is
    // stored.
    fHandle = file;
    return true;
}

bool ConverterOutputFile::Write(const char* bytes, unsigned long count) {
    while (count > 0) {
        DWORD done = 0;
        // WriteFile may take fewer bytes than asked, so the loop goes on with the rest. A call
        // that succeeds with no progress is treated as a failure, or the loop would not end.
        if (!WriteFile(fHandle, bytes, count, &done, nullptr) || done == 0)
            return false;
        bytes += done;
        count -= done;
    }
    return true;
}

bool ConverterOutputFile::Close() {
    if (fHandle == nullptr)
        return true;
    const bool ok = CloseHandle(fHandle) != 0;
    // Cleared even when closing failed, so that the destructor or a later Create does not close
    // the same handle again.
    fHandle = nullptr;
    return ok;
}

// Copies a range in pieces of at most 1 MiB: 2,500,000 bytes go as 1,048,576 twice and then
// 402,848. A count of zero succeeds without touching either file. On failure, the pieces already
// written stay in the output.
bool ConverterOutputFile::CopyFrom(const ConverterInputFile& source, unsigned long long offset,
                                   unsigned long long count) {
    std::vector<char> buffer(static_cast<size_t>(std::min<unsigned long long>(count, 1 << 20)));
    while (count > 0) {
        const auto n =
            static_cast<unsigned long>(std::min<unsigned long long>(count, buffer.size()));
        if (!source.ReadAt(offset, buffer.data(), n) || !Write(buffer.data(), n))
            return false;
        offset += n;
        count -= n;
    }
    return true;
}

ConverterInputFile::~ConverterInputFile() {
    if (fHandle != nullptr)
        CloseHandle(fHandle);
}

// The old handle goes first, so a failed open leaves the object closed and not on its previous
// file. Sharing is for reading only: the open fails while another process has the file open for
// writing.
bool ConverterInputFile::Open(const std::string& path) {
    if (fHandle != nullptr)
        CloseHandle(fHandle);
    fHandle = nullptr;
    HANDLE file = CreateFileW(ZepWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    fHandle = file;
    return true;
}

// Opens only a plain disk file and reports its size; folders, links and devices are refused. The
// length is left untouched on failure.
bool ConverterInputFile::OpenRegular(const std::string& path, unsigned long long& length) {
    if (fHandle != nullptr)
        CloseHandle(fHandle);
    fHandle = nullptr;
    // A reparse point is opened as itself, never followed.
    HANDLE file =
        CreateFileW(ZepWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    // The checks use the open handle and not the path, so they describe the very file that later
    // reads will use.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(file);
        return false;
    }
    fHandle = file;
    // The cast comes before the shift, which would otherwise be done in 32 bits. A high part of 1
    // and a low part of 5 give 4,294,967,301.
    length = static_cast<unsigned long long>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return true;
}

ConverterFolder::~ConverterFolder() = default;

// Keeps only the path, not a handle, so OpenRegular looks the folder up anew by name on each call.
// The path is stored even when the result is false.
bool ConverterFolder::Open(const std::string& path) {
    fPath = path;
    const DWORD attributes = GetFileAttributesW(ZepWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ConverterFolder::OpenRegular(const std::string& name, ConverterInputFile& file,
                                  unsigned long long& length) {
    return file.OpenRegular(fPath + "/" + name, length);
}

// Reads exactly the count from the current position or fails. A file that ends early is a failure,
// though part of the buffer may be filled by then.
bool ConverterInputFile::Read(char* buffer, unsigned long count) {
    while (count > 0) {
        DWORD done = 0;
        if (!ReadFile(fHandle, buffer, count, &done, nullptr) || done == 0)
            return false;
        buffer += done;
        count -= done;
    }
    return true;
}

// Reads like Read, but from a given offset. The handle is synchronous, so its position moves as
// well and a following Read goes on from the end of this range.
bool ConverterInputFile::ReadAt(unsigned long long offset, char* buffer,
                                unsigned long count) const {
    while (count > 0) {
        OVERLAPPED at = {};
        // The offset is passed in two 32-bit halves: 4,294,967,312 becomes a low part of 16 and a
        // high part of 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!ReadFile(fHandle, buffer, count, &done, &at) || done == 0)
            return false;
        buffer += done;
        count -= done;
        offset += done;
    }
    return true;
}

// The converter keeps no log: it reports on its own streams.
void ZepLog(const char*, ...) {}

namespace {

ZFString KnownFolder(REFKNOWNFOLDERID which) {
    wchar_t* folder = nullptr;
    ZFString text;
    if (SUCCEEDED(SHGetKnownFolderPath(which, 0, nullptr, &folder)))
        text = ZepNarrow(folder, wcslen(folder)).c_str();
    // Freed after a failure too; CoTaskMemFree accepts a null pointer.
    CoTaskMemFree(folder);
    return text;
}

ZFString TemporaryFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    // The length excludes the terminating zero. When the buffer is too small the call returns the
    // size it needs instead, and the buffer holds no usable path.
    if (length == 0 || length > MAX_PATH)
        return ZFString();
    // Without the separator the system puts at the end.
    DWORD end = length;
    // "C:\Temp\" loses its last character, while the three characters of "C:\" stay, because "C:"
    // alone would mean the drive's current folder.
    if (end > 3 && (folder[end - 1] == L'\\' || folder[end - 1] == L'/'))
        --end;
    return ZFString(ZepNarrow(folder, end).c_str());
}

// The system's version as one number, in the form its own headers give it:
// major * 256 + minor.
int WindowsVersion() {
    OSVERSIONINFOW version = {};
    // GetVersionExW fails unless the structure's size is set beforehand.
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version))
        return -1;
    // Version 6.1 gives 6 * 256 + 1 = 1537.
    return static_cast<int>(version.dwMajorVersion * 256 + version.dwMinorVersion);
}

} // namespace

// Both results are emptied first, so a folder that can't be found, or a request with no case here,
// yields empty text and not an old value. The second result is filled for the platform name only.
void ZepGetPlatformInfo(ZEP_PLATFORM_INFO which, ZFString& value, ZFString& extra) {
    value.clear();
    extra.clear();
    switch (which) {
    case kZepPlatformName:
        value = "windows";
        extra.format("%d", WindowsVersion());
        return;
    case kZepDocumentsFolder:
        value = KnownFolder(FOLDERID_Documents);
        return;
    case kZepPicturesFolder:
        value = KnownFolder(FOLDERID_Pictures);
        return;
    case kZepMoviesFolder:
        value = KnownFolder(FOLDERID_Videos);
        return;
    case kZepMusicFolder:
        value = KnownFolder(FOLDERID_Music);
        return;
    case kZepApplicationsFolder:
        value = KnownFolder(FOLDERID_ProgramFiles);
        return;
    case kZepTemporaryFolder:
        value = TemporaryFolder();
        return;
    case kZepTrashFolder:
        // The recycle bin is no folder that a path could name.
        return;
    case kZepDesktopFolder:
    case kZepUserDesktopFolder:
        value = KnownFolder(FOLDERID_Desktop);
        return;
    case kZepWidgetsFolder:
        value = ConverterWidgetsFolder(TemporaryFolder());
        return;
    }
}
