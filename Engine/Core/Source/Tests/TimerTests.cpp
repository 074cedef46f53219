/*
 * Runs timers on GLib's default main context and checks when their callback is called. Count is
 * that callback; the Counter passed as its refcon records the calls and tells it whether to drop
 * or stop a timer. Timers fire only while the context is being iterated, so the checks on firing
 * come after one of the two loop helpers has run. The last test looks at the handler lists that
 * ZFEventTarget keeps for each thread.
 */
#include "ZFTimer.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <thread>

namespace {

struct Counter {
    int fired = 0;
    ZRK::SmartPtr<ZFTimer>* drop = nullptr; // released from inside the callback when set
    // A plain pointer that holds no reference; the test must keep the timer alive until the call
    // numbered stopAt.
    ZFTimer* stopAfter = nullptr;
    int stopAt = 0;
};

void Count(const ZRK::SmartPtr<ZFTimer>& timer, void* refcon) {
    auto* c = static_cast<Counter*>(refcon);
    ++c->fired;
    if (c->drop) {
        // The last outside reference goes; the timer must survive this call.
        c->drop->reset();
        // Forgets the pointer so that a further call would only be counted. The SmartPtr object
        // itself still exists, now empty.
        c->drop = nullptr;
        EXPECT_GE(timer->GetRetainCount(), 1u);
        EXPECT_TRUE(timer->IsRunning());
    }
    if (c->stopAfter && c->fired == c->stopAt)
        c->stopAfter->Stop();
}

// Runs the default main context (the main loop) for about `ms` milliseconds.
void RunLoopFor(int ms) {
    // The monotonic clock counts microseconds: 20 ms becomes 20000. Taken before the wake-up
    // source is made, so that source is not due before this moment.
    gint64 end = g_get_monotonic_time() + ms * 1000;
    // The iterations below block until something is dispatched. With no timer scheduled, this
    // one-shot source is what lets the last of them return.
    GSource* wake = g_timeout_source_new(ms);
    g_source_set_callback(
        wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake, g_main_context_default());
    while (g_get_monotonic_time() < end)
        g_main_context_iteration(g_main_context_default(), TRUE);
    // The source has usually removed itself by now, and destroying it again does nothing. The
    // unref then gives back the reference from its creation.
    g_source_destroy(wake);
    g_source_unref(wake);
}

// Runs the main loop until `done` holds, for at most two seconds.
template <class Pred> bool RunLoopUntil(Pred done) {
    gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    // Slices of 5 ms, so the condition is tested again soon after it comes true.
    while (!done() && g_get_monotonic_time() < end)
        RunLoopFor(5);
    return done();
}

} // namespace

TEST(ZFTimer, FiresRepeatedlyOnTheMainLoopUntilStopped) {
    Counter c;
    auto timer = ZFTimer::Make(0.01, true, &Count, &c);
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_TRUE(timer->IsScheduled());
    EXPECT_TRUE(RunLoopUntil([&] { return c.fired >= 3; }));
    timer->Stop();
    EXPECT_FALSE(timer->IsRunning());
    int before = c.fired;
    // Five intervals of 10 ms, time enough for a timer that was still scheduled to show itself.
    RunLoopFor(50);
    EXPECT_EQ(c.fired, before);
}

TEST(ZFTimer, ZeroIntervalBecomesOneMillisecondAndNegativeNeverSchedules) {
    Counter c;
    // Make turns 0 into 1 ms; SetInterval, tested further down, keeps a 0 and stops the timer.
    auto fast = ZFTimer::Make(0, true, &Count, &c);
    EXPECT_DOUBLE_EQ(fast->GetInterval(), 0.001);
    EXPECT_TRUE(fast->IsScheduled());
    EXPECT_TRUE(RunLoopUntil([&] { return c.fired >= 5; }));
    fast = nullptr;

    Counter n;
    auto negative = ZFTimer::Make(-1, true, &Count, &n);
    EXPECT_FALSE(negative->IsRunning());
    EXPECT_FALSE(negative->IsScheduled());
    // Asking a timer with a negative interval to run is ignored, not stored for later.
    negative->SetRunning(true);
    EXPECT_FALSE(negative->IsRunning());
    RunLoopFor(20);
    EXPECT_EQ(n.fired, 0);
}

TEST(ZFTimer, PauseResumeAndRunningAreIndependent) {
    Counter c;
    // A timer is scheduled only while it is running and not paused. The steps change one flag at a
    // time and check that the other stays.
    auto timer = ZFTimer::Make(0.005, false, &Count, &c);
    EXPECT_FALSE(timer->IsRunning());
    timer->Pause();
    timer->SetRunning(true);
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_TRUE(timer->IsPaused());
    EXPECT_FALSE(timer->IsScheduled());
    RunLoopFor(30);
    EXPECT_EQ(c.fired, 0);
    timer->Resume();
    EXPECT_TRUE(timer->IsScheduled());
    EXPECT_TRUE(RunLoopUntil([&] { return c.fired > 0; }));

    // Stopping keeps the paused flag alone, pausing keeps the running flag.
    timer->Pause();
    EXPECT_TRUE(timer->IsRunning());
    timer->Stop();
    EXPECT_TRUE(timer->IsPaused());
    // Clears the paused flag, but the timer was stopped meanwhile, so there is nothing to
    // schedule.
    timer->Resume();
    EXPECT_FALSE(timer->IsScheduled());
}

