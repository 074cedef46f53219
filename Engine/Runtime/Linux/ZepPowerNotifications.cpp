/*
 * Turns logind's sleep signal into callbacks and holds back sleep until the owner has been told.
 * Start opens the bus, subscribes and takes the inhibitor, and hands out a watcher only if both
 * the bus and the inhibitor were obtained. From then on OnSignal drives the work: the sleep signal
 * runs the callback and then gives up the inhibitor, the wake signal tries to take a new one and
 * then runs the callback. The inhibitor is a file descriptor, and holding it open is what makes
 * logind wait.
 */
#include "ZepPowerNotifications.h"

#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

ZFString& BusAddress() {
    static ZFString address;
    return address;
}

GDBusConnection* OpenBus(ZFString& error) {
    GError* failure = nullptr;
    GDBusConnection* bus = nullptr;
    if (BusAddress().empty()) {
        bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &failure);
    } else {
        // A bus opened by address needs the message-bus flag, which makes GLib send the Hello call
        // that gives the connection its name; g_bus_get_sync does this itself.
        bus = g_dbus_connection_new_for_address_sync(
            BusAddress().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &failure);
    }
    if (!bus && failure)
        error = failure->message;
    if (failure)
        g_error_free(failure);
    return bus;
}

} // namespace

void ZepPowerWatcher::SetBusAddress(const ZFString& address) {
    BusAddress() = address;
}

std::unique_ptr<ZepPowerWatcher> ZepPowerWatcher::Start(Callback callback, void* refcon,
                                                        ZFString& error) {
    GDBusConnection* bus = OpenBus(error);
    if (!bus)
        return nullptr;
    // The watcher owns the bus reference from here, so the early return below also unsubscribes
    // and drops it.
    std::unique_ptr<ZepPowerWatcher> watcher(new ZepPowerWatcher(bus, callback, refcon));
    // Subscribed first: the bus has the match before logind answers below.
    watcher->fSubscription = g_dbus_connection_signal_subscribe(
        bus, kLogind, kManager, "PrepareForSleep", kLogindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        reinterpret_cast<GDBusSignalCallback>(&OnSignal), watcher.get(), nullptr);
    // Without an inhibitor logind would not wait for us: no logind, no watch.
    if (!watcher->TakeInhibitor(error))
        return nullptr;
    return watcher;
}

ZepPowerWatcher::ZepPowerWatcher(GDBusConnection* bus, Callback callback, void* refcon)
    : fBus(bus), fCallback(callback), fRefcon(refcon) {}

ZepPowerWatcher::~ZepPowerWatcher() {
    if (fSubscription)
        g_dbus_connection_signal_unsubscribe(fBus, fSubscription);
    ReleaseInhibitor();
    g_object_unref(fBus);
}

bool ZepPowerWatcher::TakeInhibitor(ZFString& error) {
    // A repeated wake signal must not overwrite a descriptor still held, or that one would stay
    // open and delay later sleeps.
    if (fInhibitor >= 0)
        return true;
    GError* failure = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        fBus, kLogind, kLogindPath, kManager, "Inhibit",
        g_variant_new("(ssss)", "sleep", "Tessellar", "Pausing widget timers", "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, &failure);
    if (!reply) {
        error = failure ? failure->message : "no reply";
        if (failure)
            g_error_free(failure);
        return false;
    }
    // The reply carries only an index into the descriptor list. g_unix_fd_list_get returns a
    // duplicate, which stays open after the list is dropped and is ours to close.
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    if (fds) {
        fInhibitor = g_unix_fd_list_get(fds, index, nullptr);
        g_object_unref(fds);
    }
    if (fInhibitor < 0) {
        error = "logind handed out no inhibitor";
        return false;
    }
    return true;
}

void ZepPowerWatcher::ReleaseInhibitor() {
    if (fInhibitor >= 0)
        close(fInhibitor);
    fInhibitor = -1;
}

void ZepPowerWatcher::OnSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, void* refcon) {
    auto* self = static_cast<ZepPowerWatcher*>(refcon);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean sleeping = FALSE;
    g_variant_get(parameters, "(b)", &sleeping);
    if (sleeping) {
        // Whatever the owner does before sleep is done once it returns.
        self->fCallback(true, self->fRefcon);
        self->ReleaseInhibitor();
    } else {
        // A failure here is dropped: the wake callback still runs, and HoldsInhibitor is then
        // false.
        ZFString ignored;
        (void)self->TakeInhibitor(ignored);
        self->fCallback(false, self->fRefcon);
    }
}
