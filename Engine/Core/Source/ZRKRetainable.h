// Intrusive reference counting. A new object starts with a count of 1; the
// release that brings the count to 0 deletes the object through its virtual
// destructor, so the most derived destructor runs.
#pragma once

#include <cstdint>

#include "ZFMutex.h"

namespace ZRK {

// Counted without a lock: objects of such classes belong to one thread at a time.
class Retainable {
public:
    Retainable() = default;
    virtual ~Retainable() = default;
    Retainable(const Retainable&) = delete;
    Retainable& operator=(const Retainable&) = delete;

    void Retain() { ++fRetainCount; }
    void Release() {
        if (--fRetainCount == 0)
            delete this;
    }

    uint32_t GetRetainCount() const { return fRetainCount; }

private:
    uint32_t fRetainCount = 1;
};

// Counted under a lock of its own, so references may be taken and dropped on
// any thread. The object lock is free for the subclass to guard its own state;
// the count lock is a leaf lock and the object is never destroyed while it is held.
class TSRetainable {
public:
    TSRetainable();
    virtual ~TSRetainable();
    TSRetainable(const TSRetainable&) = delete;
    TSRetainable& operator=(const TSRetainable&) = delete;

    void Retain();
    void Release();

    uint32_t GetRetainCount() const;

protected:
    ZFMutex fObjectLock;

private:
    mutable ZFMutex fCountLock;
    uint32_t fRetainCount;
};

} // namespace ZRK
