// The engine with the four sample widgets, end to end: started on the test's
// X display and private session bus, it opens each sample in a process of its
// own; each window shows what its script drew; one widget is closed through
// the engine's bus method, another reloaded, and the engine quits cleanly.
// The feed reader reads a fixture feed from a loopback server.
#include "LoopbackServer.h"
#include "RuntimeTestSupport.h"

#include "ZFPrefs.h"
#include "ZepSystemInfo.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "EngineTrustFixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Xlib last: its macros clash with engine names.
#include "ZepProcessWindows.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

const char* const kEngineName = "org.tessellar.Engine";
const char* const kEnginePath = "/org/tessellar/Engine";
const char* const kSamples[] = {"Clock", "Notes", "Monitor", "Feed"};

std::string SamplePath(const std::string& name) {
    return std::string(TESSELLAR_SOURCE_DIR) + "/Samples/" + name + ".widget";
}

// A widget that keeps all it makes, without end.
std::string HoardPath() {
    return std::string(TESSELLAR_SOURCE_DIR) + "/Samples/Tests/fixtures/Hoard.widget";
}

// Widgets that use memory outside the script heap without end: typed arrays'
// storage, canvases' pixels, a text's layout.
std::string FixturePath(const std::string& name) {
    return std::string(TESSELLAR_SOURCE_DIR) + "/Samples/Tests/fixtures/" + name + ".widget";
}

// Polls `done` every 20 ms for up to `seconds`.
template <class F> bool WaitFor(F done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A file of /proc; empty once the process is gone.
std::string ReadProc(long pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::string text;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        text.append(buffer, size_t(in.gcount()));
    return text;
}

bool Alive(long pid) {
    std::string text = ReadProc(pid, "stat");
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Widget processes of the engine: widget path -> process id.
std::map<std::string, long> WidgetProcesses(long engine) {
    std::map<std::string, long> out;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            long pid = std::atol(entry->d_name);
            if (pid <= 0 || ZepParentProcess(pid) != engine || !Alive(pid))
                continue;
            std::vector<std::string> args = ZepProcessArguments(pid);
            bool child = false;
            for (const std::string& a : args)
                child = child || a == "--child";
            if (child && args.size() > 1)
                out[args[1]] = pid;
        }
        closedir(proc);
    }
    return out;
}

class Screen {
public:
    Screen() {
        fDisplay = XOpenDisplay(nullptr);
        if (fDisplay)
            XSetErrorHandler(ZepIgnoreXErrors);
    }
    ~Screen() {
        if (fDisplay)
            XCloseDisplay(fDisplay);
    }
    bool IsOpen() const { return fDisplay != nullptr; }

