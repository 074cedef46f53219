/*
 * Runs scripts that make windows, menus and panels, and checks them from both sides: what the
 * script reads back, and the state of the C++ window behind it. The fixtures fetch that window by
 * the name of its script variable, so a test can change one side and look at the other. The shared
 * host carries the settings a script depends on, such as version flags, form fields and the loaded
 * flag, and these are set before the script that needs them. Tests that use the Panel class call
 * Start first, which defines it.
 */
#include <string>

#include <glib.h>

#include "ScriptTestSupport.h"
#include "ZFFormField.h"
#include "ZFMenuItem.h"
#include "ZepJSArgs.h"
#include "ZepJSView.h"
#include "ZepJSWindow.h"
#include "ZepWindow.h"

namespace {

class WindowTest : public ScriptTest {
protected:
    std::string Caught(const char* call) {
        std::string text = std::string("try { ") + call + "; 'no error' } catch (e) { String(e) }";
        return EvalToString(text.c_str());
    }
    // Gives the C++ object behind a script variable, or null when the script fails; callers assert
    // on it before use.
    ZepJSWindow* Window(const char* name) {
        JS::RootedValue v(cx);
        if (!context->EvaluateScript(ZFString(name), "t.js", 1, &v))
            return nullptr;
        return ZepJSWindow::FromValue(cx, v);
    }
};

TEST_F(WindowTest, GeometryAndPlainRows) {
    // Fractions are dropped, not rounded: 10.9 reads back as 10 and 80.5 as 80. The write to
    // zOrder has no effect, it still reads 0.
    ASSERT_TRUE(Eval("var w = new Window('main'); w.hOffset = 10.9; w.vOffset = 20;"
                     "w.width = 120; w.height = 80.5; w.zOrder = 5; w.title = 'T';"
                     "w.id = 'win'; w.alignment = 'center';"));
    EXPECT_EQ(EvalToString("[w.hOffset, w.vOffset, w.width, w.height, w.zOrder, w.title, w.id,"
                           " w.alignment, w.name].join()"),
              "10,20,120,80,0,T,win,center,main");
    EXPECT_EQ(host.windows.count("main"), 1u);
    ZepJSWindow* w = Window("w");
    ASSERT_TRUE(w);
    // The window moved without a script write: the rows report it.
    w->GetWindow()->SetHOffset(33);
    EXPECT_EQ(EvalToString("w.hOffset"), "33");
    // The first entry is the value of the assignment itself, which in script is the right-hand
    // side. The second is the row: half of 255 is 127.5, which reads as 127.
    EXPECT_EQ(EvalToString("[w.opacity = '50%', w.opacity].join()"), "50%,127");
    EXPECT_EQ(EvalToString("w.opacity = 'yes'; w.opacity"), "1");
    EXPECT_EQ(EvalToString("[w.shadow, w.visible].map(function(v) { return typeof v + v; })"),
              "number0,number1");
    EXPECT_EQ(EvalToString("w.shadow = 'true'; w.shadow"), "1");
    EXPECT_EQ(EvalToString("typeof new Window().name"), "string");
}

TEST_F(WindowTest, LevelsAndClickThrough) {
    ASSERT_TRUE(Eval("var w = new Window('lv');"));
    ZepJSWindow* w = Window("w");
    ASSERT_TRUE(w);
    EXPECT_EQ(EvalToString("w.level"), "normal");
    EXPECT_FALSE(w->GetWindow()->IsClickThrough());
    // 'FLOATING' is another word for topMost, its case does not matter, and the row reads back the
    // one fixed spelling. Moving to this level also turns click-through on.
    EXPECT_EQ(EvalToString("w.level = 'FLOATING'; w.level"), "topMost");
    EXPECT_TRUE(w->GetWindow()->IsClickThrough());
    EXPECT_EQ(w->GetWindow()->GetLevel(), ZepWindowLevelForKey(kZepFloatingWindowLevelKey));
    EXPECT_EQ(EvalToString("w.level = 'normal'; w.level"), "normal");
    // Going back to normal does not turn click-through off again.
    EXPECT_TRUE(w->GetWindow()->IsClickThrough());
    // The cases run on the same window, so each starts from the level the one before has left.
    // 'zepspose' comes after topMost and must read normal, which shows that it sets the level and
    // does not merely leave it.
    struct Case {
        const char* text;
        const char* reads;
        int code;
    } cases[] = {{"desktop", "desktop", ZepJSWindow::kLevelDesktop},
                 {"Below", "below", ZepJSWindow::kLevelBelow},
                 {"topmost", "topMost", ZepJSWindow::kLevelTopMost},
                 {"zepspose", "normal", ZepJSWindow::kLevelNormal},
                 {"sideways", "normal", ZepJSWindow::kLevelNormal}};
    for (const Case& c : cases) {
        std::string script = std::string("w.level = '") + c.text + "'; w.level";
        EXPECT_EQ(EvalToString(script.c_str()), c.reads) << c.text;
        EXPECT_EQ(w->GetLevelCode(), c.code) << c.text;
    }
}

TEST_F(WindowTest, NamesPreferencesAndMethods) {
    EXPECT_FALSE(Eval("new Window('9bad'); var after = 1;"));
    std::vector<std::string> errors = ErrorTexts();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("Error: '9bad' is not a valid name for an object."),
              std::string::npos);
    // The var is hoisted, so typeof tells whether the assignment ran. It did not: the bad name
    // ends the script at the constructor.
    EXPECT_EQ(EvalToString("typeof after"), "undefined");

