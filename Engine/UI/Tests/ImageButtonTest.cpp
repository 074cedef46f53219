// Image lists laid out at several sizes (one, three and nine parts), drawn
// plain and darkened, hit-tested; image buttons going through their looks on
// press, drag and release through the window's routing, firing once.
#include <gtest/gtest.h>

#include <string>

#include "UITestSupport.h"
#include "ZFBitmap.h"
#include "ZFGraphicsContext.h"
#include "ZFImageButton.h"
#include "ZFImageList.h"
#include "ZFTextView.h"
#include "ZFWindow.h"

namespace {

// A solid image of a size and colour; clear where hole is true.
ZRK::SmartPtr<ZFImage> Solid(int w, int h, const ZFColor& color) {
    auto bitmap = ZFBitmap::Create(w, h, false);
    ZFGraphicsContext context(bitmap);
    context.SetFillColor(color);
    context.FillRect(ZFRect(0, 0, static_cast<float>(w), static_cast<float>(h)));
    return ZRK::SmartPtr<ZFImage>(new ZFImage(bitmap));
}

// Alpha comes first here, as in the Px values the pictures are checked against.
const ZFColor kRed(255, 255, 0, 0);
const ZFColor kGreen(255, 0, 255, 0);
const ZFColor kBlue(255, 0, 0, 255);

} // namespace

TEST(ImageList, ThreePartLayoutAndNaturalSize) {
    auto list = ZFThreePartImageList::Create(Solid(10, 20, kRed), Solid(4, 18, kGreen),
                                             Solid(12, 22, kBlue), true);
    // Along the row the widths add up, 10 + 4 + 12 = 26; across it the tallest part counts, 22.
    EXPECT_EQ(list->GetNaturalSize(), ZFSize(26, 22));
    list->SetSize(100, 20);
    EXPECT_EQ(list->GetRects()[0], ZFRect(0, 0, 10, 20));
    // The ends keep their own widths and the fill takes the rest: 100 - 10 - 12 = 78, from x = 10.
    // Each part is given the list's height of 20, whatever its picture's.
    EXPECT_EQ(list->GetRects()[1], ZFRect(10, 0, 78, 20));
    EXPECT_EQ(list->GetRects()[2], ZFRect(88, 0, 12, 20));
    // Without an end the fill reaches the far edge; vertical lists run down.
    auto open =
        ZFThreePartImageList::Create(Solid(10, 20, kRed), Solid(4, 18, kGreen), nullptr, true);
    open->SetSize(50, 20);
    EXPECT_EQ(open->GetRects()[1], ZFRect(10, 0, 40, 20));
    auto vertical = ZFThreePartImageList::Create(Solid(20, 6, kRed), Solid(20, 2, kGreen),
                                                 Solid(24, 8, kBlue), false);
    EXPECT_EQ(vertical->GetNaturalSize(), ZFSize(24, 16));
    vertical->SetSize(30, 60);
    // The same rule turned on its side: 60 - 6 - 8 = 46 for the fill, and each part takes the full
    // width of 30.
    EXPECT_EQ(vertical->GetRects()[1], ZFRect(0, 6, 30, 46));
    EXPECT_EQ(vertical->GetRects()[2], ZFRect(0, 52, 30, 8));
}

TEST(ImageList, NinePartLayoutAtSeveralSizes) {
    auto tl = Solid(6, 5, kRed), t = Solid(2, 5, kGreen), tr = Solid(8, 5, kRed);
    auto l = Solid(6, 2, kGreen), c = Solid(2, 2, kBlue), r = Solid(8, 2, kGreen);
    auto bl = Solid(10, 7, kRed), b = Solid(2, 7, kGreen), br = Solid(8, 7, kRed);
    auto list = ZFNinePartImageList::Create(tl, t, tr, l, c, r, bl, b, br);
    // Even with all nine pictures present the list reports no natural size, so its user has to
    // choose one.
    EXPECT_EQ(list->GetNaturalSize(), ZFSize(0, 0));
    struct Case {
        float w, h;
    };
    // The last size is exactly that of the corners, 6 + 8 = 14 by 5 + 7 = 12, so the centre
    // shrinks to 0 x 0 and the corners still fit.
    for (Case size : {Case{40, 30}, Case{100, 20}, Case{14, 12}}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        list->SetSize(size.w, size.h);
        const auto& rc = list->GetRects();
        EXPECT_EQ(rc[ZFNinePartImageList::kTopLeft], ZFRect(0, 0, 6, 5));
        EXPECT_EQ(rc[ZFNinePartImageList::kTop], ZFRect(6, 0, size.w - 14, 5));
        EXPECT_EQ(rc[ZFNinePartImageList::kTopRight], ZFRect(size.w - 8, 0, 8, 5));
        EXPECT_EQ(rc[ZFNinePartImageList::kCenter], ZFRect(6, 5, size.w - 14, size.h - 12));
        // The bottom corners keep the top row's widths, whatever their own.
        EXPECT_EQ(rc[ZFNinePartImageList::kBottomLeft], ZFRect(0, size.h - 7, 6, 7));
        EXPECT_EQ(rc[ZFNinePartImageList::kBottomRight], ZFRect(size.w - 8, size.h - 7, 8, 7));
    }
    // Without a top row the middle starts at the top, and the side widths
    // (taken from the top corners) are 0.
    auto topless = ZFNinePartImageList::Create(nullptr, nullptr, nullptr, l, c, r, bl, b, br);
    topless->SetSize(40, 30);
    // The left picture is 6 wide but gets 0, since column widths come from the top row; its height
    // is 30 - 7 = 23.
    EXPECT_EQ(topless->GetRects()[ZFNinePartImageList::kLeft], ZFRect(0, 0, 0, 23));
    EXPECT_EQ(topless->GetRects()[ZFNinePartImageList::kCenter], ZFRect(0, 0, 40, 23));
    EXPECT_EQ(topless->GetRects()[ZFNinePartImageList::kTop], ZFRect(0, 0, 0, 0));
}

