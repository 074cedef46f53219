/*
 * Carries named notifications with a typed dictionary over D-Bus. ZepPostNotification turns the
 * dictionary into an a{sv} variant and emits it as a signal; on the receiving side OnSignal turns
 * it back, finds the sender's process id and calls Receive. Receive drops senders the check does
 * not accept, then runs the observer or parks the message in fPending until SetActive(true). The
 * value readers report no errors: a missing key or an unsuitable type gives 0, false or an empty
 * text.
 */
#include "ZepNotifications.h"

#include "ZepPanel.h"
#include "ZepUtils.h"

#include <gio/gio.h>

#include <algorithm>

int32_t ZepNotifyInt(const ZepNotifyInfo& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end())
        return 0;
    if (const int32_t* v = std::get_if<int32_t>(&it->second))
        return *v;
    return 0;
}

bool ZepNotifyBool(const ZepNotifyInfo& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end())
        return false;
    if (const bool* v = std::get_if<bool>(&it->second))
        return *v;
    // A number also serves as a flag, so 2 reads as true. ZepNotifyInt has no such rule and gives
    // 0 for a bool.
    if (const int32_t* v = std::get_if<int32_t>(&it->second))
        return *v != 0;
    return false;
}

std::string ZepNotifyText(const ZepNotifyInfo& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end())
        return std::string();
    if (const std::string* v = std::get_if<std::string>(&it->second))
        return *v;
    return std::string();
}

bool ZepNotifyIsForProcess(const ZepNotifyInfo& info, pid_t self) {
    int32_t target = ZepNotifyInt(info, kZepKeyProcessID);
    // -1 addresses every process. A message without the key gives 0, which is no widget's process
    // id.
    return target == -1 || target == int32_t(self);
}

GVariant* ZepNotifyInfoToVariant(const ZepNotifyInfo& info) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [key, value] : info) {
        GVariant* v = nullptr;
        // The types here must match those ZepNotifyInfoFromVariant reads back, or entries get lost
        // on the way. Bus strings must be UTF-8, so any other text goes out empty, and one with a
        // NUL inside is cut there.
        if (const int32_t* i = std::get_if<int32_t>(&value))
            v = g_variant_new_int32(*i);
        else if (const bool* b = std::get_if<bool>(&value))
            v = g_variant_new_boolean(*b);
        else if (const std::string* s = std::get_if<std::string>(&value))
            v = g_variant_new_string(g_utf8_validate(s->c_str(), -1, nullptr) ? s->c_str() : "");
        else if (const auto* d = std::get_if<std::vector<uint8_t>>(&value))
            v = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, d->data(), d->size(), 1);
        else if (const auto* n = std::get_if<std::vector<double>>(&value))
            v = g_variant_new_fixed_array(G_VARIANT_TYPE_DOUBLE, n->data(), n->size(),
                                          sizeof(double));
        g_variant_builder_add(&builder, "{sv}", key.c_str(), v);
    }
    return g_variant_builder_end(&builder);
}

ZepNotifyInfo ZepNotifyInfoFromVariant(GVariant* dictionary) {
    ZepNotifyInfo info;
    if (!dictionary || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE("a{sv}")))
        return info;
    GVariantIter iter;
    const char* key = nullptr;
    GVariant* v = nullptr;
    g_variant_iter_init(&iter, dictionary);
    // The loop frees v itself before each next step and the key points into the dictionary, so
    // neither is released here; leaving the loop early would leak v.
    while (g_variant_iter_loop(&iter, "{&sv}", &key, &v)) {
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) {
            info[key] = g_variant_get_int32(v);
        } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) {
            info[key] = bool(g_variant_get_boolean(v));
        } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
            info[key] = std::string(g_variant_get_string(v, nullptr));
        } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTESTRING)) {
            gsize n = 0;
            auto* p = static_cast<const uint8_t*>(g_variant_get_fixed_array(v, &n, 1));
            info[key] = std::vector<uint8_t>(p, p + n);
        } else if (g_variant_is_of_type(v, G_VARIANT_TYPE("ad"))) {
            gsize n = 0;
            auto* p = static_cast<const double*>(g_variant_get_fixed_array(v, &n, sizeof(double)));
            info[key] = std::vector<double>(p, p + n);
        }
    }
    return info;
}

