// The screen object describes the monitor that shows the widget's main
// window, and the primary monitor while there is none on screen.
#include "ScriptTestSupport.h"

#include <gtk/gtk.h>

#include "ZepGtkWindow.h"
#include "ZepJSWindow.h"
#include "ZepScreenGeometry.h"

#include "DisplayLoop.h"

namespace {

using display_loop::PumpUntil;

// Joins frame width and height and work area width and height, in the order that PlatformFigures
// and ScriptFigures also use, so that the three strings compare directly.
std::string Figures(GdkMonitor* monitor) {
    GdkRectangle frame, visible;
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &visible);
    return std::to_string(frame.width) + ":" + std::to_string(frame.height) + ":" +
           std::to_string(visible.width) + ":" + std::to_string(visible.height);
}

class ScreenMonitorTest : public ScriptTest {
protected:
    // gtk_init_check returns false without a display where gtk_init would end the process, so the
    // suite can go on to skip its tests.
    static void SetUpTestSuite() {
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        if (gtk_init_check(nullptr, nullptr))
            ZepGtkWindow::Install();
    }
    static void TearDownTestSuite() { ZepSetWindowFactory(nullptr); }
    // The skip leaves before the base SetUp, so context stays null; TearDown tests for that.
    void SetUp() override {
        if (!gdk_display_get_default())
            GTEST_SKIP() << "needs an X server";
        ScriptTest::SetUp();
    }
    // The host holds a plain pointer to the window, so it is cleared before the base teardown
    // releases the windows.
    void TearDown() override {
        host.mainWindow = nullptr;
        if (context)
            ScriptTest::TearDown();
    }
    // Evaluates name as a script expression, so "w" gives the window held by the global w, or null
    // if the evaluation fails.
    ZepJSWindow* Window(const char* name) {
        JS::RootedValue v(cx);
        if (!context->EvaluateScript(ZFString(name), "t.js", 1, &v))
            return nullptr;
        return ZepJSWindow::FromValue(cx, v);
    }
    static std::string PlatformFigures(ZFWindow* window) {
        ZepPlatform::ScreenInfo info;
        if (!ZepPlatform::GetScreenInfo(window, info))
            return "none";
        return std::to_string(info.width) + ":" + std::to_string(info.height) + ":" +
               std::to_string(info.availWidth) + ":" + std::to_string(info.availHeight);
    }
    std::string ScriptFigures() {
        return EvalToString("[screen.width, screen.height, screen.availWidth,"
                            " screen.availHeight].join(':')");
    }
};

TEST_F(ScreenMonitorTest, FiguresOfTheMonitorShowingTheMainWindow) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // An X server may have no primary monitor set; the first one then stands in.
    if (!primary)
        primary = gdk_display_get_monitor(display, 0);
    ASSERT_TRUE(primary);
    EXPECT_EQ(ScriptFigures(), Figures(primary));

    ASSERT_TRUE(Eval("var w = new Window('main'); w.width = 60; w.height = 40;"
                     "w.hOffset = 200; w.vOffset = 100; w.visible = true;"));
    ZepJSWindow* w = Window("w");
    ASSERT_TRUE(w);
    host.mainWindow = w->GetWindow();
    auto* native = dynamic_cast<ZepGtkWindow*>(w->GetWindow()->GetNativeWindow());
    ASSERT_TRUE(native);
    GdkWindow* gdk = nullptr;
    // The GdkWindow exists only once the widget is realized and becomes visible as events are
    // handled, so it is fetched anew on each pass of the loop.
    ASSERT_TRUE(PumpUntil([&] {
        gdk = gtk_widget_get_window(GTK_WIDGET(native->gtkWindow()));
        return gdk && gdk_window_is_visible(gdk);
    }));
    std::string shown = Figures(gdk_display_get_monitor_at_window(display, gdk));
    EXPECT_EQ(ScriptFigures(), shown);
    EXPECT_EQ(PlatformFigures(w->GetWindow()), shown);
    EXPECT_EQ(PlatformFigures(nullptr), Figures(primary));
    // A window that is not on screen: the primary monitor answers.
    ASSERT_TRUE(Eval("w.visible = false;"));
    // Hiding also takes effect through the event loop, so the figures are read only after GDK
    // reports the window as gone.
    ASSERT_TRUE(PumpUntil([&] { return !gdk_window_is_visible(gdk); }));
    EXPECT_EQ(ScriptFigures(), Figures(primary));
}

} // namespace
