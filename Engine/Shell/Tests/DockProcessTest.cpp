// The dock as the engine brings it back at start-up: the real engine,
// started with the dock left open at the bottom centre, shows the dock's
// window there, above a panel that a window manager keeps out of the work
// area. The window manager is openbox when it is installed; without one the
// work area is the whole screen and the panel is only a window.
#include <gtest/gtest.h>

#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZepUserDefaults.h"

#include "EngineRunHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

using engine_run::CardinalProperty;
using engine_run::IsDockType;
using engine_run::WaitUntil;

constexpr int kPanelHeight = 40;

class DockProcessTest : public engine_run::DisplayTest {
protected:
    void SetUp() override {
        SetUpRun("tessellar-dockrun");
        if (IsSkipped() || HasFatalFailure())
            return;
        Screen* screen = DefaultScreenOfDisplay(fDisplay);
        fScreenWidth = WidthOfScreen(screen);
        fScreenHeight = HeightOfScreen(screen);
        StartWindowManager();
        MakePanel();
    }
    void TearDown() override {
        StopEngine();
        if (fPanel && fDisplay)
            XDestroyWindow(fDisplay, fPanel);
        if (fManager > 0) {
            kill(fManager, SIGTERM);
            int status = 0;
            waitpid(fManager, &status, 0);
        }
        engine_run::DisplayTest::TearDown();
    }

    void StartWindowManager() {
        gchar* openbox = g_find_program_in_path("openbox");
        if (!openbox)
            return;
        // Only a window manager already running keeps the display to itself.
        if (CardinalProperty(fDisplay, DefaultRootWindow(fDisplay), "_NET_SUPPORTING_WM_CHECK")
                .empty()) {
            std::vector<std::string> env = engine_run::Environment(fDir);
            std::vector<char*> envp;
            for (std::string& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            char* argv[] = {openbox, nullptr};
            GPid pid = 0;
            if (g_spawn_async(fDir.c_str(), argv, envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                              nullptr, &pid, nullptr))
                fManager = pid;
            WaitUntil(
                [&] {
                    return !CardinalProperty(fDisplay, DefaultRootWindow(fDisplay),
                                             "_NET_SUPPORTING_WM_CHECK")
                                .empty();
                },
                20);
        }
        g_free(openbox);
    }

    // A panel along the bottom edge that reserves its height.
    void MakePanel() {
        Window root = DefaultRootWindow(fDisplay);
        fPanel = XCreateSimpleWindow(fDisplay, root, 0, fScreenHeight - kPanelHeight,
                                     unsigned(fScreenWidth), kPanelHeight, 0, 0, 0x202020);
        Atom type = XInternAtom(fDisplay, "_NET_WM_WINDOW_TYPE", False);
        Atom dock = XInternAtom(fDisplay, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(fDisplay, fPanel, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&dock), 1);
        long strut[12] = {0, 0, 0, kPanelHeight, 0, 0, 0, 0, 0, 0, 0, fScreenWidth - 1};
        XChangeProperty(fDisplay, fPanel, XInternAtom(fDisplay, "_NET_WM_STRUT_PARTIAL", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(strut),
                        12);
        XChangeProperty(fDisplay, fPanel, XInternAtom(fDisplay, "_NET_WM_STRUT", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(strut),
                        4);
        XMapWindow(fDisplay, fPanel);
        XSync(fDisplay, False);
        if (fManager > 0)
            WaitUntil([&] { return WorkAreaBottom() == fScreenHeight - kPanelHeight; }, 20);
    }

    // The bottom of the work area the window manager announces; the
    // screen's bottom without one.
    int WorkAreaBottom() {
        std::vector<long> area =
            CardinalProperty(fDisplay, DefaultRootWindow(fDisplay), "_NET_WORKAREA");
        if (area.size() < 4)
            return fScreenHeight;
        return int(area[1] + area[3]);
    }

    // The preferences the engine will read, as a user left them.
    void StoreDockPrefs(uint32_t anchor, uint32_t orient, bool autoHide = false) {
        ZepUserDefaults::SetFolder(fDir + "/config/tessellar");
        ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
        prefs->SetBool(ZFString("DockOpen"), true);
        prefs->SetInt(ZFString("DockAnchor"), anchor);
        prefs->SetInt(ZFString("DockOrient"), orient);
        prefs->SetBool(ZFString("DockAutoHide"), autoHide);
        // This engine has run before: no first-run callout stands over the
        // dock's edge.
        prefs->SetString(ZFString("lastUpdateWidget"), ZepGetCurrentVersion());
        prefs->Synchronize();
        ZFEngine::Destroy();
    }

    // The engine's viewable windows: a window manager's clients (it puts
    // them into frames of its own), else the root's children.
    std::vector<Window> EngineWindows() {
        if (fManager <= 0)
            return ZepViewableWindowsOf(fDisplay, fEngine);
        std::vector<Window> out;
        for (long client :
             CardinalProperty(fDisplay, DefaultRootWindow(fDisplay), "_NET_CLIENT_LIST")) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(fDisplay, Window(client), &attributes) &&
                attributes.map_state == IsViewable &&
                ZepWindowPid(fDisplay, Window(client)) == fEngine)
                out.push_back(Window(client));
        }
        return out;
    }

    // The engine's dock window once it is on screen; 0 when none came.
    Window DockWindow(double seconds) {
        Window found = 0;
        WaitUntil(
            [&] {
                for (Window w : EngineWindows())
                    if (IsDockType(fDisplay, w))
                        found = w;
                return found != 0;
            },
            seconds);
        return found;
    }

    XRectangle RootFrame(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(fDisplay, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, window, DefaultRootWindow(fDisplay), 0, 0, &x, &y, &child);
        return XRectangle{short(x), short(y), (unsigned short)attributes.width,
                          (unsigned short)attributes.height};
    }

    void PointerTo(int x, int y) {
        XTestFakeMotionEvent(fDisplay, -1, x, y, CurrentTime);
        XSync(fDisplay, False);
    }

    int fScreenWidth = 0, fScreenHeight = 0;
    GPid fManager = 0;
    Window fPanel = 0;
};

TEST_F(DockProcessTest, TheDockLeftOpenComesBackAtItsEdgeWithinTheWorkArea) {
    StoreDockPrefs(6, 1); // bottom centre, along the edge
    fEngine = engine_run::SpawnEngine(fDir, {});
    ASSERT_GT(fEngine, 0);
    Window dock = DockWindow(30);
    ASSERT_NE(dock, 0u) << "the engine showed no dock window";
    const int bottom = WorkAreaBottom();
    // Placed once the window manager has taken it.
    XRectangle f{};
    EXPECT_TRUE(WaitUntil(
        [&] {
            f = RootFrame(dock);
            return f.y + f.height == bottom;
        },
        10))
        << "dock at y " << f.y << " height " << f.height << ", work area bottom " << bottom;
    EXPECT_GT(f.width, f.height);
    EXPECT_GE(f.x, 0);
    EXPECT_LE(f.x + f.width, fScreenWidth);
    EXPECT_NEAR(f.x + f.width / 2.0, fScreenWidth / 2.0, 1);
    if (fManager > 0) {
        EXPECT_EQ(bottom, fScreenHeight - kPanelHeight);
    }
}

// An auto-hiding dock opens as a strip along its edge, comes out when the
// pointer reaches the edge and goes back once the pointer has left.
TEST_F(DockProcessTest, AnAutoHidingDockCollapsesWhenLeftAndComesBackAtTheEdge) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(fDisplay, &event, &error, &major, &minor))
        GTEST_SKIP() << "the X server has no XTest";
    PointerTo(fScreenWidth / 2, 10);
    StoreDockPrefs(6, 1, true);
    fEngine = engine_run::SpawnEngine(fDir, {});
    ASSERT_GT(fEngine, 0);
    Window dock = DockWindow(30);
    ASSERT_NE(dock, 0u) << "the engine showed no dock window";
    const int bottom = WorkAreaBottom();
    XRectangle f{};
    auto collapsed = [&] {
        f = RootFrame(dock);
        return f.height == 5 && f.y + f.height == bottom;
    };
    auto expanded = [&] {
        f = RootFrame(dock);
        return f.height > 40 && f.y + f.height == bottom;
    };
    ASSERT_TRUE(WaitUntil(collapsed, 20)) << "y " << f.y << " height " << f.height;

    for (int round = 0; round < 2; ++round) {
        // At the edge: out, half a second later.
        PointerTo(f.x + f.width / 2, bottom - 2);
        EXPECT_TRUE(WaitUntil(expanded, 20))
            << "round " << round << ": y " << f.y << " height " << f.height;
        // Away: back to the strip.
        PointerTo(fScreenWidth / 2, 10);
        EXPECT_TRUE(WaitUntil(collapsed, 20))
            << "round " << round << ": y " << f.y << " height " << f.height;
    }
}

