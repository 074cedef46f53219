// 100 image views of 64 x 64 moving and fading in one window for 2 seconds
// of animation, stepped by the main loop's animator and drawn by the window's
// update pass, against the same scene drawn with plain cairo calls (the same
// pictures at the same eased positions and opacities) in the same run.
// Prints frames drawn per second and CPU time per frame of each
// (min/median/max over the rounds) and the ratio of the CPU medians.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <cairo.h>
#include <glib.h>
#include <unistd.h>

#include "ZFAnimationTemplates.h"
#include "ZFAnimator.h"
#include "ZFGraphicsContext.h"
#include "ZFImage.h"
#include "ZFImageView.h"
#include "ZFWindow.h"

namespace {

constexpr int kImages = 100;
constexpr int kSide = 64;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kDurationMs = 2000;
constexpr int kRounds = 3;

double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Where image i starts and ends, and its fade.
ZFPoint From(int i) {
    return ZFPoint(static_cast<float>((i % 10) * 76), static_cast<float>((i / 10) * 56));
}
ZFPoint To(int i) {
    return ZFPoint(static_cast<float>(kWidth - kSide - (i % 10) * 76),
                   static_cast<float>(kHeight - kSide - (i / 10) * 56));
}
int32_t FadeTo(int i) {
    return 40 + (i * 37) % 200;
}

// Moves a view to whole-point positions, as the script animations do.
class WholeMove : public ZFAnimation {
public:
    WholeMove(const ZRK::SmartPtr<ZFView>& view, ZFPoint from, ZFPoint to)
        : fView(view), fFrom(from), fTo(to) {}
    int32_t GetInterval() override { return 1; }
    bool Step() override {
        uint64_t elapsed = std::min<uint64_t>(Now() - GetStartTime(), kDurationMs);
        ZFPoint p = EasePoint(fFrom, fTo, static_cast<double>(elapsed) / kDurationMs, kEaseInOut);
        fView->SetPosition(ZFPoint(std::floor(p.x), std::floor(p.y)));
        return elapsed < static_cast<uint64_t>(kDurationMs);
    }

private:
    ZRK::SmartPtr<ZFView> fView;
    ZFPoint fFrom, fTo;
};

struct Result {
    double fps;
    double cpuPerFrameUs;
};

struct Stats {
    double min, median, max;
};

Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// A 64 x 64 picture with a soft round alpha edge, written as a PNG.
std::string WritePicture(const std::string& dir) {
    auto bitmap = ZFBitmap::Create(kSide, kSide, false);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            double d = std::hypot(x - 31.5, y - 31.5) / 32.0;
            auto a = static_cast<uint32_t>(std::clamp(1.0 - d, 0.0, 1.0) * 255);
            uint32_t r = (static_cast<uint32_t>(x * 4) * a) / 255;
            uint32_t g = (static_cast<uint32_t>(y * 4) * a) / 255;
            uint32_t b = (160u * a) / 255;
            uint32_t px = (a << 24) | (r << 16) | (g << 8) | b;
            std::memcpy(bitmap->GetData() + y * bitmap->GetRowBytes() + 4 * x, &px, 4);
        }
    bitmap->MarkDirty();
    std::string path = dir + "/ball.png";
    ZRK::SmartPtr<ZFImage> image(new ZFImage(bitmap));
    image->SaveToFile(ZFString(path.c_str()), 0);
    return path;
}

