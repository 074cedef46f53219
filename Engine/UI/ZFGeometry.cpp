/*
 * Blends colours and combines rectangles by comparing their edges instead of their sizes.
 */
#include "ZFGeometry.h"

#include <algorithm>
#include <cmath>

// Truncates instead of rounding: 10 and 21 at 0.5 give 15.5, so 15.
static int32_t BlendComponent(int32_t a, int32_t b, float t) {
    float v = static_cast<float>(b) * t + static_cast<float>(a) * (1.0f - t);
    return static_cast<int32_t>(v);
}

void ZepBlendColors(ZFColor& out, const ZFColor& c1, const ZFColor& c2, float t) {
    if (t == 0.0f) {
        out = c1;
        return;
    }
    if (t >= 1.0f) {
        out = c2;
        return;
    }
    // Built apart from out, so out may be the same object as c1 or c2.
    ZFColor r;
    r.alpha = BlendComponent(c1.alpha, c2.alpha, t);
    r.red = BlendComponent(c1.red, c2.red, t);
    r.green = BlendComponent(c1.green, c2.green, t);
    r.blue = BlendComponent(c1.blue, c2.blue, t);
    out = r;
}

void ZFUnionRect(ZFRect& a, const ZFRect& b) {
    auto empty = [](const ZFRect& r) { return r.size.width == 0 && r.size.height == 0; };
    // Without this, an all-zero rectangle would stretch the union to the origin. Both sizes must
    // be 0: a line of zero width still counts.
    if (empty(a)) {
        a = b;
        return;
    }
    if (empty(b))
        return;
    float x0 = std::min(a.GetMinX(), b.GetMinX()), y0 = std::min(a.GetMinY(), b.GetMinY());
    float x1 = std::max(a.GetMaxX(), b.GetMaxX()), y1 = std::max(a.GetMaxY(), b.GetMaxY());
    a = ZFRect(x0, y0, x1 - x0, y1 - y0);
}

ZFRect ZFIntegralRect(const ZFRect& r) {
    float x = std::floor(r.origin.x), y = std::floor(r.origin.y);
    // Sizes come from the rounded edges: x 1.5 and width 2 end at 3.5, giving 1 to 4, width 3.
    return ZFRect(x, y, std::ceil(r.GetMaxX()) - x, std::ceil(r.GetMaxY()) - y);
}

ZFRect ZFIntersectRect(const ZFRect& a, const ZFRect& b) {
    float x0 = std::max(a.GetMinX(), b.GetMinX()), y0 = std::max(a.GetMinY(), b.GetMinY());
    float x1 = std::min(a.GetMaxX(), b.GetMaxX()), y1 = std::min(a.GetMaxY(), b.GetMaxY());
    // Rectangles that merely share an edge count as apart.
    if (!(x1 > x0) || !(y1 > y0))
        return ZFRect();
    return ZFRect(x0, y0, x1 - x0, y1 - y0);
}
