// Text views: layout over a table of fonts, widths, wraps and truncations
// (measured sizes and pixels of the drawn text), the anchor styles, the
// scrolling modes stepped by their animation, slides and the debug text.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "ViewTestSupport.h"
#include "ZFAnimator.h"
#include "ZFBitmap.h"
#include "ZFGraphicsContext.h"
#include "ZFTextLink.h"
#include "ZFTextView.h"
#include "ZFWindow.h"

namespace {

ZRK::SmartPtr<ZFTextView> MakeText(const char* text, const char* family = "DejaVu Sans",
                                   int size = 12) {
    auto v = ZRK::SmartPtr<ZFTextView>(new ZFTextView());
    v->SetText(ZFString(text));
    v->SetFontFamily(ZFString(family));
    v->SetFontSize(size);
    v->SetColor(ZFColor(255, 0, 0, 0));
    return v;
}

// Dark pixels (drawn glyphs) in the columns [x0, x1) of a bitmap.
int InkInColumns(ZFBitmap& bitmap, int x0, int x1) {
    int ink = 0;
    for (int y = 0; y < static_cast<int>(bitmap.GetHeight()); ++y)
        for (int x = x0; x < x1 && x < static_cast<int>(bitmap.GetWidth()); ++x)
            if (PixelAt(bitmap, x, y).a > 128)
                ++ink;
    return ink;
}

// The view drawn alone into a bitmap of its size.
ZRK::SmartPtr<ZFBitmap> Render(const ZRK::SmartPtr<ZFTextView>& view) {
    auto root = MakeContainer();
    ZFSize size = view->GetSize();
    root->SetWidth(size.width);
    root->SetHeight(size.height);
    view->SetVOffset(0);
    view->SetHOffset(0);
    view->SetAnchorStyle(ZFTextView::kAnchorTopLeft);
    root->AddSubview(view.get());
    root->LayoutTree();
    auto bitmap = root->CreateSnapshot();
    root->RemoveSubview(view.get());
    return bitmap;
}

float Measured(const char* text, const char* family, int size, float width = -1) {
    auto font = ZFFont::Create({ZFString(family)}, 0, static_cast<unsigned>(size));
    return std::ceil(ZFTextStyle::Measure(ZFString(text), font, width, nullptr).width);
}

// Steps a scrolling animation until it pauses (at most 10,000 steps); the
// number of steps taken.
int StepsUntilPause(ZFTextView::ScrollAnimation* animation) {
    int steps = 0;
    do {
        animation->Step();
        ++steps;
    } while (animation->IsMoving() && steps < 10000);
    return steps;
}

} // namespace

TEST(TextView, LayoutOverFontsWidthsWrapsAndTruncations) {
    struct Case {
        const char* text;
        const char* family;
        int size;
        float width; // explicit width, -1 natural
        bool wrap;
        ZFTextTruncation truncation;
        int lines; // 1 for one line, else several
    };
    const Case cases[] = {
        {"Hello world", "DejaVu Sans", 12, -1, false, kTextTruncateNone, 1},
        {"Hello world", "DejaVu Serif", 20, -1, false, kTextTruncateNone, 1},
        {"Hello world", "Liberation Mono", 16, -1, false, kTextTruncateNone, 1},
        // A line break without wrapping is dropped: one line.
        {"Hello\nworld", "DejaVu Sans", 12, -1, false, kTextTruncateNone, 1},
        {"one two three four five six", "DejaVu Sans", 12, 60, true, kTextTruncateNone, 4},
        {"one two three four five six", "Liberation Serif", 14, 90, true, kTextTruncateNone, 3},
        {"one two three four five six", "DejaVu Sans", 12, 60, false, kTextTruncateEnd, 1},
        {"one two three four five six", "DejaVu Sans", 12, 60, false, kTextTruncateMiddle, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.family + " " + std::to_string(c.size));
        auto v = MakeText(c.text, c.family, c.size);
        v->SetWrap(c.wrap);
        v->SetTruncation(c.truncation);
        if (c.width != -1)
            v->SetWidth(c.width);
        ZFSize natural = v->GetNaturalSize();
        float line = v->GetFont()->GetLineHeight();
        if (c.lines == 1)
            EXPECT_NEAR(natural.height, std::ceil(line), 1.0f);
        else
            EXPECT_GT(natural.height, line * 1.5f); // more than one line
        if (!c.wrap) {
            std::string flat(c.text);
            flat.erase(std::remove(flat.begin(), flat.end(), '\n'), flat.end());
            EXPECT_EQ(natural.width, Measured(flat.c_str(), c.family, c.size));
        } else {
            EXPECT_LE(natural.width, c.width);
            auto font = ZFFont::Create({ZFString(c.family)}, 0, static_cast<unsigned>(c.size));
            EXPECT_EQ(
                natural.height,
                std::ceil(ZFTextStyle::Measure(ZFString(c.text), font, c.width, nullptr).height));
        }
        EXPECT_EQ(v->GetSize().width, c.width == -1 ? natural.width : c.width);
    }
}

