// Window and content elements, timers, the about box and shadows, built by the
// widget context's own script runtime in real windows; and sleep and wake
// through a logind of the test's own on the session bus. Views are "Box"
// objects of a test view class, standing in for the view kinds.
#include "RuntimeTestSupport.h"
#include "BusObjects.h"
#include "ThreadLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "ZFPrefs.h"
#include "ZFView.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZepAboutElements.h"
#include "ZepContentElements.h"
#include "ZepJSArgs.h"
#include "ZepJSClass.h"
#include "ZepJSContext.h"
#include "ZepJSTimer.h"
#include "ZepJSView.h"
#include "ZepJSWindow.h"
#include "ZepObjectBuilder.h"
#include "ZepPowerNotifications.h"
#include "ZepProgramAdapters.h"
#include "ZepUserDefaults.h"
#include "ZepWidgetScriptRuntime.h"
#include "ZepWindow.h"

namespace {

class BoxView : public ZFView {
public:
    bool HitTest(float, float) override { return true; }
};

// A view class with the common rows, a window reference and frame rows.
class ZepJSBox final : public ZepJSClass<ZepJSBox, ZepJSView> {
public:
    static constexpr int kMaxRowId = kViewIdLast;
    static const JSClass kClass;
    static const ZepJSPropDef kBoxTable[];
    static const ZepJSPropDef* const kTables[];
    static constexpr const JSFunctionSpec* kMethods = kViewMethods;

