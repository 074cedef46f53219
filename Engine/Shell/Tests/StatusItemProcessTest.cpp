// The engine's status item as a tray host meets it: the test owns the
// StatusNotifierWatcher name on a private bus, sees the engine's item
// register, reads its menu through the D-Bus menu interface and clicks its
// rows. "Open Widget..." runs the file chooser (answered with XTest) and
// opens the widget in its own process; a running widget's row brings it to
// the front, and with Control held closes it; "Quit" with Control held ends
// the engine and its widgets. An activation of the item moves the gear-menu
// point to where it happened, and the widget processes take it.
//
// With no watcher on the bus the item is an icon of the X11 system tray: the
// test is the tray, embeds the icon's window, clicks it and a row of its menu.
#include <gtest/gtest.h>

#include "EngineRunHarness.h"
#include "EngineTrustFixture.h"
#include "ZepProcessWindows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gio/gio.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using engine_run::WaitUntil;
using engine_run::WidgetChildren;

std::string Zep(const char* name, int x) {
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<widget name=")") +
           name + R"(" version="1.0" minimumVersion="4.0">
  <window name="main" title=")" +
           name + R"(" hOffset=")" + std::to_string(x) +
           R"(" vOffset="300" width="120" height="100" visible="true">
    <image src="Resources/face.png" hOffset="0" vOffset="0"/>
  </window>
</widget>
)";
}

