// Locks of the core library: a plain mutex, a condition variable that carries
// its own mutex, and the process-wide critical region that guards the registry
// of thread-local keys.
#pragma once

#include <pthread.h>

// A non-recursive mutex. Locking it twice from one thread deadlocks.
class ZFMutex {
public:
    ZFMutex();
    ~ZFMutex();
    ZFMutex(const ZFMutex&) = delete;
    ZFMutex& operator=(const ZFMutex&) = delete;

    void Lock();
    void Unlock();

private:
    pthread_mutex_t fMutex;
};

// A condition variable packaged with the mutex that guards the waited-for state.
// Timed waits measure against the monotonic clock, so changing the wall clock
// neither shortens nor stretches them.
class ZFCondition {
public:
    ZFCondition();
    ~ZFCondition();
    ZFCondition(const ZFCondition&) = delete;
    ZFCondition& operator=(const ZFCondition&) = delete;

    void Lock();
    void Unlock();

    // Call with the condition's mutex held. -1 waits without limit; any other
    // value waits at most that many milliseconds (negative values count as 0).
    // Returns 0 when woken, ETIMEDOUT when the time ran out, or another error
    // code of the platform. A wake-up proves nothing: re-check the state.
    int Wait(int milliseconds);

    // Wakes one waiter, if any. Call with the condition's mutex held.
    void Signal();

private:
    pthread_cond_t fCondition;
    pthread_mutex_t fMutex;
};

// A process-wide region of mutual exclusion. The registry region exists before
// any other static object needs it and is never torn down, so keys created or
// destroyed during static destruction still find it.
class ZFCriticalRegion {
public:
    ZFCriticalRegion();
    ~ZFCriticalRegion();
    ZFCriticalRegion(const ZFCriticalRegion&) = delete;
    ZFCriticalRegion& operator=(const ZFCriticalRegion&) = delete;

    void Enter();
    void Exit();

    // The region that guards the registry of thread-local keys.
    static ZFCriticalRegion& Registry();

private:
    pthread_mutex_t fMutex;
};
