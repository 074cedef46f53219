// Image loaders: where a picture of the view framework comes from. A view asks
// its loader for the picture, caches it under the loader's key and asks again
// when the source says it changed since the picture was made.
#pragma once

#include "ZFImage.h"
#include "ZFPath.h"
#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

class ZFImageLoader : public ZRK::TSRetainable {
public:
    ~ZFImageLoader() override = default;

    // The text of the source, as the loader names it.
    virtual ZFString GetPath() const = 0;
    // The picture, or null when none can be made.
    virtual ZRK::SmartPtr<ZFImage> Load() = 0;
    virtual bool IsSynchronous() const { return true; }
    // What the picture is cached under: the path text.
    virtual ZFString GetKey() const { return GetPath(); }
    // Seconds since 1970 of the source's last change; 0 when unknown.
    virtual long GetModificationTime() const { return 0; }
    // Whether the source changed after the time given.
    virtual bool ModifiedSince(long time) const {
        (void)time;
        return false;
    }
};

// A picture of the application's resources, by name. Resources do not change.
class ZFResourceImageLoader : public ZFImageLoader {
public:
    static ZRK::SmartPtr<ZFImageLoader> Create(const ZFImageSource& source);
    ZFString GetPath() const override { return fName; }
    ZRK::SmartPtr<ZFImage> Load() override;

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
    long GetModificationTime() const override;
    bool ModifiedSince(long time) const override;

private:
    explicit ZFFileImageLoader(const ZFPath& path) : fPath(path) {}
    ZFPath fPath;
};