TEST(ImageList, DrawsStretchedPartsDarkensAndHitTests) {
    auto list = ZFThreePartImageList::Create(Solid(10, 20, kRed), Solid(4, 20, kGreen),
                                             Solid(10, 20, kBlue), true);
    list->SetSize(60, 20);
    auto bitmap = ZFBitmap::Create(60, 20, false);
    {
        ZFGraphicsContext context(bitmap);
        list->Draw(context, 0, 0, 1.0f);
    }
    EXPECT_PX(bitmap, 5, 10, Px{255, 255, 0, 0});
    EXPECT_PX(bitmap, 30, 10, Px{255, 0, 255, 0}); // the fill, stretched
    EXPECT_PX(bitmap, 55, 10, Px{255, 0, 0, 255});
    auto dark = ZFBitmap::Create(60, 20, false);
    {
        ZFGraphicsContext context(dark);
        list->DrawParts(context, 0, 0, 1.0f, true);
    }
    Px darkened = PixelAt(*dark, 30, 10);
    // Darkening takes the fill's green below its plain 255 but must not turn it black, so a range
    // is checked and not one exact shade.
    EXPECT_LT(darkened.g, 230);
    EXPECT_GT(darkened.g, 60);
    EXPECT_TRUE(list->HitTest(30, 10));
    EXPECT_FALSE(list->HitTest(61, 10));
    // An unsized list draws nothing.
    auto unsized = ZFOnePartImageList::Create(Solid(5, 5, kRed));
    auto empty = ZFBitmap::Create(10, 10, false);
    {
        ZFGraphicsContext context(empty);
        unsized->Draw(context, 0, 0, 1.0f);
    }
    EXPECT_PX(empty, 2, 2, Px{0, 0, 0, 0});
    unsized->Colorize(ZFColor(255, 0, 0, 255));
    EXPECT_EQ(unsized->GetNaturalSize(), ZFSize(5, 5));
}

namespace {

class ButtonWindow : public ZFWindow {
public:
    // Hands out a raw pointer; the fixture does not delete it and ends its use with Close.
    static ButtonWindow* Make() {
        auto* w = new ButtonWindow;
        w->CreateNativeWindow();
        w->SetWidth(200);
        w->SetHeight(100);
        return w;
    }
};

// The click callback: count is the pointer given to SetClickCallback, so the int behind it has to
// live as long as clicks can arrive.
void Count(ZFImageButton*, void* count) {
    ++*static_cast<int*>(count);
}

// Puts one 40 x 20 button at (10, 10) of a 200 x 100 window and sends events through the window,
// not to the button, so that the window's routing takes part. Red, blue and green stand for the
// normal, pressed and over looks, which lets a single pixel tell the state.
struct ImageButtonRouting : ::testing::Test {
    void SetUp() override {
        window = ButtonWindow::Make();
        button = ZRK::SmartPtr<ZFImageButton>(new ZFImageButton());
        button->SetNormalImage(Solid(40, 20, kRed));
        button->SetPressedImage(Solid(40, 20, kBlue));
        button->SetOverImage(Solid(40, 20, kGreen));
        button->SetPosition(ZFPoint(10, 10));
        button->SetClickCallback(&Count, &clicks);
        window->GetRootView()->AddSubview(button.get());
        window->GetRootView()->LayoutTree();
    }
    void TearDown() override {
        // The button leaves the view tree while the window still exists; after Close the fixture
        // does not touch the window again.
        button->RemoveFromSuperview();
        window->Close();
    }
    // The event carries kind, and how tells the window which route to take, so the two have to
    // agree: kMouseDown with kRoutePress, kMouseDragged with kRouteMove, kMouseUp with
    // kRouteRelease.
    void Route(int kind, float x, float y, ZFWindow::RouteKind how) {
        ZFEvent e(kind, ZFPoint(x, y), ZFPoint(x, y));
        e.fClickCount = 1;
        window->RouteMouse(e, how);
    }
    ButtonWindow* window = nullptr;
    ZRK::SmartPtr<ZFImageButton> button;
    int clicks = 0;
};

} // namespace

