// Container backgrounds: colour, positioned, tiled and stretched images.
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "ZFContainerView.h"
#include "ZFGraphicsContext.h"
#include "ZFStyle.h"

namespace {

// The loader is a plain function without a context argument, so the tile and the counter it needs
// live at file level.
ZRK::SmartPtr<ZFImage> sTile;
int sLoads = 0;

// Each request is counted, also one for an unknown name, which gets null.
ZRK::SmartPtr<ZFImage> LoadTile(const ZFString& location) {
    ++sLoads;
    return location == "tile.png" ? sTile : nullptr;
}

// Gives each test a fresh view of 100 x 50 and a blue tile of 10 x 10. The expected positions
// follow from these sizes: right is 100 - 10 = 90 and bottom is 50 - 10 = 40.
class ContainerBackground : public ::testing::Test {
protected:
    void SetUp() override {
        auto pixels = ZFBitmap::Create(10, 10, true);
        {
            // The inner block ends the context, so the drawing is finished before the image takes
            // the pixels.
            ZFGraphicsContext gc(pixels);
            gc.SetFillColor(ZFColor(255, 0, 0, 255));
            gc.FillRect(ZFRect(0, 0, 10, 10));
        }
        sTile = ZRK::SmartPtr<ZFImage>(new ZFImage(pixels));
        sLoads = 0;
        ZFContainerView::SetImageLoader(&LoadTile);
        view = ZRK::SmartPtr<ZFContainerView>(new ZFContainerView);
        view->SetWidth(100);
        view->SetHeight(50);
    }
    void TearDown() override {
        // The loader is set for the whole class, not for one view, so it has to be cleared or it
        // would stay in force for later tests.
        ZFContainerView::SetImageLoader(nullptr);
        sTile = nullptr;
    }
    void Set(const char* name, const ZFStyleValue& value) {
        view->GetStyle()->SetProperty(ZFString(name), value);
    }
    static ZFStyleValue Word(const char* w) {
        return ZFStyleValue(ZFStyleValue::kIdentifier, ZFString(w));
    }
    // Lays out first, so size changes made since the last call take effect, and paints into a new
    // bitmap, so nothing from an earlier call shows through. The context is declared after the
    // bitmap and is therefore destroyed before the caller reads the pixels.
    ZRK::SmartPtr<ZFBitmap> Render() {
        view->LayoutTree();
        auto out = ZFBitmap::Create(100, 50, true);
        ZFGraphicsContext gc(out);
        view->Render(gc);
        return out;
    }

    ZRK::SmartPtr<ZFContainerView> view;
};

const Px kBlue{255, 0, 0, 255};
const Px kNone{0, 0, 0, 0};

} // namespace

TEST_F(ContainerBackground, ColourAlphaFollowsTheViewOpacity) {
    Set("background-color", ZFStyleValue(ZFColor(128, 255, 0, 0)));
    auto out = Render();
    EXPECT_EQ(PixelAt(*out, 50, 25).a, 128);
    view->SetOpacity(0);
    out = Render();
    EXPECT_PX(out, 50, 25, kNone);
    // Full transparency stops the painting but not the hit test, which goes by the view's bounds.
    EXPECT_TRUE(view->HitTest(100, 50)); // edges included
    EXPECT_FALSE(view->HitTest(100.5f, 10));
}

TEST_F(ContainerBackground, PositionsFromWordsLengthsAndPercentages) {
    // The rows must run in this order, because the last one expects the position left by the row
    // before it. A single word centres the other axis: (100 - 10) / 2 = 45. A single length serves
    // both axes. A percentage applies to the free space, so 50% is 0.5 * (100 - 10) = 45, and two
    // words may come in either order.
    struct Case {
        ZFStyleValue value;
        ZFPoint at;
    } cases[] = {
        {ZFStyleValue(std::vector<ZFStyleValue>{Word("right"), Word("bottom")}), ZFPoint(90, 40)},
        {ZFStyleValue(std::vector<ZFStyleValue>{Word("bottom"), Word("right")}), ZFPoint(90, 40)},
        {ZFStyleValue(20, ZFStyleQuantity::kPx), ZFPoint(20, 20)},
        {Word("top"), ZFPoint(45, 0)},
        {ZFStyleValue(std::vector<ZFStyleValue>{ZFStyleValue(50, ZFStyleQuantity::kPercentage),
                                                Word("bottom")}),
         ZFPoint(45, 40)},
        // A pair of words that names no corner keeps the last position.
        {ZFStyleValue(std::vector<ZFStyleValue>{Word("top"), Word("bottom")}), ZFPoint(45, 40)},
    };
    for (const Case& c : cases) {
        Set("background-position", c.value);
        EXPECT_EQ(view->GetImagePosition(ZFSize(10, 10)), c.at) << c.value.ToString().c_str();
    }
    Set("background-image", ZFStyleValue(ZFStyleValue::kURI, ZFString("tile.png")));
    Set("background-repeat", Word("no-repeat"));
    Set("background-position",
        ZFStyleValue(std::vector<ZFStyleValue>{Word("right"), Word("bottom")}));
    auto out = Render();
    // The tile covers x 90 to 99 and y 40 to 49, so 89 and 39 are the first pixels outside it.
    EXPECT_PX(out, 95, 45, kBlue);
    EXPECT_PX(out, 89, 45, kNone);
    EXPECT_PX(out, 95, 39, kNone);
}