const char kWatcherXML[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

struct Row {
    int id;
    std::string label;
};

class StatusItemProcessTest : public engine_run::DisplayTest {
protected:
    void SetUp() override {
        SetUpRun("tessellar-status");
        if (IsSkipped() || HasFatalFailure())
            return;
        fBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(fBus, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXML, nullptr);
        static const GDBusInterfaceVTable vtable = {&OnCall, nullptr, nullptr, {}};
        fObject = g_dbus_connection_register_object(
            fBus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
        fOwn = XCreateSimpleWindow(fDisplay, DefaultRootWindow(fDisplay), 10, 10, 80, 60, 0, 0,
                                   0xffffff);
        XMapRaised(fDisplay, fOwn);
        XSync(fDisplay, False);
    }
    void TearDown() override {
        if (fBus) {
            g_dbus_connection_call_sync(fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "ReleaseName",
                                        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (fObject)
                g_dbus_connection_unregister_object(fBus, fObject);
            g_object_unref(fBus);
        }
        if (fDisplay && fOwn)
            XDestroyWindow(fDisplay, fOwn);
        engine_run::DisplayTest::TearDown();
    }

    static void OnCall(GDBusConnection*, const char* sender, const char*, const char*,
                       const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       void* data) {
        auto* self = static_cast<StatusItemProcessTest*>(data);
        if (!g_strcmp0(method, "RegisterStatusNotifierItem")) {
            const char* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            self->fService = service && service[0] == '/' ? sender : service;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    // Runs the test's own main context while it waits.
    template <class Test> bool Spin(Test test, double seconds) {
        return WaitUntil(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return test();
            },
            seconds);
    }

    // The menu's top rows, and those of its submenus, as the host reads them.
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        const char* none[] = {nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, fService.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii^as)", 0, -1, none), G_VARIANT_TYPE("(u(ia{sv}av))"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return rows;
        GVariant* layout = g_variant_get_child_value(reply, 1);
        Collect(layout, rows);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return rows;
    }
    static void Collect(GVariant* node, std::vector<Row>& rows) {
        int id = 0;
        GVariant* properties = nullptr;
        GVariantIter* children = nullptr;
        g_variant_get(node, "(i@a{sv}av)", &id, &properties, &children);
        const char* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label))
            rows.push_back({id, label});
        g_variant_unref(properties);
        GVariant* child = nullptr;
        while (g_variant_iter_next(children, "v", &child)) {
            Collect(child, rows);
            g_variant_unref(child);
        }
        g_variant_iter_free(children);
    }
    int Find(const std::string& label) {
        for (const Row& row : Rows())
            if (row.label == label)
                return row.id;
        return -1;
    }
    bool Click(const std::string& label) {
        int id = Find(label);
        if (id < 0)
            return false;
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, fService.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        return reply != nullptr;
    }
    void Control(bool down) {
        XTestFakeKeyEvent(fDisplay, XKeysymToKeycode(fDisplay, XK_Control_L), down, CurrentTime);
        XSync(fDisplay, False);
    }
    // A key with Control held.
    void Chord(KeySym key) { xtest_input::PressKeyOn(fDisplay, key, true); }
    // The test's window owns the clipboard with the text; ServeClipboard
    // answers the requests for it.
    void OfferClipboard(const std::string& text) {
        fClipboard = text;
        XSetSelectionOwner(fDisplay, XInternAtom(fDisplay, "CLIPBOARD", False), fOwn, CurrentTime);
        XSync(fDisplay, False);
    }
    void ServeClipboard() {
        Atom targets = XInternAtom(fDisplay, "TARGETS", False);
        Atom utf8 = XInternAtom(fDisplay, "UTF8_STRING", False);
        XEvent event;
        while (XCheckTypedEvent(fDisplay, SelectionRequest, &event)) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.display = fDisplay;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.time = request.time;
            Atom property = request.property != None ? request.property : request.target;
            if (request.target == targets) {
                Atom offered[] = {targets, utf8, XA_STRING};
                XChangeProperty(fDisplay, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(offered), 3);
                reply.property = property;
            } else if (request.target == utf8 || request.target == XA_STRING) {
                XChangeProperty(fDisplay, request.requestor, property, request.target, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(fClipboard.data()),
                                int(fClipboard.size()));
                reply.property = property;
            }
            XSendEvent(fDisplay, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        }
        XSync(fDisplay, False);
    }
    // Whether the window shows more than its background.
    bool Drawn(Window w) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(fDisplay, w, &a))
            return false;
        XImage* image = XGetImage(fDisplay, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image)
            return false;
        unsigned long first = XGetPixel(image, 0, 0);
        bool drawn = false;
        for (int y = 0; y < a.height && !drawn; y += 2)
            for (int x = 0; x < a.width && !drawn; x += 2)
                drawn = XGetPixel(image, x, y) != first;
        XDestroyImage(image);
        return drawn;
    }
    // A checksum of the window's picture.
    unsigned long Picture(Window w) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(fDisplay, w, &a))
            return 0;
        XImage* image = XGetImage(fDisplay, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        unsigned long sum = 0;
        for (int y = 0; y < a.height; y += 2)
            for (int x = 0; x < a.width; x += 2)
                sum = sum * 31 + XGetPixel(image, x, y);
        XDestroyImage(image);
        return sum;
    }
    Window Focus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(fDisplay, &focus, &revert);
        return focus;
    }
    std::string MakeWidget(const char* name, int x) {
        std::string bundle = fWidgets + "/" + name + ".widget";
        fs::create_directories(bundle + "/Contents");
        std::ofstream(bundle + "/Contents/" + name + ".zep") << Zep(name, x);
        fs::copy(fs::path(TESSELLAR_SAMPLES) / "Clock.widget/Contents/Resources",
                 bundle + "/Contents/Resources", fs::copy_options::recursive);
        return bundle;
    }

    // The item's Activate at a point of the screen, as a host calls it.
    bool Activate(int x, int y) {
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, fService.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
            g_variant_new("(ii)", x, y), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        return reply != nullptr;
    }
    // Starts the engine with the widget at `bundle` and waits for its status
    // item and for the widget's process, `pid`, to show a window.
    void StartEngineWith(const std::string& bundle, long& pid) {
        fEngine = engine_run::SpawnEngine(fDir, {bundle});
        ASSERT_GT(fEngine, 0);
        ASSERT_TRUE(Spin([&] { return !fService.empty(); }, 30)) << "no item registered";
        pid = engine_run::OnlyWidget(fEngine, 30);
        ASSERT_NE(pid, 0) << "no widget process";
        ASSERT_TRUE(WaitUntil([&] { return !ZepViewableWindowsOf(fDisplay, pid).empty(); }, 30));
    }
    // The engine's windows on the screen of this size.
    std::vector<Window> WindowsSized(int width, int height) {
        std::vector<Window> found;
        for (Window w : ZepViewableWindowsOf(fDisplay, fEngine)) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(fDisplay, w, &a) && a.width == width && a.height == height)
                found.push_back(w);
        }
        return found;
    }
    // How many of the engine's windows on the screen are docks, told by their
    // type.
    int DockWindows() {
        int docks = 0;
        for (Window w : ZepViewableWindowsOf(fDisplay, fEngine))
            docks += engine_run::IsDockType(fDisplay, w) ? 1 : 0;
        return docks;
    }
    // The engine's dialog windows on the screen (a chooser), told by their
    // type: the dock and the first-run callout of a first start stand beside
    // them.
    std::vector<Window> Dialogs() {
        std::vector<Window> found;
        for (Window w : ZepViewableWindowsOf(fDisplay, fEngine))
            if (engine_run::IsOfType(fDisplay, w, "_NET_WM_WINDOW_TYPE_DIALOG"))
                found.push_back(w);
        return found;
    }
    int WindowX(Window w) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, w, DefaultRootWindow(fDisplay), 0, 0, &x, &y, &child);
        return x;
    }

    GDBusConnection* fBus = nullptr;
    unsigned fObject = 0;
    std::string fService;
    Window fOwn = 0;
    std::string fClipboard;
};

