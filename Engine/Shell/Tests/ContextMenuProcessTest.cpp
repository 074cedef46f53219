// The context menu of widget windows as a user meets it: the real engine runs
// a widget, a right-click (XTest) opens its menu, and its entries are chosen
// with the keyboard. "Widget Preferences..." opens the dialog whose confirmed
// value reaches the widget, the widget's own item runs its handler, "Hide
// Widget" takes the windows off the screen and "Close Widget" ends the
// widget's process.
#include <gtest/gtest.h>

#include "EngineTrustFixture.h"
#include "ZepProcessWindows.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gio/gio.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <class Test> bool WaitUntil(Test test, double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (test())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return test();
}

std::vector<long> WidgetChildren(long engine) {
    std::vector<long> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        long pid = std::stol(name);
        std::ifstream stat("/proc/" + name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size())
            continue;
        char state = text[close + 2];
        if (state != 'Z' && ZepParentProcess(pid) == engine)
            children.push_back(pid);
    }
    return children;
}

// A widget whose preference and own menu item change its window's size, so
// that their effects show on the screen.
const char kSizerZep[] = R"(<?xml version="1.0" encoding="utf-8"?>
<widget name="Sizer" version="1.0" minimumVersion="4.0">
  <window name="main" title="Sizer" hOffset="100" vOffset="100" width="120" height="100"
          visible="true">
    <image src="Resources/face.png" hOffset="0" vOffset="0"/>
    <contextMenuItems>
      <menuItem title="Taller" onSelect="main.height = 150;"/>
    </contextMenuItems>
  </window>
  <preference name="size" type="text" title="Width" defaultValue="120"/>
  <action trigger="onPreferencesChanged">main.width = Number(preferences.size.value);</action>
</widget>
)";

class ContextMenuProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fDisplay = XOpenDisplay(nullptr);
        if (!fDisplay)
            GTEST_SKIP() << "no X display";
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            GTEST_SKIP() << "no session bus";
        g_object_unref(bus);
        XSetErrorHandler(&ZepIgnoreXErrors);
        std::string pattern = (fs::temp_directory_path() / "tessellar-menu-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        fDir = buffer.data();
        for (const char* sub : {"home", "config", "data", "cache", "runtime"})
            fs::create_directories(fDir + "/" + sub);
        fs::permissions(fDir + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
        fWidgets = fDir + "/home/Documents/Widgets";
        fs::create_directories(fWidgets);
    }
    void TearDown() override {
        StopEngine();
        if (fDisplay)
            XCloseDisplay(fDisplay);
        std::error_code error;
        if (!fDir.empty())
            fs::remove_all(fDir, error);
    }

    void StartEngine(const std::string& widget) {
        AcceptWidgetsForEngine(fDir + "/config", {widget});
        std::vector<std::string> argv = {TESSELLAR_PROGRAM, widget};
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool ours = false;
            for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                     "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "NO_AT_BRIDGE="})
                ours = ours || entry.rfind(name, 0) == 0;
            if (!ours)
                env.push_back(entry);
        }
        for (const std::string& e :
             {"HOME=" + fDir + "/home", "XDG_CONFIG_HOME=" + fDir + "/config",
              "XDG_DATA_HOME=" + fDir + "/data", "XDG_CACHE_HOME=" + fDir + "/cache",
              "XDG_RUNTIME_DIR=" + fDir + "/runtime", std::string("NO_AT_BRIDGE=1")})
            env.push_back(e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        GPid pid = 0;
        ASSERT_TRUE(g_spawn_async(fDir.c_str(), args.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD,
                                  nullptr, nullptr, &pid, nullptr));
        fEngine = pid;
        ASSERT_TRUE(WaitUntil([&] { return WidgetChildren(fEngine).size() == 1; }, 30));
        fChild = WidgetChildren(fEngine)[0];
        ASSERT_TRUE(WaitUntil([&] { return !ZepViewableWindowsOf(fDisplay, fChild).empty(); }, 30));
        // Drawn and placed a moment after it is mapped.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        fWindow = ZepViewableWindowsOf(fDisplay, fChild)[0];
    }
    void StopEngine() {
        if (fEngine <= 0)
            return;
        for (long child : WidgetChildren(fEngine))
            kill(pid_t(child), SIGKILL);
        kill(fEngine, SIGKILL);
        int status = 0;
        waitpid(fEngine, &status, 0);
        fEngine = 0;
    }

    XWindowAttributes Attributes(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(fDisplay, window, &attributes);
        return attributes;
    }
    // The viewable windows of the widget process besides the given ones.
    std::vector<Window> OtherWindows(const std::vector<Window>& known) {
        std::vector<Window> others;
        for (Window w : ZepViewableWindowsOf(fDisplay, fChild))
            if (std::find(known.begin(), known.end(), w) == known.end())
                others.push_back(w);
        return others;
    }

    void Key(KeySym sym, bool control = false) {
        KeyCode controlCode = XKeysymToKeycode(fDisplay, XK_Control_L);
        if (control)
            XTestFakeKeyEvent(fDisplay, controlCode, True, CurrentTime);
        KeyCode code = XKeysymToKeycode(fDisplay, sym);
        XTestFakeKeyEvent(fDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(fDisplay, code, False, CurrentTime);
        if (control)
            XTestFakeKeyEvent(fDisplay, controlCode, False, CurrentTime);
        XFlush(fDisplay);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }

    // Right-clicks the middle of the widget's window and waits for its menu;
    // false when no menu came.
    bool OpenMenu() {
        XWindowAttributes a = Attributes(fWindow);
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, fWindow, DefaultRootWindow(fDisplay), a.width / 2,
                              a.height / 2, &rootX, &rootY, &child);
        XTestFakeMotionEvent(fDisplay, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(fDisplay, 3, True, 30);
        XTestFakeButtonEvent(fDisplay, 3, False, 60);
        XFlush(fDisplay);
        bool shown = WaitUntil([&] { return !OtherWindows({fWindow}).empty(); }, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return shown;
    }
    // Chooses the menu's entry `index` (from 0, separators not counted).
    void Choose(int index) {
        for (int i = 0; i <= index; ++i)
            Key(XK_Down);
        Key(XK_Return);
    }

    Display* fDisplay = nullptr;
    std::string fDir, fWidgets;
    pid_t fEngine = 0;
    long fChild = 0;
    Window fWindow = 0;
};

TEST_F(ContextMenuProcessTest, PreferencesOwnItemsAndHideReachTheWidget) {
    const std::string widget = fWidgets + "/Sizer.widget";
    fs::create_directories(widget + "/Contents");
    std::ofstream(widget + "/Contents/Sizer.zep") << kSizerZep;
    fs::copy(fs::path(TESSELLAR_SAMPLES) / "Clock.widget/Contents/Resources",
             widget + "/Contents/Resources", fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(StartEngine(widget));
    ASSERT_EQ(Attributes(fWindow).width, 120);

    // "Widget Preferences...", the first entry: the dialog opens.
    ASSERT_TRUE(OpenMenu()) << "right-click opened no menu";
    Choose(0);
    Window dialog = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (Window w : OtherWindows({fWindow}))
                if (Attributes(w).width >= 300)
                    dialog = w;
            return dialog != 0;
        },
        10))
        << "no preferences dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    XSetInputFocus(fDisplay, dialog, RevertToParent, CurrentTime);
    XFlush(fDisplay);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The dialog opens on its tabs (the widget's own group and the window
    // settings); the next stop is the widget's field.
    Key(XK_Tab);
    Key(XK_a, true);
    for (KeySym digit : {XK_2, XK_4, XK_0})
        Key(digit);
    Key(XK_Return); // the entry confirms the dialog
    EXPECT_TRUE(WaitUntil([&] { return Attributes(fWindow).width == 240; }, 10))
        << "the confirmed value did not reach the widget";
    ASSERT_TRUE(WaitUntil([&] { return OtherWindows({fWindow}).empty(); }, 10));

    // The widget's own item sits between the preferences and "Hide Widget".
    ASSERT_TRUE(OpenMenu());
    Choose(1);
    EXPECT_TRUE(WaitUntil([&] { return Attributes(fWindow).height == 150; }, 10))
        << "the widget's own item did not run";
    ASSERT_TRUE(WaitUntil([&] { return OtherWindows({fWindow}).empty(); }, 10));

    // "Hide Widget": the window leaves the screen, the process stays.
    ASSERT_TRUE(OpenMenu());
    Choose(2);
    EXPECT_TRUE(WaitUntil([&] { return ZepViewableWindowsOf(fDisplay, fChild).empty(); }, 10));
    EXPECT_EQ(WidgetChildren(fEngine).size(), 1u);
}

TEST_F(ContextMenuProcessTest, CloseWidgetEndsTheSampleWidgetsProcess) {
    const std::string widget = fWidgets + "/Clock.widget";
    fs::copy(fs::path(TESSELLAR_SAMPLES) / "Clock.widget", widget, fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(StartEngine(widget));
    ASSERT_TRUE(OpenMenu()) << "right-click opened no menu";
    // "Widget Preferences...", "Hide Widget", "Close Widget".
    Choose(2);
    EXPECT_TRUE(WaitUntil([&] { return WidgetChildren(fEngine).empty(); }, 15))
        << "the widget process did not end";
}

} // namespace
