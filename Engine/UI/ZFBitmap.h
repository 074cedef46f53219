// A reference-counted pixel buffer: 4 bytes a pixel, native ARGB32 words with
// premultiplied alpha (the layout of a cairo ARGB32 image surface), rows of
// 4 x width bytes, and an optional cairo image surface over the same pixels.
#pragma once

#include <cairo.h>
#include <cstddef>
#include <cstdint>

#include "ZFPixelEffects.h"
#include "ZRKSmartPtr.h"

class ZFBitmap : public ZRK::Retainable {
public:
    // The largest width and height a cairo image surface takes.
    static constexpr int kMaxDimension = 32767;

    // Whether a bitmap of that size can exist: both sides 0..kMaxDimension.
    static bool IsValidSize(int width, int height);

    // A zeroed (fully transparent) bitmap; with withContext its cairo surface is
    // made at once, so a graphics context over it draws through cairo. Null when
    // the size is out of range or the pixels cannot be allocated.
    static ZRK::SmartPtr<ZFBitmap> Create(int width, int height, bool withContext);
    // For sizes that come from scripts: numbers that are not finite, negative,
    // beyond cairo's limits (a side above kMaxDimension, or more bytes than a
    // cairo image can address) or that cannot be allocated give an empty
    // (0 x 0) bitmap instead of none, so the caller never fails on them.
    static ZRK::SmartPtr<ZFBitmap> CreateChecked(double width, double height, bool withContext);
    // A bitmap of the same size with a byte copy of the pixels; with a cairo
    // surface exactly when the source has one. Null when it cannot be allocated.
    static ZRK::SmartPtr<ZFBitmap> Copy(ZFBitmap& source);

    ~ZFBitmap() override;

    int GetWidth() const { return fWidth; }
    int GetHeight() const { return fHeight; }
    size_t GetRowBytes() const { return static_cast<size_t>(fWidth) * 4; }
    uint8_t* GetData() { return fData; }
    const uint8_t* GetData() const { return fData; }

    // The cairo surface over the pixels; made when create is set and none exists.
    cairo_surface_t* GetCairoSurface(bool create);
    bool HasCairoSurface() const { return fSurface != nullptr; }

    // Call before reading or writing the pixels directly while a surface exists,
    // and MarkDirty after writing, so cairo sees the change.
    void Flush();
    void MarkDirty();

    void ApplyColorize(const ZFImageEffects& effects);
    // Recolours the pixels in place through the tint ramp of the colour.
    void ApplyColorize(const ZFColor& color);

    // Whether the pixel at (trunc x, trunc y) has an alpha above 64; false
    // outside the bitmap (x or y below 0, above width - 1 or height - 1).
    bool HitTest(float x, float y);

private:
    ZFBitmap(int width, int height, uint8_t* data);

    int fWidth;
    int fHeight;
    cairo_surface_t* fSurface = nullptr;
    uint8_t* fData;
};