TEST(TextView, DrawnTextShowsEllipsisOrWholeLineAsSet) {
    // End truncation keeps the start and its ellipsis; the far right stays empty.
    auto cut = MakeText("WWWWWWWWWWWWWWWWWWWWWWWW", "DejaVu Sans", 14);
    cut->SetWidth(80);
    cut->SetTruncation(kTextTruncateEnd);
    auto bitmap = Render(cut);
    EXPECT_GT(InkInColumns(*bitmap, 0, 20), 0);
    // The ellipsis: three small dots near the right end, far less ink than W's.
    int tail = InkInColumns(*bitmap, 60, 80);
    int head = InkInColumns(*bitmap, 0, 20);
    EXPECT_LT(tail, head);
    // Middle truncation keeps both ends inked.
    auto middle = MakeText("WWWWWWWWWWWWWWWWWWWWWWWW", "DejaVu Sans", 14);
    middle->SetWidth(80);
    middle->SetTruncation(kTextTruncateMiddle);
    auto both = Render(middle);
    EXPECT_GT(InkInColumns(*both, 0, 15), 0);
    EXPECT_GT(InkInColumns(*both, 65, 80), InkInColumns(*both, 34, 46));
    // Scrolling turns truncation off: the text runs whole through the view.
    auto ticker = MakeText("WWWWWWWWWWWWWWWWWWWWWWWW", "DejaVu Sans", 14);
    ticker->SetWidth(80);
    ticker->SetTruncation(kTextTruncateEnd);
    ticker->SetScrolling(ZFTextView::kScrollLeft);
    auto whole = Render(ticker);
    EXPECT_GT(InkInColumns(*whole, 60, 80), tail);
}

TEST(TextView, ColourBackgroundAndShadowReachThePixels) {
    auto v = MakeText("MMMM", "DejaVu Sans", 20);
    v->SetColor(ZFColor(255, 255, 0, 0));
    v->SetBackgroundColor(ZFColor(255, 0, 0, 255));
    auto bitmap = Render(v);
    // The background fills the bounds; the glyphs are red over it.
    EXPECT_PX(bitmap, 0, 0, Px{255, 0, 0, 255});
    bool red = false;
    for (int x = 0; x < static_cast<int>(bitmap->GetWidth()) && !red; ++x)
        for (int y = 0; y < static_cast<int>(bitmap->GetHeight()) && !red; ++y)
            red = PixelAt(*bitmap, x, y).r > 200 && PixelAt(*bitmap, x, y).b < 60;
    EXPECT_TRUE(red);

    ZFShadow shadow;
    shadow.kind = 1;
    shadow.offset = ZFPoint(3, 4);
    shadow.color = ZFColor(255, 0, 255, 0);
    shadow.opacity = 128;
    v->SetShadow(shadow);
    ZFShadow read = v->GetTextShadow();
    EXPECT_EQ(read.kind, 1);
    EXPECT_EQ(read.offset.x, 3);
    EXPECT_EQ(read.offset.y, 4);
    EXPECT_EQ(read.opacity, 128u);
    EXPECT_EQ(read.color, ZFColor(255, 0, 255, 0));
    v->SetShadow(ZFShadow());
    EXPECT_EQ(v->GetTextShadow().kind, 0);
}

TEST(TextView, AnchorStylesPlaceTheBaselineOrTheTop) {
    // Baseline anchoring puts the first baseline on the vertical offset;
    // top-left puts the top edge there. Wrapped text always anchors at the top.
    struct Case {
        int anchor;
        bool wrap;
        bool baseline;
    };
    const Case cases[] = {{ZFTextView::kAnchorBaseline, false, true},
                          {ZFTextView::kAnchorTopLeft, false, false},
                          {ZFTextView::kAnchorBaseline, true, false}};
    for (const Case& c : cases) {
        auto root = MakeContainer();
        auto v = MakeText("Hg", "DejaVu Sans", 16);
        v->SetWidth(100);
        v->SetWrap(c.wrap);
        v->SetAnchorStyle(c.anchor);
        v->SetVOffset(50);
        root->AddSubview(v.get());
        root->LayoutTree();
        float expected = c.baseline ? 50 - std::floor(0.5f + v->GetBaselineOffset()) : 50;
        EXPECT_EQ(v->GetFrame().origin.y, expected) << c.anchor << " " << c.wrap;
        if (c.baseline) {
            EXPECT_GT(v->GetBaselineOffset(), 10);
        }
    }
}

