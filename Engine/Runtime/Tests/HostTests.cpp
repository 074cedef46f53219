// What the widget context gives the script objects of the widget it runs:
// views that older widgets make without a window and their stacking order,
// the window geometry kept in the widget's preferences, the widget's
// visibility as its windows see it, activation from outside, screen changes,
// the current event and the package's own text files. Widgets are loaded
// through the engine into real windows.
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ZFEngine.h"
#include "ZFEvent.h"
#include "ZFFileUtils.h"
#include "ZFPrefs.h"
#include "ZFView.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZFWindow.h"
#include "ZepContentElements.h"
#include "ZepGtkWindow.h"
#include "ZepJSArgs.h"
#include "ZepJSWindow.h"
#include "ZepObjectBuilder.h"
#include "ZepProgramAdapters.h"
#include "ZepUserDefaults.h"
#include "ZepWidgetScriptRuntime.h"

// The X headers last: their macros clash with engine names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// fontconfig keeps its configuration and font caches until the process ends;
// the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

std::vector<std::string> sAlerts;

void NoteOpenError(const ZFString& path, const ZFString&, const ZFString&, const ZFString& error) {
    sAlerts.push_back(Text(path) + ": " + Text(error));
}
int NoteAlert(const ZFString& title, const ZFString& message, const ZFString&, const ZFString&,
              const ZFString&) {
    sAlerts.push_back(Text(title) + ": " + Text(message));
    return 1;
}
int sTerminations = 0;
void NoteTerminate() {
    ++sTerminations;
}
void KeepName(const ZFString&) {}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets' data folders lie in the user's data folder: one of the
        // test's own, set before anything reads (and keeps) its place.
        static ScratchFolder sData;
        setenv("XDG_DATA_HOME", sData.Path("data").c_str(), 1);
        // The display is open before a widget loads and its windows are the
        // desktop's, as in a widget process.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZepGtkWindow::Install();
        fSavedDirectory = ZFFileUtils::GetCurrentDirectory();
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        ZFEngine::SetShell({&NoteOpenError, &NoteAlert, &NoteTerminate, &KeepName, nullptr});
        ZFEngine::Get()->SetWidgetProcess(true);
        ZepSetDescriptionBuilders(ZepGetObjectBuilders());
        sAlerts.clear();
        sTerminations = 0;
    }
    void TearDown() override {
        ZFEngine::Get()->UnloadWidgetContexts();
        ZFEngine::Destroy();
        ZFEngine::SetShell({});
        ZepSetDescriptionBuilders(ZepGetObjectBuilders());
        ZepSetWindowFactory(nullptr);
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
        ZFFileUtils::SetCurrentDirectory(fSavedDirectory);
    }

    void MakeWidget(const std::string& zep, const std::string& lib = std::string()) {
        WriteFile(fDir.Path("W.widget") + "/Contents/W.zep", zep);
        if (!lib.empty())
            WriteFile(fDir.Path("W.widget") + "/Contents/lib.js", lib);
    }
    ZFWidgetContext* Load(const char* launchPosition = nullptr) {
        ZRK::SmartPtr<ZFWidget> widget(new ZFWidget(ZFString(fDir.Path("W.widget").c_str())));
        if (launchPosition)
            widget->SetLaunchPosition(ZFString(launchPosition));
        ZFWidgetContext* context = ZFEngine::Get()->LoadWidget(widget, false, false);
        if (context)
            context->SetEventCallback(&NoteEvent, this);
        return context;
    }
    static std::string Eval(ZFWidgetContext* context, const char* text) {
        auto* runtime = dynamic_cast<ZepWidgetScriptRuntime*>(context->GetScripting());
        if (!runtime)
            return "<no runtime>";
        ZepJSContext* script = runtime->GetScriptContext();
        JS::RootedValue v(script->GetContext());
        if (!script->EvaluateScript(ZFString(text), "test.js", 1, &v))
            return "<error>";
        return Text(ZepJSValueToString(script->GetContext(), v));
    }
    static ZFWindow* MainWindow(ZFWidgetContext* context) {
        auto* window = context->GetMainWindow()
                           ? dynamic_cast<ZepJSWindow*>(context->GetMainWindow()->GetScriptObject())
                           : nullptr;
        return window ? window->GetWindow() : nullptr;
    }
    static void NoteEvent(ZFWidgetContext*, int code, void* refcon) {
        static_cast<HostTest*>(refcon)->fCodes.push_back(code);
    }
    static void Spin(int turns) {
        for (int i = 0; i < turns; ++i)
            g_main_context_iteration(nullptr, FALSE);
    }

    ScratchFolder fDir;
    ZFPath fSavedDirectory;
    std::vector<int> fCodes;
};

