// Everything that moves, fades, resizes or slides is a ZFAnimation: stepped in
// time until it reports that it is done. Animations are time-based, not
// frame-based: each step reads the clock and computes the value for the
// elapsed time, so a late tick only makes an animation coarser, never slower.
//
// An animation runs either alone, blocking (RunSynchronously), or with others
// on its thread's animator (ZFAnimator), which holds one reference to each
// animation it runs. Clearing the active flag (Kill) stops an animation on the
// animator at its next pass, without Finished and without the done callback.
#pragma once

#include <cstdint>

#include "ZFGeometry.h"
#include "ZRKSmartPtr.h"

class ZFAnimator;

class ZFAnimation : public ZRK::Retainable {
public:
    enum Ease : int32_t {
        kEaseLinear = 0,
        kEaseIn = 1,
        kEaseOut = 2,
        kEaseInOut = 3,
        kEaseBackOut = 4,
    };

    using DoneCallback = void (*)(const ZRK::SmartPtr<ZFAnimation>& animation, void* refcon);

    ZFAnimation() = default;
    ~ZFAnimation() override = default;

    // Called once, just before the first step on an animator.
    virtual void Begin() {}
    // The step interval in milliseconds.
    virtual int32_t GetInterval() = 0;
    // Advances to the current time and applies the value; true while running.
    virtual bool Step() = 0;
    // After the last step, before the done callback.
    virtual void Finished() {}
    // Put on an animator; dropped by it.
    virtual void Added() {}
    virtual void Removed() {}

    // The interval the schedulers use: GetInterval, with anything below 1 ms
    // taken as 1 ms so that no animation can make a timer spin or stall.
    int32_t GetSafeInterval();
    // A script's interval in milliseconds as a usable interval: numbers that
    // are not finite or below 1 give 1, huge ones the largest interval.
    static int32_t ClampInterval(double milliseconds);

    void Schedule(uint64_t now);
    void Finish();
    // Runs this animation to its end on the calling thread, blocking. Nothing
    // when it has already started.
    void RunSynchronously();

    void SetDoneCallback(DoneCallback callback, void* refcon) {
        fDoneCallback = callback;
        fRefcon = refcon;
    }
    // Stops the animation at the animator's next pass.
    void Kill() { fActive = false; }

    bool IsActive() const { return fActive; }
    bool IsDone() const { return fDone; }
    bool IsStarted() const { return fStarted; }
    ZFAnimator* GetAnimator() const { return fAnimator; }
    uint64_t GetStartTime() const { return fStartTime; }

    static double Ease(double from, double to, double t, int32_t kind);
    static ZFPoint EasePoint(const ZFPoint& from, const ZFPoint& to, double t, int32_t kind);
    static ZFSize EaseSize(const ZFSize& from, const ZFSize& to, double t, int32_t kind);
    // The easing of slides: kinds 1 to 3 as Ease, every other kind linear.
    static double SlideEase(double from, double to, double t, int32_t kind);
    // The animation clock in milliseconds (monotonic).
    static uint64_t Now();

private:
    friend class ZFAnimator;

    ZFAnimator* fAnimator = nullptr;
    uint64_t fNextTime = 0;
    bool fActive = true;
    bool fDone = false;
    bool fStarted = false;
    bool fInStep = false;
    uint64_t fStartTime = 0;
    DoneCallback fDoneCallback = nullptr;
    void* fRefcon = nullptr;
};
