// Writing a signed file in place: a temporary file beside it, then
// MoveFileExW over the old one.
#include "ZepReplaceFile.h"

#include "ZepInterruptCleanup.h"
#include "ZepWide.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// One WriteFile call takes a 32-bit count and may write less than asked, so each round offers at
// most 1 GiB and advances by what was really written. A round that writes nothing counts as
// failure, or the loop might never end.
bool WriteAll(HANDLE file, const char* bytes, size_t length) {
    while (length > 0) {
        DWORD done = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
        if (!WriteFile(file, bytes, chunk, &done, nullptr) || done == 0)
            return false;
        bytes += done;
        length -= done;
    }
    return true;
}

} // namespace

// The new file is the first contentLength bytes of source followed by tail. The target must
// already exist, because its attributes are carried over to the replacement.
bool ZepReplaceFileWith(const std::string& path, ZFFile& source, unsigned long long contentLength,
                        const std::string& tail) {
    const std::wstring target = ZepWide(path);
    if (target.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // The temporary file lies in the target's folder, so that the final move
    // stays on one volume.
    const size_t slash = target.find_last_of(L"\\/");
    // The separator stays on the folder: C:\b.txt gives C:\, where C: alone would mean the current
    // folder of that drive.
    const std::wstring folder = slash == std::wstring::npos ? L"." : target.substr(0, slash + 1);
    wchar_t temp[MAX_PATH + 1];
    if (GetTempFileNameW(folder.c_str(), L"zep", 0, temp) == 0)
        return false;
    std::optional<ZepRemoveOnInterrupt> cleanup;
    {
        // The constructor called below takes the same lock again on this thread, which works
        // because the mutex is recursive.
        ZepDeferInterrupts registering;
        cleanup.emplace(ZepNarrow(temp, wcslen(temp)), false);
    }
    // GetTempFileNameW with a unique number of 0 has already created the file, so it is opened as
    // an existing one.
    HANDLE out = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        DeleteFileW(temp);
        return false;
    }
    bool ok = source.SetPosition(0) == kZFNoErr;
    std::vector<char> buffer(
        static_cast<size_t>(std::min<unsigned long long>(contentLength, 256 * 1024)));
    for (unsigned long long done = 0; ok && done < contentLength;) {
        const auto n = static_cast<unsigned long>(
            std::min<unsigned long long>(contentLength - done, buffer.size()));
        ok = source.Read(buffer.data(), n, nullptr) == kZFNoErr && WriteAll(out, buffer.data(), n);
        done += n;
    }
    ok = ok && WriteAll(out, tail.data(), tail.size()) && FlushFileBuffers(out);
    // The handle was opened without sharing, so it must be closed before the file can be moved or
    // deleted.
    CloseHandle(out);
    // The source must let go of the file before it can be replaced.
    source.Close();
    if (ok) {
        SetFileAttributesW(temp, attributes & ~FILE_ATTRIBUTE_DIRECTORY);
        if (MoveFileExW(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
    }
    DeleteFileW(temp);
    return false;
}
