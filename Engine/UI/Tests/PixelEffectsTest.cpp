/*
 * Checks colour arithmetic on tiny buffers against results worked out by hand: blending, colour
 * ramps, HSL conversion, greyscale and cross-fades. Pixels take one of two routes, either a
 * ZepBitmapImageRep that edits the caller's bytes in place, or free functions over 32-bit words
 * with alpha in the top byte. Channels are stored premultiplied by alpha, so expected values for
 * half-transparent pixels are scaled by it. Many expectations depend on fractions being truncated,
 * not rounded, so changing the order of operations in the arithmetic can shift them by one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ZFPixelEffects.h"

namespace {

// Does not mask its arguments: a channel above 255 would spill into the one above it. ARGB(200,
// 180, 90, 30) gives 0xC8B45A1E.
uint32_t ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The pixel comes in by value, so the effect changes this local copy and the caller's value stays
// as it was.
uint32_t Apply(uint32_t pixel, const ZFImageEffects& e) {
    ZepApplyPixelEffects(&pixel, 1, 1, 4, e);
    return pixel;
}

// One RGBA pixel through the bitmap representation.
struct Rgba {
    // Bytes in the order R, G, B, A on every machine, unlike the words that ARGB builds. The
    // representation writes straight into them, so the tests read results from here.
    uint8_t p[4];
};

} // namespace

TEST(BlendColors, EndsAndMiddle) {
    ZFColor c1(255, 0, 100, 200), c2(55, 200, 0, 51), out;
    ZepBlendColors(out, c1, c2, 0.0f);
    EXPECT_EQ(out, c1);
    ZepBlendColors(out, c1, c2, 1.0f);
    EXPECT_EQ(out, c2);
    // A fraction above 1 counts as 1; otherwise the blend would run past the second colour and out
    // of the channel range.
    ZepBlendColors(out, c1, c2, 7.5f);
    EXPECT_EQ(out, c2);
    ZepBlendColors(out, c1, c2, 0.5f);
    EXPECT_EQ(out, ZFColor(155, 100, 50, 125)); // 125.5 truncates
}

TEST(ColorRamp, BlackColourWhite) {
    ZFColor ramp[256];
    ZFColor c(255, 200, 40, 90);
    // The colour sits at index 127, so black reaches it in 127 steps and it reaches white in 128.
    ZepBuildColorRamp(c, ramp);
    EXPECT_EQ(ramp[0], ZFColor(255, 0, 0, 0));
    EXPECT_EQ(ramp[127].red, 200);
    EXPECT_EQ(ramp[127].green, 40);
    EXPECT_EQ(ramp[127].blue, 90);
    EXPECT_EQ(ramp[255], ZFColor(255, 255, 255, 255));
}

TEST(HSL, ConversionsRoundTrip) {
    double h, s, l, r, g, b;
    ZepRGBToHSL(1, 0, 0.5, h, s, l);
    // Red is the maximum, so hue is 60 * (0 - 0.5) / (1 - 0) = -30. It stays negative instead of
    // wrapping to 330, and the conversion back must accept that.
    EXPECT_DOUBLE_EQ(h, -30);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(l, 0.5);
    ZepHSLToRGB(-30, 1, 0.5, r, g, b);
    EXPECT_DOUBLE_EQ(r, 1);
    EXPECT_DOUBLE_EQ(g, 0);
    EXPECT_DOUBLE_EQ(b, 0.5);

    // With equal channels the maximum minus the minimum is 0, which cannot divide anything, so hue
    // and saturation are given as 0.
    ZepRGBToHSL(0.3, 0.3, 0.3, h, s, l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_DOUBLE_EQ(l, 0.3);

    // Green and blue maxima.
    ZepRGBToHSL(0, 1, 0, h, s, l);
    EXPECT_DOUBLE_EQ(h, 120);
    ZepRGBToHSL(0, 0, 1, h, s, l);
    EXPECT_DOUBLE_EQ(h, 240);
    // 960 degrees is two full turns plus 240, so the result is blue again.
    ZepHSLToRGB(720 + 240, 1, 0.5, r, g, b);
    EXPECT_NEAR(r, 0, 1e-12);
    EXPECT_NEAR(g, 0, 1e-12);
    EXPECT_NEAR(b, 1, 1e-12);
}

TEST(BitmapRep, SetHSLSaturatesGreyAtItsLightness) {
    Rgba px{{100, 100, 100, 255}};
    ZepBitmapImageRep rep(px.p, 1, 1, 4);
    ASSERT_TRUE(rep.setHSLSatLight(120, 100, 0));
    // l = 100/255: pure green at that lightness, red and blue 0.
    EXPECT_EQ(px.p[0], 0);
    // At full saturation and a lightness below one half, the strongest channel is twice the
    // lightness: 2 * 100 = 200.
    EXPECT_EQ(px.p[1], 200);
    EXPECT_EQ(px.p[2], 0);
    EXPECT_EQ(px.p[3], 255);
}

TEST(BitmapRep, LightnessExtremesKeepTransparentPixels) {
    struct Case {
        float light;
        uint8_t expect;
    } cases[] = {{100, 128}, {-100, 0}};
    for (const auto& c : cases) {
        // Mode 0 sets and mode 1 adjusts; at the lightness extremes both must give the same
        // result.
        for (int mode = 0; mode < 2; mode++) {
            uint8_t px[8] = {60, 20, 10, 128, 9, 8, 7, 0}; // half-transparent, then clear
            ZepBitmapImageRep rep(px, 2, 1, 8);
            ASSERT_TRUE(mode ? rep.adjustHSLSatLight(0, 0, c.light)
                             : rep.setHSLSatLight(0, 0, c.light));
            // White at alpha 128 is stored as 128 in each channel, not 255, because of the
            // premultiplication.
            EXPECT_EQ(px[0], c.expect);
            EXPECT_EQ(px[1], c.expect);
            EXPECT_EQ(px[2], c.expect);
            EXPECT_EQ(px[3], 128);
            EXPECT_EQ(px[4], 9); // alpha 0: untouched
            EXPECT_EQ(px[5], 8);
            EXPECT_EQ(px[6], 7);
        }
    }
}

TEST(BitmapRep, AdjustHueTurnsRedToOrangeAndWrapsAtHalfTurn) {
    Rgba px{{255, 0, 0, 255}};
    ZepBitmapImageRep rep(px.p, 1, 1, 4);
    ASSERT_TRUE(rep.adjustHSLSatLight(30, 0, 0));
    EXPECT_EQ(px.p[0], 255);
    EXPECT_EQ(px.p[1], 127); // hue 30: green half way (0.5 * 255 truncated)
    EXPECT_EQ(px.p[2], 0);

    Rgba a{{200, 50, 80, 255}}, b = a;
    ZepBitmapImageRep(a.p, 1, 1, 4).adjustHSLSatLight(-180, 0, 0);
    ZepBitmapImageRep(b.p, 1, 1, 4).adjustHSLSatLight(180, 0, 0);
    EXPECT_EQ(0, std::memcmp(a.p, b.p, 4));
    // The comparison above would also hold if neither call did anything; this shows that the hue
    // really moved.
    EXPECT_NE(a.p[0], 200);
}

TEST(BitmapRep, ColorizeUsesUnpremultipliedBrightness) {
    ZFColor c(255, 200, 40, 90);
    struct Case {
        uint8_t grey;
        int rampIndex;
    } cases[] = {{128, 127}, {127, 126}, {0, 0}, {255, 255}};
    ZFColor ramp[256];
    ZepBuildColorRamp(c, ramp);
    // The middle greys land one ramp step below their value, while 0 and 255 keep theirs. Expected
    // colours are read from the ramp, so this loop checks the choice of index and not the ramp
    // itself.
    for (const auto& k : cases) {
        Rgba px{{k.grey, k.grey, k.grey, 255}};
        ASSERT_TRUE(ZepBitmapImageRep(px.p, 1, 1, 4).colorize(c));
        EXPECT_EQ(px.p[0], ramp[k.rampIndex].red) << int(k.grey);
        EXPECT_EQ(px.p[1], ramp[k.rampIndex].green) << int(k.grey);
        EXPECT_EQ(px.p[2], ramp[k.rampIndex].blue) << int(k.grey);
    }
    // A grey of 128 gives the colour itself; black stays black, white becomes white.
    Rgba mid{{128, 128, 128, 255}};
    ZepBitmapImageRep(mid.p, 1, 1, 4).colorize(c);
    EXPECT_EQ(mid.p[0], 200);
    EXPECT_EQ(mid.p[1], 40);
    EXPECT_EQ(mid.p[2], 90);
    // Half-transparent: the colour is premultiplied again.
    Rgba half{{64, 64, 64, 127}};
    // 64 at alpha 127 is about 128 once unpremultiplied, which picks the middle of the ramp. Red
    // then becomes 200 * 127 / 255, or 99 in whole numbers.
    ZepBitmapImageRep(half.p, 1, 1, 4).colorize(c);
    EXPECT_EQ(half.p[3], 127);
    EXPECT_NEAR(half.p[0], 200 * 127 / 255, 1);
}

TEST(BitmapRep, RefusedLayoutsChangeNothing) {
    uint8_t px[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t copy[16];
    std::memcpy(copy, px, 16);
    EXPECT_FALSE(
        ZepBitmapImageRep(px, 2, 1, 8, ZepBitmapImageRep::kRGBA, 8, 4, true).makeGrayscale());
    EXPECT_FALSE(ZepBitmapImageRep(px, 2, 1, 16, ZepBitmapImageRep::kRGBA, 16, 4).makeGrayscale());
    EXPECT_FALSE(
        ZepBitmapImageRep(px, 2, 1, 8, ZepBitmapImageRep::kRGBA, 8, 4, true).colorize(ZFColor()));
    EXPECT_FALSE(
        ZepBitmapImageRep(px, 4, 1, 4, ZepBitmapImageRep::kRGBA, 8, 1).setHSLSatLight(0, 0, 0));
    // Four RGBA pixels need 16 bytes, but the row is declared as 8.
    EXPECT_FALSE(ZepBitmapImageRep(px, 4, 1, 8).colorize(ZFColor())); // rows too short
    // One comparison after all the calls is enough: a write by any of them before it refused would
    // show here.
    EXPECT_EQ(0, std::memcmp(px, copy, 16));
}

TEST(BitmapRep, NativeARGBMatchesRGBA) {
    Rgba rgba{{180, 90, 30, 200}};
    uint32_t argb = ARGB(200, 180, 90, 30);
    ZepBitmapImageRep(rgba.p, 1, 1, 4).adjustHSLSatLight(45, 30, -20);
    ZepBitmapImageRep(reinterpret_cast<uint8_t*>(&argb), 1, 1, 4, ZepBitmapImageRep::kNativeARGB)
        .adjustHSLSatLight(45, 30, -20);
    // Compares channel values and not raw bytes, since the bytes of a native word lie in a
    // different order on little-endian machines.
    EXPECT_EQ(argb, ARGB(rgba.p[3], rgba.p[0], rgba.p[1], rgba.p[2]));
}

TEST(Grayscale, BothLayouts) {
    // Opaque (R 200, G 100, B 50): grey = 200*.299 + 100*.587 + 50*.114 = 124.2 -> 124.
    uint32_t argb[2] = {ARGB(255, 200, 100, 50), ARGB(0, 9, 9, 9)};
    ZepGrayscalePixels(argb, 2, 1, 8, true, false);
    EXPECT_EQ(argb[0], ARGB(255, 124, 124, 124));
    EXPECT_EQ(argb[1], ARGB(0, 9, 9, 9));

    uint8_t rgba[4] = {200, 100, 50, 255};
    ASSERT_TRUE(ZepBitmapImageRep(rgba, 1, 1, 4).makeGrayscale());
    EXPECT_EQ(rgba[0], 124);
    EXPECT_EQ(rgba[1], 124);
    EXPECT_EQ(rgba[2], 124);
    EXPECT_EQ(rgba[3], 255);

    // Premultiplied half alpha: luminance of the unpremultiplied colour, scaled back.
    uint32_t half = ARGB(128, 100, 50, 25);
    ZepGrayscalePixels(&half, 1, 1, 4, true, false);
    double f = 128 / 255.0;
    // Truncation happens twice, and both steps matter: the luminance 123.7 becomes 123, then 123 *
    // 128 / 255 = 61.7 becomes 61. Keeping the fraction in the first step would give 62.
    uint32_t lum = static_cast<uint32_t>((100 / f) * 0.299 + (50 / f) * 0.587 + (25 / f) * 0.114);
    uint32_t g = static_cast<uint32_t>(f * lum);
    EXPECT_EQ(half, ARGB(128, g, g, g));
}

TEST(ApplyPixelEffects, NoFlagsNoChange) {
    ZFImageEffects e;
    EXPECT_EQ(Apply(ARGB(255, 1, 2, 3), e), ARGB(255, 1, 2, 3));
}

TEST(ApplyPixelEffects, ColorizeWorksOnStoredValues) {
    ZFImageEffects e;
    e.colorize = true;
    e.color = ZFColor(255, 200, 40, 90);
    EXPECT_EQ(Apply(ARGB(255, 128, 128, 128), e), ARGB(255, 200, 40, 90));
    EXPECT_EQ(Apply(ARGB(255, 255, 255, 255), e), ARGB(255, 255, 255, 255));
    // A clear pixel is skipped even though its stored colour is not 0.
    EXPECT_EQ(Apply(ARGB(0, 128, 128, 128), e), ARGB(0, 128, 128, 128));
}

TEST(ApplyPixelEffects, SetThenAdjustUsesSetLightness) {
    ZFImageEffects e;
    e.setHSL = true;
    e.setValues = ZFHSLValue(0, 100, 0);
    // With both flags on, the hues add up but the lightnesses do not. If the adjust lightness
    // counted here, its -100 would give black, as it does below where only the adjust flag is set.
    e.adjustHSL = true;
    e.adjustValues = ZFHSLValue(120, 0, -100);
    // Set lightness 0 wins over the adjust lightness -100: hue 0 + 120 = green.
    EXPECT_EQ(Apply(ARGB(255, 128, 128, 128), e), ARGB(255, 0, 255, 0));

    ZFImageEffects only;
    only.adjustHSL = true;
    only.adjustValues = ZFHSLValue(0, 0, 100);
    EXPECT_EQ(Apply(ARGB(255, 10, 20, 30), only), ARGB(255, 255, 255, 255));
    only.adjustValues = ZFHSLValue(0, 0, -100);
    EXPECT_EQ(Apply(ARGB(255, 10, 20, 30), only), ARGB(255, 0, 0, 0));
    only.adjustValues = ZFHSLValue(-120, 0, 0);
    EXPECT_EQ(Apply(ARGB(255, 0, 255, 0), only), ARGB(255, 255, 0, 0));
}

TEST(ApplyPixelEffects, RowBytesStepsAndPadding) {
    // 2x2 pixels with one padding word per row; the padding is never touched.
    uint32_t buf[6] = {ARGB(255, 10, 10, 10), ARGB(255, 20, 20, 20), 0xDEADBEEF,
                       ARGB(255, 30, 30, 30), ARGB(255, 40, 40, 40), 0xCAFEF00D};
    ZFImageEffects e;
    e.adjustHSL = true;
    e.adjustValues = ZFHSLValue(0, 0, -100);
    // The row length is cut down to whole 4-byte words, so 14 becomes 12 and the second row starts
    // at buf[3].
    ZepApplyPixelEffects(buf, 2, 2, 14, e); // 14 & ~3 = 12
    EXPECT_EQ(buf[0], ARGB(255, 0, 0, 0));
    EXPECT_EQ(buf[4], ARGB(255, 0, 0, 0));
    EXPECT_EQ(buf[2], 0xDEADBEEFu);
    EXPECT_EQ(buf[5], 0xCAFEF00Du);
}

TEST(BlendPixels, EndsAndMiddle) {
    uint32_t a[2] = {ARGB(255, 200, 100, 0), ARGB(128, 64, 32, 0)};
    uint32_t b[2] = {ARGB(255, 0, 100, 200), ARGB(0, 0, 0, 0)};
    uint32_t out[2];
    ZepBlendPixels(a, b, out, 2, 1, 8, 0.0);
    EXPECT_EQ(out[0], a[0]);
    EXPECT_EQ(out[1] >> 24, 128u);
    EXPECT_NEAR(static_cast<int>((out[1] >> 16) & 0xFF), 64, 1);
    ZepBlendPixels(a, b, out, 2, 1, 8, 1.0);
    EXPECT_EQ(out[0], b[0]);
    EXPECT_EQ(out[1], 0u);
    // Halfway, red is (200 + 0) / 2, green stays at 100 and blue is (0 + 200) / 2.
    ZepBlendPixels(a, b, out, 2, 1, 8, 0.5);
    EXPECT_EQ(out[0], ARGB(255, 100, 100, 100));
    // Alpha halves; the colour of the clear pixel counts as 0.
    EXPECT_EQ(out[1] >> 24, 64u);
}
