// A real alert on the display: the dialog shows its texts literally and the
// default button, clicked with XTest, answers 1.
#include <gtest/gtest.h>

#include "ZepAlerts.h"

#include <gtk/gtk.h>

#include <string>

// The X headers last: their macros clash with engine names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

struct Clicker {
    std::string secondary;
    bool clicked = false;
};

GtkDialog* FindAlert() {
    GList* windows = gtk_window_list_toplevels();
    GtkDialog* found = nullptr;
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_DIALOG(w->data);
    g_list_free(windows);
    return found;
}

// Polls the main loop until the alert is on screen, then clicks its default button.
gboolean ClickDefault(gpointer data) {
    auto* clicker = static_cast<Clicker*>(data);
    GtkDialog* dialog = FindAlert();
    if (!dialog)
        return G_SOURCE_CONTINUE;
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, kZepAlertDefault);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(dialog));
    if (!button || !window || gtk_widget_get_allocated_width(button) <= 1)
        return G_SOURCE_CONTINUE;
    char* secondary = nullptr;
    g_object_get(dialog, "secondary-text", &secondary, nullptr);
    clicker->secondary = secondary ? secondary : "";
    g_free(secondary);
    int ox = 0, oy = 0, bx = 0, by = 0;
    gdk_window_get_origin(window, &ox, &oy);
    gtk_widget_translate_coordinates(button, GTK_WIDGET(dialog),
                                     gtk_widget_get_allocated_width(button) / 2,
                                     gtk_widget_get_allocated_height(button) / 2, &bx, &by);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XTestFakeMotionEvent(display, -1, ox + bx, oy + by, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    clicker->clicked = true;
    return G_SOURCE_REMOVE;
}

TEST(AlertDisplayTest, DefaultButtonAnswersOne) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ZepResetAlertState();
    Clicker clicker;
    guint poll = g_timeout_add(20, ClickDefault, &clicker);
    int result = ZepShowAlert(ZFString("Disk"), ZFString("Loaded 50% of it"), ZFString("Fine"),
                              ZFString("Later"), ZFString());
    if (!clicker.clicked)
        g_source_remove(poll);
    EXPECT_TRUE(clicker.clicked);
    EXPECT_EQ(result, kZepAlertDefault);
    EXPECT_EQ(clicker.secondary, "Loaded 50% of it");
    EXPECT_FALSE(ZepAppControllerIsAlertShowing());
}

} // namespace