TEST_F(StatusItemProcessTest, TheMenuOpensFrontsClosesAndQuits) {
    std::string alpha = MakeWidget("Alpha", 100);
    std::string beta = MakeWidget("Beta", 400);
    AcceptWidgetsForEngine(fDir + "/config", {alpha, beta});
    // The menu lists the running widgets while the dock, which lists them
    // otherwise, is closed.
    CloseDockForEngine(fDir + "/config");
    long alphaPid = 0;
    ASSERT_NO_FATAL_FAILURE(StartEngineWith(alpha, alphaPid));
    ASSERT_TRUE(Spin([&] { return Find("Alpha") >= 0; }, 10)) << "no row of the running widget";

    // "Open Widget...": the chooser takes a typed path.
    ASSERT_TRUE(Click("Open Widget..."));
    ASSERT_TRUE(WaitUntil([&] { return !Dialogs().empty(); }, 20)) << "no file chooser";
    Window chooser = Dialogs()[0];
    // No window manager runs: the chooser is given the focus as one would.
    ASSERT_TRUE(WaitUntil(
        [&] {
            XSetInputFocus(fDisplay, chooser, RevertToPointerRoot, CurrentTime);
            XSync(fDisplay, False);
            return Focus() == chooser;
        },
        10));
    // The chosen path comes from the clipboard, as a user pastes one: typed
    // a key at a time into the location field, a loaded machine loses keys
    // while the field completes each folder of the path as it grows. A key
    // that reaches the chooser before its first drawing is lost as well.
    const std::string chosen = beta + "/Contents/Beta.zep";
    ASSERT_TRUE(WaitUntil([&] { return Drawn(chooser); }, 30)) << "the chooser was never drawn";
    OfferClipboard(chosen);
    // Ctrl+V brings the location field with the path, or pastes it over
    // the field's selected text once the field is up; Return opens it. A
    // Return that opened nothing (the field's completion pop-up may take it)
    // is followed by a new paste.
    ASSERT_TRUE(WaitUntil(
        [&] {
            unsigned long before = Picture(chooser);
            Chord(XK_a);
            Chord(XK_v);
            WaitUntil(
                [&] {
                    ServeClipboard();
                    return Picture(chooser) != before;
                },
                5);
            xtest_input::PressKeyOn(fDisplay, XK_Return);
            return WaitUntil(
                [&] {
                    ServeClipboard();
                    return WidgetChildren(fEngine).size() == 2;
                },
                5);
        },
        90))
        << "the chosen widget did not open in a process of its own";
    long betaPid = 0;
    for (long pid : WidgetChildren(fEngine))
        if (pid != alphaPid)
            betaPid = pid;
    ASSERT_TRUE(WaitUntil([&] { return !ZepViewableWindowsOf(fDisplay, betaPid).empty(); }, 30));

    // A plain click on Alpha's row brings it to the front.
    XSetInputFocus(fDisplay, fOwn, RevertToPointerRoot, CurrentTime);
    XSync(fDisplay, False);
    ASSERT_TRUE(Spin([&] { return Find("Alpha") >= 0 && Find("Beta") >= 0; }, 10));
    ASSERT_TRUE(Click("Alpha"));
    EXPECT_TRUE(WaitUntil([&] { return ZepWindowPid(fDisplay, Focus()) == alphaPid; }, 20))
        << "Alpha was not brought to the front";

    // With Control held, Beta's row closes Beta.
    Control(true);
    ASSERT_TRUE(Click("Beta"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            auto children = WidgetChildren(fEngine);
            return std::find(children.begin(), children.end(), betaPid) == children.end();
        },
        20))
        << "Control with Beta's row did not close it";
    Control(false);

    // Quit with Control held: no question, the engine and Alpha end.
    Control(true);
    ASSERT_TRUE(Click("Quit Pelmo Tessellar"));
    int status = 0;
    bool ended = WaitUntil([&] { return waitpid(fEngine, &status, WNOHANG) == fEngine; }, 30);
    Control(false);
    ASSERT_TRUE(ended) << "the engine did not quit";
    fEngine = 0;
    EXPECT_TRUE(WaitUntil([&] { return kill(pid_t(alphaPid), 0) != 0; }, 10));
}

// The widget places its window by its gear-menu point: the work area's
// corner at its start, then the point of the activation, which it can learn
// only from the engine's notification.
TEST_F(StatusItemProcessTest, AnActivationMovesTheGearMenuPointOfEveryWidget) {
    std::string gear = MakeWidget("Gear", 100);
    std::ofstream(gear + "/Contents/Gear.zep")
        << R"(<?xml version="1.0" encoding="utf-8"?>
<widget name="Gear" version="1.0" minimumVersion="4.0">
  <window name="main" title="Gear" hOffset="100" vOffset="300" width="120" height="100"
          visible="true">
    <image src="Resources/face.png" hOffset="0" vOffset="0"/>
  </window>
  <timer name="watch" interval="0.2" ticking="true"
         onTimerFired="var g = getLocationOfGearMenu(); main.hOffset = g == 321 ? 640 : g == )" +
               std::to_string(DisplayWidth(fDisplay, DefaultScreen(fDisplay))) + R"( ? 200 : 100;"/>
</widget>
)";
    AcceptWidgetsForEngine(fDir + "/config", {gear});
    CloseDockForEngine(fDir + "/config");
    long gearPid = 0;
    ASSERT_NO_FATAL_FAILURE(StartEngineWith(gear, gearPid));
    Window window = ZepViewableWindowsOf(fDisplay, gearPid)[0];
    // Before any activation the point is the work area's top-right corner
    // (the whole screen, as no panel runs).
    ASSERT_TRUE(WaitUntil([&] { return WindowX(window) == 200; }, 30))
        << "the widget started with another gear-menu point";

    // The point reaches a widget process once it is active: the test gives
    // the widget the focus as a window manager would.
    XSetInputFocus(fDisplay, fOwn, RevertToPointerRoot, CurrentTime);
    XSync(fDisplay, False);
    ASSERT_TRUE(Activate(321, 22));
    EXPECT_TRUE(WaitUntil(
        [&] {
            XSetInputFocus(fDisplay, window, RevertToPointerRoot, CurrentTime);
            XSync(fDisplay, False);
            return WindowX(window) == 640;
        },
        30))
        << "the widget did not take the gear-menu point of the activation";
}

