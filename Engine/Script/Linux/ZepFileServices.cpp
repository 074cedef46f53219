/*
 * Carries out file work with std::filesystem and leaves to GIO what belongs to the desktop:
 * trashing, ejecting, opening and display names. Errors come back as error codes or null pointers
 * and are turned into a false or empty result. Requests over several items carry on after a
 * failure and report it at the end. Trashing normalises the paths, ejects those that are mount
 * points and trashes the rest folder by folder. The trash figures of the last count are kept
 * between calls in one shared cache.
 */
#include "ZepFileServices.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ZepResolvePath.h"

namespace fs = std::filesystem;

namespace {

fs::path P(const ZFString& text) {
    return fs::path(text.c_str());
}

ZFString Z(const fs::path& path) {
    return ZFString(path.string().c_str());
}

// The trash in the user's data folder, the one that ZepGetTrashInfo counts and ZepEmptyTrash
// clears.
fs::path TrashFolder() {
    return fs::path(g_get_user_data_dir()) / "Trash";
}

// Tries a plain rename first, which needs no copying. Any rename failure leads to the copy, not
// only a different file system: a non-empty folder already at the target makes the rename fail,
// and the source's contents are then merged into it.
bool MoveOne(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::rename(source, target, ec);
    if (!ec)
        return true;
    // Across file systems: copy, then remove the original.
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             ec);
    // The original is removed only after a complete copy, so a failed copy leaves the source in
    // place, perhaps with a partial copy at the target.
    if (ec)
        return false;
    fs::remove_all(source, ec);
    return !ec;
}

} // namespace

// Appends to out without clearing it. When an error stops the walk, the result is false but the
// entries found so far stay in the list.
bool ZepGetFileList(const ZFString& folder, bool recursive, std::vector<ZFString>& out) {
    std::error_code ec;
    fs::path root = P(folder);
    if (!fs::is_directory(root, ec))
        return false;
    if (!recursive) {
        for (auto entry = fs::directory_iterator(root, ec);
             !ec && entry != fs::directory_iterator(); entry.increment(ec))
            out.push_back(Z(entry->path().filename()));
        return !ec;
    }
    // Links to folders are listed but not entered, and a subfolder that may not be read ends the
    // walk with an error. Names are made relative to the root: with root "/w", the item
    // "/w/a/b.txt" is listed as "a/b.txt".
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        out.push_back(Z(it->path().lexically_relative(root)));
    return !ec;
}

ZFString ZepRevealFallbackFolder(const ZFString& path) {
    std::error_code ec;
    fs::path resolved = P(ZepResolvePath(path));
    if (resolved.empty())
        return ZFString();
    // A path without a parent part is given back as it is. Otherwise "/home/u/a.txt" gives
    // "/home/u", while "/home/u" itself, being a folder, is kept.
    if (fs::is_directory(resolved, ec) || !resolved.has_parent_path())
        return Z(resolved);
    return Z(resolved.parent_path());
}

bool ZepRevealPath(const ZFString& path) {
    ZFString resolved = ZepResolvePath(path);
    bool ok = false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Null for a path that is not absolute. The D-Bus call is then skipped and the fallback below
    // takes over, as it does without a session bus.
    gchar* uri = g_filename_to_uri(resolved.c_str(), nullptr, nullptr);
    if (bus && uri) {
        const gchar* uris[] = {uri, nullptr};
        // Blocks the caller for at most 5000 milliseconds. A null reply stands for any failure,
        // including a timeout.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        ok = reply != nullptr;
        if (reply)
            g_variant_unref(reply);
    }
    g_free(uri);
    if (bus)
        g_object_unref(bus);
    // No file manager that selects items: show the folder that holds it.
    if (!ok) {
        ZFString folder = ZepRevealFallbackFolder(path);
        if (!folder.empty() && ZepDoesPathExist(folder))
            ok = ZepOpenFile(folder);
    }
    return ok;
}

bool ZepOpenFile(const ZFString& path) {
    // An absolute path such as "/home/u/a.txt" has no scheme and so is not a valid URI; it is
    // converted to a file URI. A relative path can't be converted and gives false.
    gchar* uri = g_uri_is_valid(path.c_str(), G_URI_FLAGS_NONE, nullptr)
                     ? g_strdup(path.c_str())
                     : g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return false;
    bool ok = g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
    return ok;
}

