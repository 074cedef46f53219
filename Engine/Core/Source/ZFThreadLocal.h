// A per-thread value slot. Owners use it as a lazily filled per-thread
// singleton: Get, and when that answers null, create the thread's object and Set it.
#pragma once

#include <pthread.h>
#include <vector>

class ZFThreadLocal {
public:
    // Destroys one thread's value. Called with the value (never null) when a
    // thread that set one ends.
    using Cleanup = void (*)(void* value);

    explicit ZFThreadLocal(Cleanup cleanup);
    // Keys normally live for the whole process. Destroying one drops it from the
    // registry and frees the key; values still set on other threads are not
    // cleaned up then.
    ~ZFThreadLocal();
    ZFThreadLocal(const ZFThreadLocal&) = delete;
    ZFThreadLocal& operator=(const ZFThreadLocal&) = delete;

    // The calling thread's value, or null when it never set one.
    void* Get() const;
    void Set(void* value);

    Cleanup GetCleanup() const { return fCleanup; }

    // A snapshot of every live key, in the order of creation.
    static std::vector<ZFThreadLocal*> GetRegistry();

private:
    pthread_key_t fKey;
    Cleanup fCleanup;
};