std::vector<int32_t> ChildZOrders(ZFView* parent) {
    std::vector<int32_t> orders;
    for (ZFView* child = parent->GetFirstChild(); child; child = child->GetNextSibling())
        orders.push_back(child->GetZOrder());
    std::sort(orders.begin(), orders.end());
    return orders;
}

} // namespace

// A widget older than 3.0: its description's views are stacked in the order
// they are finished (children before their frame), and a view its script
// makes without a window continues the count and lands in the main window,
// even when the script kept no reference to it through a collection.
TEST_F(HostTest, OldWidgetsNumberTheirViewsAndPlaceLooseOnes) {
    MakeWidget("<widget>\n"
               "  <window name=\"main\" title=\"Old\" width=\"200\" height=\"120\">\n"
               "    <frame name=\"box\"><text name=\"inner\" data=\"in\"/></frame>\n"
               "    <text name=\"after\" data=\"after\"/>\n"
               "  </window>\n"
               "  <action trigger=\"onLoad\">\n"
               "    (function () { var t = new Text(); t.data = 'loose'; })();\n"
               "    suppressUpdates(); resumeUpdates();\n"
               "  </action>\n"
               "</widget>\n");
    ZFWidgetContext* context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    EXPECT_EQ(Eval(context, "inner.zOrder + ',' + box.zOrder + ',' + after.zOrder"), "1,2,3");
    ZFWindow* window = MainWindow(context);
    ASSERT_TRUE(window && window->GetRootView());
    EXPECT_EQ(ChildZOrders(window->GetRootView()), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(context->GetUnattachedViewCount(), 0u);
}

// From 3.0 a view made without a window stays alone; its z-order is still
// counted until 4.0, after which views keep their own.
TEST_F(HostTest, LaterWidgetsKeepLooseViewsAloneAndStopCounting) {
    for (const char* version : {"3.0", "4.0"}) {
        MakeWidget(std::string("<widget minimumVersion=\"") + version +
                   "\">\n"
                   "  <window name=\"main\" width=\"100\" height=\"100\"/>\n"
                   "  <action trigger=\"onLoad\">var a = new Text(), b = new Text();</action>\n"
                   "</widget>\n");
        ZFWidgetContext* context = Load();
        ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
        const bool counted = std::string(version) == "3.0";
        EXPECT_EQ(Eval(context, "a.zOrder + ',' + b.zOrder"), counted ? "1,2" : "0,0") << version;
        EXPECT_EQ(Eval(context, "String(a.window)"), "null") << version;
        EXPECT_EQ(MainWindow(context)->GetRootView()->GetFirstChild(), nullptr) << version;
        ZFEngine::Get()->UnloadWidgetContexts();
    }
}

// The first display runs "onFirstDisplay" once ever; the window's place is
// kept in the widget's preferences and restored by the next load, unless
// the process was launched with a position name.
TEST_F(HostTest, WindowsKeepTheirPlaceInTheWidgetsPreferences) {
    MakeWidget("<widget minimumVersion=\"4.0\">\n"
               "  <window name=\"main\" width=\"100\" height=\"80\" onFirstDisplay=\"firsts++\">\n"
               "    <script>var firsts = 0;</script>\n"
               "  </window>\n"
               "</widget>\n");
    ZFWidgetContext* context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    EXPECT_EQ(Eval(context, "firsts"), "1");
    Eval(context, "main.hOffset = 300; main.vOffset = 200;");
    context->UpdateNow(true);
    const ZFRect placed = MainWindow(context)->GetFrame();
    ZFEngine::Get()->UnloadWidgetContexts();

    ZRK::SmartPtr<ZFPrefs> store = ZFPrefs::Make(ZFString("Pelmo Tessellar/W.widget"));
    EXPECT_FALSE(store->GetObject(ZFString("FirstDisplay")).IsNone());
    EXPECT_FALSE(store->GetObject(ZFString("WindowPositions-main")).IsNone());
    store = nullptr;

    context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    EXPECT_EQ(Eval(context, "firsts"), "0");
    EXPECT_EQ(MainWindow(context)->GetFrame(), placed);
    ZFEngine::Get()->UnloadWidgetContexts();

    // A launch position wins over the saved place.
    context = Load("top-left");
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    EXPECT_NE(MainWindow(context)->GetFrame(), placed);
    EXPECT_TRUE(sAlerts.empty()) << ::testing::PrintToString(sAlerts);
}

// A hidden widget's windows stay off screen whatever its script says; an
// activation from outside shows the widget and brings back a main window
// the script hid.
TEST_F(HostTest, HiddenWidgetsStayHiddenUntilActivated) {
    MakeWidget("<widget minimumVersion=\"4.0\">\n"
               "  <window name=\"main\" width=\"100\" height=\"80\"/>\n"
               "</widget>\n");
    ZFWidgetContext* context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    ZFWindow* window = MainWindow(context);
    ASSERT_TRUE(window && window->IsVisible());

    context->SetVisible(false);
    EXPECT_FALSE(window->IsVisible());
    Eval(context, "main.visible = false; main.visible = true;");
    EXPECT_FALSE(window->IsVisible());

    fCodes.clear();
    context->HandleActivation();
    EXPECT_TRUE(context->IsVisible());
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(fCodes.back(), ZFWidgetContext::kEventFocused);

    Eval(context, "main.visible = false;");
    EXPECT_FALSE(window->IsVisible());
    ZFEngine::Get()->HandleFocusNotification();
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(Eval(context, "!!main.visible"), "true");
}

// The screen's signals of one layout change reach the widget once.
TEST_F(HostTest, AScreenChangeReachesTheWidgetOnce) {
    MakeWidget("<widget minimumVersion=\"4.0\">\n"
               "  <window name=\"main\" width=\"100\" height=\"80\"/>\n"
               "  <script>var screens = 0;</script>\n"
               "  <action trigger=\"onScreenChanged\">screens++;</action>\n"
               "</widget>\n");
    ZFWidgetContext* context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    GdkScreen* screen = gdk_screen_get_default();
    ASSERT_TRUE(screen);
    g_signal_emit_by_name(screen, "monitors-changed");
    g_signal_emit_by_name(screen, "size-changed");
    for (int i = 0; i < 200 && Eval(context, "screens") == "0"; ++i)
        g_main_context_iteration(nullptr, TRUE);
    Spin(20);
    EXPECT_EQ(Eval(context, "screens"), "1");
    EXPECT_TRUE(MainWindow(context)->IsVisible());
}

// Handlers see the event being handled; include() and filesystem.readFile()
// read relative paths from the widget's package; closeWidget() ends the
// widget's process.
TEST_F(HostTest, ScriptsSeeTheCurrentEventThePackagesFilesAndCanClose) {
    MakeWidget("<widget minimumVersion=\"4.0\">\n"
               "  <window name=\"main\" width=\"100\" height=\"80\"/>\n"
               "  <script>var told = ''; include('lib.js');</script>\n"
               "  <action trigger=\"onTellWidget\">told = system.event.data;</action>\n"
               "</widget>\n",
               "var fromLib = 42;\n");
    ZFWidgetContext* context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    EXPECT_EQ(Eval(context, "fromLib"), "42");
    EXPECT_EQ(Eval(context, "filesystem.readFile('lib.js')"), "var fromLib = 42;\n");

    context->DispatchEventRecord(ZFString("onTellWidget"),
                                 ZFEvent(ZFEvent::kMessage, ZFString("ping")));
    EXPECT_EQ(Eval(context, "told"), "ping");

    // The machine's figures and the widget's own data folder.
    EXPECT_EQ(Eval(context, "system.platform"), "linux");
    EXPECT_EQ(Eval(context, "system.widgetDataFolder"),
              Text(context->GetDataFolder().native_string()));
    EXPECT_TRUE(Text(context->GetDataFolder().native_string()).ends_with("/Widgets/W.widget"));

    // closeWidget() in a widget process ends the process.
    Eval(context, "closeWidget()");
    EXPECT_EQ(sTerminations, 1);
}

// Relative paths of include() and filesystem.readFile() stay inside the
// package: climbing out of it, or a link in it that leads out, reads nothing.
TEST_F(HostTest, TextFilesComeOnlyFromInsideThePackage) {
    MakeWidget("<widget minimumVersion=\"4.0\">\n"
               "  <window name=\"main\" width=\"100\" height=\"80\"/>\n"
               "</widget>\n",
               "var fromLib = 42;\n");
    WriteFile(fDir.Path("outside.js"), "var leaked = 1;\n");
    WriteFile(fDir.Path("W.widget") + "/Contents/sub/keep.js", "var kept = 1;\n");
    std::filesystem::create_symlink(fDir.Path("outside.js"),
                                    fDir.Path("W.widget") + "/Contents/link.js");
    ZFWidgetContext* context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    EXPECT_EQ(Eval(context, "filesystem.readFile('sub/keep.js')"), "var kept = 1;\n");
    for (const char* path : {"../../outside.js", "sub/../../../outside.js", "link.js",
                             "..\\..\\outside.js", "./../../outside.js"}) {
        const std::string quoted = "'" + std::string(path) + "'";
        EXPECT_EQ(Eval(context, ("String(filesystem.readFile(" + quoted + "))").c_str()), "null")
            << path;
        EXPECT_EQ(Eval(context, ("include(" + quoted + "); typeof leaked").c_str()), "undefined")
            << path;
    }
}

// While a handler runs the windows move by their background, except a
// locked one and one on the desktop level; no drag is under way here.
TEST_F(HostTest, HandlersMakeTheWindowsMovableUnlessLockedOrOnTheDesktop) {
    MakeWidget("<widget minimumVersion=\"4.0\">\n"
               "  <window name=\"main\" width=\"100\" height=\"80\"/>\n"
               "  <window name=\"pinned\" width=\"50\" height=\"50\" locked=\"true\"/>\n"
               "  <window name=\"low\" width=\"50\" height=\"50\"/>\n"
               "</widget>\n");
    ZFWidgetContext* context = Load();
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);
    auto native = [&](const char* name) {
        ZRK::SmartPtr<ZepProgramWindow> window;
        EXPECT_TRUE(context->FindWindow(ZFString(name), window)) << name;
        auto* script = window ? dynamic_cast<ZepJSWindow*>(window->GetScriptObject()) : nullptr;
        return script ? dynamic_cast<ZepGtkWindow*>(script->GetWindow()->GetNativeWindow())
                      : nullptr;
    };
    ASSERT_TRUE(native("main") && native("pinned") && native("low"));
    // The window preferences set every window's level at load.
    EXPECT_EQ(Eval(context, "low.level = 'desktop'; low.level"), "desktop");
    ZepJSHost* host = context->GetScriptHost();
    EXPECT_FALSE(host->IsWidgetWindowDragging());
    host->SetWidgetWindowsMovable(true);
    EXPECT_TRUE(native("main")->isMovableByWindowBackground());
    EXPECT_FALSE(native("pinned")->isMovableByWindowBackground());
    EXPECT_FALSE(native("low")->isMovableByWindowBackground());
    host->SetWidgetWindowsMovable(false);
    EXPECT_FALSE(native("main")->isMovableByWindowBackground());
}

