/*
 * Looks up users and copies, moves and removes paths for the agent, which may be running as root.
 * A copy walks the tree by open folder descriptors and single names, so a folder swapped for a
 * link on the way is not followed. Copies and moves both drop the set-user-id and set-group-id
 * bits. A move tries a rename first and copies, then removes, only across file systems. Failures
 * come back as false without a reason.
 */
#include "AgentFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Deeper trees are refused rather than risking the stack.
constexpr int kMaxDepth = 256;
// With these masked out, mode 04755 becomes 0755, while the sticky bit of 01777 stays.
constexpr mode_t kDropped = S_ISUID | S_ISGID;

// Closes a descriptor when it goes out of scope.
class FD {
public:
    explicit FD(int fd = -1) : fFd(fd) {}
    ~FD() {
        if (fFd >= 0)
            close(fFd);
    }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // since.
    FD(const FD&) = delete;
    FD& operator=(const FD&) = delete;
    int get() const { return fFd; }

private:
    int fFd;
};

// A null entry means that the lookup worked but nobody matched; `out` is then left as it was.
bool FillUser(const passwd* pw, AgentUser& out) {
    if (!pw)
        return false;
    out.known = true;
    out.uid = pw->pw_uid;
    out.gid = pw->pw_gid;
    out.name = pw->pw_name ? pw->pw_name : "";
    out.home = pw->pw_dir ? pw->pw_dir : "";
    return true;
}

// Splits a path into its folder and last component; "a/" gives "a" and "".
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    std::string trimmed = path;
    // Trailing slashes go first, so "/a/b/" gives "/a" and "b". A lone "/" is kept and gives "/"
    // and an empty name, which IsPlainName refuses.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    // A bare "x" lies in the current folder. For "/x" the part before the slash is empty and could
    // not be opened, so the root is named outright.
    if (slash == std::string::npos) {
        folder = ".";
        name = trimmed;
    } else {
        folder = slash == 0 ? "/" : trimmed.substr(0, slash);
        name = trimmed.substr(slash + 1);
    }
}

// The name must be one step inside its folder: ".." would lead to the parent, and "." or an empty
// name to the folder itself.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// write may take only part of the data, so the loop goes on from where it stopped. An interrupted
// call is repeated; a return of 0 fails, as repeating it might never end.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Goes by the end of the file, not by a size read earlier, so a file that grows or shrinks
// meanwhile is copied up to the end that read meets.
bool CopyBytes(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(n)))
            return false;
    }
}

// Owner, mode without the dropped bits, then times, on an open descriptor.
bool FinishItem(int fd, const struct stat& st, bool keepOwner) {
    // The owner is set while the item still has its private mode, so the source's wider mode never
    // applies under the wrong owner.
    if (keepOwner && fchown(fd, st.st_uid, st.st_gid) != 0)
        return false;
    if (fchmod(fd, st.st_mode & 07777 & ~kDropped) != 0)
        return false;
    timespec times[2] = {st.st_atim, st.st_mtim};
    return futimens(fd, times) == 0;
}

// Declared ahead because it and CopyFolderEntries call each other, once for each level of folders.
bool CopyAt(int srcDir, const char* srcName, int dstDir, const char* dstName, bool keepOwner,
            int depth, bool* created = nullptr);

bool CopyFolderEntries(int srcFd, int dstFd, bool keepOwner, int depth) {
    // closedir also closes the descriptor it was given, so the listing gets a duplicate and srcFd
    // stays open for the copies below. Both share one read position, so srcFd must not have been
    // listed before.
    int listFd = dup(srcFd);
    if (listFd < 0)
        return false;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return false;
    }
    // The names are gathered and the listing closed before going deeper, which keeps fewer
    // descriptors open at each level.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared here and read before closedir can change it.
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    bool ok = errno == 0;
    closedir(dir);
    for (const std::string& name : names) {
        if (!ok)
            break;
        ok = CopyAt(srcFd, name.c_str(), dstFd, name.c_str(), keepOwner, depth + 1);
    }
    return ok;
}