    // Ends up as the field made last in the loop, the opacity one, so the order of the two pairs
    // matters to the lines below.
    ZRK::SmartPtr<ZFFormField> opacity;
    for (auto [name, value] : {std::pair{"zephyrantineWindowLevel", "topMost"},
                               std::pair{"zephyrantineWindowOpacity", "128"}}) {
        ZRK::SmartPtr<ZFFormField> field = ZFFormField::Make(nullptr);
        field->SetName(ZFString(name));
        field->SetValue(ZFString(value));
        host.AddFormField(field);
        opacity = field;
    }
    ASSERT_TRUE(Eval("var w = new Window('pref');"));
    // The opacity preference is applied once, as a scale on what the window
    // shows; the window's own opacity stays its own.
    EXPECT_EQ(EvalToString("w.level + ',' + w.opacity"), "topMost,255");
    ZepJSWindow* pref = Window("w");
    ASSERT_TRUE(pref);
    // The window's own opacity of 255 is scaled by the preference: 255 * 128 / 255 = 128, while
    // the script row above still reads 255.
    EXPECT_EQ(pref->GetWindow()->GetOpacity(), 128);
    // Back to a fully opaque preference, the window is fully opaque again.
    opacity->SetValue(ZFString("255"));
    pref->GetWindow()->RefreshOpacity();
    EXPECT_EQ(pref->GetWindow()->GetOpacity(), 255);
    ASSERT_TRUE(Eval("w.opacity = 200;"));
    opacity->SetValue(ZFString("128"));
    // 200 * 128 / 255 is about 100.4, which gives 100. RefreshOpacity is not called here; the new
    // preference already counts when the opacity is read.
    EXPECT_EQ(pref->GetWindow()->GetOpacity(), 100);

    EXPECT_EQ(Caught("w.focus(1)"), "focus(): Wrong number of parameters. Got 1, expected 0");
    EXPECT_EQ(EvalToString("String(w.moveTo(5))"), "null");
    EXPECT_EQ(EvalToString("w.moveTo(40, 50, 1) + ',' + w.hOffset + ',' + w.vOffset"), "0,40,50");
    ASSERT_FALSE(host.updates.empty());
    EXPECT_TRUE(host.updates.back());
    EXPECT_EQ(EvalToString("typeof w.recalcShadow(1, 2)"), "undefined");
    EXPECT_EQ(Caught("Window.prototype.focus.call({})"), "Error: this is not a Window object");
}

TEST_F(WindowTest, VisibilityWaitsForLoading) {
    host.loaded = false;
    ASSERT_TRUE(Eval("var w = new Window('vis'); w.visible = true;"));
    ZepJSWindow* w = Window("w");
    ASSERT_TRUE(w);
    // Before loading ends the script's wish is kept, so the row below reads 1, but the window
    // itself stays hidden.
    EXPECT_FALSE(w->GetWindow()->IsVisible());
    EXPECT_EQ(EvalToString("w.visible"), "1");
    host.loaded = true;
    // With loading done, a write to the row shows the window at once, and the word 'yes' counts as
    // true.
    ASSERT_TRUE(Eval("w.visible = 'yes';"));
    EXPECT_TRUE(w->GetWindow()->IsVisible());
    ASSERT_TRUE(Eval("w.visible = false;"));
    // The window may still be visible right after the write, so the test runs the main loop until
    // it is hidden, for two seconds at most; monotonic time is in microseconds.
    gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (w->GetWindow()->IsVisible() && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
    EXPECT_FALSE(w->GetWindow()->IsVisible());
    EXPECT_EQ(EvalToString("w.visible"), "0");
    EXPECT_EQ(EvalToString("w.focus(); w.visible"), "1");
}

} // namespace

