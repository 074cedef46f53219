// ZFAnimator: runs many animations at once on one thread, driven by one
// repeating timer on the main run loop. The timer runs at the shortest
// interval among the active animations and is re-made only when that changes;
// it stops when no animation is left. One animator per thread, made on first
// use and destroyed (releasing its animations) when the thread ends.
#pragma once

#include <cstdint>
#include <vector>

#include "ZFAnimation.h"
#include "ZFTimer.h"
#include "ZRKSmartPtr.h"

class ZFAnimator {
public:
    using AnimationList = std::vector<ZRK::SmartPtr<ZFAnimation>>;
    using PassCallback = void (*)(void* refcon);

    ~ZFAnimator();

    // The calling thread's animator, made on first use.
    static ZFAnimator* GetCurrent();

    // Puts the animation on this animator, which keeps a reference. Nothing
    // when it is already on an animator or already started.
    void Start(const ZRK::SmartPtr<ZFAnimation>& animation);

    // One pass over the list: steps what is due, finishes what ended, drops
    // what is no longer active. True while animations remain; shortest is
    // then the shortest interval among the active ones, else 0.
    static bool StepAll(AnimationList& animations, int32_t& shortest);
    // The shortest interval of the active animations; INT32_MAX when none.
    static int32_t ShortestInterval(const AnimationList& animations);
    // Runs the animations to their ends on the calling thread, blocking; the
    // callback runs after every pass.
    static void RunUntilDone(const AnimationList& animations, PassCallback callback = nullptr,
                             void* refcon = nullptr);

    const AnimationList& GetAnimations() const { return fAnimations; }
    bool IsTimerRunning() const { return fTimerRunning; }
    // The interval of the running timer, in milliseconds; 0 when none runs.
    int32_t GetTimerInterval() const;

private:
    ZFAnimator() = default;
    void ReplaceTimer(int32_t intervalMs);
    static void Tick(const ZRK::SmartPtr<ZFTimer>& timer, void* refcon);

    ZRK::SmartPtr<ZFTimer> fTimer;
    AnimationList fAnimations;
    bool fTimerRunning = false;
    int32_t fTimerInterval = 0;
};