TEST(TextView, ScrollModesStepAndWrapAround) {
    FakeWindow window;
    auto root = MakeContainer();
    root->SetWindow(&window);
    auto v = MakeText("a long ticker text that does not fit", "DejaVu Sans", 12);
    v->SetWidth(60);
    root->AddSubview(v.get());
    root->LayoutTree();
    float textWidth = v->GetTextSize().width;
    int gap = static_cast<int>(Measured("     ", "DejaVu Sans", 12));

    // Left: steps of -1 and back in from the right edge, without a pause.
    v->SetScrolling(ZFTextView::kScrollLeft);
    auto* left = v->GetScrollAnimation();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->GetInterval(), 3000);
    left->Step();
    EXPECT_EQ(left->GetInterval(), 40);
    EXPECT_EQ(v->GetScrollPosition().x, -1);
    for (int i = 0; i < static_cast<int>(textWidth); ++i)
        left->Step();
    EXPECT_EQ(v->GetScrollPosition().x, 60);
    EXPECT_TRUE(left->IsMoving());

    // Auto left: restarts after the text and the gap, then pauses again.
    v->SetScrolling(ZFTextView::kScrollAutoLeft);
    auto* autoLeft = v->GetScrollAnimation();
    ASSERT_NE(autoLeft, nullptr);
    int steps = StepsUntilPause(autoLeft);
    EXPECT_EQ(v->GetScrollPosition().x, 0);
    EXPECT_NEAR(steps, textWidth + gap + 1, 1);
    EXPECT_EQ(autoLeft->GetInterval(), 3000);

    // Auto modes leave a text that fits alone, and off stops the animation.
    v->SetText(ZFString("fits"));
    v->SetScrolling(ZFTextView::kScrollAutoRight);
    root->LayoutTree();
    v->GetSize();
    EXPECT_EQ(v->GetScrollAnimation(), nullptr);
    v->SetScrolling(ZFTextView::kScrollOff);
    EXPECT_EQ(v->GetScrollAnimation(), nullptr);

    // The gap follows the font, with the text unchanged: a new size wraps
    // after the new gap, not the one measured with the first font.
    v->SetText(ZFString("a long ticker text that does not fit"));
    root->LayoutTree();
    v->GetTextSize();
    v->SetFontSize(24);
    root->LayoutTree();
    float bigWidth = v->GetTextSize().width;
    int bigGap = static_cast<int>(Measured("     ", "DejaVu Sans", 24));
    ASSERT_GT(bigGap, gap + 2);
    v->SetScrolling(ZFTextView::kScrollAutoLeft);
    auto* bigLeft = v->GetScrollAnimation();
    ASSERT_NE(bigLeft, nullptr);
    EXPECT_NEAR(StepsUntilPause(bigLeft), bigWidth + bigGap + 1, 1);
    v->SetScrolling(ZFTextView::kScrollOff);
    v->SetFontSize(12);

    // Leaving the window stops a running animation.
    v->SetText(ZFString("a long ticker text that does not fit"));
    v->SetScrolling(ZFTextView::kScrollRight);
    ASSERT_NE(v->GetScrollAnimation(), nullptr);
    root->SetWindow(nullptr);
    EXPECT_EQ(v->GetScrollAnimation(), nullptr);
    root->SetWindow(&window);
    EXPECT_NE(v->GetScrollAnimation(), nullptr);
    root->SetWindow(nullptr);
}