TEST_F(ContainerBackground, RepeatXDrawsOneRow) {
    Set("background-image", ZFStyleValue(ZFStyleValue::kURI, ZFString("tile.png")));
    Set("background-repeat", Word("repeat-x"));
    Set("background-position",
        ZFStyleValue(std::vector<ZFStyleValue>{ZFStyleValue(5, ZFStyleQuantity::kPx),
                                               ZFStyleValue(20, ZFStyleQuantity::kPx)}));
    // The row starts at x = 5 but also repeats to the left, so x = 0 is covered. Its height is
    // that of one tile, y 20 to 29, which leaves 19 and 30 empty.
    auto out = Render();
    EXPECT_PX(out, 0, 25, kBlue);
    EXPECT_PX(out, 99, 25, kBlue);
    EXPECT_PX(out, 50, 19, kNone);
    EXPECT_PX(out, 50, 30, kNone);
    Set("background-repeat", Word("repeat"));
    out = Render();
    // Full repeat extends above and below the starting row as well, up to both edges of the view.
    EXPECT_PX(out, 50, 0, kBlue);
    EXPECT_PX(out, 50, 49, kBlue);
    EXPECT_EQ(sLoads, 1); // loaded once, kept until the property changes
    Set("background-image", Word("none"));
    out = Render();
    EXPECT_PX(out, 50, 25, kNone);
}

TEST_F(ContainerBackground, StretchMakesACopyOnlyWhenTheSizesDiffer) {
    Set("background-image", ZFStyleValue(ZFStyleValue::kURI, ZFString("tile.png")));
    Set("-zep-background-fill", Word("stretch"));
    auto out = Render();
    EXPECT_TRUE(view->HasStretchedCopy());
    EXPECT_PX(out, 1, 1, kBlue);
    EXPECT_PX(out, 98, 48, kBlue);
    // At 10 x 10 the view is as large as the tile, so the tile can be drawn directly and the copy
    // from the first rendering is given up.
    view->SetWidth(10);
    view->SetHeight(10);
    Render();
    EXPECT_FALSE(view->HasStretchedCopy());
}

TEST_F(ContainerBackground, AnImageListTakesThePlaceOfColourAndImageAndFollowsTheSize) {
    auto solid = [](const ZFColor& color) {
        auto pixels = ZFBitmap::Create(10, 10, true);
        {
            ZFGraphicsContext gc(pixels);
            gc.SetFillColor(color);
            gc.FillRect(ZFRect(0, 0, 10, 10));
        }
        return ZRK::SmartPtr<ZFImage>(new ZFImage(pixels));
    };
    const Px kRed{255, 255, 0, 0}, kGreen{255, 0, 255, 0}, kWhite{255, 255, 255, 255};
    Set("background-color", ZFStyleValue(ZFColor(255, 0, 0, 255)));
    Set("background-image", ZFStyleValue(ZFStyleValue::kURI, ZFString("tile.png")));
    // The parts lie side by side: red in x 0 to 9, green in 90 to 99, and white stretched between
    // them. All are stretched to the full height of 50, hence the checks near the top and bottom.
    view->SetImageList(ZFThreePartImageList::Create(solid(ZFColor(255, 255, 0, 0)),
                                                    solid(ZFColor(255, 255, 255, 255)),
                                                    solid(ZFColor(255, 0, 255, 0)), true));
    auto out = Render();
    EXPECT_PX(out, 2, 25, kRed);
    EXPECT_PX(out, 50, 2, kWhite);
    EXPECT_PX(out, 50, 47, kWhite);
    EXPECT_PX(out, 97, 25, kGreen);
    EXPECT_EQ(sLoads, 0) << "the background image is not even loaded";

    // A new size lays the parts out again: the end part moves to the new edge.
    view->SetWidth(60);
    out = Render();
    // With a width of 60 the end part covers x 50 to 59, and 85 now lies outside the view.
    EXPECT_PX(out, 57, 25, kGreen);
    EXPECT_PX(out, 85, 25, kNone);
    view->SetOpacity(128);
    out = Render();
    // The middle part is opaque, so its alpha comes from the view's opacity alone; the tolerance
    // allows for rounding.
    EXPECT_NEAR(PixelAt(*out, 30, 25).a, 128, 2);

    // Taken away, the colour and the image paint again.
    view->SetOpacity(255);
    view->SetImageList(nullptr);
    out = Render();
    EXPECT_PX(out, 30, 25, kBlue);
}

