// Gradient brushes for the script canvas: a cairo linear or radial gradient
// pattern with colour stops. Where the stops lie and how colours are
// interpolated and extended are cairo's rules; the canvas's global alpha does
// not fade a gradient (only solid colours).
#pragma once

#include <cairo.h>
#include <vector>

#include "ZFBrush.h"

class ZFGradient : public ZFBrush {
public:
    ~ZFGradient() override;

    // Neither the offset nor the order of stops is checked: the script's
    // values reach cairo as they are (cairo clamps offsets to 0..1).
    void AddColorStop(float offset, const ZFColor& color);
    const std::vector<std::pair<float, ZFColor>>& GetStops() const { return fStops; }
    cairo_pattern_t* GetPattern() const { return fPattern; }

    void SetCairoSource(ZFGraphicsContext& context) override;
    // Native contexts paint the gradient inside the path at the given alpha.
    void FillPath(cairo_t* native, float alpha) override;
    void StrokePath(cairo_t* native, float alpha) override;

protected:
    explicit ZFGradient(cairo_pattern_t* pattern) : fPattern(pattern) {}

private:
    cairo_pattern_t* fPattern;
    std::vector<std::pair<float, ZFColor>> fStops;
};

class ZFLinearGradient : public ZFGradient {
public:
    static ZRK::SmartPtr<ZFLinearGradient> Create(float x0, float y0, float x1, float y1);

private:
    using ZFGradient::ZFGradient;
};

class ZFRadialGradient : public ZFGradient {
public:
    static ZRK::SmartPtr<ZFRadialGradient> Create(float x0, float y0, float r0, float x1, float y1,
                                                  float r1);

private:
    using ZFGradient::ZFGradient;
};
