// The desktop alert: a real dialog on the display, answered by a synthesised
// click on its second button.
#include <string>

#include <gtest/gtest.h>

#include "ZepContentView.h"
#include "ZepShellServices.h"

// The X headers come last: their macros clash with the test framework's names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/extensions/XTest.h>

// fontconfig keeps its configuration and font caches until the process ends;
// the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// The accessibility bridge would talk to a bus the tests do not need.
struct NoAccessibilityBus {
    // Runs during static initialisation, so the variable is already set when a test body
    // initialises GTK.
    NoAccessibilityBus() { g_setenv("NO_AT_BRIDGE", "1", TRUE); }
} gNoAccessibilityBus;

// Shared by the test and Poll through the timer's data pointer. Title and text are copied here
// while the dialog is up, because RunAlert destroys it before the test can look.
struct Clicker {
    int polls = 0;
    bool clicked = false;
    std::string title, text;
};

// Gives the mapped message dialog, or null when none is on screen; the test also uses it to see
// that the alert is gone. Only the list is freed, as the widgets in it are not owned.
GtkWidget* FindAlert() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

// Waits for the alert to be on screen, then clicks its second button.
gboolean Poll(void* data) {
    auto* clicker = static_cast<Clicker*>(data);
    // At one poll every 20 ms, 500 polls give up after about ten seconds.
    if (++clicker->polls > 500)
        return G_SOURCE_REMOVE;
    GtkWidget* dialog = FindAlert();
    // After the click the timer keeps running idle, so that the test's g_source_remove still finds
    // its source.
    if (!dialog || clicker->clicked)
        return G_SOURCE_CONTINUE;
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 2);
    GdkWindow* window = gtk_widget_get_window(dialog);
    if (!button || !window || !gtk_widget_get_mapped(button))
        return G_SOURCE_CONTINUE;
    GtkAllocation box;
    gtk_widget_get_allocation(button, &box);
    // A widget that has not been laid out yet has a 1 by 1 allocation, and its middle would not be
    // where the button ends up.
    if (box.width <= 1)
        return G_SOURCE_CONTINUE;
    clicker->title = gtk_window_get_title(GTK_WINDOW(dialog));
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    clicker->text = text ? text : "";
    g_free(text);
    int x = 0, y = 0, ox = 0, oy = 0;
    // The middle of the button is taken in the dialog's coordinates, then the window's origin is
    // added, because the synthesised motion needs a position on the whole screen.
    gtk_widget_translate_coordinates(button, dialog, box.width / 2, box.height / 2, &x, &y);
    gdk_window_get_origin(window, &ox, &oy);
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XTestFakeMotionEvent(display, -1, ox + x, oy + y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, 20);
    XTestFakeButtonEvent(display, 1, False, 20);
    // Xlib buffers requests; the flush sends the motion, press and release to the server now.
    XFlush(display);
    clicker->clicked = true;
    return G_SOURCE_CONTINUE;
}

TEST(AlertDisplay, SecondButtonAnswersTwo) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default()));
    Clicker clicker;
    // The timer has to be in place before RunAlert, which blocks; the alert's own nested loop is
    // what dispatches Poll.
    guint source = g_timeout_add(20, Poll, &clicker);
    // The per cent signs check that the message is not read as a format, and the empty third label
    // leaves two buttons.
    int answer = ZepGetShellServices()->RunAlert(ZFString("Clock"), ZFString("100% %s done"),
                                                 ZFString("Yes"), ZFString("No"), ZFString());
    g_source_remove(source);
    EXPECT_TRUE(clicker.clicked);
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(clicker.title, "Clock");
    EXPECT_EQ(clicker.text, "100% %s done");
    EXPECT_EQ(FindAlert(), nullptr);
}

} // namespace

namespace {

// Four items go in and three widgets come out, because the item without a title is left out. The
// update handler runs once while the menu is built, the selection handler only on activation.
TEST(NativeMenu, ScriptItemsBuildANativeMenuAndRunTheirSelection) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    struct Picks {
        int selected = 0;
        int updated = 0;
    } picks;
    // The handlers capture nothing; the counters reach them through the pointer registered with
    // each handler.
    auto select = [](ZFMenuItem*, void* p) { ++static_cast<Picks*>(p)->selected; };
    auto update = [](ZFMenuItem*, void* p) { ++static_cast<Picks*>(p)->updated; };
    ZRK::SmartPtr<ZFMenuItem> open = ZFMenuItem::Make();
    open->SetTitle(ZFString("Open"));
    open->SetChecked(true);
    open->SetHandler(select, &picks);
    open->SetUpdateHandler(update, &picks);
    ZRK::SmartPtr<ZFMenuItem> untitled = ZFMenuItem::Make();
    ZRK::SmartPtr<ZFMenuItem> more = ZFMenuItem::Make();
    more->SetTitle(ZFString("More"));
    ZRK::SmartPtr<ZFMenuItem> inner = ZFMenuItem::Make();
    inner->SetTitle(ZFString("Inner"));
    inner->SetEnabled(false);
    ASSERT_EQ(more->AppendChild(inner), 0);

    GtkWidget* menu =
        ZepBuildContextMenu({open, ZFMenuItem::MakeSeparator(), untitled, more}, nullptr);
    // A new widget has a floating reference. Sinking it makes the test an owner, so the menu
    // remains valid memory through gtk_widget_destroy until the final unref.
    g_object_ref_sink(menu);
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    ASSERT_EQ(g_list_length(children), 3u);
    GtkWidget* first = GTK_WIDGET(children->data);
    EXPECT_TRUE(GTK_IS_CHECK_MENU_ITEM(first));
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(children->next->data));
    // The third widget is "More", since the untitled item before it produced none.
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(children->next->next->data));
    ASSERT_TRUE(submenu);
    GList* inside = gtk_container_get_children(GTK_CONTAINER(submenu));
    ASSERT_EQ(g_list_length(inside), 1u);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(inside->data)));
    g_list_free(inside);
    EXPECT_EQ(picks.updated, 1);

    gtk_menu_item_activate(GTK_MENU_ITEM(first));
    EXPECT_EQ(picks.selected, 1);
    g_list_free(children);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

} // namespace