TEST_F(ImageButtonRouting, PressDragAndReleaseGoThroughTheLooksAndFireOnce) {
    EXPECT_EQ(button->GetFrame(), ZFRect(10, 10, 40, 20));
    Route(ZFEvent::kMouseDown, 20, 20, ZFWindow::kRoutePress);
    EXPECT_EQ(button->GetState(), ZFImageButton::kPressed);
    EXPECT_TRUE(button->IsTracking());
    // Out of the button and back in during the press.
    Route(ZFEvent::kMouseDragged, 120, 80, ZFWindow::kRouteMove);
    // The pointer is outside the frame (x 10 to 50, y 10 to 30), so the look goes back to normal,
    // but the press goes on and coming back in restores the pressed look.
    EXPECT_EQ(button->GetState(), ZFImageButton::kNormal);
    Route(ZFEvent::kMouseDragged, 25, 15, ZFWindow::kRouteMove);
    EXPECT_EQ(button->GetState(), ZFImageButton::kPressed);
    Route(ZFEvent::kMouseUp, 25, 15, ZFWindow::kRouteRelease);
    // Released inside, the pointer is still over the button, hence the over look and not the
    // normal one.
    EXPECT_EQ(button->GetState(), ZFImageButton::kRollover);
    EXPECT_FALSE(button->IsTracking());
    EXPECT_EQ(clicks, 1);

    // Released outside: no click, the normal look.
    Route(ZFEvent::kMouseDown, 20, 20, ZFWindow::kRoutePress);
    Route(ZFEvent::kMouseDragged, 150, 80, ZFWindow::kRouteMove);
    Route(ZFEvent::kMouseUp, 150, 80, ZFWindow::kRouteRelease);
    EXPECT_EQ(button->GetState(), ZFImageButton::kNormal);
    EXPECT_EQ(clicks, 1);

    // A disabled button takes no presses.
    button->SetEnabled(false);
    Route(ZFEvent::kMouseDown, 20, 20, ZFWindow::kRoutePress);
    Route(ZFEvent::kMouseUp, 20, 20, ZFWindow::kRouteRelease);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ImageButtonRouting, LooksAreDrawnForEachState) {
    // Takes a new snapshot at each call, so each check sees the look as it is at that moment.
    auto snapshot = [&] { return window->GetRootView()->CreateSnapshot(); };
    EXPECT_PX(snapshot(), 20, 20, Px{255, 255, 0, 0});
    Route(ZFEvent::kMouseDown, 20, 20, ZFWindow::kRoutePress);
    EXPECT_PX(snapshot(), 20, 20, Px{255, 0, 0, 255});
    Route(ZFEvent::kMouseUp, 20, 20, ZFWindow::kRouteRelease);
    EXPECT_PX(snapshot(), 20, 20, Px{255, 0, 255, 0});
}

TEST(ImageButton, SizesTogglesAndModes) {
    auto button = ZRK::SmartPtr<ZFImageButton>(new ZFImageButton());
    button->SetNormalImages(Solid(10, 24, kRed), Solid(4, 24, kGreen), Solid(10, 24, kRed));
    EXPECT_TRUE(button->IsThreePart());
    EXPECT_EQ(button->GetNaturalSize(), ZFSize(80, 24)); // the minimum width
    button->SetTitle(ZFString("OK"));
    float title = button->GetTitleView()->GetNaturalSize().width;
    // With a title the width is the two ends, 10 + 10, plus the title's natural width; the fill's
    // 4 is not counted.
    EXPECT_EQ(button->GetNaturalSize().width, 20 + title);
    EXPECT_EQ(button->GetTitle(), "OK");
    // A one-part look drops the three-part ones.
    button->SetPressedImages(Solid(10, 24, kBlue), Solid(4, 24, kBlue), Solid(10, 24, kBlue));
    button->SetOverImage(Solid(30, 24, kGreen));
    EXPECT_FALSE(button->IsThreePart());
    // Setting only the over image is enough to drop the normal and pressed sets as well.
    EXPECT_FALSE(button->GetNormalImages());
    EXPECT_FALSE(button->GetPressedImages());
    // Checked only while toggling.
    button->SetChecked(true);
    EXPECT_FALSE(button->IsChecked());
    button->SetToggles(true);
    button->SetChecked(true);
    EXPECT_TRUE(button->IsChecked());
    button->SetToggles(false);
    // Switching toggling off clears the check, so it cannot linger on a plain button.
    EXPECT_FALSE(button->IsChecked());
    button->SetEnabled(false);
    EXPECT_FALSE(button->WantsMouse());
    EXPECT_EQ(button->GetTypeName(), "Button");
}
