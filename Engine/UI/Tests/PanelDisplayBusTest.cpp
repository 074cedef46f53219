// Panels follow the engine's reveal-all notice on the session bus, and only
// the engine's.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "ZepPanel.h"
#include "ZepWindow.h"

namespace {

// The notice carries no on or off value, so the tests set this answer first and then send the
// notice that makes the panel act on it.
bool sHeadsUp = false;
bool HeadsUp() {
    return sHeadsUp;
}

// Opens a separate connection on each call. The shared one from g_bus_get would give both senders
// the same unique name, and the panel could not tell them apart. The caller owns the reference.
GDBusConnection* NewConnection() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    return c;
}

// Broadcasts the signal with no destination, so telling senders apart is left to the receiver.
// Building the message uses up the builder, which therefore needs no clearing.
void Notify(GDBusConnection* from, const char* name) {
    GVariantBuilder info;
    g_variant_builder_init(&info, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&info, "{sv}", "processID", g_variant_new_int32(-1));
    g_dbus_connection_emit_signal(from, nullptr, kZepNotifyObjectPath, kZepNotifyInterface,
                                  kZepNotifySignal, g_variant_new("(sa{sv}b)", name, &info, TRUE),
                                  nullptr);
    // Emitting only queues the message; the flush blocks until it has been written out.
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
    // The signal comes back through the bus.
    gint64 end = g_get_monotonic_time() + 300000;
    // Runs the full 0.3 seconds even if the level changes at once, because an ignored notice can
    // only be shown by waiting and seeing no change.
    while (g_get_monotonic_time() < end) {
        while (g_main_context_pending(nullptr))
            g_main_context_iteration(nullptr, FALSE);
        g_usleep(5000);
    }
}

} // namespace

TEST(Panel, FollowsTheEnginesRevealNoticeWhileShown) {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GDBusConnection* engine = NewConnection();
    GDBusConnection* other = NewConnection();
    ASSERT_TRUE(engine && other);
    ZepPanel::SetHeadsUpQuery(&HeadsUp);
    ZepPanel::SetNotificationSender(g_dbus_connection_get_unique_name(engine));

    GtkWindow* window = ZepPanel::New();
    ZepPanel* panel = ZepPanel::From(window);
    ASSERT_TRUE(panel);
    gtk_widget_show(GTK_WIDGET(window));
    ASSERT_TRUE(panel->isObserving());
    int32_t normal = ZepWindowLevelForKey(kZepNormalWindowLevelKey);

    sHeadsUp = true;
    Notify(other, kZepHeadsUpNotification); // not the engine: ignored
    EXPECT_EQ(panel->level(), normal);
    Notify(engine, "9kZC2"); // another notice
    EXPECT_EQ(panel->level(), normal);
    Notify(engine, kZepHeadsUpNotification);
    EXPECT_EQ(panel->level(), kZepHeadsUpPanelLevel);

    // Levels asked for meanwhile are raised above the widgets.
    panel->setLevel(3);
    EXPECT_EQ(panel->level(), 96);
    panel->setLevel(100);
    EXPECT_EQ(panel->level(), 100);

    sHeadsUp = false;
    Notify(engine, kZepHeadsUpNotification);
    // Neither 3 nor 100, asked for during the reveal, survives its end.
    EXPECT_EQ(panel->level(), normal);

    // Once ordered out it no longer listens.
    panel->orderOut();
    EXPECT_FALSE(panel->isObserving());
    sHeadsUp = true;
    Notify(engine, kZepHeadsUpNotification);
    EXPECT_EQ(panel->level(), normal);

    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(engine);
    g_object_unref(other);
    // Query and sender belong to the class, not to one panel, and would otherwise outlive this
    // test. The next test counts on there being no sender.
    ZepPanel::SetHeadsUpQuery(nullptr);
    ZepPanel::SetNotificationSender(nullptr);
}

TEST(Panel, WithoutAKnownSenderNoNoticeIsTaken) {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWindow* window = ZepPanel::New();
    EXPECT_FALSE(ZepPanel::From(window)->isObserving());
    gtk_widget_destroy(GTK_WIDGET(window));
}
