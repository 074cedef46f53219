#include "ZFBitmap.h"

#include <cstdlib>
#include <new>

bool ZFBitmap::IsValidSize(int width, int height) {
    return width >= 0 && height >= 0 && width <= kMaxDimension && height <= kMaxDimension;
}

ZRK::SmartPtr<ZFBitmap> ZFBitmap::Create(int width, int height, bool withContext) {
    if (!IsValidSize(width, height))
        return nullptr;
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    uint8_t* data = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (!data)
        return nullptr;
    ZRK::SmartPtr<ZFBitmap> bitmap(new (std::nothrow) ZFBitmap(width, height, data));
    if (!bitmap) {
        std::free(data);
        return nullptr;
    }
    if (withContext && !bitmap->GetCairoSurface(true))
        return nullptr;
    return bitmap;
}

ZFBitmap::ZFBitmap(int width, int height, uint8_t* data)
    : fWidth(width), fHeight(height), fData(data) {}

ZFBitmap::~ZFBitmap() {
    if (fSurface) {
        cairo_surface_finish(fSurface);
        cairo_surface_destroy(fSurface);
    }
    std::free(fData);
}

cairo_surface_t* ZFBitmap::GetCairoSurface(bool create) {
    if (!fSurface && create) {
        cairo_surface_t* s = cairo_image_surface_create_for_data(
            fData, CAIRO_FORMAT_ARGB32, fWidth, fHeight, static_cast<int>(GetRowBytes()));
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return nullptr;
        }
        fSurface = s;
    }
    return fSurface;
}

void ZFBitmap::Flush() {
    if (fSurface)
        cairo_surface_flush(fSurface);
}

void ZFBitmap::MarkDirty() {
    if (fSurface)
        cairo_surface_mark_dirty(fSurface);
}

void ZFBitmap::ApplyColorize(const ZFImageEffects& effects) {
    Flush();
    ZepApplyPixelEffects(fData, fWidth, fHeight, GetRowBytes(), effects);
    MarkDirty();
}