    ZepJSBox(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
        SetView(ZRK::SmartPtr<ZFView>(new BoxView));
        GetView()->SetAcceptsSubviews(true);
    }
    bool Constructed(const JS::CallArgs&) {
        SetDefaultName();
        return true;
    }
    ZFString GetClassName() override { return ZFString("Box"); }
    ZFString MakeDefaultName() override {
        static int counter = 0;
        ZFString name;
        name.format("box%03d", ++counter);
        return name;
    }
    bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override {
        return ZepJSView::GetProperty(id, vp);
    }
    bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override {
        return ZepJSView::SetProperty(id, vp);
    }
};

const JSClass ZepJSBox::kClass = ZepJSClass<ZepJSBox, ZepJSView>::ClassRecord("Box");
const ZepJSPropDef ZepJSBox::kBoxTable[] = {
    {"window", kZepJSWindow, 0},
    {"vScrollBar", kZepJSStringList, 0},
    {"hScrollBar", kZepJSStringList, 0},
    {nullptr, 0, 0},
};
const ZepJSPropDef* const ZepJSBox::kTables[] = {ZepJSView::kViewTable, kBoxTable, nullptr};

// The engine's builders, with boxes for the image, frame and scrollbar rows
// that the view classes fill in.
class BoxBuilders : public ZepDescriptionBuilders {
public:
    ZepDescriptionBuilders& fBase = *ZepGetObjectBuilders();
    void AddWindow(ZepDescriptionLoader& l, const ZRK::SmartPtr<ZFXMLNode>& n) override {
        fBase.AddWindow(l, n);
    }
    void AddHotKey(ZepDescriptionLoader& l, const ZRK::SmartPtr<ZFXMLNode>& n) override {
        fBase.AddHotKey(l, n);
    }
    void AddPreference(ZepDescriptionLoader& l, const ZRK::SmartPtr<ZFXMLNode>& n) override {
        fBase.AddPreference(l, n);
    }
    void AddAboutBox(ZepDescriptionLoader& l, const ZRK::SmartPtr<ZFXMLNode>& n) override {
        fBase.AddAboutBox(l, n);
    }
    void AddPrefGroup(ZepDescriptionLoader& l, const ZRK::SmartPtr<ZFXMLNode>& n) override {
        fBase.AddPrefGroup(l, n);
    }
    void AddTimer(ZepDescriptionLoader& l, const ZRK::SmartPtr<ZFXMLNode>& n) override {
        fBase.AddTimer(l, n);
    }
    ZRK::SmartPtr<ZepProgramView> AddWindowContent(ZepDescriptionLoader& l,
                                                   const ZRK::SmartPtr<ZFXMLNode>& n) override {
        const ZFString name = n->GetName();
        if (name != "image" && name != "frame" && name != "scrollbar")
            return fBase.AddWindowContent(l, n);
        ZRK::SmartPtr<ZepJSObject> box =
            name == "frame" ? ZepBuildContent<ZepJSBox, &ZepReadFrameScrollBarNames>(l, n)
                            : ZepBuildContent<ZepJSBox>(l, n);
        if (name == "scrollbar")
            ZepRegisterScrollBar(l, box.get());
        return ZepMakeProgramView(box);
    }
    void AddSystemPrefGroup(ZepDescriptionLoader& l) override { fBase.AddSystemPrefGroup(l); }
    bool NeedsGeneralPrefGroup(ZepDescriptionLoader& l) override {
        return fBase.NeedsGeneralPrefGroup(l);
    }
    void AddGeneralPrefGroup(ZepDescriptionLoader& l, const ZFString& t, int o) override {
        fBase.AddGeneralPrefGroup(l, t, o);
    }
    void SetScrollBar(const ZRK::SmartPtr<ZepProgramObject>& f, bool v,
                      const ZRK::SmartPtr<ZepProgramObject>& s) override {
        fBase.SetScrollBar(f, v, s);
    }
};

std::vector<std::string> sBindings;

void RecordBinding(ZepJSObject* frame, bool vertical, ZepJSObject* scrollBar) {
    sBindings.push_back(Text(frame->GetName()) + (vertical ? " v " : " h ") +
                        Text(scrollBar->GetName()));
}

class ElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepUserDefaults::SetFolder(dir.Path("config"));
        ZepSetDescriptionBuilders(&builders);
        ZepSetScrollBarAttacher(&RecordBinding);
        sBindings.clear();
    }
    void TearDown() override {
        if (context)
            context->Unload();
        context.reset();
        widget = nullptr;
        ZepSetScrollBarAttacher(nullptr);
        ZepSetDescriptionBuilders(nullptr);
        ZepUserDefaults::SetFolder(dir.Path("gone"));
    }

    // Starts the package B.widget with the description, logging verbosely.
    ZFWidgetStartResult Start(const std::string& zep) {
        std::string bundle = dir.Path("B.widget");
        WriteFile(bundle + "/Contents/B.zep", zep);
        widget = ZFWidget::Make(ZFString(bundle.c_str()));
        EXPECT_EQ(widget->Open(), 0);
        context = std::make_unique<ZFWidgetContext>(widget, true);
        context->SetPreferences(ZFPrefs::Make(ZFString("Pelmo Tessellar/B.widget")));
        context->SetDebugMode(ZFWidgetContext::kDebugVerbose);
        context->GetLogger()->SetLogReporter(&Note, this);
        EXPECT_TRUE(context->MakeScriptRuntime());
        return context->Start();
    }
    std::string Eval(const char* text) {
        auto* runtime = static_cast<ZepWidgetScriptRuntime*>(context->GetScripting());
        ZepJSContext* script = runtime->GetScriptContext();
        JS::RootedValue v(script->GetContext());
        if (!script->EvaluateScript(ZFString(text), "test.js", 1, &v))
            return "<error>";
        return Text(ZepJSValueToString(script->GetContext(), v));
    }
    ZepJSObject* ScriptObject(const char* name) {
        auto* runtime = static_cast<ZepWidgetScriptRuntime*>(context->GetScripting());
        JSContext* cx = runtime->GetJSContext();
        JS::RootedObject global(cx, runtime->GetScriptContext()->GetGlobal());
        JS::RootedValue v(cx);
        if (!JS_GetProperty(cx, global, name, &v) || !v.isObject())
            return nullptr;
        return ZepJSObject::FromObject(&v.toObject());
    }
    // The headless native window of the script window of that name.
    ZepHeadlessWindow* HeadlessWindow(const char* name) {
        auto* window = dynamic_cast<ZepJSWindow*>(ScriptObject(name));
        return window ? dynamic_cast<ZepHeadlessWindow*>(window->GetWindow()->GetNativeWindow())
                      : nullptr;
    }
    bool Logged(const std::string& part) const {
        for (const auto& line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    static void Note(ZFLogger::LogType, const ZFString& text, void* refcon) {
        static_cast<ElementTest*>(refcon)->lines.push_back(Text(text));
    }

    ScratchFolder dir;
    BoxBuilders builders;
    ZRK::SmartPtr<ZFWidget> widget;
    std::unique_ptr<ZFWidgetContext> context;
    std::vector<std::string> lines;
};

} // namespace

