#include "ZepImageFiles.h"

#include <cerrno>

ZRK::SmartPtr<ZFImage> ZepLoadImageFromFile(const ZFString& path) {
    if (path.empty())
        return nullptr;
    ZFString native(path);
    native.replace(ZFString("\\"), ZFString("/"));
    ZFBuffer bytes;
    if (!bytes.LoadFromFile(native.c_str()))
        return nullptr;
    return ZepLoadImageFromMemory(bytes);
}

ZRK::SmartPtr<ZFImage> ZepLoadImageFromMemory(const ZFBuffer& bytes) {
    if (bytes.GetLength() <= 5)
        return nullptr;
    // The views' decoder knows both forms; the scrambled one takes a fresh
    // keystream for every image.
    ZRK::SmartPtr<ZFImage> image = ZepLoadImageData(bytes.GetBytes(), bytes.GetLength());
    if (!image)
        errno = kZepImageFormatError;
    return image;
}