namespace {

// A text that sorts after every absolute path and never is one: it closes
// the last group.
constexpr const char* kTrashGroupMarker = "~~~//~~~";

// Tilde expanded, "." and ".." taken out.
fs::path Standardised(const ZFString& text) {
    // Only "~" and "~/..." are expanded; "~name" stays as it is. The ".." parts are resolved in
    // the text alone, without looking at links on disk.
    std::string s = text.c_str();
    if (s == "~" || s.compare(0, 2, "~/") == 0)
        s = std::string(g_get_home_dir()) + s.substr(1);
    fs::path path = fs::path(s).lexically_normal();
    std::string normal = path.string();
    // Normalising keeps a trailing slash, and ZepMoveToTrash compares the result with mount paths
    // as text. So "/media/disk/" must become "/media/disk", while "/" alone keeps its slash.
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return fs::path(normal);
}

// The mounts the desktop shows, each with its local mount path.
template <class F> void ForEachMount(F fn) {
    GVolumeMonitor* monitor = g_volume_monitor_get();
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    for (GList* m = mounts; m; m = m->next) {
        auto* mount = static_cast<GMount*>(m->data);
        GFile* root = g_mount_get_root(mount);
        gchar* path = g_file_get_path(root);
        // The path is null when the mount has no local path. The mount passed to fn is borrowed:
        // the list gives up its references after the loop, so a callback that keeps a mount must
        // take its own.
        if (path && strcmp(path, "/Network") != 0)
            fn(mount, std::string(path));
        g_free(path);
        g_object_unref(root);
    }
    g_list_free_full(mounts, g_object_unref);
    g_object_unref(monitor);
}

// Shared between EjectMount and its completion callback. It lives on EjectMount's stack, which
// works because that function does not return before the callback has ended the loop.
struct MountOperation {
    GMainLoop* loop;
    GMount* mount;
    bool ejecting;
    bool ok = false;
};

// Ejects the mount (or unmounts one that cannot be ejected) and waits for
// the answer on a context of its own, so that no other work of the caller's
// loop runs meanwhile.
bool EjectMount(GMount* mount) {
    GMainContext* context = g_main_context_new();
    // Must come before the operation starts: GIO delivers the completion to the context that is
    // the thread's default at that moment. Otherwise the private loop would wait for an answer
    // that arrives elsewhere.
    g_main_context_push_thread_default(context);
    MountOperation op{g_main_loop_new(context, FALSE), mount, bool(g_mount_can_eject(mount))};
    auto done = [](GObject*, GAsyncResult* result, gpointer data) {
        auto* op = static_cast<MountOperation*>(data);
        // The finish function has to match the call that was started, which is why the choice was
        // recorded in the structure.
        op->ok = op->ejecting ? g_mount_eject_with_operation_finish(op->mount, result, nullptr)
                              : g_mount_unmount_with_operation_finish(op->mount, result, nullptr);
        g_main_loop_quit(op->loop);
    };
    // No force flag is given, so a volume still in use makes the operation fail.
    if (op.ejecting)
        g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, done, &op);
    else
        g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, done, &op);
    g_main_loop_run(op.loop);
    g_main_loop_unref(op.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return op.ok;
}

} // namespace

std::vector<ZepTrashGroup> ZepGroupTrashPaths(const std::vector<ZFString>& paths) {
    std::vector<std::string> sorted;
    for (const ZFString& path : paths)
        sorted.emplace_back(path.c_str());
    sorted.emplace_back(kTrashGroupMarker);
    // Sorting brings the items of a folder next to each other, since the loop below only compares
    // a path with the last group. For "/b/y", "/a/z" and "/b/X" the order becomes "/a/z", "/b/X",
    // "/b/y", which gives the groups "/a" with z and "/b" with X and y.
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    std::vector<ZepTrashGroup> groups;
    for (const std::string& path : sorted) {
        if (path == kTrashGroupMarker)
            break;
        fs::path p(path);
        ZFString parent = Z(p.parent_path());
        if (groups.empty() || !(groups.back().folder == parent))
            groups.push_back(ZepTrashGroup{parent, {}});
        groups.back().items.push_back(Z(p.filename()));
    }
    return groups;
}

bool ZepMoveToTrash(const std::vector<ZFString>& paths) {
    // Stays false when no path was handled, so an empty request fails.
    bool done = false;
    bool all = true;
    std::vector<ZFString> collected;
    for (const ZFString& path : paths) {
        std::string standard = Standardised(path).string();
        GMount* volume = nullptr;
        // The root is never treated as a volume to eject.
        if (standard != "/")
            ForEachMount([&](GMount* mount, const std::string& mountPath) {
                // The extra reference keeps the mount alive after ForEachMount has released its
                // list; it is dropped after the ejection.
                if (!volume && mountPath == standard)
                    volume = G_MOUNT(g_object_ref(mount));
            });
        if (volume) {
            // A volume's mount point goes away by ejecting the volume.
            done = true;
            // EjectMount stands on the left so that it runs even when an earlier item has failed.
            all = EjectMount(volume) && all;
            g_object_unref(volume);
        } else {
            collected.emplace_back(standard.c_str());
        }
    }
    // One trash operation per folder; a failure anywhere makes the whole
    // request fail, whatever the later folders answer.
    for (const ZepTrashGroup& group : ZepGroupTrashPaths(collected)) {
        done = true;
        for (const ZFString& item : group.items) {
            GFile* file = g_file_new_for_path((P(group.folder) / P(item)).c_str());
            if (!g_file_trash(file, nullptr, nullptr))
                all = false;
            g_object_unref(file);
        }
    }
    return done && all;
}

