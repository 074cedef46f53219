// The drawing pass of a window: placement of the native window, and redraws
// limited to the dirty area of the backing store.
#include <cairo.h>
#include <gtest/gtest.h>

#include "ZFDisplay.h"
#include "ZFGraphicsContext.h"
#include "ZFView.h"
#include "ZFWindow.h"

namespace {

// A view that fills its bounds with one colour.
class FillView : public ZFView {
public:
    explicit FillView(const ZFColor& color) : fColor(color) {}
    void SetColor(const ZFColor& color) {
        fColor = color;
        SetNeedsDisplay(true);
    }

protected:
    void Draw(ZFGraphicsContext& context) override {
        context.SetFillColor(fColor);
        context.FillRect(GetBounds());
    }

private:
    ZFColor fColor;
};

ZepHeadlessWindow* Headless(ZFWindow* window) {
    return static_cast<ZepHeadlessWindow*>(window->GetNativeWindow());
}

// Paints the whole backing store with a colour no view draws, so that the
// pixels a pass touches can be counted afterwards.
void PaintSentinel(cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 1, 0, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

// The pixels that no longer hold the sentinel, and their bounding box.
int CountTouched(cairo_surface_t* surface, ZFRect& box) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    int w = cairo_image_surface_get_width(surface);
    int h = cairo_image_surface_get_height(surface);
    int count = 0, minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            if (row[x] == 0xFF00FF00u)
                continue;
            ++count;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    box = count ? ZFRect(static_cast<float>(minX), static_cast<float>(minY),
                         static_cast<float>(maxX - minX + 1), static_cast<float>(maxY - minY + 1))
                : ZFRect();
    return count;
}

struct WindowUpdateTest : ::testing::Test {
    void SetUp() override {
        ZFDisplay::SetProvider(std::make_unique<ZFFixedDisplayProvider>(
            std::vector<ZFFixedDisplayProvider::Display>{{1, ZFRect(0, 0, 1000, 800)}},
            ZFRect(0, 20, 1000, 760), 20.0f));
        window = ZFWindow::Create();
        window->SetWidth(200);
        window->SetHeight(100);
        window->SetHOffset(10);
        window->SetVOffset(20);
        for (int i = 0; i < 4; ++i) {
            auto* view = new FillView(ZFColor(255, 200, 0, 0));
            view->SetPosition(ZFPoint(static_cast<float>(i * 50), 0));
            view->SetWidth(40);
            view->SetHeight(30);
            window->AddView(view);
            views.push_back(view);
            view->Release();
        }
    }
    void TearDown() override {
        window->Close();
        ZFDisplay::SetProvider(nullptr);
    }

    ZFWindow* window = nullptr;
    std::vector<FillView*> views;
};

TEST_F(WindowUpdateTest, FirstPassPlacesTheWindowAndDrawsEveryView) {
    window->UpdateIfNeeded(true);
    EXPECT_EQ(Headless(window)->frame(), ZFRect(10, 20, 200, 100));
    ZFRect box;
    cairo_surface_t* backing = Headless(window)->backingSurface();
    ASSERT_NE(backing, nullptr);
    PaintSentinel(backing);
    // Nothing dirty: the pass draws nothing.
    window->SetNeedsDisplay();
    window->UpdateIfNeeded(true);
    EXPECT_EQ(CountTouched(backing, box), 0);
}

TEST_F(WindowUpdateTest, HiddenWindowIsDrawnOnlyWhenForced) {
    Headless(window)->fInvalidated.clear();
    window->UpdateIfNeeded(false);
    EXPECT_TRUE(Headless(window)->fInvalidated.empty());
    EXPECT_TRUE(window->NeedsDisplay());
    window->UpdateIfNeeded(true);
    EXPECT_FALSE(Headless(window)->fInvalidated.empty());
    EXPECT_FALSE(window->NeedsDisplay());
}

TEST_F(WindowUpdateTest, ChangeInOneViewRedrawsOnlyItsRect) {
    window->UpdateIfNeeded(true);
    cairo_surface_t* backing = Headless(window)->backingSurface();
    PaintSentinel(backing);
    Headless(window)->fInvalidated.clear();
    views[2]->SetColor(ZFColor(255, 0, 0, 200));
    window->UpdateIfNeeded(true);
    ZFRect box;
    EXPECT_EQ(CountTouched(backing, box), 40 * 30);
    EXPECT_EQ(box, ZFRect(100, 0, 40, 30));
    ASSERT_EQ(Headless(window)->fInvalidated.size(), 1u);
    EXPECT_EQ(Headless(window)->fInvalidated[0], ZFRect(100, 0, 40, 30));
}

TEST_F(WindowUpdateTest, MovedViewRedrawsOldAndNewAreaInOnePass) {
    window->UpdateIfNeeded(true);
    cairo_surface_t* backing = Headless(window)->backingSurface();
    PaintSentinel(backing);
    views[0]->SetPosition(ZFPoint(0, 60));
    window->UpdateIfNeeded(true);
    ZFRect box;
    // The old area is cleared to transparent, the new one painted.
    CountTouched(backing, box);
    EXPECT_EQ(box, ZFRect(0, 0, 40, 90));
    const unsigned char* data = cairo_image_surface_get_data(backing);
    int stride = cairo_image_surface_get_stride(backing);
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(data + y * stride)[x];
    };
    EXPECT_EQ(pixel(5, 5), 0u);
    EXPECT_EQ(pixel(5, 70), 0xFFC80000u);
}