namespace {

// Counts wheel events and keeps the last point. It does not call the base class, so the event
// stops here.
class WheelRecorder : public ZFContainerView {
public:
    int wheels = 0;
    ZFPoint lastPoint;

protected:
    void MouseWheel(ZFEvent& event) override {
        ++wheels;
        lastPoint = event.fViewPt;
    }
};

} // namespace

TEST(ContainerNativeNodes, ChildrenFollowZOrderAndVisibility) {
    auto parent = ZRK::SmartPtr<WheelRecorder>(new WheelRecorder);
    std::vector<ZRK::SmartPtr<ZFContainerView>> kids;
    // The children are added out of order, so the sorted result cannot be mistaken for the order
    // of insertion.
    for (int z : {5, -1, 2}) {
        kids.push_back(ZRK::SmartPtr<ZFContainerView>(new ZFContainerView));
        kids.back()->SetZOrder(z);
        parent->AddSubview(kids.back().get());
    }
    ZepNativeNode plain; // a node that stands for no engine view
    parent->GetContentNode()->addSubview(&plain);
    // The nodes are sorted only on request, so each call sorts first and then maps the nodes to
    // their views; a node without a view gives null.
    auto order = [&] {
        parent->GetContentNode()->sortSubviews(&ZepCompareViewsByZOrder, nullptr);
        std::vector<ZFView*> out;
        for (ZepNativeNode* n : parent->GetContentNode()->subviews())
            out.push_back(n->getZFViewObject());
        return out;
    };
    // The node without a view sorts before all the others, even the child with z order -1.
    EXPECT_EQ(order(),
              (std::vector<ZFView*>{nullptr, kids[1].get(), kids[2].get(), kids[0].get()}));
    kids[1]->SetZOrder(9);
    EXPECT_EQ(order().back(), kids[1].get());
    parent->RemoveSubview(kids[0].get());
    EXPECT_EQ(order(), (std::vector<ZFView*>{nullptr, kids[2].get(), kids[1].get()}));
    // Removing the view also takes its native node out of the parent's node.
    EXPECT_EQ(kids[0]->GetFrameView()->superview(), nullptr);

    kids[2]->SetVisible(false);
    EXPECT_TRUE(kids[2]->GetFrameView()->isHidden());
    kids[2]->GetFrameView()->SetFrame(ZFRect(-1, -1, 10, 10));
    // A negative origin is moved to 0 while the size stays 10 x 10.
    EXPECT_EQ(kids[2]->GetFrameView()->frame(), ZFRect(0, 0, 10, 10));

    // Wheel events over a child container go to its parent view, at whole points.
    ZFEvent wheel(ZFEvent::kScrollWheel);
    // The child's node reports the event as handled because the parent view took it, with (3.7,
    // 4.2) cut to (3, 4).
    EXPECT_TRUE(kids[2]->GetContentNode()->scrollWheel(wheel, ZFPoint(3.7f, 4.2f)));
    EXPECT_EQ(parent->wheels, 1);
    EXPECT_EQ(parent->lastPoint, ZFPoint(3, 4));
    // The top container has no parent view to pass the event to, so it reports the event as not
    // handled.
    EXPECT_FALSE(parent->GetContentNode()->scrollWheel(wheel, ZFPoint()));
    // The plain node is a local declared after the parent and is destroyed first, so it must leave
    // the parent's list before that.
    plain.removeFromSuperview();
}
