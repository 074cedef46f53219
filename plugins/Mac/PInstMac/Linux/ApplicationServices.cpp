// Application services over bundle folders, /proc and GIO.
#include "ApplicationServices.h"
#include "PluginFiles.h"
#include "PluginLog.h"
#include "ZepPropertyList.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Empty text means no override. As a function-local static the string is built on first use, so it
// does not depend on the order in which globals are initialised.
std::string& RootOverride() {
    static std::string root;
    return root;
}

OpenDocumentHook sOpenHook = nullptr;

// The size test comes first because the subtraction would wrap for a text shorter than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "/Apps/Foo.app" gives "Foo.app"; a path without a slash comes back whole, and one that ends in a
// slash gives empty text.
std::string LastComponent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result, which must be freed here. Empty text tells
    // callers that the path does not exist or can't be resolved.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// The entries of a folder in name order, without "." and "..".
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes searches that take the first match give the same
    // answer for the same folder.
    std::sort(names.begin(), names.end());
    return names;
}

// Bundles under `folder`: its own entries first when `shallow`, else every
// depth, never descending into a bundle or through a link.
void CollectBundles(const std::string& folder, bool shallow, std::vector<std::string>& out,
                    int depth = 0) {
    // Bounds the recursion: the starting folder is depth 0, so folders down to depth 16 are read
    // and deeper ones are ignored.
    if (depth > 16)
        return;
    for (const std::string& name : Entries(folder)) {
        std::string path = AppendPathComponent(folder, name);
        struct stat info;
        // lstat describes a link itself, not its target, so a link to a folder fails the directory
        // test. That is what keeps the walk out of link cycles and inside the starting folder.
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        if (EndsWith(name, ".app"))
            out.push_back(path);
        else if (!shallow)
            CollectBundles(path, false, out, depth + 1);
    }
}

bool IsDesktopFile(const std::string& path) {
    return EndsWith(path, ".desktop");
}

// The value of a desktop entry that stands for a bundle key.
bool DesktopInfo(const std::string& path, const std::string& key, std::string& value) {
    if (key == "CFBundleIdentifier") {
        std::string name = LastComponent(path);
        // 8 is the length of ".desktop": "org.example.Editor.desktop" gives "org.example.Editor".
        // The subtraction relies on GetBundleInfo having checked the ending; a file named just
        // ".desktop" leaves empty text and counts as having no identifier.
        value = name.substr(0, name.size() - 8);
        return !value.empty();
    }
    // Only these keys have a counterpart in a desktop entry; another one, such as the version, is
    // reported as absent.
    const char* entryKey = key == "CFBundleName"         ? "Name"
                           : key == "CFBundleExecutable" ? "Exec"
                                                         : nullptr;
    if (!entryKey)
        return false;
    GKeyFile* file = g_key_file_new();
    bool ok = g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr);
    gchar* text = ok ? g_key_file_get_string(file, "Desktop Entry", entryKey, nullptr) : nullptr;
    if (text)
        value = text;
    g_free(text);
    g_key_file_free(file);
    return text != nullptr;
}

// The bundle that holds `executable`, or empty text.
std::string BundleOf(const std::string& executable) {
    std::string path = executable;
    // Cuts one component per turn, so the innermost bundle wins.
    // "/Apps/Foo.app/Contents/MacOS/foo" shrinks to ".../MacOS", ".../Contents" and then
    // "/Apps/Foo.app", which matches if it holds an Info.plist. The loop ends once the only slash
    // left is the leading one.
    for (size_t slash; (slash = path.find_last_of('/')) != std::string::npos && slash > 0;) {
        path.resize(slash);
        if (EndsWith(path, ".app") && FileExists(path + "/Contents/Info.plist"))
            return path;
    }
    return std::string();
}

// One entry of the snapshot that Processes takes; the process may end, before its pid is used, at
// any time.
struct Process {
    pid_t pid;
    std::string bundle; // empty when its executable lies in no bundle
    std::string name;   // the bundle's application name, else the kernel's name
};

