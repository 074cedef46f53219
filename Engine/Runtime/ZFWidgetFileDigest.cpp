// The package-wide SHA-256 on which trust decisions rest: unlike the MD5 of a
// bundle's description alone, it changes whenever any file of the package does.
// The files are named as the widget reads them, below a bundle's Contents
// folder, so the folder, zip and flattened forms of one widget agree.
#include "ZFWidgetFile.h"

#include "ZFDataFile.h"
#include "ZFFileUtils.h"

#include <glib.h>
#include <unzip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Hasher {
public:
    Hasher() : fContext(g_checksum_new(G_CHECKSUM_SHA256)) {}
    ~Hasher() { g_checksum_free(fContext); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    // `kind` is 0 for a file's bytes and 1 for a link's target text, so that
    // neither can pass for the other.
    void Begin(const std::string& path, unsigned long long length, unsigned char kind = 0) {
        Add(path.data(), path.size());
        unsigned char header[9] = {kind};
        for (int i = 0; i < 8; ++i)
            header[1 + i] = static_cast<unsigned char>(length >> (8 * (7 - i)));
        Add(header, sizeof header);
    }
    void Add(const void* bytes, size_t length) {
        // The checksum takes a signed length: a longer run goes in pieces.
        const auto* at = static_cast<const guchar*>(bytes);
        while (length > 0) {
            size_t piece = std::min<size_t>(length, G_MAXSSIZE);
            g_checksum_update(fContext, at, static_cast<gssize>(piece));
            at += piece;
            length -= piece;
        }
    }
    // Lower-case hexadecimal.
    ZFString Finish() { return ZFString(g_checksum_get_string(fContext)); }

private:
    GChecksum* fContext;
};

// Regular files and symbolic links below `folder`, keyed by their relative
// path. Links count because reading a package file follows a link that stays
// inside the package: retargeting one changes what the widget runs.
bool ListFiles(const std::string& folder, const std::string& prefix,
               std::map<std::string, std::string>& files, int depth) {
    if (depth > 64)
        return false;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool ok = true;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        std::string path = folder + "/" + entry->d_name;
        std::string relative = prefix.empty() ? entry->d_name : prefix + "/" + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ok = ListFiles(path, relative, files, depth + 1) && ok;
        else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            files[relative] = path;
    }
    closedir(dir);
    return ok;
}

bool HashLink(Hasher& hasher, const std::string& relative, const std::string& path) {
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n < 0 || static_cast<size_t>(n) >= sizeof target)
        return false;
    hasher.Begin(relative, static_cast<unsigned long long>(n), 1);
    hasher.Add(target, static_cast<size_t>(n));
    return true;
}

bool HashFile(Hasher& hasher, const std::string& relative, const std::string& path) {
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return HashLink(hasher, relative, path);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    hasher.Begin(relative, static_cast<unsigned long long>(st.st_size));
    char buffer[65536];
    unsigned long long done = 0;
    while (done < static_cast<unsigned long long>(st.st_size)) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        hasher.Add(buffer, static_cast<size_t>(n));
        done += static_cast<unsigned long long>(n);
    }
    close(fd);
    return done == static_cast<unsigned long long>(st.st_size);
}

ZFString HashFolder(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!ListFiles(folder, "", files, 0))
        return ZFString();
    Hasher hasher;
    for (const auto& [relative, path] : files) {
        if (!HashFile(hasher, relative, path))
            return ZFString();
    }
    return hasher.Finish();
}

ZFString HashFlat(const ZFString& path) {
    ZFDataFile file(ZFDataFile::kFlatPackageTypeCode, path);
    try {
        if (!file.Open(ZFDataFile::kMapped))
            return ZFString();
        std::map<std::string, ZFBuffer> records;
        for (ZFDataFile::Iterator it = file.Begin(); it != file.End(); ++it) {
            ZFBuffer data;
            if (!it->GetData(data) && it->GetDataLength() != 0) {
                file.Close();
                return ZFString();
            }
            records.emplace(std::string(it->GetName().c_str(), it->GetName().size()), data);
        }
        file.Close();
        Hasher hasher;
        for (const auto& [name, data] : records) {
            hasher.Begin(name, data.GetLength());
            hasher.Add(data.GetBytes(), data.GetLength());
        }
        return hasher.Finish();
    } catch (...) {
        return ZFString();
    }
}

// Hashes the archive's file entries one at a time, in name order, so that
// memory stays small whatever the entries unpack to. A repeated name counts
// once, with its last entry, as unpacking leaves it.
ZFString HashZip(const ZFString& path) {
    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
        return ZFString();
    std::map<std::string, unz64_file_pos> entries;
    bool ok = true;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && ok;
         status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[PATH_MAX + 1];
        unz64_file_pos position;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            info.size_filename > PATH_MAX || unzGetFilePos64(zip, &position) != UNZ_OK) {
            ok = false;
            break;
        }
        std::string entryName(name, info.size_filename);
        if (!entryName.empty() && entryName.back() == '/')
            continue;
        entries[entryName] = position;
    }
    // A bundle's files are named below its Contents folder, as the folder
    // and flattened forms name them; entries outside it are not the widget's.
    std::string root;
    for (const auto& entry : entries) {
        const std::string& entryName = entry.first;
        size_t at = entryName.rfind("Contents/", 0) == 0 ? 0 : entryName.find("/Contents/");
        if (at == std::string::npos)
            continue;
        std::string prefix = entryName.substr(0, at == 0 ? 9 : at + 10);
        if (root.empty() || prefix.size() < root.size())
            root = prefix;
    }
    if (!root.empty()) {
        std::map<std::string, unz64_file_pos> inside;
        for (const auto& [entryName, position] : entries) {
            if (entryName.size() > root.size() && entryName.compare(0, root.size(), root) == 0)
                inside[entryName.substr(root.size())] = position;
        }
        entries.swap(inside);
    }
    Hasher hasher;
    for (auto it = entries.begin(); ok && it != entries.end(); ++it) {
        unz_file_info64 info;
        if (unzGoToFilePos64(zip, &it->second) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            ok = false;
            break;
        }
        // The length goes first, so it comes from the entry's header; an entry
        // whose data does not match it (or its checksum) spoils the digest.
        unsigned long long declared = info.uncompressed_size;
        hasher.Begin(it->first, declared);
        unsigned long long done = 0;
        char buffer[65536];
        int n;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
            done += static_cast<unsigned long long>(n);
            if (done > declared)
                break;
            hasher.Add(buffer, static_cast<size_t>(n));
        }
        if (unzCloseCurrentFile(zip) != UNZ_OK || n < 0 || done != declared)
            ok = false;
    }
    unzClose(zip);
    if (!ok)
        return ZFString();
    return hasher.Finish();
}

} // namespace

ZFString ZFWidgetFile::ComputeSHA256() const {
    if (ZFFileUtils::IsDirectory(fWidgetPath)) {
        // A bundle's files are named below its Contents folder, as the
        // flattened form names its records.
        std::string folder = fWidgetPath.native_string().c_str();
        struct stat st;
        std::string contents = folder + "/Contents";
        if (lstat(contents.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return HashFolder(contents);
        return HashFolder(folder);
    }
    if (fWidgetPath.has_extension("zep"))
        return HashFolder(fWidgetPath.branch_path().native_string().c_str());
    if (!ZFFileUtils::IsFile(fWidgetPath))
        return ZFString();
    ZFString flat = HashFlat(fWidgetPath.native_string());
    if (!flat.empty())
        return flat;
    return HashZip(fWidgetPath.native_string());
}
