/*
 * Wraps the system and GLib calls the converter needs on Linux: reading folders, making temporary
 * items, setting permissions, and moving bytes through owned file descriptors. Failure is reported
 * by return value, as false, an empty string or, for a path that cannot be resolved, the path
 * itself. The input, output and folder classes each hold one descriptor, where a negative number
 * means nothing is open, and opening again closes the old one first. Reads and writes loop until
 * the full count is moved. The last part answers questions about the platform and its usual
 * folders.
 */
#include "ConverterPlatform.h"

#include "ConverterUtilities.h"
#include "ZepUtils.h"

#include <glib.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <cstring>
#include <vector>

// Gives the names in the order the system returns them, unsorted. An empty folder gives true with
// no entries; a failure partway gives false and drops what was gathered, so a partial list is not
// taken for a whole one.
bool ConverterReadFolder(const std::string& folder, std::vector<ConverterFolderEntry>& entries) {
    entries.clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    // This descriptor belongs to `dir`, and closedir releases it, so it must not be closed on its
    // own.
    const int fd = dirfd(dir);
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it
    // must be 0 before each call.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        // Leaves out "." and ".." and with them all hidden names.
        if (entry->d_name[0] == '.')
            continue;
        ConverterFolderEntry item;
        item.name = entry->d_name;
        unsigned char type = entry->d_type;
        // Some file systems do not report a type with the name. The status call then asks without
        // following links, so a link stays a link; if it fails too, the entry becomes kOther.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISREG(st.st_mode)   ? DT_REG
                       : S_ISDIR(st.st_mode) ? DT_DIR
                       : S_ISLNK(st.st_mode) ? DT_LNK
                                             : DT_UNKNOWN;
        }
        item.kind = type == DT_REG   ? ConverterFolderEntry::kFile
                    : type == DT_DIR ? ConverterFolderEntry::kFolder
                    : type == DT_LNK ? ConverterFolderEntry::kLink
                                     : ConverterFolderEntry::kOther;
        entries.push_back(std::move(item));
        // The status call or the allocation above may have left an error number behind.
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    const bool complete = errno == 0;
    closedir(dir);
    if (!complete)
        entries.clear();
    return complete;
}

// For "out/h.wgt" the pattern is "out/.h.wgt.XXXXXX", with the X's replaced by mkstemp. Staying in
// the same folder keeps a later rename within one file system. The empty file exists on return and
// is the caller's to rename or remove.
std::string ConverterMakeTempFileBeside(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "." + leaf + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return std::string();
    close(fd);
    return pattern;
}

void ConverterSetUsualPermissions(const std::string& path, bool folder) {
    // The mask can be read only by setting it, so it is put back at once. chmod does not apply it
    // by itself: with 022 a file gets 0644 and a folder 0755.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(path.c_str(), (folder ? 0777 : 0666) & ~mask);
}

bool ConverterCopyPermissions(const std::string& model, const std::string& path) {
    struct stat existing;
    if (stat(model.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode))
        return false;
    // Keeps the permission, set-id and sticky bits and drops the file type bits.
    return chmod(path.c_str(), existing.st_mode & 07777) == 0;
}

// realpath allocates the result, which is freed here. A path that does not exist cannot be
// resolved and comes back unchanged.
std::string ConverterResolvedPath(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string result(resolved);
    free(resolved);
    return result;
}

std::string ConverterMakeTempFolder(const std::string& folder, const std::string& prefix) {
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return std::string();
    return pattern;
}

