/*
 * Owns one block of pixels and lends it to an optional cairo surface, so cairo drawing and direct
 * access work on the same bytes. Create checks the size and allocates; the other factories go
 * through it. Direct access flushes the surface first and marks it dirty after writing, and both
 * calls do nothing while no surface exists.
 */
#include "ZFBitmap.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

bool ZFBitmap::IsValidSize(int width, int height) {
    return width >= 0 && height >= 0 && width <= kMaxDimension && height <= kMaxDimension;
}

ZRK::SmartPtr<ZFBitmap> ZFBitmap::Create(int width, int height, bool withContext) {
    if (!IsValidSize(width, height))
        return nullptr;
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // calloc may return null for zero bytes, which would look like a failed allocation, so an
    // empty bitmap gets one byte.
    uint8_t* data = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (!data)
        return nullptr;
    ZRK::SmartPtr<ZFBitmap> bitmap(new (std::nothrow) ZFBitmap(width, height, data));
    if (!bitmap) {
        // No bitmap took ownership of the pixels, so they are freed here.
        std::free(data);
        return nullptr;
    }
    if (withContext && !bitmap->GetCairoSurface(true))
        return nullptr;
    return bitmap;
}

ZRK::SmartPtr<ZFBitmap> ZFBitmap::CreateChecked(double width, double height, bool withContext) {
    // The range is checked before the casts, because converting NaN or an oversized double to int
    // is undefined.
    bool usable = std::isfinite(width) && std::isfinite(height) && width >= 0 && height >= 0 &&
                  width <= kMaxDimension && height <= kMaxDimension;
    int w = usable ? static_cast<int>(width) : 0;
    int h = usable ? static_cast<int>(height) : 0;
    // A cairo image addresses its pixels with an int: stride × height must fit.
    if (static_cast<uint64_t>(w) * 4 * static_cast<uint64_t>(h) > static_cast<uint64_t>(INT_MAX))
        w = h = 0;
    ZRK::SmartPtr<ZFBitmap> bitmap = Create(w, h, withContext);
    if (!bitmap && (w || h))
        bitmap = Create(0, 0, withContext);
    return bitmap;
}

ZRK::SmartPtr<ZFBitmap> ZFBitmap::Copy(ZFBitmap& source) {
    ZRK::SmartPtr<ZFBitmap> copy = Create(source.fWidth, source.fHeight, false);
    if (!copy)
        return nullptr;
    // Pending cairo drawing must reach the pixels before they are copied.
    source.Flush();
    std::memcpy(copy->fData, source.fData, source.GetRowBytes() * source.fHeight);
    if (source.fSurface && !copy->GetCairoSurface(true))
        return nullptr;
    return copy;
}

ZFBitmap::ZFBitmap(int width, int height, uint8_t* data)
    : fWidth(width), fHeight(height), fData(data) {}

ZFBitmap::~ZFBitmap() {
    if (fSurface) {
        // Finishing detaches the surface from the pixels even if someone else still holds a
        // reference to it, so this must come before the free.
        cairo_surface_finish(fSurface);
        cairo_surface_destroy(fSurface);
    }
    std::free(fData);
}

cairo_surface_t* ZFBitmap::GetCairoSurface(bool create) {
    if (!fSurface && create) {
        cairo_surface_t* s = cairo_image_surface_create_for_data(
            fData, CAIRO_FORMAT_ARGB32, fWidth, fHeight, static_cast<int>(GetRowBytes()));
        // On failure cairo returns an error surface, not null; it is destroyed and fSurface stays
        // null, so a later call tries again.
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

void ZFBitmap::ApplyColorize(const ZFColor& color) {
    ZFImageEffects effects;
    effects.colorize = true;
    effects.color = color;
    ApplyColorize(effects);
}

bool ZFBitmap::HitTest(float x, float y) {
    if (!fData || fWidth == 0 || fHeight == 0)
        return false;
    // Written so that NaN is outside too.
    if (!(x >= 0 && y >= 0 && x <= static_cast<float>(fWidth - 1) &&
          y <= static_cast<float>(fHeight - 1)))
        return false;
    Flush();
    // Coordinates are truncated: in a bitmap 10 wide, x = 8.9 reads column 8, while 9.5 was
    // already rejected above.
    size_t offset = static_cast<size_t>(y) * GetRowBytes() + static_cast<size_t>(x) * 4;
    uint32_t pixel;
    std::memcpy(&pixel, fData + offset, 4);
    // Alpha is the top byte of the native word; 64 misses and 65 hits.
    return (pixel >> 24) > 64;
}
