// Container backgrounds: colour, positioned, tiled and stretched images.
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "ZFContainerView.h"
#include "ZFGraphicsContext.h"
#include "ZFStyle.h"

namespace {

ZRK::SmartPtr<ZFImage> sTile;
int sLoads = 0;

ZRK::SmartPtr<ZFImage> LoadTile(const ZFString& location) {
    ++sLoads;
    return location == "tile.png" ? sTile : nullptr;
}

class ContainerBackground : public ::testing::Test {
protected:
    void SetUp() override {
        auto pixels = ZFBitmap::Create(10, 10, true);
        {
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
        ZFContainerView::SetImageLoader(nullptr);
        sTile = nullptr;
    }
    void Set(const char* name, const ZFStyleValue& value) {
        view->GetStyle()->SetProperty(ZFString(name), value);
    }
    static ZFStyleValue Word(const char* w) {
        return ZFStyleValue(ZFStyleValue::kIdentifier, ZFString(w));
    }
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
    EXPECT_TRUE(view->HitTest(100, 50)); // edges included
    EXPECT_FALSE(view->HitTest(100.5f, 10));
}

TEST_F(ContainerBackground, PositionsFromWordsLengthsAndPercentages) {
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
    auto out = Render();
    EXPECT_PX(out, 0, 25, kBlue);
    EXPECT_PX(out, 99, 25, kBlue);
    EXPECT_PX(out, 50, 19, kNone);
    EXPECT_PX(out, 50, 30, kNone);
    Set("background-repeat", Word("repeat"));
    out = Render();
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
    view->SetWidth(10);
    view->SetHeight(10);
    Render();
    EXPECT_FALSE(view->HasStretchedCopy());
}