namespace {

int sGrabError = 0;
int RecordGrabError(Display*, XErrorEvent* error) {
    sGrabError = error->error_code;
    return 0;
}

// Whether another client holds a grab of the key without modifiers: the
// test's own grab of it is refused then.
bool HeldByAnother(Display* display, KeySym key) {
    KeyCode code = XKeysymToKeycode(display, key);
    sGrabError = 0;
    XErrorHandler previous = XSetErrorHandler(&RecordGrabError);
    XGrabKey(display, code, 0, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    bool held = sGrabError == BadAccess;
    if (!sGrabError)
        XUngrabKey(display, code, 0, DefaultRootWindow(display));
    XSync(display, False);
    XSetErrorHandler(previous);
    return held;
}

// Whether another client grabs the key code with the modifiers.
bool CodeHeldByAnother(Display* display, KeyCode code, unsigned mask) {
    sGrabError = 0;
    XErrorHandler previous = XSetErrorHandler(&RecordGrabError);
    XGrabKey(display, code, mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    bool held = sGrabError == BadAccess;
    if (!sGrabError)
        XUngrabKey(display, code, mask, DefaultRootWindow(display));
    XSync(display, False);
    XSetErrorHandler(previous);
    return held;
}

// An engine preference as the engine last stored it.
uint32_t StoredInt(const std::string& config, const char* key) {
    ZepUserDefaults::SetFolder(config + "/tessellar");
    uint32_t value = 0;
    bool found = ZFEngine::Get()->GetPrefs()->GetInt(ZFString(key), value, 0);
    ZFEngine::Destroy();
    return found ? value : 9999;
}

} // namespace

// The menu's "Preferences..." opens the engine preferences. While they show,
// the reveal key is let go, so that the capture sees it; the key pressed in
// them and saved with Return is stored and grabbed in place of the old one.
// The close control cancels: nothing changes.
TEST_F(StatusItemProcessTest, PreferencesCaptureAndGrabANewRevealKey) {
    fEngine = engine_run::SpawnEngine(fDir, {});
    ASSERT_GT(fEngine, 0);
    ASSERT_TRUE(Spin([&] { return !fService.empty(); }, 30)) << "no item registered";
    // The default reveal key.
    ASSERT_TRUE(WaitUntil([&] { return HeldByAnother(fDisplay, XK_F8); }, 30));
    auto dialog = [&] {
        for (Window w : ZepViewableWindowsOf(fDisplay, fEngine)) {
            char* name = nullptr;
            bool match = XFetchName(fDisplay, w, &name) && name &&
                         std::string(name) == "Tessellar Preferences";
            if (name)
                XFree(name);
            if (match)
                return w;
        }
        return Window(0);
    };
    auto open = [&] {
        if (!Click("Preferences..."))
            return Window(0);
        Window found = 0;
        WaitUntil([&] { return (found = dialog()) != 0; }, 30);
        // No window manager runs: the dialog is given the keyboard as one
        // would.
        if (found)
            WaitUntil(
                [&] {
                    XSetInputFocus(fDisplay, found, RevertToPointerRoot, CurrentTime);
                    XSync(fDisplay, False);
                    return Focus() == found;
                },
                10);
        return found;
    };
    auto press = [&](KeySym key) { xtest_input::PressKeyOn(fDisplay, key); };

    Window prefs = open();
    ASSERT_NE(prefs, Window(0)) << "no preferences window";
    EXPECT_TRUE(WaitUntil([&] { return !HeldByAnother(fDisplay, XK_F8); }, 10))
        << "the reveal key stayed grabbed while the key is captured";
    unsigned long before = Picture(prefs);
    press(XK_F7);
    // The field shows the new key before Return saves it.
    ASSERT_TRUE(WaitUntil([&] { return Picture(prefs) != before; }, 10));
    press(XK_Return);
    ASSERT_TRUE(WaitUntil([&] { return dialog() == 0; }, 20)) << "Return did not save";
    EXPECT_TRUE(WaitUntil([&] { return StoredInt(fDir + "/config", "ZepsposeKey") == 98; }, 30));
    EXPECT_EQ(StoredInt(fDir + "/config", "ZepsposeModifiers"), 0x8000u);
    EXPECT_TRUE(WaitUntil([&] { return HeldByAnother(fDisplay, XK_F7); }, 10))
        << "the new reveal key is not grabbed";
    EXPECT_FALSE(HeldByAnother(fDisplay, XK_F8));

    // Again, and closed with the close control after F6: nothing changes.
    prefs = open();
    ASSERT_NE(prefs, Window(0));
    before = Picture(prefs);
    press(XK_F6);
    ASSERT_TRUE(WaitUntil([&] { return Picture(prefs) != before; }, 10));
    engine_run::AskToClose(fDisplay, prefs);
    ASSERT_TRUE(WaitUntil([&] { return dialog() == 0; }, 20)) << "the close control did not close";
    EXPECT_TRUE(WaitUntil([&] { return HeldByAnother(fDisplay, XK_F7); }, 10));
    EXPECT_FALSE(HeldByAnother(fDisplay, XK_F6));
    EXPECT_EQ(StoredInt(fDir + "/config", "ZepsposeKey"), 98u);
}

// The reveal key names a place on the keyboard: with a layout that swaps
// the Y and Z keys (as a German one does), Control and the key at the Z
// place is grabbed there, not at the key that types "z" in the US layout.
TEST_F(StatusItemProcessTest, TheRevealKeyIsGrabbedAtItsPlaceInTheLayout) {
    const KeyCode zPlace = 52, yPlace = 29; // evdev key codes
    int perKey = 0;
    KeySym* z = XGetKeyboardMapping(fDisplay, zPlace, 1, &perKey);
    ASSERT_NE(z, nullptr);
    std::vector<KeySym> savedZ(z, z + perKey);
    XFree(z);
    KeySym* y = XGetKeyboardMapping(fDisplay, yPlace, 1, &perKey);
    ASSERT_NE(y, nullptr);
    std::vector<KeySym> savedY(y, y + perKey);
    XFree(y);
    auto map = [&](KeyCode code, std::vector<KeySym> syms) {
        syms.resize(size_t(perKey), NoSymbol);
        XChangeKeyboardMapping(fDisplay, code, perKey, syms.data(), 1);
        XSync(fDisplay, False);
    };
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] {
        map(zPlace, savedZ);
        map(yPlace, savedY);
    }};
    map(zPlace, {XK_y, XK_Y, XK_y, XK_Y});
    map(yPlace, {XK_z, XK_Z, XK_z, XK_Z});
    ZepUserDefaults::SetFolder(fDir + "/config/tessellar");
    auto prefs = ZFEngine::Get()->GetPrefs();
    prefs->SetInt(ZFString("ZepsposeKey"), 6); // the Z place
    prefs->SetInt(ZFString("ZepsposeModifiers"), 0x1000);
    prefs->Synchronize();
    ZFEngine::Destroy();