// Looks at the link itself, so a link whose target is gone still counts.
bool ConverterIsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool ConverterRename(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

// A file that is already gone counts as removed.
bool ConverterRemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Compares device and inode, so different spellings, symbolic links and hard links to one file all
// match. A path that cannot be examined matches nothing.
bool ConverterSameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Asks the password database for the effective user and does not look at HOME.
std::string ConverterHomeFolder() {
    struct passwd* entry = getpwuid(geteuid());
    if (entry == nullptr || entry->pw_dir == nullptr)
        return std::string();
    return entry->pw_dir;
}

ConverterOutputFile::~ConverterOutputFile() {
    Close();
}

bool ConverterOutputFile::Create(const std::string& path) {
    Close();
    // A symbolic link as the last component makes this fail instead of being written through; an
    // existing file is emptied.
    fDescriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fDescriptor >= 0;
}

bool ConverterOutputFile::Write(const char* bytes, unsigned long count) {
    while (count > 0) {
        // The system may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = write(fDescriptor, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        count -= static_cast<unsigned long>(n);
    }
    return true;
}

bool ConverterOutputFile::Close() {
    if (fDescriptor < 0)
        return true;
    // Some file systems report a failed write only here. The descriptor is forgotten either way,
    // since Linux releases it even when close fails.
    const bool ok = close(fDescriptor) == 0;
    fDescriptor = -1;
    return ok;
}

bool ConverterOutputFile::CopyFrom(const ConverterInputFile& source, unsigned long long offset,
                                   unsigned long long count) {
    auto position = static_cast<off_t>(offset);
    while (count > 0) {
        const size_t chunk = static_cast<size_t>(std::min<unsigned long long>(count, 1ull << 30));
        // The null output offset makes the kernel advance the output's own position, so the
        // buffered Write below continues exactly where this copy stopped. The source's position is
        // not moved.
        const ssize_t n =
            copy_file_range(source.fDescriptor, &position, fDescriptor, nullptr, chunk, 0);
        if (n > 0) {
            count -= static_cast<unsigned long long>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Whatever stopped the kernel copy (file systems that cannot copy
        // between these files, some that answer 0 instead, a sandbox that
        // forbids the call), the rest goes through a buffer: a source that
        // ended early or a write that fails is then reported from there.
        std::vector<char> buffer(static_cast<size_t>(std::min<unsigned long long>(count, 1 << 20)));
        // Finishes the whole remainder: 2.5 MiB goes as 1, 1 and 0.5 MiB. The count is then 0,
        // which also ends the outer loop.
        while (count > 0) {
            const auto n2 =
                static_cast<unsigned long>(std::min<unsigned long long>(count, buffer.size()));
            if (!source.ReadAt(static_cast<unsigned long long>(position), buffer.data(), n2) ||
                !Write(buffer.data(), n2))
                return false;
            position += static_cast<off_t>(n2);
            count -= n2;
        }
    }
    return true;
}

// Closes what `fd` holds and opens `path` in its place.
static bool Reopen(int& fd, const std::string& path, int flags) {
    if (fd >= 0)
        close(fd);
    fd = open(path.c_str(), flags | O_CLOEXEC);
    return fd >= 0;
}

ConverterInputFile::~ConverterInputFile() {
    if (fDescriptor >= 0)
        close(fDescriptor);
}

bool ConverterInputFile::Open(const std::string& path) {
    return Reopen(fDescriptor, path, O_RDONLY);
}

// Opens `name` in the folder `at` (or a path, with AT_FDCWD) as a regular file.
static int OpenRegularAt(int at, const char* name, unsigned long long& length) {
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer.
    const int fd = openat(at, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    // Examines the opened file, not its name, so a swap between the check and the open cannot
    // matter.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    length = static_cast<unsigned long long>(st.st_size);
    return fd;
}

ConverterFolder::~ConverterFolder() {
    if (fDescriptor >= 0)
        close(fDescriptor);
}

bool ConverterFolder::Open(const std::string& path) {
    return Reopen(fDescriptor, path, O_RDONLY | O_DIRECTORY);
}

bool ConverterFolder::OpenRegular(const std::string& name, ConverterInputFile& file,
                                  unsigned long long& length) {
    if (file.fDescriptor >= 0)
        close(file.fDescriptor);
    // Without an open folder nothing is tried, as an absolute name would make openat ignore the
    // folder. The file's earlier descriptor is closed even when this fails.
    file.fDescriptor = fDescriptor < 0 ? -1 : OpenRegularAt(fDescriptor, name.c_str(), length);
    return file.fDescriptor >= 0;
}

bool ConverterInputFile::OpenRegular(const std::string& path, unsigned long long& length) {
    if (fDescriptor >= 0)
        close(fDescriptor);
    fDescriptor = OpenRegularAt(AT_FDCWD, path.c_str(), length);
    return fDescriptor >= 0;
}

bool ConverterInputFile::Read(char* buffer, unsigned long count) {
    while (count > 0) {
        const ssize_t n = read(fDescriptor, buffer, count);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before `count` bytes is a failure, and the buffer may then be partly filled.
        if (n <= 0)
            return false;
        buffer += n;
        count -= static_cast<unsigned long>(n);
    }
    return true;
}

// Reads at a given offset without moving the file's position, which lets CopyFrom use a const
// source.
bool ConverterInputFile::ReadAt(unsigned long long offset, char* buffer,
                                unsigned long count) const {
    while (count > 0) {
        const ssize_t n = pread(fDescriptor, buffer, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        count -= static_cast<unsigned long>(n);
        offset += static_cast<unsigned long long>(n);
    }
    return true;
}

// The converter keeps no log: it reports on its own streams.
void ZepLog(const char*, ...) {}

namespace {

// A user folder named by the desktop's settings, else the usual folder of
// that name in the home folder.
ZFString UserFolder(GUserDirectory which, const char* usual) {
    if (const char* folder = g_get_user_special_dir(which))
        return ZFString(folder);
    return ZFString((std::string(g_get_home_dir()) + "/" + usual).c_str());
}

ZFString DataFolder(const char* inside) {
    return ZFString((std::string(g_get_user_data_dir()) + "/" + inside).c_str());
}

// The running kernel's version as one number, in the form the kernel's own
// headers give it: major * 65536 + minor * 256 + patch level.
int KernelVersion() {
    struct utsname names;
    if (uname(&names) != 0)
        return -1;
    int major = 0, minor = 0, patch = 0;
    // Two numbers are enough: "6.8-rc1" leaves the patch level at 0.
    if (sscanf(names.release, "%d.%d.%d", &major, &minor, &patch) < 2)
        return -1;
    // "6.8.0-45-generic" gives 393216 + 2048 + 0 = 395264. The cap keeps a patch level above 255
    // from spilling into the minor number.
    return major * 65536 + minor * 256 + std::min(patch, 255);
}

} // namespace

// Both results are cleared first, so an unlisted value leaves them empty. Only the platform name
// fills `extra`.
void ZepGetPlatformInfo(ZEP_PLATFORM_INFO which, ZFString& value, ZFString& extra) {
    value.clear();
    extra.clear();
    switch (which) {
    case kZepPlatformName:
        value = "linux";
        extra.format("%d", KernelVersion());
        return;
    case kZepDocumentsFolder:
        value = UserFolder(G_USER_DIRECTORY_DOCUMENTS, "Documents");
        return;
    case kZepPicturesFolder:
        value = UserFolder(G_USER_DIRECTORY_PICTURES, "Pictures");
        return;
    case kZepMoviesFolder:
        value = UserFolder(G_USER_DIRECTORY_VIDEOS, "Videos");
        return;
    case kZepMusicFolder:
        value = UserFolder(G_USER_DIRECTORY_MUSIC, "Music");
        return;
    case kZepApplicationsFolder:
        value = DataFolder("applications");
        return;
    case kZepTemporaryFolder:
        value = g_get_tmp_dir();
        return;
    case kZepTrashFolder:
        value = DataFolder("Trash/files");
        return;
    case kZepDesktopFolder:
    case kZepUserDesktopFolder:
        value = UserFolder(G_USER_DIRECTORY_DESKTOP, "Desktop");
        return;
    case kZepWidgetsFolder:
        value = ConverterWidgetsFolder(ZFString(g_get_tmp_dir()));
        return;
    }
}
