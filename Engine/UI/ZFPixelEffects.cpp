/*
 * Recolours 32-bit pixels in place, greys them and crossfades two buffers. The HSL work is one
 * chain: ZepRGBToHSL splits a pixel, hue and saturation are set or shifted, ZepHSLToRGB rebuilds
 * it, and ApplyLightness moves the result towards white or black. The free functions take raw
 * buffers of words, while ZepBitmapImageRep runs the same helpers on a described buffer after
 * checking its layout.
 */
#include "ZFPixelEffects.h"

#include <cstring>

// Saturation is the distance between the largest and smallest channel, relative to the widest one
// possible at that lightness. For (1, 0.5, 0) this gives l 0.5, s 1 and h 60 * 0.5 = 30. The hue
// is not wrapped: with red largest and blue above green it is negative, down to -60, and later
// steps bring it back.
void ZepRGBToHSL(double r, double g, double b, double& h, double& s, double& l) {
    double max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    double min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    double d = max - min;
    l = (max + min) / 2;
    s = 0;
    // Black and white keep saturation 0, as the divisor would be zero there.
    if (l > 0 && l < 1)
        s = l < 0.5 ? d / (2 * l) : d / (2 - 2 * l);
    if (d <= 0) {
        h = 0;
    } else if (r == max && g != max) {
        // A maximum shared by red and blue also takes this branch.
        h = 60 * (g - b) / d;
    } else if (g == max && b != max) {
        h = 60 * ((b - r) / d + 2);
    } else {
        h = 60 * ((r - g) / d + 4);
    }
}

static double Cap1(double v) {
    return v > 1 ? 1 : v;
}

// Builds the pure hue, mixes in grey by saturation, then scales by lightness. Hue 30 with s 1 and
// l 0.5 starts as 1.5 capped to 1, 0.5 and 0; the saturation step makes that 2, 1 and 0, and the
// lightness step yields (1, 0.5, 0), the inverse of ZepRGBToHSL.
void ZepHSLToRGB(double h, double s, double l, double& r, double& g, double& b) {
    while (h < 0)
        h += 360;
    // Exactly 360 stays as it is and lands in the last branch, where it gives the same red as 0.
    while (h > 360)
        h -= 360;
    double rp, gp, bp;
    if (h < 120) {
        rp = (120 - h) / 60;
        gp = h / 60;
        bp = 0;
    } else if (h < 240) {
        rp = 0;
        gp = (240 - h) / 60;
        bp = (h - 120) / 60;
    } else {
        rp = (h - 240) / 60;
        gp = 0;
        bp = (360 - h) / 60;
    }
    rp = Cap1(rp);
    gp = Cap1(gp);
    bp = Cap1(bp);
    rp = rp * 2 * s + (1 - s);
    gp = gp * 2 * s + (1 - s);
    bp = bp * 2 * s + (1 - s);
    if (l < 0.5) {
        r = rp * l;
        g = gp * l;
        b = bp * l;
    } else {
        r = rp * (1 - l) + 2 * l - 1;
        g = gp * (1 - l) + 2 * l - 1;
        b = bp * (1 - l) + 2 * l - 1;
    }
}

// Lightness step shared by both HSL paths; L in -1..1.
static void ApplyLightness(double L, double& r, double& g, double& b) {
    // Positive L closes that share of the gap to white, negative L scales towards black: at 0.5 a
    // channel of 0.4 becomes 0.7, at -0.25 one of 0.8 becomes 0.6.
    if (L > 0) {
        if (L == 1) {
            r = g = b = 1;
        } else {
            r = r * (1 - L) + L;
            g = g * (1 - L) + L;
            b = b * (1 - L) + L;
        }
    } else if (L < 0) {
        double k = 1 + L;
        if (k == 0) {
            r = g = b = 0;
        } else {
            r *= k;
            g *= k;
            b *= k;
        }
    }
}

