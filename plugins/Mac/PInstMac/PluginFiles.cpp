// Folders, files and zip archives of the plug-in. Extraction is the core's
// (it never writes outside the target nor through a link); this layer keeps
// the handle-based interface the rest of the plug-in uses.
#include "PluginFiles.h"
#include "Linux/PluginPlatform.h"

#include "ZFZipUtils.h"

#include <unzip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the folder (and missing parents) and insists that it is a real folder
// of this user that nobody else can enter.
bool MakePrivateFolder(const std::string& path) {
    // The mode applies to every folder created on the way, so missing parents become private too.
    if (path.empty() || !CreateDirectories(path, 0, 0700))
        return false;
    struct stat st;
    // lstat looks at the name itself, so a symbolic link is refused even when it leads to a folder
    // of this user.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // A folder that already existed may be open to others: 0755 & 0077 leaves 0055, so it is
    // narrowed to 0700. A folder with no group or other bits is left alone.
    if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

} // namespace

std::string GetTemporaryItemsFolder() {
    std::string folder = PluginUserCacheFolder();
    // The user's cache folder itself is held to the private rule here, not just the plug-in's
    // folders below it.
    return MakePrivateFolder(folder) ? folder : std::string();
}

std::string GetDownloadsFolder() {
    std::string base = GetTemporaryItemsFolder();
    if (base.empty())
        return base;
    std::string folder = AppendPathComponent(base, "Pelmo Installer Downloads");
    return MakePrivateFolder(folder) ? folder : std::string();
}

// Here local means the machine-wide configuration folder; false picks the user's. The folder is
// only named, not created.
std::string GetPreferencesFolder(bool local) {
    std::string base = local ? PluginSystemConfigFolder() : PluginUserConfigFolder();
    if (base.empty())
        return "Pelmo Installer";
    return AppendPathComponent(base, "Pelmo Installer");
}

