// The zip layer over minizip. Extraction walks the destination with directory
// descriptors and never follows a symbolic link, so an archive cannot write
// outside the folder it is unpacked into.
#include "ZFZipUtils.h"

#include "ZFFileUtils.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Components of an entry name, split at either slash; empty and "." parts dropped.
std::vector<std::string> SplitEntryName(const std::string& name) {
    // A name of "a//./b\c" gives "a", "b", "c". A ".." part is kept as an ordinary part, which is
    // what lets IsSafeEntryName find it.
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part has no slash after it, so the loop has not stored it yet. For "dir/" nothing
    // is left over here.
    if (!part.empty() && part != ".")
        parts.push_back(part);
    return parts;
}

// Owns one file descriptor and closes it when it goes out of scope, so the early returns in the
// extraction code need no cleanup. A value below 0 means it holds nothing. It can be moved but not
// copied, since two owners would close the same number twice.
class FD {
public:
    explicit FD(int fd = -1) : fFD(fd) {}
    ~FD() { reset(); }
    FD(const FD&) = delete;
    FD& operator=(const FD&) = delete;
    FD(FD&& o) noexcept : fFD(o.fFD) { o.fFD = -1; }
    FD& operator=(FD&& o) noexcept {
        // Without this test a self-move would close the descriptor and then lose it.
        if (this != &o) {
            reset();
            fFD = o.fFD;
            o.fFD = -1;
        }
        return *this;
    }
    void reset() {
        // Setting the field to -1 afterwards makes a second reset, or the destructor after a
        // reset, do nothing.
        if (fFD >= 0)
            close(fFD);
        fFD = -1;
    }
    int get() const { return fFD; }
    bool ok() const { return fFD >= 0; }

private:
    int fFD;
};

