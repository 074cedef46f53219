// The dock as the engine brings it back at start-up: the real engine,
// started with the dock left open at the bottom centre, shows the dock's
// window there, above a panel that a window manager keeps out of the work
// area. The window manager is openbox when it is installed; without one the
// work area is the whole screen and the panel is only a window.
//
// The dock as a user works it: the widgets of the Widgets folder shown with
// the show-all toggle, tiles that take colour while their widget runs, a
// widget opened from elsewhere taking its place by name, a widget trashed
// from its tile's menu and the dock moved to another edge from the dock
// menu, all pressed and chosen with XTest. What a tile shows is read from the dock window's
// pixels: each fixture widget's dock picture is one strong colour, which a
// tile shows grey while its widget does not run.
#include <gtest/gtest.h>

#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZepUserDefaults.h"

#include "EngineRunHarness.h"
#include "EngineTrustFixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using engine_run::CardinalProperty;
using engine_run::IsDockType;
using engine_run::WaitUntil;

namespace fs = std::filesystem;

constexpr int kPanelHeight = 40;

// The dock's geometry along a horizontal edge: each tile takes one slot of
// the strip, which lies between two caps and their margins; its picture
// stands centred in the tile's upper part.
constexpr int kSlotWidth = 79;
constexpr int kEnds = 70;
constexpr int kStripTop = 6;
constexpr int kIconCentreX = 39, kIconCentreY = 35;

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
            fManager = engine_run::SpawnInScratch(fDir, {openbox});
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

    // A widget package in the folder whose dock picture is a square of the
    // colour (0xRRGGBBAA); its window shows the same picture.
    std::string MakeWidget(const std::string& folder, const std::string& name, guint32 colour) {
        std::string bundle = folder + "/" + name + ".widget";
        fs::create_directories(bundle + "/Contents");
        std::ofstream(bundle + "/Contents/" + name + ".zep")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<widget name=\"" << name
            << "\" version=\"1.0\" minimumVersion=\"4.0\">\n  <window name=\"main\" title=\""
            << name
            << "\" hOffset=\"100\" vOffset=\"100\" width=\"48\" height=\"48\" "
               "visible=\"true\">\n    <image src=\"dock.png\" hOffset=\"0\" vOffset=\"0\"/>\n"
               "  </window>\n</widget>\n";
        std::ofstream(bundle + "/Contents/widget.xml")
            << "<metadata><image usage=\"dock\" src=\"dock.png\"/></metadata>\n";
        GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48);
        gdk_pixbuf_fill(square, colour);
        EXPECT_TRUE(gdk_pixbuf_save(square, (bundle + "/Contents/dock.png").c_str(), "png", nullptr,
                                    nullptr));
        g_object_unref(square);
        return bundle;
    }

    bool HasXTest() {
        int event = 0, error = 0, major = 0, minor = 0;
        return XTestQueryExtension(fDisplay, &event, &error, &major, &minor);
    }

    // Starts the engine with a bottom dock, the widgets accepted and those of
    // open given on its command line, and finds the dock window.
    void StartWithBottomDock(const std::vector<std::string>& accepted,
                             const std::vector<std::string>& open, Window& dock, XRectangle& f) {
        PointerTo(fScreenWidth / 2, 10);
        StoreDockPrefs(6, 1);
        ASSERT_TRUE(AcceptWidgetsForEngine(fDir + "/config", accepted));
        fEngine = engine_run::SpawnEngine(fDir, open);
        ASSERT_GT(fEngine, 0);
        dock = BottomDock(f);
        ASSERT_NE(dock, 0u) << "the engine showed no dock window";
    }

    // The dock window placed along the bottom edge, with its frame.
    Window BottomDock(XRectangle& f) {
        Window dock = DockWindow(30);
        if (!dock)
            return 0;
        WaitUntil(
            [&] {
                f = RootFrame(dock);
                return f.height > 40 && f.y + f.height == WorkAreaBottom();
            },
            20);
        return dock;
    }

    // The share of the pixels around the picture of a horizontal dock's
    // tile that are clearly coloured, not grey; -1 when the window cannot
    // be read.
    double TileColour(Window dock, int tiles, int index) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(fDisplay, dock, &a) || a.map_state != IsViewable)
            return -1;
        const int left = (a.width - kSlotWidth * tiles) / 2 + kSlotWidth * index;
        const int x = left + kIconCentreX - 12, y = kStripTop + kIconCentreY - 12;
        if (left < 0 || x + 24 > a.width || y + 24 > a.height)
            return -1;
        XImage* image = XGetImage(fDisplay, dock, x, y, 24, 24, AllPlanes, ZPixmap);
        if (!image)
            return -1;
        auto channel = [](unsigned long pixel, unsigned long mask) {
            if (!mask)
                return 0;
            while (!(mask & 1)) {
                mask >>= 1;
                pixel >>= 1;
            }
            return int((pixel & mask) * 255 / mask);
        };
        int coloured = 0;
        for (int j = 0; j < 24; ++j)
            for (int i = 0; i < 24; ++i) {
                unsigned long p = XGetPixel(image, i, j);
                int r = channel(p, image->red_mask), g = channel(p, image->green_mask),
                    b = channel(p, image->blue_mask);
                if (std::max({r, g, b}) - std::min({r, g, b}) > 60)
                    ++coloured;
            }
        XDestroyImage(image);
        return coloured / double(24 * 24);
    }

    // Whether the dock shows `tiles` tiles and which of them are in colour.
    bool ShowsTiles(Window dock, const std::vector<bool>& colour) {
        XWindowAttributes a{};
        const int tiles = int(colour.size());
        if (!XGetWindowAttributes(fDisplay, dock, &a) || a.width != kEnds + kSlotWidth * tiles)
            return false;
        for (int i = 0; i < tiles; ++i) {
            double share = TileColour(dock, tiles, i);
            if (colour[size_t(i)] ? share < 0.8 : (share < 0 || share > 0.1))
                return false;
        }
        return true;
    }

    // What the dock shows, for failure messages: its width and each slot's
    // share of colour.
    std::string DescribeTiles(Window dock, int tiles) {
        XWindowAttributes a{};
        XGetWindowAttributes(fDisplay, dock, &a);
        std::string text = "width " + std::to_string(a.width) + ", colour";
        for (int i = 0; i < tiles; ++i)
            text += " " + std::to_string(TileColour(dock, tiles, i));
        return text;
    }

    // The point of the screen at the centre of a horizontal dock's tile.
    void TileCentre(Window dock, int tiles, int index, int& x, int& y) {
        XRectangle f = RootFrame(dock);
        x = f.x + (f.width - kSlotWidth * tiles) / 2 + kSlotWidth * index + kSlotWidth / 2;
        y = f.y + kStripTop + kIconCentreY;
    }

    // Shows every widget of the Widgets folder with the show-all toggle, the
    // bottom control at the leading end; true once the dock shows `tiles`
    // tiles, none running, and stands still.
    bool ShowAll(Window dock, int tiles) {
        std::vector<bool> grey(size_t(tiles), false);
        bool shown = false;
        for (int round = 0; round < 3 && !shown; ++round) {
            if (PointAtControl(dock, 15, 64))
                Press(1);
            shown = WaitUntil([&] { return ShowsTiles(dock, grey); }, 20);
        }
        PointerTo(fScreenWidth / 2, 10);
        XRectangle f = RootFrame(dock);
        WaitStill(dock, 0, 0, f.width, f.height);
        return shown;
    }

    // A right click on a horizontal dock's tile.
    std::function<void()> TileMenu(Window dock, int tiles, int index) {
        return [=, this] {
            int x = 0, y = 0;
            TileCentre(dock, tiles, index, x, y);
            PointerTo(x, y);
            Press(3);
        };
    }

    // The pop-up menus on the screen.
    std::vector<Window> Menus() {
        std::vector<Window> out;
        Atom popup = XInternAtom(fDisplay, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        Atom dropdown = XInternAtom(fDisplay, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False);
        Window root = DefaultRootWindow(fDisplay), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(fDisplay, root, &root, &parent, &children, &count))
            return out;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(fDisplay, children[i], &attributes) ||
                attributes.map_state != IsViewable || !attributes.override_redirect)
                continue;
            for (long type : CardinalProperty(fDisplay, children[i], "_NET_WM_WINDOW_TYPE"))
                if (Atom(type) == popup || Atom(type) == dropdown)
                    out.push_back(children[i]);
        }
        if (children)
            XFree(children);
        return out;
    }

    void Key(KeySym sym) { xtest_input::PressKeyOn(fDisplay, sym); }

    void Press(unsigned button) {
        XTestFakeButtonEvent(fDisplay, button, True, CurrentTime);
        XTestFakeButtonEvent(fDisplay, button, False, CurrentTime);
        XSync(fDisplay, False);
    }

    // Opens a menu with `open`, walks it with `keys` (a submenu that Right
    // opens is waited for) and takes the row with Return; true once `done`
    // holds. A press or key that a loaded engine missed is tried again, the
    // menus that did come dismissed first.
    bool ChooseFromMenu(const std::function<void()>& open, const std::vector<KeySym>& keys,
                        const std::function<bool()>& done) {
        for (int round = 0; round < 4; ++round) {
            open();
            if (WaitUntil([&] { return !Menus().empty(); }, 10)) {
                // A submenu may open by itself once its row is reached; Right
                // opens it or, open, moves into it.
                bool walked = true;
                size_t depth = 1;
                for (KeySym key : keys) {
                    Key(key);
                    if (key == XK_Right && !WaitUntil([&] { return Menus().size() > depth; }, 10)) {
                        walked = false;
                        break;
                    }
                    if (key == XK_Right)
                        ++depth;
                }
                if (walked) {
                    Key(XK_Return);
                    if (WaitUntil(done, 20))
                        return true;
                }
            }
            for (int i = 0; i < 3 && !Menus().empty(); ++i) {
                Key(XK_Escape);
                WaitUntil([&] { return Menus().empty(); }, 5);
            }
            if (done())
                return true;
        }
        return false;
    }

    // A checksum of part of a window's picture; 0 when it cannot be read.
    unsigned long Picture(Window w, int x, int y, int width, int height) {
        XImage* image =
            XGetImage(fDisplay, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image)
            return 0;
        unsigned long sum = 1;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                sum = sum * 31 + XGetPixel(image, i, j);
        XDestroyImage(image);
        return sum;
    }

    // Waits until the part of the window stays as it is between two looks.
    void WaitStill(Window w, int x, int y, int width, int height) {
        unsigned long last = 0;
        WaitUntil(
            [&] {
                unsigned long now = Picture(w, x, y, width, height);
                bool still = now != 0 && now == last;
                last = now;
                return still;
            },
            5);
    }

    // Rests the pointer on the dock until its controls have come out over
    // the leading cap, then points at the place (x, y) of the dock; false
    // when the controls did not come.
    bool PointAtControl(Window dock, int x, int y) {
        constexpr int kCap = 30;
        PointerTo(fScreenWidth / 2, 10);
        XRectangle f = RootFrame(dock);
        WaitStill(dock, 0, 0, kCap, f.height);
        unsigned long hidden = Picture(dock, 0, 0, kCap, f.height);
        PointerTo(f.x + f.width / 2, f.y + f.height / 2);
        bool out = WaitUntil([&] { return Picture(dock, 0, 0, kCap, f.height) != hidden; }, 10);
        WaitStill(dock, 0, 0, kCap, f.height);
        f = RootFrame(dock);
        PointerTo(f.x + x, f.y + y);
        return out;
    }

    // The engine's windows that are not its dock.
    std::vector<Window> OtherWindows() {
        std::vector<Window> out;
        for (Window w : EngineWindows())
            if (!IsDockType(fDisplay, w))
                out.push_back(w);
        return out;
    }

    // The engine's OpenWidget method on one package; true when it answered
    // that the widget opens.
    bool OpenOverBus(const std::string& path) {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return false;
        const char* items[] = {path.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.tessellar.Engine", "/org/tessellar/Engine", "org.tessellar.Engine",
            "OpenWidget", g_variant_new("(^as)", items), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
        gboolean opened = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &opened);
            g_variant_unref(reply);
        }
        g_object_unref(bus);
        return opened;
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
    if (!HasXTest())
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
    if (!HasXTest())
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
        Key(XK_Down);
        Key(XK_Return);
        opened = WaitUntil([&] { return others() > before; }, 5);
        if (!opened)
            Key(XK_Escape);
    }
    EXPECT_TRUE(opened) << "no about box came";
}