TEST(ZFTimer, IntervalChangesAndReset) {
    Counter c;
    auto timer = ZFTimer::Make(10, true, &Count, &c);
    // With the first interval of 10 s nothing would fire in the two seconds that RunLoopUntil
    // allows, so a call proves that the running timer was rescheduled.
    timer->SetInterval(0.005);
    EXPECT_TRUE(timer->IsScheduled());
    EXPECT_TRUE(RunLoopUntil([&] { return c.fired > 0; }));

    // 0 is kept as it is here and stops a running timer.
    timer->SetInterval(0);
    EXPECT_DOUBLE_EQ(timer->GetInterval(), 0);
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_FALSE(timer->IsScheduled());

    // Reset postpones the next firing by a full interval.
    Counter r;
    auto slow = ZFTimer::Make(0.5, true, &Count, &r);
    for (int i = 0; i < 4; ++i) {
        RunLoopFor(40);
        slow->Reset();
    }
    EXPECT_EQ(r.fired, 0);
    EXPECT_TRUE(RunLoopUntil([&] { return r.fired > 0; }));

    // Reset of a paused or stopped timer does nothing.
    slow->Pause();
    slow->Reset();
    EXPECT_FALSE(slow->IsScheduled());
    slow->Resume();
    slow->Stop();
    slow->Reset();
    EXPECT_FALSE(slow->IsScheduled());
}

TEST(ZFTimer, CallbackMayDropTheLastReference) {
    Counter c;
    // On the heap so that Count can empty it through c.drop; the SmartPtr object is deleted at the
    // end, after its timer has gone.
    auto* timer = new ZRK::SmartPtr<ZFTimer>(ZFTimer::Make(0.002, true, &Count, &c));
    c.drop = timer;
    EXPECT_TRUE(RunLoopUntil([&] { return c.fired > 0; }));
    RunLoopFor(20);
    EXPECT_EQ(c.fired, 1); // destroyed right after the call, so it never fires again
    EXPECT_FALSE(*timer);
    delete timer;
}

TEST(ZFTimer, StartedOnAnotherThreadFiresOnTheMainLoop) {
    Counter c;
    ZRK::SmartPtr<ZFTimer> timer;
    // The starting thread has ended before the loop turns, so the timer must belong to the default
    // main context and not to the thread that made it.
    std::thread starter([&] { timer = ZFTimer::Make(0.005, true, &Count, &c); });
    starter.join();
    // Set without a lock: the callback runs only inside the loop, which this same thread turns
    // later.
    c.stopAfter = timer.get();
    c.stopAt = 2;
    EXPECT_TRUE(RunLoopUntil([&] { return c.fired >= 2; }));
    RunLoopFor(30);
    EXPECT_EQ(c.fired, 2);
}

namespace {
// Neither handler does anything; their addresses are what tells them apart.
void HandlerA(void*) {}
void HandlerB(void*) {}
} // namespace

TEST(ZFEventTarget, PerThreadTargetsRefuseDuplicateHandlers) {
    ZFEventTarget::Initialize();
    auto target = ZFEventTarget::GetCurrent();
    ASSERT_TRUE(target);
    EXPECT_EQ(target, ZFEventTarget::GetCurrent());

    int refcon = 0;
    // The thread's target may already hold handlers, so the test counts from here.
    size_t before = target->GetHandlers().size();
    auto* record = target->AddHandler(7, 9, &HandlerA, &refcon);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->target, target.get());
    // Refused because all four values equal those of the first call. Each of the next three calls
    // changes just one of them and is accepted, which gives four new records.
    EXPECT_EQ(target->AddHandler(7, 9, &HandlerA, &refcon), nullptr);
    EXPECT_NE(target->AddHandler(7, 9, &HandlerB, &refcon), nullptr);
    EXPECT_NE(target->AddHandler(7, 10, &HandlerA, &refcon), nullptr);
    EXPECT_NE(target->AddHandler(7, 9, &HandlerA, nullptr), nullptr);
    EXPECT_EQ(target->GetHandlers().size(), before + 4);

    ZFEventTarget* other = nullptr;
    bool hadNone = false;
    std::thread t([&] {
        // Has to come before GetCurrent, which makes the thread's target if there is none.
        hadNone = ZFEventTarget::PeekCurrent() == nullptr;
        other = ZFEventTarget::GetCurrent().get();
    });
    t.join();
    EXPECT_TRUE(hadNone);
    // Only the addresses are compared; the other target must not be used, as its thread has ended.
    EXPECT_NE(other, target.get());
}