    fEngine = engine_run::SpawnEngine(fDir, {});
    ASSERT_GT(fEngine, 0);
    ASSERT_TRUE(Spin([&] { return !fService.empty(); }, 30)) << "no item registered";
    EXPECT_TRUE(WaitUntil([&] { return CodeHeldByAnother(fDisplay, zPlace, ControlMask); }, 30))
        << "the key at the Z place is not grabbed";
    EXPECT_FALSE(CodeHeldByAnother(fDisplay, yPlace, ControlMask));
    engine_run::KillEngine(fEngine);
}

// A quit asked for while the preferences show ends the engine: the dialog's
// loop gives way.
TEST_F(StatusItemProcessTest, TheEngineQuitsWhileItsPreferencesShow) {
    fEngine = engine_run::SpawnEngine(fDir, {});
    ASSERT_GT(fEngine, 0);
    ASSERT_TRUE(Spin([&] { return !fService.empty(); }, 30)) << "no item registered";
    ASSERT_TRUE(Click("Preferences..."));
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (Window w : ZepViewableWindowsOf(fDisplay, fEngine)) {
                char* name = nullptr;
                bool match = XFetchName(fDisplay, w, &name) && name &&
                             std::string(name) == "Tessellar Preferences";
                if (name)
                    XFree(name);
                if (match)
                    return true;
            }
            return false;
        },
        30))
        << "no preferences window";
    kill(fEngine, SIGTERM);
    int status = 0;
    EXPECT_TRUE(WaitUntil([&] { return waitpid(fEngine, &status, WNOHANG) == fEngine; }, 30))
        << "the engine did not quit";
    fEngine = 0;
}

// A quit asked for while the "Open Widget..." chooser is up ends the engine
// and its widgets: the chooser is cancelled rather than keeping the process.
TEST_F(StatusItemProcessTest, TheEngineQuitsWhileItsFileChooserShows) {
    std::string alpha = MakeWidget("Alpha", 100);
    AcceptWidgetsForEngine(fDir + "/config", {alpha});
    long alphaPid = 0;
    ASSERT_NO_FATAL_FAILURE(StartEngineWith(alpha, alphaPid));
    ASSERT_TRUE(Click("Open Widget..."));
    ASSERT_TRUE(WaitUntil([&] { return !Dialogs().empty(); }, 20)) << "no file chooser";
    kill(fEngine, SIGTERM);
    int status = 0;
    bool quit = WaitUntil([&] { return waitpid(fEngine, &status, WNOHANG) == fEngine; }, 30);
    ASSERT_TRUE(quit) << "the engine did not quit";
    fEngine = 0;
    EXPECT_TRUE(WaitUntil([&] { return kill(pid_t(alphaPid), 0) != 0; }, 30))
        << "the widget outlived the engine";
}