// In show-all mode a tile takes colour while its widget runs and goes grey
// when it quits; a widget opened from outside the Widgets folder gets its
// tile in name order among the others.
TEST_F(DockProcessTest, TilesShowTheirWidgetsRunningAndComeInByName) {
    if (!HasXTest())
        GTEST_SKIP() << "the X server has no XTest";
    std::string alpha = MakeWidget(fWidgets, "Alpha", 0xE02020FF);
    std::string charlie = MakeWidget(fWidgets, "Charlie", 0x2040E0FF);
    std::string bravo = MakeWidget(fDir, "Bravo", 0x20C040FF);
    Window dock = 0;
    XRectangle f{};
    ASSERT_NO_FATAL_FAILURE(StartWithBottomDock({alpha, bravo, charlie}, {}, dock, f));
    ASSERT_TRUE(ShowAll(dock, 2)) << DescribeTiles(dock, 2);

    // Alpha's tile clicked: the widget runs and its tile is in colour.
    for (int round = 0; round < 3 && engine_run::WidgetChildren(fEngine).empty(); ++round) {
        int x = 0, y = 0;
        TileCentre(dock, 2, 0, x, y);
        PointerTo(x, y);
        Press(1);
        WaitUntil([&] { return !engine_run::WidgetChildren(fEngine).empty(); }, 15);
    }
    ASSERT_EQ(engine_run::WidgetChildren(fEngine).size(), 1u) << "the click opened no widget";
    PointerTo(fScreenWidth / 2, 10);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ShowsTiles(dock, {true, false});
        },
        30))
        << DescribeTiles(dock, 2);

    // "Close Widget" from its tile's menu: the widget ends and the tile greys.
    EXPECT_TRUE(ChooseFromMenu(TileMenu(dock, 2, 0), {XK_Down, XK_Down}, [&] {
        return engine_run::WidgetChildren(fEngine).empty();
    })) << "the widget did not quit";
    PointerTo(fScreenWidth / 2, 10);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ShowsTiles(dock, {false, false});
        },
        30))
        << DescribeTiles(dock, 2);

    // Bravo, from outside the Widgets folder, comes in between the two.
    ASSERT_TRUE(OpenOverBus(bravo));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ShowsTiles(dock, {false, true, false});
        },
        30))
        << DescribeTiles(dock, 3);
}

