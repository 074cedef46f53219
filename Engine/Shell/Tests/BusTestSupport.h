#pragma once

#include <gio/gio.h>

#include <string>

// A private connection to the session bus, so that a test can play a second
// process: every connection is a peer of its own with its own unique name.
inline GDBusConnection* NewConnection() {
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address)
        return nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    return bus;
}

// The D-Bus name and the text of the error a peer answered with; the name is
// empty when the error did not come from the peer.
inline void ReadRemoteError(GError* error, std::string& name, std::string& message) {
    gchar* remote = g_dbus_error_get_remote_error(error);
    name = remote ? remote : "";
    g_free(remote);
    g_dbus_error_strip_remote_error(error);
    message = error->message;
}

// Returns once the bus has handled everything the connection sent before it,
// such as the match rules of its signal subscriptions, which go out without
// an answer being awaited: a round trip to the bus itself.
inline void SyncWithBus(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
}

// Runs the default main context until `done` holds or `seconds` have passed;
// whether it holds.
template <class Done> bool IterateUntil(Done done, double seconds) {
    gint64 deadline = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
    while (!done()) {
        if (g_get_monotonic_time() >= deadline)
            return false;
        // A wake-up at least every 50 ms, so that the deadline is seen.
        GSource* tick = g_timeout_source_new(50);
        g_source_set_callback(
            tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}
