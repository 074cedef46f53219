/*
 * Tests the lock, condition and thread-local wrappers with real threads. The mutex and region
 * tests let several threads change plain variables, so that missing exclusion shows in the final
 * numbers. In the condition tests the lock is held around each wait and signal, and the awaited
 * state is guarded by that same lock. The thread-local tests share gCleaned, which they set to
 * zero before starting their threads.
 */
#include "ZFMutex.h"
#include "ZFThreadLocal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

TEST(ZFMutex, SerialisesIncrementsFromManyThreads) {
    ZFMutex mutex;
    // A plain long: only the mutex keeps two threads from reading the same old value and losing an
    // increment.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                mutex.Lock();
                ++counter;
                mutex.Unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    // Read without the lock, which is sound because the joins order every thread's writes before
    // this line.
    EXPECT_EQ(counter, 8 * 20000);
}

TEST(ZFCriticalRegion, RegistryRegionExcludesOtherThreads) {
    ZFCriticalRegion& region = ZFCriticalRegion::Registry();
    EXPECT_EQ(&region, &ZFCriticalRegion::Registry());
    int inside = 0, maxInside = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                region.Enter();
                // With exclusion ++inside is 1 each time. A second thread inside would make it 2,
                // and the maximum would remember that after both had left.
                maxInside = std::max(maxInside, ++inside);
                --inside;
                region.Exit();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(maxInside, 1);
}

TEST(ZFCondition, TimedWaitsTimeOut) {
    ZFCondition cond;
    cond.Lock();
    EXPECT_EQ(cond.Wait(0), ETIMEDOUT);
    EXPECT_EQ(cond.Wait(-5), ETIMEDOUT); // negative limits other than -1 do not block

    auto start = std::chrono::steady_clock::now();
    // The lock is given up during the wait and held again on return, also after a time-out, so the
    // Unlock below is needed either way.
    int rc = cond.Wait(250);
    auto elapsed = std::chrono::steady_clock::now() - start;
    cond.Unlock();
    EXPECT_EQ(rc, ETIMEDOUT);
    // Only a lower bound is checked, as a busy machine may wake the thread much later.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));

    // A limit with more than a second of milliseconds carries into the seconds.
    cond.Lock();
    start = std::chrono::steady_clock::now();
    // 1999 ms is 1 s and 999 ms. Starting at 10.5 s the limit is 12.499 s, so the fraction has to
    // carry.
    rc = cond.Wait(1999);
    elapsed = std::chrono::steady_clock::now() - start;
    cond.Unlock();
    EXPECT_EQ(rc, ETIMEDOUT);
    EXPECT_GE(elapsed, std::chrono::milliseconds(1999));
}

TEST(ZFCondition, ProducerWakesConsumerWithoutLosingItems) {
    // The canonical arrangement: state guarded by the condition's own mutex.
    ZFCondition cond;
    std::vector<int> queue;
    bool done = false;
    std::vector<int> taken;

    std::thread consumer([&] {
        cond.Lock();
        for (;;) {
            // The state is tested before each wait, because a signal sent while nobody waits is
            // not remembered, and after it, because a wait may return without a signal.
            while (queue.empty() && !done)
                EXPECT_EQ(cond.Wait(-1), 0);
            // The flag counts only once the queue is empty, so items pushed before it was set are
            // still taken.
            if (queue.empty() && done)
                break;
            taken.push_back(queue.front());
            queue.erase(queue.begin());
        }
        cond.Unlock();
    });
    for (int i = 0; i < 100; ++i) {
        cond.Lock();
        queue.push_back(i);
        // One wake-up may stand for several items; the consumer empties the queue before it waits
        // again, so none is left behind.
        cond.Signal();
        cond.Unlock();
    }
    cond.Lock();
    done = true;
    // Without this signal a consumer already waiting on an empty queue would sleep on and the join
    // would not return.
    cond.Signal();
    cond.Unlock();
    consumer.join();

    ASSERT_EQ(taken.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(taken[i], i);
}

TEST(ZFCondition, SignalledWaitReturnsZeroBeforeTimeLimit) {
    ZFCondition cond;
    bool ready = false;
    std::atomic<bool> waiting{false};
    // Stays -1 if the waiter finds ready already set and never waits, so the 0 expected at the end
    // can only come from Wait.
    int rc = -1;
    std::thread waiter([&] {
        cond.Lock();
        waiting = true;
        // A wake-up without a signal returns 0 while ready is still false; the loop then waits
        // again. Any other result ends it.
        while (!ready) {
            rc = cond.Wait(60000);
            if (rc != 0)
                break;
        }
        cond.Unlock();
    });
    // Once the waiter has said so under the lock, taking the lock here means
    // it is inside Wait: the signal cannot come before the wait began.
    while (!waiting)
        std::this_thread::yield();
    cond.Lock();
    ready = true;
    cond.Signal();
    cond.Unlock();
    waiter.join();
    EXPECT_EQ(rc, 0);
}

namespace {
std::atomic<int> gCleaned{0};
// Owns the value it is given: adds it to the sum and deletes it, so only integers made with new
// may reach it.
void CountingCleanup(void* value) {
    gCleaned += *static_cast<int*>(value);
    delete static_cast<int*>(value);
}
} // namespace

TEST(ZFThreadLocal, ValuesArePerThreadAndCleanedWhenThreadEnds) {
    ZFThreadLocal slot(CountingCleanup);
    EXPECT_EQ(slot.Get(), nullptr);
    int mine = 0;
    slot.Set(&mine); // the main thread does not end during the test: never cleaned
    gCleaned = 0;

    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t)
        threads.emplace_back([&slot, t] {
            EXPECT_EQ(slot.Get(), nullptr); // others' values are not visible here
            slot.Set(new int(t));
            EXPECT_EQ(*static_cast<int*>(slot.Get()), t);
        });
    for (auto& t : threads)
        t.join();

    // Adding the values instead of counting calls shows that each thread's own value was cleaned
    // once: 10 in all. The main thread's value is not among them.
    EXPECT_EQ(gCleaned.load(), 1 + 2 + 3 + 4);
    EXPECT_EQ(slot.Get(), &mine);
    // Takes the address of a local variable out of the slot, since the cleanup would try to delete
    // it.
    slot.Set(nullptr);
}

TEST(ZFThreadLocal, ThreadThatSetNothingRunsNoCleanup) {
    ZFThreadLocal slot(CountingCleanup);
    gCleaned = 0;
    std::thread([&] { EXPECT_EQ(slot.Get(), nullptr); }).join();
    EXPECT_EQ(gCleaned.load(), 0);
}

TEST(ZFThreadLocal, RegistryKeepsKeysInCreationOrder) {
    // auto makes a copy, so this list stays as it was while the registry changes and can be
    // compared at the end.
    auto before = ZFThreadLocal::GetRegistry();
    {
        ZFThreadLocal first(nullptr);
        ZFThreadLocal second(CountingCleanup);
        auto during = ZFThreadLocal::GetRegistry();
        ASSERT_EQ(during.size(), before.size() + 2);
        EXPECT_EQ(during[during.size() - 2], &first);
        EXPECT_EQ(during.back(), &second);
        EXPECT_EQ(second.GetCleanup(), &CountingCleanup);
    }
    // Both slots went out of scope with the block and have to be gone from the registry, leaving
    // the older entries in their order.
    EXPECT_EQ(ZFThreadLocal::GetRegistry(), before);
}
