// File utilities over the wide-character file interface: the functions the
// converter and the record files call.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

// The system's headers name their single-byte and wide functions through
// macros that would rename our own members of the same names.
#undef CreateDirectory
#undef DeleteFile
#undef GetCurrentDirectory
#undef SetCurrentDirectory

#include "ZFFileUtils.h"

#include "ZFFile.h"
#include "ZFGuid.h"
#include "ZepTextEncoding.h"
#include "ZepUtils.h"
#include "ZepWide.h"

#include <cstdio>

namespace {

std::wstring Wide(const ZFPath& path) {
    return ZepWide(path.native_string());
}

DWORD Attributes(const ZFPath& path) {
    const std::wstring wide = Wide(path);
    // An empty or unconvertible path gives the same answer as a missing file, so the queries below
    // need no case of their own for it.
    if (wide.empty())
        return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(wide.c_str());
}

// The extension of a name: the text after its last ".", empty without one.
ZFString LeafExtension(const ZFString& leaf) {
    int dot = leaf.rfind(ZFString("."), -1);
    if (dot < 0)
        return ZFString();
    return leaf.substr(static_cast<unsigned long>(dot) + 1, -1);
}

// Works depth first. The results for single items are ignored, because whatever could not be
// deleted makes the removal of its folder fail, and that reaches the top call as false.
bool RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Every folder lists itself and its parent. Entering them would recurse without end
            // and delete outside the tree.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            // A link or junction to a folder is removed itself, never entered.
            const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
                RemoveTree(path);
            } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // On a link this call removes only the link; the folder it points to keeps its
                // contents.
                RemoveDirectoryW(path.c_str());
            } else {
                // The system refuses to delete read-only files, so that attribute is cleared
                // first.
                SetFileAttributesW(path.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &found));
        // The search handle must be closed before the folder is removed, as it keeps the folder in
        // use.
        FindClose(find);
    }
    return RemoveDirectoryW(folder.c_str()) != 0;
}

} // namespace

// ---------------------------------------------------------------- queries

bool ZepPathLooksValid(const ZFString& path) {
    for (const char* p = path.c_str(); *p; ++p) {
        // UTF-8 bytes from 0x80 up are negative in a signed char: 0xC3 would be -61, fall below 32
        // and be refused. The cast lets names outside ASCII through.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 32 || c == '<' || c == '>' || c == '"' || c == '|')
            return false;
    }
    return true;
}

bool ZFFileUtils::Exists(const ZFPath& path) {
    return !path.native_string().empty() && Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool ZFFileUtils::IsDirectory(const ZFPath& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ZFFileUtils::IsFile(const ZFPath& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

ZFString ZFFileUtils::GetNewTempFilePath() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    // A return value above the buffer size is the size needed, not a length, and the buffer then
    // holds no path.
    if (length == 0 || length > MAX_PATH)
        return ZFString();
    wchar_t name[MAX_PATH + 1];
    // With zero as the number the system picks a free name and creates an empty file under it, so
    // the name stays reserved. The caller has to delete that file when done.
    if (GetTempFileNameW(folder, L"ZepTmp", 0, name) == 0)
        return ZFString();
    return ZFString(ZepNarrow(name, wcslen(name)).c_str());
}

ZFPath ZFFileUtils::GetCurrentDirectory() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return ZFPath();
    std::wstring folder(size, L'\0');
    // The first call counts the terminating null and this one does not: "C:\ab" gives 6, then 5. A
    // result that is not smaller than the size means that the folder changed to a longer one in
    // between.
    const DWORD length = GetCurrentDirectoryW(size, folder.data());
    if (length == 0 || length >= size)
        return ZFPath();
    return ZFPath(ZFString(ZepNarrow(folder.c_str(), length).c_str()));
}

void ZFFileUtils::SetCurrentDirectory(const ZFPath& path) {
    const std::wstring wide = Wide(path);
    if (wide.empty() || !SetCurrentDirectoryW(wide.c_str())) {
        // No result: the caller finds the directory unchanged.
    }
}

bool ZFFileUtils::GetStandardDirectoryPath(DirID id, ZFPath& path) {
    // Other identifiers are not supported; they return false and leave the path untouched.
    if (id != kApplicationSupportDirectory)
        return false;
    wchar_t* folder = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) {
        // The system requires this block to be freed even after a failure; freeing a null pointer
        // does nothing.
        CoTaskMemFree(folder);
        return false;
    }
    path = ZFPath(ZFString(ZepNarrow(folder, wcslen(folder)).c_str()));
    CoTaskMemFree(folder);
    return true;
}

