// Geometry, colour and text-shadow records shared by every part of the view
// framework. Points are floats with the origin at the top left, y growing down.
#pragma once

#include <cstdint>

struct ZFPoint {
    float x = 0;
    float y = 0;

    ZFPoint() = default;
    ZFPoint(float px, float py) : x(px), y(py) {}
    bool operator==(const ZFPoint& o) const { return x == o.x && y == o.y; }
};

struct ZFSize {
    float width = 0;
    float height = 0;

    ZFSize() = default;
    ZFSize(float w, float h) : width(w), height(h) {}
    bool operator==(const ZFSize& o) const { return width == o.width && height == o.height; }
};

// A new rectangle is all zero; two rectangles are equal when their four floats are.
struct ZFRect {
    ZFPoint origin;
    ZFSize size;

    ZFRect() = default;
    ZFRect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    ZFRect(const ZFPoint& o, const ZFSize& s) : origin(o), size(s) {}
    bool operator==(const ZFRect& o) const { return origin == o.origin && size == o.size; }

    float GetMinX() const { return origin.x; }
    float GetMinY() const { return origin.y; }
    float GetMaxX() const { return origin.x + size.width; }
    float GetMaxY() const { return origin.y + size.height; }
    float GetMidX() const { return origin.x + size.width / 2; }
    float GetMidY() const { return origin.y + size.height / 2; }
};

// Each component 0 to 255, in the order alpha, red, green, blue.
struct ZFColor {
    int32_t alpha = 0;
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;

    ZFColor() = default;
    ZFColor(int32_t a, int32_t r, int32_t g, int32_t b) : alpha(a), red(r), green(g), blue(b) {}
    bool operator==(const ZFColor& o) const {
        return alpha == o.alpha && red == o.red && green == o.green && blue == o.blue;
    }
};

// A text shadow. The style code keeps the colour opaque and carries its
// transparency in the opacity.
struct ZFShadow {
    int32_t kind = 0; // 1 when a shadow is set
    ZFPoint offset;
    ZFColor color;
    uint32_t opacity = 0; // 0 to 255
};

// How text too long for its box is cut: the one numbering of the views (the
// "-zep-text-truncation" keywords none, end and middle) and of the graphics
// context that draws it.
enum ZFTextTruncation : int32_t {
    kTextTruncateNone = 0,
    kTextTruncateEnd = 1,
    kTextTruncateMiddle = 2,
};

// out = c1 when t is exactly 0, c2 when t is 1 or more, otherwise each
// component is c2 * t + c1 * (1 - t) in single precision, truncated toward zero.
void ZepBlendColors(ZFColor& out, const ZFColor& c1, const ZFColor& c2, float t);

// Rectangle helpers of the view framework. A rectangle of zero width and zero
// height is empty and takes no part in a union.
void ZFUnionRect(ZFRect& a, const ZFRect& b);
// Floor of the origin, ceiling of the far edges.
ZFRect ZFIntegralRect(const ZFRect& r);
// The overlap of two rectangles; all zero when they do not overlap.
ZFRect ZFIntersectRect(const ZFRect& a, const ZFRect& b);
