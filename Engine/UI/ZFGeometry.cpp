#include "ZFGeometry.h"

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
    ZFColor r;
    r.alpha = BlendComponent(c1.alpha, c2.alpha, t);
    r.red = BlendComponent(c1.red, c2.red, t);
    r.green = BlendComponent(c1.green, c2.green, t);
    r.blue = BlendComponent(c1.blue, c2.blue, t);
    out = r;
}