    // The viewable top-level windows of the process.
    std::vector<Window> WindowsOf(long pid) { return ZepViewableWindowsOf(fDisplay, pid); }
    // 0xRRGGBB of a pixel of the window; -1 when it cannot be read.
    long Pixel(Window window, int x, int y) {
        XImage* image = XGetImage(fDisplay, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return -1;
        long p = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return p;
    }
    // The window's title; empty when it has none.
    std::string Title(Window window) {
        char* name = nullptr;
        if (!XFetchName(fDisplay, window, &name) || !name)
            return std::string();
        std::string title = name;
        XFree(name);
        return title;
    }
    // Gives the window the keyboard and presses Return there.
    void PressReturn(Window window) {
        XSetInputFocus(fDisplay, window, RevertToParent, CurrentTime);
        XSync(fDisplay, False);
        KeyCode code = XKeysymToKeycode(fDisplay, XK_Return);
        XTestFakeKeyEvent(fDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(fDisplay, code, False, CurrentTime);
        XSync(fDisplay, False);
    }
    // Gives the window the keyboard (there is no window manager), clicks at
    // the point of the window and types the text's letters.
    void ClickAndType(Window window, int x, int y, const std::string& text) {
        Window child = 0;
        int rootX = 0, rootY = 0;
        XTranslateCoordinates(fDisplay, window, DefaultRootWindow(fDisplay), x, y, &rootX, &rootY,
                              &child);
        XSetInputFocus(fDisplay, window, RevertToParent, CurrentTime);
        XTestFakeMotionEvent(fDisplay, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(fDisplay, 1, True, CurrentTime);
        XTestFakeButtonEvent(fDisplay, 1, False, CurrentTime);
        XSync(fDisplay, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (char c : text) {
            KeyCode code = XKeysymToKeycode(fDisplay, XStringToKeysym(std::string(1, c).c_str()));
            XTestFakeKeyEvent(fDisplay, code, True, CurrentTime);
            XTestFakeKeyEvent(fDisplay, code, False, CurrentTime);
            XSync(fDisplay, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    // Whether some pixel of the rectangle is darker than `level` in every channel.
    bool HasDarkPixel(Window window, int x, int y, int w, int h, int level) {
        XImage* image = XGetImage(fDisplay, window, x, y, w, h, AllPlanes, ZPixmap);
        if (!image)
            return false;
        bool found = false;
        for (int j = 0; j < h && !found; ++j) {
            for (int i = 0; i < w && !found; ++i) {
                unsigned long p = XGetPixel(image, i, j);
                found = long((p >> 16) & 255) < level && long((p >> 8) & 255) < level &&
                        long(p & 255) < level;
            }
        }
        XDestroyImage(image);
        return found;
    }

private:
    Display* fDisplay = nullptr;
};

bool Near(long pixel, long expected, int tolerance) {
    if (pixel < 0)
        return false;
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(((pixel >> shift) & 255) - ((expected >> shift) & 255)) > tolerance)
            return false;
    }
    return true;
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A home of the test's own: the widgets' preferences and data live there.
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.Path(".config").c_str(), 1);
        setenv("XDG_DATA_HOME", home.Path(".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", home.Path(".cache").c_str(), 1);
        setenv("GDK_BACKEND", "x11", 1);
        // No accessibility bus: it would be started on the test's bus and outlive the test.
        setenv("NO_AT_BRIDGE", "1", 1);
        server.Serve(
            "/feed.xml", "application/rss+xml",
            ReadFile(std::string(TESSELLAR_SOURCE_DIR) + "/Samples/Tests/fixtures/feed.xml"));
        {
            // The feed reader's address points at the loopback server.
            ZRK::SmartPtr<ZFPrefs> prefs = ZFPrefs::Make(ZFString("Pelmo Tessellar/Feed.widget"));
            prefs->SetString(ZFString("Pref-feedURL"), ZFString(server.URL("/feed.xml").c_str()));
            prefs->Synchronize();
        }
        {
            // A note kept from an earlier run, in the notes widget's data folder.
            ZFPath folder = ZepPlatform::GetWidgetDataFolder(ZFString("Notes.widget"));
            WriteFile(std::string(folder.native_string().c_str()) + "/note.txt",
                      "Buy milk\nCall Ada");
        }
        {
            // The samples open where they lie, as packages the user accepted.
            std::vector<std::string> samples;
            for (const char* name : kSamples)
                samples.push_back(SamplePath(name));
            samples.push_back(HoardPath());
            samples.push_back(FixturePath("Stockpile"));
            samples.push_back(FixturePath("Easel"));
            samples.push_back(FixturePath("Ream"));
            AcceptWidgetsForEngine(home.Path(".config"), samples);
        }
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus, nullptr) << "the test needs a session bus";
        ASSERT_TRUE(screen.IsOpen()) << "the test needs an X display";
    }
    void TearDown() override {
        if (engine > 0) {
            // Reached only when the test stopped early. The widget processes
            // do not end with a killed engine, so they are killed too: none
            // may outlive the test.
            std::map<std::string, long> widgets = WidgetProcesses(engine);
            kill(engine, SIGKILL);
            int status = 0;
            waitpid(engine, &status, 0);
            for (const auto& w : widgets)
                kill(pid_t(w.second), SIGKILL);
        }
        if (bus)
            g_object_unref(bus);
    }

    void StartEngine() {
        log = home.Path("engine.log");
        engine = fork();
        if (engine == 0) {
            FILE* out = std::fopen(log.c_str(), "w");
            if (out) {
                dup2(fileno(out), 2);
                dup2(fileno(out), 1);
            }
            execl(TESSELLAR_ENGINE_PATH, TESSELLAR_ENGINE_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(engine, 0);
        bool ended = false;
        ASSERT_TRUE(WaitFor(
            [&] {
                int status = 0;
                ended = ended || waitpid(engine, &status, WNOHANG) == engine;
                return ended || HasOwner(kEngineName);
            },
            30));
        if (ended)
            engine = -1;
        ASSERT_FALSE(ended) << "the engine ended at start\n" << ReadFile(log);
        ASSERT_TRUE(HasOwner(kEngineName)) << "the engine did not take its bus name\n"
                                           << ReadFile(log);
    }
    bool HasOwner(const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply)
            return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }
    // Calls a method of the engine with the widget path as its one-element
    // list; false with the error's text on failure or a false answer.
    bool CallEngine(const char* method, const std::string& path, std::string* error = nullptr) {
        GError* e = nullptr;
        const char* paths[] = {path.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, kEngineName, kEnginePath, kEngineName, method, g_variant_new("(^as)", paths),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &e);
        if (!reply) {
            if (error)
                *error = e ? e->message : "no reply";
            if (e)
                g_error_free(e);
            return false;
        }
        gboolean done = FALSE;
        g_variant_get(reply, "(b)", &done);
        g_variant_unref(reply);
        if (!done && error)
            *error = "the engine answered false";
        return done;
    }
    // The widget paths the engine reports as running.
    std::set<std::string> RunningWidgets() {
        std::set<std::string> out;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, kEngineName, kEnginePath, kEngineName, "RunningWidgets", nullptr,
            G_VARIANT_TYPE("(a(is))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return out;
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(a(is))", &iter);
        gint32 pid = 0;
        const char* path = nullptr;
        while (g_variant_iter_loop(iter, "(i&s)", &pid, &path))
            out.insert(path);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return out;
    }
    // The widget's first window once it shows content at the probe point.
    Window WaitForWindow(const std::string& name, long* pidOut = nullptr) {
        Window found = 0;
        WaitFor(
            [&] {
                auto processes = WidgetProcesses(engine);
                auto it = processes.find(SamplePath(name));
                if (it == processes.end())
                    return false;
                std::vector<Window> windows = screen.WindowsOf(it->second);
                if (windows.empty())
                    return false;
                found = windows.front();
                if (pidOut)
                    *pidOut = it->second;
                return true;
            },
            30);
        return found;
    }

    ScratchFolder home;
    LoopbackServer server;
    GDBusConnection* bus = nullptr;
    Screen screen;
    pid_t engine = -1;
    std::string log;
};

} // namespace

TEST_F(EndToEndTest, SamplesRunInTheirOwnProcessesAndTheEngineQuitsCleanly) {
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    for (const char* name : kSamples) {
        std::string error;
        ASSERT_TRUE(CallEngine("OpenWidget", SamplePath(name), &error)) << name << ": " << error;
    }

    std::map<std::string, Window> windows;
    std::map<std::string, long> pids;
    for (const char* name : kSamples) {
        long pid = 0;
        windows[name] = WaitForWindow(name, &pid);
        ASSERT_NE(windows[name], 0u) << name << " shows no window\n" << ReadFile(log);
        pids[name] = pid;
    }
    // One process per widget, none of them the engine.
    std::set<long> distinct;
    for (const auto& p : pids) {
        EXPECT_NE(p.second, engine) << p.first;
        distinct.insert(p.second);
    }
    EXPECT_EQ(distinct.size(), 4u);

    // Probe pixels against what each script drew: the clock's dial picture
    // and the red cap its script draws over the hands, the note's paper that
    // its script fills with the colour preference, the monitor's graph
    // background, and the first title the feed reader lists once its fetch
    // from the loopback server is done.
    auto shows = [&](const char* name, int x, int y, long colour, int tolerance) {
        return WaitFor([&] { return Near(screen.Pixel(windows[name], x, y), colour, tolerance); },
                       15);
    };
    EXPECT_TRUE(shows("Clock", 80, 80, 0xC8372D, 24)) << "the clock's centre cap";
    EXPECT_TRUE(shows("Clock", 80, 4, 0x2E3A48, 24)) << "the clock's ring";
    EXPECT_TRUE(shows("Notes", 30, 30, 0xFFF3A0, 16)) << "the note's paper";
    EXPECT_TRUE(
        WaitFor([&] { return screen.HasDarkPixel(windows["Notes"], 16, 30, 160, 40, 0x60); }, 15))
        << "the note's text, read from its data folder";
    // Typing into the note saves it to the data folder a moment after the
    // last key.
    std::string notePath =
        std::string(
            ZepPlatform::GetWidgetDataFolder(ZFString("Notes.widget")).native_string().c_str()) +
        "/note.txt";
    screen.ClickAndType(windows["Notes"], 100, 120, "qzx");
    EXPECT_TRUE(WaitFor([&] { return ReadFile(notePath).find("qzx") != std::string::npos; }, 15))
        << "the typed note was not saved: " << ReadFile(notePath);
    EXPECT_NE(ReadFile(notePath).find("Call Ada"), std::string::npos) << ReadFile(notePath);
    EXPECT_TRUE(shows("Monitor", 30, 40, 0x0E141A, 12)) << "the monitor's graph";
    // The feed reader fetches once it has loaded; its titles show after that.
    EXPECT_TRUE(WaitFor([&] { return server.Hits() >= 1; }, 20))
        << "the feed reader fetched nothing\n"
        << ReadFile(log);
    EXPECT_TRUE(
        WaitFor([&] { return screen.HasDarkPixel(windows["Feed"], 14, 40, 190, 16, 0x70); }, 15))
        << "the feed's first title";

    // Close one through the engine: its process and window go, and the
    // engine no longer lists it.
    ASSERT_TRUE(CallEngine("CloseWidget", SamplePath("Monitor")));
    EXPECT_TRUE(WaitFor([&] { return !Alive(pids["Monitor"]); }, 15));
    // The server drops the windows once it sees the connection go.
    EXPECT_TRUE(WaitFor([&] { return screen.WindowsOf(pids["Monitor"]).empty(); }, 10));
    EXPECT_TRUE(WaitFor(
        [&] {
            std::set<std::string> running = RunningWidgets();
            return running.count(SamplePath("Monitor")) == 0 && running.size() == 3;
        },
        10));

    // Reload another: in the same process it builds a new window and its
    // script draws it again.
    ASSERT_TRUE(CallEngine("ReloadWidget", SamplePath("Clock")));
    Window reloaded = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            std::vector<Window> now = screen.WindowsOf(pids["Clock"]);
            reloaded = now.size() == 1 && now[0] != windows["Clock"] ? now[0] : 0;
            return reloaded != 0 && Near(screen.Pixel(reloaded, 80, 80), 0xC8372D, 24);
        },
        15))
        << ReadFile(log);
    EXPECT_TRUE(Alive(pids["Clock"]));
    EXPECT_EQ(WidgetProcesses(engine).at(SamplePath("Clock")), pids["Clock"]);

    // Quit: the engine ends with status 0, the widget processes with it, and
    // no sanitizer report was written by any of them.
    kill(engine, SIGTERM);
    int status = -1;
    bool ended = WaitFor([&] { return waitpid(engine, &status, WNOHANG) == engine; }, 20);
    ASSERT_TRUE(ended);
    engine = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const auto& p : pids)
        EXPECT_TRUE(WaitFor([&] { return !Alive(p.second); }, 10)) << p.first;
    std::string output = ReadFile(log);
    EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR: LeakSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
}