bool ZFFileUtils::WriteTextFile(const ZFPath& path, const ZFString& text, WriteMode mode) {
    if (!ZepPathLooksValid(path.native_string()))
        return false;
    ZFFile file(path.native_string());
    if (file.Open(ZFFile::kWrite | ZFFile::kCreate) != kZFNoErr)
        return false;
    // Opening keeps the old contents, so replacing cuts them to zero here. SetEOF puts the
    // position back to where it was, which is still the start after Open, so the write begins
    // there.
    const short placed = mode == kWriteAppend ? file.GoToEOF() : file.SetEOF(0);
    const bool ok = placed == kZFNoErr && file.Write(text.c_str(), text.size()) == kZFNoErr;
    file.Close();
    return ok;
}

ZFString ZepGetNewTempFilePath() {
    return ZFFileUtils::GetNewTempFilePath();
}

// ---------------------------------------------------------------- whole files

bool ZepReadBinaryFile(const ZFString& path, ZFBuffer& data) {
    if (!ZepPathLooksValid(path))
        return false;
    // GetLength throws instead of returning a code, and growing the buffer may throw as well.
    // Callers of this function see only true or false.
    try {
        ZFFile file(path);
        if (file.Open(ZFFile::kRead) != kZFNoErr)
            return false;
        const unsigned long long length = file.GetLength();
        // The size has to fit the buffer's unsigned long, so larger files are refused before the
        // narrowing cast could cut the number.
        if (length > 0xFFFFFFF0ull)
            return false;
        data.SetLength(static_cast<unsigned long>(length));
        // Read returns an error when it gets fewer bytes than asked, so a partly filled buffer is
        // cleared and not handed out. An empty file skips the read and succeeds with an empty
        // buffer.
        if (length > 0 &&
            file.Read(data.GetBytes(), static_cast<unsigned long>(length), nullptr) != kZFNoErr) {
            data.Clear();
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// A length of zero leaves an empty file, and bytes may then be null because Write returns before
// touching it.
bool ZepWriteBinaryFile(const ZFString& path, const void* bytes, unsigned long length) {
    if (!ZepPathLooksValid(path))
        return false;
    try {
        ZFFile file(path);
        if (file.Open(ZFFile::kWrite | ZFFile::kCreate) != kZFNoErr)
            return false;
        // The bytes become the whole file: nothing of a longer old file stays behind.
        return file.SetPosition(0) == kZFNoErr && file.Write(bytes, length) == kZFNoErr &&
               file.SetEOF(length) == kZFNoErr;
    } catch (...) {
        return false;
    }
}

bool ZepWriteBinaryFile(const ZFString& path, const ZFBuffer& data) {
    return ZepWriteBinaryFile(path, data.GetBytes(), data.GetLength());
}

bool ZepReadTextFile(const ZFString& path, unsigned& encoding, ZFString& text) {
    if (!ZepPathLooksValid(path))
        return false;
    ZFBuffer bytes;
    if (!ZepReadBinaryFile(path, bytes))
        return false;
    // Text and encoding are set only after the whole file has been read, so a failure leaves both
    // as they were.
    text = ZepHandleCharacterEncodings(bytes, encoding);
    return true;
}

// ---------------------------------------------------------------- folders and moves

bool ZFFileUtils::CreateDirectory(const ZFPath& path) {
    if (IsDirectory(path))
        return true;
    const ZFPath parent = path.branch_path();
    // Missing parents are made from the top down: for "a/b/c" with only "a" present, "a/b" comes
    // first. The result is not checked, since a missing parent makes the creation below fail
    // anyway.
    if (!parent.native_string().empty() && !Exists(parent))
        CreateDirectory(parent);
    const std::wstring wide = Wide(path);
    return !wide.empty() && CreateDirectoryW(wide.c_str(), nullptr) != 0;
}

// True means that no such file is left, so a file that was already missing counts as success, and
// so does an empty path.
bool ZFFileUtils::DeleteFile(const ZFPath& path) {
    const std::wstring wide = Wide(path);
    if (wide.empty())
        return true;
    if (DeleteFileW(wide.c_str()))
        return true;
    DWORD error = GetLastError();
    // "Access denied" can mean a folder or a read-only file. A folder is left alone; a file loses
    // the attribute and gets a second try.
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        if (DeleteFileW(wide.c_str()))
            return true;
        // The second attempt has an error of its own, and the final test must judge that one.
        error = GetLastError();
    }
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool ZFFileUtils::DeleteDirectory(const ZFPath& path) {
    const std::wstring wide = Wide(path);
    // Unlike DeleteFile, this reports a missing folder as a failure, because the last removal in
    // RemoveTree finds nothing.
    return !wide.empty() && RemoveTree(wide);
}

bool ZFFileUtils::DeletePath(const ZFPath& path) {
    // The existence test makes a missing path a failure here, although DeleteFile alone would call
    // it a success.
    if (!Exists(path))
        return false;
    if (IsDirectory(path))
        return DeleteDirectory(path);
    return DeleteFile(path);
}

bool ZepCreateDirectory(const ZFString& path) {
    return ZFFileUtils::CreateDirectory(ZFPath(path));
}

bool ZepDeleteFile(const ZFString& path) {
    return ZFFileUtils::DeleteFile(ZFPath(path));
}

bool ZepDeleteDirectory(const ZFString& path) {
    return ZFFileUtils::DeleteDirectory(ZFPath(path));
}

bool ZepMoveFile(const ZFString& source, const ZFString& destination, ZFFileConflictMode mode) {
    if (source.empty() || destination.empty())
        return false;
    const ZFPath s(source);
    const ZFPath d(destination);
    ZFPath t = d;
    // A folder as destination means "into it": moving "a/x.txt" to the folder "b" aims at
    // "b/x.txt".
    if (ZFFileUtils::IsDirectory(t))
        t = d / ZFPath(s.leaf());
    // The source is checked as well, so that a move that cannot work does not delete the file in
    // its way.
    if (ZFFileUtils::Exists(s) && ZFFileUtils::Exists(t)) {
        if (mode == kFileConflictReplace) {
            // A folder in the way is never removed: the move then fails.
            if (!ZFFileUtils::IsDirectory(t))
                ZFFileUtils::DeleteFile(t);
        } else if (mode == kFileConflictKeepBoth) {
            const ZFString base = s.basename();
            const ZFString ext = LeafExtension(s.leaf());
            // Numbers are tried from 1 until a name is free: with "x.txt" and "x 1.txt" taken, the
            // file becomes "x 2.txt". The extension is kept without its dot, so the dot is added
            // again.
            for (unsigned long n = 1;; ++n) {
                ZFString name;
                name.format("%s %lu", base.c_str(), n);
                if (!ext.empty()) {
                    name += ZFString(".");
                    name += ext;
                }
                const ZFPath candidate = d / ZFPath(name);
                if (!ZFFileUtils::Exists(candidate)) {
                    t = candidate;
                    break;
                }
            }
        }
    }
    const std::wstring from = ZepWide(source);
    const std::wstring to = Wide(t);
    // MoveFileW does not overwrite. With any other mode, or with a folder in the way, a name
    // already taken makes it fail and both items stay as they are.
    return !from.empty() && !to.empty() && MoveFileW(from.c_str(), to.c_str()) != 0;
}

// ---------------------------------------------------------------- listings

unsigned long ZFFileUtils::GetFolderContents(const ZFPath& folder, const ZFString& pattern,
                                             std::vector<ZFPath>& items) {
    // The list is emptied before any check, so after a failure it holds nothing from an earlier
    // call. Zero stands for a missing folder as well as for no match.
    items.clear();
    if (!IsDirectory(folder))
        return 0;
    // The system does the matching, so the pattern follows its wildcard rules. The items come in
    // the order the file system gives them, unsorted.
    const std::wstring wide = Wide(folder) + L"\\" + ZepWide(pattern);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(wide.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        const std::wstring name = found.cFileName;
        // Hidden items are left out of the list and of the count.
        if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            continue;
        items.push_back(folder / ZFPath(ZFString(ZepNarrow(name).c_str())));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return static_cast<unsigned long>(items.size());
}

// ---------------------------------------------------------------- identifiers

ZFGuid::ZFGuid() {
    GUID guid;
    // On failure the text stays empty, which callers can test for.
    if (CoCreateGuid(&guid) != S_OK)
        return;
    // Two braces, 32 hexadecimal digits and four hyphens make 38 characters, plus the terminating
    // null.
    char text[39];
    snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
             guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
             guid.Data4[6], guid.Data4[7]);
    fText = ZFString(text);
}