// A widget trashed from its tile's menu, once the alert's OK is pressed,
// lands in the desktop's trash, and its tile goes.
TEST_F(DockProcessTest, AWidgetTrashedFromItsTileMenuLandsInTheTrash) {
    if (!HasXTest())
        GTEST_SKIP() << "the X server has no XTest";
    std::string alpha = MakeWidget(fWidgets, "Alpha", 0xE02020FF);
    std::string charlie = MakeWidget(fWidgets, "Charlie", 0x2040E0FF);
    Window dock = 0;
    XRectangle f{};
    ASSERT_NO_FATAL_FAILURE(StartWithBottomDock({alpha, charlie}, {}, dock, f));
    ASSERT_TRUE(ShowAll(dock, 2)) << DescribeTiles(dock, 2);

    // "move_widget_to_trash", the last row of Charlie's tile menu, asks first.
    size_t windows = OtherWindows().size();
    ASSERT_TRUE(ChooseFromMenu(TileMenu(dock, 2, 1), {XK_Down, XK_Down, XK_Down}, [&] {
        return OtherWindows().size() > windows;
    })) << "no alert came";
    EXPECT_TRUE(fs::exists(charlie)) << "trashed before the alert was answered";
    Window alert = OtherWindows().back();
    // Drawn, it takes keys.
    XWindowAttributes a{};
    XGetWindowAttributes(fDisplay, alert, &a);
    WaitStill(alert, 0, 0, a.width, a.height);
    const std::string trashed = fDir + "/data/Trash/files/Charlie.widget";
    for (int round = 0; round < 3 && !fs::exists(trashed); ++round) {
        // The alert takes the keys, as the window manager gives new windows
        // the focus; Return presses its default button, OK.
        XSetInputFocus(fDisplay, alert, RevertToPointerRoot, CurrentTime);
        XSync(fDisplay, False);
        Key(XK_Return);
        WaitUntil([&] { return fs::exists(trashed); }, 15);
    }
    EXPECT_TRUE(fs::exists(trashed + "/Contents/Charlie.zep"));
    EXPECT_FALSE(fs::exists(charlie));
    EXPECT_TRUE(fs::exists(alpha));
    PointerTo(fScreenWidth / 2, 10);
    EXPECT_TRUE(WaitUntil([&] { return ShowsTiles(dock, {false}); }, 30)) << DescribeTiles(dock, 1);
}

