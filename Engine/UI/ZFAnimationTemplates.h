// The small animations that fade, move, resize and slide views, windows and
// the dock. Each holds a reference to its target, so a target dropped by
// everything else while its animation still runs stays alive until the
// animation ends or is killed; the target never holds its animation, so there
// is no cycle. All of them step every millisecond; smoothness comes from the
// time-based step, not from the tick rate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ZFAnimation.h"
#include "ZFGeometry.h"
#include "ZRKSmartPtr.h"

namespace ZFAnimationDetail {

// The clamped elapsed time of a step: 0 while the clock is behind the start,
// at most the duration.
inline double Elapsed(uint64_t now, uint64_t start, uint64_t duration) {
    int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now - start));
    if (elapsed < 0)
        return 0;
    return static_cast<double>(std::min<uint64_t>(static_cast<uint64_t>(elapsed), duration));
}

// An animation of no duration is at its end from the first step.
inline double Progress(double t, uint64_t duration) {
    return duration == 0 ? 1.0 : t / static_cast<double>(duration);
}

inline int32_t TruncateOpacity(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

} // namespace ZFAnimationDetail

// Fades a target's opacity (0-255) through its SetOpacity(int32_t).
template <class T> class ZFFadeAnimation : public ZFAnimation {
public:
    static ZRK::SmartPtr<ZFFadeAnimation<T>> Make(const ZRK::SmartPtr<T>& target, int32_t from,
                                                  int32_t to, uint64_t durationMs, int32_t ease) {
        return ZRK::SmartPtr<ZFFadeAnimation<T>>(
            new ZFFadeAnimation<T>(target, from, to, durationMs, ease));
    }

    int32_t GetInterval() override { return 1; }
    bool Step() override {
        using namespace ZFAnimationDetail;
        double t = Elapsed(Now(), GetStartTime(), fDuration);
        float progress = static_cast<float>(Progress(t, fDuration));
        fTarget->SetOpacity(TruncateOpacity(Ease(fFrom, fTo, progress, fEase)));
        if (Now() >= GetStartTime() + fDuration) {
            fTarget->SetOpacity(fTo);
            return false;
        }
        return true;
    }
    T* GetTarget() const { return fTarget.get(); }

private:
    ZFFadeAnimation(const ZRK::SmartPtr<T>& target, int32_t from, int32_t to, uint64_t duration,
                    int32_t ease)
        : fFrom(from), fTo(to), fTarget(target), fDuration(duration), fEase(ease) {}

    int32_t fFrom;
    int32_t fTo;
    ZRK::SmartPtr<T> fTarget;
    uint64_t fDuration;
    int32_t fEase;
};

// Moves a target through its SetPosition(const ZFPoint&); the optional step
// member function runs after every step but the last.
template <class T> class ZFMoveAnimation : public ZFAnimation {
public:
    using StepFunction = void (T::*)();

    static ZRK::SmartPtr<ZFMoveAnimation<T>> Make(const ZRK::SmartPtr<T>& target,
                                                  const ZFPoint& from, const ZFPoint& to,
                                                  int32_t durationMs, int32_t ease,
                                                  StepFunction step = nullptr) {
        return ZRK::SmartPtr<ZFMoveAnimation<T>>(
            new ZFMoveAnimation<T>(target, from, to, durationMs, ease, step));
    }

    int32_t GetInterval() override { return 1; }
    bool Step() override {
        using namespace ZFAnimationDetail;
        uint64_t duration = static_cast<uint64_t>(std::max(fDuration, 0));
        double t = Elapsed(Now(), GetStartTime(), duration);
        fTarget->SetPosition(EasePoint(fFrom, fTo, Progress(t, duration), fEase));
        if (Now() >= GetStartTime() + duration) {
            fTarget->SetPosition(fTo);
            return false;
        }
        if (fStep)
            (fTarget.get()->*fStep)();
        return true;
    }

private:
    ZFMoveAnimation(const ZRK::SmartPtr<T>& target, const ZFPoint& from, const ZFPoint& to,
                    int32_t duration, int32_t ease, StepFunction step)
        : fFrom(from), fTo(to), fTarget(target), fDuration(duration), fEase(ease), fStep(step) {}

    ZFPoint fFrom;
    ZFPoint fTo;
    ZRK::SmartPtr<T> fTarget;
    int32_t fDuration;
    int32_t fEase;
    StepFunction fStep;
};

