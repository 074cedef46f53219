// File utilities over POSIX.
#include "ZFFileUtils.h"

#include "ZFFile.h"
#include "ZepTextEncoding.h"
#include "ZepUtils.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths go to the POSIX calls as a byte string of their own, so the result stays valid after the
// ZFPath is gone. It ends at the first NUL, and an empty path gives an empty string, which several
// callers test for before any system call.
std::string Native(const ZFPath& path) {
    return path.native_string().c_str();
}

// A ZFString from bytes the file system gave us; false when they are not UTF-8.
bool ToZFString(const char* bytes, ZFString& out) {
    // The constructor throws before the assignment happens, so on failure `out` keeps its earlier
    // value. Callers that pass a fresh string and ignore the result therefore end up with empty
    // text.
    try {
        out = ZFString(bytes);
        return true;
    } catch (const ZFString::InvalidEncoding&) {
        return false;
    }
}

// Uses lstat, so a link counts even when what it points to is gone. Exists follows links and would
// call such a name free.
bool LExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The extension of a name: the text after its last ".", empty without one.
ZFString LeafExtension(const ZFString& leaf) {
    // The search runs from the end, so "notes.tar.gz" finds the dot at 9 and yields "gz". A
    // leading dot counts too: ".profile" yields "profile", while "notes." yields an empty
    // extension.
    int dot = leaf.rfind(ZFString("."), -1);
    if (dot < 0)
        return ZFString();
    return leaf.substr(static_cast<unsigned long>(dot) + 1, -1);
}

// "docs/a.txt" gives "docs", "a.txt" gives "." and "/a.txt" gives "/". The root needs its own case
// because cutting at position 0 would leave an empty string.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A path ending in a slash has an empty leaf: "docs/" gives "".
std::string LeafOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- the private temporary folder

std::once_flag sTempOnce;
// Written once, inside the call_once of TempFolder, and empty for good if the folder could not be
// made.
std::string sTempFolder;
std::atomic<unsigned long> sTempCounter{0};

// Runs at exit, and is registered only after the folder was really created.
void RemoveTempFolder() {
    if (!sTempFolder.empty())
        rmdir(sTempFolder.c_str()); // only when empty: files left there are someone's
}

// Creates the folder on first use, and call_once makes other threads wait until the name is set. A
// failed attempt is not repeated: every later call returns the same empty string, which callers
// must check.
const std::string& TempFolder() {
    std::call_once(sTempOnce, [] {
        const char* base = getenv("TMPDIR");
        // A relative TMPDIR is ignored, since its meaning would shift with each change of the
        // current directory.
        if (!base || base[0] != '/')
            base = "/tmp";
        std::string pattern = std::string(base) + "/tessellar-XXXXXX";
        // mkdtemp writes the chosen letters over the X's, so it needs a writable buffer with its
        // own terminating NUL.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) {
            sTempFolder = buffer.data();
            atexit(RemoveTempFolder);
        }
    });
    return sTempFolder;
}

// ---- copying

bool CopyItem(const std::string& source, const std::string& target, bool followLink);