// The anchor submenu of the dock menu moves the open dock to the middle of
// the left edge, standing along it.
TEST_F(DockProcessTest, TheDockMenusAnchorRowMovesTheDockToTheLeftEdge) {
    if (!HasXTest())
        GTEST_SKIP() << "the X server has no XTest";
    std::string alpha = MakeWidget(fWidgets, "Alpha", 0xE02020FF);
    Window dock = 0;
    XRectangle f{};
    ASSERT_NO_FATAL_FAILURE(StartWithBottomDock({alpha}, {alpha}, dock, f));
    ASSERT_TRUE(WaitUntil([&] { return ShowsTiles(dock, {true}); }, 30)) << DescribeTiles(dock, 1);

    // The menu button is the top control at the leading end; the anchor
    // row is the seventh, its first row the left edge.
    auto standsLeft = [&] {
        f = RootFrame(dock);
        return f.x == 0 && f.height > f.width && f.y > 0 && f.y + f.height < WorkAreaBottom();
    };
    EXPECT_TRUE(ChooseFromMenu(
        [&] {
            if (PointAtControl(dock, 15, 24))
                Press(1);
        },
        {XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Right}, standsLeft))
        << "dock at " << f.x << "," << f.y << " size " << f.width << "x" << f.height;
    // Centred along the edge's work area.
    EXPECT_NEAR(f.y + f.height / 2.0, WorkAreaBottom() / 2.0, 1);
}

} // namespace
