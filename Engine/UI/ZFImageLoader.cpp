#include "ZFImageLoader.h"

#include "ZFFileUtils.h"

ZRK::SmartPtr<ZFImageLoader> ZFResourceImageLoader::Create(const ZFImageSource& source) {
    return ZRK::SmartPtr<ZFImageLoader>(new ZFResourceImageLoader(source.path));
}

ZRK::SmartPtr<ZFImage> ZFResourceImageLoader::Load() {
    return ZFImage::LoadResource(fName);
}

ZRK::SmartPtr<ZFImageLoader> ZFFileImageLoader::Create(const ZFPath& path) {
    return ZRK::SmartPtr<ZFImageLoader>(new ZFFileImageLoader(path));
}

ZRK::SmartPtr<ZFImage> ZFFileImageLoader::Load() {
    return ZFImage::LoadFile(fPath.native_string());
}

long ZFFileImageLoader::GetModificationTime() const {
    long time = 0;
    ZFFileUtils::GetLastModified(fPath, time);
    return time;
}

bool ZFFileImageLoader::ModifiedSince(long time) const {
    long modified = GetModificationTime();
    return modified != 0 && modified > time;
}