// The user's own processes: other users' applications are not the page's to
// see or quit, even when the browser could signal them.
std::vector<Process> Processes() {
    std::vector<Process> list;
    uid_t user = getuid();
    for (const std::string& entry : Entries("/proc")) {
        // In /proc the folders with all-digit names are the processes; the other entries are
        // skipped.
        if (entry.find_first_not_of("0123456789") != std::string::npos)
            continue;
        Process process{static_cast<pid_t>(std::atoi(entry.c_str())), {}, {}};
        std::string base = "/proc/" + entry;
        struct stat owner;
        // The owner of the /proc folder tells whose process it is. A failing stat usually means
        // the process ended since the listing, so it is skipped too.
        if (stat(base.c_str(), &owner) != 0 || owner.st_uid != user)
            continue;
        char target[4096];
        // readlink writes no terminating zero, so the text is built from the returned count. When
        // the link can't be read the bundle stays empty and the process is listed under its kernel
        // name.
        ssize_t n = readlink((base + "/exe").c_str(), target, sizeof target - 1);
        if (n > 0) {
            std::string exe(target, static_cast<size_t>(n));
            // Linux adds this 10-character mark once the running file has been removed or
            // replaced. Without it the path leads back to the bundle, so an application updated
            // while it runs is still recognised.
            if (EndsWith(exe, " (deleted)"))
                exe.resize(exe.size() - 10);
            process.bundle = BundleOf(exe);
        }
        if (!process.bundle.empty()) {
            process.name = GetApplicationName(process.bundle);
        } else {
            // The kernel keeps at most 15 characters of this name, so a longer program name
            // appears here cut short.
            std::ifstream comm(base + "/comm");
            std::getline(comm, process.name);
        }
        list.push_back(process);
    }
    return list;
}

bool SameIdentifier(const std::string& a, const std::string& b) {
    // An empty identifier matches nothing, not even another empty one. The comparison ignores case
    // for ASCII letters only, whatever the locale.
    return !a.empty() && g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool BundleHasIdentifier(const std::string& bundle, const std::string& identifier) {
    std::string value;
    return GetBundleInfo(bundle, "CFBundleIdentifier", value) && SameIdentifier(value, identifier);
}

bool OutsideDownloads(const std::string& path) {
    std::string downloads = RealPath(GetDownloadsFolder());
    std::string real = RealPath(path);
    // A path that can't be resolved is not reported as outside, whereas a missing downloads folder
    // makes every existing path count as outside.
    if (real.empty())
        return false;
    return downloads.empty() ||
           !(real == downloads || real.compare(0, downloads.size() + 1, downloads + "/") == 0);
}

} // namespace

std::string GetApplicationsRoot() {
    return RootOverride().empty() ? std::string(PINSTMAC_APPLICATIONS_ROOT) : RootOverride();
}

void SetApplicationsRoot(const std::string& root) {
    // Setting empty text brings back the built-in root.
    RootOverride() = root;
}

void SetOpenDocumentHook(OpenDocumentHook hook) {
    sOpenHook = hook;
}

bool GetFullPathForApplicationByName(const std::string& name, std::string& path) {
    // A name is compared with a single path component, so one with a slash is refused at once.
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    std::string bundleName = EndsWith(name, ".app") ? name : name + ".app";
    // The shallow pass lets a bundle directly under the root win over a deeper one: for "Foo",
    // "Foo.app" is chosen before "A/Foo.app", although "A" sorts first. The second pass then walks
    // the whole tree.
    for (bool shallow : {true, false}) {
        std::vector<std::string> bundles;
        CollectBundles(GetApplicationsRoot(), shallow, bundles);
        for (const std::string& bundle : bundles) {
            if (LastComponent(bundle) == bundleName) {
                path = bundle;
                return true;
            }
        }
    }
    // Then the desktop entries, by their shown name.
    bool found = false;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item && !found; item = item->next) {
        GAppInfo* info = G_APP_INFO(item->data);
        const char* shown = g_app_info_get_name(info);
        const char* file = G_IS_DESKTOP_APP_INFO(info)
                               ? g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info))
                               : nullptr;
        // Here the name is compared as the caller gave it, without an added ".app", and case
        // matters.
        if (shown && file && name == shown) {
            path = file;
            found = true;
        }
    }
    // Frees the list and its reference on each entry; `path` already holds its own copy of the
    // file name.
    g_list_free_full(all, g_object_unref);
    return found;
}

