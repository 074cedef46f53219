// A window of 200 views (a 20 x 10 grid) where one view changes per frame:
// the update pass (which redraws the changed view's area only) against a
// full redraw of the same window after the same change, in one run. Prints
// the time per frame of each (min/median/max over the rounds) and the ratio
// of the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "ZFGraphicsContext.h"
#include "ZFView.h"
#include "ZFWindow.h"

namespace {

constexpr int kColumns = 20;
constexpr int kRows = 10;
constexpr float kCellWidth = 40;
constexpr float kCellHeight = 60;
constexpr int kFrames = 400;
constexpr int kRounds = 7;

// A cell: a filled background, an ellipse and a frame, as a small image-like view.
class CellView : public ZFView {
public:
    void Step() {
        ++fPhase;
        SetNeedsDisplay(true);
    }

protected:
    void Draw(ZFGraphicsContext& context) override {
        ZFRect b = GetBounds();
        context.SetFillColor(ZFColor(255, (fPhase * 37) & 255, 90, 160));
        context.FillRect(b);
        context.SetFillColor(ZFColor(200, 250, (fPhase * 13) & 255, 40));
        context.FillEllipse(
            ZFRect(b.origin.x + 4, b.origin.y + 4, b.size.width - 8, b.size.height - 8));
        context.SetStrokeColor(ZFColor(255, 0, 0, 0));
        context.StrokeRect(b);
    }

private:
    int fPhase = 0;
};

struct Stats {
    double min, median, max;
};

Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

} // namespace

int main() {
    ZFWindow* window = ZFWindow::Create();
    window->SetWidth(static_cast<int32_t>(kColumns * kCellWidth));
    window->SetHeight(static_cast<int32_t>(kRows * kCellHeight));
    window->SetHOffset(0);
    window->SetVOffset(0);
    std::vector<CellView*> cells;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            auto* cell = new CellView();
            cell->SetPosition(ZFPoint(c * kCellWidth, r * kCellHeight));
            cell->SetWidth(kCellWidth);
            cell->SetHeight(kCellHeight);
            window->AddView(cell);
            cells.push_back(cell);
            cell->Release();
        }
    }
    window->UpdateIfNeeded(true);

    auto frames = [&](bool full) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            cells[static_cast<size_t>(i * 7) % cells.size()]->Step();
            if (full)
                window->GetRootView()->SetNeedsDisplay(true);
            window->UpdateIfNeeded(true);
        }
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                   .count() /
               kFrames;
    };

    std::vector<double> partial, full;
    for (int round = 0; round < kRounds; ++round) {
        partial.push_back(frames(false));
        full.push_back(frames(true));
    }
    Stats p = Summarise(partial), f = Summarise(full);
    std::printf("window of %zu views, one changes per frame, %d frames x %d rounds\n", cells.size(),
                kFrames, kRounds);
    std::printf("update pass   us/frame: min %.1f median %.1f max %.1f\n", p.min, p.median, p.max);
    std::printf("full redraw   us/frame: min %.1f median %.1f max %.1f\n", f.min, f.median, f.max);
    double ratio = p.median / f.median;
    std::printf("partial/full (medians): %.1f %% (target <= 25 %%)\n", ratio * 100.0);
    window->Close();
    return ratio <= 0.25 ? 0 : 1;
}
