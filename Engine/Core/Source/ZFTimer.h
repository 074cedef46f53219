// ZFTimer: the repeating timer of the engine, and ZFEventTarget: a per-thread
// registry of event handlers.
//
// A timer is a timeout source on the main run loop (the GLib default main
// context), whichever thread creates or starts it, so its callback always runs
// on the thread that runs that loop. It is scheduled exactly when it is
// running, not paused, and its interval is above 0.
#pragma once

#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <vector>

typedef struct _GSource GSource;

class ZFTimer : public ZRK::Retainable {
public:
    using Callback = void (*)(const ZRK::SmartPtr<ZFTimer>& timer, void* refcon);

    // An interval of exactly 0 becomes 0.001 seconds. With `start` and an
    // interval above 0 the timer is scheduled and running.
    ZFTimer(double interval, bool start, Callback callback, void* refcon);
    ~ZFTimer() override;

    static ZRK::SmartPtr<ZFTimer> Make(double interval, bool start, Callback callback,
                                       void* refcon);

    void Pause();
    void Resume();
    void Stop();
    void SetRunning(bool run);
    // Restarts the count; 0 is stored as it is here (and stops a running timer).
    void SetInterval(double seconds);
    // The next firing comes one full interval from now.
    void Reset();

    virtual void Fire();

    double GetInterval() const { return fInterval; }
    bool IsRunning() const { return fRunning; }
    bool IsPaused() const { return fPaused; }
    bool IsScheduled() const { return fSource != nullptr; }

private:
    void Schedule();
    void Unschedule();
    static int Callout(void* data);

    GSource* fSource = nullptr;
    double fInterval;
    bool fRunning = false;
    Callback fCallback;
    void* fRefcon;
    bool fPaused = false;
};

class ZFEventTarget : public ZRK::Retainable {
public:
    using Handler = void (*)(void* refcon);

    struct HandlerRecord {
        ZFEventTarget* target;
        Handler callback;
        void* refcon;
        uint32_t eventClass;
        uint32_t eventKind;
    };

    ZFEventTarget() = default;
    ~ZFEventTarget() override;

    static ZRK::SmartPtr<ZFEventTarget> Make();

    // Creates the per-thread slot. Safe to call more than once.
    static void Initialize();
    // The calling thread's target, created on the thread's first call.
    static ZRK::SmartPtr<ZFEventTarget> GetCurrent();
    // The calling thread's target, or null when the thread never asked for one.
    static ZFEventTarget* PeekCurrent();

    // Null when a record with the same four values is present.
    HandlerRecord* AddHandler(unsigned long eventClass, unsigned long eventKind, Handler callback,
                              void* refcon);

    const std::vector<HandlerRecord*>& GetHandlers() const { return fHandlers; }

private:
    std::vector<HandlerRecord*> fHandlers;
};