namespace {

// The figures of the last listing of the trash and its item names: while the
// trash holds the same items, they are given again without walking them.
struct TrashInfoCache {
    // Tells a real count, which may be zero, from the state before the first one.
    bool filled = false;
    int items = -1;
    double bytes = -1;
    std::vector<std::string> names;
};
// Lives as long as the process and has no lock, so calls of ZepGetTrashInfo must not overlap.
// Emptying the trash need not reset it, because the next listing no longer matches the stored
// names.
TrashInfoCache gTrashInfo;

} // namespace

bool ZepGetTrashInfo(int& items, double& bytes) {
    items = 0;
    bytes = 0;
    std::error_code ec;
    fs::path files = TrashFolder() / "files";
    // A missing folder is an empty trash and not an error. The zeros are stored too, so they can
    // serve if a later listing fails.
    if (!fs::exists(files, ec)) {
        if (ec)
            return false;
        gTrashInfo = TrashInfoCache{true, 0, 0, {}};
        return true;
    }
    std::vector<fs::path> entries;
    for (auto entry = fs::directory_iterator(files, ec); !ec && entry != fs::directory_iterator();
         entry.increment(ec))
        entries.push_back(entry->path());
    if (ec) {
        // The listing failed: the last figures stand, when there are any.
        if (!gTrashInfo.filled)
            return false;
        items = gTrashInfo.items;
        bytes = gTrashInfo.bytes;
        return true;
    }
    // A directory is listed in no particular order. Without sorting, the same items could seem
    // changed and be measured again.
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> names;
    for (const fs::path& entry : entries)
        names.push_back(entry.filename().string());
    // Only top-level names are compared, so a size that changes inside a trashed folder goes
    // unnoticed until an item comes or goes.
    if (gTrashInfo.filled && !names.empty() && names == gTrashInfo.names) {
        items = gTrashInfo.items;
        bytes = gTrashInfo.bytes;
        return true;
    }
    // Items are counted as they lie in the trash: a trashed link is one item
    // of no size, never the folder or file it points at (a link to "/" would
    // otherwise walk the whole file system).
    auto sizeOf = [](const fs::directory_entry& entry) {
        std::error_code statError;
        fs::file_status status = entry.symlink_status(statError);
        if (statError || !fs::is_regular_file(status))
            return 0.0;
        uintmax_t size = entry.file_size(statError);
        // A file whose size can't be read adds nothing but still counts as an item.
        return statError ? 0.0 : double(size);
    };
    for (const fs::path& path : entries) {
        ++items;
        fs::directory_entry entry(path, ec);
        std::error_code statError;
        // A folder counts as one item, with the sizes of all files below it. A folder holding
        // files of 100 and 50 bytes beside a single file of 10 bytes gives 2 items and 160 bytes.
        // An error during the walk keeps the sum reached so far.
        if (fs::is_directory(entry.symlink_status(statError))) {
            std::error_code walkError;
            for (auto it = fs::recursive_directory_iterator(path, walkError);
                 !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError))
                bytes += sizeOf(*it);
        } else {
            bytes += sizeOf(entry);
        }
    }
    gTrashInfo = TrashInfoCache{true, items, bytes, std::move(names)};
    return true;
}

bool ZepDoesPathExist(const ZFString& path) {
    if (path.empty())
        return false;
    struct stat info;
    // Any failure of stat counts as absent, including a parent folder that may not be searched.
    return stat(ZepResolvePath(path).c_str(), &info) == 0;
}

bool ZepEmptyTrash() {
    std::error_code ec;
    bool ok = true;
    // The trash keeps each item in "files" and its record in "info"; clearing only one would leave
    // the other half behind.
    for (const char* part : {"files", "info"}) {
        fs::path folder = TrashFolder() / part;
        // Error codes throughout: a native must not let an exception out.
        for (auto entry = fs::directory_iterator(folder, ec);
             !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
            std::error_code removeError;
            // Removes a whole tree, but of a link only the link itself. A failure is remembered
            // and the loop goes on to the next entry.
            fs::remove_all(entry->path(), removeError);
            ok = ok && !removeError;
        }
    }
    return ok;
}

bool ZepOpenTrash() {
    return g_app_info_launch_default_for_uri("trash:///", nullptr, nullptr);
}

