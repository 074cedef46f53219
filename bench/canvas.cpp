// Draws 10,000 small paths, 10,000 fillRect calls and 1,000 scaled drawImage
// calls from a script through the canvas's 2D drawing object, and the same
// cairo work written directly in C++, in one run. Each case runs several
// times, interleaved; min, median and max are printed with the ratio of the
// medians and the script's extra cost per call. Arguments: the number of
// rounds, and a text that keeps only the cases whose label holds it.
#include <algorithm>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ZepJSCanvas.h"
#include "ZepJSContext.h"
#include "ZepJSNullHost.h"

namespace {

// The scripts further down spell these counts, and the 472 that kSize - 40 gives, out as literals.
// A change here must be made there too, or the two sides no longer draw the same things.
constexpr int kPaths = 10000;
constexpr int kRects = 10000;
constexpr int kImages = 1000;
constexpr int kSize = 512;
constexpr int kImageSize = 64;

// Runs the work once against the monotonic clock. Work that returns false ends the whole program,
// so a script that failed never leaves a time among the samples.
double Seconds(const std::function<bool()>& work) {
    auto start = std::chrono::steady_clock::now();
    if (!work()) {
        fprintf(stderr, "a case failed\n");
        exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The positions the script computes too.
double X(int i) {
    // The result stays within 0 to 471, so shapes up to 40 pixels wide lie fully on the surface: i
    // = 37 gives 481 % 472 = 9.
    return (i * 13) % (kSize - 40);
}
double Y(int i) {
    return (i * 7) % (kSize - 40);
}

// One workload in two forms, a script and plain cairo code. Both vectors gain one time in seconds
// per round; calls counts calls made by the script, not shapes drawn, and divides the extra cost
// at the end.
struct Case {
    const char* label;
    int calls;
    const char* script;
    std::function<void(cairo_t*, cairo_surface_t*)> plain;
    std::vector<double> scripted, direct;
};

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values (index 2 of 4), and the vector must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so each case that runs has at least
    // one sample for Median.
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    ZepJSNullHost host(stderr);
    ZepJSContext context(&host);
    ZRK::SmartPtr<ZFLogger> logger = ZFLogger::Make();
    logger->fLevel = 1;
    context.SetLogger(logger);
    // The globals g and src made here stay in the context, and the timed scripts draw with them.
    // The fill colour is set just once on this side.
    const char* setup = "var c = new Canvas(); c.width = 512; c.height = 512;"
                        "var g = c.getContext('2d'); g.fillStyle = 'rgba(200,40,20,0.8)';"
                        "var src = new Canvas(); src.width = 64; src.height = 64;"
                        "var sg = src.getContext('2d'); sg.fillStyle = '#3060c0';"
                        "sg.fillRect(0, 0, 64, 64); sg.fillStyle = '#f0c000';"
                        "sg.fillRect(16, 16, 32, 32);";
    if (!context.EvaluateScript(ZFString(setup), "bench.js", 1)) {
        fprintf(stderr, "setup failed\n");
        return 1;
    }

    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(target);
    // The counterpart of the script's src canvas, with its colours as fractions: #3060c0 is 48, 96
    // and 192 of 255, or about 0.19, 0.38 and 0.75.
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kImageSize, kImageSize);
    {
        cairo_t* icr = cairo_create(image);
        cairo_set_source_rgb(icr, 0.19, 0.38, 0.75);
        cairo_paint(icr);
        cairo_set_source_rgb(icr, 0.94, 0.75, 0);
        cairo_rectangle(icr, 16, 16, 32, 32);
        cairo_fill(icr);
        cairo_destroy(icr);
    }

    // The path case makes six script calls per path, 60,000 in all; the other two make one call
    // per shape.
    std::vector<Case> cases = {
        {"10,000 paths (beginPath, moveTo, 2 lineTo, closePath, fill)",
         kPaths * 6,
         "for (var i = 0; i < 10000; ++i) { var x = (i * 13) % 472, y = (i * 7) % 472;"
         " g.beginPath(); g.moveTo(x, y); g.lineTo(x + 12, y); g.lineTo(x + 6, y + 10);"
         " g.closePath(); g.fill(); }",
         [](cairo_t* cr, cairo_surface_t*) {
             for (int i = 0; i < kPaths; ++i) {
                 double x = X(i), y = Y(i);
                 cairo_new_path(cr);
                 cairo_move_to(cr, x, y);
                 cairo_line_to(cr, x + 12, y);
                 cairo_line_to(cr, x + 6, y + 10);
                 cairo_close_path(cr);
                 cairo_set_source_rgba(cr, 200 / 255.0, 40 / 255.0, 20 / 255.0, 204 / 255.0);
                 // Keeps the path after filling, as the canvas's fill() does. The cairo_new_path
                 // of the next pass drops it; without that, each fill would cover all earlier
                 // triangles again.
                 cairo_fill_preserve(cr);
             }
         },
         {},
         {}},
        {"10,000 fillRect",
         kRects,
         "for (var i = 0; i < 10000; ++i) g.fillRect((i * 13) % 472, (i * 7) % 472, 12, 9);",
         [](cairo_t* cr, cairo_surface_t*) {
             for (int i = 0; i < kRects; ++i) {
                 // The path case leaves its last triangle in the shared context, and this clears
                 // it before the first rectangle.
                 cairo_new_path(cr);
                 cairo_rectangle(cr, X(i), Y(i), 12, 9);
                 cairo_set_source_rgba(cr, 200 / 255.0, 40 / 255.0, 20 / 255.0, 204 / 255.0);
                 cairo_fill(cr);
             }
         },
         {},
         {}},
        {"1,000 drawImage (64 x 64 scaled to 32 x 32)",
         kImages,
         "for (var i = 0; i < 1000; ++i) g.drawImage(src, (i * 13) % 472, (i * 7) % 472, 32, 32);",
         [](cairo_t* cr, cairo_surface_t* image) {
             for (int i = 0; i < kImages; ++i) {
                 double dx = X(i), dy = Y(i), dw = 32, dh = 32;
                 // Confines the clip and the translation to one image. Without it each clip would
                 // intersect the previous ones and soon nothing would be drawn.
                 cairo_save(cr);
                 cairo_new_path(cr);
                 cairo_rectangle(cr, dx, dy, dw, dh);
                 cairo_clip(cr);
                 cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
                 cairo_matrix_t matrix;
                 // A pattern matrix maps from user space to the image, so shrinking takes a factor
                 // above 1: 64 / 32 = 2, and position 32 reads image pixel 64.
                 cairo_matrix_init(&matrix, kImageSize / dw, 0, 0, kImageSize / dh, 0, 0);
                 cairo_pattern_set_matrix(pattern, &matrix);
                 cairo_pattern_set_filter(pattern, CAIRO_FILTER_BEST);
                 // Must come before cairo_set_source, which fixes the pattern to the user space in
                 // force at that moment, and after the clip, whose rectangle is in untranslated
                 // coordinates.
                 cairo_translate(cr, dx, dy);
                 cairo_set_source(cr, pattern);
                 cairo_paint(cr);
                 cairo_restore(cr);
                 cairo_pattern_destroy(pattern);
             }
         },
         {},
         {}},
    };

    // A second argument keeps only the cases whose label holds it.
    if (argc > 2)
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [&](const Case& c) {
                                       // A case-sensitive substring search: "fill" keeps the first
                                       // two cases, "drawImage" the third.
                                       return std::string(c.label).find(argv[2]) ==
                                              std::string::npos;
                                   }),
                    cases.end());
    for (int round = 0; round < rounds; ++round) {
        // Running each case once per round, script then cairo, spreads slow changes in machine
        // speed over all the samples.
        for (Case& c : cases) {
            c.scripted.push_back(
                Seconds([&] { return context.EvaluateScript(ZFString(c.script), "bench.js", 1); }));
            c.direct.push_back(Seconds([&] {
                c.plain(cr, image);
                // Any drawing still pending on the surface is finished before the clock stops.
                cairo_surface_flush(target);
                return true;
            }));
        }
    }

    printf("%d rounds; times in ms (min / median / max)\n", rounds);
    for (Case& c : cases) {
        auto minmax = [](const std::vector<double>& v) {
            return std::make_pair(*std::min_element(v.begin(), v.end()),
                                  *std::max_element(v.begin(), v.end()));
        };
        auto [smin, smax] = minmax(c.scripted);
        auto [dmin, dmax] = minmax(c.direct);
        double smed = Median(c.scripted), dmed = Median(c.direct);
        printf("%s: %d script calls\n", c.label, c.calls);
        printf("  script canvas: %8.2f / %8.2f / %8.2f\n", smin * 1e3, smed * 1e3, smax * 1e3);
        printf("  plain cairo:   %8.2f / %8.2f / %8.2f\n", dmin * 1e3, dmed * 1e3, dmax * 1e3);
        // Medians of 0.030 s and 0.018 s over 60,000 calls give a ratio of 1.67 and 0.012 * 1e6 /
        // 60,000 = 0.20 us per call. The cost is negative when the script is the faster side.
        printf("  ratio of medians %.2f; script's extra cost %.2f us per call\n", smed / dmed,
               (smed - dmed) * 1e6 / c.calls);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    cairo_surface_destroy(target);
    return 0;
}
