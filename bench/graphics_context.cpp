// Fills, strokes and draws 100000 small shapes and blits a small image 10000
// times, through ZFGraphicsContext and through the same work in plain cairo
// calls, in one run; prints the times and the overhead ratio of the layer for
// both kinds of context (canvas and platform).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "ZFGraphicsContext.h"
#include "ZFImage.h"

namespace {

constexpr int kShapes = 100000;
constexpr int kBlits = 10000;
constexpr int kSize = 512;
// Each round times both sides and main keeps the fastest, so a round slowed by other work on the
// machine does not spoil the figures.
constexpr int kRounds = 7;

// The clock is read just outside one call of the whole batch, so the cost of going through
// std::function is paid once per measurement and not once per shape.
double Seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The masks keep the varying components in 0..255: i = 7 gives 259 & 255 = 3, then 77 and 35.
ZFColor ColorOf(int i) {
    return ZFColor(255, (i * 37) & 255, (i * 11) & 255, (i * 5) & 255);
}
// The remainder keeps positions in 0..495, so a 12 x 9 shape with its stroke fits inside the 512
// bitmap; a 32 pixel blit at 495 runs past the edge and is cut there. For i = 40, 520 % 496 gives
// 24.
float X(int i) {
    return static_cast<float>((i * 13) % (kSize - 16));
}
float Y(int i) {
    return static_cast<float>((i * 7) % (kSize - 16));
}

// Must stay in step with ShapesThroughCairo: same order, colours, sizes and line width, or the
// ratio compares different work.
void ShapesThroughLayer(ZFGraphicsContext& gc) {
    gc.SetLineWidth(2);
    for (int i = 0; i < kShapes; i++) {
        ZFRect r(X(i), Y(i), 12, 9);
        switch (i % 3) {
        case 0:
            gc.SetFillColor(ColorOf(i));
            gc.FillRect(r);
            break;
        case 1:
            gc.SetStrokeColor(ColorOf(i));
            gc.StrokeRect(r);
            break;
        default:
            gc.SetFillColor(ColorOf(i));
            gc.FillEllipse(r);
            break;
        }
    }
}

void SetColor(cairo_t* cr, const ZFColor& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void ShapesThroughCairo(cairo_t* cr) {
    cairo_set_line_width(cr, 2);
    for (int i = 0; i < kShapes; i++) {
        double x = X(i), y = Y(i), w = 12, h = 9;
        switch (i % 3) {
        case 0:
            SetColor(cr, ColorOf(i));
            cairo_new_path(cr);
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
            break;
        case 1:
            SetColor(cr, ColorOf(i));
            cairo_new_path(cr);
            cairo_rectangle(cr, x, y, w, h);
            cairo_stroke(cr);
            break;
        default:
            SetColor(cr, ColorOf(i));
            cairo_new_path(cr);
            // The unit circle becomes an ellipse through the scaled matrix: i = 2 has its corner
            // at (26, 14), so its centre is (32, 18.5) and its radii 6 and 4.5. Restoring before
            // the fill keeps the path, which is not part of the saved state, and stops the scale
            // from reaching the next shape.
            cairo_save(cr);
            cairo_translate(cr, x + w / 2, y + h / 2);
            cairo_scale(cr, w / 2, h / 2);
            cairo_move_to(cr, 1, 0);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_close_path(cr);
            cairo_restore(cr);
            cairo_fill(cr);
            break;
        }
    }
}

void BlitsThroughLayer(ZFGraphicsContext& gc, const ZRK::SmartPtr<ZFImage>& image) {
    for (int i = 0; i < kBlits; i++)
        gc.DrawImageAt(image, X(i), Y(i), 1.0f);
}

void BlitsThroughCairo(cairo_t* cr, cairo_surface_t* surface, int w, int h) {
    for (int i = 0; i < kBlits; i++) {
        double x = X(i), y = Y(i);
        // Clips only ever intersect, so without the restore the second blit would be confined to
        // its overlap with the first.
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        cairo_set_source_surface(cr, surface, x, y);
        // The filter belongs to the source pattern, which the call above has just replaced, so it
        // has to be set again for each blit.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }
}

ZRK::SmartPtr<ZFImage> MakeImage() {
    auto pixels = ZFBitmap::Create(32, 32, false);
    {
        ZFGraphicsContext gc(pixels);
        gc.SetFillColor(ZFColor(200, 30, 120, 220));
        gc.FillEllipse(ZFRect(0, 0, 32, 32));
    }
    return ZRK::SmartPtr<ZFImage>(new ZFImage(pixels));
}

struct Result {
    double layer = 1e9, cairo = 1e9;
};

void Report(const char* what, const Result& r) {
    std::printf("%-28s layer %8.2f ms   cairo %8.2f ms   ratio %.3f (overhead %+.1f %%)\n", what,
                r.layer * 1000, r.cairo * 1000, r.layer / r.cairo, (r.layer / r.cairo - 1) * 100);
}

} // namespace

int main() {
    auto image = MakeImage();
    cairo_surface_t* imageSurface = image->GetCairoSurface();

    for (bool canvas : {true, false}) {
        Result shapes, blits, total;
        for (int round = 0; round < kRounds; round++) {
            // Layer.
            {
                auto bitmap = ZFBitmap::Create(kSize, kSize, canvas);
                ZFGraphicsContext gc(bitmap);
                double s = Seconds([&] { ShapesThroughLayer(gc); });
                double b = Seconds([&] { BlitsThroughLayer(gc, image); });
                shapes.layer = std::min(shapes.layer, s);
                blits.layer = std::min(blits.layer, b);
                total.layer = std::min(total.layer, s + b);
            }
            // Plain cairo over a surface of the same kind.
            {
                auto bitmap = ZFBitmap::Create(kSize, kSize, false);
                cairo_surface_t* surface = cairo_image_surface_create_for_data(
                    bitmap->GetData(), CAIRO_FORMAT_ARGB32, kSize, kSize,
                    static_cast<int>(bitmap->GetRowBytes()));
                cairo_t* cr = cairo_create(surface);
                double s = Seconds([&] { ShapesThroughCairo(cr); });
                double b = Seconds([&] { BlitsThroughCairo(cr, imageSurface, 32, 32); });
                cairo_destroy(cr);
                cairo_surface_destroy(surface);
                shapes.cairo = std::min(shapes.cairo, s);
                blits.cairo = std::min(blits.cairo, b);
                total.cairo = std::min(total.cairo, s + b);
            }
        }
        std::printf("%s context (best of %d rounds):\n", canvas ? "Canvas" : "Platform", kRounds);
        Report("  100000 shapes", shapes);
        Report("  10000 image blits", blits);
        Report("  all", total);
    }
    return 0;
}
