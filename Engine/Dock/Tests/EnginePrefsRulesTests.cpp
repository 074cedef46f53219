// The engine preferences' arithmetic: side and position to the dock's
// anchor and back, the side of a stored anchor, the screens' titles and the
// pane the dialog opens on.
#include "ZFEnginePrefsRules.h"

#include <gtest/gtest.h>

namespace Rules = ZFEnginePrefsRules;

TEST(EnginePrefsRules, EverySideAndPositionHasItsAnchorAndComesBack) {
    struct Case {
        int side, position;
        uint32_t anchor, orientation;
    };
    const Case kCases[] = {
        {0, 0, 0, 1}, {0, 1, 1, 1}, {0, 2, 2, 1}, {1, 0, 0, 0}, {1, 1, 3, 0}, {1, 2, 5, 0},
        {2, 0, 5, 1}, {2, 1, 6, 1}, {2, 2, 7, 1}, {3, 0, 2, 0}, {3, 1, 4, 0}, {3, 2, 7, 0},
    };
    for (const Case& c : kCases) {
        uint32_t anchor = 99, orientation = 99;
        ASSERT_TRUE(Rules::AnchorForSide(c.side, c.position, anchor, orientation));
        EXPECT_EQ(anchor, c.anchor) << c.side << "/" << c.position;
        EXPECT_EQ(orientation, c.orientation) << c.side << "/" << c.position;
        EXPECT_EQ(Rules::SideForStoredAnchor(anchor, orientation), c.side);
        EXPECT_EQ(Rules::PositionForAnchor(orientation == 1, anchor), c.position);
    }
}

TEST(EnginePrefsRules, OutOfRangeChangesNothingAndOddAnchorsFindASide) {
    uint32_t anchor = 42, orientation = 43;
    EXPECT_FALSE(Rules::AnchorForSide(4, 0, anchor, orientation));
    EXPECT_FALSE(Rules::AnchorForSide(0, 3, anchor, orientation));
    EXPECT_FALSE(Rules::AnchorForSide(-1, 1, anchor, orientation));
    EXPECT_EQ(anchor, 42u);
    EXPECT_EQ(orientation, 43u);
    // Anchors that are no place of their orientation's sides.
    EXPECT_EQ(Rules::PositionForAnchor(true, 3), 1);
    EXPECT_EQ(Rules::PositionForAnchor(true, 4), 1);
    EXPECT_EQ(Rules::PositionForAnchor(false, 1), 0);
    EXPECT_EQ(Rules::PositionForAnchor(false, 6), 0);
    EXPECT_EQ(Rules::SideForStoredAnchor(1, 0), Rules::kRight);
    EXPECT_EQ(Rules::SideForStoredAnchor(3, 1), Rules::kRight);
    EXPECT_EQ(Rules::SideForStoredAnchor(40, 1), Rules::kRight);
    // A vertical dock at the bottom left is the left side's bottom.
    EXPECT_EQ(Rules::SideForStoredAnchor(5, 0), Rules::kLeft);
    EXPECT_EQ(Rules::PositionForAnchor(false, 5), 2);
}

TEST(EnginePrefsRules, MenusTitlesAndPanes) {
    EXPECT_STREQ(Rules::PositionKeys(Rules::kTop)[1], "prefs_dock_position_center");
    EXPECT_STREQ(Rules::PositionKeys(Rules::kRight)[2], "prefs_dock_position_bottom");
    EXPECT_EQ(std::string(Rules::ScreenTitle(2, 1024.6f, 768).c_str()), "2: 1024 x 768");
    EXPECT_EQ(Rules::PaneForStored(1), Rules::kDockPane);
    EXPECT_EQ(Rules::PaneForStored(2), Rules::kAdvancedPane);
    EXPECT_EQ(Rules::PaneForStored(3), Rules::kGeneralPane);
}