// While the preferences show, the menu's rows do nothing: "Preferences..."
// does not open them again, the dock's row leaves the dock and "About" opens
// no about box; none of the clicks is kept for after them. Once they are
// closed, the rows work again.
TEST_F(StatusItemProcessTest, TheRowsDoNothingWhileThePreferencesShow) {
    fEngine = engine_run::SpawnEngine(fDir, {});
    ASSERT_GT(fEngine, 0);
    ASSERT_TRUE(Spin([&] { return !fService.empty(); }, 30)) << "no item registered";
    auto named = [&](Window w, const char* title) {
        char* name = nullptr;
        bool match = XFetchName(fDisplay, w, &name) && name && std::string(name) == title;
        if (name)
            XFree(name);
        return match;
    };
    auto dialog = [&] {
        for (Window w : ZepViewableWindowsOf(fDisplay, fEngine))
            if (named(w, "Tessellar Preferences"))
                return w;
        return Window(0);
    };
    auto aboutBoxes = [&] { return int(WindowsSized(320, 200).size()); };
    // The dock window by its type (the first-run callout stays beside it).
    ASSERT_TRUE(WaitUntil([&] { return DockWindows() >= 1; }, 30)) << "the dock did not open";

    ASSERT_TRUE(Click("Preferences..."));
    Window prefs = 0;
    ASSERT_TRUE(WaitUntil([&] { return (prefs = dialog()) != 0; }, 30)) << "no preferences";
    ASSERT_TRUE(Click("Preferences..."));
    ASSERT_TRUE(Click("Close Dock"));
    ASSERT_TRUE(Click("About Pelmo Tessellar"));
    engine_run::AskToClose(fDisplay, prefs);
    ASSERT_TRUE(WaitUntil([&] { return dialog() == 0; }, 20)) << "the close control did not close";

    // Rows are chosen in the order they are clicked: whatever had been kept
    // would have run before this about box opens.
    ASSERT_TRUE(Click("About Pelmo Tessellar"));
    ASSERT_TRUE(WaitUntil([&] { return aboutBoxes() == 1; }, 30)) << "the rows stay dead";
    EXPECT_EQ(dialog(), Window(0)) << "the preferences opened again";
    EXPECT_GE(DockWindows(), 1) << "the dock closed";
}

// The rows of the engine's own windows: "About" opens the engine's about
// box, once, and any other row closes it; the dock's row closes and opens
// the dock; Control and Shift held while the menu opens bring in the "Debug
// Mode" row, which checks and unchecks the debug flag, and take it out
// again. The reveal row carries the reveal key for the host to show.
TEST_F(StatusItemProcessTest, AboutDockAndDebugRows) {
    fEngine = engine_run::SpawnEngine(fDir, {});
    ASSERT_GT(fEngine, 0);
    ASSERT_TRUE(Spin([&] { return !fService.empty(); }, 30)) << "no item registered";
    auto property = [&](const std::string& label, const char* name) -> GVariant* {
        int id = Find(label);
        if (id < 0)
            return nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, fService.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetProperty",
            g_variant_new("(is)", id, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, nullptr);
        if (!reply)
            return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    };
    GVariant* shortcut = property("Reveal Widgets", "shortcut");
    ASSERT_NE(shortcut, nullptr);
    gchar* text = g_variant_print(shortcut, FALSE);
    EXPECT_STREQ(text, "[['F8']]");
    g_free(text);
    g_variant_unref(shortcut);

    auto sized = [&](int width, int height) { return int(WindowsSized(width, height).size()); };
    // The dock window by its type: the first-run callout of this first
    // start points at the dock and stays when the dock closes.
    ASSERT_TRUE(WaitUntil([&] { return DockWindows() >= 1; }, 30)) << "the dock did not open";
    ASSERT_TRUE(Click("About Pelmo Tessellar"));
    ASSERT_TRUE(WaitUntil([&] { return sized(320, 200) == 1; }, 30)) << "no about box";
    ASSERT_TRUE(Click("About Pelmo Tessellar"));
    // A click on each of its three pictures pages through them and closes it.
    for (int page = 0; page < 3 && sized(320, 200) == 1; ++page) {
        std::vector<Window> boxes = WindowsSized(320, 200);
        Window box = boxes.empty() ? Window(0) : boxes.back();
        unsigned long before = Picture(box);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, box, DefaultRootWindow(fDisplay), 20, 20, &x, &y, &child);
        XTestFakeMotionEvent(fDisplay, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(fDisplay, 1, True, CurrentTime);
        XTestFakeButtonEvent(fDisplay, 1, False, CurrentTime);
        XSync(fDisplay, False);
        EXPECT_TRUE(WaitUntil([&] { return sized(320, 200) == 0 || Picture(box) != before; }, 20))
            << "page " << page;
    }
    EXPECT_TRUE(WaitUntil([&] { return sized(320, 200) == 0; }, 20)) << "the about box stayed";
    EXPECT_EQ(sized(320, 200), 0) << "a second about box opened";
    // The dock's row closes the dock and opens it again.
    ASSERT_TRUE(Click("Close Dock"));
    EXPECT_TRUE(WaitUntil([&] { return DockWindows() == 0; }, 30)) << "the dock stayed";
    ASSERT_TRUE(Spin([&] { return Find("Open Dock") >= 0; }, 10));
    ASSERT_TRUE(Click("Open Dock"));
    EXPECT_TRUE(WaitUntil([&] { return DockWindows() >= 1; }, 30)) << "the dock did not come back";

    auto opening = [&](bool controlShift) {
        if (controlShift) {
            Control(true);
            XTestFakeKeyEvent(fDisplay, XKeysymToKeycode(fDisplay, XK_Shift_L), True, CurrentTime);
            XSync(fDisplay, False);
        }
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, fService.c_str(), "/MenuBar", "com.canonical.dbusmenu", "AboutToShow",
            g_variant_new("(i)", 0), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            nullptr);
        if (reply)
            g_variant_unref(reply);
        if (controlShift) {
            XTestFakeKeyEvent(fDisplay, XKeysymToKeycode(fDisplay, XK_Shift_L), False, CurrentTime);
            Control(false);
        }
    };
    auto checked = [&] {
        GVariant* state = property("Debug Mode", "toggle-state");
        int value = state ? g_variant_get_int32(state) : -1;
        if (state)
            g_variant_unref(state);
        return value;
    };
    opening(false);
    EXPECT_LT(Find("Debug Mode"), 0);
    opening(true);
    ASSERT_GE(Find("Debug Mode"), 0) << "Control and Shift did not bring the debug row";
    EXPECT_EQ(checked(), 0);
    opening(false);
    ASSERT_TRUE(Click("Debug Mode"));
    EXPECT_TRUE(Spin([&] { return checked() == 1; }, 10)) << "the debug flag was not set";
    opening(true);
    EXPECT_LT(Find("Debug Mode"), 0) << "Control and Shift did not take the row out";
}