bool GetFullPathForApplicationByBundleID(const std::string& identifier, std::string& path) {
    PLOG("GetFullPathForApplicationByBundleID\n");
    if (identifier.empty())
        return false;
    // Bundles under the applications root come first; only when none has the identifier is it
    // tried as the name of a desktop entry.
    if (FindApplicationInFolder(identifier, path))
        return true;
    if (identifier.find('/') != std::string::npos)
        return false;
    GDesktopAppInfo* info = g_desktop_app_info_new((identifier + ".desktop").c_str());
    PLOG("[%s] Status from LSFindApplicationForInfo: %d\n", identifier.c_str(), info ? 0 : -10814);
    if (!info)
        return false;
    const char* file = g_desktop_app_info_get_filename(info);
    bool found = file != nullptr;
    if (found)
        path = file;
    // The file name belongs to `info`, so it had to be copied before this release.
    g_object_unref(info);
    return found;
}

bool FindApplicationInFolder(const std::string& identifier, std::string& path) {
    if (identifier.empty())
        return false;
    // As in the search by name, a bundle directly under the root wins over a deeper one. Each
    // candidate's Info.plist is read again on every call, and `path` changes only on success.
    for (bool shallow : {true, false}) {
        std::vector<std::string> bundles;
        CollectBundles(GetApplicationsRoot(), shallow, bundles);
        for (const std::string& bundle : bundles) {
            if (BundleHasIdentifier(bundle, identifier)) {
                path = bundle;
                return true;
            }
        }
    }
    return false;
}

bool FindApplicationPath(const std::string& identifier, std::string& path) {
    return FindApplicationInFolder(identifier, path);
}

bool GetBundleInfo(const std::string& bundlePath, const std::string& key, std::string& value) {
    PLOG("GetBundleInfo\n");
    if (IsDesktopFile(bundlePath))
        return DesktopInfo(bundlePath, key, value);
    std::ifstream in(bundlePath + "/Contents/Info.plist", std::ios::binary);
    if (!in)
        return false;
    // Through a stream: a read that fails (a folder where the file should
    // be) ends the text instead of throwing from the file buffer.
    std::ostringstream read;
    read << in.rdbuf();
    std::string bytes = read.str();
    ZepPlistValue plist;
    // The file must parse and its top level must be a dictionary, since GetDictionary is used on
    // it next.
    if (!ZepReadPropertyList(bytes.data(), bytes.size(), plist) ||
        plist.GetKind() != ZepPlistValue::kDictionary)
        return false;
    auto found = plist.GetDictionary().find(key);
    // Only string values are handed out; a key that holds a number, a list or another kind is
    // treated like a missing one.
    if (found == plist.GetDictionary().end() || found->second.GetKind() != ZepPlistValue::kString)
        return false;
    value = found->second.GetBytes();
    PLOG("Returning: [%s]: %s\nPath: %s\n", key.c_str(), value.c_str(), bundlePath.c_str());
    return true;
}

bool GetBundleVersion(const std::string& bundlePath, std::string& version) {
    return GetBundleInfo(bundlePath, "CFBundleShortVersionString", version);
}

std::string GetApplicationName(const std::string& bundlePath) {
    std::string name;
    if (GetBundleInfo(bundlePath, "CFBundleName", name) ||
        GetBundleInfo(bundlePath, "CFBundleDisplayName", name))
        return name;
    // The fallback keeps the ending, so a bundle without either name is called "Foo.app", not
    // "Foo".
    return LastComponent(bundlePath);
}

