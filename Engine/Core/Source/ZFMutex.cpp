/*
 * Wraps pthread mutexes and a condition variable in objects that set them up on construction and
 * destroy them on destruction. A waiter calls ZFCondition's Lock, tests its state, calls Wait,
 * which gives up the mutex while asleep and holds it again on return, and finally calls Unlock.
 */
#include "ZFMutex.h"

#include <cerrno>
#include <ctime>

ZFMutex::ZFMutex() {
    pthread_mutex_init(&fMutex, nullptr);
}

ZFMutex::~ZFMutex() {
    pthread_mutex_destroy(&fMutex);
}

void ZFMutex::Lock() {
    pthread_mutex_lock(&fMutex);
}

void ZFMutex::Unlock() {
    pthread_mutex_unlock(&fMutex);
}

ZFCondition::ZFCondition() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Wait reads its deadline from this same clock; against the default realtime clock that
    // deadline would be meaningless.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&fCondition, &attr);
    pthread_condattr_destroy(&attr);
    pthread_mutex_init(&fMutex, nullptr);
}

ZFCondition::~ZFCondition() {
    pthread_mutex_destroy(&fMutex);
    pthread_cond_destroy(&fCondition);
}

void ZFCondition::Lock() {
    pthread_mutex_lock(&fMutex);
}

void ZFCondition::Unlock() {
    pthread_mutex_unlock(&fMutex);
}

int ZFCondition::Wait(int milliseconds) {
    if (milliseconds == -1)
        return pthread_cond_wait(&fCondition, &fMutex);
    if (milliseconds < 0)
        milliseconds = 0;

    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // pthread_cond_timedwait rejects a nanosecond part of a full second or more. For example, 1500
    // ms from 10.7 s gives 11 s and 1200000000 ns, carried to 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(&fCondition, &fMutex, &deadline);
}

void ZFCondition::Signal() {
    pthread_cond_signal(&fCondition);
}

ZFCriticalRegion::ZFCriticalRegion() {
    pthread_mutex_init(&fMutex, nullptr);
}

ZFCriticalRegion::~ZFCriticalRegion() {
    pthread_mutex_destroy(&fMutex);
}

void ZFCriticalRegion::Enter() {
    pthread_mutex_lock(&fMutex);
}

void ZFCriticalRegion::Exit() {
    pthread_mutex_unlock(&fMutex);
}

// Another file's static initialiser may call this before sRegistryRegionCreated is set; the local
// static then builds the region during that call.
ZFCriticalRegion& ZFCriticalRegion::Registry() {
    // Built on first use and deliberately never destroyed: it must outlive every
    // static object whose destructor might still touch the key registry.
    static ZFCriticalRegion* region = new ZFCriticalRegion;
    return *region;
}

// Create the registry region during static initialisation, before threads exist.
[[maybe_unused]] static const bool sRegistryRegionCreated = (ZFCriticalRegion::Registry(), true);