TEST_F(EndToEndTest, AWidgetThatExhaustsItsMemoryIsEndedWithAnAlertThatNamesIt) {
    {
        // A small script heap, so that the widget reaches its limit soon.
        ZepUserDefaults::SetFolder(home.Path(".config/tessellar"));
        ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
        prefs->SetInt(ZFString("ScriptHeapLimitMB"), 32);
        prefs->Synchronize();
        ZFEngine::Destroy();
    }
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    std::string error;
    ASSERT_TRUE(CallEngine("OpenWidget", HoardPath(), &error)) << error;

    // The alert of the widget's own process, titled with the product name,
    // beside the widget's window; the error line names the widget.
    long pid = 0;
    Window alert = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            auto processes = WidgetProcesses(engine);
            auto it = processes.find(HoardPath());
            if (it == processes.end())
                return false;
            pid = it->second;
            for (Window w : screen.WindowsOf(pid)) {
                if (screen.Title(w).find("Tessellar") != std::string::npos)
                    alert = w;
            }
            return alert != 0;
        },
        120))
        << "no alert\n"
        << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("[Hoard] Error: out of memory"), std::string::npos)
        << ReadFile(log);
    // Until the alert is answered the widget's process waits on it.
    EXPECT_TRUE(Alive(pid));

    // Answered, the widget's process ends and the engine no longer lists it.
    screen.PressReturn(alert);
    EXPECT_TRUE(WaitFor([&] { return !Alive(pid); }, 30)) << ReadFile(log);
    EXPECT_TRUE(WaitFor([&] { return RunningWidgets().count(HoardPath()) == 0; }, 15));

    kill(engine, SIGTERM);
    int status = -1;
    ASSERT_TRUE(WaitFor([&] { return waitpid(engine, &status, WNOHANG) == engine; }, 20));
    engine = -1;
    std::string output = ReadFile(log);
    EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
}

