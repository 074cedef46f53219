/*
 * Keeps preferences in memory and merges them into property-list files shared between processes.
 * Reads load the application's file once, then look in the loaded keys and after them in the
 * registered ones. Changes and removals take effect in memory at once and are also noted
 * separately, so that Synchronize can hand just those to SaveDomainChanges, which merges them into
 * the file under its lock. The merged result then replaces the loaded keys, with changes made
 * during the save laid over it. Memory is guarded by fLock; the folder override has a lock of its
 * own.
 */
#include "ZepUserDefaults.h"

#include "ZFFileUtils.h"
#include "ZepUtils.h"

#include <glib.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char ZepUserDefaults::kApplicationDomain[] = "com.pelmo.tessellar";

namespace {

// Guards sFolderOverride alone. LoadLocked takes it through GetFolder while holding fLock, so code
// holding this lock must not ask for fLock.
std::mutex sFolderLock;
std::string sFolderOverride;

enum class FileState { kRead, kMissing, kDamaged, kUnreadable };

// Tells a file that is absent or of the wrong kind from one that merely failed to read, because a
// save replaces the former but must leave the latter alone.
FileState ReadWholeFile(const std::string& path, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return FileState::kMissing;
        // A link where the file should be holds no property list of ours.
        return errno == ELOOP ? FileState::kDamaged : FileState::kUnreadable;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return FileState::kUnreadable;
    }
    // A directory, for example, can be opened for reading and is caught here. Testing the open
    // descriptor rather than the path means the file tested is the file read.
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return FileState::kDamaged;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            // Zero is the end of the file. After an error `bytes` may hold the first part, so it
            // counts only with kRead.
            return n == 0 ? FileState::kRead : FileState::kUnreadable;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// Reads a domain file. kDamaged: a file exists but holds no dictionary
// property list. kUnreadable: it could not be read this time (out of file
// descriptors, an I/O error, no permission); nothing is known of its content,
// so it must be neither replaced nor taken for empty.
FileState ReadDomainFile(const std::string& path, ZepUserDefaults::Dictionary& domain) {
    // Cleared first, so every result but kRead leaves an empty dictionary.
    domain.clear();
    std::string bytes;
    FileState state = ReadWholeFile(path, bytes);
    if (state != FileState::kRead)
        return state;
    ZepPlistValue value;
    if (!ZepReadPropertyList(bytes.data(), bytes.size(), value) ||
        value.GetKind() != ZepPlistValue::kDictionary)
        return FileState::kDamaged;
    domain = value.GetDictionary();
    return FileState::kRead;
}

// A name beside `path` for keeping a damaged file, not yet taken, so that an
// earlier kept copy is never replaced.
std::string KeptName(const std::string& path) {
    std::string kept = path + ".damaged";
    struct stat st;
    // Tries "x.plist.damaged", then "x.plist.damaged-1", "x.plist.damaged-2" and so on. lstat
    // makes a dangling link count as a taken name too.
    for (int i = 1; lstat(kept.c_str(), &st) == 0 && i < 1000; ++i)
        kept = path + ".damaged-" + std::to_string(i);
    return kept;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the data, so each round goes on from what is already done.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A process killed inside a save leaves its temporary file ("<file>.XXXXXX",
// six letters or digits) behind. Called under the domain's lock, when no
// other save can be writing one, so every such file is a leftover.
void RemoveLeftoverTemporaries(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = path.substr(0, slash);
    std::string prefix = path.substr(slash + 1) + ".";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // For "x.plist" the prefix is "x.plist." and "x.plist.aB3dE9" matches. The companions
        // "x.plist.lock" and "x.plist.damaged" stay, as their endings have four and seven
        // characters instead of six.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool temporary = true;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            temporary = temporary && std::isalnum(static_cast<unsigned char>(name[i]));
        if (temporary)
            unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

bool WriteDomainFile(const std::string& path, const ZepUserDefaults::Dictionary& domain) {
    std::string text = ZepWritePropertyList(ZepPlistValue::MakeDictionary(domain));
    // The temporary file is made in the target's own folder because rename cannot move a file
    // across file systems.
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    // The data is flushed to disk before the rename; otherwise a crash could leave the new name on
    // a file whose content never arrived.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(name.data(), path.c_str()) == 0;
    // On failure only the temporary file goes; the previous domain file is still in place.
    if (!ok)
        unlink(name.data());
    return ok;
}

// Strings count as true only for "true" and "yes" in any case and for "1"; numbers when their
// integer value is not 0. A missing key or another kind gives false.
bool ReadBoolDefault(const char* key) {
    ZepPlistValue value = ZepUserDefaults::Standard().ObjectForKey(key ? key : "");
    if (value.GetKind() == ZepPlistValue::kString) {
        ZFString text = value.GetString();
        return text.compare("true", ZFString::kCaseInsensitive) == 0 ||
               text.compare("yes", ZFString::kCaseInsensitive) == 0 || text == "1";
    }
    return value.IsNumber() && value.GetInteger() != 0;
}

// Accepts numbers and strings that are a decimal number to their last character: "42" gives 42,
// while "42px", an empty string and a value too large for long long give the fallback.
long long ReadIntegerDefault(const char* key, long long fallback) {
    ZepPlistValue value = ZepUserDefaults::Standard().ObjectForKey(key ? key : "");
    if (value.IsNumber())
        return value.GetInteger();
    if (value.GetKind() == ZepPlistValue::kString) {
        std::string text = value.GetString().c_str();
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an older error would
        // spoil the test below.
        errno = 0;
        long long number = std::strtoll(text.c_str(), &end, 10);
        if (!text.empty() && end && *end == 0 && errno == 0)
            return number;
    }
    return fallback;
}

} // namespace

ZepUserDefaults::ZepUserDefaults() = default;

ZepUserDefaults& ZepUserDefaults::Standard() {
    // Built once even when several threads arrive together, and never deleted, so code that runs
    // at process exit can still use it.
    static ZepUserDefaults* sDefaults = [] {
        auto* defaults = new ZepUserDefaults();
        ZepSetUserDefaultBoolReader(&ReadBoolDefault);
        ZepSetUserDefaultIntegerReader(&ReadIntegerDefault);
        return defaults;
    }();
    return *sDefaults;
}

// Drops unsaved changes along with the loaded domain; registered values stay. The folder lock is
// released before fLock is taken, since loading takes the two in the opposite order and could
// deadlock.
void ZepUserDefaults::SetFolder(const std::string& folder) {
    {
        std::lock_guard<std::mutex> guard(sFolderLock);
        sFolderOverride = folder;
    }
    ZepUserDefaults& defaults = Standard();
    std::lock_guard<std::mutex> guard(defaults.fLock);
    defaults.fLoaded = false;
    defaults.fDomain.clear();
    defaults.fChanged.clear();
    defaults.fRemoved.clear();
}

std::string ZepUserDefaults::GetFolder() {
    {
        std::lock_guard<std::mutex> guard(sFolderLock);
        if (!sFolderOverride.empty())
            return sFolderOverride;
    }
    const char* config = getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored, so the folder does not depend on the current
    // directory.
    if (config && config[0] == '/')
        base = config;
    else
        base = std::string(g_get_home_dir()) + "/.config";
    return base + "/tessellar";
}

// Splits the name at slashes and checks each part: "a/../b" becomes "<folder>/a/_/b.plist", and an
// empty name becomes "<folder>/_.plist".
std::string ZepUserDefaults::FileForDomain(const std::string& domain) {
    std::string path = GetFolder();
    size_t start = 0;
    for (;;) {
        size_t end = domain.find('/', start);
        std::string part = domain.substr(start, end == std::string::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..")
            part = "_";
        path += "/" + part;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return path + ".plist";
}

// The caller must hold fLock. Unsaved changes and removals are laid over what the file gave, so
// they win over the disk.
void ZepUserDefaults::LoadLocked() {
    if (fLoaded)
        return;
    ReadDomainFile(FileForDomain(kApplicationDomain), fDomain);
    for (const auto& [key, value] : fChanged)
        fDomain[key] = value;
    for (const auto& key : fRemoved)
        fDomain.erase(key);
    fLoaded = true;
}

ZepPlistValue ZepUserDefaults::ObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> guard(fLock);
    LoadLocked();
    auto it = fDomain.find(key);
    if (it != fDomain.end())
        return it->second;
    it = fRegistered.find(key);
    if (it != fRegistered.end())
        return it->second;
    return ZepPlistValue();
}

// A key is in at most one of fChanged and fRemoved: setting takes it out of the one, removing out
// of the other.
void ZepUserDefaults::SetObject(const std::string& key, const ZepPlistValue& value) {
    if (value.IsNone()) {
        // Called before the lock is taken, because RemoveObject locks fLock itself and std::mutex
        // cannot be locked twice by one thread.
        RemoveObject(key);
        return;
    }
    std::lock_guard<std::mutex> guard(fLock);
    LoadLocked();
    fDomain[key] = value;
    fChanged[key] = value;
    fRemoved.erase(key);
}

// A registered value of the same key becomes visible again afterwards.
void ZepUserDefaults::RemoveObject(const std::string& key) {
    std::lock_guard<std::mutex> guard(fLock);
    LoadLocked();
    fDomain.erase(key);
    fChanged.erase(key);
    // Noted even when the key is not in memory, since another process may have written it to the
    // file.
    fRemoved.insert(key);
}

// Adds to earlier registrations and replaces equal keys. These values live in memory only and are
// not marked as changes, so Synchronize does not write them.
void ZepUserDefaults::RegisterDefaults(const Dictionary& defaults) {
    std::lock_guard<std::mutex> guard(fLock);
    for (const auto& [key, value] : defaults)
        fRegistered[key] = value;
}

bool ZepUserDefaults::Synchronize() {
    std::lock_guard<std::mutex> syncGuard(fSyncLock);
    Dictionary changed;
    std::set<std::string> removed;
    {
        std::lock_guard<std::mutex> guard(fLock);
        // The swap leaves both sets empty, so changes made by other threads during the save gather
        // there, apart from those being written.
        changed.swap(fChanged);
        removed.swap(fRemoved);
    }
    // No lock of ours is held while saving: the save may log, and logging
    // reads the defaults.
    Dictionary merged;
    bool ok = true;
    // With nothing to save the file is only read, without the lock file: a save swaps in a
    // complete file by rename, so a reader gets the old or the new one whole.
    if (!changed.empty() || !removed.empty())
        ok = SaveDomainChanges(kApplicationDomain, changed, removed, &merged);
    else if (ReadDomainFile(FileForDomain(kApplicationDomain), merged) == FileState::kUnreadable)
        return false; // what is in memory stays until the file reads again

    std::lock_guard<std::mutex> guard(fLock);
    if (!ok) {
        // Keep the unsaved changes, unless newer ones replaced them meanwhile.
        for (const auto& [key, value] : changed) {
            // emplace does not overwrite. If saving a=1 failed and a=2 was set meanwhile, 2 stays
            // the pending value.
            if (!fRemoved.count(key))
                fChanged.emplace(key, value);
        }
        for (const auto& key : removed) {
            if (!fChanged.count(key))
                fRemoved.insert(key);
        }
        return false;
    }
    // The merged result lacks whatever was set or removed while the save ran, so those changes are
    // applied again on top.
    fDomain = merged;
    for (const auto& [key, value] : fChanged)
        fDomain[key] = value;
    for (const auto& key : fRemoved)
        fDomain.erase(key);
    fLoaded = true;
    return true;
}

ZepUserDefaults::Dictionary ZepUserDefaults::PersistentDomain(const std::string& name) {
    Dictionary domain;
    ReadDomainFile(FileForDomain(name), domain);
    return domain;
}

// Runs read, merge and replace under one lock, so two processes saving different keys both keep
// their changes.
bool ZepUserDefaults::SaveDomainChanges(const std::string& name, const Dictionary& changed,
                                        const std::set<std::string>& removed, Dictionary* merged) {
    std::string path = FileForDomain(name);
    std::string folder = path.substr(0, path.rfind('/'));
    if (!ZepMakeDirectories(folder, 0700))
        return false;
    // The lock sits on a separate file that stays in place. The rename puts a new file at the
    // domain's path, so a lock on the old one would not stop a process opening the new one.
    std::string lockPath = path + ".lock";
    int lockFD = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFD < 0)
        return false;
    while (flock(lockFD, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(lockFD);
            return false;
        }
    }
    RemoveLeftoverTemporaries(path);
    Dictionary domain;
    FileState state = ReadDomainFile(path, domain);
    // A missing file passes with an empty dictionary, which is how the first save creates it.
    bool ok = state != FileState::kUnreadable;
    if (state == FileState::kDamaged) {
        // Never write over a file we cannot read: keep it beside the new one.
        std::string kept = KeptName(path);
        // If the damaged file cannot be moved aside, the save stops and leaves it where it is.
        ok = rename(path.c_str(), kept.c_str()) == 0;
        if (ok)
            ZepLog("Preferences: unreadable file kept as %s", kept.c_str());
    }
    if (ok) {
        // Removals come second, so a key given in both sets ends up removed.
        for (const auto& [key, value] : changed)
            domain[key] = value;
        for (const auto& key : removed)
            domain.erase(key);
        ok = WriteDomainFile(path, domain);
    }
    // Released only after the new file is in place, so the next process to get the lock reads
    // these changes.
    flock(lockFD, LOCK_UN);
    close(lockFD);
    // `merged` may be null, and is left untouched when the save fails.
    if (ok && merged)
        *merged = std::move(domain);
    return ok;
}
