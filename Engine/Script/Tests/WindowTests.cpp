#include <string>

#include <glib.h>

#include "ScriptTestSupport.h"
#include "ZFFormField.h"
#include "ZFMenuItem.h"
#include "ZepJSArgs.h"
#include "ZepJSWindow.h"
#include "ZepWindow.h"

namespace {

class WindowTest : public ScriptTest {
protected:
    std::string Caught(const char* call) {
        std::string text = std::string("try { ") + call + "; 'no error' } catch (e) { String(e) }";
        return EvalToString(text.c_str());
    }
    ZepJSWindow* Window(const char* name) {
        JS::RootedValue v(cx);
        if (!context->EvaluateScript(ZFString(name), "t.js", 1, &v))
            return nullptr;
        return ZepJSWindow::FromValue(cx, v);
    }
};

TEST_F(WindowTest, GeometryAndPlainRows) {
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
    EXPECT_EQ(EvalToString("w.level = 'FLOATING'; w.level"), "topMost");
    EXPECT_TRUE(w->GetWindow()->IsClickThrough());
    EXPECT_EQ(w->GetWindow()->GetLevel(), ZepWindowLevelForKey(kZepFloatingWindowLevelKey));
    EXPECT_EQ(EvalToString("w.level = 'normal'; w.level"), "normal");
    EXPECT_TRUE(w->GetWindow()->IsClickThrough());
    struct Case {
        const char* text;
        const char* reads;
        int code;
    } cases[] = {{"desktop", "desktop", 1},
                 {"Below", "below", 2},
                 {"topmost", "topMost", 4},
                 {"zepspose", "normal", 3},
                 {"sideways", "normal", 3}};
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
    EXPECT_EQ(EvalToString("typeof after"), "undefined");

    for (auto [name, value] : {std::pair{"zephyrantineWindowLevel", "topMost"},
                               std::pair{"zephyrantineWindowOpacity", "25%"}}) {
        ZRK::SmartPtr<ZFFormField> field = ZFFormField::Make(nullptr);
        field->SetName(ZFString(name));
        field->SetValue(ZFString(value));
        host.AddFormField(field);
    }
    ASSERT_TRUE(Eval("var w = new Window('pref');"));
    EXPECT_EQ(EvalToString("w.level + ',' + w.opacity"), "topMost,63");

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
    EXPECT_FALSE(w->GetWindow()->IsVisible());
    EXPECT_EQ(EvalToString("w.visible"), "1");
    host.loaded = true;
    ASSERT_TRUE(Eval("w.visible = 'yes';"));
    EXPECT_TRUE(w->GetWindow()->IsVisible());
    ASSERT_TRUE(Eval("w.visible = false;"));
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
    auto* native = static_cast<ZepHeadlessWindow*>(w->GetWindow()->GetNativeWindow());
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
