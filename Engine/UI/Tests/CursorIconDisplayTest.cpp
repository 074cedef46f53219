// Needs an X display: theme cursors on a real window, file icons from the
// icon theme, and native events carrying window points.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "UITestSupport.h"
#include "ZFDisplay.h"
#include "ZFEvent.h"
#include "ZFFont.h"
#include "ZFImage.h"
#include "ZepCursor.h"

#include "DisplayLoop.h"

namespace {

using display_loop::Pump;

class Display : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // No accessibility bus in a test session.
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
};

} // namespace

TEST_F(Display, ThemeCursorOnAWindow) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 50, 50);
    gtk_widget_show(window);
    Pump();
    GdkWindow* gdk = gtk_widget_get_window(window);
    ASSERT_TRUE(gdk);
    ZepSetCursorWindow(gdk);
    ZepSetThemeCursor(1);
    GdkCursor* hand = gdk_window_get_cursor(gdk);
    ASSERT_TRUE(hand);
    EXPECT_EQ(ZepGetThemeCursor(), 1);
    ZepSetThemeCursor(2);
    GdkCursor* arrow = gdk_window_get_cursor(gdk);
    EXPECT_NE(arrow, hand);
    EXPECT_EQ(ZepGetThemeCursor(), 0);
    gtk_widget_destroy(window);
    Pump();
    ZepSetThemeCursor(1); // the window is gone: nothing to change, nothing breaks
}

TEST_F(Display, FileIconOrNothing) {
    ScratchDir dir;
    std::string path = dir.File("notes.txt");
    ASSERT_TRUE(WriteFile(path, {'h', 'i'}));
    auto icon = ZFImage::LoadIcon(ZFString(path.c_str()));
    if (!icon)
        GTEST_SKIP() << "the icon theme has no icon for text files";
    EXPECT_EQ(icon->GetWidth(), 128);
    EXPECT_EQ(icon->GetHeight(), 128);
    EXPECT_FALSE(ZFImage::LoadIcon(ZFString("")));
}

TEST_F(Display, PointerAndModifiersWithADisplay) {
    ZFEvent e(ZFEvent::kMouseMoved);
    EXPECT_GE(e.fGlobalPt.x, 0);
    EXPECT_GE(e.fGlobalPt.y, 0);
    EXPECT_EQ(e.fWindowPt, ZFPoint()); // no event being handled: no window
    EXPECT_EQ(ZFEvent::GetCurrentModifiers() & ~ZFEvent::kNumericPad, 0u);
}

// The displays of a real X screen: Xvfb gives one monitor, which is the main
// display, and its work area lies inside it.
TEST_F(Display, MonitorsOfTheXScreenAreTheDisplays) {
    auto provider = ZepCreateGdkDisplayProvider();
    ASSERT_TRUE(provider);
    std::vector<uint32_t> ids;
    ASSERT_TRUE(provider->GetActiveDisplays(ids));
    ASSERT_FALSE(ids.empty());
    uint32_t main = provider->GetMainDisplayID();
    EXPECT_EQ(main, ids[0]);
    ZFRect bounds = provider->GetBounds(main);
    EXPECT_GT(bounds.size.width, 0);
    EXPECT_GT(bounds.size.height, 0);
    ZFRect work = provider->GetMainWorkArea();
    EXPECT_GE(work.origin.y, bounds.origin.y);
    EXPECT_LE(work.GetMaxY(), bounds.GetMaxY());
    EXPECT_GE(provider->GetMenuBarHeight(), 0.0f);
    EXPECT_EQ(provider->GetBounds(0), ZFRect());
}
