// A quit answers the picker that shows, and every picker asked for after it,
// with Cancel: none may hold a process that is quitting.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "ZepModalLoop.h"

namespace {

TEST(ModalDialog, AQuitCancelsThePickerThatShowsAndThoseAskedForAfterIt) {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    if (!gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "needs an X server";
    struct Probe {
        GtkWidget* picker;
        bool mapped = false;
        bool stopped = false;
    };
    auto watch = [](Probe& probe) {
        g_signal_connect(probe.picker, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             static_cast<Probe*>(data)->mapped = true;
                         }),
                         &probe);
    };

    // The quit comes while the first picker runs.
    Probe first{gtk_color_chooser_dialog_new("First", nullptr)};
    watch(first);
    guint timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* probe = static_cast<Probe*>(data);
            if (!probe->mapped)
                return G_SOURCE_CONTINUE;
            probe->stopped = true;
            ZepStopAllModalLoops();
            return G_SOURCE_REMOVE;
        },
        &first);
    // A deadline, so that a fault fails the test rather than hanging it.
    guint deadline = g_timeout_add_seconds(
        30,
        [](gpointer data) -> gboolean {
            gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_DELETE_EVENT);
            return G_SOURCE_REMOVE;
        },
        first.picker);
    EXPECT_EQ(ZepRunModalDialog(GTK_DIALOG(first.picker)), GTK_RESPONSE_CANCEL);
    g_source_remove(deadline);
    if (!first.stopped)
        g_source_remove(timer);
    EXPECT_TRUE(first.stopped);
    EXPECT_FALSE(ZepIsModalDialogRunning());
    gtk_widget_destroy(first.picker);

    // One asked for afterwards never shows.
    Probe later{gtk_color_chooser_dialog_new("Later", nullptr)};
    watch(later);
    EXPECT_EQ(ZepRunModalDialog(GTK_DIALOG(later.picker)), GTK_RESPONSE_CANCEL);
    EXPECT_FALSE(later.mapped);
    gtk_widget_destroy(later.picker);
}

} // namespace