bool CopyRegularFile(const std::string& source, int targetFd, mode_t mode) {
    // Only `in` is opened and closed here. The target descriptor belongs to the caller, who must
    // close it and check that result too.
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        // A signal can interrupt a read before any data arrives; that is no error, and the read is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero means the end of the file and a complete copy; a negative count is a read
            // error.
            ok = n == 0;
            break;
        }
        ssize_t done = 0;
        // write may take fewer bytes than offered. If it takes 40000 of 65536, the next round
        // offers the remaining 25536 from offset 40000.
        while (done < n) {
            ssize_t w = ::write(targetFd, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // Permissions come last, so the file keeps the narrow mode it was created with while data is
    // still arriving. The mask drops the file type bits: 0100644 becomes 0644. Unlike a mode given
    // to open, this one is not reduced by the umask.
    if (ok && fchmod(targetFd, mode & 07777) != 0)
        ok = false;
    return ok;
}

// Copies source to a target that does not exist yet.
bool CopyItem(const std::string& source, const std::string& target, bool followLink) {
    struct stat st;
    // followLink matters for the top item only. A failure can leave part of a folder behind at the
    // target, so the caller has to clear it away.
    if ((followLink ? stat(source.c_str(), &st) : lstat(source.c_str(), &st)) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        // One byte more than the reported length, so that a result filling the whole buffer shows
        // the link grew since lstat and the text may be cut off. It also leaves room for the NUL,
        // which readlink does not write.
        std::vector<char> link(static_cast<size_t>(st.st_size) + 1);
        ssize_t n = readlink(source.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size())
            return false;
        link[static_cast<size_t>(n)] = '\0';
        return symlink(link.data(), target.c_str()) == 0;
    }
    if (S_ISREG(st.st_mode)) {
        // O_EXCL makes the open fail if anything, even a link, already has this name, so nothing
        // existing is written through.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = CopyRegularFile(source, fd, st.st_mode);
        // Some file systems report a failed write only at close, so the copy counts as good only
        // after this succeeds.
        if (::close(fd) != 0)
            ok = false;
        return ok;
    }
    if (S_ISDIR(st.st_mode)) {
        // The new folder starts writable by its owner. With the source's mode set straight away, a
        // read-only folder such as 0555 would refuse its own contents; the chmod after the loop
        // applies the real mode.
        if (mkdir(target.c_str(), 0700) != 0)
            return false;
        DIR* dir = opendir(source.c_str());
        if (!dir)
            return false;
        bool ok = true;
        while (struct dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            // Links inside a folder are copied as links whatever the caller asked for, so a link
            // pointing back up the tree cannot make the recursion endless.
            if (!CopyItem(source + "/" + entry->d_name, target + "/" + entry->d_name, false)) {
                ok = false;
                break;
            }
        }
        closedir(dir);
        if (ok && chmod(target.c_str(), st.st_mode & 07777) != 0)
            ok = false;
        return ok;
    }
    return false; // devices, pipes and sockets are not copied
}

// remove handles files and empty folders alike. A nonzero result stops the nftw walk, so
// RemoveTree fails at the first entry it cannot delete.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path) == 0 ? 0 : -1;
}

// A missing path is a failure here, unlike in DeleteFile. A link to a folder is unlinked itself
// and its target is left alone, because lstat does not see it as a folder.
bool RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0;
    // FTW_DEPTH visits the contents before their folder, which must be empty to be removed.
    // FTW_PHYS keeps the walk from following links, which would delete files outside the tree. 32
    // limits the folders held open at once.
    return nftw(path.c_str(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS) == 0;
}

// A name for a temporary sibling of `target` in the same folder, so that the
// final rename stays on one file system.
std::string SiblingTemplate(const std::string& target) {
    // For "docs/a.txt" this gives "docs/.a.txt.XXXXXX". The leading dot also keeps an unfinished
    // copy out of LocateFirstFileMatching, which skips such names.
    return DirectoryOf(target) + "/." + LeafOf(target) + ".XXXXXX";
}

// Copies `source` next to `target` under a fresh name; the name, or empty.
std::string CopyToSibling(const std::string& source, const std::string& target, bool followLink) {
    struct stat st;
    // The type found here chooses the way the name is reserved: folder, regular file, or anything
    // else. With followLink, a link to a file is copied as that file.
    if ((followLink ? stat(source.c_str(), &st) : lstat(source.c_str(), &st)) != 0)
        return std::string();
    std::string pattern = SiblingTemplate(target);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (S_ISDIR(st.st_mode)) {
        if (!mkdtemp(name.data()))
            return std::string();
        std::string temp = name.data();
        rmdir(temp.c_str()); // CopyItem creates it again with the source's contents
        // A half-made tree is removed before reporting failure, so a caller that gets an empty
        // name has nothing to clean up.
        if (!CopyItem(source, temp, followLink)) {
            RemoveTree(temp);
            return std::string();
        }
        return temp;
    }
    if (S_ISREG(st.st_mode)) {
        // mkstemp both picks the name and creates the file with owner-only access, so the data can
        // go straight into its descriptor.
        int fd = mkstemp(name.data());
        if (fd < 0)
            return std::string();
        bool ok = CopyRegularFile(source, fd, st.st_mode);
        if (::close(fd) != 0)
            ok = false;
        if (!ok) {
            unlink(name.data());
            return std::string();
        }
        return name.data();
    }
    // A link copied as a link: make it under a fresh name.
    int fd = mkstemp(name.data());
    if (fd < 0)
        return std::string();
    ::close(fd);
    // symlink refuses a name that exists, so the placeholder file has to go first. Pipes, sockets
    // and devices also come this way, and CopyItem then turns them down.
    unlink(name.data());
    if (!CopyItem(source, name.data(), false))
        return std::string();
    return name.data();
}

