/*
 * Turns the text that widget authors write into booleans, numbers, colours, rectangles, shadows
 * and HSL values, and does the rectangle arithmetic that goes with them. The rectangle, shadow and
 * HSL parsers reset their output, then try ZepParseKeyValueList; rectangles and HSL values fall
 * back to plain comma-separated numbers when it refuses the text. A failed parse therefore leaves
 * a default value, not the caller's old one. Those three hold a CLocaleScope for their whole run,
 * so it also covers the calls they make.
 */
#include "ZepTextValues.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <locale.h>
#include <strings.h>
#include <vector>

namespace {

// Numbers in these syntaxes always use a decimal point. GTK processes call
// setlocale, and under a locale with a decimal comma sscanf and atof would
// read "0.5" as 0 and printf would write "0,5"; this thread reads and writes
// in the C locale while one of these is alive.
class CLocaleScope {
public:
    CLocaleScope() {
        // Made once and kept for the life of the process. If it cannot be made, fPrevious stays
        // null and the thread keeps its own locale, which the destructor then leaves alone.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        fPrevious = cLocale ? uselocale(cLocale) : locale_t(0);
    }
    ~CLocaleScope() {
        if (fPrevious)
            uselocale(fPrevious);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t fPrevious;
};

// Truncated toward zero; NaN gives 0 and numbers beyond the 32-bit range stop
// at its ends, where a plain cast would be undefined.
int32_t TruncateToInt(double v) {
    // NaN has to be caught first: it compares false with both limits and would otherwise reach the
    // cast.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    // The cast matters for bytes above 127: isspace is undefined for negative values, which a
    // signed char would give.
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Gives one part more than there are separators, empty ones included: "a:1;b:2;" split at ';'
// gives "a:1", "b:2" and "".
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        if (p == std::string::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, p - start));
        start = p + 1;
    }
}

bool EqualsNoCase(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

} // namespace

bool ZepParseBoolString(const ZFString& text) {
    const char* t = text.c_str();
    return EqualsNoCase(t, "true") || EqualsNoCase(t, "yes") || EqualsNoCase(t, "on") ||
           EqualsNoCase(t, "1");
}

// "50%" of a total of 300 gives 150. The share needs a positive number, so "0%" gives 0 and "-5%"
// gives plain -5. Text that is neither a number nor one of the words gives 0, as atoi does.
int ZepParseIntOrPercent(const ZFString& text, int total) {
    const char* t = text.c_str();
    int n = atoi(t);
    if (n > 0 && strchr(t, '%'))
        return TruncateToInt(static_cast<float>(n) / 100.0f * static_cast<float>(total));
    if (EqualsNoCase(t, "yes") || EqualsNoCase(t, "true") || EqualsNoCase(t, "on"))
        return 1;
    if (EqualsNoCase(t, "no") || EqualsNoCase(t, "false") || EqualsNoCase(t, "off"))
        return 0;
    return n;
}

// All or nothing: pairs gather in a local map, and out changes only once the whole text has been
// read. A false result leaves out as it was, which lets callers go on to another syntax.
bool ZepParseKeyValueList(const ZFString& text, std::map<ZFString, ZFString>& out) {
    std::string s(text.c_str(), text.size());
    if (s.find(';') == std::string::npos)
        return false;
    std::map<ZFString, ZFString> result;
    for (const std::string& item : Split(s, ';')) {
        // Skips the empty part after a final ';'. A part made of blanks is not empty, has no colon
        // and makes the whole list fail.
        if (item.empty())
            continue;
        std::vector<std::string> kv = Split(item, ':');
        // Exactly one colon per item: a value that itself contains a colon gives three parts and
        // refuses the list.
        if (kv.size() != 2)
            return false;
        std::string key = Trimmed(kv[0]), value = Trimmed(kv[1]);
        ZFString k(key.c_str(), key.size());
        if (result.find(k) == result.end())
            result.emplace(k, ZFString(value.c_str(), value.size()));
    }
    // Keys that the caller already had in out keep their values.
    for (auto& [k, v] : result)
        if (out.find(k) == out.end())
            out.emplace(k, v);
    return true;
}

// Tries three syntaxes in turn: what ZepParseColorString reads, an r/g/b list, then a colour name.
// Black is set after the first attempt, so it stands for components that the list omits and for
// names that are not found.
void ZepParseColor(ZFColor& out, const ZFString& text) {
    if (ZepParseColorString(text, out))
        return;
    out = ZFColor{255, 0, 0, 0};
    std::map<ZFString, ZFString> list;
    if (ZepParseKeyValueList(text, list)) {
        for (auto& [key, value] : list) {
            int v = atoi(value.c_str());
            if (key == "r") {
                out.red = v;
            } else if (key == "g") {
                out.green = v;
            } else if (key == "b") {
                out.blue = v;
            } else {
                // One unknown key discards the components already read, so "b:9;x:1" gives black.
                out.red = out.green = out.blue = 0;
                break;
            }
        }
        return;
    }
    ZFColor named;
    if (ZepLookupNamedColor(text, named))
        out = named;
}

// Reads an x/y/width/height list or four numbers "x,y,w,h". Keys left out of a list keep their
// default. "1,2,3,4;" also works: it fails as a list for want of a colon, and sscanf then reads
// the four numbers and ignores the rest.
bool ZepParseRect(ZFRect& out, const ZFString& text) {
    CLocaleScope cLocale;
    out = ZFRect();
    std::map<ZFString, ZFString> list;
    if (ZepParseKeyValueList(text, list)) {
        for (auto& [key, value] : list) {
            float v = static_cast<float>(atof(value.c_str()));
            if (key == "x") {
                out.origin.x = v;
            } else if (key == "y") {
                out.origin.y = v;
            } else if (key == "width") {
                out.size.width = v;
            } else if (key == "height") {
                out.size.height = v;
            } else {
                out = ZFRect();
                return false;
            }
        }
        return true;
    }
    float x, y, w, h;
    if (sscanf(text.c_str(), "%g,%g,%g,%g", &x, &y, &w, &h) != 4)
        return false;
    out.origin = ZFPoint{x, y};
    out.size = ZFSize{w, h};
    return true;
}

