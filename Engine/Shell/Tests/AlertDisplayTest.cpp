// A real alert on the display: the dialog shows its texts literally and the
// default button, clicked with XTest, answers 1.
#include <gtest/gtest.h>

#include "ZepAlerts.h"

#include <gtk/gtk.h>

#include <string>

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

namespace {

using namespace xtest_input;

struct Clicker {
    std::string secondary;
    bool clicked = false;
};

// Polls the main loop until the alert is on screen, then clicks its default button.
gboolean ClickDefault(gpointer data) {
    auto* clicker = static_cast<Clicker*>(data);
    GtkDialog* dialog = GTK_DIALOG(MappedToplevel(GTK_TYPE_MESSAGE_DIALOG));
    if (!dialog)
        return G_SOURCE_CONTINUE;
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, kZepAlertDefault);
    if (!button || !gtk_widget_get_window(GTK_WIDGET(dialog)) ||
        gtk_widget_get_allocated_width(button) <= 1)
        return G_SOURCE_CONTINUE;
    char* secondary = nullptr;
    g_object_get(dialog, "secondary-text", &secondary, nullptr);
    clicker->secondary = secondary ? secondary : "";
    g_free(secondary);
    Click(button);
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
