#include "ZRKRetainable.h"

namespace ZRK {

// Members are built in declaration order: the object lock, then the count lock.
// They are destroyed in the reverse order after this destructor's body.
TSRetainable::TSRetainable() : fRetainCount(1) {}

TSRetainable::~TSRetainable() = default;

void TSRetainable::Retain() {
    fCountLock.Lock();
    ++fRetainCount;
    fCountLock.Unlock();
}

void TSRetainable::Release() {
    fCountLock.Lock();
    uint32_t remaining = --fRetainCount;
    fCountLock.Unlock();
    if (remaining == 0)
        delete this;
}

uint32_t TSRetainable::GetRetainCount() const {
    fCountLock.Lock();
    uint32_t count = fRetainCount;
    fCountLock.Unlock();
    return count;
}

} // namespace ZRK