// Opens (creating as needed) the folders `parts[0..count)` below `root`,
// refusing to pass through anything that is not a real folder.
FD OpenFolders(int root, const std::vector<std::string>& parts, size_t count) {
    // Works on a duplicate, so the caller's root stays open when `current` is replaced. With a
    // count of 0 the result is simply a second descriptor for the root, which is what a file at
    // the top level needs.
    FD current(dup(root));
    for (size_t i = 0; i < count && current.ok(); ++i) {
        const char* name = parts[i].c_str();
        // EEXIST only says that something has that name. The openat below decides whether it is a
        // real folder, because O_DIRECTORY refuses files and O_NOFOLLOW refuses links.
        if (mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST)
            return FD();
        FD next(openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The move closes the parent folder. If openat failed, `current` now holds -1, the loop
        // stops and the caller sees it through ok().
        current = std::move(next);
    }
    return current;
}

// Turns minizip's broken-down local time into a time_t, the reverse of what AddEntry stores.
time_t EntryTime(const unz_file_info64& info) {
    struct tm t = {};
    t.tm_sec = info.tmu_date.tm_sec;
    t.tm_min = info.tmu_date.tm_min;
    t.tm_hour = info.tmu_date.tm_hour;
    t.tm_mday = info.tmu_date.tm_mday;
    t.tm_mon = info.tmu_date.tm_mon;
    // minizip gives the full year while struct tm counts from 1900, so 2024 becomes 124. A year of
    // 1900 or less becomes 80, meaning 1980.
    t.tm_year = info.tmu_date.tm_year > 1900 ? info.tmu_date.tm_year - 1900 : 80;
    // A negative value lets mktime work out whether daylight saving time applied on that date.
    t.tm_isdst = -1;
    return mktime(&t);
}

// Asks twice: the first call fills `info` and tells the length of the name, the second fills a
// string of exactly that length. The extra byte in the size given is the string's own terminator,
// where minizip puts its closing NUL.
bool ReadCurrentName(unzFile zip, unz_file_info64& info, std::string& name) {
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    name.assign(info.size_filename, '\0');
    return unzGetCurrentFileInfo64(zip, &info, name.data(), name.size() + 1, nullptr, 0, nullptr,
                                   0) == UNZ_OK;
}

// Extracts the entry the archive is positioned on. The order matters: check the name, open the
// parent folder, remove any old file, create the new one, copy the data, then set time and mode
// through the still open descriptor.
bool ExtractCurrent(unzFile zip, int root, const unz_file_info64& info, const std::string& name,
                    bool keepModes) {
    if (!ZFZipUtils::IsSafeEntryName(name.data(), name.size()))
        return false;

    std::vector<std::string> parts = SplitEntryName(name);
    bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (parts.empty())
        return isFolder; // "./" and the like: nothing to create
    if (isFolder)
        return OpenFolders(root, parts, parts.size()).ok();

    // `parts` is not empty here, so the subtraction cannot wrap. The last part is the file's own
    // name and is left out.
    FD folder = OpenFolders(root, parts, parts.size() - 1);
    if (!folder.ok())
        return false;
    const char* leaf = parts.back().c_str();
    mode_t mode = 0644;
    // AddEntry writes this same 3 as the high byte of the version and the file mode in the upper
    // 16 bits of the attributes. Any execute bit there selects 0755, so 0x81ED0000 (mode 0100755)
    // does and 0x81A40000 (0100644) stays at 0644.
    if ((info.version >> 8) == 3 && ((info.external_fa >> 16) & 0111))
        mode = 0755;
    // Set-id and sticky bits are never restored from an archive.
    if (keepModes && (info.external_fa >> 16) != 0)
        mode = (info.external_fa >> 16) & 0777;
    // A fresh file every time: writing into an existing one would also write
    // into whatever else shares it (a hard link to a file outside).
    if (unlinkat(folder.get(), leaf, 0) != 0 && errno != ENOENT)
        return false;
    FD out(openat(folder.get(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.ok())
        return false;

    bool ok = unzOpenCurrentFile(zip) == UNZ_OK;
    if (ok) {
        char buffer[65536];
        for (;;) {
            int n = unzReadCurrentFile(zip, buffer, sizeof buffer);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            // write may take fewer bytes than it was given, so the rest is offered again from
            // `done` until the whole block is out.
            for (int done = 0; done < n;) {
                ssize_t w = write(out.get(), buffer + done, n - done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    ok = false;
                    break;
                }
                done += static_cast<int>(w);
            }
            if (!ok)
                break;
        }
        // Reports a CRC mismatch once the whole entry has been read.
        if (unzCloseCurrentFile(zip) != UNZ_OK)
            ok = false;
    }
    // A read, write or checksum error removes the partial file, so a failed entry does not leave
    // truncated data under its name.
    if (!ok) {
        out.reset();
        unlinkat(folder.get(), leaf, 0);
        return false;
    }
    // Set after the last write, since each write would move the modification time to the present.
    time_t when = EntryTime(info);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    futimens(out.get(), times);
    // The mode given at creation passed through the umask.
    if (keepModes && fchmod(out.get(), mode) != 0)
        return false;
    return true;
}

// --- packing ---------------------------------------------------------------

struct Packer {
    // Borrowed from Zip, which opens it before the first Add and closes it after the last.
    zipFile zip = nullptr;
    // Once set it stays set, but packing goes on with the remaining items; Zip reports it at the
    // end.
    bool failed = false;
    std::vector<std::pair<dev_t, ino_t>> openFolders; // the folders being packed, outermost first
    std::pair<dev_t, ino_t> archiveID{0, 0};          // the archive being written

    // Writes one entry. A `sourceFD` of -1 means a folder: it is stored without data or
    // compression. Otherwise the descriptor is read to its end and deflated; the caller keeps
    // ownership of it.
    void AddEntry(const std::string& name, const struct stat& st, int sourceFD) {
        zip_fileinfo info = {};
        struct tm t;
        localtime_r(&st.st_mtime, &t);
        info.tmz_date.tm_sec = t.tm_sec;
        info.tmz_date.tm_min = t.tm_min;
        info.tmz_date.tm_hour = t.tm_hour;
        info.tmz_date.tm_mday = t.tm_mday;
        info.tmz_date.tm_mon = t.tm_mon;
        info.tmz_date.tm_year = t.tm_year + 1900;
        // The mode goes in the upper 16 bits, where ExtractCurrent looks for it: 0100755 is 0x81ED
        // and becomes 0x81ED0000.
        info.external_fa = static_cast<uLong>(st.st_mode & 0xFFFF) << 16;
        if (S_ISDIR(st.st_mode))
            info.external_fa |= 0x10; // the DOS folder bit, for readers that look only at it
        // minizip has to know when the entry is opened whether its sizes need 64-bit fields, so
        // the choice rests on the size stat reported before any data is read.
        int zip64 = st.st_size >= 0xFFFFFFFFLL ? 1 : 0;
        if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    sourceFD >= 0 ? Z_DEFLATED : 0,
                                    sourceFD >= 0 ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS,
                                    DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0,
                                    zip64) != ZIP_OK) {
            failed = true;
            return;
        }
        if (sourceFD >= 0) {
            char buffer[65536];
            for (;;) {
                ssize_t n = read(sourceFD, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    failed = true;
                    break;
                }
                if (n == 0)
                    break;
                if (zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(n)) != ZIP_OK) {
                    failed = true;
                    break;
                }
            }
        }
        // Reached after a read or write error too, because the open entry has to be closed before
        // the next one can start.
        if (zipCloseFileInZip(zip) != ZIP_OK)
            failed = true;
    }

    // Packs one file, or a folder and then its contents by calling itself. With path "x/src" and
    // prefix "base" the entry is "base/src", which becomes the prefix for the children, so
    // "x/src/a.c" is stored as "base/src/a.c".
    void Add(const std::string& path, const std::string& prefix) {
        // Names found in folders are bytes, not always UTF-8 text: they are
        // taken and stored as they are.
        size_t slash = path.rfind('/');
        std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        if (leaf.empty())
            return;
        std::string name = prefix.empty() ? leaf : prefix + "/" + leaf;

        struct stat st;
        // stat follows links, so a link is packed as the file or folder it points to.
        if (stat(path.c_str(), &st) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            // Device and inode together identify a folder whatever path led to it.
            auto id = std::make_pair(st.st_dev, st.st_ino);
            // A link back to a folder that is being packed would never end.
            if (std::find(openFolders.begin(), openFolders.end(), id) != openFolders.end())
                return;
            DIR* dir = opendir(path.c_str());
            if (!dir)
                return;
            // The trailing slash is how ExtractCurrent recognises a folder, and this entry is what
            // preserves an empty one.
            AddEntry(name + "/", st, -1);
            // The names are gathered and the folder closed before going deeper, so nested folders
            // do not each hold a descriptor open. Sorting makes the entry order independent of the
            // order readdir returns.
            std::vector<std::string> names;
            while (struct dirent* e = readdir(dir)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                    continue;
                names.push_back(e->d_name);
            }
            closedir(dir);
            std::sort(names.begin(), names.end());
            // The list holds only the folders on the current path, which is enough to detect a
            // loop; the pop below must match this push.
            openFolders.push_back(id);
            for (const std::string& child : names)
                Add(path + "/" + child, name);
            openFolders.pop_back();
        } else if (S_ISREG(st.st_mode)) {
            // The archive itself, when it lies inside a packed folder, grows as
            // fast as it is read: packing it would never end.
            if (std::make_pair(st.st_dev, st.st_ino) == archiveID)
                return;
            // Pipes, sockets and devices are not files to pack (reading a pipe could block).
            FD in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!in.ok())
                return;
            AddEntry(name, st, in.get());
        }
    }
};

