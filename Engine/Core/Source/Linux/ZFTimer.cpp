// The GLib side of ZFTimer: each scheduled timer is one timeout source on the
// default main context.
#include "ZFTimer.h"
#include "ZFThreadLocal.h"

#include <glib.h>

#include <cmath>
#include <mutex>

// Drives timers through GLib timeout sources and keeps one event target per thread together with
// its handler records. A timer gets a source when it is running, not paused and has a positive
// interval; an interval of 0 given at construction becomes 0.001 s, and a negative one does not
// start. The default main context calls Callout, which holds a reference while Fire runs the
// callback. Changes to a live timer replace its source, so the wait begins anew. Event targets are
// made when a thread first asks and sit in a shared thread-local slot.
ZFTimer::ZFTimer(double interval, bool start, Callback callback, void* refcon)
    : fInterval(interval == 0 ? 0.001 : interval), fCallback(callback), fRefcon(refcon) {
    if (start && fInterval > 0) {
        fRunning = true;
        Schedule();
    }
}

ZFTimer::~ZFTimer() {
    // The source holds a bare pointer to this timer, so it has to be gone before the memory is.
    Unschedule();
    fRunning = false;
}

ZRK::SmartPtr<ZFTimer> ZFTimer::Make(double interval, bool start, Callback callback, void* refcon) {
    return ZRK::SmartPtr<ZFTimer>(new ZFTimer(interval, start, callback, refcon));
}

void ZFTimer::Pause() {
    if (fPaused)
        return;
    fPaused = true;
    Unschedule();
}

void ZFTimer::Resume() {
    if (!fPaused)
        return;
    fPaused = false;
    // Pausing leaves fRunning alone, so a timer stopped or given a non-positive interval meanwhile
    // stays silent here. The wait starts again in full.
    if (fRunning && fInterval > 0)
        Schedule();
}

void ZFTimer::Stop() {
    if (!fRunning)
        return;
    Unschedule();
    fRunning = false;
}

void ZFTimer::SetRunning(bool run) {
    if (!run) {
        Stop();
        return;
    }
    // Written as a negation so that a NaN interval is refused too.
    if (fRunning || !(fInterval > 0))
        return;
    fRunning = true;
    if (!fPaused)
        Schedule();
}

void ZFTimer::SetInterval(double seconds) {
    if (seconds == fInterval)
        return;
    fInterval = seconds;
    if (fRunning && !fPaused) {
        Unschedule();
        // Zero or less stops a live timer; unlike in the constructor, 0 is not turned into a
        // millisecond.
        if (fInterval > 0)
            Schedule();
        else
            fRunning = false;
    }
}

void ZFTimer::Reset() {
    if (fRunning && !fPaused) {
        Unschedule();
        Schedule();
    }
}

void ZFTimer::Fire() {
    if (fCallback)
        fCallback(ZRK::SmartPtr<ZFTimer>::make_ref(this), fRefcon);
}

void ZFTimer::Schedule() {
    Unschedule();
    // Whole milliseconds, at least one, so that tiny intervals still repeat.
    double ms = std::ceil(fInterval * 1000.0);
    // Rounding up turns 0.0125 s into 13 ms. The upper limit is applied before the cast, since
    // converting a double too large for guint is undefined.
    guint interval = ms < 1 ? 1 : ms > G_MAXUINT ? G_MAXUINT : static_cast<guint>(ms);
    // The source does not keep the timer alive: the destructor removes it.
    fSource = g_timeout_source_new(interval);
    g_source_set_callback(fSource, reinterpret_cast<GSourceFunc>(&ZFTimer::Callout), this, nullptr);
    g_source_attach(fSource, g_main_context_default());
}

void ZFTimer::Unschedule() {
    if (!fSource)
        return;
    // Destroying detaches the source from the context; the unref then gives up the reference held
    // since g_timeout_source_new. Both are needed.
    g_source_destroy(fSource);
    g_source_unref(fSource);
    fSource = nullptr;
}

int ZFTimer::Callout(void* data) {
    auto* timer = static_cast<ZFTimer*>(data);
    // A callback that drops the last outside reference must not destroy the
    // timer under its own call.
    timer->Retain();
    timer->Fire();
    timer->Release();
    // A timer stopped or destroyed during the call has already destroyed its
    // source, which GLib then no longer dispatches.
    return G_SOURCE_CONTINUE;
}

// ---------------------------------------------------------------------------

namespace {

// The slot holds a bare void pointer, so the smart pointer is boxed on the heap; deleting the box
// drops its reference to the target.
struct TargetHolder {
    ZRK::SmartPtr<ZFEventTarget> target;
};

void FreeTargetHolder(void* value) {
    delete static_cast<TargetHolder*>(value);
}

ZFThreadLocal* sTargetSlot = nullptr;
std::once_flag sTargetSlotOnce;

ZFThreadLocal& TargetSlot() {
    std::call_once(sTargetSlotOnce, [] { sTargetSlot = new ZFThreadLocal(&FreeTargetHolder); });
    return *sTargetSlot;
}

} // namespace

// The target owns the records in its list, so pointers handed out by AddHandler end with it.
ZFEventTarget::~ZFEventTarget() {
    for (HandlerRecord* record : fHandlers)
        delete record;
}

ZRK::SmartPtr<ZFEventTarget> ZFEventTarget::Make() {
    return ZRK::SmartPtr<ZFEventTarget>(new ZFEventTarget);
}

void ZFEventTarget::Initialize() {
    TargetSlot();
}

ZRK::SmartPtr<ZFEventTarget> ZFEventTarget::GetCurrent() {
    ZFThreadLocal& slot = TargetSlot();
    auto* holder = static_cast<TargetHolder*>(slot.Get());
    if (!holder) {
        // The box keeps one reference, so later calls on this thread return the same target.
        holder = new TargetHolder{Make()};
        slot.Set(holder);
    }
    return holder->target;
}

// Does not create a target, so null means this thread has none yet. The pointer is borrowed,
// without a reference of its own.
ZFEventTarget* ZFEventTarget::PeekCurrent() {
    auto* holder = static_cast<TargetHolder*>(TargetSlot().Get());
    return holder ? holder->target.get() : nullptr;
}

ZFEventTarget::HandlerRecord* ZFEventTarget::AddHandler(unsigned long eventClass,
                                                        unsigned long eventKind, Handler callback,
                                                        void* refcon) {
    // The same class, kind, callback and refcon may be added only once; a repeat returns null. The
    // same callback with another refcon gets its own record.
    for (HandlerRecord* record : fHandlers)
        if (record->eventClass == eventClass && record->eventKind == eventKind &&
            record->callback == callback && record->refcon == refcon)
            return nullptr;
    auto* record = new HandlerRecord{this, callback, refcon, static_cast<uint32_t>(eventClass),
                                     static_cast<uint32_t>(eventKind)};
    fHandlers.push_back(record);
    return record;
}