// Resizes a target through a setter member function taking a width and a
// height; the optional step member function runs after every step.
template <class T> class ZFResizeAnimation : public ZFAnimation {
public:
    using StepFunction = void (T::*)();
    using Setter = void (T::*)(float width, float height);

    static ZRK::SmartPtr<ZFResizeAnimation<T>> Make(const ZRK::SmartPtr<T>& target,
                                                    const ZFSize& from, const ZFSize& to,
                                                    int32_t durationMs, int32_t ease, Setter setter,
                                                    StepFunction step = nullptr) {
        return ZRK::SmartPtr<ZFResizeAnimation<T>>(
            new ZFResizeAnimation<T>(target, from, to, durationMs, ease, setter, step));
    }

    int32_t GetInterval() override { return 1; }
    bool Step() override {
        using namespace ZFAnimationDetail;
        uint64_t duration = static_cast<uint64_t>(std::max(fDuration, 0));
        double t = Elapsed(Now(), GetStartTime(), duration);
        ZFSize size = EaseSize(fFrom, fTo, Progress(t, duration), fEase);
        (fTarget.get()->*fSetter)(size.width, size.height);
        bool running = Now() < GetStartTime() + duration;
        if (!running)
            (fTarget.get()->*fSetter)(fTo.width, fTo.height);
        if (fStep)
            (fTarget.get()->*fStep)();
        return running;
    }

private:
    ZFResizeAnimation(const ZRK::SmartPtr<T>& target, const ZFSize& from, const ZFSize& to,
                      int32_t duration, int32_t ease, Setter setter, StepFunction step)
        : fFrom(from), fTo(to), fTarget(target), fDuration(duration), fEase(ease), fStep(step),
          fSetter(setter) {}

    ZFSize fFrom;
    ZFSize fTo;
    ZRK::SmartPtr<T> fTarget;
    int32_t fDuration;
    int32_t fEase;
    StepFunction fStep;
    Setter fSetter;
};

// Slides a target through a setter taking x and y, in whole numbers; the
// completion member function runs after every step but the last, and once at
// the end. Slides ease in, out or in-out; every other kind is linear.
template <class T> class SlideAnimation : public ZFAnimation {
public:
    using Completion = void (T::*)();
    using Setter = void (T::*)(float x, float y);

    static ZRK::SmartPtr<SlideAnimation<T>> Make(const ZRK::SmartPtr<T>& target,
                                                 const ZFPoint& from, const ZFPoint& to,
                                                 int32_t durationMs, int32_t ease,
                                                 Completion completion, Setter setter) {
        return ZRK::SmartPtr<SlideAnimation<T>>(
            new SlideAnimation<T>(target, from, to, durationMs, ease, completion, setter));
    }

    int32_t GetInterval() override { return 1; }
    bool Step() override {
        using namespace ZFAnimationDetail;
        uint64_t duration = static_cast<uint64_t>(std::max(fDuration, 0));
        double t = Elapsed(Now(), GetStartTime(), duration);
        double progress = Progress(t, duration);
        float x = static_cast<float>(std::floor(SlideEase(fFrom.x, fTo.x, progress, fEase)));
        float y = static_cast<float>(std::floor(SlideEase(fFrom.y, fTo.y, progress, fEase)));
        (fTarget.get()->*fSetter)(x, y);
        if (Now() >= GetStartTime() + duration) {
            (fTarget.get()->*fSetter)(fTo.x, fTo.y);
            if (fCompletion)
                (fTarget.get()->*fCompletion)();
            return false;
        }
        if (fCompletion)
            (fTarget.get()->*fCompletion)();
        return true;
    }

private:
    SlideAnimation(const ZRK::SmartPtr<T>& target, const ZFPoint& from, const ZFPoint& to,
                   int32_t duration, int32_t ease, Completion completion, Setter setter)
        : fFrom(from), fTo(to), fTarget(target), fDuration(duration), fEase(ease),
          fCompletion(completion), fSetter(setter) {}

    ZFPoint fFrom;
    ZFPoint fTo;
    ZRK::SmartPtr<T> fTarget;
    int32_t fDuration;
    int32_t fEase;
    Completion fCompletion;
    Setter fSetter;
};
