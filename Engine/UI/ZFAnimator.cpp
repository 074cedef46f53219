/*
 * Runs animations in passes. Start appends to the thread's list and makes sure a timer runs; each
 * timer tick hands that list to StepAll, which steps what is due, finishes what ended and sweeps
 * out what is inactive. RunUntilDone drives the same StepAll from a sleeping loop over a private
 * list, with no timer and no back pointers. The timer is replaced only when the shortest interval
 * differs from the stored fTimerInterval.
 */
#include "ZFAnimator.h"

#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

#include "ZFThreadLocal.h"

namespace {

void DestroyAnimator(void* value) {
    delete static_cast<ZFAnimator*>(value);
}

ZFThreadLocal* sAnimatorSlot = nullptr;
std::once_flag sAnimatorSlotOnce;

} // namespace

ZFAnimator::~ZFAnimator() {
    // The timer carries this object as a bare pointer, so it has to stop before the object goes.
    if (fTimer)
        fTimer->Stop();
    fTimer = nullptr;
    // Animations can outlive the animator through other references, so their back pointers are
    // cleared; Removed is not called here.
    for (auto& animation : fAnimations)
        animation->fAnimator = nullptr;
}

ZFAnimator* ZFAnimator::GetCurrent() {
    // The slot is shared by the process, while its value is per thread; call_once keeps two first
    // callers from making two slots.
    std::call_once(sAnimatorSlotOnce, [] { sAnimatorSlot = new ZFThreadLocal(&DestroyAnimator); });
    auto* animator = static_cast<ZFAnimator*>(sAnimatorSlot->Get());
    if (!animator) {
        animator = new ZFAnimator();
        sAnimatorSlot->Set(animator);
    }
    return animator;
}

int32_t ZFAnimator::GetTimerInterval() const {
    return fTimer ? static_cast<int32_t>(fTimer->GetInterval() * 1000 + 0.5) : 0;
}

void ZFAnimator::ReplaceTimer(int32_t intervalMs) {
    if (fTimer)
        fTimer->Stop();
    fTimer = ZFTimer::Make(intervalMs / 1000.0, true, &ZFAnimator::Tick, this);
}

void ZFAnimator::Start(const ZRK::SmartPtr<ZFAnimation>& animation) {
    if (!animation || animation->fAnimator || animation->fStarted)
        return;
    fAnimations.push_back(animation);
    animation->fAnimator = this;
    animation->Schedule(ZFAnimation::Now());
    if (fTimerRunning) {
        // The new animation is already in the list, so its own interval counts here.
        int32_t shortest = ShortestInterval(fAnimations);
        if (shortest != fTimerInterval) {
            fTimerInterval = shortest;
            ReplaceTimer(shortest);
        }
    } else {
        fTimerInterval = 0;
        ReplaceTimer(animation->GetSafeInterval());
        fTimerRunning = true;
    }
    animation->Added();
}

int32_t ZFAnimator::ShortestInterval(const AnimationList& animations) {
    int32_t shortest = INT32_MAX;
    for (const auto& animation : animations) {
        // A killed animation must not hold the timer at its faster rate.
        if (animation->fActive)
            shortest = std::min(shortest, animation->GetSafeInterval());
    }
    return shortest;
}

bool ZFAnimator::StepAll(AnimationList& animations, int32_t& shortest) {
    uint64_t now = ZFAnimation::Now();
    // Steps and hooks may start animations and so change the list; the copy keeps this loop valid
    // and its animations alive.
    AnimationList snapshot = animations;
    AnimationList finished;
    for (const auto& animation : snapshot) {
        // fInStep keeps a pass entered from inside a step or callback from stepping the same
        // animation again.
        if (!animation->fActive || animation->fInStep || now < animation->fNextTime)
            continue;
        animation->fInStep = true;
        if (!animation->fStarted) {
            animation->Schedule(now);
            animation->Begin();
            animation->fStarted = true;
        }
        // The next due time counts from this pass: stepped at 1000 with interval 16, it is due at
        // 1016, and a tick as late as 1040 still gives one step, with no catching up.
        if (animation->Step())
            animation->fNextTime = now + static_cast<uint64_t>(animation->GetSafeInterval());
        else
            finished.push_back(animation);
        animation->fInStep = false;
    }
    for (const auto& animation : finished) {
        animation->fInStep = true;
        animation->fActive = false;
        animation->Finish();
        animation->fInStep = false;
    }
    // Sweep the real list: a hook or callback may have changed it meanwhile.
    for (size_t i = 0; i < animations.size();) {
        // This reference keeps the animation alive through Removed once the list has let go of it.
        ZRK::SmartPtr<ZFAnimation> animation = animations[i];
        if (animation->fActive) {
            ++i;
            continue;
        }
        animations.erase(animations.begin() + static_cast<std::ptrdiff_t>(i));
        if (animation->fAnimator) {
            animation->Removed();
            animation->fAnimator = nullptr;
        }
        // Resetting both flags lets the same animation be started again.
        animation->fStarted = false;
        animation->fActive = true;
    }
    if (animations.empty()) {
        shortest = 0;
        return false;
    }
    shortest = ShortestInterval(animations);
    return true;
}

void ZFAnimator::Tick(const ZRK::SmartPtr<ZFTimer>& timer, void* refcon) {
    (void)timer;
    auto* animator = static_cast<ZFAnimator*>(refcon);
    int32_t shortest = 0;
    if (StepAll(animator->fAnimations, shortest)) {
        // Every remaining animation may have been killed: keep ticking at the
        // last interval until the next pass drops them.
        if (shortest == INT32_MAX)
            return;
        if (shortest != animator->fTimerInterval) {
            animator->fTimerInterval = shortest;
            animator->ReplaceTimer(shortest);
        }
    } else {
        animator->fTimerRunning = false;
        animator->fTimerInterval = 0;
        if (animator->fTimer)
            animator->fTimer->Stop();
        animator->fTimer = nullptr;
    }
}

void ZFAnimator::RunUntilDone(const AnimationList& animations, PassCallback callback,
                              void* refcon) {
    AnimationList copy = animations;
    for (;;) {
        int32_t shortest = 0;
        if (!StepAll(copy, shortest))
            break;
        // The pass that empties the list leaves the loop before this callback.
        if (callback)
            callback(refcon);
        // With only killed animations left, a short sleep leads to the pass that drops them.
        if (shortest == INT32_MAX)
            shortest = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(shortest));
    }
}