TEST(TextView, ScrollingRunsOnTheMainLoop) {
    FakeWindow window;
    auto root = MakeContainer();
    root->SetWindow(&window);
    auto v = MakeText("a ticker that is wider than the view", "DejaVu Sans", 12);
    v->SetWidth(40);
    root->AddSubview(v.get());
    root->LayoutTree();
    v->SetScrolling(ZFTextView::kScrollLeft);
    // The text waits three seconds, then moves a pixel at a time.
    gint64 end = g_get_monotonic_time() + 6 * G_USEC_PER_SEC;
    while (v->GetScrollPosition().x > -3 && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_LE(v->GetScrollPosition().x, -3);
    EXPECT_GT(window.needsDisplay, 0);
    root->SetWindow(nullptr);
}

TEST(TextView, SlidesMoveTheTextAndHitTestFollows) {
    auto root = MakeContainer();
    auto v = MakeText("slide", "DejaVu Sans", 12);
    v->SetWidth(100);
    v->SetHeight(20);
    root->AddSubview(v.get());
    root->LayoutTree();
    v->Slide(ZFTextView::kSlideLeft | ZFTextView::kSlideDown, 50, 1);
    EXPECT_EQ(v->GetSlideOffset().x, -50);
    EXPECT_EQ(v->GetSlideOffset().y, 10);
    EXPECT_TRUE(v->HitTest(10, 15));
    EXPECT_FALSE(v->HitTest(80, 15)); // outside the slid copy
    EXPECT_FALSE(v->HitTest(10, 5));
    v->Slide(0, 50, 1); // no direction: nothing
    EXPECT_EQ(v->GetSlideOffset().x, -50);
    v->Slide(ZFTextView::kSlideReset, 0, 0);
    EXPECT_EQ(v->GetSlideOffset().x, 0);
    EXPECT_TRUE(v->HitTest(80, 15));
    v->SetOpacity(0);
    EXPECT_FALSE(v->HitTest(10, 10));
}

TEST(TextView, DebugTextAndTypeName) {
    EXPECT_EQ(MakeText("")->GetDebugText(), "");
    EXPECT_EQ(MakeText("short")->GetDebugText(), "txt: short");
    EXPECT_EQ(MakeText("abcdefghijklmnopqrstuvwxyz")->GetDebugText(),
              "txt: abcdefghijklmnopqrst...");
    EXPECT_EQ(MakeText("x")->GetTypeName(), "Text");
    // An empty text still stands one line high.
    auto empty = MakeText("");
    EXPECT_GT(empty->GetNaturalSize().height, 10);
    EXPECT_EQ(empty->GetNaturalSize().width, 0);
}

namespace {

class LinkWindow : public ZFWindow {
public:
    static LinkWindow* Make() {
        auto* w = new LinkWindow;
        w->CreateNativeWindow();
        w->SetWidth(200);
        w->SetHeight(100);
        return w;
    }
};

void RecordOpen(const ZFString& url, void* opened) {
    static_cast<std::vector<std::string>*>(opened)->push_back(url.c_str());
}

} // namespace

TEST(TextLink, OpensItsAddressOnAReleaseOverItOnly) {
    std::vector<std::string> opened;
    ZFTextLink::SetURLOpener(&RecordOpen, &opened);
    LinkWindow* window = LinkWindow::Make();
    auto link = ZRK::SmartPtr<ZFTextLink>(new ZFTextLink());
    link->SetText(ZFString("a link"));
    link->SetURL(ZFString("example.com/about"));
    link->SetWidth(80);
    link->SetHeight(20);
    link->SetAnchorStyle(ZFTextView::kAnchorTopLeft);
    link->SetPosition(ZFPoint(10, 10));
    window->GetRootView()->AddSubview(link.get());
    window->GetRootView()->LayoutTree();
    auto route = [&](int kind, float x, float y, ZFWindow::RouteKind how) {
        ZFEvent e(kind, ZFPoint(x, y), ZFPoint(x, y));
        e.fClickCount = 1;
        window->RouteMouse(e, how);
    };
    route(ZFEvent::kMouseDown, 20, 20, ZFWindow::kRoutePress);
    route(ZFEvent::kMouseUp, 20, 20, ZFWindow::kRouteRelease);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "http://example.com/about"); // a scheme put in front
    // Pressed on it and released off it: nothing.
    route(ZFEvent::kMouseDown, 20, 20, ZFWindow::kRoutePress);
    route(ZFEvent::kMouseDragged, 150, 80, ZFWindow::kRouteMove);
    route(ZFEvent::kMouseUp, 150, 80, ZFWindow::kRouteRelease);
    // Pressed off it and released on it: nothing.
    route(ZFEvent::kMouseDown, 150, 80, ZFWindow::kRoutePress);
    route(ZFEvent::kMouseUp, 20, 20, ZFWindow::kRouteRelease);
    EXPECT_EQ(opened.size(), 1u);
    // Only web and mail addresses are opened.
    link->SetURL(ZFString("file:///etc/passwd"));
    route(ZFEvent::kMouseDown, 20, 20, ZFWindow::kRoutePress);
    route(ZFEvent::kMouseUp, 20, 20, ZFWindow::kRouteRelease);
    EXPECT_EQ(opened.size(), 1u);
    struct Case {
        const char* url;
        const char* opens;
    };
    for (Case c : {Case{"https://example.org", "https://example.org"},
                   Case{"mailto:someone@example.org", "mailto:someone@example.org"},
                   Case{"MAILTO:x@y.z", "MAILTO:x@y.z"},
                   Case{"example.com:8080/x", "http://example.com:8080/x"},
                   Case{"javascript:alert(1)", ""}, Case{"smb://server/share", ""}, Case{"", ""}})
        EXPECT_EQ(ZFTextLink::AddressToOpen(ZFString(c.url)), c.opens) << c.url;
    link->RemoveFromSuperview();
    window->Close();
    ZFTextLink::SetURLOpener(nullptr, nullptr);
}
