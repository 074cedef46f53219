/*
 * Keeps the timing state of an animation and computes its easing curves. Schedule sets the times,
 * in milliseconds, Step does the work of each tick, and Finish ends the run and reports it;
 * RunSynchronously drives all three on the calling thread and blocks until done.
 */
#include "ZFAnimation.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "ZFEvent.h"

// NaN and both infinities give 1, and large values are capped before the cast, which would be
// undefined out of range: 2.9 becomes 2, 3e9 becomes INT32_MAX.
int32_t ZFAnimation::ClampInterval(double milliseconds) {
    if (!std::isfinite(milliseconds) || milliseconds < 1)
        return 1;
    if (milliseconds >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(milliseconds);
}

// At least 1, since a negative interval would wrap to a huge number when cast to uint64_t.
int32_t ZFAnimation::GetSafeInterval() {
    int32_t interval = GetInterval();
    return interval < 1 ? 1 : interval;
}

void ZFAnimation::Schedule(uint64_t now) {
    fStartTime = now;
    fNextTime = now + static_cast<uint64_t>(GetSafeInterval());
    fActive = true;
    fDone = false;
}

void ZFAnimation::Finish() {
    // Both flags change before the hooks run, so Finished and the callback see an animation that
    // has ended.
    fStarted = false;
    fDone = true;
    Finished();
    if (fDoneCallback)
        fDoneCallback(ZRK::SmartPtr<ZFAnimation>::make_ref(this), fRefcon);
}

void ZFAnimation::RunSynchronously() {
    if (fStarted)
        return;
    // The caller's reference may be the only one; a done callback may drop it.
    auto self = ZRK::SmartPtr<ZFAnimation>::make_ref(this);
    Schedule(Now());
    fStarted = true;
    while (!fDone) {
        uint64_t now = Now();
        if (now >= fNextTime) {
            // The next step counts from this one, not from when it was due: with an interval of
            // 16, a step due at 1016 but run at 1040 is followed at 1056.
            if (Step())
                fNextTime = now + static_cast<uint64_t>(GetSafeInterval());
            else
                Finish();
        }
        if (!fDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(GetSafeInterval()));
    }
}

uint64_t ZFAnimation::Now() {
    return ZepGetMilliseconds();
}

double ZFAnimation::Ease(double from, double to, double t, int32_t kind) {
    // The ends are returned exactly, as the shortened pi constants would miss them slightly.
    if (t == 0.0)
        return from;
    if (t == 1.0)
        return to;
    double d = to - from;
    switch (kind) {
    case kEaseIn:
        return (from + d) - d * std::cos(t * 1.5707963);
    case kEaseOut:
        return from + d * std::sin(t * 1.5707963);
    case kEaseInOut:
        return from + d * -0.5 * (std::cos(t * 3.1415926) - 1.0);
    case kEaseBackOut: {
        double u = t - 1;
        // Overshoots before settling: from 0 to 100, t = 0.5 gives about 108.8.
        return from + d * (u * u * (u * 2.70158 + 1.70158) + 1.0);
    }
    default:
        return from + d * t;
    }
}

ZFPoint ZFAnimation::EasePoint(const ZFPoint& from, const ZFPoint& to, double t, int32_t kind) {
    return ZFPoint(static_cast<float>(Ease(from.x, to.x, t, kind)),
                   static_cast<float>(Ease(from.y, to.y, t, kind)));
}

ZFSize ZFAnimation::EaseSize(const ZFSize& from, const ZFSize& to, double t, int32_t kind) {
    return ZFSize(static_cast<float>(Ease(from.width, to.width, t, kind)),
                  static_cast<float>(Ease(from.height, to.height, t, kind)));
}

double ZFAnimation::SlideEase(double from, double to, double t, int32_t kind) {
    if (kind == kEaseIn || kind == kEaseOut || kind == kEaseInOut)
        return Ease(from, to, t, kind);
    // Back-out and unknown kinds become linear, so a slide does not run past its end.
    return Ease(from, to, t, kEaseLinear);
}
