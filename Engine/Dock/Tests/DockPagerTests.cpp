// The dock's page indicator: page count and current page rules, its size
// from the segment pictures, and what it draws, probed in a snapshot of the
// view in its window.
#include "UITestSupport.h"

#include "ZFDockPager.h"
#include "ZepPlatformPaths.h"

#include <gtest/gtest.h>

namespace {

class DockPagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepSetApplicationResourcesDirectory(
            ZFPath(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources")));
    }
    void TearDown() override { ZepSetApplicationResourcesDirectory(ZFPath()); }

    // The view's picture at its laid-out size.
    static ZRK::SmartPtr<ZFBitmap> Picture(ZFDockPager* pager) {
        pager->GetRootView()->LayoutTree();
        return pager->GetView()->CreateSnapshot();
    }
};

// The alpha of the segment pictures: the page shown, the others, the gaps.
constexpr int kFull = 235;
constexpr int kEmpty = 80;

} // namespace

TEST_F(DockPagerTest, PagesAreClampedAndOnlyChangesRedraw) {
    ZFDockPagerView view(true);
    EXPECT_EQ(view.GetPageCount(), 1);
    EXPECT_EQ(view.GetCurrentPage(), 1);
    view.SetPageCount(3);
    struct Case {
        int32_t asked, shown;
    };
    for (const Case& c : {Case{2, 2}, Case{0, 1}, Case{-4, 1}, Case{9, 3}, Case{3, 3}}) {
        view.SetCurrentPage(c.asked);
        EXPECT_EQ(view.GetCurrentPage(), c.shown) << "asked " << c.asked;
    }
    // Lowering the count below the page moves it to the new last page.
    view.SetPageCount(2);
    EXPECT_EQ(view.GetCurrentPage(), 2);
    view.CollectDirtyRect();
    ASSERT_FALSE(view.IsDirty());
    view.SetCurrentPage(2);
    view.SetPageCount(2);
    EXPECT_FALSE(view.IsDirty());
    view.SetCurrentPage(1);
    EXPECT_TRUE(view.IsDirty());
}

TEST_F(DockPagerTest, HorizontalIndicatorFillsTheSegmentOfThePageShown) {
    ZFDockPager* pager = ZFDockPager::Make(true, 3, 2);
    ASSERT_NE(pager, nullptr);
    EXPECT_EQ(pager->GetView()->GetNaturalSize(), ZFSize(120, 10));
    auto picture = Picture(pager);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->GetWidth(), 120);
    ASSERT_EQ(picture->GetHeight(), 10);
    // The middle of each 40-point segment, and the gaps between them.
    EXPECT_EQ(PixelAt(*picture, 20, 5).a, kEmpty);
    EXPECT_EQ(PixelAt(*picture, 60, 5).a, kFull);
    EXPECT_EQ(PixelAt(*picture, 100, 5).a, kEmpty);
    EXPECT_EQ(PixelAt(*picture, 40, 5).a, 0);
    EXPECT_EQ(PixelAt(*picture, 0, 5).a, 0);
    EXPECT_EQ(PixelAt(*picture, 60, 0).a, 0);

    pager->SetCurrentPage(3);
    picture = Picture(pager);
    EXPECT_EQ(PixelAt(*picture, 60, 5).a, kEmpty);
    EXPECT_EQ(PixelAt(*picture, 100, 5).a, kFull);
    pager->Close();
}

TEST_F(DockPagerTest, VerticalIndicatorRunsDownwards) {
    ZFDockPager* pager = ZFDockPager::Make(false, 2, 1);
    EXPECT_EQ(pager->GetView()->GetNaturalSize(), ZFSize(10, 80));
    auto picture = Picture(pager);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->GetHeight(), 80);
    EXPECT_EQ(PixelAt(*picture, 5, 20).a, kFull);
    EXPECT_EQ(PixelAt(*picture, 5, 60).a, kEmpty);
    EXPECT_EQ(PixelAt(*picture, 5, 40).a, 0);
    pager->Close();
}

TEST_F(DockPagerTest, MissingPicturesDrawNothing) {
    ZepSetApplicationResourcesDirectory(ZFPath(ZFString("/nonexistent")));
    ZFDockPager* pager = ZFDockPager::Make(true, 2, 1);
    EXPECT_EQ(pager->GetView()->GetNaturalSize(), ZFSize(80, 0));
    pager->GetView()->SetHeight(10);
    auto picture = Picture(pager);
    ASSERT_TRUE(picture);
    for (int x = 0; x < 80; x += 5)
        EXPECT_EQ(PixelAt(*picture, x, 5).a, 0) << x;
    pager->Close();
}