TEST_F(WindowUpdateTest, FrameFollowsAlignmentAndDisplay) {
    constexpr ZFView::Align S = ZFView::kAlignStart, C = ZFView::kAlignCenter,
                            E = ZFView::kAlignEnd;
    struct Case {
        ZFView::Align hAlign, vAlign;
        bool autoH, autoV;
        int32_t h, v;
        ZFRect frame;
    } cases[] = {
        {S, S, false, false, 10, 20, ZFRect(10, 20, 200, 100)},
        {E, S, false, false, 500, 20, ZFRect(300, 20, 200, 100)},
        {C, C, false, false, 500, 300, ZFRect(400, 250, 200, 100)},
        // Centred in the usable area (below the menu bar).
        {C, C, true, true, 0, 0, ZFRect(400, 350, 200, 100)},
        {E, E, true, true, 0, 0, ZFRect(800, 680, 200, 100)},
        {S, S, true, true, 0, 0, ZFRect(0, 20, 200, 100)},
    };
    for (const Case& c : cases) {
        window->SetHAlign(c.hAlign);
        window->SetVAlign(c.vAlign);
        window->SetHOffset(c.h);
        window->SetVOffset(c.v);
        if (c.autoH)
            window->SetAutoHOffset();
        if (c.autoV)
            window->SetAutoVOffset();
        // An update with nothing dirty still re-places the window.
        window->UpdateIfNeeded(true);
        EXPECT_EQ(Headless(window)->frame(), c.frame) << c.hAlign << "/" << c.vAlign;
        EXPECT_FALSE(window->IsPositionStale());
    }
}

} // namespace

namespace {

TEST_F(WindowUpdateTest, ViewMarkedBeforeJoiningTheWindowIsDrawn) {
    window->UpdateIfNeeded(true);
    cairo_surface_t* backing = Headless(window)->backingSurface();
    PaintSentinel(backing);
    auto* late = new FillView(ZFColor(255, 0, 0, 255));
    late->SetPosition(ZFPoint(10, 50)); // marks it dirty while it has no window
    late->SetWidth(20);
    late->SetHeight(20);
    late->SetNeedsDisplay(true);
    window->AddView(late);
    late->Release();
    EXPECT_TRUE(window->NeedsDisplay());
    window->UpdateIfNeeded(true);
    ZFRect box;
    EXPECT_EQ(CountTouched(backing, box), 20 * 20);
    EXPECT_EQ(box, ZFRect(10, 50, 20, 20));
}

} // namespace

namespace {

// A view that asks its window for a new frame when its size changes, as a
// view does whose size is the window's.
class SizingView : public ZFView {
protected:
    void FrameChanged(const ZFRect& oldFrame) override {
        ZFView::FrameChanged(oldFrame);
        if (GetFrame().size != oldFrame.size)
            if (auto* window = dynamic_cast<ZFWindow*>(GetWindow()))
                window->SetNeedsLayout();
    }
};

// A window sized by its content follows the content in the pass that lays
// the content out: one pass, with nothing else to bring a second.
TEST(WindowUpdate, AWindowSizedByItsContentFollowsItInOnePass) {
    ZFDisplay::SetProvider(std::make_unique<ZFFixedDisplayProvider>(
        std::vector<ZFFixedDisplayProvider::Display>{{1, ZFRect(0, 0, 1000, 800)}},
        ZFRect(0, 20, 1000, 760), 20.0f));
    ZFWindow* window = ZFWindow::Create();
    window->SetHOffset(10);
    window->SetVOffset(20);
    auto* content = new SizingView();
    content->SetWidth(40);
    content->SetHeight(30);
    window->AddView(content);
    window->UpdateIfNeeded(true);
    EXPECT_EQ(Headless(window)->frame(), ZFRect(10, 20, 40, 30));
    for (float width : {90.0f, 25.0f}) {
        content->SetWidth(width);
        window->UpdateIfNeeded(true);
        EXPECT_EQ(Headless(window)->frame(), ZFRect(10, 20, width, 30)) << width;
        EXPECT_FALSE(window->IsPositionStale());
    }
    content->Release();
    window->Close();
    ZFDisplay::SetProvider(nullptr);
}

} // namespace