// `created`, when given, is set once the item itself exists at the
// destination, so that a failed copy removes only what it made.
bool CopyAt(int srcDir, const char* srcName, int dstDir, const char* dstName, bool keepOwner,
            int depth, bool* created) {
    // The top item has depth 0, so depth 256 is still copied and an item at 257 fails the whole
    // copy.
    if (depth > kMaxDepth)
        return false;
    struct stat st;
    if (fstatat(srcDir, srcName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;

    if (S_ISLNK(st.st_mode)) {
        // One byte more than the link's text: for "abc" the buffer holds 4, readlinkat gives 3 and
        // index 3 takes the closing zero. A result that fills the buffer may have been cut, so it
        // is refused. A reported size of 0 makes room for PATH_MAX.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlinkat(srcDir, srcName, target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size())
            return false;
        target[static_cast<size_t>(n)] = '\0';
        if (symlinkat(target.data(), dstDir, dstName) != 0)
            return false;
        if (created)
            *created = true;
        if (keepOwner && fchownat(dstDir, dstName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        timespec times[2] = {st.st_atim, st.st_mtim};
        // The result is not looked at: a link that keeps its new times still counts as copied,
        // unlike a file or folder.
        utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);
        return true;
    }

    if (S_ISREG(st.st_mode)) {
        // O_NONBLOCK keeps the open from hanging if the name has become a pipe since the first
        // look. The second stat tells what was really opened, and its owner, mode and times are
        // the ones passed on.
        FD in(openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat opened;
        if (in.get() < 0 || fstat(in.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
            return false;
        // O_EXCL fails if anything has the name, even a dangling link, so nothing is overwritten.
        // Mode 0600 keeps the contents private until FinishItem.
        FD out(openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            return false;
        if (created)
            *created = true;
        return CopyBytes(in.get(), out.get()) && FinishItem(out.get(), opened, keepOwner);
    }

    if (S_ISDIR(st.st_mode)) {
        FD in(openat(srcDir, srcName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0)
            return false;
        // Starts writable for its owner, since a source folder of mode 0555 would otherwise refuse
        // its own entries.
        if (mkdirat(dstDir, dstName, 0700) != 0)
            return false;
        if (created)
            *created = true;
        FD out(openat(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (out.get() < 0)
            return false;
        struct stat opened;
        if (fstat(in.get(), &opened) != 0)
            return false;
        // The folder is finished after its entries, because each new entry changes its
        // modification time.
        return CopyFolderEntries(in.get(), out.get(), keepOwner, depth) &&
               FinishItem(out.get(), opened, keepOwner);
    }
    // Devices, pipes and sockets are not copied.
    return false;
}

// Whether `inner` is `outer` or lies inside it, both resolved.
bool IsWithin(const std::string& inner, const std::string& outer) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(inner, ec);
    if (ec)
        return false;
    fs::path b = fs::canonical(outer, ec);
    if (ec)
        return false;
    std::string as = a.string(), bs = b.string();
    // The slash after the common part decides: "/a/bc" begins with "/a/b" but is not inside it,
    // while "/a/b/c" is. The root already ends in its slash.
    return as == bs || (as.size() > bs.size() && as.compare(0, bs.size(), bs) == 0 &&
                        (bs == "/" || as[bs.size()] == '/'));
}

// Drops the set-user-id and set-group-id bits everywhere in a tree, links
// neither followed nor changed. The walk goes through descriptors of the
// folders it has opened, so a folder inside the tree swapped for a link
// while it runs cannot lead it to files outside; devices, pipes and sockets
// are never opened.
void DropSpecialBitsAt(int dirFd, const char* name, int depth) {
    if (depth > kMaxDepth)
        return;
    struct stat seen;
    if (fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode))
        return;
    FD fd(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    // Device and inode must match the first look, so an item put under the name in between is left
    // alone.
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || st.st_dev != seen.st_dev ||
        st.st_ino != seen.st_ino)
        return;
    if (st.st_mode & kDropped)
        fchmod(fd.get(), st.st_mode & 07777 & ~kDropped);
    if (!S_ISDIR(st.st_mode))
        return;
    // As in CopyFolderEntries, the listing gets a duplicate, because fd is the base for opening
    // the entries.
    int listFd = dup(fd.get());
    if (listFd < 0)
        return;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            names.push_back(entryName);
    }
    closedir(dir);
    for (const std::string& entryName : names)
        DropSpecialBitsAt(fd.get(), entryName.c_str(), depth + 1);
}

void DropSpecialBits(const std::string& path) {
    DropSpecialBitsAt(AT_FDCWD, path.c_str(), 0);
}

} // namespace

bool LookUpUser(uid_t uid, AgentUser& out) {
    // The entry's strings point into this buffer, so it has to live until FillUser has copied
    // them. An entry too large for it fails the lookup.
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0)
        return false;
    return FillUser(found, out);
}

bool LookUpUserByName(const std::string& name, AgentUser& out) {
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0)
        return false;
    return FillUser(found, out);
}

// Links are followed, so a link whose target is gone counts as missing, and so does a path that
// may not be reached.
bool PathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool CopyPath(const std::string& source, const std::string& destination, bool keepOwner) {
    std::string srcFolder, srcName, dstFolder, dstName;
    SplitPath(source, srcFolder, srcName);
    SplitPath(destination, dstFolder, dstName);
    if (!IsPlainName(srcName) || !IsPlainName(dstName))
        return false;
    // A folder copied into itself would never end.
    if (IsWithin(dstFolder, source))
        return false;
    FD srcDir(open(srcFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FD dstDir(open(dstFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (srcDir.get() < 0 || dstDir.get() < 0)
        return false;
    struct stat existing;
    // Anything at the destination, even a dangling link, refuses the copy; folders are not merged.
    if (fstatat(dstDir.get(), dstName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    bool created = false;
    if (CopyAt(srcDir.get(), srcName.c_str(), dstDir.get(), dstName.c_str(), keepOwner, 0,
               &created))
        return true;
    // Only what this copy made is taken away: an item that appeared at the
    // destination after the test above belongs to someone else.
    if (created)
        RemovePath(destination);
    return false;
}

bool MovePath(const std::string& source, const std::string& destination, bool keepOwner) {
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        // A rename brings the mode along unchanged, so the bits are dropped afterwards. The copy
        // below needs no such step.
        DropSpecialBits(destination);
        return true;
    }
    if (errno == EINVAL) {
        // A file system without the no-replace rename.
        struct stat existing;
        if (lstat(destination.c_str(), &existing) == 0)
            return false;
        // If this fails, its errno replaces EINVAL, so an EXDEV from here still leads to the copy.
        if (rename(source.c_str(), destination.c_str()) == 0) {
            DropSpecialBits(destination);
            return true;
        }
    }
    // Different file systems are the one failure that copying can solve; a taken destination,
    // EEXIST, ends here.
    if (errno != EXDEV)
        return false;
    if (!CopyPath(source, destination, keepOwner))
        return false;
    // The copy is complete; a source that cannot be removed fails the move
    // but keeps both.
    return RemovePath(source);
}

bool RemovePath(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (!ec)
        return true;
    // After an error the path itself has the last word: if it is gone, or its parent is no folder,
    // it counts as removed.
    struct stat st;
    return lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string ExpandTilde(const std::string& path, const AgentUser& user) {
    if (path.empty() || path[0] != '~')
        return path;
    size_t slash = path.find('/');
    // For "~guest/docs" the slash is at 6, so the name is the 5 characters "guest" and the rest
    // "/docs". A bare "~" leaves both empty.
    std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    AgentUser owner;
    if (name.empty()) {
        // Without a known home the path goes back unchanged, its tilde then being part of an
        // ordinary name.
        if (!user.known || user.home.empty())
            return path;
        owner = user;
    } else if (!LookUpUserByName(name, owner) || owner.home.empty()) {
        return path;
    }
    std::string home = owner.home;
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // With home "/" the rest "/docs" stands alone instead of becoming "//docs"; with no rest the
    // result is "/".
    return home == "/" && !rest.empty() ? rest : home + rest;
}
