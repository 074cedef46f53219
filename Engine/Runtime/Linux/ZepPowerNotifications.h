// Sleep and wake of the machine, from logind on the system bus: before the
// system sleeps logind sends PrepareForSleep(true) and waits for the delay
// inhibitors it handed out; after it wakes it sends PrepareForSleep(false).
// A watcher holds one delay inhibitor, so its owner can finish what must happen
// before sleep; the inhibitor is released once the sleep callback returns and
// taken again on wake. Main thread only (signals arrive through the default
// main context).
#pragma once

#include <memory>

#include "ZFString.h"

typedef struct _GDBusConnection GDBusConnection;

class ZepPowerWatcher {
public:
    // sleeping is true before sleep, false after wake.
    using Callback = void (*)(bool sleeping, void* refcon);

    // Null, with the reason in `error`, when logind cannot be reached.
    static std::unique_ptr<ZepPowerWatcher> Start(Callback callback, void* refcon, ZFString& error);
    ~ZepPowerWatcher();
    ZepPowerWatcher(const ZepPowerWatcher&) = delete;
    ZepPowerWatcher& operator=(const ZepPowerWatcher&) = delete;

    bool HoldsInhibitor() const { return fInhibitor >= 0; }

    // The bus logind is reached on: the system bus unless an address was set
    // (tests run a logind of their own on a private bus). Empty restores it.
    static void SetBusAddress(const ZFString& address);

private:
    ZepPowerWatcher(GDBusConnection* bus, Callback callback, void* refcon);
    bool TakeInhibitor(ZFString& error);
    void ReleaseInhibitor();
    static void OnSignal(GDBusConnection* bus, const char* sender, const char* path,
                         const char* interface, const char* signal, struct _GVariant* parameters,
                         void* refcon);

    GDBusConnection* fBus;
    Callback fCallback;
    void* fRefcon;
    unsigned fSubscription = 0;
    int fInhibitor = -1;
};