TEST_F(ElementTest, WindowsAndContentFollowTheDispatchRules) {
    ASSERT_EQ(Start("<widget minimumVersion=\"4.0\">\n"
                    "<window name=\"w1\" title=\"One\" width=\"120\" height=\"80\">\n"
                    "  <image name=\"a\"/>\n"
                    "  <script>var seen = [typeof a, typeof b, typeof w1].join();</script>\n"
                    "  <image name=\"b\" window=\"w2\">\n"
                    "    <contextMenuItems><MENUITEM title=\"Copy\"/><menuItem title=\"Paste\"/>"
                    "<bogus/></contextMenuItems>\n"
                    "  </image>\n"
                    "  <Image name=\"quiet\"/>\n"
                    "</window>\n"
                    "<window name=\"w2\"/>\n"
                    "<image name=\"top\" window=\"w2\"/>\n"
                    "<image name=\"early\" window=\"w9\"/>\n"
                    "<MenuItem name=\"loose\" title=\"Loose\"/>\n"
                    "<TextArea/>\n"
                    "<action trigger=\"onLoad\">var loaded = w1.title + ':' + w2.title;</action>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    // A script in a window sees the views above it, not those below nor the
    // window, which is published after its last child.
    EXPECT_EQ(Eval("seen"), "object,undefined,undefined");
    EXPECT_EQ(Eval("loaded"), "One:");
    // The first window is the main window.
    ASSERT_TRUE(context->GetMainWindow());
    EXPECT_EQ(Text(context->GetMainWindow()->GetObjectName()), "w1");
    // Context menus: menuItem in any case; other children reported.
    EXPECT_EQ(Eval("b.contextMenuItems.map(function (m) { return m.title; }).join()"),
              "Copy,Paste");
    EXPECT_TRUE(Logged("Warning: Unrecognized element 'bogus'"));
    // Inside a window a view cannot name one; at top level it can, when the
    // window is defined before it.
    EXPECT_TRUE(Logged("'window' attribute specified for Box 'b', but it's a subelement of "
                       "window 'w1'. Attribute ignored."));
    EXPECT_TRUE(Logged("Error: window 'w9' not found for Box 'early' (at line 12)"));
    // A child that matches a row only without regard to case builds nothing,
    // quietly; a top-level element of no kind is reported. Menu items match
    // in any case at the top level too.
    EXPECT_EQ(Eval("typeof quiet"), "undefined");
    EXPECT_FALSE(Logged("'Image'"));
    EXPECT_TRUE(Logged("Warning: Unrecognized element 'TextArea'"));
    EXPECT_EQ(Eval("loose.title"), "Loose");

    // The dispatch itself: exact case for views, any case for menu items.
    const ZepContentElementRow* rows = ZepGetContentElementRows();
    ASSERT_TRUE(rows[0].name);
    for (const ZepContentElementRow* row = rows; row->name; ++row)
        EXPECT_EQ(row->ignoreCase, std::string(row->name) == "menuItem") << row->name;
}

TEST_F(ElementTest, FramesBindTheirScrollBarsOnceTheDescriptionIsRead) {
    ASSERT_EQ(Start("<widget minimumVersion=\"4.0\">\n"
                    "<window name=\"w1\">\n"
                    "  <frame name=\"f\" vScrollBar=\"later\">\n"
                    "    <hScrollBar>missing</hScrollBar>\n"
                    "  </frame>\n"
                    "  <scrollbar name=\"twice\"/>\n"
                    "  <scrollbar name=\"twice\"/>\n"
                    "  <frame name=\"g\" hScrollBar=\"twice\"/>\n"
                    "</window>\n"
                    "<window name=\"w2\"><scrollbar name=\"later\"/></window>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    // A name defined after the frame, in another window, binds; a missing one
    // is reported; of two same-named bars, the first keeps the name.
    EXPECT_EQ(sBindings, (std::vector<std::string>{"f v later", "g h twice"}));
    EXPECT_TRUE(Logged("Unable to set the horizontal scroll bar for f to missing. missing was "
                       "not found."));
}

TEST_F(ElementTest, TimersAboutBoxAndShadows) {
    ASSERT_EQ(Start("<widget minimumVersion=\"4.0\" version=\"1.2.3\">\n"
                    "<script>var fired = 0, attr = 0;</script>\n"
                    "<timer name=\"t1\" interval=\"0.02\" ticking=\"true\">fired++;</timer>\n"
                    "<timer name=\"t2\" onTimerFired=\"attr++\">ignored()</timer>\n"
                    "<timer name=\"t3\"><!-- comment() --></timer>\n"
                    "<about-box about-image=\"first.png\">\n"
                    "  <image>second.png</image>\n"
                    "  <about-version data=\"ignored\" size=\"50%\"/>\n"
                    "  <about-text>Hello</about-text>\n"
                    "  <about-text data=\"Hi\" colour=\"#ff0000\" url=\"https://example.org/\">\n"
                    "    <shadow opacity=\"300\" hOffset=\"50%\" vOffset=\"2\"><x/></shadow>\n"
                    "  </about-text>\n"
                    "  <about-text shadow=\"1px 1px red\"><shadow opacity=\"-4\"/></about-text>\n"
                    "  <bogus/>\n"
                    "</about-box>\n"
                    "<about-box><about-text data=\"second\"/></about-box>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    // The timer's own text is its handler, with the line of the text; an
    // attribute wins; a comment counts only before 4.0.
    EXPECT_EQ(Eval("typeof t3.onTimerFired"), "undefined");
    EXPECT_EQ(Eval("t2.onTimerFired"), "attr++");
    ZepJSObject* t1 = ScriptObject("t1");
    ASSERT_TRUE(t1);
    ZFString file;
    int line = 0;
    ASSERT_TRUE(t1->GetHandlerSource(ZFString("onTimerFired"), file, line));
    EXPECT_EQ(line, 3);
    // Timers tick once the widget runs.
    for (int i = 0; i < 500 && Eval("fired") == "0"; ++i)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_NE(Eval("fired"), "0");

    ZRK::SmartPtr<ZepObjAboutBox> box = context->GetAboutBoxRecord();
    ASSERT_TRUE(box);
    ASSERT_EQ(box->GetImageCount(), 2u);
    EXPECT_EQ(Text(box->GetImage(0)), "first.png");
    ASSERT_EQ(box->GetTextCount(), 4u);
    EXPECT_EQ(Text(box->GetText(0).data), "1.2.3");
    EXPECT_EQ(box->GetText(0).size, 127);
    EXPECT_EQ(Text(box->GetText(0).font), "Arial");
    EXPECT_EQ(Text(box->GetText(1).data), "Hello");
    EXPECT_EQ(box->GetText(1).size, 12);
    const ZepAboutText hi = box->GetText(2);
    EXPECT_EQ(Text(hi.data), "Hi");
    EXPECT_EQ(hi.colour, ZFColor(255, 255, 0, 0));
    EXPECT_EQ(hi.shadow.kind, 1);
    EXPECT_EQ(hi.shadow.opacity, 255u);
    EXPECT_EQ(hi.shadow.offset.x, 127.0f);
    EXPECT_EQ(hi.shadow.offset.y, 2.0f);
    EXPECT_EQ(box->GetText(3).shadow.opacity, 0u);
    EXPECT_TRUE(Logged("Warning: Unrecognized element 'x'"));
    EXPECT_TRUE(Logged("Warning: Unrecognized element 'bogus'"));
    EXPECT_TRUE(Logged("There are multiple about box objects in your .zep file. Only one is "
                       "allowed."));
}

TEST_F(ElementTest, OldWidgetsTakeTimerHandlersFromCommentsAndIgnoreInnerText) {
    ASSERT_EQ(Start("<widget minimumVersion=\"3.0\">\n"
                    "<timer name=\"t3\"><!--commented()--></timer>\n"
                    "<about-box><about-text>Hello</about-text></about-box>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    EXPECT_EQ(Eval("t3.onTimerFired"), "commented()");
    ZRK::SmartPtr<ZepObjAboutBox> box = context->GetAboutBoxRecord();
    ASSERT_TRUE(box);
    ASSERT_EQ(box->GetTextCount(), 1u);
    EXPECT_EQ(Text(box->GetText(0).data), "");
    ZFString inner;
    ZepDescriptionLoader loader;
    EXPECT_FALSE(ZepReadInnerText(loader, nullptr, inner));
}

namespace {

// logind's sleep side on the session bus, in a thread of its own so that it
// answers while the widget's thread waits for it: Inhibit hands out the write
// end of a pipe, whose read end shows when the holder lets go.
class FakeLogind {
public:
    FakeLogind() : fLoop([this] { Start(); }, [this] { Stop(); }) {}
    bool Owned() const { return fOwned; }
    // The bus name of the last peer that asked for an inhibitor.
    std::string Client() {
        std::lock_guard<std::mutex> lock(fLock);
        return fClient;
    }
    void PrepareForSleep(bool sleeping) {
        GDBusConnection* bus = fBus.Connection();
        g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      g_variant_new("(b)", sleeping), nullptr);
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    size_t InhibitorCount() {
        std::lock_guard<std::mutex> lock(fLock);
        return fReadEnds.size();
    }
    // Whether the holder of inhibitor n let it go.
    bool Released(size_t n) {
        int fd = -1;
        {
            std::lock_guard<std::mutex> lock(fLock);
            if (n < fReadEnds.size())
                fd = fReadEnds[n];
        }
        pollfd p = {fd, POLLIN, 0};
        return fd >= 0 && poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN));
    }

private:
    void Start() {
        static const char kXML[] =
            "<node><interface name='org.freedesktop.login1.Manager'>"
            "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' "
            "direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='h' direction='out'/></method>"
            "<signal name='PrepareForSleep'><arg type='b'/></signal>"
            "</interface></node>";
        static const GDBusInterfaceVTable kTable = {&Call, nullptr, nullptr, {}};
        const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !fBus.Open(address, kXML))
            return;
        fBus.Register("/org/freedesktop/login1", fBus.Interfaces()[0], &kTable, this);
        // Not queued behind another test's logind on the shared bus.
        const guint32 kDoNotQueue = 4;
        fOwned = fBus.RequestName("org.freedesktop.login1", kDoNotQueue) == 1;
    }
    // After the loop, so that no call comes in while the read ends close.
    void Stop() {
        fBus.Close();
        for (int fd : fReadEnds)
            close(fd);
    }
    static void Call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeLogind*>(data);
        int ends[2];
        if (std::string(method) != "Inhibit" || pipe2(ends, O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Failed", "no");
            return;
        }
        GUnixFDList* fds = g_unix_fd_list_new();
        int index = g_unix_fd_list_append(fds, ends[1], nullptr);
        close(ends[1]);
        {
            std::lock_guard<std::mutex> lock(self->fLock);
            self->fReadEnds.push_back(ends[0]);
            self->fClient = g_dbus_method_invocation_get_sender(invocation);
        }
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation,
                                                                g_variant_new("(h)", index), fds);
        g_object_unref(fds);
    }

    std::mutex fLock;
    bool fOwned = false;
    std::vector<int> fReadEnds;
    std::string fClient;
    BusObjects fBus;
    ThreadLoop fLoop; // last
};

// Until done, for at most ten seconds: a loaded sanitizer run may take long
// to deliver a bus message.
void Spin(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i)
        g_main_context_iteration(nullptr, FALSE), g_usleep(5000);
}

const char* const kSleeper =
    "<widget minimumVersion=\"4.0\">\n"
    "<script>var fired = 0, woke = 0;</script>\n"
    "<timer name=\"t1\" interval=\"0.01\" ticking=\"true\">fired++;</timer>\n"
    "<action trigger=\"onWakeFromSleep\">woke++;</action>\n"
    "</widget>";

} // namespace

TEST_F(ElementTest, AnOnUnloadHandlerLeavesNoWidgetTimerRunning) {
    // The handler runs after the unload stopped the timers; whatever it
    // starts would tick on for a widget that is gone.
    ASSERT_EQ(Start("<widget minimumVersion=\"4.0\">\n"
                    "<action trigger=\"onUnload\">widget.onIdle = function() {};\n"
                    "widget.onTimer = function() {};</action>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    context->SetIdleRunning(true);
    ASSERT_TRUE(context->GetIdleTimer());
    context->Unload();
    EXPECT_FALSE(context->GetIdleTimer());
    EXPECT_FALSE(context->GetWidgetTimer());
}

TEST_F(ElementTest, AReloadRunsTheScriptsInAFreshScriptContext) {
    // Top-level "let" may be declared once per script context: a reload that
    // kept the old one would refuse the script and keep the old state.
    ASSERT_EQ(Start("<widget minimumVersion=\"4.0\">\n"
                    "<script>let counter = 1;</script>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    ASSERT_EQ(Eval("counter = 5"), "5");
    EXPECT_EQ(context->Reload(), ZFWidgetStartResult::kStarted);
    EXPECT_EQ(Eval("counter"), "1");
    EXPECT_FALSE(Logged("redeclaration"));
}

TEST_F(ElementTest, FocusBringsTheWindowsOnScreenToTheFront) {
    ASSERT_EQ(Start("<widget minimumVersion=\"4.0\">\n"
                    "<window name=\"shown\" width=\"50\" height=\"40\"/>\n"
                    "<window name=\"hidden\" visible=\"false\"/>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    ZepHeadlessWindow* shown = HeadlessWindow("shown");
    ZepHeadlessWindow* hidden = HeadlessWindow("hidden");
    ASSERT_TRUE(shown && hidden);
    ASSERT_TRUE(shown->fVisible);
    shown->fKey = false;
    context->Focus();
    EXPECT_TRUE(shown->fKey);
    EXPECT_FALSE(hidden->fKey);
    EXPECT_FALSE(hidden->fVisible);
}

TEST_F(ElementTest, OnlyTheMainWindowIsAskedToRefreshItsCursor) {
    ASSERT_EQ(Start("<widget minimumVersion=\"4.0\">\n"
                    "<window name=\"first\" width=\"50\" height=\"40\"/>\n"
                    "<window name=\"second\" width=\"50\" height=\"40\"/>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    ZepHeadlessWindow* first = HeadlessWindow("first");
    ZepHeadlessWindow* second = HeadlessWindow("second");
    ASSERT_TRUE(first && second);
    int32_t firstBefore = first->fCursorUpdates, secondBefore = second->fCursorUpdates;
    context->UpdateMainWindowCursor();
    EXPECT_EQ(first->fCursorUpdates, firstBefore + 1);
    EXPECT_EQ(second->fCursorUpdates, secondBefore);
}

TEST_F(ElementTest, AFiledHotKeyOutlivesItsGlobalName) {
    // The script reuses the hot key's global name; the program still keeps
    // the hot key and its handler through a collection.
    ASSERT_EQ(Start("<widget minimumVersion=\"4.0\">\n"
                    "<hotkey name=\"hk\" id=\"k1\" key=\"F9\" modifier=\"command\">"
                    "pressed++;</hotkey>\n"
                    "<script>var pressed = 0; hk = null;</script>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    ZRK::SmartPtr<ZepProgramHotKey> filed = context->FindHotKeyByID(ZFString("k1"));
    ASSERT_TRUE(filed);
    auto* runtime = static_cast<ZepWidgetScriptRuntime*>(context->GetScripting());
    JS_GC(runtime->GetJSContext());
    ZepJSObject* script = filed->GetScriptObject();
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->GetScriptObject());
}

TEST_F(ElementTest, SleepPausesTheScriptTimersBeforeTheInhibitorGoesAndWakeResumesThem) {
    ZepPowerWatcher::SetBusAddress(ZFString(g_getenv("DBUS_SESSION_BUS_ADDRESS")));
    {
        // No logind on the bus: one log line and no sleep handling.
        ASSERT_EQ(Start(kSleeper), ZFWidgetStartResult::kStarted);
        EXPECT_FALSE(context->IsRegisteredForPower());
        EXPECT_TRUE(Logged("ZepRegisterForSystemPowerNotifications"));
        context->Unload();
    }
    FakeLogind logind;
    ASSERT_TRUE(logind.Owned());
    context.reset();
    ASSERT_EQ(Start(kSleeper), ZFWidgetStartResult::kStarted);
    ASSERT_TRUE(context->IsRegisteredForPower());
    ASSERT_EQ(logind.InhibitorCount(), 1u);
    EXPECT_FALSE(logind.Released(0));
    auto* t1 = dynamic_cast<ZepJSTimer*>(ScriptObject("t1"));
    ASSERT_TRUE(t1);
    EXPECT_FALSE(t1->GetTimer()->IsPaused());

    {
        // A peer that is not logind sends the signal straight to the watcher:
        // ignored. Its round trip to the bus puts the signal ahead of logind's
        // wake, so once the wake is handled the impostor's signal was seen.
        GDBusConnection* impostor = g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ASSERT_TRUE(impostor);
        const std::string client = logind.Client();
        ASSERT_FALSE(client.empty());
        EXPECT_TRUE(g_dbus_connection_emit_signal(
            impostor, client.c_str(), "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "PrepareForSleep", g_variant_new("(b)", TRUE), nullptr));
        GVariant* id = g_dbus_connection_call_sync(
            impostor, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ASSERT_TRUE(id);
        g_variant_unref(id);
        logind.PrepareForSleep(false);
        Spin([&] { return Eval("woke") == "1"; });
        EXPECT_EQ(Eval("woke"), "1");
        EXPECT_FALSE(logind.Released(0));
        EXPECT_EQ(logind.InhibitorCount(), 1u);
        EXPECT_FALSE(t1->GetTimer()->IsPaused());
        g_dbus_connection_close_sync(impostor, nullptr, nullptr);
        g_object_unref(impostor);
        ASSERT_EQ(Eval("woke = 0"), "0");
    }

    logind.PrepareForSleep(true);
    Spin([&] { return logind.Released(0); });
    EXPECT_TRUE(logind.Released(0));
    EXPECT_TRUE(t1->GetTimer()->IsPaused());
    EXPECT_EQ(Eval("woke"), "0");

    logind.PrepareForSleep(false);
    Spin([&] { return Eval("woke") == "1"; });
    EXPECT_EQ(Eval("woke"), "1");
    EXPECT_FALSE(t1->GetTimer()->IsPaused());
    // A fresh inhibitor for the next sleep, let go when the widget unloads.
    ASSERT_EQ(logind.InhibitorCount(), 2u);
    EXPECT_FALSE(logind.Released(1));
    context->Unload();
    EXPECT_FALSE(context->IsRegisteredForPower());
    EXPECT_TRUE(logind.Released(1));
    ZepPowerWatcher::SetBusAddress(ZFString());
}

namespace {

int sDialogResult = 0;
int sDialogRuns = 0;
int sDialogFronts = 0;
int RunDialog(ZFWidgetContext*) {
    ++sDialogRuns;
    return sDialogResult;
}
void FrontDialog(ZFWidgetContext*) {
    ++sDialogFronts;
}

std::vector<std::string> sAboutCalls;
bool OpenAbout(ZFWidgetContext*, const ZRK::SmartPtr<ZepObjAboutBox>& box) {
    sAboutCalls.push_back("open " + std::to_string(box->GetTextCount()));
    return true;
}
void FrontAbout(ZFWidgetContext*) {
    sAboutCalls.push_back("front");
}
void CloseAbout(ZFWidgetContext*) {
    sAboutCalls.push_back("close");
}

std::string sAlert;
int AnswerAlert(const ZFString& title, const ZFString& message, const ZFString& first,
                const ZFString& second, const ZFString&) {
    sAlert = Text(title) + "|" + Text(message) + "|" + Text(first) + "|" + Text(second);
    return 2;
}

} // namespace

TEST_F(ElementTest, WindowSettingsPreferencesDialogAboutBoxAlertsAndFades) {
    ASSERT_EQ(Start("<widget minimumVersion=\"4.0\">\n"
                    "<script>var events = [];</script>\n"
                    "<window name=\"w1\" width=\"50\" height=\"40\" opacity=\"200\"/>\n"
                    "<about-box><about-text data=\"x\"/></about-box>\n"
                    "<action trigger=\"onWillChangePreferences\">events.push('will')</action>\n"
                    "<action trigger=\"onPreferencesChanged\">events.push('changed')</action>\n"
                    "</widget>"),
              ZFWidgetStartResult::kStarted);
    auto* w1 = dynamic_cast<ZepJSWindow*>(ScriptObject("w1"));
    ASSERT_TRUE(w1);
    EXPECT_TRUE(w1->GetWindow()->IsVisible());

    // The window settings of the engine's Window group reach every window.
    ASSERT_TRUE(context->FindFormField(ZFString("zephyrantineWindowLevel")));
    context->FindFormField(ZFString("zephyrantineWindowLevel"))->SetValue(ZFString("topmost"));
    context->FindFormField(ZFString("zephyrantineIgnoreMouse"))->SetValue(ZFString("1"));
    context->ApplyWindowPrefs();
    EXPECT_EQ(w1->GetLevelCode(), ZepJSWindow::kLevelTopMost);
    EXPECT_TRUE(w1->GetWindow()->IsClickThrough());

    // Without a dialog nothing happens; a cancelled one fires only the first
    // event; a confirmed one saves and fires both.
    context->ShowPreferences();
    EXPECT_EQ(Eval("events.join()"), "");
    ZFWidgetContext::SetPreferencesDialog({&RunDialog, &FrontDialog});
    sDialogResult = 0;
    context->ShowPreferences();
    EXPECT_EQ(Eval("events.join()"), "will");
    sDialogResult = ZFWidgetContext::kPreferencesConfirmed;
    context->ShowPreferences();
    EXPECT_EQ(Eval("events.join()"), "will,will,changed");
    EXPECT_EQ(sDialogRuns, 2);
    ZFString stored;
    EXPECT_TRUE(context->GetPreferences()->GetString(ZFString("Pref-zephyrantineWindowLevel"),
                                                     stored, ZFString()));
    EXPECT_EQ(Text(stored), "topmost");
    ZFWidgetContext::SetPreferencesDialog({});

    // The about box goes to its window; a second show only brings it forward.
    sAboutCalls.clear();
    ZFWidgetContext::SetAboutBoxPresenter({&OpenAbout, &FrontAbout, &CloseAbout});
    context->ShowAboutBox();
    context->ShowAboutBox();
    context->CloseAboutBox();
    EXPECT_EQ(sAboutCalls, (std::vector<std::string>{"open 1", "front", "close"}));
    ZFWidgetContext::SetAboutBoxPresenter({});

    ZFWidgetContext::SetAlertRunner(&AnswerAlert);
    EXPECT_EQ(
        context->RunAlert(ZFString("T"), ZFString("M"), ZFString("OK"), ZFString("No"), ZFString()),
        2);
    EXPECT_EQ(sAlert, "T|M|OK|No");
    ZFWidgetContext::SetAlertRunner(nullptr);

    bool hidden = false;
    // Hiding the widget fades its windows out; showing fades them back in
    // to the opacity they had.
    w1->SetOpacity(200);
    context->SetVisible(false);
    EXPECT_FALSE(w1->GetWindow()->IsVisible());
    EXPECT_EQ(w1->GetWindow()->GetOpacity(), 200);
    EXPECT_TRUE(context->GetPreferences()->GetBool(ZFString("zephyrantineHidden"), hidden, false));
    EXPECT_TRUE(hidden);
    context->SetVisible(true);
    EXPECT_TRUE(w1->GetWindow()->IsVisible());
    EXPECT_EQ(w1->GetWindow()->GetOpacity(), 200);
}
