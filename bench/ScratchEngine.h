// For benchmarks that run the real engine: a scratch home of its own (home,
// configuration, data, cache, runtime and temporary folders under one
// directory), the environment that points the engine at it, and the engine's
// live child processes (its widget processes), and whether the engine owns
// its bus name.
#pragma once

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>

// Makes the scratch folders under a new directory of the temporary folder
// whose name starts with prefix; the directory, or empty.
inline std::string MakeScratchHome(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return {};
    std::string dir = buffer.data();
    for (const char* sub : {"home/Documents/Widgets", "config", "data", "cache", "runtime", "tmp"})
        fs::create_directories(dir + "/" + sub);
    fs::permissions(dir + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    return dir;
}

// The given environment with the home and XDG folders moved into the scratch
// home made by MakeScratchHome.
inline std::vector<std::string> ScratchEnvironment(const std::string& dir, char** environment) {
    std::vector<std::string> env;
    for (char** e = environment; *e; ++e) {
        std::string entry = *e;
        bool ours = false;
        for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                 "XDG_RUNTIME_DIR=", "TMPDIR="})
            ours = ours || entry.rfind(name, 0) == 0;
        if (!ours)
            env.push_back(entry);
    }
    for (const std::string& e :
         {"HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/config",
          "XDG_DATA_HOME=" + dir + "/data", "XDG_CACHE_HOME=" + dir + "/cache",
          "XDG_RUNTIME_DIR=" + dir + "/runtime", "TMPDIR=" + dir + "/tmp",
          std::string("NO_AT_BRIDGE=1")})
        env.push_back(e);
    return env;
}

// The process's live children.
inline std::vector<pid_t> ChildProcesses(pid_t parent) {
    namespace fs = std::filesystem;
    std::vector<pid_t> children;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::string name = it->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in("/proc/" + name + "/stat");
        std::ostringstream text;
        text << in.rdbuf();
        std::string stat = text.str();
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size())
            continue;
        char state = stat[close + 2];
        long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (ppid == parent && state != 'Z')
            children.push_back(pid_t(std::stol(name)));
    }
    return children;
}

inline constexpr char kEngineName[] = "org.tessellar.Engine";
inline constexpr char kEnginePath[] = "/org/tessellar/Engine";

// Whether an engine owns the engine's bus name on the bus.
inline bool EngineOnBus(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kEngineName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}
