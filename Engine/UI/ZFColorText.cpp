/*
 * Turns colour texts into alpha, red, green and blue numbers and back. The parser tries one
 * pattern after another with sscanf and takes the first that fills all its fields, while names go
 * through a separate table lookup. Parsing and printing both run inside a C locale scope, so that
 * the fractional alpha is read and written with a point.
 */
#include "ZFColorText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <strings.h>

#include "ZFCLocaleScope.h"

namespace {

struct NamedColor {
    const char* name;
    int red, green, blue;
};

const NamedColor kNamedColors[] = {
    {"aqua", 0, 255, 255},    {"black", 0, 0, 0},        {"blue", 0, 0, 255},
    {"fuschia", 255, 0, 255}, {"gray", 128, 128, 128},   {"green", 0, 128, 0},
    {"lime", 0, 255, 0},      {"maroon", 128, 0, 0},     {"navy", 0, 0, 128},
    {"olive", 128, 128, 0},   {"orange", 255, 165, 0},   {"purple", 128, 0, 128},
    {"red", 255, 0, 0},       {"silver", 192, 192, 192}, {"teal", 0, 128, 128},
    {"white", 255, 255, 255}, {"yellow", 255, 255, 0},
};

} // namespace

bool ZepParseColorString(const ZFString& text, ZFColor& out, bool* hasAlpha) {
    ZFCLocaleScope cLocale;
    out = ZFColor();
    if (hasAlpha)
        *hasAlpha = false;
    const char* t = text.c_str();
    unsigned int r = 0, g = 0, b = 0;
    // The length test keeps "#112233" from matching here as three single digits. Multiplying by 17
    // doubles a hex digit: 8 becomes 136 (0x88) and f becomes 255.
    if (text.size() == 4 && sscanf(t, "#%1x%1x%1x", &r, &g, &b) == 3) {
        out.alpha = 255;
        out.red = static_cast<int32_t>(r * 17);
        out.green = static_cast<int32_t>(g * 17);
        out.blue = static_cast<int32_t>(b * 17);
        return true;
    }
    if (sscanf(t, "#%2x%2x%2x", &r, &g, &b) == 3) {
        out.alpha = 255;
        out.red = static_cast<int32_t>(r);
        out.green = static_cast<int32_t>(g);
        out.blue = static_cast<int32_t>(b);
        return true;
    }
    int ir = 0, ig = 0, ib = 0;
    if (sscanf(t, "rgb(%d,%d,%d)", &ir, &ig, &ib) == 3) {
        out.alpha = 255;
        out.red = ir;
        out.green = ig;
        out.blue = ib;
        return true;
    }
    float a = 0;
    // sscanf counts the fields it filled. A text that breaks off still leaves the components read
    // so far in out, with alpha 0, so callers must go by the result and not by out.
    int n = sscanf(t, "rgba(%d,%d,%d,%g)", &ir, &ig, &ib, &a);
    out.red = n >= 1 ? ir : 0;
    out.green = n >= 2 ? ig : 0;
    out.blue = n >= 3 ? ib : 0;
    if (n == 4) {
        // NaN is caught first because clamp would let it through, and converting it to an integer
        // is undefined. The product is truncated: 0.5 gives 127.
        a = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
        out.alpha = static_cast<int32_t>(a * 255.0f);
        if (hasAlpha)
            *hasAlpha = true;
        return true;
    }
    return false;
}

bool ZepLookupNamedColor(const ZFString& name, ZFColor& out) {
    for (const NamedColor& c : kNamedColors) {
        if (strcasecmp(c.name, name.c_str()) == 0) {
            out = ZFColor{255, c.red, c.green, c.blue};
            return true;
        }
    }
    out = ZFColor();
    return false;
}

ZFString ZepColorToString(const ZFColor& c) {
    ZFCLocaleScope cLocale;
    char buf[96];
    // Only colours below full alpha need the longer form; an alpha of 51 prints as 0.2.
    if (c.alpha <= 254)
        snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%g)", c.red, c.green, c.blue,
                 static_cast<double>(c.alpha) / 255.0);
    else
        snprintf(buf, sizeof buf, "#%02X%02X%02X", c.red, c.green, c.blue);
    return ZFString(buf);
}
