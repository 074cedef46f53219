// Writing a signed file in place: a temporary file beside it, then a rename.
#include "ZepReplaceFile.h"

#include "ZepInterruptCleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// Writes all bytes, going on after short writes; false on any error.
bool WriteAll(int fd, const void* bytes, size_t length) {
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Replaces the file at `path` with its first `contentLength` bytes + trailer:
// the new bytes go to a temporary file beside it, copied a piece at a time,
// which takes the old file's place only once every write has succeeded.
bool ZepReplaceFileWith(const std::string& given, ZFFile& source, unsigned long long contentLength,
                        const std::string& trailer) {
    // A link stays a link: the file it names is the one that gets signed.
    char* resolved = realpath(given.c_str(), nullptr);
    if (!resolved)
        return false;
    const std::string path(resolved);
    free(resolved);
    struct stat original;
    if (stat(path.c_str(), &original) != 0)
        return false;
    std::string temp = path + ".XXXXXX";
    int fd = -1;
    // An interrupted run leaves no half-written copy behind; no signal may
    // come between making the file and registering it.
    std::optional<ZepRemoveOnInterrupt> cleanup;
    {
        ZepDeferInterrupts registering;
        fd = mkstemp(temp.data());
        if (fd >= 0)
            cleanup.emplace(temp, false);
    }
    if (fd < 0)
        return false;
    // Keep the owner too, where we may (signing as root must not hand the
    // package to root); an ordinary user's file is already theirs.
    if (fchown(fd, original.st_uid, original.st_gid) != 0 && geteuid() == 0) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    bool ok = source.SetPosition(0) == kZFNoErr;
    std::vector<char> buffer(
        static_cast<size_t>(std::min<unsigned long long>(contentLength, 256 * 1024)));
    for (unsigned long long done = 0; ok && done < contentLength;) {
        const auto n = static_cast<unsigned long>(
            std::min<unsigned long long>(contentLength - done, buffer.size()));
        ok = source.Read(buffer.data(), n, nullptr) == kZFNoErr && WriteAll(fd, buffer.data(), n);
        done += n;
    }
    ok = ok && WriteAll(fd, trailer.data(), trailer.size()) &&
         fchmod(fd, original.st_mode & 07777) == 0 && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}
