// The engine under load: 50 widgets opened at once, then one widget opened and
// closed 500 times. Reports the engine's resident memory, open descriptors and
// live child processes at the start, after the 50, once they closed and after
// the cycles, and how long the fiftieth widget took to be loaded. Growth over
// the cycles beyond noise, or a child left behind, is a leak.
//
//   bench_engine_stress [--widgets N] [--cycles N] [--engine PATH]
// Needs an X display (xvfb-run) and a session bus (dbus-run-session) with no
// other engine on it.
#include "EngineTrustFixture.h"

#include <gio/gio.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kEngineName = "org.tessellar.Engine";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Sample {
    long rssKB = 0;
    int descriptors = 0;
    int children = 0;
};

Sample Measure(pid_t engine) {
    Sample sample;
    std::string status = ReadAll("/proc/" + std::to_string(engine) + "/status");
    size_t at = status.find("VmRSS:");
    if (at != std::string::npos)
        sample.rssKB = std::atol(status.c_str() + at + 6);
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(engine) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error))
        ++sample.descriptors;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = ReadAll(entry.path().string() + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size() || stat[close + 2] == 'Z')
            continue;
        if (std::atol(stat.c_str() + close + 4) == engine)
            ++sample.children;
    }
    return sample;
}

template <class Test> bool WaitUntil(Test test, double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (test())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return test();
}

class Engine {
public:
    explicit Engine(GDBusConnection* bus) : fBus(bus) {}

