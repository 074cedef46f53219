/*
 * Draws shapes, images and gradients through ZFGraphicsContext and compares single pixels of the
 * target with expected colours. The parameterised tests run twice, on a bitmap with a cairo
 * surface (canvas) and on one without (platform), and ask GetParam() where the two are expected to
 * differ. Their fixture makes the bitmap before the context and looks at the cairo status after
 * the body, so a drawing error fails a test even when its pixels match. The plain tests build
 * their own bitmaps or cairo context.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UITestSupport.h"
#include "ZFGraphicsContext.h"
#include "ZFImage.h"

namespace {

// Channels run alpha, red, green, blue, and colours are premultiplied: half-transparent red is
// {128, 128, 0, 0}, not {128, 255, 0, 0}.
const Px kClear{0, 0, 0, 0};
const Px kRed{255, 255, 0, 0};
const Px kGreen{255, 0, 255, 0};
const Px kBlue{255, 0, 0, 255};
const Px kBlack{255, 0, 0, 0};
const Px kWhite{255, 255, 255, 255};

// A test-local gradient brush: it paints through the same three operations the
// canvas gradients use, so the context's routing of brushes is what is tested.
class TestLinearGradient : public ZFBrush {
public:
    TestLinearGradient(double x0, double x1) {
        fPattern = cairo_pattern_create_linear(x0, 0, x1, 0);
        cairo_pattern_add_color_stop_rgba(fPattern, 0, 1, 0, 0, 1);
        cairo_pattern_add_color_stop_rgba(fPattern, 1, 0, 0, 1, 1);
    }
    // Drops the reference taken by the constructor. cairo_set_source takes one of its own, so a
    // context that still has the pattern as its source stays valid.
    ~TestLinearGradient() override { cairo_pattern_destroy(fPattern); }
    void SetCairoSource(ZFGraphicsContext& gc) override {
        cairo_set_source(gc.GetCairoContext(), fPattern);
    }
    // The float goes unused, so the pattern paints at its own opacity. cairo_fill also consumes
    // the path, so a caller that needs it afterwards has to keep a copy.
    void FillPath(cairo_t* cr, float) override {
        cairo_set_source(cr, fPattern);
        cairo_fill(cr);
    }
    void StrokePath(cairo_t* cr, float) override {
        cairo_set_source(cr, fPattern);
        cairo_stroke(cr);
    }

private:
    cairo_pattern_t* fPattern;
};

// Both branches: the canvas (bitmap with a cairo surface) and the platform one.
class BothBranches : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        bitmap = ZFBitmap::Create(100, 100, GetParam());
        ASSERT_TRUE(bitmap);
        gc = std::make_unique<ZFGraphicsContext>(bitmap);
        ASSERT_EQ(gc->IsCanvas(), GetParam());
    }
    // A cairo context keeps its first error and ignores later drawing, so one look at the end
    // covers the calls made before it.
    void TearDown() override {
        EXPECT_EQ(cairo_status(gc->GetNativeContext()), CAIRO_STATUS_SUCCESS);
        if (gc->GetCairoContext()) {
            EXPECT_EQ(cairo_status(gc->GetCairoContext()), CAIRO_STATUS_SUCCESS);
        }
    }
    ZRK::SmartPtr<ZFBitmap> bitmap;
    // Declared after the bitmap, so it is destroyed first and its target outlives it.
    std::unique_ptr<ZFGraphicsContext> gc;
};

// Four 20 x 20 quadrants: red, blue / green, white.
ZRK::SmartPtr<ZFImage> QuadrantImage() {
    auto pixels = ZFBitmap::Create(40, 40, false);
    for (int y = 0; y < 40; y++) {
        uint32_t* row = reinterpret_cast<uint32_t*>(pixels->GetData() + y * pixels->GetRowBytes());
        for (int x = 0; x < 40; x++)
            row[x] = y < 20 ? (x < 20 ? 0xFFFF0000u : 0xFF0000FFu)
                            : (x < 20 ? 0xFF00FF00u : 0xFFFFFFFFu);
    }
    return ZRK::SmartPtr<ZFImage>(new ZFImage(pixels));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(GraphicsContext, BothBranches, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Canvas" : "Platform"; });

TEST_P(BothBranches, StartsWithDocumentedState) {
    EXPECT_EQ(gc->GetLineWidth(), 1.0f);
    EXPECT_EQ(gc->GetLineCap(), ZFGraphicsContext::kButtCap);
    EXPECT_EQ(gc->GetLineJoin(), ZFGraphicsContext::kMiterJoin);
    EXPECT_EQ(gc->GetMiterLimit(), 10.0f);
    EXPECT_EQ(gc->GetAlpha(), 1.0f);
    EXPECT_EQ(gc->GetCompositeOperation(), ZFGraphicsContext::kSourceOver);
    EXPECT_NE(gc->GetFillBrush().get(), gc->GetStrokeBrush().get());
    gc->FillRect(ZFRect(0, 0, 10, 10));
    gc->StrokeRect(ZFRect(20.5, 20.5, 10, 10));
    EXPECT_PX(bitmap, 5, 5, kBlack);
    EXPECT_PX(bitmap, 20, 25, kBlack);
    EXPECT_PX(bitmap, 25, 25, kClear);
}

TEST_P(BothBranches, SettersClampAndStore) {
    gc->SetMiterLimit(0.5f);
    EXPECT_EQ(gc->GetMiterLimit(), 1.0f);
    gc->SetAlpha(1.7f);
    EXPECT_EQ(gc->GetAlpha(), 1.0f);
    gc->SetAlpha(-2);
    EXPECT_EQ(gc->GetAlpha(), 0.0f);
    gc->SetCompositeOperation(ZFGraphicsContext::kLighter);
    EXPECT_EQ(gc->GetCompositeOperation(), ZFGraphicsContext::kLighter);
    // An operation outside the table leaves the last one in place.
    gc->SetCompositeOperation(static_cast<ZFGraphicsContext::CompositeOperation>(12));
    EXPECT_EQ(gc->GetCompositeOperation(), ZFGraphicsContext::kLighter);

    // Cap 7 is stored as given and drawn as butt.
    gc->SetAlpha(1);
    gc->SetCompositeOperation(ZFGraphicsContext::kSourceOver);
    gc->SetLineCap(static_cast<ZFGraphicsContext::LineCap>(7));
    EXPECT_EQ(gc->GetLineCap(), 7);
    gc->SetLineWidth(10);
    gc->BeginPath();
    gc->MoveTo(20, 50);
    gc->LineTo(60, 50);
    gc->Stroke();
    EXPECT_PX(bitmap, 40, 50, kBlack);
    // The line ends at x = 20 and 60. Round or square caps would add half the width, 5 pixels, and
    // reach 15 and 65, so clear pixels at 17 and 63 show butt ends.
    EXPECT_PX(bitmap, 63, 50, kClear);
    EXPECT_PX(bitmap, 17, 50, kClear);
}

TEST_P(BothBranches, FillAndStrokeKeepThePathOnlyOnTheCanvas) {
    gc->SetFillColor(ZFColor(255, 255, 0, 0));
    gc->SetStrokeColor(ZFColor(255, 0, 0, 255));
    gc->SetLineWidth(4);
    gc->BeginPath();
    gc->AddRect(ZFRect(20, 20, 40, 40));
    gc->Fill();
    gc->Stroke();
    // The stroke of width 4 straddles the edge at x = 20, covering 18 to 22, so (20, 40) tells
    // whether it was drawn, while (40, 40) is fill either way.
    EXPECT_PX(bitmap, 40, 40, kRed);
    // The canvas strokes the kept path; the platform's fill consumed it.
    EXPECT_PX(bitmap, 20, 40, GetParam() ? kBlue : kRed);

    // FillRect discards the current path on both branches.
    gc->BeginPath();
    gc->AddRect(ZFRect(70, 70, 20, 20));
    gc->FillRect(ZFRect(0, 80, 5, 5));
    gc->SetFillColor(ZFColor(255, 0, 255, 0));
    gc->Fill();
    EXPECT_PX(bitmap, 80, 80, kClear);
    EXPECT_PX(bitmap, 2, 82, kRed);
}

TEST_P(BothBranches, ClipAndClipToRect) {
    gc->SetFillColor(ZFColor(255, 255, 0, 0));
    gc->BeginPath();
    gc->AddRect(ZFRect(10, 10, 30, 30));
    gc->ClipToRect(ZFRect(0, 0, 20, 100));
    // The canvas's rectangle clip drops the path; the platform's keeps it.
    gc->Fill();
    // The path spans x 10 to 40 and the clip 0 to 20: (15, 15) lies in both, (30, 15) only in the
    // path.
    EXPECT_PX(bitmap, 15, 15, GetParam() ? kClear : kRed);
    EXPECT_PX(bitmap, 30, 15, kClear);
    gc->FillRect(ZFRect(0, 0, 100, 100));
    EXPECT_PX(bitmap, 19, 90, kRed);
    EXPECT_PX(bitmap, 21, 90, kClear);
}

TEST_P(BothBranches, ClearRectClearsOnlyTheRectangle) {
    gc->FillRect(ZFRect(0, 0, 100, 100));
    gc->SetCompositeOperation(ZFGraphicsContext::kCopy);
    gc->ClearRect(ZFRect(10, 10, 10, 10));
    EXPECT_PX(bitmap, 15, 15, kClear);
    EXPECT_PX(bitmap, 25, 15, kBlack);
}

TEST_P(BothBranches, ArcToRoundsTheCorner) {
    gc->SetLineWidth(2);
    gc->BeginPath();
    gc->MoveTo(10, 10);
    gc->ArcTo(50, 10, 50, 50, 20);
    gc->LineTo(50, 60);
    gc->Stroke();
    // Tangent points (30, 10) and (50, 30) around (30, 30): the arc's middle
    // lies on the radius, the sharp corner stays empty.
    EXPECT_PX(bitmap, 20, 10, kBlack, 90);
    // The middle of the arc is at 45 degrees: 30 + 20 x 0.707 = 44.1 across and 30 - 14.1 = 15.9
    // down, hence pixel (44, 15). The line's edge may cover it only partly, so just a lower bound
    // on alpha is checked.
    EXPECT_GT(PixelAt(*bitmap, 44, 15).a, 100);
    EXPECT_PX(bitmap, 49, 11, kClear);
    EXPECT_PX(bitmap, 50, 45, kBlack, 90);
}

TEST_P(BothBranches, ArcToWithANumberThatIsNotFiniteAddsNothing) {
    const float nan = std::nanf(""), inf = INFINITY;
    // Each row spoils one argument of the sound call ArcTo(50, 10, 50, 50, 20), so every argument
    // is tried by itself; the radius gets both a NaN and an infinity.
    const float cases[][5] = {{nan, 10, 50, 50, 20}, {50, inf, 50, 50, 20}, {50, 10, -inf, 50, 20},
                              {50, 10, 50, nan, 20}, {50, 10, 50, 50, nan}, {50, 10, 50, 50, inf}};
    gc->SetLineWidth(2);
    gc->BeginPath();
    gc->MoveTo(10, 10);
    for (const auto& c : cases)
        gc->ArcTo(c[0], c[1], c[2], c[3], c[4]);
    // The current point must still be (10, 10), which makes this one straight line. (50, 30) is
    // where the sound arc would have ended.
    gc->LineTo(90, 10);
    gc->Stroke();
    EXPECT_PX(bitmap, 50, 10, kBlack, 90);
    EXPECT_PX(bitmap, 50, 30, kClear);
}

TEST_P(BothBranches, ArcsRunByTheDirectionFlag) {
    // Increasing from 0 to 90 degrees: the lower right quarter on a y-down surface.
    gc->BeginPath();
    gc->MoveTo(50, 50);
    // Starting at the centre makes a pie slice: a line joins it to the arc's start at (80, 50),
    // and ClosePath returns from (50, 80). The arc alone would fill only the part beyond its chord
    // x + y = 130, which leaves out (60, 60).
    gc->AddArc(50, 50, 30, 0, 90, true);
    gc->ClosePath();
    gc->Fill();
    EXPECT_PX(bitmap, 60, 60, kBlack);
    EXPECT_PX(bitmap, 60, 40, kClear);
    EXPECT_PX(bitmap, 40, 60, kClear);
    // Decreasing from 0 to 90 covers the other three quarters.
    gc->SetFillColor(ZFColor(255, 255, 0, 0));
    gc->BeginPath();
    gc->MoveTo(50, 50);
    gc->AddArc(50, 50, 30, 0, 90, false);
    gc->ClosePath();
    gc->Fill();
    EXPECT_PX(bitmap, 60, 40, kRed);
    EXPECT_PX(bitmap, 40, 60, kRed);
    EXPECT_PX(bitmap, 60, 60, kBlack);
}

TEST_P(BothBranches, ArcsOfManyTurnsEndWhereTheyShould) {
    // 1000 turns and a quarter: a full circle that ends at 90 degrees.
    gc->SetLineWidth(2);
    gc->BeginPath();
    gc->AddArc(50, 50, 30, 0, 360090, true);
    // 360090 = 1000 x 360 + 90, so the arc ends at (50, 80) and this line runs level through (70,
    // 80), the last point checked.
    gc->LineTo(90, 80);
    gc->Stroke();
    for (auto [x, y] : {std::pair{80, 50}, {50, 20}, {20, 50}, {50, 80}, {70, 80}})
        EXPECT_PX(bitmap, x, y, kBlack, 120) << x << "," << y;
    // An angle no script means (10^30 degrees) still strokes a plain circle.
    bitmap = ZFBitmap::Create(100, 100, GetParam());
    gc = std::make_unique<ZFGraphicsContext>(bitmap);
    gc->SetLineWidth(2);
    gc->BeginPath();
    // At this size neighbouring floats lie far more than 360 apart, so the end angle carries no
    // meaning, and only the circle and its empty centre are checked.
    gc->AddArc(50, 50, 30, 0, 1e30f, true);
    gc->Stroke();
    for (auto [x, y] : {std::pair{80, 50}, {50, 20}, {20, 50}, {50, 80}})
        EXPECT_PX(bitmap, x, y, kBlack, 120) << x << "," << y;
    EXPECT_PX(bitmap, 50, 50, kClear);
}

TEST_P(BothBranches, QuadCurveFollowsTheControlPoint) {
    gc->SetLineWidth(3);
    gc->BeginPath();
    gc->MoveTo(10, 80);
    gc->QuadCurveTo(50, 0, 90, 80);
    gc->Stroke();
    // The apex of the quadratic is half way to the control point: (50, 40).
    EXPECT_GT(PixelAt(*bitmap, 50, 40).a, 150);
    // Using the control point for both controls of a cubic would lift the middle to 0.25 x 80 +
    // 0.75 x 0 = 20, so this pixel catches a wrong conversion.
    EXPECT_PX(bitmap, 50, 20, kClear);
}

TEST_P(BothBranches, FillEllipseFillsTheWholeEllipse) {
    gc->FillEllipse(ZFRect(0, 0, 100, 50));
    EXPECT_PX(bitmap, 50, 25, kBlack);
    EXPECT_PX(bitmap, 2, 25, kBlack);
    EXPECT_PX(bitmap, 97, 25, kBlack);
    EXPECT_PX(bitmap, 50, 1, kBlack, 120);
    EXPECT_PX(bitmap, 50, 48, kBlack, 120);
    // The ellipse has centre (50, 25) and radii 50 and 25. For (5, 5) the squares of 45/50 and
    // 20/25 add up to 0.81 + 0.64 = 1.45, above 1 and so outside.
    EXPECT_PX(bitmap, 5, 5, kClear);
    EXPECT_PX(bitmap, 95, 45, kClear);
    EXPECT_PX(bitmap, 50, 60, kClear);
    // The brushes survive the ellipse's own save and restore.
    EXPECT_EQ(gc->GetLineWidth(), 1.0f);
}

TEST_P(BothBranches, SaveAndRestoreBrushes) {
    auto fill = gc->GetFillBrush();
    gc->SaveState();
    gc->SetFillColor(ZFColor(255, 255, 0, 0));
    gc->SetLineWidth(5);
    gc->RestoreState();
    // Compares pointers: the restore brings back the same brush object, not an equal one.
    EXPECT_EQ(gc->GetFillBrush().get(), fill.get());
    EXPECT_EQ(gc->GetLineWidth(), 5.0f); // the field keeps the last value set
    gc->SetFillColor(ZFColor(255, 0, 255, 0));
    auto green = gc->GetFillBrush();
    gc->RestoreState(); // nothing left to restore
    EXPECT_EQ(gc->GetFillBrush().get(), green.get());
    gc->FillRect(ZFRect(0, 0, 10, 10));
    EXPECT_PX(bitmap, 5, 5, kGreen);
}

TEST_P(BothBranches, GlobalAlphaReachesFills) {
    gc->SetAlpha(0.5f);
    gc->FillRect(ZFRect(0, 0, 10, 10));
    EXPECT_PX(bitmap, 5, 5, (Px{128, 0, 0, 0}));
}

TEST_P(BothBranches, CompositeOperatorsTable) {
    // Destination opaque red, source green at half alpha; premultiplied results.
    struct Case {
        ZFGraphicsContext::CompositeOperation op;
        Px want;
    } cases[] = {
        {ZFGraphicsContext::kCopy, {128, 0, 128, 0}},
        {ZFGraphicsContext::kSourceOver, {255, 127, 128, 0}},
        {ZFGraphicsContext::kSourceIn, {128, 0, 128, 0}},
        {ZFGraphicsContext::kSourceOut, {0, 0, 0, 0}},
        {ZFGraphicsContext::kSourceAtop, {255, 127, 128, 0}},
        {ZFGraphicsContext::kDestinationOver, {255, 255, 0, 0}},
        {ZFGraphicsContext::kDestinationIn, {128, 128, 0, 0}},
        {ZFGraphicsContext::kDestinationOut, {127, 127, 0, 0}},
        {ZFGraphicsContext::kDestinationAtop, {128, 128, 0, 0}},
        {ZFGraphicsContext::kDarker, {255, 255, 0, 0}},
        {ZFGraphicsContext::kLighter, {255, 255, 128, 0}},
        {ZFGraphicsContext::kXor, {127, 127, 0, 0}},
    };
    // ZFColor takes unpremultiplied parts: alpha 128 with green 255 becomes {128, 0, 128, 0}.
    // kSourceOver adds the red scaled by (255 - 128) / 255, which gives {255, 127, 128, 0}; kXor
    // keeps only that scaled red, since an opaque destination leaves no room for the source.
    // kLighter adds and caps, so alpha stays 255.
    for (const Case& c : cases) {
        gc->SetCompositeOperation(ZFGraphicsContext::kCopy);
        gc->SetFillColor(ZFColor(255, 255, 0, 0));
        gc->FillRect(ZFRect(0, 0, 10, 10));
        gc->SetCompositeOperation(c.op);
        gc->SetFillColor(ZFColor(128, 0, 255, 0));
        gc->FillRect(ZFRect(0, 0, 10, 10));
        EXPECT_PX(bitmap, 5, 5, c.want) << "operation " << c.op;
    }
}

TEST_P(BothBranches, GradientBrushFillsAndStrokes) {
    gc->SetFillBrush(ZRK::SmartPtr<ZFBrush>(new TestLinearGradient(0, 100)));
    gc->FillRect(ZFRect(0, 0, 100, 50));
    EXPECT_PX(bitmap, 0, 10, kRed, 6);
    EXPECT_PX(bitmap, 50, 10, (Px{255, 127, 0, 127}), 4);
    EXPECT_PX(bitmap, 99, 10, kBlue, 6);
    gc->SetStrokeBrush(ZRK::SmartPtr<ZFBrush>(new TestLinearGradient(0, 100)));
    gc->SetLineWidth(6);
    gc->BeginPath();
    gc->MoveTo(0, 80);
    gc->LineTo(100, 80);
    gc->Stroke();
    EXPECT_PX(bitmap, 25, 80, (Px{255, 191, 0, 64}), 4);
}

TEST_P(BothBranches, DrawImageScalesTheSourceRectangle) {
    auto image = QuadrantImage();
    // The destination comes first, then the source. The central 20 x 20 pixels hold 10 x 10 of
    // each quadrant and are doubled, so (30, 10) reads source (25, 15), which is blue. Unclipped,
    // (45, 10) would show source column 32.
    gc->DrawImage(image, ZFRect(0, 0, 40, 40), ZFRect(10, 10, 20, 20), 1.0f);
    EXPECT_PX(bitmap, 10, 10, kRed);
    EXPECT_PX(bitmap, 30, 10, kBlue);
    EXPECT_PX(bitmap, 10, 30, kGreen);
    EXPECT_PX(bitmap, 30, 30, kWhite);
    EXPECT_PX(bitmap, 45, 10, kClear); // clipped to the destination

    gc->DrawImageAt(image, 50, 50, 0.5f);
    EXPECT_PX(bitmap, 55, 55, (Px{128, 128, 0, 0}));
}

TEST_P(BothBranches, DrawImageSkipsInvisibleDraws) {
    auto image = QuadrantImage();
    gc->SetAlpha(0);
    gc->DrawImage(image, ZFRect(0, 0, 40, 40), 1.0f);
    EXPECT_PX(bitmap, 10, 10, kClear);
    gc->SetAlpha(1);
    // Only a destination empty in both directions is skipped outright; an empty
    // width still leaves the context usable.
    gc->DrawImage(image, ZFRect(0, 0, 0, 5), 1.0f);
    gc->DrawImage(image, ZFRect(0, 0, 0, 0), 1.0f);
    // A source of width 0 has no finite scale (40 / 0). The fill after it would paint nothing if
    // that had put cairo into its error state.
    gc->DrawImage(image, ZFRect(0, 0, 40, 40), ZFRect(0, 0, 0, 10), 1.0f);
    gc->FillRect(ZFRect(60, 60, 5, 5));
    EXPECT_PX(bitmap, 62, 62, kBlack);
}

TEST_P(BothBranches, DrawBitmapWithSourceRectangle) {
    auto src = ZFBitmap::Create(20, 20, false);
    {
        ZFGraphicsContext s(src);
        s.SetFillColor(ZFColor(255, 0, 0, 255));
        s.FillRect(ZFRect(10, 0, 10, 20));
    }
    // Here the source rectangle precedes the destination, the reverse of DrawImage. The blue right
    // half is stretched to 40 x 40, so (20, 20) reads source (15, 10).
    gc->DrawBitmap(src, ZFRect(10, 0, 10, 20), ZFRect(0, 0, 40, 40), 1.0f);
    EXPECT_PX(bitmap, 20, 20, kBlue);
    EXPECT_FALSE(src->HasCairoSurface() && !GetParam());
}

TEST(GraphicsContext, CanvasRotationStaysOffTheNativeSide) {
    auto bitmap = ZFBitmap::Create(100, 50, true);
    ZFGraphicsContext gc(bitmap);
    gc.Translate(10, 0);
    // Translate reaches both sides, Rotate only the canvas one. Together they take (x, y) to (10 -
    // y, x), so the rectangle filled below covers x 5 to 10 and y 0 to 20. (15, 2) would be black
    // had the rotation been lost.
    gc.Rotate(90);
    // The native side saw the translation only.
    EXPECT_EQ(gc.GetClipBounds(), ZFRect(-10, 0, 100, 50));
    // The canvas side drew rotated: a 20 x 5 rectangle turns into 5 x 20.
    gc.FillRect(ZFRect(0, 0, 20, 5));
    EXPECT_PX(bitmap, 7, 15, kBlack);
    EXPECT_PX(bitmap, 15, 2, kClear);
}

TEST(GraphicsContext, PlatformTransformsAndClipBounds) {
    auto bitmap = ZFBitmap::Create(100, 50, false);
    ZFGraphicsContext gc(bitmap);
    gc.Translate(10, 5);
    gc.ClipToRect(ZFRect(0, 0, 20, 10));
    EXPECT_EQ(gc.GetClipBounds(), ZFRect(0, 0, 20, 10));
    gc.Scale(0, 3); // refused: a singular transform would end all drawing
    gc.FillRect(ZFRect(0, 0, 100, 100));
    EXPECT_PX(bitmap, 12, 7, kBlack);
    EXPECT_PX(bitmap, 5, 7, kClear);
    gc.Rotate(45); // not a rectangle any more: the bounding box
    ZFRect rotated = gc.GetClipBounds();
    // Seen from axes turned by 45 degrees, the 20 x 10 clip needs a box of (20 + 10) x 0.707 =
    // 21.2 each way.
    EXPECT_GT(rotated.size.width, 20);
    EXPECT_GT(rotated.size.height, 10);
    EXPECT_EQ(cairo_status(gc.GetNativeContext()), CAIRO_STATUS_SUCCESS);
}

TEST(GraphicsContext, WindowContextDrawsIntoTheGivenCairo) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 30);
    cairo_t* cr = cairo_create(s);
    {
        ZFGraphicsContext gc(cr, 30);
        EXPECT_FALSE(gc.IsCanvas());
        EXPECT_EQ(gc.GetFlipHeight(), 30u);
        gc.SetFillColor(ZFColor(255, 0, 255, 0));
        gc.FillRect(ZFRect(0, 0, 10, 10));
    }
    cairo_surface_flush(s);
    uint32_t px;
    // Row 5, byte 20: at 4 bytes a pixel that is column 5, inside the filled square.
    std::memcpy(&px, cairo_image_surface_get_data(s) + 5 * cairo_image_surface_get_stride(s) + 20,
                4);
    EXPECT_EQ(px, 0xFF00FF00u);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS); // not destroyed by the context
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

TEST(Bitmap, SizesAreChecked) {
    EXPECT_FALSE(ZFBitmap::Create(-1, 10, false));
    EXPECT_FALSE(ZFBitmap::Create(10, 40000, true));
    // Size 0 x 0 is accepted, unlike a negative one: it yields a bitmap that a context can be
    // opened on and drawn to without effect.
    auto empty = ZFBitmap::Create(0, 0, true);
    ASSERT_TRUE(empty);
    ZFGraphicsContext gc(empty);
    gc.FillRect(ZFRect(0, 0, 10, 10));
    auto b = ZFBitmap::Create(3, 2, false);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetRowBytes(), 12u);
    EXPECT_PX(b, 2, 1, kClear);
    EXPECT_FALSE(b->HasCairoSurface());
    // Empty pictures draw nothing on either branch.
    ZRK::SmartPtr<ZFImage> none(new ZFImage(nullptr));
    EXPECT_EQ(none->GetWidth(), 0);
    for (bool canvas : {true, false}) {
        auto target = ZFBitmap::Create(4, 4, canvas);
        ZFGraphicsContext c(target);
        c.DrawImageAt(none, 1, 1, 1.0f);
        c.DrawImage(none, ZFRect(0, 0, 4, 4), 1.0f);
        c.DrawBitmap(empty, ZFRect(0, 0, 4, 4), 1.0f);
        EXPECT_PX(target, 1, 1, kClear);
    }
}

TEST(Bitmap, ApplyColorizeReachesTheSurface) {
    auto b = ZFBitmap::Create(4, 4, true);
    ZFGraphicsContext gc(b);
    gc.SetFillColor(ZFColor(255, 128, 128, 128));
    gc.FillRect(ZFRect(0, 0, 4, 4));
    ZFImageEffects e;
    e.colorize = true;
    e.color = ZFColor(255, 200, 40, 90);
    b->ApplyColorize(e);
    EXPECT_PX(b, 1, 1, (Px{255, 200, 40, 90}), 0);
    // The cairo surface sees the change: copying it elsewhere carries the new colour.
    auto copy = ZFBitmap::Create(4, 4, true);
    ZFGraphicsContext c(copy);
    // A surface still showing the old pixels would copy grey 128 here.
    c.DrawBitmap(b, ZFRect(0, 0, 4, 4), 1.0f);
    EXPECT_PX(copy, 2, 2, (Px{255, 200, 40, 90}), 0);
}