TEST_F(EndToEndTest, AWidgetThatExhaustsItsDataBudgetIsEndedWithAnAlertAndTheOthersRunOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory counts as data, so a widget process of this "
                    "build sets no data budget: run the plain build";
#endif
    {
        // A small budget, so that the widgets reach it soon.
        ZepUserDefaults::SetFolder(home.Path(".config/tessellar"));
        ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
        prefs->SetInt(ZFString("WidgetMemoryBudgetMB"), 256);
        prefs->Synchronize();
        ZFEngine::Destroy();
    }
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    // A well-behaved widget beside them, which must run on.
    long clockPid = 0;
    std::string error;
    ASSERT_TRUE(CallEngine("OpenWidget", SamplePath("Clock"), &error)) << error;
    Window clock = WaitForWindow("Clock", &clockPid);
    ASSERT_NE(clock, Window(0)) << ReadFile(log);

    // The memory runs out in the scripts (array storage), in a view's
    // pixels, and in the text library's layout outside the scripts, where
    // the widget's process cannot show the alert itself and the engine does.
    struct Case {
        const char* name;
        const char* line;
    };
    const Case kCases[] = {
        {"Stockpile", "[Stockpile] Error: out of memory"},
        {"Easel", "[Easel] Error: out of memory"},
        {"Ream", "[Ream] Error: out of memory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = FixturePath(c.name);
        ASSERT_TRUE(CallEngine("OpenWidget", path, &error)) << error;
        long pid = 0;
        Window alert = 0;
        auto findAlert = [&](long owner) {
            for (Window w : screen.WindowsOf(owner)) {
                if (screen.Title(w).find("Tessellar") != std::string::npos)
                    alert = w;
            }
            return alert != 0;
        };
        ASSERT_TRUE(WaitFor(
            [&] {
                auto processes = WidgetProcesses(engine);
                auto it = processes.find(path);
                if (it != processes.end())
                    pid = it->second;
                return (it != processes.end() && findAlert(it->second)) || findAlert(engine);
            },
            120))
            << "no alert\n"
            << ReadFile(log);
        EXPECT_NE(pid, 0) << "the widget never ran";
        EXPECT_NE(ReadFile(log).find(c.line), std::string::npos) << ReadFile(log);
        screen.PressReturn(alert);
        EXPECT_TRUE(WaitFor([&] { return !Alive(pid); }, 30)) << ReadFile(log);
        EXPECT_TRUE(WaitFor([&] { return RunningWidgets().count(path) == 0; }, 15));
        EXPECT_TRUE(WaitFor(
            [&] {
                std::vector<Window> shown = screen.WindowsOf(engine);
                return std::find(shown.begin(), shown.end(), alert) == shown.end();
            },
            15))
            << "the alert stayed";
    }
    // The engine and the other widget run on; nothing crashed.
    EXPECT_TRUE(Alive(clockPid));
    EXPECT_EQ(RunningWidgets(), std::set<std::string>{SamplePath("Clock")});
    EXPECT_EQ(ReadFile(log).find("GLib-ERROR"), std::string::npos) << ReadFile(log);

    kill(engine, SIGTERM);
    int status = -1;
    ASSERT_TRUE(WaitFor([&] { return waitpid(engine, &status, WNOHANG) == engine; }, 20));
    engine = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(WaitFor([&] { return !Alive(clockPid); }, 10));
}