// The engine: image views on the animator, the window's update pass per frame.
Result EngineRound(const std::string& picture) {
    ZFWindow* window = ZFWindow::Create();
    window->SetWidth(kWidth);
    window->SetHeight(kHeight);
    window->SetHOffset(0);
    window->SetVOffset(0);
    std::vector<ZRK::SmartPtr<ZFImageView>> views;
    for (int i = 0; i < kImages; ++i) {
        ZRK::SmartPtr<ZFImageView> view(new ZFImageView(nullptr));
        view->SetSrc(ZFString(picture.c_str()));
        view->SetPosition(From(i));
        view->SetWidth(kSide);
        view->SetHeight(kSide);
        window->AddView(view.get());
        views.push_back(view);
    }
    window->UpdateIfNeeded(true);
    ZFAnimator* animator = ZFAnimator::GetCurrent();
    for (int i = 0; i < kImages; ++i) {
        ZRK::SmartPtr<ZFView> view = views[static_cast<size_t>(i)];
        animator->Start(ZRK::SmartPtr<ZFAnimation>(new WholeMove(view, From(i), To(i))));
        animator->Start(ZFFadeAnimation<ZFView>::Make(view, 255, FadeTo(i), kDurationMs,
                                                      ZFAnimation::kEaseOut));
    }
    int frames = 0;
    double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    // A frame: wait for the animator's next tick (its steps mark the moved
    // views), then the update pass draws what changed.
    while (!animator->GetAnimations().empty()) {
        g_main_context_iteration(nullptr, TRUE);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        window->UpdateIfNeeded(true);
        ++frames;
    }
    wall = Seconds(CLOCK_MONOTONIC) - wall;
    cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    window->Close();
    ZFWindow::ClosePendingWindows();
    return {frames / wall, cpu / frames * 1e6};
}

// Plain cairo: the same pictures at the same eased places and opacities.
Result CairoRound(const std::string& picture) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(picture.c_str());
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(target);
    int frames = 0;
    double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    uint64_t start = ZFAnimation::Now();
    for (;;) {
        uint64_t elapsed = std::min<uint64_t>(ZFAnimation::Now() - start, kDurationMs);
        double t = static_cast<double>(elapsed) / kDurationMs;
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        for (int i = 0; i < kImages; ++i) {
            ZFPoint p = ZFAnimation::EasePoint(From(i), To(i), t, ZFAnimation::kEaseInOut);
            double opacity = ZFAnimation::Ease(255, FadeTo(i), t, ZFAnimation::kEaseOut) / 255.0;
            cairo_set_source_surface(cr, image, std::floor(p.x), std::floor(p.y));
            cairo_paint_with_alpha(cr, opacity);
        }
        cairo_surface_flush(target);
        ++frames;
        if (elapsed >= static_cast<uint64_t>(kDurationMs))
            break;
    }
    wall = Seconds(CLOCK_MONOTONIC) - wall;
    cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(image);
    return {frames / wall, cpu / frames * 1e6};
}

} // namespace

int main() {
    std::string base = std::string(g_get_tmp_dir()) + "/bench-image-XXXXXX";
    std::vector<char> dir(base.begin(), base.end());
    dir.push_back(0);
    if (!mkdtemp(dir.data()))
        return 2;
    std::string picture = WritePicture(dir.data());
    std::vector<double> engineFps, engineCpu, cairoFps, cairoCpu;
    for (int round = 0; round < kRounds; ++round) {
        Result e = EngineRound(picture);
        Result c = CairoRound(picture);
        engineFps.push_back(e.fps);
        engineCpu.push_back(e.cpuPerFrameUs);
        cairoFps.push_back(c.fps);
        cairoCpu.push_back(c.cpuPerFrameUs);
    }
    unlink(picture.c_str());
    rmdir(dir.data());
    Stats ef = Summarise(engineFps), ec = Summarise(engineCpu);
    Stats cf = Summarise(cairoFps), cc = Summarise(cairoCpu);
    std::printf("%d images of %dx%d moving and fading for %d ms in a %dx%d window, %d rounds\n",
                kImages, kSide, kSide, kDurationMs, kWidth, kHeight, kRounds);
    std::printf("engine  frames/s: min %.1f median %.1f max %.1f; CPU us/frame: min %.0f median "
                "%.0f max %.0f\n",
                ef.min, ef.median, ef.max, ec.min, ec.median, ec.max);
    std::printf("cairo   frames/s: min %.1f median %.1f max %.1f; CPU us/frame: min %.0f median "
                "%.0f max %.0f\n",
                cf.min, cf.median, cf.max, cc.min, cc.median, cc.max);
    double ratio = ec.median / cc.median;
    std::printf("engine/cairo CPU per frame (medians): %.2f (target <= 2); engine frames/s "
                "median %.1f (target >= 60)\n",
                ratio, ef.median);
    return ratio <= 2.0 && ef.median >= 60 ? 0 : 1;
}
