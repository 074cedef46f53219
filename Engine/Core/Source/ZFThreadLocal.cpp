#include "ZFThreadLocal.h"
#include "ZFMutex.h"

#include <algorithm>

namespace {

// Never destroyed, like the region that guards it, so that keys held in static
// objects can still unregister during process exit.
std::vector<ZFThreadLocal*>& KeyRegistry() {
    static auto* registry = new std::vector<ZFThreadLocal*>;
    return *registry;
}

[[maybe_unused]] const bool sKeyRegistryCreated = (KeyRegistry(), true);

} // namespace

ZFThreadLocal::ZFThreadLocal(Cleanup cleanup) : fKey(), fCleanup(cleanup) {
    // The clean-up routine doubles as the key's destructor, so a thread's value
    // is destroyed when that thread ends instead of leaking.
    pthread_key_create(&fKey, cleanup);

    ZFCriticalRegion& region = ZFCriticalRegion::Registry();
    region.Enter();
    KeyRegistry().push_back(this);
    region.Exit();
}

ZFThreadLocal::~ZFThreadLocal() {
    ZFCriticalRegion& region = ZFCriticalRegion::Registry();
    region.Enter();
    auto& registry = KeyRegistry();
    registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
    region.Exit();
    pthread_key_delete(fKey);
}

void* ZFThreadLocal::Get() const {
    return pthread_getspecific(fKey);
}

void ZFThreadLocal::Set(void* value) {
    pthread_setspecific(fKey, value);
}

std::vector<ZFThreadLocal*> ZFThreadLocal::GetRegistry() {
    ZFCriticalRegion& region = ZFCriticalRegion::Registry();
    region.Enter();
    std::vector<ZFThreadLocal*> copy = KeyRegistry();
    region.Exit();
    return copy;
}
