/*
 * Converts between the dock side and position chosen in the preferences and the stored anchor and
 * orientation, and supplies related label keys, screen titles and the pane to open. The functions
 * keep no state and answer out-of-range input with a fallback or false.
 */
#include "ZFEnginePrefsRules.h"

namespace ZFEnginePrefsRules {

bool AnchorForSide(int side, int position, uint32_t& anchor, uint32_t& orientation) {
    // Rows are sides, columns positions. Corners appear in two rows, so the anchor alone does not
    // name the side: 5 is the left side's last position and the bottom's first. The outputs stay
    // untouched on failure.
    static const uint32_t kAnchors[4][3] = {{0, 1, 2}, {0, 3, 5}, {5, 6, 7}, {2, 4, 7}};
    if (side < 0 || side > 3 || position < 0 || position > 2)
        return false;
    anchor = kAnchors[side][position];
    orientation = (side == kTop || side == kBottom) ? 1 : 0;
    return true;
}

int PositionForAnchor(bool horizontal, uint32_t anchor) {
    if (horizontal) {
        switch (anchor) {
        case 0:
        case 5:
            return 0;
        case 2:
        case 7:
            return 2;
        default:
            return 1;
        }
    }
    switch (anchor) {
    case 3:
    case 4:
        return 1;
    case 5:
    case 7:
        return 2;
    default:
        return 0;
    }
}

int SideForStoredAnchor(uint32_t anchor, uint32_t orientation) {
    // Orientation settles the shared corners: anchor 0 is left with orientation 0 and top with 1.
    if (orientation == 0)
        return (anchor == 0 || anchor == 3 || anchor == 5) ? kLeft : kRight;
    if (anchor <= 2)
        return kTop;
    if (anchor >= 5 && anchor <= 7)
        return kBottom;
    return kRight;
}

const char* const* PositionKeys(int side) {
    static const char* const kAcross[] = {"prefs_dock_position_left", "prefs_dock_position_center",
                                          "prefs_dock_position_right"};
    static const char* const kDown[] = {"prefs_dock_position_top", "prefs_dock_position_middle",
                                        "prefs_dock_position_bottom"};
    return (side == kTop || side == kBottom) ? kAcross : kDown;
}

ZFString ScreenTitle(int index, float width, float height) {
    ZFString title;
    title.format("%d: %d x %d", index, int(width), int(height));
    return title;
}

int PaneForStored(uint32_t stored) {
    return (stored == 1 || stored == 2) ? int(stored) : kGeneralPane;
}

} // namespace ZFEnginePrefsRules