std::string GetPluginResourcesFolder() {
    std::string folder = PluginLibraryFolder();
    if (!folder.empty()) {
        std::string resources = AppendPathComponent(folder, "Resources");
        struct stat st;
        // stat follows links, so a Resources link to a folder is accepted. Anything else falls
        // back to the shared system folder.
        if (stat(resources.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return resources;
    }
    return "/usr/share/Pelmo Installer/Resources";
}

std::string FindWidgetsFolder() {
    std::string documents = PluginDocumentsFolder();
    if (documents.empty())
        return documents;
    // PluginDocumentsFolder creates the documents folder when needed, but Widgets inside it is
    // only named here.
    return AppendPathComponent(documents, "Widgets");
}

std::string GetWidgetScratchFolder() {
    std::string base = GetTemporaryItemsFolder();
    if (base.empty())
        return base;
    std::string folder = base + "/.widgetzip";
    return MakePrivateFolder(folder) ? folder : std::string();
}

// --- files -----------------------------------------------------------------

bool FileExists(const std::string& path) {
    // lstat does not follow links, so a link whose target is missing still counts as existing.
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

// Leaves exactly one slash at the joint: "/a//" and "/b" give "/a/b". A path of slashes alone
// stands for the root, so "/" and "b" give "/b"; an empty path yields the component without its
// leading slashes, so the result is relative.
std::string AppendPathComponent(const std::string& path, const std::string& component) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    size_t start = 0;
    while (start < component.size() && component[start] == '/')
        ++start;
    if (end == 0 && !path.empty())
        return "/" + component.substr(start);
    if (path.empty())
        return component.substr(start);
    return path.substr(0, end) + "/" + component.substr(start);
}

// Creates the folders along the path except for the last n components, which lets a caller pass a
// file's path with n = 1 to make only its parents.
bool CreateDirectories(const std::string& path, int n, unsigned mode) {
    std::vector<std::string> built;
    std::string current;
    size_t pos = 0;
    if (!path.empty() && path[0] == '/') {
        current = "/";
        built.push_back(current);
        pos = 1;
    }
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        std::string part =
            path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!part.empty()) {
            // Empty parts from doubled or trailing slashes are skipped, and no second slash
            // follows the root. "/a//b/" builds "/", "/a" and "/a/b".
            current = current.empty() || current == "/" ? current + part : current + "/" + part;
            built.push_back(current);
        }
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }
    // The root counts as an entry: "/a/b/c" builds four, so n = 1 leaves three and stops at
    // "/a/b". When n is as large as the list or larger, the loop does not run.
    int count = static_cast<int>(built.size()) - n;
    std::string last;
    for (int i = 0; i < count; ++i) {
        last = built[i];
        if (FileExists(last))
            continue;
        // EEXIST is no failure, because another process may have made the folder after the check
        // above.
        if (mkdir(last.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (!FileExists(last))
            return false;
    }
    // Nothing was to be created, so the answer is whether the path itself exists.
    if (last.empty())
        return FileExists(path);
    struct stat st;
    // stat follows links where FileExists does not, so a final link that leads nowhere fails here.
    return stat(last.c_str(), &st) == 0;
}

bool RemoveFileIfExists(const std::string& path) {
    struct stat st;
    // A path that is already absent counts as success, and the empty path is never passed on to a
    // removal.
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode)) {
        // By bytes: a folder whose name is not UTF-8 text (one made from a
        // downloaded URL's path, say) goes like any other. Links inside are
        // removed, not followed.
        std::error_code error;
        // With the error argument, file system failures are reported through it rather than
        // thrown.
        std::filesystem::remove_all(path, error);
        return !error;
    }
    // ENOENT means that something else removed the file after the lstat, which is the wanted
    // result.
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// --- zip archives ------------------------------------------------------------

void ZipInit(ZipHandle& handle) {
    // Must come before the first ZipOpen on a fresh handle, which reads the handle to see whether
    // an archive is already open.
    handle = nullptr;
}

bool ZipOpen(ZipHandle& handle, const std::string& path) {
    // Refuses a handle in use; overwriting it would leak the open archive.
    if (handle)
        return false;
    handle = unzOpen64(path.c_str());
    return handle != nullptr;
}

bool ZipClose(ZipHandle& handle) {
    if (!handle)
        return false;
    bool ok = unzClose(static_cast<unzFile>(handle)) == UNZ_OK;
    // Cleared even when closing reports an error, so the same archive cannot be closed twice.
    handle = nullptr;
    return ok;
}

// Unlike ZipClose, accepts a null handle quietly and drops the result, which suits cleanup.
void ZipDestroy(ZipHandle& handle) {
    if (handle)
        unzClose(static_cast<unzFile>(handle));
    handle = nullptr;
}

// The handle stays open and remains the caller's to close. With listOnly the walk is asked for the
// names without unpacking.
bool ZipExtractAll(ZipHandle handle, const std::string& target, std::vector<std::string>* names,
                   bool listOnly) {
    if (!handle || target.empty())
        return false;
    std::vector<ZFString> listed;
    ZFZipUtils::WalkOptions options;
    options.names = names ? &listed : nullptr;
    options.listOnly = listOnly;
    options.keepModes = true;
    options.maxNameLength = 1023;
    bool ok;
    try {
        ok = ZFZipUtils::ExtractOpenArchive(handle, ZFPath(ZFString(target.c_str())), options);
    } catch (const ZFString::InvalidEncoding&) {
        return false; // a target path that is not UTF-8 text
    }
    if (names) {
        // The caller's list is replaced even when the extraction failed, with whatever names were
        // gathered until then. The early return above leaves it untouched.
        names->clear();
        for (const ZFString& name : listed)
            names->emplace_back(name.c_str(), name.size());
    }
    return ok;
}

// --- exported functions --------------------------------------------------------

unsigned FillExportBuffer(const std::string& text, char* buffer, unsigned size) {
    // Three outcomes share the return value: 0 when the text was copied, its length when the
    // buffer is null or too small, and 0xFFFFFFFF when there is no text.
    if (text.empty())
        return 0xFFFFFFFFu;
    // The size must exceed the length to leave room for the closing zero: a text of 5 bytes needs
    // a buffer of 6, and with 5 the call copies nothing and returns 5.
    if (buffer && text.size() < size) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return 0;
    }
    return static_cast<unsigned>(text.size());
}

unsigned GetWidgetsFolder(char* buffer, unsigned size) {
    // Nothing may be thrown across into a caller that knows no exceptions.
    try {
        // An unknown documents folder arrives as empty text, so it gives the same 0xFFFFFFFF as an
        // exception.
        return FillExportBuffer(FindWidgetsFolder(), buffer, size);
    } catch (...) {
        return 0xFFFFFFFFu;
    }
}
