// Scroll bars and scroll views without a display: the thumb's size and place
// over a table of ranges, dragging and paging through synthetic events, the
// part images with their fallbacks, drawing, and frames scrolled by line,
// page and wheel.
#include <cairo.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ZFGraphicsContext.h"
#include "ZFScrollBar.h"
#include "ZFScrollView.h"

namespace {

// Part images drawn here: tracks grey, thumbs green; caps 4 pixels long, 12 wide.
class PartImages {
public:
    PartImages() {
        std::string pattern = (std::filesystem::temp_directory_path() / "scrollpartsXXXXXX");
        const char* made = mkdtemp(pattern.data());
        fDir = made ? made : "";
        for (const char* prefix : {"v", "h", "V", "H"}) {
            bool upper = prefix[0] == 'V' || prefix[0] == 'H';
            for (const char* part : {"Track", "Thumb"}) {
                for (const char* piece : {"Top", "Fill", "Bottom"}) {
                    std::string name = prefix;
                    if (upper) {
                        name += "SCROLL_";
                        name += std::string(part) == "Track" ? "TRACK_" : "THUMB_";
                        std::string p = piece;
                        for (char& ch : p)
                            ch = static_cast<char>(toupper(ch));
                        name += p;
                    } else {
                        name += std::string("Scroll") + part + piece;
                    }
                    bool thumb = std::string(part) == "Thumb";
                    int height = std::string(piece) == "Fill" ? 1 : 4;
                    Write(name, 12, height, thumb ? 0xFF00C000 : 0xFF808080);
                }
            }
        }
        Write("custom", 12, 1, 0xFFC00000);
        ZepSetImageResourcesDirectory(ZFString(fDir.c_str()));
    }
    ~PartImages() {
        ZepSetImageResourcesDirectory(ZFString());
        std::error_code ec;
        std::filesystem::remove_all(fDir, ec);
    }
    std::string Path(const char* name) const { return fDir + "/" + name + ".png"; }

private:
    void Write(const std::string& name, int width, int height, uint32_t argb) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgba(cr, ((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0,
                              (argb & 255) / 255.0, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(surface, (fDir + "/" + name + ".png").c_str());
        cairo_surface_destroy(surface);
    }
    std::string fDir;
};

class CountingLogger : public ZFLogger {
public:
    CountingLogger() {
        fLevel = 2;
        SetLogReporter(Record, this);
    }
    std::vector<std::string> lines;

private:
    static void Record(LogType, const ZFString& text, void* self) {
        static_cast<CountingLogger*>(self)->lines.push_back(text.c_str());
    }
};

// A bar of the given length, its model and a count of value changes.
struct Bar {
    explicit Bar(float length, int orientation = ZFScrollBarView::kVertical)
        : view(new ZFScrollBarView(nullptr, orientation)) {
        if (orientation == ZFScrollBarView::kVertical) {
            view->SetWidth(12);
            view->SetHeight(length);
        } else {
            view->SetWidth(length);
            view->SetHeight(12);
        }
        view->GetFrame();
        model = new ZFScrollBar(view.get());
        model->fCallback = [](ZFScrollBar*, void* count) { ++*static_cast<int*>(count); };
        model->fCallbackContext = &changes;
    }
    ~Bar() { model->Release(); }
    void Send(int kind, float x, float y) {
        ZFEvent event(kind, ZFPoint(x, y), ZFPoint(x, y));
        event.fViewPt = ZFPoint(x, y);
        view->DispatchEvent(event);
    }
    ZRK::SmartPtr<ZFScrollBarView> view;
    ZFScrollBar* model;
    int changes = 0;
};

class ScrollBarTest : public ::testing::Test {
protected:
    PartImages images;
};

TEST_F(ScrollBarTest, ThumbSizeAndPlaceFollowRangePageAndValue) {
    struct Case {
        float length;
        int min, max;
        unsigned page;
        int value;
        int thumbLength, travel;
        float thumbY;
    };
    // Track length is the bar's length minus the two limits of 1; the
    // shortest thumb is its two 4-pixel caps.
    const Case cases[] = {
        {102, 0, 100, 50, 0, 33, 67, 1},
        {102, 0, 100, 50, 100, 33, 67, 68},
        {102, 0, 100, 50, 50, 33, 67, 34},
        {102, 0, 100, 0, 0, 8, 92, 1},
        {102, 0, 100, 1000, 0, 90, 10, 1},
        {102, -50, 50, 100, 0, 50, 50, 26},
        {102, 0, 100, 10, 150, 9, 91, 92},
        {202, 0, 1000, 100, 500, 18, 182, 92},
        // Shorter than its limits: no track, the thumb stays at the top.
        {1, 0, 100, 50, 100, 8, -8, 1},
    };
    for (const Case& c : cases) {
        Bar bar(c.length);
        bar.model->SetRange(c.min, c.max, c.page);
        bar.model->SetValue(c.value, ZFScrollBar::kSetByProgram);
        SCOPED_TRACE(testing::Message() << c.length << " " << c.min << ".." << c.max << " page "
                                        << c.page << " value " << c.value);
        EXPECT_EQ(bar.view->GetThumbLength(), c.thumbLength);
        EXPECT_EQ(bar.view->GetThumbTravel(), c.travel);
        EXPECT_EQ(bar.view->GetThumbRect().origin.y, c.thumbY);
        EXPECT_EQ(bar.view->GetThumbRect().size.height, c.thumbLength);
        EXPECT_TRUE(bar.view->IsVisible());
    }
    // Without a range there is no thumb, and an auto-hiding bar hides.
    Bar empty(100);
    empty.model->SetRange(5, 5, 10);
    EXPECT_EQ(empty.view->GetThumbRect().size.height, 0);
    EXPECT_FALSE(empty.view->IsVisible());
    empty.view->SetAutoHide(false);
    EXPECT_TRUE(empty.view->IsVisible());
}

TEST_F(ScrollBarTest, TheModelClampsAndTellsOnlyOfChanges) {
    Bar bar(100);
    bar.model->SetRange(0, 100, 20);
    EXPECT_EQ(bar.changes, 0);
    bar.model->SetValue(150, ZFScrollBar::kSetByProgram);
    EXPECT_EQ(bar.model->GetValue(), 100);
    EXPECT_EQ(bar.changes, 1);
    bar.model->SetValue(100, ZFScrollBar::kSetByProgram);
    EXPECT_EQ(bar.changes, 1);
    // Lowering the maximum below the value moves it and tells.
    bar.model->SetMax(60);
    EXPECT_EQ(bar.model->GetValue(), 60);
    EXPECT_EQ(bar.changes, 2);
    // A scroll view's value moves the thumb and tells nobody.
    bar.model->SetValue(30, ZFScrollBar::kSetByScrollView);
    EXPECT_EQ(bar.changes, 2);
    // A page keeps one line (10) of overlap: with page size 0 it goes backwards.
    bar.model->PageDown();
    EXPECT_EQ(bar.model->GetValue(), 40);
    bar.model->SetPageSize(0);
    bar.model->PageDown();
    EXPECT_EQ(bar.model->GetValue(), 30);
    // A page larger than the int32 range still steps the right way.
    bar.model->SetPageSize(4000000000u);
    bar.model->PageDown();
    EXPECT_EQ(bar.model->GetValue(), 60);
    bar.model->PageUp();
    EXPECT_EQ(bar.model->GetValue(), 0);
    bar.model->SetMin(80);
    EXPECT_EQ(bar.model->GetMax(), 80);
    EXPECT_EQ(bar.model->GetValue(), 80);
    EXPECT_EQ(bar.model->GetThumbProportion(), 0);
}

TEST_F(ScrollBarTest, LimitsBeyondTheSignedRangeLeaveNoTrack) {
    // A script may give any unsigned limit; the two together exceed int32.
    Bar bar(100);
    bar.model->SetRange(0, 100, 50);
    ZFScrollBarTrackInfo track;
    track.thumbTopLimit = 3000000000u;
    track.thumbBottomLimit = 3000000000u;
    for (const char* name : {"vScrollTrackTop", "vScrollTrackFill", "vScrollTrackBottom"})
        track.loaders.push_back(ZFFileImageLoader::Create(ZFString(images.Path(name).c_str())));
    bar.view->SetTrackInfo(track);
    EXPECT_EQ(bar.view->GetThumbLength(), 8);
    EXPECT_EQ(bar.view->GetThumbTravel(), -8);
    bar.Send(ZFEvent::kMouseDown, 6, bar.view->GetThumbRect().origin.y + 1);
    bar.Send(ZFEvent::kMouseDragged, 6, 43);
    bar.Send(ZFEvent::kMouseUp, 6, 43);
    EXPECT_EQ(bar.model->GetValue(), 0);
}

TEST_F(ScrollBarTest, DraggingTheThumbSetsTheValueAndSnapsOnRelease) {
    Bar bar(102);
    bar.model->SetRange(0, 100, 50); // thumb 33 at y 1, travel 67
    bar.Send(ZFEvent::kMouseDown, 6, 10);
    EXPECT_TRUE(bar.view->IsDragging());
    bar.Send(ZFEvent::kMouseDragged, 6, 43); // thumb start 34: half way
    EXPECT_EQ(bar.model->GetValue(), 49);
    EXPECT_EQ(bar.changes, 1);
    EXPECT_EQ(bar.view->GetThumbRect().origin.y, 34);
    // Beyond the end the thumb stops at the end of its travel.
    bar.Send(ZFEvent::kMouseDragged, 6, 500);
    EXPECT_EQ(bar.model->GetValue(), 100);
    EXPECT_EQ(bar.view->GetThumbRect().origin.y, 68);
    bar.Send(ZFEvent::kMouseDragged, 6, -500);
    EXPECT_EQ(bar.model->GetValue(), 0);
    bar.Send(ZFEvent::kMouseDragged, 6, 44);
    bar.Send(ZFEvent::kMouseUp, 6, 44);
    EXPECT_FALSE(bar.view->IsDragging());
    // Released, the thumb sits where the value puts it.
    int value = bar.model->GetValue();
    EXPECT_EQ(bar.view->GetThumbRect().origin.y, static_cast<int>(67 * value / 100.0) + 1);

    // A thumb longer than the track cannot travel: dragging keeps the minimum
    // rather than dividing by a travel of zero or less.
    Bar full(3);
    full.model->SetRange(0, 100, 0);
    EXPECT_LE(full.view->GetThumbTravel(), 0);
    full.Send(ZFEvent::kMouseDown, 6, 2);
    EXPECT_TRUE(full.view->IsDragging());
    full.Send(ZFEvent::kMouseDragged, 6, 10);
    full.Send(ZFEvent::kMouseDragged, 6, -10);
    EXPECT_EQ(full.model->GetValue(), 0);
    full.Send(ZFEvent::kMouseUp, 6, 2);
}

TEST_F(ScrollBarTest, ABarShortenedDuringADragKeepsTheValueInRange) {
    Bar bar(202);
    bar.model->SetRange(INT32_MIN, INT32_MAX, 0);
    bar.model->SetValue(INT32_MIN, ZFScrollBar::kSetByProgram); // thumb 8 at y 1
    bar.Send(ZFEvent::kMouseDown, 6, 3);
    ASSERT_TRUE(bar.view->IsDragging());
    bar.view->SetHeight(52);
    bar.view->GetFrame();
    bar.Send(ZFEvent::kMouseDragged, 6, 500);
    EXPECT_EQ(bar.model->GetValue(), INT32_MAX);
    bar.Send(ZFEvent::kMouseUp, 6, 500);
}

TEST_F(ScrollBarTest, PressingBesideTheThumbPagesWithAHalvingRepeat) {
    Bar bar(502);
    bar.model->SetRange(0, 1000, 100); // thumb 83 at y 1, page step 90
    bar.Send(ZFEvent::kMouseDown, 6, 400);
    EXPECT_EQ(bar.model->GetValue(), 90);
    EXPECT_EQ(bar.view->GetPageDirection(), 2);
    EXPECT_TRUE(bar.view->IsRepeating());
    EXPECT_EQ(bar.view->GetRepeatInterval(), 400u);
    std::vector<unsigned> intervals;
    for (int i = 0; i < 20 && bar.view->IsRepeating(); ++i) {
        bar.view->RepeatPaging();
        intervals.push_back(bar.view->GetRepeatInterval());
    }
    // Stopped once the thumb reached the pointer.
    EXPECT_FALSE(bar.view->IsRepeating());
    const ZFRect& thumb = bar.view->GetThumbRect();
    EXPECT_LE(thumb.origin.y, 400);
    EXPECT_GE(thumb.origin.y + thumb.size.height, 400);
    ASSERT_GE(intervals.size(), 3u);
    EXPECT_EQ(intervals[0], 200u);
    EXPECT_EQ(intervals[1], 100u);
    bar.Send(ZFEvent::kMouseUp, 6, 400);
    EXPECT_EQ(bar.view->GetPageDirection(), 0);
    // Above the thumb pages up; a press on a bar without a range does nothing.
    int before = bar.model->GetValue();
    bar.Send(ZFEvent::kMouseDown, 6, 2);
    EXPECT_EQ(bar.model->GetValue(), before - 90);
    bar.Send(ZFEvent::kMouseUp, 6, 2);
    EXPECT_FALSE(bar.view->IsRepeating());
    bar.model->SetRange(0, 0, 100);
    bar.Send(ZFEvent::kMouseDown, 6, 300);
    EXPECT_FALSE(bar.view->IsRepeating());
}

TEST_F(ScrollBarTest, HeldPressRepeatsOnTheMainLoopUntilTheThumbArrives) {
    Bar bar(502);
    bar.model->SetRange(0, 1000, 100);
    bar.Send(ZFEvent::kMouseDown, 6, 300);
    EXPECT_EQ(bar.model->GetValue(), 90);
    gint64 end = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
    while (bar.view->IsRepeating() && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(bar.view->IsRepeating());
    EXPECT_GT(bar.model->GetValue(), 90);
    EXPECT_EQ(bar.changes, bar.model->GetValue() / 90);
    bar.Send(ZFEvent::kMouseUp, 6, 300);
}

TEST_F(ScrollBarTest, PartImagesFallBackAndOddListsAreReadSafely) {
    auto logger = ZRK::SmartPtr<CountingLogger>(new CountingLogger);
    Bar bar(100);
    bar.view->SetLogger(logger);
    bar.model->SetRange(0, 100, 50);
    ZFScrollBarTrackInfo track;
    track.trackOffset = 3;
    track.thumbTopLimit = 7;
    track.thumbBottomLimit = 9;
    for (const char* name : {"nothere1", "nothere2", "nothere3"})
        track.loaders.push_back(ZFFileImageLoader::Create(ZFString(images.Path(name).c_str())));
    bar.view->SetTrackInfo(track);
    // One line per missing image, then the built-in images with the default limits.
    EXPECT_EQ(logger->lines.size(), 3u);
    EXPECT_NE(logger->lines[0].find("Unable to load track image"), std::string::npos);
    EXPECT_EQ(bar.view->GetThumbTravel(), 98 - 32);
    // A list of two (a script array with unconvertible elements): read as far as it goes.
    ZFScrollBarThumbInfo thumb;
    thumb.loaders.push_back(ZFFileImageLoader::Create(ZFString(images.Path("custom").c_str())));
    thumb.loaders.push_back(ZFFileImageLoader::Create(ZFString(images.Path("custom").c_str())));
    bar.view->SetThumbInfo(thumb);
    EXPECT_NE(logger->lines.back().find("Unable to load thumb image"), std::string::npos);
    EXPECT_EQ(bar.view->GetThumbMinLength(), 8);
    // Natural sizes: (thickness, 50) and turned for a horizontal bar.
    EXPECT_EQ(bar.view->GetNaturalSize(), ZFSize(12, 50));
    Bar across(100, ZFScrollBarView::kHorizontal);
    across.view->SetOrientation(ZFScrollBarView::kHorizontal);
    EXPECT_EQ(across.view->GetNaturalSize(), ZFSize(50, 12));
    across.view->SetOrientation(ZFScrollBarView::kVertical);
    across.view->SetOrientation(ZFScrollBarView::kHorizontal);
    EXPECT_EQ(across.view->GetNaturalSize(), ZFSize(50, 12));
}

// The pixel at (x, y) of a bitmap, 0xAARRGGBB.
uint32_t PixelAt(ZFBitmap* bitmap, int x, int y) {
    uint32_t pixel;
    std::memcpy(&pixel, bitmap->GetData() + y * bitmap->GetRowBytes() + x * 4, 4);
    return pixel;
}

TEST_F(ScrollBarTest, BarsDrawTrackAndThumbHorizontalOnesTurned) {
    Bar bar(102);
    bar.model->SetRange(0, 100, 50);
    bar.model->SetValue(100, ZFScrollBar::kSetByProgram);
    auto bitmap = ZFBitmap::Create(12, 102, false);
    {
        ZFGraphicsContext gc(bitmap);
        bar.view->Render(gc);
    }
    EXPECT_EQ(PixelAt(bitmap.get(), 6, 20), 0xFF808080u);
    EXPECT_EQ(PixelAt(bitmap.get(), 6, 80), 0xFF00C000u);

    Bar across(102, ZFScrollBarView::kHorizontal);
    across.view->SetOrientation(ZFScrollBarView::kHorizontal);
    across.model->SetRange(0, 100, 50);
    auto wide = ZFBitmap::Create(102, 12, false);
    {
        ZFGraphicsContext gc(wide);
        across.view->Render(gc);
    }
    EXPECT_EQ(PixelAt(wide.get(), 20, 6), 0xFF00C000u);
    EXPECT_EQ(PixelAt(wide.get(), 80, 6), 0xFF808080u);
    // A tinted thumb is drawn in the tint.
    across.view->SetThumbColor(ZFColor(255, 0, 0, 255));
    {
        ZFGraphicsContext gc(wide);
        across.view->Render(gc);
    }
    EXPECT_NE(PixelAt(wide.get(), 20, 6), 0xFF00C000u);
}

// A frame 100 x 100 whose one child reaches to 300 x 300.
struct Frame {
    Frame() : view(new ZFScrollView(nullptr)), child(new ZFView) {
        view->SetWidth(100);
        view->SetHeight(100);
        child->SetWidth(300);
        child->SetHeight(300);
        view->AddSubview(child.get());
        view->LayoutTree();
    }
    ZFPoint Offset() const { return view->GetScrollOffset(); }
    void Wheel(int delta, bool control) {
        ZFEvent event(ZFEvent::kScrollWheel, ZFPoint(), ZFPoint());
        event.fScrollDelta = static_cast<int16_t>(delta);
        event.fModifiers = control ? static_cast<unsigned long>(ZFEvent::kControlKey) : 0ul;
        view->DispatchEvent(event);
    }
    ZRK::SmartPtr<ZFScrollView> view;
    ZRK::SmartPtr<ZFView> child;
};

TEST_F(ScrollBarTest, FramesScrollByLinePageAndEnd) {
    Frame frame;
    Bar vbar(100);
    frame.view->SetVScrollBar(vbar.model);
    EXPECT_EQ(vbar.model->GetMax(), 200);
    EXPECT_EQ(vbar.model->GetPageSize(), 100u);
    for (int i = 0; i < 3; ++i)
        frame.view->LineDown();
    EXPECT_EQ(frame.Offset().y, -30);
    EXPECT_EQ(vbar.model->GetValue(), 30);
    EXPECT_EQ(vbar.changes, 0);
    frame.view->ScrollHome();
    frame.view->PageDown();
    EXPECT_EQ(frame.Offset().y, -90);
    frame.view->ScrollEnd();
    EXPECT_EQ(frame.Offset().y, -200);
    EXPECT_EQ(vbar.model->GetValue(), 200);
    frame.view->LineDown();
    EXPECT_EQ(frame.Offset().y, -200);
    frame.view->PageUp();
    EXPECT_EQ(frame.Offset().y, -110);
    frame.view->LineUp();
    EXPECT_EQ(frame.Offset().y, -100);
    frame.view->SetHLineSize(25);
    frame.view->LineRight();
    frame.view->PageRight();
    EXPECT_EQ(frame.Offset().x, -100);
    frame.view->PageLeft();
    frame.view->LineLeft();
    EXPECT_EQ(frame.Offset().x, 0);
    // A value set by the program or a drag scrolls the content.
    vbar.model->SetValue(150, ZFScrollBar::kSetByProgram);
    EXPECT_EQ(frame.Offset().y, -150);
    vbar.Send(ZFEvent::kMouseDown, 6, 70);
    vbar.Send(ZFEvent::kMouseDragged, 6, 40);
    vbar.Send(ZFEvent::kMouseUp, 6, 40);
    EXPECT_EQ(frame.Offset().y, -vbar.model->GetValue());
    EXPECT_LT(vbar.model->GetValue(), 150);

    // A replaced bar no longer scrolls the frame.
    Bar other(100);
    frame.view->SetVScrollBar(other.model);
    vbar.model->SetValue(0, ZFScrollBar::kSetByProgram);
    EXPECT_NE(frame.Offset().y, 0);
    frame.view->SetVScrollBar(nullptr);
    EXPECT_EQ(other.model->GetScrollView(), nullptr);

    // Content that fits: the steps do nothing and the bar has no range.
    Frame small;
    small.child->SetHeight(50);
    small.child->SetWidth(50);
    small.view->LayoutTree();
    Bar bar(100);
    small.view->SetVScrollBar(bar.model);
    EXPECT_FALSE(bar.model->HasRange());
    EXPECT_FALSE(bar.view->IsVisible());
    small.view->LineDown();
    small.view->PageDown();
    small.view->ScrollEnd();
    small.Wheel(-3, false);
    EXPECT_EQ(small.Offset(), ZFPoint(0, 0));
}

TEST_F(ScrollBarTest, TheWheelScrollsVerticallyOrWithControlAcross) {
    Frame frame;
    Bar vbar(100), hbar(100, ZFScrollBarView::kHorizontal);
    frame.view->SetVScrollBar(vbar.model);
    EXPECT_TRUE(frame.view->HasWheelHandler());
    frame.Wheel(-3, false);
    EXPECT_EQ(frame.Offset(), ZFPoint(0, -30));
    frame.view->SetHScrollBar(hbar.model);
    frame.Wheel(-5, true);
    EXPECT_EQ(frame.Offset(), ZFPoint(-50, -30));
    EXPECT_EQ(hbar.model->GetValue(), 50);
    frame.Wheel(100, false);
    EXPECT_EQ(frame.Offset(), ZFPoint(-50, 0));
    frame.Wheel(-100, false);
    EXPECT_EQ(frame.Offset(), ZFPoint(-50, -200));
    // With only a horizontal bar the wheel always goes across.
    frame.view->SetVScrollBar(nullptr);
    frame.Wheel(2, false);
    EXPECT_EQ(frame.Offset(), ZFPoint(-30, -200));
}

TEST_F(ScrollBarTest, BarsFollowTheContentAtTheNextUpdate) {
    Frame frame;
    Bar vbar(100);
    frame.view->SetVScrollBar(vbar.model);
    ASSERT_EQ(vbar.model->GetMax(), 200);
    auto more = ZRK::SmartPtr<ZFView>(new ZFView);
    more->SetWidth(10);
    more->SetHeight(10);
    more->SetVOffset(490);
    frame.view->AddSubview(more.get());
    frame.view->LayoutTree();
    frame.view->RunDeferredUpdates();
    EXPECT_EQ(vbar.model->GetMax(), 400);
    frame.view->RemoveSubview(more.get());
    frame.view->LayoutTree();
    frame.view->UpdateScrollBars();
    EXPECT_EQ(vbar.model->GetMax(), 200);
}

} // namespace
