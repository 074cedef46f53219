// An image pattern brush for the script canvas. The pattern draws from the
// image's own cairo surface, so the brush holds the image for its whole life.
// Only repeating or not is told apart: every repeating mode of a script
// (repeat, repeat-x, repeat-y) repeats in both directions.
#pragma once

#include <cairo.h>

#include "ZFBrush.h"
#include "ZFImage.h"

class ZFPattern : public ZFBrush {
public:
    // Null when the image is null or has no pixels to draw from.
    static ZRK::SmartPtr<ZFPattern> Create(const ZRK::SmartPtr<ZFImage>& image, int repeatMode);
    ~ZFPattern() override;

    ZFImage* GetImage() const { return fImage.get(); }
    cairo_pattern_t* GetPattern() const { return fPattern; }

    void SetCairoSource(ZFGraphicsContext& context) override;
    // Patterns paint only on canvas contexts.
    void FillPath(cairo_t* native, float alpha) override;
    void StrokePath(cairo_t* native, float alpha) override;

private:
    ZFPattern(const ZRK::SmartPtr<ZFImage>& image, cairo_pattern_t* pattern)
        : fImage(image), fPattern(pattern) {}

    ZRK::SmartPtr<ZFImage> fImage;
    cairo_pattern_t* fPattern;
};