// The dock menu's first row, chosen from the menu the menu button pops up,
// opens the engine's about box.
TEST_F(DockProcessTest, TheDockMenusAboutRowOpensTheEnginesAboutBox) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(fDisplay, &event, &error, &major, &minor))
        GTEST_SKIP() << "the X server has no XTest";
    PointerTo(fScreenWidth / 2, 10);
    StoreDockPrefs(6, 1);
    fEngine = engine_run::SpawnEngine(fDir, {});
    ASSERT_GT(fEngine, 0);
    Window dock = DockWindow(30);
    ASSERT_NE(dock, 0u) << "the engine showed no dock window";
    XRectangle f{};
    ASSERT_TRUE(WaitUntil(
        [&] {
            f = RootFrame(dock);
            return f.height > 40 && f.y + f.height == WorkAreaBottom();
        },
        20));
    auto others = [&] {
        size_t n = 0;
        for (Window w : EngineWindows())
            n += IsDockType(fDisplay, w) ? 0 : 1;
        return n;
    };
    const size_t before = others();
    auto key = [&](KeySym sym) {
        KeyCode code = XKeysymToKeycode(fDisplay, sym);
        XTestFakeKeyEvent(fDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(fDisplay, code, False, CurrentTime);
        XSync(fDisplay, False);
    };
    // The buttons slide out while the pointer rests on the dock; the menu
    // button is the top one at the leading end.
    bool opened = false;
    for (int round = 0; round < 5 && !opened; ++round) {
        PointerTo(f.x + f.width / 2, f.y + f.height / 2);
        WaitUntil([] { return false; }, 1.0);
        PointerTo(f.x + 8, f.y + 22);
        WaitUntil([] { return false; }, 0.5);
        XTestFakeButtonEvent(fDisplay, 1, True, CurrentTime);
        XTestFakeButtonEvent(fDisplay, 1, False, CurrentTime);
        XSync(fDisplay, False);
        WaitUntil([] { return false; }, 1.0);
        key(XK_Down);
        key(XK_Return);
        opened = WaitUntil([&] { return others() > before; }, 5);
        if (!opened)
            key(XK_Escape);
    }
    EXPECT_TRUE(opened) << "no about box came";
}

} // namespace