// The windows fade in before "onLoad" runs, holding the main loop; they still
// reach the screen at their size with the pictures of the description from
// the fade's first step. Watched from an X connection of its own: the window
// of this process shows rising shades of the description's green (the test
// screen has no compositor, so an alpha visual shows premultiplied pixels)
// before the red that "onLoad" puts in.
TEST_F(HostTest, WindowsFadeInWithTheirPicturesBeforeOnLoadRuns) {
    std::filesystem::copy(std::string(TESSELLAR_SOURCE_DIR) +
                              "/Engine/Runtime/Tests/fixtures/Swatch.widget",
                          fDir.Path("W.widget"), std::filesystem::copy_options::recursive);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    auto ownedHere = [&](Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool mine = false;
        if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            mine = count == 1 &&
                   *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(getpid());
            XFree(data);
        }
        return mine;
    };

    std::vector<unsigned long> seen;
    std::atomic<bool> loading{true};
    std::atomic<bool> sawRed{false};
    std::thread watcher([&] {
        Window window = None;
        while (loading.load()) {
            while (XPending(dpy)) {
                XEvent event;
                XNextEvent(dpy, &event);
                if (event.type == MapNotify && ownedHere(event.xmap.window))
                    window = event.xmap.window;
            }
            XWindowAttributes attributes;
            if (window != None && XGetWindowAttributes(dpy, window, &attributes) &&
                attributes.width > 60 && attributes.height > 40) {
                if (XImage* image = XGetImage(dpy, window, 60, 40, 1, 1, AllPlanes, ZPixmap)) {
                    seen.push_back(XGetPixel(image, 0, 0) & 0xffffff);
                    if (seen.back() == 0xff0000)
                        sawRed = true;
                    XDestroyImage(image);
                }
            }
            usleep(2000);
        }
    });
    ZFWidgetContext* context = Load();
    // onLoad's picture reaches the screen through the main loop; a busy
    // machine may take a while to show it and the watcher to read it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; (i < 10 || !sawRed) && std::chrono::steady_clock::now() < deadline; ++i) {
        Spin(20);
        usleep(5000);
    }
    loading = false;
    watcher.join();
    XCloseDisplay(dpy);
    ASSERT_TRUE(context) << ::testing::PrintToString(sAlerts);

    int greens = 0;
    bool red = false;
    unsigned long last = 0;
    std::string trace;
    for (unsigned long pixel : seen)
        trace += std::to_string(pixel) + " ";
    for (unsigned long pixel : seen) {
        if (pixel == 0xff0000) {
            red = true;
            continue;
        }
        if (pixel == 0)
            continue; // before the fade's first step
        EXPECT_FALSE(red) << "the description's picture after onLoad's: " << trace;
        EXPECT_EQ(pixel & 0xff00ff, 0UL) << trace;
        const unsigned long green = (pixel >> 8) & 0xff;
        EXPECT_GE(green, last) << trace;
        last = green;
        ++greens;
    }
    EXPECT_GE(greens, 3) << "the fade showed no picture: " << trace;
    EXPECT_TRUE(red) << "onLoad's picture never showed: " << trace;
}