// Saturation adjustment of adjust mode: a in -1..1.
static void AdjustSaturation(double a, double& s) {
    // Raising takes a share of the room left up to 1, lowering a share of what is there, so s
    // stays in 0 to 1: from 0.4, a = 0.5 gives 0.7 and a = -0.5 gives 0.2.
    if (a >= 0)
        s = s + a * (1 - s);
    else
        s = s + a * s;
}

void ZepBuildColorRamp(const ZFColor& color, ZFColor ramp[256]) {
    const ZFColor black(255, 0, 0, 0);
    const ZFColor white(255, 255, 255, 255);
    for (int i = 0; i < 256; i++)
        ramp[i] = black;
    for (int i = 0; i < 127; i++)
        ZepBlendColors(ramp[i], black, color, static_cast<float>(i) / 127.0f);
    // Entry 127 is written here with weight 0, where the two halves meet. The step is 1/128, so
    // entry 255 gets a weight of exactly 1.
    for (int i = 127; i < 256; i++)
        ZepBlendColors(ramp[i], color, white, static_cast<float>(i - 127) * 0.0078125f);
}

// Drops the fraction and keeps the low byte: 254.9 gives 254, while 256 gives 0. The limits come
// before the cast because converting a double outside the uint32_t range is undefined.
static uint32_t Truncate8(double v) {
    if (v < 0)
        v = 0;
    if (v > 4294967295.0)
        v = 4294967295.0;
    return static_cast<uint32_t>(v) & 0xFF;
}

static int ClampIndex(double v) {
    if (v < 0)
        return 0;
    if (v > 255)
        return 255;
    return static_cast<int>(v);
}

void ZepApplyPixelEffects(void* pixels, int width, int height, size_t rowBytes,
                          const ZFImageEffects& effects) {
    if (!effects.Any() || !pixels || width <= 0 || height <= 0)
        return;
    ZFColor ramp[256];
    if (effects.colorize)
        ZepBuildColorRamp(effects.color, ramp);

    // L is shared: with both modes on, the set lightness replaces the adjust one, while hue and
    // saturation of both apply in turn below.
    double hA = 0, sA = 0, L = 0, hS = 0, sS = 0;
    if (effects.adjustHSL) {
        hA = effects.adjustValues.h;
        sA = effects.adjustValues.s / 100.0;
        L = effects.adjustValues.l / 100.0;
    }
    if (effects.setHSL) {
        hS = effects.setValues.h;
        sS = effects.setValues.s / 100.0;
        L = effects.setValues.l / 100.0;
    }

    // Rounding the stride down to a multiple of four keeps the rows aligned for uint32_t access
    // when the buffer itself is aligned.
    const size_t step = rowBytes & ~static_cast<size_t>(3);
    uint8_t* row = static_cast<uint8_t*>(pixels);
    for (int y = 0; y < height; y++, row += step) {
        uint32_t* px = reinterpret_cast<uint32_t*>(row);
        for (int x = 0; x < width; x++) {
            uint32_t w = px[x];
            uint32_t A = w >> 24;
            if (A == 0)
                continue;
            uint32_t R = (w >> 16) & 0xFF, G = (w >> 8) & 0xFF, B = w & 0xFF;
            if (effects.colorize) {
                const ZFColor& e = ramp[ClampIndex(R * 0.299 + G * 0.587 + B * 0.114)];
                R = static_cast<uint32_t>(e.red) & 0xFF;
                G = static_cast<uint32_t>(e.green) & 0xFF;
                B = static_cast<uint32_t>(e.blue) & 0xFF;
            }
            // Runs after the tint, so it works on the colorized channels. Setting comes before
            // adjusting, which then shifts the set hue and saturation.
            if (effects.setHSL || effects.adjustHSL) {
                double r = R / 255.0, g = G / 255.0, b = B / 255.0, h, s, l;
                ZepRGBToHSL(r, g, b, h, s, l);
                if (effects.setHSL) {
                    h = hS;
                    s = sS;
                }
                if (effects.adjustHSL) {
                    h = h + hA;
                    AdjustSaturation(sA, s);
                    if (h < 0)
                        h += 360;
                    if (s < 0)
                        s = 0;
                    if (s > 1)
                        s = 1;
                }
                while (h < 0)
                    h += 360;
                while (h > 360)
                    h -= 360;
                ZepHSLToRGB(h, s, l, r, g, b);
                ApplyLightness(L, r, g, b);
                R = Truncate8(r * 255);
                G = Truncate8(g * 255);
                B = Truncate8(b * 255);
            }
            px[x] = (A << 24) | (R << 16) | (G << 8) | B;
        }
    }
}