// Renames without replacing anything already at `target`.
bool RenameNoReplace(const std::string& source, const std::string& target) {
    // The kernel does the check and the rename as one step, so a file that appears at the last
    // moment is not overwritten.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the flag is not supported here. Other errors are real answers, such
    // as EEXIST for a name in use, or EXDEV, which MoveItem goes on to read from errno.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot refuse for us.
    if (LExists(target))
        return false;
    return rename(source.c_str(), target.c_str()) == 0;
}

// Puts a complete item at `target`. A file (or link) there is replaced when
// allowed; a folder there is never replaced.
bool Install(const std::string& item, const std::string& target, bool replace) {
    if (!replace)
        return RenameNoReplace(item, target);
    struct stat st;
    // With nothing at the target there is nothing to replace, so the strict rename is used and an
    // item that turns up in between is kept.
    if (lstat(target.c_str(), &st) != 0)
        return RenameNoReplace(item, target);
    // lstat sees a link to a folder as a link, so such a link can be replaced while a real folder
    // cannot.
    if (S_ISDIR(st.st_mode))
        return false;
    // rename replaces a file or link in one step: other processes see the old item or the new one,
    // not a gap. A link at the target is replaced itself, not the file it points to.
    if (rename(item.c_str(), target.c_str()) == 0)
        return true;
    // These two errors mean that one side is a folder and the other is not. For the rest there is
    // no other way in, and errno is left for MoveItem to read.
    if (errno != ENOTDIR && errno != EISDIR)
        return false;
    // A folder taking the place of a file: swap them, then drop the file.
    if (renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        unlink(item.c_str()); // the old file, now at the item's name
        return true;
    }
    if (unlink(target.c_str()) != 0)
        return false;
    return RenameNoReplace(item, target);
}

bool MoveItem(const std::string& source, const std::string& target, bool replace) {
    // A broken link can be moved as well, since only the link itself has to exist.
    if (!LExists(source))
        return false;
    bool moved;
    if (replace) {
        moved = Install(source, target, true);
    } else {
        moved = RenameNoReplace(source, target);
    }
    if (moved)
        return true;
    // This reads errno as the failed rename left it, so no call that could change it may be put in
    // between. EXDEV says source and target are on different file systems, where rename cannot
    // work.
    if (errno != EXDEV)
        return false;
    // Another file system: copy next to the target, put the copy in place, and
    // only then remove the source.
    std::string temp = CopyToSibling(source, target, false);
    if (temp.empty())
        return false;
    // If the copy cannot be put in place, it is removed and the source stays as it was.
    if (!Install(temp, target, replace)) {
        RemoveTree(temp);
        return false;
    }
    RemoveTree(source);
    return true;
}

// ---- wildcard matching