namespace {

TEST_F(WindowTest, PopupMenuAndDumpViews) {
    ASSERT_TRUE(Eval("var a = new MenuItem(); a.title = 'A'; var w = new Window('menus');"));
    EXPECT_EQ(EvalToString("popupMenu([a], 10, 20)"), "true");
    std::vector<std::string> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "popupMenu: no Window to attach menu to");
    ZepJSWindow* w = Window("w");
    ASSERT_TRUE(w);
    host.menuWindow = w;
    // The cast needs the native windows of this test run to be headless ones, which record the
    // menus they are asked to show.
    auto* native = static_cast<ZepHeadlessWindow*>(w->GetWindow()->GetNativeWindow());
    // The number and the null are passed over; just the menu item gets into the menu.
    EXPECT_EQ(EvalToString("popupMenu([3, a, null], 10.7, 20)"), "true");
    ASSERT_EQ(native->fMenusShown, 1);
    ASSERT_EQ(native->fLastMenu.size(), 1u);
    EXPECT_STREQ(native->fLastMenu[0]->GetTitle().c_str(), "A");
    // Nothing to show: no menu.
    EXPECT_EQ(EvalToString("popupMenu([], 1, 1)"), "true");
    EXPECT_EQ(native->fMenusShown, 1);
    EXPECT_EQ(Caught("popupMenu([a], 1)"),
              "popupMenu(): Wrong number of parameters. Got 2, expected 3");
    host.menuWindow = nullptr;

    EXPECT_EQ(EvalToString("_dumpViews(w)"), "true");
    bool dumped = false;
    for (const LogEntry& e : logger->entries)
        dumped = dumped || e.text.rfind("Window 0x", 0) == 0;
    EXPECT_TRUE(dumped);
    EXPECT_EQ(EvalToString("_dumpViews(5)"), "true");
    EXPECT_EQ(Caught("_dumpViews()"), "dumpViews(): Wrong number of parameters. Got 0, expected 1");
}

TEST_F(WindowTest, WidgetControl) {
    ASSERT_TRUE(Eval("showWidgetPreferences('x'); savePreferences(1); closeWidget(1);"
                     "reloadWidget(); focusWidget();"));
    EXPECT_EQ(host.control,
              (std::vector<std::string>{"prefs", "save", "close", "reload", "focus"}));
    host.minVersion = "4.1";
    EXPECT_EQ(Caught("focusWidget(1)"),
              "focusWidget(): Wrong number of parameters. Got 1, expected 0");
    EXPECT_EQ(Caught("showWidgetPreferences(1, 2)"),
              "showWidgetPreferences(): Wrong number of parameters. Got 2, expected between 0 "
              "and 1 parameters.");
}

} // namespace

namespace {

// A view class with the common rows and methods, whose views take children.
class ZepJSPanel final : public ZepJSClass<ZepJSPanel, ZepJSView> {
public:
    static constexpr int kMaxRowId = kViewIdLast;
    static const JSClass kClass;
    static const ZepJSPropDef* const kTables[];
    static constexpr const JSFunctionSpec* kMethods = kViewMethods;

