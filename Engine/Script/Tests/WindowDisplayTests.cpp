// Script windows on the test run's X server: keys and activation synthesised
// with XTest reach the window's handlers, and a window comes back where it
// was saved in a real preference file.
#include "ScriptTestSupport.h"

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <gtk/gtk.h>

#include "ZFPrefs.h"
#include "ZepGtkWindow.h"
#include "ZepJSWindow.h"
#include "ZepUserDefaults.h"
#include "ZepWindowPrefsStore.h"

#include <stdlib.h>

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

namespace {

using namespace display_loop;
using namespace xtest_input;

class WindowDisplayTest : public ScriptTest {
protected:
    static void SetUpTestSuite() {
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZepGtkWindow::Install();
    }
    static void TearDownTestSuite() { ZepSetWindowFactory(nullptr); }

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessellar-win-XXXXXX");
        ASSERT_TRUE(mkdtemp(pattern.data()));
        fDir = pattern;
        ZepUserDefaults::SetFolder(fDir + "/config");
        ScriptTest::SetUp();
        host.compatibility = 0x1 | 0x4;
        host.allowCustom = true;
    }
    void TearDown() override {
        host.widget = nullptr;
        host.windowPrefs = nullptr;
        ScriptTest::TearDown();
        ZFWindow::ClosePendingWindows();
        Pump(20);
        ZepUserDefaults::SetFolder(fDir + "/gone");
        std::error_code ec;
        std::filesystem::remove_all(fDir, ec);
    }
    ZepJSWindow* Window(const char* name) {
        JS::RootedValue v(cx);
        if (!context->EvaluateScript(ZFString(name), "t.js", 1, &v))
            return nullptr;
        return ZepJSWindow::FromValue(cx, v);
    }

    // Waits until the script's log reads expected, then
    // gives stray late events a moment to show.
    std::string LogOnceItReads(const std::string& expected) {
        if (PumpUntil([&] { return EvalToString("log.join()") == expected; }))
            Pump(50);
        return EvalToString("log.join()");
    }

    std::string fDir;
};

TEST_F(WindowDisplayTest, KeysAndActivationReachTheHandlersOnce) {
    auto widget = PublishedGadget("widgetObject");
    host.widget = widget.get();
    ASSERT_TRUE(Eval("var log = [];"
                     "widgetObject.onGainFocus = function() { log.push('wg'); };"
                     "widgetObject.onLoseFocus = function() { log.push('wl'); };"
                     "function make(name, x) {"
                     "  var w = new Window(name); w.width = 80; w.height = 60;"
                     "  w.hOffset = x; w.vOffset = 100;"
                     "  w.onGainFocus = function() { log.push(name + '+'); };"
                     "  w.onLoseFocus = function() { log.push(name + '-'); };"
                     "  w.onKeyDown = function() { log.push(name + ':down'); };"
                     "  w.onKeyUp = function() { log.push(name + ':up'); };"
                     "  w.onTextInput = function() { log.push(name + ':text'); };"
                     "  w.visible = true; return w;"
                     "}"
                     "var a = make('a', 100), b = make('b', 300);"));
    // Shown windows take the focus in turn; the widget gains it once.
    if (PumpUntil([&] { return EvalToString("log.indexOf('b+') >= 0") == "true"; }))
        Pump(100);
    EXPECT_EQ(EvalToString("log[0] + ',' + log.filter(function(e) {"
                           " return e[0] == 'w'; }).length"),
              "wg,1");
    ASSERT_TRUE(Eval("log = [];"));
    ClickAt(120, 120);
    ASSERT_EQ(LogOnceItReads("a+,b-"), "a+,b-");
    PressKeysym(XK_x);
    PressKeysym(XK_Left);
    EXPECT_EQ(LogOnceItReads("a+,b-,a:down,a:text,a:up,a:down,a:up"),
              "a+,b-,a:down,a:text,a:up,a:down,a:up");
    ASSERT_TRUE(host.currentEvent);

    // Focus moving between the widget's windows is no loss for the widget.
    ASSERT_TRUE(Eval("log = [];"));
    ClickAt(320, 120);
    ASSERT_EQ(LogOnceItReads("b+,a-"), "b+,a-");
    PressKeysym(XK_y);
    EXPECT_EQ(LogOnceItReads("b+,a-,b:down,b:text,b:up"), "b+,a-,b:down,b:text,b:up");

    // A window of another program takes the focus: the widget loses it once.
    ASSERT_TRUE(Eval("log = [];"));
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(other), 80, 60);
    gtk_window_move(GTK_WINDOW(other), 600, 100);
    gtk_widget_show(other);
    gtk_window_present(GTK_WINDOW(other));
    PumpUntil([&] { return gtk_widget_get_mapped(other); });
    ClickAt(620, 120);
    PressKeysym(XK_z);
    EXPECT_EQ(LogOnceItReads("b-,wl"), "b-,wl");
    gtk_widget_destroy(other);
}

TEST_F(WindowDisplayTest, PositionComesBackAfterAReopen) {
    const char* domain = "Pelmo Tessellar/Reopen";
    {
        ZRK::SmartPtr<ZFPrefs> prefs = ZFPrefs::Make(ZFString(domain));
        ZepWindowPrefsStore store(prefs);
        host.windowPrefs = &store;
        ASSERT_TRUE(Eval("var w = new Window('clock'); w.width = 100; w.height = 50;"
                         "w.visible = true;"));
        Pump(100);
        ASSERT_TRUE(Eval("w.hOffset = 300; w.vOffset = 200;"));
        Pump(50);
        ZepJSWindow* w = Window("w");
        ASSERT_TRUE(w);
        w->GetWindow()->SaveGeometry();
        host.windowPrefs = nullptr;
        prefs->Synchronize();
    }
    std::ifstream file(ZepUserDefaults::FileForDomain(domain));
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("WindowPositions-clock"), std::string::npos);

    // A new store reads the file; the window's constructor puts it back.
    ZRK::SmartPtr<ZFPrefs> prefs = ZFPrefs::Make(ZFString(domain));
    ZepWindowPrefsStore store(prefs);
    host.windowPrefs = &store;
    ASSERT_TRUE(Eval("var again = new Window('clock');"));
    EXPECT_EQ(EvalToString("again.hOffset + ',' + again.vOffset"), "300,200");
    ASSERT_TRUE(Eval("again.visible = true;"));
    ZepJSWindow* again = Window("again");
    ASSERT_TRUE(again);
    PumpUntil([&] { return again->GetWindow()->GetFrame().origin == ZFPoint(300, 200); });
    EXPECT_EQ(again->GetWindow()->GetFrame().origin, ZFPoint(300, 200));
    // Another name has no saved place.
    ASSERT_TRUE(Eval("var fresh = new Window('other');"));
    EXPECT_EQ(EvalToString("fresh.hOffset"), "-1");
    host.windowPrefs = nullptr;
}

} // namespace