bool Match(const unsigned char* n, const unsigned char* p) {
    for (;;) {
        if (*p == 0)
            return *n == 0;
        // Once the name is used up only a "*" can still match, as it may stand for nothing. This
        // also means the cases below can read a real byte from the name.
        if (*n == 0 && *p != '*')
            return false;
        switch (*p) {
        case '?':
            ++n;
            ++p;
            break;
        case '*': {
            // A run of stars means the same as one, and merging them avoids needless recursion.
            while (*p == '*')
                ++p;
            if (*p == 0)
                return true;
            // If the pattern goes on with a plain byte, only places holding that byte are worth a
            // recursive try. For "a.tar.gz" against "*.gz" that is the two dots: the first fails
            // at "t" against "g", the second matches to the end.
            const bool ordinary = *p != '?' && *p != '[' && *p != '\\';
            for (; *n; ++n) {
                if (ordinary && *n != *p)
                    continue;
                if (Match(n, p))
                    return true;
            }
            // What follows the star needs at least one more byte, so running out of name is a
            // mismatch.
            return false;
        }
        case '[': {
            ++p;
            // Only "^" negates; a "!" is an ordinary member of the set.
            const bool negate = *p == '^';
            if (negate)
                ++p;
            // Ranges compare bytes as signed values, so bytes from 0x80 up count as negative and
            // sort below ASCII. "[a-c]" takes "b" because 97 <= 98 <= 99, but a range from "a" to
            // byte 0xC3, which is -61, is empty.
            const auto c = static_cast<signed char>(*n);
            bool matched = false;
            bool first = true;
            bool closed = false;
            while (!closed) {
                if (*p == 0)
                    return false; // the set is never closed
                // A "]" in first place, also straight after "^", is a member and does not close
                // the set: "[]a]" matches "]" or "a".
                if (*p == ']' && !first) {
                    ++p;
                    break;
                }
                // A backslash has no special meaning inside a set and is taken as a plain member.
                const unsigned char low = *p++;
                first = false;
                if (*p == '-' && p[1] != 0) {
                    const unsigned char high = p[1];
                    p += 2;
                    if (high == ']') {
                        // 'a-]': everything from the lower end up, and the set ends.
                        if (c >= static_cast<signed char>(low))
                            matched = true;
                        closed = true;
                    } else if (static_cast<signed char>(low) <= c &&
                               c <= static_cast<signed char>(high)) {
                        matched = true;
                    }
                } else if (*n == low) {
                    matched = true;
                }
            }
            // True when a plain set did not match or a negated one did; both end the attempt.
            if (matched == negate)
                return false;
            ++n;
            break;
        }
        case '\\':
            ++p;
            if (*p == 0) {
                // A backslash ending the pattern stands for itself.
                if (*n != '\\')
                    return false;
                ++n;
            } else {
                // An escaped byte is compared literally, so the pattern "\*" matches only a real
                // star.
                if (*n != *p)
                    return false;
                ++n;
                ++p;
            }
            break;
        default:
            if (*n != *p)
                return false;
            ++n;
            ++p;
            break;
        }
    }
}

} // namespace

// ---------------------------------------------------------------- queries

bool ZFFileUtils::Exists(const ZFPath& path) {
    // stat follows links, so a link whose target is gone does not exist by this test. An empty
    // path is false without a system call.
    std::string native = Native(path);
    struct stat st;
    return !native.empty() && stat(native.c_str(), &st) == 0;
}

