/*
 * Loads pictures from resources, files and the web, and keeps those of cacheable loaders in one
 * process-wide registry. LoadCached ties the two together: it compares the source's time stamp
 * with the registered one, and calls the loader's Load only when there is no usable entry. The
 * lock guards the entries alone; loading and the release of removed or purged pictures happen
 * outside it. A web loader either waits in a nested modal loop or reports to a completion, and its
 * running request points back at it unheld, so it must be cancelled before the loader goes.
 */
#include "ZFImageLoader.h"

#include <map>

#include "ZFFileUtils.h"
#include "ZFMutex.h"
#include "ZFTimer.h"
#include "ZFWebRequest.h"
#include "ZepModalLoop.h"

namespace {

constexpr double kPurgeDelaySeconds = 5.0;

struct RegistryEntry {
    ZRK::SmartPtr<ZFImage> image;
    long stamp = 0;
};

// The entries and their lock live until exit; the purge timer is used on the
// main thread only and is never held while the lock is.
struct Registry {
    ZFMutex lock;
    std::map<ZFString, RegistryEntry> entries;
    ZRK::SmartPtr<ZFTimer> purgeTimer;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

void PurgeTimerFired(const ZRK::SmartPtr<ZFTimer>&, void*) {
    ZFImageLoader::PurgeImages();
}

} // namespace

// The registry ---------------------------------------------------------------------

ZRK::SmartPtr<ZFImage> ZFImageLoader::LoadCached(const ZRK::SmartPtr<ZFImageLoader>& loader) {
    if (!loader)
        return nullptr;
    ZRK::SmartPtr<ZFImage> result;
    long stamp = 0;
    ZFString key;
    bool cacheable = loader->IsCacheable();
    if (cacheable) {
        // The stamp is read before the load. If the file changes while it is being read, the entry
        // carries the older stamp and the next call loads again.
        stamp = loader->GetModificationTime();
        key = loader->GetKey();
        long cachedStamp = 0;
        result = FindImage(key, cachedStamp);
        // An entry stamped 100 is dropped once the source says 130. A stamp of 0, meaning unknown,
        // is never newer, so the entry stays in use.
        if (result && cachedStamp < stamp) {
            RemoveImage(key);
            result = nullptr;
        }
    }
    if (!result) {
        // A failed load is not registered, so the next call tries again.
        result = loader->Load();
        if (result && cacheable)
            StoreImage(key, result, stamp);
    }
    return result;
}

// The stamp is written only on a hit; callers set it beforehand. Each call, hit or miss, replaces
// the purge timer with a new one.
ZRK::SmartPtr<ZFImage> ZFImageLoader::FindImage(const ZFString& key, long& stamp) {
    Registry& registry = TheRegistry();
    // The purge comes five seconds after the last lookup, not periodically.
    ZRK::SmartPtr<ZFTimer> timer =
        ZFTimer::Make(kPurgeDelaySeconds, true, PurgeTimerFired, nullptr);
    ZRK::SmartPtr<ZFTimer> old = registry.purgeTimer;
    registry.purgeTimer = timer;
    if (old)
        old->Stop();
    old = nullptr;

    ZRK::SmartPtr<ZFImage> image;
    registry.lock.Lock();
    auto found = registry.entries.find(key);
    if (found != registry.entries.end()) {
        // The reference is taken under the lock, so a purge either sees it in the count or has
        // already removed the entry.
        image = found->second.image;
        stamp = found->second.stamp;
    }
    registry.lock.Unlock();
    return image;
}

void ZFImageLoader::StoreImage(const ZFString& key, const ZRK::SmartPtr<ZFImage>& image,
                               long stamp) {
    Registry& registry = TheRegistry();
    registry.lock.Lock();
    registry.entries[key] = RegistryEntry{image, stamp};
    registry.lock.Unlock();
}

void ZFImageLoader::RemoveImage(const ZFString& key) {
    Registry& registry = TheRegistry();
    ZRK::SmartPtr<ZFImage> dropped;
    registry.lock.Lock();
    auto found = registry.entries.find(key);
    if (found != registry.entries.end()) {
        // The picture goes after the lock is released.
        dropped = found->second.image;
        registry.entries.erase(found);
    }
    registry.lock.Unlock();
}

// A retain count of 1 is the registry's own reference. The pictures move to a local vector first,
// so that their destructors run after the lock is released. Entries still in use stay, and no new
// purge is due until the next FindImage.
void ZFImageLoader::PurgeImages() {
    Registry& registry = TheRegistry();
    std::vector<ZRK::SmartPtr<ZFImage>> dropped;
    registry.lock.Lock();
    for (auto it = registry.entries.begin(); it != registry.entries.end();) {
        if (!it->second.image || it->second.image->GetRetainCount() == 1) {
            dropped.push_back(it->second.image);
            it = registry.entries.erase(it);
        } else {
            ++it;
        }
    }
    registry.lock.Unlock();
    dropped.clear();
    // This may run from the timer's own callback; the local reference keeps the timer alive until
    // it has been stopped.
    ZRK::SmartPtr<ZFTimer> timer = registry.purgeTimer;
    registry.purgeTimer = nullptr;
    if (timer)
        timer->Stop();
}

void ZFImageLoader::ClearRegistry() {
    Registry& registry = TheRegistry();
    ZRK::SmartPtr<ZFTimer> timer = registry.purgeTimer;
    registry.purgeTimer = nullptr;
    if (timer)
        timer->Stop();
    timer = nullptr;
    // Swapping keeps the lock short: the pictures are released when this map goes at the end of
    // the call.
    std::map<ZFString, RegistryEntry> dropped;
    registry.lock.Lock();
    dropped.swap(registry.entries);
    registry.lock.Unlock();
}

size_t ZFImageLoader::RegistrySize() {
    Registry& registry = TheRegistry();
    registry.lock.Lock();
    size_t size = registry.entries.size();
    registry.lock.Unlock();
    return size;
}

bool ZFImageLoader::IsPurgePending() {
    return TheRegistry().purgeTimer != nullptr;
}

// Resources and files --------------------------------------------------------------

ZRK::SmartPtr<ZFImageLoader> ZFResourceImageLoader::Create(const ZFImageSource& source) {
    return Create(source.path);
}

ZRK::SmartPtr<ZFImageLoader> ZFResourceImageLoader::Create(const ZFString& name) {
    return ZRK::SmartPtr<ZFImageLoader>(new ZFResourceImageLoader(name));
}

ZRK::SmartPtr<ZFImage> ZFResourceImageLoader::Load() {
    return ZFImage::LoadResource(fName);
}

ZFString ZFResourceImageLoader::GetKey() const {
    ZFString key("resource:");
    key += fName;
    return key;
}

ZRK::SmartPtr<ZFImageLoader> ZFFileImageLoader::Create(const ZFPath& path) {
    return ZRK::SmartPtr<ZFImageLoader>(new ZFFileImageLoader(path));
}

ZRK::SmartPtr<ZFImage> ZFFileImageLoader::Load() {
    return ZFImage::LoadFile(fPath.native_string());
}

// The time starts at 0, the value for unknown, which ModifiedSince answers with false.
long ZFFileImageLoader::GetModificationTime() const {
    long time = 0;
    ZFFileUtils::GetLastModified(fPath, time);
    return time;
}

bool ZFFileImageLoader::ModifiedSince(long time) const {
    long modified = GetModificationTime();
    return modified != 0 && modified > time;
}

// The web --------------------------------------------------------------------------

ZRK::SmartPtr<ZFImageLoader> ZFWebImageLoader::Create(const ZFString& url) {
    return ZRK::SmartPtr<ZFImageLoader>(new ZFWebImageLoader(url));
}

ZFWebImageLoader::~ZFWebImageLoader() {
    // The request points back at this loader without holding it.
    CancelAsyncLoad();
}

namespace {

// Lives on the stack of Load. Its address is both the callback's constant and the name of the
// modal loop to stop.
struct NestedLoad {
    ZRK::SmartPtr<ZFImage> image;
    bool done = false;
    bool waiting = false;
};

void NestedLoadDone(ZRK::SmartPtr<ZFImage> image, void* refcon) {
    auto* load = static_cast<NestedLoad*>(refcon);
    load->image = image;
    load->done = true;
    // If the download ends before the loop has started, there is nothing to stop; done alone keeps
    // Load from entering it.
    if (load->waiting)
        ZepStopModalLoopsOf(load);
}

} // namespace

ZRK::SmartPtr<ZFImage> ZFWebImageLoader::Load() {
    NestedLoad load;
    ZFWebRequest* request = ZFImage::LoadFromURLAsync(fURL, NestedLoadDone, &load);
    if (!request)
        return ZFImage::LoadFromLocation(fURL);
    // The download runs on the web session's worker; the completion arrives
    // through the main loop, which keeps running here.
    while (!load.done) {
        load.waiting = true;
        ZepRunModalLoop(&load);
        load.waiting = false;
    }
    request->Release();
    return load.image;
}

// The completion and its constant are stored before the request starts, so they are in place
// whenever Downloaded runs.
bool ZFWebImageLoader::StartAsyncLoad(Completion completion, void* refcon) {
    CancelAsyncLoad();
    fCompletion = completion;
    fRefcon = refcon;
    fRequest = ZFImage::LoadFromURLAsync(fURL, Downloaded, this);
    return fRequest != nullptr;
}

// The field is cleared first, so a repeated call finds nothing to release. Only an active request
// has its partial file deleted; a finished one is just released, which also happens here because
// Downloaded leaves it in fRequest.
void ZFWebImageLoader::CancelAsyncLoad() {
    if (!fRequest)
        return;
    ZFWebRequest* request = fRequest;
    fRequest = nullptr;
    if (request->IsActive()) {
        request->Cancel();
        ZepDeleteFile(request->GetOutputFile());
    }
    request->Release();
}

void ZFWebImageLoader::Downloaded(ZRK::SmartPtr<ZFImage> image, void* refcon) {
    auto* loader = static_cast<ZFWebImageLoader*>(refcon);
    // The completion may let the loader go: keep it until this call returns.
    auto hold = ZRK::SmartPtr<ZFImageLoader>::make_ref(loader);
    if (loader->fCompletion)
        loader->fCompletion(image, loader->fRefcon);
    if (image && loader->IsCacheable())
        StoreImage(loader->GetKey(), image, 0);
}