    ZepJSPanel(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
        SetView(ZRK::SmartPtr<ZFView>(new ZFView));
        GetView()->SetAcceptsSubviews(true);
    }
    // new Panel([window]): the view completed as script constructors do.
    bool Constructed(const JS::CallArgs& args) {
        // args.get(0) is undefined when no argument was given, so new Panel() takes the same path
        // as new Panel(w).
        JS::RootedValue window(GetContext(), args.get(0));
        InitFromScript(ZepJSWindow::FromValue(GetContext(), window));
        return true;
    }
    ZFString GetClassName() override { return ZFString("Panel"); }
    ZFString MakeDefaultName() override {
        // Counts for the whole process, not for one test. RootChildrenAndLookups expects panel001,
        // so it has to make the first panel of the run.
        static int counter = 0;
        ZFString name;
        name.format("panel%03d", ++counter);
        return name;
    }
    bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override {
        return ZepJSView::GetProperty(id, vp);
    }
    bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override {
        return ZepJSView::SetProperty(id, vp);
    }
};

const JSClass ZepJSPanel::kClass = ZepJSClass<ZepJSPanel, ZepJSView>::ClassRecord("Panel");
const ZepJSPropDef* const ZepJSPanel::kTables[] = {ZepJSView::kViewTable, nullptr};

constexpr uint32_t kVersion3 = 0x1 | 0x4;
constexpr uint32_t kVersion4 = 0x1 | 0x4 | 0x8 | 0x40 | 0x200 | 0x800;

// Adds the Panel class to the window fixture. Start must run before a script uses Panel, and a
// test may call it again to change the version flags halfway.
class WindowTreeTest : public WindowTest {
protected:
    void Start(uint32_t compatibility) {
        host.compatibility = compatibility;
        JS::RootedObject global(cx, context->GetGlobal());
        ASSERT_TRUE(ZepJSPanel::InitClass(cx, global));
    }
};

TEST_F(WindowTreeTest, RootChildrenAndLookups) {
    Start(kVersion4);
    ASSERT_TRUE(Eval("var w = new Window('tree'); var a = new Panel(w); a.id = 'Title';"
                     "var b = new Panel(); b.id = 'inner'; a.appendChild(b);"));
    ZepJSWindow* w = Window("w");
    ASSERT_TRUE(w);
    ZFView* root = w->GetWindow()->GetRootView();
    ASSERT_TRUE(root->GetFirstChild());
    EXPECT_EQ(root->GetFirstChild()->GetOwner()->GetOwnerName(), "panel001");
    // join() writes the null superview of the root as nothing. The length is 1 because b sits
    // inside a, not directly under the root.
    EXPECT_EQ(EvalToString("[typeof w.root, w.root.superview, w.root.subviews.length,"
                           " w.root.subviews[0] === a, a.superview === w.root].join()"),
              "object,,1,true,true");
    // Lookups ignore case; the window's own id is not compared.
    EXPECT_EQ(EvalToString("w.id = 'inner'; [w.getElementById('title') === a,"
                           " w.getElementById('INNER') === b, w.root.getElementById('inner') === b,"
                           " w.getElementById('none')].join()"),
              "true,true,true,");
    // The parent of a is seen in two ways: a.superview above is the root view, while a.parentNode
    // is the window. b was made without a window and has one through a.
    EXPECT_EQ(EvalToString("[a.window === w, b.window === w, a.parentNode === w,"
                           " w.firstChild === a, w.lastChild === a, b.parentNode === a].join()"),
              "true,true,true,true,true,true");

    // appendChild and removeChild move a view between the window and a view.
    EXPECT_EQ(EvalToString("[w.appendChild(b) === b, b.superview === w.root,"
                           " w.lastChild === b, a.subviews].join()"),
              "true,true,true,");
    // Taking a out clears its window and superview and drops it from the id lookup; the blanks
    // between the commas are nulls. b, moved up from a just before, is now the first child.
    EXPECT_EQ(EvalToString("w.removeChild(a) === a; [a.window, a.superview,"
                           " w.getElementById('title'), w.firstChild === b].join()"),
              ",,,true");
    EXPECT_EQ(EvalToString("try { w.removeChild(a); 'none' } catch (e) { e.code }"), "8");
    EXPECT_EQ(EvalToString("try { w.appendChild(5); 'none' } "
                           "catch (e) { (e instanceof DOMException) + ':' + e.code }"),
              "true:3");
    EXPECT_EQ(Caught("w.appendChild()"),
              "appendChild(): Wrong number of parameters. Got 0, expected 1");
    EXPECT_EQ(Caught("w.addSubview(new MenuItem())"),
              "addSubview(): Wrong type for parameter 1. Got MenuItem, expected Image, Text, "
              "TextArea, ScrollBar, or Frame.");
    EXPECT_EQ(EvalToString("typeof w.addSubview(a) + (a.window === w)"), "undefinedtrue");
    EXPECT_EQ(Caught("w.getElementById()"),
              "getElementById(): Wrong number of parameters. Got 0, expected 1");

    // The window row: another window takes the view, null takes it out.
    EXPECT_EQ(EvalToString("var w2 = new Window('other'); a.window = w2;"
                           "[a.window === w2, w.getElementById('title')].join()"),
              "true,");
    EXPECT_EQ(EvalToString("a.window = null; String(a.window)"), "null");
    EXPECT_TRUE(ErrorTexts().empty());
    ASSERT_TRUE(Eval("a.window = 5;"));
    std::vector<std::string> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              EvalToString("a.name") + ": Cannot set window attribute to non-Window object");
}

TEST_F(WindowTreeTest, StyleReachesTheRootView) {
    Start(kVersion4);
    ASSERT_TRUE(Eval("var w = new Window('styled'); w.style.opacity = '0.5';"));
    ZepJSWindow* w = Window("w");
    ASSERT_TRUE(w);
    // 0.5 * 255 is 127.5, cut to 127. The window's style acts on the opacity of its root view.
    EXPECT_EQ(w->GetWindow()->GetRootView()->GetOpacity(), 127);
    EXPECT_EQ(EvalToString("w.style === w.style"), "true");
    EXPECT_EQ(EvalToString("w.onMouseDrag = function() {}; typeof w.onMouseDrag"), "function");
}