bool ZepPostNotification(GDBusConnection* bus, const std::string& name, const ZepNotifyInfo& info,
                         bool immediate, const char* destination) {
    if (!bus)
        return false;
    GError* error = nullptr;
    bool ok = g_dbus_connection_emit_signal(
        bus, destination, kZepNotifyObjectPath, kZepNotifyInterface, kZepNotifySignal,
        g_variant_new("(s@a{sv}b)", name.c_str(), ZepNotifyInfoToVariant(info), immediate), &error);
    if (!ok) {
        ZepLog("Could not post the notification %s: %s", name.c_str(),
               error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    return ok;
}

ZepNotificationReceiver::ZepNotificationReceiver(GDBusConnection* bus, SenderCheck check)
    : fBus(bus), fCheck(std::move(check)) {
    if (!fBus)
        return;
    g_object_ref(fBus);
    // The sender filter is null, so signals from any connection arrive and are judged in Receive.
    // The callback's data is this object's address, so the object must stay in place until the
    // destructor unsubscribes.
    fSubscription = g_dbus_connection_signal_subscribe(
        fBus, nullptr, kZepNotifyInterface, kZepNotifySignal, kZepNotifyObjectPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, this, nullptr);
}

ZepNotificationReceiver::~ZepNotificationReceiver() {
    if (fSubscription)
        g_dbus_connection_signal_unsubscribe(fBus, fSubscription);
    if (fBus)
        g_object_unref(fBus);
}

void ZepNotificationReceiver::Observe(const std::string& name, Handler handler, bool immediate) {
    // Observers are stored in the form that takes a sender, so this wrapper ignores it. An empty
    // handler stays empty and is skipped at delivery; wrapped, it would throw when called.
    SenderHandler wrapped;
    if (handler)
        wrapped = [handler = std::move(handler)](const ZepNotifyInfo& info, pid_t) {
            handler(info);
        };
    fObservers[name] = {std::move(wrapped), immediate};
}

void ZepNotificationReceiver::ObserveWithSender(const std::string& name, SenderHandler handler,
                                                bool immediate) {
    fObservers[name] = {std::move(handler), immediate};
}

void ZepNotificationReceiver::SetActive(bool active) {
    // Set first, so that a notification received during the deliveries below is handled at once,
    // not queued.
    fActive = active;
    if (!active)
        return;
    // Handlers may post or change the state: deliver from a copy.
    auto pending = std::move(fPending);
    fPending.clear();
    for (const Pending& entry : pending) {
        // Looked up for each entry, since an earlier handler may have replaced the observer.
        auto it = fObservers.find(entry.name);
        if (it != fObservers.end() && it->second.first)
            it->second.first(entry.info, entry.sender);
    }
}

void ZepNotificationReceiver::Receive(pid_t sender, const std::string& name,
                                      const ZepNotifyInfo& info, bool immediate) {
    auto it = fObservers.find(name);
    if (it == fObservers.end())
        return;
    // Without a check nothing is delivered: an empty fCheck refuses every sender. Process id 0
    // means the sender could not be identified.
    if (sender <= 0 || !fCheck || !fCheck(sender)) {
        ZepLog("Ignored the notification %s from process %d", name.c_str(), int(sender));
        return;
    }
    if (immediate || it->second.second || fActive) {
        if (it->second.first)
            it->second.first(info, sender);
        return;
    }
    // Only the latest notification of a name waits, and it moves to the end: A, B, A leaves B,
    // then A with its second info.
    auto old = std::find_if(fPending.begin(), fPending.end(),
                            [&](const Pending& entry) { return entry.name == name; });
    if (old != fPending.end())
        fPending.erase(old);
    fPending.push_back({name, info, sender});
}

pid_t ZepNotificationReceiver::SenderProcess(const char* uniqueName) {
    if (!uniqueName)
        return 0;
    // Unique names are not reused while the bus runs, so a stored id stays right for its name.
    auto known = fSenderPids.find(uniqueName);
    if (known != fSenderPids.end())
        return known->second;
    GError* error = nullptr;
    // Blocks until the bus answers or the default time-out passes. A failure is not stored, so the
    // next signal asks again.
    GVariant* reply = g_dbus_connection_call_sync(
        fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", uniqueName), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    pid_t pid = 0;
    if (reply) {
        guint32 value = 0;
        g_variant_get(reply, "(u)", &value);
        pid = pid_t(value);
        g_variant_unref(reply);
        fSenderPids[uniqueName] = pid;
    } else {
        g_clear_error(&error); // the sender has left: it cannot be checked
    }
    return pid;
}

void ZepNotificationReceiver::OnSignal(GDBusConnection*, const char* sender, const char*,
                                       const char*, const char*, GVariant* parameters, void* data) {
    auto* self = static_cast<ZepNotificationReceiver*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}b)")))
        return;
    const char* name = nullptr;
    GVariant* dictionary = nullptr;
    gboolean immediate = FALSE;
    // name points into parameters and is copied below; dictionary is a reference of its own,
    // released once converted.
    g_variant_get(parameters, "(&s@a{sv}b)", &name, &dictionary, &immediate);
    std::string notification = name;
    ZepNotifyInfo info = ZepNotifyInfoFromVariant(dictionary);
    g_variant_unref(dictionary);
    // Names without an observer stop here, before SenderProcess can cost a blocking call.
    if (self->fObservers.count(notification))
        self->Receive(self->SenderProcess(sender), notification, info, immediate);
}