namespace {
// Empty means that both sides are zero. A rectangle of 10 by 0 is not empty and still takes part
// in unions and intersections.
bool IsEmptyRect(const ZFRect& r) {
    return r.size.width == 0 && r.size.height == 0;
}
} // namespace

// Grows a to the smallest rectangle holding both; an empty one adds nothing, wherever its origin
// lies. {0,0,10,10} with {20,5,10,10} gives {0,0,30,15}.
void ZepUnionRect(ZFRect& a, const ZFRect& b) {
    if (IsEmptyRect(a)) {
        a = b;
        return;
    }
    if (IsEmptyRect(b))
        return;
    float x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    float x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    float y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    a = ZFRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

void ZepIntersectRects(ZFRect& out, const ZFRect& a, const ZFRect& b) {
    // The comparisons are strict, so rectangles that only touch get past this test: {0,0,10,10}
    // and {10,0,10,10} give {10,0,0,10}.
    if (IsEmptyRect(a) || IsEmptyRect(b) || a.origin.x > b.origin.x + b.size.width ||
        a.origin.y > b.origin.y + b.size.height || b.origin.x > a.origin.x + a.size.width ||
        b.origin.y > a.origin.y + a.size.height) {
        out = ZFRect();
        return;
    }
    float x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    float x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    float y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    out = ZFRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

void ZepIntersectRect(ZFRect& a, const ZFRect& b) {
    ZFRect r;
    ZepIntersectRects(r, a, b);
    a = r;
}

bool ZepRectsIntersect(const ZFRect& a, const ZFRect& b) {
    ZFRect r;
    ZepIntersectRects(r, a, b);
    // One non-zero side is enough, so a shared edge counts as intersecting, while a shared corner,
    // which gives 0 by 0, does not.
    return r.size.width != 0 || r.size.height != 0;
}

// Rounds outward so that the result covers the input: x 1.2 with width 2.5 ends at 3.7 and becomes
// x 1 with width 3.
void ZepIntegralRect(ZFRect& out, const ZFRect& in) {
    float x = std::floor(in.origin.x), y = std::floor(in.origin.y);
    float w = std::ceil(in.origin.x + in.size.width) - x;
    float h = std::ceil(in.origin.y + in.size.height) - y;
    out = ZFRect{{x, y}, {w, h}};
}

// Drops the fraction of each number separately, so unlike ZepIntegralRect the result may not cover
// the input.
void ZepTruncateRect(ZFRect& out, const ZFRect& in) {
    out = ZFRect{{std::trunc(in.origin.x), std::trunc(in.origin.y)},
                 {std::trunc(in.size.width), std::trunc(in.size.height)}};
}

void ZepCeilSize(ZFSize& size) {
    size.width = std::ceil(size.width);
    size.height = std::ceil(size.height);
}

void ZepParseShadow(ZFShadow& out, const ZFString& text) {
    CLocaleScope cLocale;
    out = ZFShadow();
    // Set before the list is read, so text that is not a list still gives a shadow of this kind in
    // opaque black.
    out.kind = 1;
    out.color = ZFColor{255, 0, 0, 0};
    std::map<ZFString, ZFString> list;
    if (!ZepParseKeyValueList(text, list))
        return;
    // Unknown keys are passed over here, where the rectangle and HSL parsers refuse them. A colour
    // value cannot be an r/g/b list, since its ';' would already have ended the item.
    for (auto& [key, value] : list) {
        if (key == "color")
            ZepParseColor(out.color, value);
        else if (key == "hOffset")
            out.offset.x = static_cast<float>(atof(value.c_str()));
        else if (key == "vOffset")
            out.offset.y = static_cast<float>(atof(value.c_str()));
        else if (key == "opacity")
            out.opacity = static_cast<uint32_t>(std::clamp(atoi(value.c_str()), 0, 255));
    }
}

bool ZepParseHSL(ZFHSLValue& out, const ZFString& text) {
    CLocaleScope cLocale;
    out = ZFHSLValue();
    std::map<ZFString, ZFString> list;
    if (ZepParseKeyValueList(text, list)) {
        for (auto& [key, value] : list) {
            int v = atoi(value.c_str());
            if (key == "hue" || key == "h") {
                out.h = v;
            } else if (key == "saturation" || key == "s") {
                out.s = v;
            } else if (key == "lightness" || key == "l") {
                out.l = v;
            } else {
                out = ZFHSLValue();
                return false;
            }
        }
        return true;
    }
    float h, s, l;
    // Fractions are accepted and cut toward zero: "12.9,-3.5,0" gives 12, -3 and 0. The list form
    // reads whole numbers with atoi.
    if (sscanf(text.c_str(), "%g,%g,%g", &h, &s, &l) != 3)
        return false;
    out.h = TruncateToInt(h);
    out.s = TruncateToInt(s);
    out.l = TruncateToInt(l);
    return true;
}

// ZepParseHSL can read this form back, because %g skips the blank after each comma.
ZFString ZepHSLToString(const ZFHSLValue& v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%d, %d, %d", v.h, v.s, v.l);
    return ZFString(buf);
}
