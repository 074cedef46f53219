// What the tests that run the real engine program share: a scratch folder
// that holds the engine's home, XDG folders and temporary folder; the engine
// started there with that environment; its widget processes found by their
// parent; and the engine killed with every widget process it started.
#pragma once

#include "XTestKeys.h"
#include "ZepProcessWindows.h"

#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace engine_run {

template <class Test> bool WaitUntil(Test test, double seconds) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (test())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return test();
}

// Live children of the engine: its widget processes and whatever its
// libraries start for a while (the media framework's plug-in scanner).
inline std::vector<long> EngineChildren(long engine) {
    std::vector<long> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        long pid = std::stol(name);
        // Through a stream: the read of a process that ends meanwhile fails
        // (ESRCH), which the file buffer itself would throw.
        std::ifstream stat("/proc/" + name + "/stat");
        std::ostringstream read;
        read << stat.rdbuf();
        std::string text = read.str();
        size_t close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size())
            continue;
        char state = text[close + 2];
        if (state != 'Z' && ZepParentProcess(pid) == engine)
            children.push_back(pid);
    }
    return children;
}

// The engine's live widget processes: its children that run as a widget.
inline std::vector<long> WidgetChildren(long engine) {
    std::vector<long> widgets;
    for (long pid : EngineChildren(engine)) {
        std::vector<std::string> args = ZepProcessArguments(pid);
        if (std::find(args.begin(), args.end(), "--child") != args.end())
            widgets.push_back(pid);
    }
    return widgets;
}

// Waits until the engine runs exactly one widget process; its id, or 0.
inline long OnlyWidget(long engine, double seconds) {
    long only = 0;
    WaitUntil(
        [&] {
            std::vector<long> widgets = WidgetChildren(engine);
            only = widgets.size() == 1 ? widgets[0] : 0;
            return only != 0;
        },
        seconds);
    return only;
}

// A new folder in the temporary folder, named after `prefix`, with the
// engine's "home" (and its "Documents/Widgets"), "config", "data", "cache",
// a private "runtime" and a "tmp"; empty when it cannot be made.
inline std::string MakeScratch(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return std::string();
    std::string dir = buffer.data();
    for (const char* sub : {"home/Documents/Widgets", "config", "data", "cache", "runtime", "tmp"})
        fs::create_directories(dir + "/" + sub);
    fs::permissions(dir + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    return dir;
}

// This process's environment with the engine's folders in the scratch
// folder. The engine is killed, not quit, by most tests: its temporary
// folder goes with the scratch folder.
inline std::vector<std::string> Environment(const std::string& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool ours = false;
        for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                 "XDG_RUNTIME_DIR=", "NO_AT_BRIDGE=", "TMPDIR="})
            ours = ours || entry.rfind(name, 0) == 0;
        if (!ours)
            env.push_back(entry);
    }
    for (const std::string& e :
         {"HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/config",
          "XDG_DATA_HOME=" + dir + "/data", "XDG_CACHE_HOME=" + dir + "/cache",
          "XDG_RUNTIME_DIR=" + dir + "/runtime", std::string("NO_AT_BRIDGE=1"),
          "TMPDIR=" + dir + "/tmp"})
        env.push_back(e);
    return env;
}

// Run in a spawned child before it runs its program: the child is killed
// when the test process ends, so a test that ctest ends on its time-out
// leaves no engine holding the engine's bus name for the tests after it.
inline void EndWithTest(gpointer parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != pid_t(GPOINTER_TO_INT(parent)))
        _exit(127);
}

// A program started in the scratch folder with the engine's environment,
// ending with the test process; 0 when it could not be started. The caller
// reaps it.
inline pid_t SpawnInScratch(const std::string& dir, std::vector<std::string> argv,
                            GError** error = nullptr) {
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env = Environment(dir);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    GPid pid = 0;
    if (!g_spawn_async(dir.c_str(), args.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD,
                       &EndWithTest, GINT_TO_POINTER(getpid()), &pid, error))
        return 0;
    return pid;
}

// The engine program on the given arguments, in the scratch folder; 0 when
// it could not be started. The caller reaps it (KillEngine does).
inline pid_t SpawnEngine(const std::string& dir, std::vector<std::string> argv,
                         GError** error = nullptr) {
    argv.insert(argv.begin(), TESSELLAR_PROGRAM);
    return SpawnInScratch(dir, std::move(argv), error);
}

// Kills the engine and every widget process it started, and reaps it.
inline void KillEngine(pid_t& engine) {
    if (engine <= 0)
        return;
    for (long child : EngineChildren(engine))
        kill(pid_t(child), SIGKILL);
    kill(engine, SIGKILL);
    int status = 0;
    waitpid(engine, &status, 0);
    engine = 0;
}

// A test of the engine on the display: it skips without a display or a
// session bus, runs in a scratch folder of its own, and kills the engine and
// removes the folder whatever the test's outcome.
class DisplayTest : public ::testing::Test {
protected:
    // Called first by a subclass's SetUp, which returns when this skipped or
    // failed (IsSkipped(), HasFatalFailure()).
    void SetUpRun(const std::string& prefix) {
        fDisplay = XOpenDisplay(nullptr);
        if (!fDisplay)
            GTEST_SKIP() << "no X display";
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            GTEST_SKIP() << "no session bus";
        g_object_unref(bus);
        XSetErrorHandler(&ZepIgnoreXErrors);
        fDir = MakeScratch(prefix);
        ASSERT_FALSE(fDir.empty());
        fWidgets = fDir + "/home/Documents/Widgets";
    }
    void TearDown() override {
        StopEngine();
        if (fDisplay)
            XCloseDisplay(fDisplay);
        std::error_code error;
        if (!fDir.empty())
            std::filesystem::remove_all(fDir, error);
    }
    void StopEngine() { KillEngine(fEngine); }

    Display* fDisplay = nullptr;
    std::string fDir, fWidgets;
    pid_t fEngine = 0;
};

// A window property of 32-bit items (cardinals, atoms, windows).
inline std::vector<long> CardinalProperty(Display* display, Window window, const char* name) {
    std::vector<long> values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        long* longs = reinterpret_cast<long*>(data);
        values.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return values;
}

// Whether a window says it is of a type ("_NET_WM_WINDOW_TYPE_DOCK", ...).
inline bool IsOfType(Display* display, Window window, const char* typeName) {
    Atom wanted = XInternAtom(display, typeName, False);
    for (long type : CardinalProperty(display, window, "_NET_WM_WINDOW_TYPE"))
        if (Atom(type) == wanted)
            return true;
    return false;
}

// What a window manager's close control sends a window.
inline void AskToClose(Display* display, Window window) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
}

// Whether a window says it is a dock.
inline bool IsDockType(Display* display, Window window) {
    return IsOfType(display, window, "_NET_WM_WINDOW_TYPE_DOCK");
}

} // namespace engine_run