bool ZFFileUtils::IsDirectory(const ZFPath& path) {
    std::string native = Native(path);
    struct stat st;
    return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ZFFileUtils::IsFile(const ZFPath& path) {
    // Whatever exists and is not a folder counts as a file, including pipes and devices.
    return Exists(path) && !IsDirectory(path);
}

bool ZFFileUtils::GetAttributes(const ZFPath& path, unsigned long& attributes) {
    attributes = 0;
    struct stat st;
    if (stat(Native(path).c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        attributes |= kAttributeDirectory;
    return true;
}

bool ZFFileUtils::GetLastModified(const ZFPath& path, long& time) {
    time = 0;
    struct stat st;
    // A path that cannot be read leaves the time at 0 and still gives true, so the result says
    // nothing about whether the file exists.
    if (stat(Native(path).c_str(), &st) == 0)
        time = static_cast<long>(st.st_mtime);
    return true;
}

ZFPath ZFFileUtils::GetCurrentDirectory() {
    // With a null buffer, glibc allocates one of the right size, which is freed below. A failed
    // call, or a name that is not UTF-8, ends in an empty path.
    char* cwd = getcwd(nullptr, 0);
    ZFString text;
    if (cwd) {
        ToZFString(cwd, text);
        free(cwd);
    }
    return ZFPath(text);
}

bool ZFFileUtils::GetStandardDirectoryPath(DirID id, ZFPath& path) {
    if (id != kApplicationSupportDirectory)
        return false;
    ZFString text;
    // The string belongs to GLib and must not be freed.
    ToZFString(g_get_user_data_dir(), text);
    path = ZFPath(text);
    return true;
}

void ZFFileUtils::SetCurrentDirectory(const ZFPath& path) {
    // The current directory belongs to the whole process, so a change here shifts relative paths
    // on every thread.
    if (chdir(Native(path).c_str()) != 0) {
        // No result: the caller finds the directory unchanged.
    }
}

ZFString ZFFileUtils::GetNewTempFilePath() {
    const std::string& folder = TempFolder();
    if (folder.empty())
        return ZFString();
    for (;;) {
        // The counter is atomic, so two threads do not get the same name from this process.
        // Numbering starts at 1, giving "ZepTmp1" first.
        std::string candidate = folder + "/ZepTmp" + std::to_string(sTempCounter.fetch_add(1) + 1);
        // Names left over by earlier calls are skipped. The file is not created here; that is up
        // to the caller.
        if (!LExists(candidate)) {
            ZFString text;
            ToZFString(candidate.c_str(), text);
            return text;
        }
    }
}

ZFString ZFFileUtils::GetUniqueName(const ZFPath& folder, const ZFString& name) {
    // A free name comes back unchanged. Otherwise numbers are tried from 1 up: with base "a" and
    // extension "txt", "a 1.txt" comes first, then "a 2.txt". Nothing is reserved, so the answer
    // holds only until someone else uses the name.
    if (!Exists(folder / ZFPath(name)))
        return name;
    // Base and extension come from the name alone: a dot in a folder name
    // must not end up inside the new name.
    ZFPath p = folder / ZFPath(name);
    ZFString base = p.basename();
    ZFString ext = LeafExtension(p.leaf());
    for (unsigned long n = 1;; ++n) {
        ZFString candidate;
        if (!ext.empty())
            candidate.format("%s %lu.%s", base.c_str(), n, ext.c_str());
        else
            candidate.format("%s %lu ", base.c_str(), n);
        if (!Exists(folder / ZFPath(candidate)))
            return candidate;
    }
}

// ---------------------------------------------------------------- reading and writing

bool ZFFileUtils::ReadTextFile(const ZFPath& path, unsigned& encoding, ZFString& text) {
    if (!ZepPathLooksValid(path.native_string()))
        return false;
    return ZepReadFileText(path.native_string(), encoding, text);
}

bool ZFFileUtils::WriteTextFile(const ZFPath& path, const ZFString& text, WriteMode mode) {
    FILE* f = fopen(Native(path).c_str(), mode == kWriteAppend ? "a" : "w");
    if (!f)
        return false;
    size_t n = text.size();
    // Empty text skips fwrite but still counts as success, as fopen has by then created the file,
    // or emptied it in write mode.
    bool ok = n == 0 || fwrite(text.c_str(), 1, n, f) == n;
    // Buffered text may reach the disk only here, so a full disk can show up as late as fclose.
    if (fclose(f) != 0)
        ok = false;
    return ok;
}

bool ZepReadTextFile(const ZFString& path, unsigned& encoding, ZFString& text) {
    return ZFFileUtils::ReadTextFile(ZFPath(path), encoding, text);
}

bool ZepReadFile(const ZFString& path, unsigned& encoding, ZFString& text) {
    return ZepReadTextFile(path, encoding, text);
}

ZFString ZepReadFile(const ZFString& path, unsigned& encoding) {
    ZFString text;
    // A failed read and an empty file look the same to the caller; the overload returning bool
    // tells them apart.
    if (!ZepReadTextFile(path, encoding, text))
        return ZFString();
    return text;
}

bool ZepReadBinaryFile(const ZFString& path, ZFBuffer& data) {
    if (!ZepPathLooksValid(path))
        return false;
    // What the file class or the buffer throws, for instance when memory runs out, becomes a plain
    // false.
    try {
        ZFFile file(path);
        if (file.Open(ZFFile::kRead) != kZFNoErr)
            return false;
        unsigned long long length = file.GetLength();
        if (length > 0xFFFFFFF0ull)
            return false;
        data.SetLength(static_cast<unsigned long>(length));
        // An empty file is a success with an empty buffer and needs no read.
        if (length > 0) {
            unsigned long actual = 0;
            if (file.Read(data.GetBytes(), static_cast<unsigned long>(length), &actual) !=
                kZFNoErr) {
                data.Clear();
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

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

bool ZepIsReadableFile(const ZFString& path) {
    if (path.empty())
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // A folder can be opened for reading too, so the type is checked as well. Asking the open
    // descriptor rather than the path makes both answers concern the same file.
    bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok;
}

// ---------------------------------------------------------------- folders, copies, moves

bool ZFFileUtils::CreateDirectory(const ZFPath& path) {
    if (IsDirectory(path))
        return true;
    // Missing parents are made first, working upwards until one exists or the path runs out. Their
    // result is not needed: if a parent is still missing, the mkdir below fails. The umask reduces
    // the 0777.
    ZFPath parent = path.branch_path();
    if (!parent.native_string().empty() && !Exists(parent))
        CreateDirectory(parent);
    std::string native = Native(path);
    return !native.empty() && mkdir(native.c_str(), 0777) == 0;
}

bool ZFFileUtils::DeleteFile(const ZFPath& path) {
    std::string native = Native(path);
    struct stat st;
    // Nothing to delete counts as success, so deleting twice is harmless; an empty path gives true
    // as well. lstat makes a link go away itself instead of its target.
    if (native.empty() || lstat(native.c_str(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode))
        return false;
    return unlink(native.c_str()) == 0;
}

bool ZFFileUtils::DeleteDirectory(const ZFPath& path) {
    std::string native = Native(path);
    // RemoveTree also takes a plain file, so this does not insist on a folder.
    return !native.empty() && RemoveTree(native);
}

bool ZFFileUtils::DeletePath(const ZFPath& path) {
    // The second test lets broken links through, which Exists does not see. A link to a folder
    // goes to DeleteDirectory, where RemoveTree unlinks just the link.
    if (!Exists(path) && !LExists(Native(path)))
        return false;
    if (IsDirectory(path))
        return DeleteDirectory(path);
    return DeleteFile(path);
}

bool ZepMakeDirectories(const std::string& path, unsigned mode) {
    if (path.empty())
        return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting one past the last slash skips a leading "/". "/a/b" gives "/a" and then "/a/b",
        // where no further slash is found and the loop ends after that last mkdir.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        // EEXIST is accepted so that levels already present, or made by another process meanwhile,
        // do not stop the walk.
        if (mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // EEXIST is also reported when a plain file has the name, so only this check shows that the
    // path really ends in a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

bool ZepCopyFile(const ZFString& source, const ZFString& destination) {
    if (source.empty() || destination.empty())
        return false;
    ZFPath d(destination);
    // Copying into a folder keeps the source's own name: "a.txt" copied to "docs" becomes
    // "docs/a.txt".
    if (ZFFileUtils::IsDirectory(d))
        d = d / ZFPath(ZFPath(source).leaf());
    std::string target = Native(d);
    std::string from = source.c_str();
    struct stat st;
    // A broken link fails here, because a link given as the source is followed and its target is
    // copied.
    if (stat(from.c_str(), &st) != 0)
        return false;
    // Copy next to the destination first; an existing file there is replaced
    // only by the finished copy.
    std::string temp = CopyToSibling(from, target, true);
    if (temp.empty())
        return false;
    if (!Install(temp, target, true)) {
        RemoveTree(temp);
        return false;
    }
    return true;
}

bool ZepMoveFile(const ZFString& source, const ZFString& destination, ZFFileConflictMode mode) {
    if (source.empty() || destination.empty())
        return false;
    ZFPath s(source);
    ZFPath d(destination);
    ZFPath t = d;
    if (ZFFileUtils::IsDirectory(t))
        t = d / ZFPath(s.leaf());
    // Stays false unless a conflict is settled by replacing. MoveItem then refuses whatever it
    // finds at the target, including a broken link that Exists misses.
    bool replace = false;
    if (ZFFileUtils::Exists(s) && ZFFileUtils::Exists(t)) {
        if (mode == kFileConflictReplace) {
            // A folder in the way is never removed: the move then fails.
            replace = !ZFFileUtils::IsDirectory(t);
        } else if (mode == kFileConflictKeepBoth) {
            ZFString base = s.basename();
            ZFString ext = LeafExtension(s.leaf());
            for (unsigned long n = 1;; ++n) {
                ZFString name;
                name.format("%s %lu", base.c_str(), n);
                if (!ext.empty()) {
                    name += ZFString(".");
                    name += ext;
                }
                ZFPath candidate = d / ZFPath(name);
                if (!ZFFileUtils::Exists(candidate) && !LExists(Native(candidate))) {
                    t = candidate;
                    break;
                }
            }
        }
    }
    return MoveItem(source.c_str(), Native(t), replace);
}

// ---------------------------------------------------------------- paths and listings

ZFString ZepAbsolutePath(const ZFString& path) {
    ZFPath p(path);
    p.make_absolute();
    return p.native_string();
}

ZFString ZepPlatformToJSPath(const ZFString& path) {
    return path;
}

ZFString ZepJSToPlatformPath(const ZFString& path) {
    if (path.starts_with(ZFString("~")))
        return ZepResolvePath(path);
    return path;
}

ZFString ZepGetNewTempFilePath() {
    return ZFFileUtils::GetNewTempFilePath();
}

bool ZFPathMatcher(const char* name, const char* pattern) {
    // Match reads both strings up to their NUL, so null pointers have to be stopped here.
    if (!name || !pattern)
        return false;
    return Match(reinterpret_cast<const unsigned char*>(name),
                 reinterpret_cast<const unsigned char*>(pattern));
}

bool ZFFileUtils::LocateFirstFileMatching(const ZFPath& folder, const ZFString& pattern,
                                          ZFPath& found) {
    DIR* dir = opendir(Native(folder).c_str());
    if (!dir)
        return false;
    std::vector<ZFString> names;
    while (struct dirent* entry = readdir(dir)) {
        ZFString name;
        // Hidden names are left out, and with them "." and "..". Names that are not UTF-8 are
        // skipped too.
        if (entry->d_name[0] != '.' && ToZFString(entry->d_name, name))
            names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order, so sorting makes "first" mean the same on each run: of "b.txt"
    // and "A.txt", "*.txt" finds "A.txt". Case is ignored only for the order; the match itself
    // still heeds it.
    std::stable_sort(names.begin(), names.end(), [](const ZFString& a, const ZFString& b) {
        return a.compare(b, ZFString::kCaseInsensitive) < 0;
    });
    for (const auto& name : names) {
        if (ZFPathMatcher(name.c_str(), pattern.c_str())) {
            // Folders can match as well as files. Without a match `found` is left as it was.
            found = folder / ZFPath(name);
            return true;
        }
    }
    return false;
}

unsigned long ZFFileUtils::GetFolderContents(const ZFPath& folder, const ZFString& pattern,
                                             std::vector<ZFPath>& items) {
    // Cleared before anything can fail, so old entries do not survive an early return.
    items.clear();
    if (!IsDirectory(folder))
        return 0;
    DIR* dir = opendir(Native(folder).c_str());
    if (!dir)
        return 0;
    while (struct dirent* entry = readdir(dir)) {
        // Only these two are dropped, so other hidden names are listed, unlike in
        // LocateFirstFileMatching. Items come in whatever order readdir gives.
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        ZFString name;
        if (!ToZFString(entry->d_name, name))
            continue; // not a name this system can hold as text
        if (ZFPathMatcher(entry->d_name, pattern.c_str()))
            items.emplace_back((folder / ZFPath(name)).native_string());
    }
    closedir(dir);
    return items.size();
}

// ---------------------------------------------------------------- current directory

StCurrentDirectory::StCurrentDirectory(const ZFString& target) : fTarget(target) {
    Set();
}

StCurrentDirectory::~StCurrentDirectory() {
    Restore();
}

void StCurrentDirectory::Set() {
    // A saved path marks the change as active. A second Set must not overwrite it, or Restore
    // would lead back to the target instead of the starting folder.
    if (!fSaved.empty())
        return;
    fSaved = ZFFileUtils::GetCurrentDirectory().native_string();
    ZFFileUtils::SetCurrentDirectory(ZFPath(fTarget));
}

void StCurrentDirectory::Restore() {
    if (fSaved.empty())
        return;
    ZFFileUtils::SetCurrentDirectory(ZFPath(fSaved));
    // Clearing turns the destructor's Restore into a no-op after an explicit one, and lets Set be
    // used again.
    fSaved.clear();
}
