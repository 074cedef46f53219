// The objects of a fake service on a message bus of a test's own: the
// connection, the interfaces read from introspection text, the registered
// objects and the claimed name. Opened and closed on the thread that answers
// for the service (a ThreadLoop's).
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

class BusObjects {
public:
    // Connects to the bus at `address` and reads the interfaces; false when
    // either fails.
    bool Open(const std::string& address, const char* introspection) {
        fBus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        fNode = g_dbus_node_info_new_for_xml(introspection, nullptr);
        return fBus && fNode;
    }
    // The interfaces in the order of the introspection text, null-terminated.
    GDBusInterfaceInfo** Interfaces() const { return fNode->interfaces; }
    void Register(const char* path, GDBusInterfaceInfo* interface,
                  const GDBusInterfaceVTable* vtable, gpointer data) {
        fIds.push_back(g_dbus_connection_register_object(fBus, path, interface, vtable, data,
                                                         nullptr, nullptr));
    }
    // Asks the bus for the well-known name; false when it does not answer.
    bool ClaimName(const char* name) { return RequestName(name, 0) != 0; }
    // The bus's answer to a request for the name with `flags` (1: this
    // connection owns it now), or 0 when it does not answer.
    guint32 RequestName(const char* name, guint32 flags) {
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, flags), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply)
            return 0;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result;
    }
    GDBusConnection* Connection() const { return fBus; }
    void Close() {
        for (guint id : fIds)
            g_dbus_connection_unregister_object(fBus, id);
        fIds.clear();
        if (fNode)
            g_dbus_node_info_unref(fNode);
        fNode = nullptr;
        if (fBus) {
            g_dbus_connection_close_sync(fBus, nullptr, nullptr);
            g_object_unref(fBus);
        }
        fBus = nullptr;
    }

private:
    GDBusConnection* fBus = nullptr;
    GDBusNodeInfo* fNode = nullptr;
    std::vector<guint> fIds;
};