static uint32_t ByteSwap(uint32_t w) {
    return __builtin_bswap32(w);
}

void ZepGrayscalePixels(void* pixels, int width, int height, size_t rowBytes, bool alphaFirst,
                        bool swap) {
    if (!pixels || width <= 0 || height <= 0)
        return;
    uint8_t* row = static_cast<uint8_t*>(pixels);
    for (int y = 0; y < height; y++, row += rowBytes) {
        for (int x = 0; x < width; x++) {
            uint32_t w;
            std::memcpy(&w, row + 4 * static_cast<size_t>(x), 4);
            if (swap)
                w = ByteSwap(w);
            uint32_t A, R, G, B;
            if (alphaFirst) {
                A = w >> 24;
                R = (w >> 16) & 0xFF;
                G = (w >> 8) & 0xFF;
                B = w & 0xFF;
            } else {
                R = w >> 24;
                G = (w >> 16) & 0xFF;
                B = (w >> 8) & 0xFF;
                A = w & 0xFF;
            }
            if (A == 0)
                continue;
            // The luminance is taken from the colour with the alpha divided out, then multiplied
            // by alpha again, and cut to a whole number both times. With alpha 128 and channels of
            // 64, the luminance of 127.5 becomes 127 and the stored grey is 63.
            double f = A / 255.0;
            double lum = (R / f) * 0.299 + (G / f) * 0.587 + (B / f) * 0.114;
            uint32_t grey =
                static_cast<uint32_t>(f * static_cast<double>(static_cast<uint32_t>(lum)));
            grey &= 0xFF;
            if (alphaFirst)
                w = (A << 24) | (grey << 16) | (grey << 8) | grey;
            else
                w = (grey << 24) | (grey << 16) | (grey << 8) | A;
            if (swap)
                w = ByteSwap(w);
            std::memcpy(row + 4 * static_cast<size_t>(x), &w, 4);
        }
    }
}

// Divides the alpha out of one channel: 64 at alpha 128 gives 127.5, cut to 127. With c at most a
// the result fits a byte; zero alpha has no colour to recover and gives 0.
static uint32_t Unpremultiply(uint32_t c, uint32_t a) {
    if (a == 0)
        return 0;
    return static_cast<uint32_t>(c / (a / 255.0)) & 0xFF;
}

// Mixes the colours with their alpha divided out, then multiplies by the mixed alpha. Opaque
// channels of 200 and 100 at t = 0.25 give 150 + 25 = 175. Both source pixels are read before the
// output is written, so out may be the same buffer as a or b.
void ZepBlendPixels(const void* a, const void* b, void* out, int width, int height, size_t rowBytes,
                    double t) {
    if (!a || !b || !out || width <= 0 || height <= 0)
        return;
    const uint8_t* ra = static_cast<const uint8_t*>(a);
    const uint8_t* rb = static_cast<const uint8_t*>(b);
    uint8_t* ro = static_cast<uint8_t*>(out);
    for (int y = 0; y < height; y++, ra += rowBytes, rb += rowBytes, ro += rowBytes) {
        for (int x = 0; x < width; x++) {
            uint32_t p, q;
            std::memcpy(&p, ra + 4 * static_cast<size_t>(x), 4);
            std::memcpy(&q, rb + 4 * static_cast<size_t>(x), 4);
            uint32_t Ap = p >> 24, Aq = q >> 24;
            uint32_t A = static_cast<uint32_t>(Ap * (1 - t) + Aq * t) & 0xFF;
            uint32_t o = A << 24;
            for (int shift = 16; shift >= 0; shift -= 8) {
                uint32_t u = Unpremultiply((p >> shift) & 0xFF, Ap);
                uint32_t v = Unpremultiply((q >> shift) & 0xFF, Aq);
                uint32_t m = static_cast<uint32_t>(u * (1 - t) + v * t) & 0xFF;
                uint32_t c = static_cast<uint32_t>(m * A / 255.0) & 0xFF;
                o |= c << shift;
            }
            std::memcpy(ro + 4 * static_cast<size_t>(x), &o, 4);
        }
    }
}