TEST_F(WindowTreeTest, OlderWidgetsHaveNoRootAndNoDomChildren) {
    Start(0);
    ASSERT_TRUE(Eval("var w = new Window('old'); var a = new Panel();"));
    // With no flags set appendChild(5) does not throw and returns undefined, as it does for a real
    // view. A missing window is left blank by join().
    EXPECT_EQ(EvalToString("[typeof w.root, typeof w.style, typeof w.appendChild(a),"
                           " typeof w.appendChild(5), a.window, 'onMouseDrag' in w,"
                           " 'onMouseMove' in w].join()"),
              "undefined,undefined,undefined,undefined,,false,true");
    // Made without a window, the view waits for the main window.
    ASSERT_EQ(host.unattached.size(), 1u);
    // The host and the global stay, the flags change: Panel is defined again, and the view made
    // next does not join the waiting list, so its size stays 1.
    Start(kVersion3);
    ASSERT_TRUE(Eval("var b = new Panel();"));
    EXPECT_EQ(host.unattached.size(), 1u);
}

TEST_F(WindowTreeTest, LockFollowsThePreferenceUntilSet) {
    Start(kVersion3);
    ASSERT_TRUE(Eval("var w = new Window('lock');"));
    ZepJSWindow* w = Window("w");
    ASSERT_TRUE(w);
    EXPECT_EQ(EvalToString("typeof w.locked + w.locked"), "number0");
    EXPECT_TRUE(w->GetWindow()->IsDraggable());
    ZRK::SmartPtr<ZFFormField> field = ZFFormField::Make(nullptr);
    field->SetName(ZFString("zephyrantineLockWindowPosition"));
    field->SetValue(ZFString("true"));
    host.AddFormField(field);
    // Tells the window to read the preference again; after that both the row and the dragging
    // follow it.
    w->GetWindow()->RefreshLocked();
    EXPECT_EQ(EvalToString("w.locked"), "1");
    EXPECT_FALSE(w->GetWindow()->IsDraggable());
    // The script's own value wins from here on: the preference still says true, yet the window is
    // unlocked.
    EXPECT_EQ(EvalToString("w.locked = false; w.locked"), "0");
    EXPECT_TRUE(w->GetWindow()->IsDraggable());
    EXPECT_EQ(EvalToString("w.locked = 'yes'; w.locked"), "1");
    // The preference goes back to false, but the row keeps the 1 that the script wrote.
    field->SetValue(ZFString("false"));
    EXPECT_EQ(EvalToString("w.locked"), "1");
    EXPECT_EQ(EvalToString("w.locked = null; w.locked"), "0");
    EXPECT_TRUE(w->GetWindow()->IsDraggable());
    // A window made while the preference locks starts locked.
    field->SetValue(ZFString("1"));
    EXPECT_EQ(EvalToString("new Window('locked2').locked"), "1");
}

TEST_F(WindowTreeTest, HandlersAndFocusRunThroughTheWidgetWindow) {
    Start(kVersion3);
    host.allowCustom = true;
    auto widget = PublishedGadget("widgetObject");
    // The host holds a plain pointer, so widget must live until the pointer is cleared at the end
    // of the test.
    host.widget = widget.get();
    ASSERT_TRUE(Eval("var log = []; widgetObject.onGainFocus = function() { log.push('wg'); };"
                     "widgetObject.onLoseFocus = function() { log.push('wl'); };"
                     "var w = new Window('focus'); w.onGainFocus = function() { log.push('g'); };"
                     "w.onLoseFocus = function() { log.push('l'); };"
                     "w.onKeyDown = function() { log.push('k'); };"));
    ZepJSWindow* w = Window("w");
    ASSERT_TRUE(w);
    w->GetWindow()->BecameMain();
    // The second call must add nothing: the window is already main, and the log below has one 'wg'
    // and one 'g'.
    w->GetWindow()->BecameMain();
    ZFEvent key(10);
    w->GetWindow()->HandleKeyDown(key);
    w->GetWindow()->ResignedMain();
    // The widget gains the focus before its window and loses it after, so its two entries enclose
    // those of the window.
    EXPECT_EQ(EvalToString("log.join()"), "wg,g,k,l,wl");
    host.widget = nullptr;
}

} // namespace
