// Image loaders: where a picture of the view framework comes from. A view asks
// its loader for the picture, through the loaded-image registry for loaders of
// local sources, and asks again when the source says it changed since the
// picture was made. Web loaders can also load in the background.
//
// The registry is process-wide: one entry per loader key, holding one
// reference to the picture and the source's time stamp. An entry is reused
// only while its source has not changed; entries nobody else holds are dropped
// five seconds after the registry was last read.
#pragma once

#include "ZFImage.h"
#include "ZFPath.h"
#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

class ZFWebRequest;

class ZFImageLoader : public ZRK::TSRetainable {
public:
    // A background load's end: the picture (null on failure) and the constant given.
    using Completion = void (*)(ZRK::SmartPtr<ZFImage> image, void* refcon);

    ~ZFImageLoader() override = default;

    // The text of the source, as the loader names it.
    virtual ZFString GetPath() const = 0;
    ZFString GetSource() const { return GetPath(); }
    // The picture, or null when none can be made.
    virtual ZRK::SmartPtr<ZFImage> Load() = 0;
    virtual bool IsSynchronous() const { return true; }
    bool IsAsynchronous() const { return !IsSynchronous(); }
    // Starts a background load (cancelling one under way); false when none started.
    virtual bool StartAsyncLoad(Completion completion, void* refcon) {
        (void)completion;
        (void)refcon;
        return false;
    }
    virtual void CancelAsyncLoad() {}
    // Whether loaded pictures go into the registry.
    virtual bool IsCacheable() const { return false; }
    // What the picture is registered under: the path text.
    virtual ZFString GetKey() const { return GetPath(); }
    // Seconds since 1970 of the source's last change; 0 when unknown.
    virtual long GetModificationTime() const { return 0; }
    // Whether the source changed after the time given.
    virtual bool ModifiedSince(long time) const {
        (void)time;
        return false;
    }

    // The loader's picture through the registry: a registered picture whose
    // source has not changed since, else a fresh load (registered when the
    // loader is cacheable).
    static ZRK::SmartPtr<ZFImage> LoadCached(const ZRK::SmartPtr<ZFImageLoader>& loader);
    // The registry. FindImage restarts the five-second purge timer.
    static ZRK::SmartPtr<ZFImage> FindImage(const ZFString& key, long& stamp);
    static void StoreImage(const ZFString& key, const ZRK::SmartPtr<ZFImage>& image, long stamp);
    static void RemoveImage(const ZFString& key);
    // Drops the entries only the registry holds, and stops the purge timer.
    static void PurgeImages();
    // Drops every entry (the application ends).
    static void ClearRegistry();
    static size_t RegistrySize();
    static bool IsPurgePending();
};

// A picture of the application's resources, by name. Resources do not change.
class ZFResourceImageLoader : public ZFImageLoader {
public:
    static ZRK::SmartPtr<ZFImageLoader> Create(const ZFImageSource& source);
    static ZRK::SmartPtr<ZFImageLoader> Create(const ZFString& name);
    ZFString GetPath() const override { return fName; }
    ZRK::SmartPtr<ZFImage> Load() override;
    bool IsCacheable() const override { return true; }
    // Never collides with a file path.
    ZFString GetKey() const override;

private:
    explicit ZFResourceImageLoader(const ZFString& name) : fName(name) {}
    ZFString fName;
};

// A picture file on disk.
class ZFFileImageLoader : public ZFImageLoader {
public:
    static ZRK::SmartPtr<ZFImageLoader> Create(const ZFPath& path);
    ZFString GetPath() const override { return fPath.native_string(); }
    ZRK::SmartPtr<ZFImage> Load() override;
    bool IsCacheable() const override { return true; }
    long GetModificationTime() const override;
    bool ModifiedSince(long time) const override;

private:
    explicit ZFFileImageLoader(const ZFPath& path) : fPath(path) {}
    ZFPath fPath;
};

// A picture at an http or https location. Web pictures never enter the
// registry and always count as changed.
class ZFWebImageLoader : public ZFImageLoader {
public:
    static ZRK::SmartPtr<ZFImageLoader> Create(const ZFString& url);
    ~ZFWebImageLoader() override;

    ZFString GetPath() const override { return fURL; }
    // Downloads on a worker while a nested main loop keeps timers and drawing
    // going, so a slow server never freezes the widget for the whole time-out.
    ZRK::SmartPtr<ZFImage> Load() override;
    bool IsSynchronous() const override { return false; }
    bool StartAsyncLoad(Completion completion, void* refcon) override;
    void CancelAsyncLoad() override;
    bool ModifiedSince(long time) const override {
        (void)time;
        return true;
    }

private:
    explicit ZFWebImageLoader(const ZFString& url) : fURL(url) {}
    static void Downloaded(ZRK::SmartPtr<ZFImage> image, void* refcon);

    ZFString fURL;
    Completion fCompletion = nullptr;
    void* fRefcon = nullptr;
    ZFWebRequest* fRequest = nullptr;
};