// The X11 system tray as a tray manager runs it: owns the screen's tray
// selection, announces itself, and embeds the window of a dock request.
class TrayIconProcessTest : public engine_run::DisplayTest {
protected:
    void SetUp() override {
        SetUpRun("tessellar-tray");
        if (IsSkipped() || HasFatalFailure())
            return;
        Window root = DefaultRootWindow(fDisplay);
        fTray = XCreateSimpleWindow(fDisplay, root, 1200, 0, 40, 40, 0, 0, 0x808080);
        XSelectInput(fDisplay, fTray, SubstructureNotifyMask);
        XMapRaised(fDisplay, fTray);
        Atom selection = XInternAtom(fDisplay, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(fDisplay, selection, fTray, CurrentTime);
        ASSERT_EQ(XGetSelectionOwner(fDisplay, selection), fTray);
        XEvent manager{};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = root;
        manager.xclient.message_type = XInternAtom(fDisplay, "MANAGER", False);
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = long(selection);
        manager.xclient.data.l[2] = long(fTray);
        XSendEvent(fDisplay, root, False, StructureNotifyMask, &manager);
        XSync(fDisplay, False);
    }
    void TearDown() override {
        if (fDisplay && fTray)
            XDestroyWindow(fDisplay, fTray);
        engine_run::DisplayTest::TearDown();
    }
    // Answers the dock request: the icon's window goes into the tray.
    bool Dock() {
        Atom opcode = XInternAtom(fDisplay, "_NET_SYSTEM_TRAY_OPCODE", False);
        while (XPending(fDisplay)) {
            XEvent e;
            XNextEvent(fDisplay, &e);
            if (e.type == ClientMessage && e.xclient.message_type == opcode &&
                e.xclient.data.l[1] == 0 /* request dock */)
                fIcon = Window(e.xclient.data.l[2]);
        }
        if (!fIcon)
            return false;
        XReparentWindow(fDisplay, fIcon, fTray, 8, 8);
        XResizeWindow(fDisplay, fIcon, 24, 24);
        XMapWindow(fDisplay, fIcon);
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = fIcon;
        notify.xclient.message_type = XInternAtom(fDisplay, "_XEMBED", False);
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = 0; // embedded notify
        notify.xclient.data.l[3] = long(fTray);
        XSendEvent(fDisplay, fIcon, False, NoEventMask, &notify);
        XSync(fDisplay, False);
        return true;
    }
    bool Embedded() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(fDisplay, fIcon, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        XWindowAttributes a{};
        return parent == fTray && XGetWindowAttributes(fDisplay, fIcon, &a) &&
               a.map_state == IsViewable;
    }
    void ClickAt(int x, int y, unsigned button) {
        XTestFakeMotionEvent(fDisplay, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(fDisplay, button, True, CurrentTime);
        XTestFakeButtonEvent(fDisplay, button, False, CurrentTime);
        XSync(fDisplay, False);
    }

    // The engine's windows on the screen other than the icon (and the
    // toolkit's hidden ones off it): its menu.
    std::vector<Window> Menus() {
        std::vector<Window> menus;
        for (Window w : ZepViewableWindowsOf(fDisplay, fEngine)) {
            XWindowAttributes a{};
            if (w != fIcon && XGetWindowAttributes(fDisplay, w, &a) && a.x >= 0 && a.y >= 0 &&
                a.width > 20 && a.height > 20)
                menus.push_back(w);
        }
        return menus;
    }

    Window fTray = 0, fIcon = 0;
};

TEST_F(TrayIconProcessTest, TheTrayIconGivesTheGearMenuPointAndItsMenuQuits) {
    // A widget that places its window by its gear-menu point.
    std::string bundle = fWidgets + "/Gear.widget";
    fs::create_directories(bundle + "/Contents");
    fs::copy(fs::path(TESSELLAR_SAMPLES) / "Clock.widget/Contents/Resources",
             bundle + "/Contents/Resources", fs::copy_options::recursive);
    std::ofstream(bundle + "/Contents/Gear.zep") << R"(<?xml version="1.0" encoding="utf-8"?>
<widget name="Gear" version="1.0" minimumVersion="4.0">
  <window name="main" title="Gear" hOffset="100" vOffset="300" width="120" height="100"
          visible="true">
    <image src="Resources/face.png" hOffset="0" vOffset="0"/>
  </window>
  <timer name="watch" interval="0.2" ticking="true"
         onTimerFired="main.hOffset = getLocationOfGearMenu() - 600;"/>
</widget>
)";
    AcceptWidgetsForEngine(fDir + "/config", {bundle});
    // The dock, a window of the engine too, stays closed.
    CloseDockForEngine(fDir + "/config");
    fEngine = engine_run::SpawnEngine(fDir, {bundle});
    ASSERT_GT(fEngine, 0);
    ASSERT_TRUE(WaitUntil([&] { return Dock(); }, 30)) << "no dock request came";
    ASSERT_TRUE(WaitUntil([&] { return Embedded(); }, 20)) << "the icon was not embedded";

    // The gear-menu point is the middle of the icon's bottom edge.
    long gearPid = engine_run::OnlyWidget(fEngine, 30);
    ASSERT_NE(gearPid, 0) << "no widget process";
    ASSERT_TRUE(WaitUntil([&] { return !ZepViewableWindowsOf(fDisplay, gearPid).empty(); }, 30));
    Window widget = ZepViewableWindowsOf(fDisplay, gearPid)[0];
    auto rootX = [&](Window w) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, w, DefaultRootWindow(fDisplay), 0, 0, &x, &y, &child);
        return x;
    };
    // The widget may have started listening after the icon was embedded:
    // opening the menu tells the point again.
    ASSERT_TRUE(WaitUntil(
        [&] {
            ClickAt(1200 + 20, 20, 1);
            return WaitUntil([&] { return !Menus().empty(); }, 3);
        },
        30))
        << "no menu came up";
    xtest_input::PressKeyOn(fDisplay, XK_Escape);
    ASSERT_TRUE(WaitUntil([&] { return Menus().empty(); }, 20)) << "Escape left the menu open";
    int expected = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            XWindowAttributes icon{};
            XGetWindowAttributes(fDisplay, fIcon, &icon);
            expected = rootX(fIcon) + icon.width / 2 - 600;
            XSetInputFocus(fDisplay, widget, RevertToPointerRoot, CurrentTime);
            XSync(fDisplay, False);
            return rootX(widget) == expected;
        },
        30))
        << "the widget's gear-menu point is not the icon's: window at " << rootX(widget)
        << ", wanted " << expected;

    // A click on the icon opens its menu, a window of the engine.
    ASSERT_TRUE(WaitUntil(
        [&] {
            ClickAt(1200 + 20, 20, 1);
            return WaitUntil([&] { return !Menus().empty(); }, 3);
        },
        30))
        << "no menu came up";
    Window menu = Menus()[0];
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(fDisplay, menu, &a));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(fDisplay, menu, DefaultRootWindow(fDisplay), 0, 0, &x, &y, &child);

    // The last row is the quit; with Control held it asks nothing.
    XTestFakeKeyEvent(fDisplay, XKeysymToKeycode(fDisplay, XK_Control_L), True, CurrentTime);
    XTestFakeMotionEvent(fDisplay, -1, x + a.width / 2, y + a.height - 14, CurrentTime);
    XSync(fDisplay, False);
    int status = 0;
    bool ended = WaitUntil(
        [&] {
            ClickAt(x + a.width / 2, y + a.height - 14, 1);
            return WaitUntil([&] { return waitpid(fEngine, &status, WNOHANG) == fEngine; }, 3);
        },
        30);
    XTestFakeKeyEvent(fDisplay, XKeysymToKeycode(fDisplay, XK_Control_L), False, CurrentTime);
    XSync(fDisplay, False);
    ASSERT_TRUE(ended) << "the quit row did not end the engine; menu at " << x << "," << y << " "
                       << a.width << "x" << a.height << ", " << Menus().size()
                       << " windows of the engine now";
    fEngine = 0;
}

} // namespace