// "a//" becomes "a", but a lone "/" is kept. Without this, a folder given as "src/" would have an
// empty leaf and Add would skip it.
std::string TrimTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

bool ZFZipUtils::IsSafeEntryName(const char* name, unsigned long length) {
    // An embedded NUL would make c_str() end earlier than the name that was checked.
    if (!name || length == 0 || std::memchr(name, 0, length))
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    if (length >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    // Only a whole part equal to ".." is refused: "a\..\b" fails while "a..b" passes.
    for (const std::string& part : SplitEntryName(std::string(name, length)))
        if (part == "..")
            return false;
    return true;
}

bool ZFZipUtils::Unzip(const ZFPath& archive, const ZFPath& destination) {
    unzFile zip = unzOpen64(archive.native_string().c_str());
    if (!zip)
        return false;
    // Default options extract everything, with 0644 or 0755 as modes and no limit on name length.
    // The handle stays ours to close.
    bool allOK = ExtractOpenArchive(zip, destination, WalkOptions());
    unzClose(zip);
    return allOK;
}

bool ZFZipUtils::ExtractOpenArchive(void* archive, const ZFPath& destination,
                                    const WalkOptions& options) {
    auto zip = static_cast<unzFile>(archive);
    if (!zip)
        return false;
    if (options.names)
        options.names->clear();
    // Stays empty when only listing, and then the destination is neither created nor opened.
    FD root;
    if (!options.listOnly) {
        std::string dest = TrimTrailingSlashes(destination.native_string().c_str());
        if (!ZepMakeDirectories(dest, 0755))
            return false;
        root = FD(open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root.ok())
            return false;
    }
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return false;
    bool allOK = true;
    ZPOS64_T count = global.number_entry;
    int status = unzGoToFirstFile(zip);
    for (ZPOS64_T i = 0; i < count; ++i) {
        // Only the move to the first entry can fail here, as later moves are checked at the end of
        // the loop. An archive with no entries skips the loop and succeeds.
        if (status != UNZ_OK)
            return false;
        unz_file_info64 info;
        std::string name;
        if (!ReadCurrentName(zip, info, name) ||
            (options.maxNameLength && name.size() > options.maxNameLength)) {
            allOK = false;
        } else {
            // Listed before extraction, so a name that ExtractCurrent then refuses is in the list
            // too.
            if (options.names) {
                // Names are bytes; one that is not UTF-8 text is listed as Latin-1.
                try {
                    options.names->push_back(ZFString(name.data(), name.size()));
                } catch (const ZFString::InvalidEncoding&) {
                    ZFString latin;
                    // The unsigned type matters: byte 0xE9 must become character 233, not a
                    // negative value.
                    for (unsigned char c : name)
                        latin += static_cast<unsigned long>(c);
                    options.names->push_back(latin);
                }
            }
            if (!options.listOnly &&
                !ExtractCurrent(zip, root.get(), info, name, options.keepModes))
                allOK = false;
        }
        // After the last entry this reports the end of the list, which is expected, so the status
        // counts only while more entries are due.
        status = unzGoToNextFile(zip);
        if (i + 1 < count && status != UNZ_OK)
            return false;
    }
    return allOK;
}

bool ZFZipUtils::Zip(const ZFPath& archive, const std::vector<ZFPath>& items, const ZFPath& base) {
    zipFile zip = zipOpen64(archive.native_string().c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    Packer packer;
    packer.zip = zip;
    // Taken after zipOpen64 has created the file, so that its device and inode exist to be
    // compared in Add.
    struct stat archiveStat;
    if (stat(archive.native_string().c_str(), &archiveStat) == 0)
        packer.archiveID = {archiveStat.st_dev, archiveStat.st_ino};
    std::string prefix = TrimTrailingSlashes(base.portable_string().c_str());
    // A base of "/" would otherwise give names starting with slashes, which IsSafeEntryName
    // refuses.
    if (prefix == "/")
        prefix.clear();
    for (const ZFPath& item : items)
        packer.Add(TrimTrailingSlashes(item.native_string().c_str()), prefix);
    // Closing writes the archive's central directory, without which it cannot be read, so an error
    // here fails the whole call.
    if (zipClose(zip, nullptr) != ZIP_OK)
        packer.failed = true;
    return !packer.failed;
}