    bool OnBus() {
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", kEngineName), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply)
            return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    bool Call(const char* method, const std::vector<std::string>& items) {
        std::vector<const char*> texts;
        for (const std::string& item : items)
            texts.push_back(item.c_str());
        texts.push_back(nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, kEngineName, "/org/tessellar/Engine", "org.tessellar.Engine", method,
            g_variant_new("(^as)", texts.data()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
            30000, nullptr, nullptr);
        if (!reply)
            return false;
        g_variant_unref(reply);
        return true;
    }

    // Widget path -> process id of each running widget.
    std::map<std::string, pid_t> Running() {
        std::map<std::string, pid_t> running;
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, kEngineName, "/org/tessellar/Engine", "org.tessellar.Engine", "RunningWidgets",
            nullptr, G_VARIANT_TYPE("(a(is))"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
        if (!reply)
            return running;
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(a(is))", &iter);
        gint32 pid = 0;
        const char* path = nullptr;
        while (g_variant_iter_loop(iter, "(i&s)", &pid, &path))
            running[path] = pid;
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return running;
    }

    // Whether each path runs in a process that has loaded its widget (the
    // process then carries the widget's name).
    bool Loaded(const std::vector<std::string>& paths) {
        std::map<std::string, pid_t> running = Running();
        for (const std::string& path : paths) {
            auto found = running.find(path);
            if (found == running.end())
                return false;
            std::string comm = ReadAll("/proc/" + std::to_string(found->second) + "/comm");
            if (comm != fs::path(path).stem().string() + "\n")
                return false;
        }
        return true;
    }

private:
    GDBusConnection* fBus;
};

void Report(const char* when, const Sample& s) {
    std::printf("  %-28s resident %8.1f MB   descriptors %4d   child processes %3d\n", when,
                s.rssKB / 1024.0, s.descriptors, s.children);
}

} // namespace

int main(int argc, char** argv) {
    int widgets = 50, cycles = 500;
    std::string program = TESSELLAR_PROGRAM;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--widgets"))
            widgets = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--cycles"))
            cycles = std::max(0, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--engine"))
            program = argv[i + 1];
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    Engine engine(bus);
    if (engine.OnBus()) {
        std::fprintf(stderr, "another engine runs on this bus\n");
        return 1;
    }

    std::string pattern = (fs::temp_directory_path() / "tessellar-stress-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return 1;
    std::string dir = buffer.data();
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        fs::create_directories(dir + "/" + sub);
    fs::permissions(dir + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> paths;
    for (int i = 0; i < widgets; ++i) {
        std::string name = "Stress" + std::to_string(i);
        std::string bundle = dir + "/" + name + ".widget";
        fs::create_directories(bundle + "/Contents");
        std::ofstream(bundle + "/Contents/" + name + ".zep")
            << "<widget minimumVersion=\"4.0\"><window name=\"w\" width=\"40\" height=\"40\" "
               "visible=\"true\"><text data=\""
            << i << "\" vOffset=\"20\"/></window></widget>\n";
        paths.push_back(bundle);
    }
    AcceptWidgetsForEngine(dir + "/config", paths);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool ours = false;
        for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                 "XDG_RUNTIME_DIR=", "NO_AT_BRIDGE="})
            ours = ours || entry.rfind(name, 0) == 0;
        if (!ours)
            env.push_back(entry);
    }
    for (const char* sub : {"HOME=home", "XDG_CONFIG_HOME=config", "XDG_DATA_HOME=data",
                            "XDG_CACHE_HOME=cache", "XDG_RUNTIME_DIR=runtime"}) {
        std::string text = sub;
        size_t eq = text.find('=');
        env.push_back(text.substr(0, eq + 1) + dir + "/" + text.substr(eq + 1));
    }
    env.push_back("NO_AT_BRIDGE=1");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* args[] = {program.data(), nullptr};
    GPid pid = 0;
    if (!g_spawn_async(dir.c_str(), args, envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                       &pid, nullptr) ||
        !WaitUntil([&] { return engine.OnBus(); }, 15)) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }

    int status = 0;
    std::printf("Engine under load: %d widgets at once, then %d open-close cycles\n", widgets,
                cycles);
    Sample start = Measure(pid);
    Report("started", start);
    auto opened = Clock::now();
    engine.Call("OpenWidget", paths);
    bool all = WaitUntil([&] { return engine.Loaded(paths); }, 120);
    double allMs = std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
    Sample loaded = Measure(pid);
    Report("all widgets open", loaded);
    std::printf("  time to the last of %d widgets loaded: %.0f ms%s\n", widgets, allMs,
                all ? "" : " (NOT ALL LOADED)");

    std::vector<std::string> names;
    for (int i = 0; i < widgets; ++i)
        names.push_back("Stress" + std::to_string(i));
    engine.Call("CloseWidget", names);
    WaitUntil([&] { return engine.Running().empty() && Measure(pid).children == 0; }, 60);
    Sample closed = Measure(pid);
    Report("all closed", closed);

    int failed = 0;
    auto cyclesStart = Clock::now();
    for (int i = 0; i < cycles; ++i) {
        const std::string& path = paths[size_t(i) % paths.size()];
        engine.Call("OpenWidget", {path});
        if (!WaitUntil([&] { return engine.Loaded({path}); }, 30)) {
            ++failed;
            continue;
        }
        engine.Call("CloseWidget", {path});
        if (!WaitUntil([&] { return engine.Running().empty(); }, 30))
            ++failed;
    }
    double cycleMs = std::chrono::duration<double, std::milli>(Clock::now() - cyclesStart).count();
    WaitUntil([&] { return Measure(pid).children == 0; }, 10);
    Sample after = Measure(pid);
    Report("after the cycles", after);
    std::printf("  %d cycles in %.1f s (%.0f ms each), %d failed\n", cycles, cycleMs / 1000.0,
                cycles ? cycleMs / cycles : 0.0, failed);
    std::printf("  growth over the cycles: resident %+.1f MB, descriptors %+d, children %+d\n",
                (after.rssKB - closed.rssKB) / 1024.0, after.descriptors - closed.descriptors,
                after.children - closed.children);

    kill(pid, SIGTERM);
    bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::error_code error;
    fs::remove_all(dir, error);
    g_object_unref(bus);
    return failed == 0 && all ? 0 : 2;
}