bool ZepGetFileInfo(const ZFString& path, ZepFileInfo& info) {
    std::error_code ec;
    fs::path p = P(path);
    // Follows links, so kind, size and date describe the target, while the hidden and bundle flags
    // below use the name in the given path. A broken link gives false, with info untouched.
    fs::file_status status = fs::status(p, ec);
    if (ec || !fs::exists(status))
        return false;
    info = ZepFileInfo();
    info.isDirectory = fs::is_directory(status);
    info.size = info.isDirectory ? 0 : double(fs::file_size(p, ec));
    struct stat st;
    // Seconds and nanoseconds are joined into one number: 10 seconds and 500000000 nanoseconds
    // give 10.5. The date stays 0 if this call fails.
    if (stat(path.c_str(), &st) == 0)
        info.modified = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    std::string name = p.filename().string();
    info.isHidden = !name.empty() && name[0] == '.';
    // Folders that the desktop shows as one item: widgets and applications.
    std::string ext = p.extension().string();
    info.isBundle = info.isDirectory && (ext == ".widget" || ext == ".app" || ext == ".bundle");
    return true;
}

ZFString ZepGetDisplayName(const ZFString& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    ZFString name;
    if (info) {
        name = ZFString(g_file_info_get_display_name(info));
        g_object_unref(info);
    }
    g_object_unref(file);
    return name;
}

bool ZepRenameFile(const ZFString& path, const ZFString& newName) {
    std::error_code ec;
    fs::path source = P(path);
    // Only the last part of the new name is used, so the item can't leave its folder: "/a/b.txt"
    // renamed to "x/c.txt" becomes "/a/c.txt". An existing file of that name is replaced.
    fs::rename(source, source.parent_path() / P(newName).filename(), ec);
    return !ec;
}

bool ZepMoveFiles(const std::vector<ZFString>& sources, const ZFString& destination) {
    std::error_code ec;
    fs::path target = P(destination);
    // Decided once, before anything moves. With a folder "/b", the item "/a/x.txt" goes to
    // "/b/x.txt"; otherwise the destination is itself the new path.
    bool intoFolder = fs::is_directory(target, ec);
    bool all = true;
    for (const ZFString& source : sources) {
        fs::path from = P(source);
        fs::path to = intoFolder ? target / from.filename() : target;
        if (intoFolder && fs::exists(to, ec) && !fs::is_directory(to, ec))
            fs::remove(to, ec);
        all = MoveOne(from, to) && all;
    }
    return all;
}

bool ZepCopyFiles(const std::vector<ZFString>& sources, const ZFString& destination) {
    std::error_code ec;
    fs::path target = P(destination);
    bool intoFolder = fs::is_directory(target, ec);
    bool all = true;
    for (const ZFString& source : sources) {
        fs::path from = P(source);
        // The name is added because copying a folder copies its contents into the target path.
        // Without it, the contents would be spread directly over the destination folder.
        fs::path to = intoFolder ? target / from.filename() : target;
        std::error_code copyError;
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                 copyError);
        // Each source has its own error code, so one failure does not stop the others but still
        // makes the result false.
        all = all && !copyError;
    }
    return all;
}

bool ZepGetVolumeInfo(const ZFString& path, uint64_t& total, uint64_t& free) {
    struct statvfs vfs;
    if (path.empty() || statvfs(path.c_str(), &vfs) != 0)
        return false;
    // Widened to 64 bits before multiplying, so large volumes don't overflow. For example, 1000
    // blocks of 4096 bytes give 4096000.
    total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    // Counts the blocks open to ordinary users, which can be fewer than all free blocks.
    free = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

std::vector<ZFString> ZepGetVolumePaths() {
    // The root first, always: the volume monitor lists only what the user
    // mounted besides it.
    std::vector<ZFString> volumes{ZFString("/")};
    ForEachMount([&](GMount*, const std::string& path) {
        // The root is already in the list. ZepGetVolumeNames skips it in the same way, so equal
        // positions in both lists mean the same volume as long as the mounts don't change between
        // the two calls.
        if (path != "/")
            volumes.emplace_back(path.c_str());
    });
    return volumes;
}

std::vector<ZFString> ZepGetVolumeNames() {
    std::vector<ZFString> names{ZepGetDisplayName(ZFString("/"))};
    // The display name is empty when the query fails; the root still needs an entry, or the names
    // would shift against the paths.
    if (names.front().empty())
        names.front() = "/";
    ForEachMount([&](GMount* mount, const std::string& path) {
        if (path == "/")
            return;
        gchar* name = g_mount_get_name(mount);
        // A mount without a name is listed by its path.
        names.emplace_back(name ? name : path.c_str());
        g_free(name);
    });
    return names;
}
