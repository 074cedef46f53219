// The plug-in's system layer on Linux: XDG folders, the GLib default main
// context as the browser's main loop, GUri for URLs.
#include "PluginPlatform.h"

#include <glib.h>

#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// An empty HOME counts as unset; GLib then supplies the folder.
std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : g_get_home_dir();
}

// underHome must begin with a slash, since it is appended to the home folder without a separator.
std::string FromVariable(const char* name, const char* underHome) {
    const char* value = std::getenv(name);
    // The XDG rules ignore relative values.
    if (value && value[0] == '/')
        return value;
    return Home() + underHome;
}

// GLib reads the user's special folders once per process, so tests cannot
// move the documents folder through the environment; they name one here.
std::string& DocumentsOverride() {
    static std::string path;
    return path;
}

} // namespace

std::string PluginUserCacheFolder() {
    return FromVariable("XDG_CACHE_HOME", "/.cache");
}

std::string PluginUserStateFolder() {
    return FromVariable("XDG_STATE_HOME", "/.local/state");
}

std::string PluginUserConfigFolder() {
    return FromVariable("XDG_CONFIG_HOME", "/.config");
}

std::string PluginSystemConfigFolder() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (dirs && dirs[0] == '/') {
        std::string list = dirs;
        // Without a colon, find gives npos and substr keeps the whole text; "/a:/b" gives "/a".
        return list.substr(0, list.find(':'));
    }
    return "/etc/xdg";
}

void PluginSetDocumentsFolder(const std::string& path) {
    DocumentsOverride() = path;
}

std::string PluginDocumentsFolder() {
    // GLib owns this string, and it is null when no documents folder is configured; the home
    // folder then serves as the base.
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    std::string path = !DocumentsOverride().empty() ? DocumentsOverride()
                       : documents                  ? documents
                                                    : Home() + "/Documents";
    // Succeeds for a folder that already exists, so only a real failure gives the empty answer.
    if (g_mkdir_with_parents(path.c_str(), 0755) != 0)
        return std::string();
    return path;
}

std::string PluginLibraryFolder() {
    Dl_info info;
    // Looking up an address inside this very function finds the module that contains this code,
    // not the browser's executable.
    if (!dladdr(reinterpret_cast<void*>(&PluginLibraryFolder), &info) || !info.dli_fname)
        return std::string();
    char* folder = g_path_get_dirname(info.dli_fname);
    std::string result = folder;
    g_free(folder);
    return result;
}

namespace {

// Carries the function and its argument through the single pointer that a GLib callback receives.
struct Task {
    PluginTask fn;
    void* data;
};

} // namespace

unsigned PluginRunLater(PluginTask fn, void* data) {
    // The task is queued at default priority, not at the lower idle priority. GLib calls the last
    // lambda when the source goes away, whether it has run or was cancelled, so the Task is freed
    // once either way and the callback must not delete it.
    return g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            auto* task = static_cast<Task*>(p);
            task->fn(task->data);
            return G_SOURCE_REMOVE;
        },
        new Task{fn, data}, [](gpointer p) { delete static_cast<Task*>(p); });
}

void PluginCancelRunLater(unsigned id) {
    // Zero is no valid source id. An id whose task has run is gone too, so callers should forget
    // it by then.
    if (id)
        g_source_remove(id);
}

std::string PluginResolveURL(const std::string& base, const std::string& reference) {
    GUri* resolved = nullptr;
    GUri* parsed = g_uri_parse(base.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (parsed) {
        resolved = g_uri_parse_relative(parsed, reference.c_str(), G_URI_FLAGS_ENCODED, nullptr);
        g_uri_unref(parsed);
    }
    if (!resolved)
        return std::string();
    char* text = g_uri_to_string(resolved);
    g_uri_unref(resolved);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}