bool LaunchApplication(const std::string& path) {
    if (path.empty())
        return false;
    if (IsDesktopFile(path)) {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
        if (!info)
            return false;
        bool ok = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, nullptr);
        g_object_unref(info);
        return ok;
    }
    std::string executable;
    // The plist must name a plain file: a slash could lead out of the MacOS folder the name is
    // appended to.
    if (!GetBundleInfo(path, "CFBundleExecutable", executable) ||
        executable.find('/') != std::string::npos || executable.empty())
        return false;
    std::string program = path + "/Contents/MacOS/" + executable;
    // The program must really lie inside the bundle, links resolved.
    std::string bundle = RealPath(path);
    std::string real = RealPath(program);
    // If "Contents/MacOS/foo" is a link to "/usr/bin/foo", the resolved path lacks the bundle
    // prefix and the launch is refused. A program that does not exist resolves to empty text and
    // fails the same test.
    if (bundle.empty() || real.compare(0, bundle.size() + 1, bundle + "/") != 0)
        return false;
    gchar* argv[] = {const_cast<gchar*>(program.c_str()), nullptr};
    // Without the do-not-reap flag GLib takes care of the ended child itself, so no child watch is
    // needed here. True means the program was started, not that it keeps running.
    return g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr,
                         nullptr, nullptr);
}

bool IsApplicationRunning(const std::string& identifier) {
    for (const Process& process : Processes()) {
        // Only processes whose executable lies in a bundle can match; an identifier that belongs
        // to a desktop entry alone is not found this way.
        if (!process.bundle.empty() && BundleHasIdentifier(process.bundle, identifier))
            return true;
    }
    return false;
}

bool QuitApplicationByName(const std::string& name) {
    for (const Process& process : Processes()) {
        if (process.name == name) {
            PLOG("Quitting %s\n", name.c_str());
            // Only the first process of that name is signalled, and the result tells whether the
            // signal was sent, not whether the application has ended.
            return kill(process.pid, SIGTERM) == 0;
        }
    }
    // With no such process there is nothing to quit, which counts as success; QuitApplicationById
    // returns false in that case.
    return true;
}

bool QuitApplicationById(const std::string& identifier) {
    bool sent = false;
    bool failed = false;
    for (const Process& process : Processes()) {
        if (process.bundle.empty() || !BundleHasIdentifier(process.bundle, identifier))
            continue;
        // ESRCH means the process ended after the snapshot, which is as good as quitting it. After
        // another failure the loop still signals the remaining processes, but the result becomes
        // false.
        if (kill(process.pid, SIGTERM) == 0 || errno == ESRCH)
            sent = true;
        else
            failed = true;
    }
    return sent && !failed;
}

bool OpenDocument(const std::string& path) {
    if (path.empty())
        return false;
    // An installed hook takes over completely: its result is returned and the desktop's default
    // application is not asked.
    if (sOpenHook)
        return sOpenHook(path);
    GFile* file = g_file_new_for_path(path.c_str());
    // GIO launches by URI, and going through GFile escapes the path properly: a space becomes
    // "%20".
    gchar* uri = g_file_get_uri(file);
    bool ok = g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
    g_object_unref(file);
    return ok;
}

bool IsApplicationOutsideDownloadsByName(const std::string& name) {
    std::string path;
    // False can mean either that no such application was found or that it lies in the downloads
    // folder.
    return GetFullPathForApplicationByName(name, path) && OutsideDownloads(path);
}

bool IsApplicationOutsideDownloadsById(const std::string& identifier) {
    std::string path;
    // The lookup may yield a desktop entry instead of a bundle; then it is the location of the
    // .desktop file that is tested.
    return GetFullPathForApplicationByBundleID(identifier, path) && OutsideDownloads(path);
}