// ---------------------------------------------------------------------------

ZepBitmapImageRep::ZepBitmapImageRep(uint8_t* data, int width, int height, size_t bytesPerRow,
                                     SampleOrder order, int bitsPerSample, int samplesPerPixel,
                                     bool planar)
    : fData(data), fWidth(width), fHeight(height), fBytesPerRow(bytesPerRow), fOrder(order),
      fBitsPerSample(bitsPerSample), fSamplesPerPixel(samplesPerPixel), fPlanar(planar) {}

// Layouts the HSL and colorize methods work on: interleaved 8-bit samples, four
// per pixel (three for opaque RGB), rows long enough for the width. Everything
// else is refused without touching a byte.
bool ZepBitmapImageRep::CanAdjust() const {
    if (!fData || fPlanar || fBitsPerSample != 8 || fWidth < 0 || fHeight < 0)
        return false;
    if (fOrder == kNativeARGB && fSamplesPerPixel != 4)
        return false;
    if (fSamplesPerPixel != 4 && fSamplesPerPixel != 3)
        return false;
    // The width is known not to be negative here, so the cast keeps its value and the product is
    // formed in size_t rather than int.
    return fBytesPerRow >= static_cast<size_t>(fWidth) * fSamplesPerPixel;
}

// Three-sample pixels count as opaque. The result is always true; checking the layout belongs to
// CanAdjust, which the callers run first.
bool ZepBitmapImageRep::ReadPixel(const uint8_t* p, uint32_t& r, uint32_t& g, uint32_t& b,
                                  uint32_t& a) const {
    if (fOrder == kNativeARGB) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        a = w >> 24;
        r = (w >> 16) & 0xFF;
        g = (w >> 8) & 0xFF;
        b = w & 0xFF;
    } else {
        r = p[0];
        g = p[1];
        b = p[2];
        a = fSamplesPerPixel == 4 ? p[3] : 255;
    }
    return true;
}

void ZepBitmapImageRep::WritePixel(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) const {
    if (fOrder == kNativeARGB) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        w = (w & 0xFF000000u) | (r << 16) | (g << 8) | b;
        std::memcpy(p, &w, 4);
    } else {
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(b);
    }
}

// Wraps the hue, which is an absolute angle, but clamps the percentages: a hue of 400 becomes 40
// and -30 becomes 330.
bool ZepBitmapImageRep::setHSLSatLight(int hue, float sat, float light) {
    while (hue < 0)
        hue += 360;
    while (hue > 360)
        hue -= 360;
    sat = sat < 0 ? 0 : (sat > 100 ? 100 : sat);
    light = light < -100 ? -100 : (light > 100 ? 100 : light);
    return adjustHSLInternalSatLightAdj(hue, sat, light, false);
}

// The hue is an offset here, so it is clamped rather than wrapped: 200 becomes 180, not -160.
bool ZepBitmapImageRep::adjustHSLSatLight(int hue, float sat, float light) {
    hue = hue < -180 ? -180 : (hue > 180 ? 180 : hue);
    sat = sat < -100 ? -100 : (sat > 100 ? 100 : sat);
    light = light < -100 ? -100 : (light > 100 ? 100 : light);
    return adjustHSLInternalSatLightAdj(hue, sat, light, true);
}

