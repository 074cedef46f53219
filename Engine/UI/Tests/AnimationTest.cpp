/*
 * Runs animations on the real GLib main loop and checks what they leave behind: end values, hook
 * order, timer interval and the number of live views. Tests either start animations on the current
 * animator and pump the loop with SpinUntil until AnimatorIdle holds, or hand them to
 * RunUntilDone, which returns once they are done. The animator is shared between tests, so a test
 * that starts something on it waits for idle before it ends; leftovers would upset the next test's
 * timer and list checks. ProbeAnimation logs its hooks as letters, so their order can be compared
 * as one string.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "ViewTestSupport.h"
#include "ZFAnimationTemplates.h"
#include "ZFAnimator.h"

namespace {

// Runs the default main context until done() or the time runs out.
template <class F> bool SpinUntil(F done, int timeoutMs = 5000) {
    // The steady clock keeps the deadline right even if the system time is changed during a test.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        // The deadline is looked at only after done() has said no, so a condition that already
        // holds succeeds whatever the timeout.
        if (std::chrono::steady_clock::now() > until)
            return false;
        // FALSE makes the iteration non-blocking. A blocking one could wait forever when no timer
        // is armed, and the deadline would never be checked.
        g_main_context_iteration(nullptr, FALSE);
        // The short sleep avoids a busy loop yet stays well under 1 ms, the shortest timer
        // interval used here.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Both halves matter: an empty list with a timer still running would mean the animator goes on
// waking the loop for nothing.
bool AnimatorIdle() {
    return ZFAnimator::GetCurrent()->GetAnimations().empty() &&
           !ZFAnimator::GetCurrent()->IsTimerRunning();
}

// An animation of a given interval and duration that records its hooks.
class ProbeAnimation : public ZFAnimation {
public:
    ProbeAnimation(int32_t interval, uint64_t duration)
        : fInterval(interval), fDuration(duration) {}
    int32_t GetInterval() override { return fInterval; }
    // Returning true asks for another step. With a start time of 100 and a duration of 20, steps
    // at 100 to 119 return true and the one at 120 ends the animation.
    bool Step() override {
        ++steps;
        return Now() < GetStartTime() + fDuration;
    }
    void Begin() override { log += "B"; }
    // "F" is logged before the restart, so a second run caused by it would show as extra letters
    // after the F.
    void Finished() override {
        log += "F";
        if (restartFromHook)
            ZFAnimator::GetCurrent()->Start(ZRK::SmartPtr<ZFAnimation>::make_ref(this));
    }
    void Added() override { log += "A"; }
    void Removed() override { log += "R"; }

    int32_t fInterval;
    uint64_t fDuration;
    int steps = 0;
    std::string log;
    bool restartFromHook = false;
};

// A target for SlideAnimation that keeps every position it is given and counts the step callbacks,
// so the two can be compared.
struct Slider : ZRK::Retainable {
    void SetXY(float x, float y) { points.emplace_back(x, y); }
    void Done() { ++completions; }
    std::vector<ZFPoint> points;
    int completions = 0;
};

} // namespace

TEST(Easing, SamplePointsOfEveryKind) {
    struct Row {
        int kind;
        double at25, at50, at75;
    };
    // Values between 0 and 100 at a quarter, half and three quarters of the time. Kind 1 follows 1
    // - cos, so half gives 100 * (1 - cos 45°) = 29.2893; kind 2 follows sin and gives 70.7107.
    // Kind 4 passes the end value and comes back: 108.7698 at half.
    const Row rows[] = {
        {0, 25, 50, 75},           {1, 7.612, 29.2893, 61.7317},    {2, 38.2683, 70.7107, 92.388},
        {3, 14.6447, 50, 85.3553}, {4, 81.741, 108.7698, 106.4137}, {7, 25, 50, 75},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        EXPECT_NEAR(ZFAnimation::Ease(0, 100, 0.25, r.kind), r.at25, 1e-3);
        EXPECT_NEAR(ZFAnimation::Ease(0, 100, 0.5, r.kind), r.at50, 1e-3);
        EXPECT_NEAR(ZFAnimation::Ease(0, 100, 0.75, r.kind), r.at75, 1e-3);
        // The ends are compared exactly, with a start other than 0, so neither rounding nor a
        // curve that ignores its start value can slip through.
        EXPECT_EQ(ZFAnimation::Ease(3, 100, 0.0, r.kind), 3);
        EXPECT_EQ(ZFAnimation::Ease(3, 100, 1.0, r.kind), 100);
    }
    // Each coordinate is eased on its own, also downwards: y goes from 100 to 0 and has covered
    // 70.7107 at half time, leaving 29.2893.
    ZFPoint p = ZFAnimation::EasePoint(ZFPoint(0, 100), ZFPoint(100, 0), 0.5, 2);
    EXPECT_NEAR(p.x, 70.7107, 1e-3);
    EXPECT_NEAR(p.y, 29.2893, 1e-3);
    ZFSize s = ZFAnimation::EaseSize(ZFSize(0, 0), ZFSize(10, 20), 0.5, 0);
    EXPECT_EQ(s, ZFSize(5, 10));
    // SlideEase treats kind 4 as a straight line, where Ease would give 108.7698 for the same
    // arguments.
    EXPECT_NEAR(ZFAnimation::SlideEase(0, 100, 0.5, 4), 50, 1e-9);
}

TEST(Easing, IntervalsAreNeverBelowOneMillisecond) {
    // Infinity falls back to 1 like NaN instead of counting as a very large interval; finite
    // values are cut to whole milliseconds and capped at INT32_MAX.
    EXPECT_EQ(ZFAnimation::ClampInterval(std::nan("")), 1);
    EXPECT_EQ(ZFAnimation::ClampInterval(INFINITY), 1);
    EXPECT_EQ(ZFAnimation::ClampInterval(-5), 1);
    EXPECT_EQ(ZFAnimation::ClampInterval(0.5), 1);
    EXPECT_EQ(ZFAnimation::ClampInterval(16.7), 16);
    EXPECT_EQ(ZFAnimation::ClampInterval(1e12), INT32_MAX);

    // An animation that asks for no interval still runs on a 1 ms timer.
    auto probe = ZRK::SmartPtr<ProbeAnimation>(new ProbeAnimation(0, 20));
    ZFAnimator::GetCurrent()->Start(probe);
    // The loop has not run since Start, so the interval must already be set by Start itself.
    EXPECT_EQ(ZFAnimator::GetCurrent()->GetTimerInterval(), 1);
    ASSERT_TRUE(SpinUntil(AnimatorIdle));
    EXPECT_EQ(probe->log, "ABFR");
}

TEST(Animator, FadeReachesItsEndOnTheMainLoop) {
    auto view = MakeView();
    auto fade = ZFFadeAnimation<ZFView>::Make(view, 0, 200, 60, ZFAnimation::kEaseLinear);
    int done = 0;
    // A lambda without captures converts to a plain function pointer, so the counter travels
    // through refcon. It has to outlive both runs of the fade.
    fade->SetDoneCallback(
        [](const ZRK::SmartPtr<ZFAnimation>& a, void* refcon) {
            EXPECT_TRUE(a->IsDone());
            ++*static_cast<int*>(refcon);
        },
        &done);
    ZFAnimator::GetCurrent()->Start(fade);
    ZFAnimator::GetCurrent()->Start(fade); // already on the animator: nothing
    EXPECT_EQ(ZFAnimator::GetCurrent()->GetAnimations().size(), 1u);
    std::vector<int> seen;
    ASSERT_TRUE(SpinUntil([&] {
        // Samples taken before the fade has started would hold the view's earlier opacity and
        // could break the sorted check below.
        if (fade->IsStarted())
            seen.push_back(view->GetOpacity());
        return AnimatorIdle();
    }));
    EXPECT_EQ(view->GetOpacity(), 200);
    EXPECT_EQ(done, 1);
    // Neighbouring samples may be equal, because the loop is polled more often than the fade
    // steps, but a linear fade upwards must never drop.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(fade->GetAnimator(), nullptr);
    EXPECT_TRUE(fade->IsActive());

    // Dropped by the animator, it can be started again.
    view->SetOpacity(0);
    ZFAnimator::GetCurrent()->Start(fade);
    ASSERT_TRUE(SpinUntil(AnimatorIdle));
    EXPECT_EQ(view->GetOpacity(), 200);
    // The callback stays registered after the first run, so the same counter goes on to 2.
    EXPECT_EQ(done, 2);
}

TEST(Animator, KilledAnimationStopsWithoutFinishing) {
    auto view = MakeView();
    // Ten seconds is longer than SpinUntil waits, so the animator can become idle in time only
    // because of Kill.
    auto fade = ZFFadeAnimation<ZFView>::Make(view, 0, 255, 10000, ZFAnimation::kEaseLinear);
    int done = 0;
    fade->SetDoneCallback([](const ZRK::SmartPtr<ZFAnimation>&, void* r) { ++*(int*)r; }, &done);
    ZFAnimator::GetCurrent()->Start(fade);
    ASSERT_TRUE(SpinUntil([&] { return fade->IsStarted(); }));
    fade->Kill();
    ASSERT_TRUE(SpinUntil(AnimatorIdle));
    EXPECT_EQ(done, 0);
    // Kill leaves the opacity where it was and does not jump to the end value.
    EXPECT_LT(view->GetOpacity(), 255);
}

TEST(Animator, TimerFollowsTheShortestInterval) {
    auto fast = ZRK::SmartPtr<ProbeAnimation>(new ProbeAnimation(16, 80));
    auto slow = ZRK::SmartPtr<ProbeAnimation>(new ProbeAnimation(50, 400));
    ZFAnimator* animator = ZFAnimator::GetCurrent();
    // The slow animation goes first, so starting the fast one has to shorten a timer that is
    // already set to 50 ms.
    animator->Start(slow);
    animator->Start(fast);
    EXPECT_EQ(animator->GetTimerInterval(), 16);
    // The durations, 80 and 400, leave a stretch in which only the slow animation remains, and the
    // timer must then relax to its 50 ms.
    ASSERT_TRUE(SpinUntil([&] { return fast->GetAnimator() == nullptr; }));
    EXPECT_EQ(animator->GetTimerInterval(), 50);
    ASSERT_TRUE(SpinUntil(AnimatorIdle));
    EXPECT_EQ(animator->GetTimerInterval(), 0);
    EXPECT_EQ(fast->log, "ABFR");
}

TEST(Animator, StartFromItsOwnFinishedHookHasNoEffect) {
    auto probe = ZRK::SmartPtr<ProbeAnimation>(new ProbeAnimation(1, 5));
    probe->restartFromHook = true;
    ZFAnimator::GetCurrent()->Start(probe);
    ASSERT_TRUE(SpinUntil(AnimatorIdle));
    // Finished runs before Removed, so the animation is still on the animator when the hook calls
    // Start. The call is ignored like any double start, and no second A or B appears.
    EXPECT_EQ(probe->log, "ABFR");
}

TEST(Animator, RunUntilDoneAndRunSynchronously) {
    auto a = ZRK::SmartPtr<ProbeAnimation>(new ProbeAnimation(2, 30));
    auto b = ZRK::SmartPtr<ProbeAnimation>(new ProbeAnimation(5, 10));
    int passes = 0;
    // The call blocks until both animations are done, although they differ in interval and
    // duration; the callback gets &passes as its refcon.
    ZFAnimator::RunUntilDone(
        {a, b}, [](void* r) { ++*static_cast<int*>(r); }, &passes);
    EXPECT_GT(passes, 0);
    EXPECT_EQ(a->log, "BF"); // never on an animator: no Added/Removed
    EXPECT_TRUE(a->IsDone() && b->IsDone());

    // A view fades and moves synchronously, reaching the exact end values.
    FakeWindow window;
    auto root = MakeContainer();
    auto view = MakeView();
    root->AddSubview(view.get());
    root->SetWindow(&window);
    view->Fade(255, 10, 30);
    EXPECT_EQ(view->GetOpacity(), 10);
    view->MoveTo(40, -20, 30);
    EXPECT_EQ(view->GetPosition(), ZFPoint(40, -20));
    EXPECT_GT(window.updates, 0);
    view->SetVisible(false);
    // The count is taken before the hidden move, so the later comparison shows that a hidden view
    // asks for no window update.
    int updates = window.updates;
    view->MoveTo(1, 2, 1000); // hidden: moved at once
    EXPECT_EQ(view->GetPosition(), ZFPoint(1, 2));
    EXPECT_EQ(window.updates, updates);
    // The window is a local that the tree knows by plain pointer, so the tree is detached before
    // the window goes away.
    root->SetWindow(nullptr);
}

// With no duration there is no fraction of time to ease over, so even the overshooting kind must
// land exactly on 99.
TEST(Animator, ZeroDurationEndsInItsFirstStep) {
    auto view = MakeView();
    auto fade = ZFFadeAnimation<ZFView>::Make(view, 0, 99, 0, ZFAnimation::kEaseBackOut);
    ZFAnimator::RunUntilDone({fade});
    EXPECT_EQ(view->GetOpacity(), 99);
}

TEST(Animator, SlidesMoveInWholeNumbers) {
    auto slider = ZRK::SmartPtr<Slider>(new Slider);
    auto slide =
        SlideAnimation<Slider>::Make(slider, ZFPoint(0, 0), ZFPoint(101, 33), 40,
                                     ZFAnimation::kEaseBackOut, &Slider::Done, &Slider::SetXY);
    ZFAnimator::RunUntilDone({slide});
    ASSERT_GE(slider->points.size(), 2u);
    for (const ZFPoint& p : slider->points) {
        // Half way to (101, 33) is (50.5, 16.5); the setter must still receive whole numbers.
        EXPECT_EQ(p.x, std::floor(p.x));
        EXPECT_LE(p.x, 101); // back-out is linear for slides: no overshoot
    }
    EXPECT_EQ(slider->points.back(), ZFPoint(101, 33));
    // One position is set without a step callback, hence one completion fewer than points.
    EXPECT_EQ(static_cast<size_t>(slider->completions), slider->points.size() - 1);
}

TEST(Animator, ResizeHandsEveryStepToTheSetter) {
    struct Dock : ZRK::Retainable {
        void SetSize(float w, float h) { last = ZFSize(w, h); }
        void Stepped() { ++steps; }
        ZFSize last;
        int steps = 0;
    };
    auto dock = ZRK::SmartPtr<Dock>(new Dock);
    auto resize =
        ZFResizeAnimation<Dock>::Make(dock, ZFSize(10, 10), ZFSize(200, 50), 20,
                                      ZFAnimation::kEaseOut, &Dock::SetSize, &Dock::Stepped);
    ZFAnimator::RunUntilDone({resize});
    EXPECT_EQ(dock->last, ZFSize(200, 50));
    EXPECT_GT(dock->steps, 0);
}

// Trees dropped by everything but their running animations are freed when
// the animations end or are killed: nothing holds a cycle.
TEST(Animator, TenThousandDroppedTreesWithRunningAnimationsLeaveNothing) {
    // The count covers views from the whole process, so the test compares with a baseline instead
    // of with zero.
    int32_t before = ZFView::GetLiveCount();
    std::vector<ZRK::SmartPtr<ZFAnimation>> killed;
    for (int i = 0; i < 10000; ++i) {
        auto root = MakeContainer();
        auto box = MakeContainer();
        auto leaf = MakeView();
        root->AddSubview(box.get());
        box->AddSubview(leaf.get());
        leaf->GetStyle()->SetProperty(ZFString("color"), ZFStyleValue(ZFColor(255, 1, 2, 3)));
        // Odd rounds fade for 20 ms and end by themselves. Even rounds would take 100 seconds,
        // longer than the wait below, so they can go away only by being killed.
        auto fade = ZFFadeAnimation<ZFView>::Make(leaf, 0, 255, i % 2 ? 20 : 100000, 0);
        auto move = ZFMoveAnimation<ZFView>::Make(box, ZFPoint(), ZFPoint(5, 5), 10, 3,
                                                  &ZFView::UpdateWindow);
        ZFAnimator::GetCurrent()->Start(fade);
        ZFAnimator::GetCurrent()->Start(move);
        if (i % 2 == 0)
            killed.push_back(fade);
    }
    // Shows that the running animations do keep their views alive; without this the final count
    // would prove little.
    EXPECT_GT(ZFView::GetLiveCount(), before);
    for (auto& a : killed)
        a->Kill();
    // The vector holds references of its own, which would keep the killed fades and their leaves
    // alive past the final count.
    killed.clear();
    ASSERT_TRUE(SpinUntil(AnimatorIdle, 60000));
    EXPECT_EQ(ZFView::GetLiveCount(), before);
}
