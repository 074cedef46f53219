/*
 * Paints into small bitmaps in memory and compares single pixels, covering hit tests, copies, size
 * limits, gradients and image patterns. Source pictures are written straight into bitmap memory by
 * SetPixel, while FillWith covers a whole target with one brush through a graphics context. The
 * context is gone before the pixels are read back, so the drawing is complete by then. Pixels are
 * 32-bit ARGB with the colour already multiplied by alpha, which is why half-transparent blue
 * reads as {128, 0, 0, 128}.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "UITestSupport.h"
#include "ZFBitmap.h"
#include "ZFGradient.h"
#include "ZFGraphicsContext.h"
#include "ZFImage.h"
#include "ZFPattern.h"

namespace {

// The position is not checked, so x and y must lie inside the bitmap. Flush comes before the
// direct write and MarkDirty after it, the order Cairo needs to keep its own view of the memory in
// step. In a bitmap 3 wide with 12-byte rows, pixel (2, 1) starts at byte 12 + 8 = 20.
void SetPixel(ZFBitmap& bitmap, int x, int y, uint32_t argb) {
    bitmap.Flush();
    std::memcpy(bitmap.GetData() + y * bitmap.GetRowBytes() + 4 * x, &argb, 4);
    bitmap.MarkDirty();
}

// A 2 x 2 picture: opaque red at the top left, the rest transparent.
ZRK::SmartPtr<ZFImage> MakeTile() {
    auto pixels = ZFBitmap::Create(2, 2, false);
    SetPixel(*pixels, 0, 0, 0xFFFF0000);
    return ZRK::SmartPtr<ZFImage>(new ZFImage(pixels));
}

void FillWith(const ZRK::SmartPtr<ZFBitmap>& target, const ZRK::SmartPtr<ZFBrush>& brush,
              float alpha = 1) {
    ZFGraphicsContext gc(target);
    gc.SetAlpha(alpha);
    gc.SetFillBrush(brush);
    gc.FillRect(ZFRect(0, 0, static_cast<float>(target->GetWidth()),
                       static_cast<float>(target->GetHeight())));
}

} // namespace

TEST(Bitmap, HitTestReadsAlphaAboveSixtyFour) {
    auto b = ZFBitmap::Create(4, 3, false);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_FALSE(b->HitTest(x, y));
    // Only the top byte, alpha, decides: 0x40 is 64 and misses, 0x41 is 65 and hits, although both
    // pixels are black.
    SetPixel(*b, 1, 1, 0x40000000);
    SetPixel(*b, 2, 1, 0x41000000);
    SetPixel(*b, 3, 2, 0xFF000000);
    SetPixel(*b, 3, 0, 0xFF000000);
    // Fractions are cut, so (1.5, 1.9) reads pixel (1, 1) and (2.99, 1) reads pixel (2, 1).
    EXPECT_FALSE(b->HitTest(1.5f, 1.9f));
    EXPECT_TRUE(b->HitTest(2.99f, 1));
    EXPECT_TRUE(b->HitTest(3, 2));     // the last pixel counts
    EXPECT_FALSE(b->HitTest(3.5f, 0)); // beyond width - 1
    EXPECT_FALSE(b->HitTest(-0.5f, 0));
    // NaN compares false with every bound, so it needs an outcome of its own before it is turned
    // into a pixel index.
    EXPECT_FALSE(b->HitTest(NAN, 0));
    EXPECT_FALSE(ZFBitmap::Create(0, 5, false)->HitTest(0, 0));
}

TEST(Bitmap, CopiesKeepPixelsAndSurfaceKind) {
    auto plain = ZFBitmap::Create(3, 2, false);
    SetPixel(*plain, 2, 1, 0xFF00FF00);
    auto copy = ZFBitmap::Copy(*plain);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->HasCairoSurface());
    // Comparing 3 * 2 * 4 = 24 bytes in one go works because the rows have no padding at this
    // width.
    EXPECT_EQ(std::memcmp(copy->GetData(), plain->GetData(), 3 * 2 * 4), 0);
    EXPECT_NE(copy->GetData(), plain->GetData());
    // Passing true creates the surface on demand. It wraps the bitmap's own memory instead of
    // copying it, so drawing and direct access see the same pixels.
    ASSERT_TRUE(copy->GetCairoSurface(true));
    EXPECT_EQ(cairo_image_surface_get_data(copy->GetCairoSurface(false)), copy->GetData());

    auto withSurface = ZFBitmap::Create(3, 2, true);
    EXPECT_TRUE(ZFBitmap::Copy(*withSurface)->HasCairoSurface());

    auto tinted = ZFBitmap::Create(1, 1, false);
    SetPixel(*tinted, 0, 0, 0xFF808080);
    tinted->ApplyColorize(ZFColor(255, 255, 0, 0));
    Px px = PixelAt(*tinted, 0, 0);
    EXPECT_EQ(px.a, 255);
    EXPECT_GT(px.r, px.g);
}

TEST(Bitmap, ScriptSizesBeyondTheLimitsGiveAnEmptyBitmap) {
    // Both the sides and the total count: 40000 x 10 is a small area with one long side, while
    // 30000 x 30000 would need 3.6 billion bytes.
    const double refused[][2] = {{NAN, 10},   {10, INFINITY}, {-1, 10},      {10, 1e12},
                                 {40000, 10}, {30000, 30000}, {32767, 32767}};
    for (const auto& size : refused) {
        for (bool withCairo : {false, true}) {
            auto b = ZFBitmap::CreateChecked(size[0], size[1], withCairo);
            // A refused size still gives an object, with no pixels, so callers need no null check.
            ASSERT_TRUE(b) << size[0] << " x " << size[1];
            EXPECT_EQ(b->GetWidth(), 0);
            EXPECT_EQ(b->GetHeight(), 0);
            EXPECT_FALSE(b->HitTest(0, 0));
        }
    }
    auto b = ZFBitmap::CreateChecked(100.7, 2, true);
    EXPECT_EQ(b->GetWidth(), 100);
    EXPECT_EQ(b->GetHeight(), 2);
}

TEST(Brush, GlobalAlphaFadesSolidColoursOnly) {
    auto target = ZFBitmap::Create(4, 4, true);
    FillWith(target, ZFSolidBrush::Make(ZFColor(255, 0, 0, 255)), 0.5f);
    // Half of 255 rounds to 128, and it shows in both alpha and blue because the colour is stored
    // multiplied by alpha.
    EXPECT_PX(target, 1, 1, Px{128, 0, 0, 128});

    auto gradient = ZFLinearGradient::Create(0, 0, 4, 0);
    // Both stops have the same colour, so the position of the pixel plays no part and only the
    // context's alpha could change the result.
    gradient->AddColorStop(0, ZFColor(255, 0, 255, 0));
    gradient->AddColorStop(1, ZFColor(255, 0, 255, 0));
    auto other = ZFBitmap::Create(4, 4, true);
    FillWith(other, gradient, 0.5f);
    EXPECT_PX(other, 1, 1, Px{255, 0, 255, 0});
}

TEST(Brush, GradientPixels) {
    auto linear = ZFLinearGradient::Create(0, 0, 100, 0);
    linear->AddColorStop(0, ZFColor(255, 255, 0, 0));
    linear->AddColorStop(1, ZFColor(255, 0, 0, 255));
    EXPECT_EQ(linear->GetStops().size(), 2u);
    auto target = ZFBitmap::Create(100, 10, true);
    FillWith(target, linear);
    // Colours are taken at pixel centres: x = 0 lies at 0.5 of 100, giving red 255 * 0.995, about
    // 254, and blue about 1.
    EXPECT_PX(target, 0, 5, Px{255, 254, 0, 1}, 3);
    EXPECT_PX(target, 50, 5, Px{255, 127, 0, 128}, 3);
    EXPECT_PX(target, 99, 5, Px{255, 1, 0, 254}, 3);

    auto radial = ZFRadialGradient::Create(50, 50, 0, 50, 50, 50);
    radial->AddColorStop(0, ZFColor(255, 255, 255, 255));
    radial->AddColorStop(1, ZFColor(0, 0, 0, 0));
    auto disc = ZFBitmap::Create(100, 100, true);
    FillWith(disc, radial);
    Px centre = PixelAt(*disc, 50, 50);
    // This pixel's centre is 25.5 from the middle of a radius of 50, so about half the alpha is
    // left.
    Px halfway = PixelAt(*disc, 75, 50);
    EXPECT_GT(centre.a, 250);
    EXPECT_NEAR(halfway.a, 127, 4);
    EXPECT_PX(disc, 99, 50, Px{5, 5, 5, 5}, 6);
}

TEST(Brush, PatternsRepeatOrPaintOnce) {
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        auto pattern = ZFPattern::Create(MakeTile(), mode);
        ASSERT_TRUE(pattern);
        auto target = ZFBitmap::Create(6, 6, true);
        FillWith(target, pattern);
        EXPECT_PX(target, 0, 0, Px{255, 255, 0, 0});
        EXPECT_PX(target, 1, 0, Px{0, 0, 0, 0});
        // Mode 0 paints the tile once, so nothing appears beyond its 2 x 2 pixels. The other modes
        // repeat it both ways, which puts red wherever x and y are both even, as at (2, 2) and (4,
        // 0).
        if (mode == 0) {
            EXPECT_PX(target, 2, 2, Px{0, 0, 0, 0});
            EXPECT_PX(target, 4, 0, Px{0, 0, 0, 0});
        } else {
            EXPECT_PX(target, 2, 2, Px{255, 255, 0, 0});
            EXPECT_PX(target, 4, 0, Px{255, 255, 0, 0});
        }
    }
    EXPECT_FALSE(ZFPattern::Create(nullptr, 1));
}

TEST(Brush, PatternAndImageOutliveEachOther) {
    auto image = MakeTile();
    auto pattern = ZFPattern::Create(image, 1);
    EXPECT_EQ(pattern->GetImage(), image.get());
    image = nullptr; // the pattern alone keeps the picture
    auto target = ZFBitmap::Create(4, 4, true);
    FillWith(target, pattern);
    EXPECT_PX(target, 2, 2, Px{255, 255, 0, 0});

    auto shown = MakeTile();
    ZFPattern::Create(shown, 1) = nullptr; // dropping a pattern keeps the image
    auto again = ZFBitmap::Create(2, 2, true);
    {
        // The block ends the context, and with it the drawing, before the pixel is read.
        ZFGraphicsContext gc(again);
        gc.DrawImage(shown, ZFRect(0, 0, 2, 2), 1.0f);
    }
    EXPECT_PX(again, 0, 0, Px{255, 255, 0, 0});
}