// With adj false, hue and sat replace the pixel's own; with adj true they shift them, and sat may
// be negative. Either way the pixel's lightness passes through ZepHSLToRGB unchanged and light
// acts on the rebuilt channels.
bool ZepBitmapImageRep::adjustHSLInternalSatLightAdj(int hue, float sat, float light, bool adj) {
    if (!CanAdjust())
        return false;
    const double L = static_cast<double>(light) / 100.0;
    const double a = static_cast<double>(sat) / 100.0;
    for (int y = 0; y < fHeight; y++) {
        uint8_t* p = fData + static_cast<size_t>(y) * fBytesPerRow;
        for (int x = 0; x < fWidth; x++, p += fSamplesPerPixel) {
            uint32_t R, G, B, A;
            ReadPixel(p, R, G, B, A);
            if (A == 0)
                continue;
            // Dividing by the alpha both removes the premultiplication and scales to fractions: 64
            // at alpha 128 is 0.5. The write multiplies by A again.
            double r = static_cast<float>(R) / static_cast<float>(A);
            double g = static_cast<float>(G) / static_cast<float>(A);
            double b = static_cast<float>(B) / static_cast<float>(A);
            double h, s, l;
            ZepRGBToHSL(r, g, b, h, s, l);
            if (!adj) {
                h = hue;
                s = a;
            } else {
                AdjustSaturation(a, s);
                h += hue;
                // One step is enough here, since ZepHSLToRGB wraps a hue that is still outside 0
                // to 360.
                if (h < 0)
                    h += 360;
                if (s < 0)
                    s = 0;
                if (s > 1)
                    s = 1;
            }
            ZepHSLToRGB(h, s, l, r, g, b);
            ApplyLightness(L, r, g, b);
            WritePixel(p, Truncate8(r * A), Truncate8(g * A), Truncate8(b * A));
        }
    }
    return true;
}

bool ZepBitmapImageRep::colorize(const ZFColor& color) {
    if (!CanAdjust())
        return false;
    ZFColor ramp[256];
    ZepBuildColorRamp(color, ramp);
    for (int y = 0; y < fHeight; y++) {
        uint8_t* p = fData + static_cast<size_t>(y) * fBytesPerRow;
        for (int x = 0; x < fWidth; x++, p += fSamplesPerPixel) {
            uint32_t R, G, B, A;
            ReadPixel(p, R, G, B, A);
            if (A == 0) {
                WritePixel(p, 0, 0, 0);
                continue;
            }
            double f = A / 255.0;
            // Channels above the alpha (not premultiplied data) would index past
            // the ramp: the index is clamped.
            const ZFColor& e =
                ramp[ClampIndex((R / f) * 0.299 + (G / f) * 0.587 + (B / f) * 0.114)];
            WritePixel(p, Truncate8(e.red * f), Truncate8(e.green * f), Truncate8(e.blue * f));
        }
    }
    return true;
}

bool ZepBitmapImageRep::makeGrayscale() {
    // Stricter than CanAdjust: three-sample pixels are refused because ZepGrayscalePixels steps by
    // four bytes.
    if (!fData || fPlanar || fBitsPerSample != 8 || fSamplesPerPixel != 4 || fWidth < 0 ||
        fHeight < 0 || fBytesPerRow < static_cast<size_t>(fWidth) * 4)
        return false;
    // Bytes ordered from red to alpha load on a little-endian machine with red lowest; the swap
    // puts red on top and alpha at the bottom, as the alpha-last layout needs.
    if (fOrder == kNativeARGB)
        ZepGrayscalePixels(fData, fWidth, fHeight, fBytesPerRow, true, false);
    else
        ZepGrayscalePixels(fData, fWidth, fHeight, fBytesPerRow, false, true);
    return true;
}

// A plain hue rotation: every visible pixel's hue turns by the angle, saturation
// and lightness stay.
bool ZepBitmapImageRep::rotateHue(float degrees) {
    if (!CanAdjust())
        return false;
    // The fraction of a degree is dropped and the sign kept: -370.5 gives -10. Zero for saturation
    // and lightness leaves AdjustSaturation and ApplyLightness without effect.
    int hue = static_cast<int>(degrees) % 360;
    return adjustHSLInternalSatLightAdj(hue, 0, 0, true);
}
