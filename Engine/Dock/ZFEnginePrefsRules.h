// The arithmetic of the engine preferences dialog that needs no window: how
// the dock's side and position on that side map to the dock model's anchor
// and orientation and back, the side of a stored anchor, the title of a
// screen and the pane the dialog opens on.
#pragma once

#include "ZFString.h"

#include <cstdint>

namespace ZFEnginePrefsRules {

// Sides, in the order of the side menu (the dock model's side codes).
enum : int { kTop = 0, kLeft = 1, kBottom = 2, kRight = 3 };
// Panes, in the order of the toolbar.
enum : int { kGeneralPane = 0, kDockPane = 1, kAdvancedPane = 2 };

// The anchor (0-2 top row, 3 and 4 middle left and right, 5-7 bottom row)
// and orientation (1 horizontal, 0 vertical) for a side and a position on
// it (0-2); false, leaving both alone, for a side or position out of range.
bool AnchorForSide(int side, int position, uint32_t& anchor, uint32_t& orientation);
// The position on its side (0-2) of an anchor for the orientation.
int PositionForAnchor(bool horizontal, uint32_t anchor);
// The side of an anchor and orientation as stored, for a closed dock.
int SideForStoredAnchor(uint32_t anchor, uint32_t orientation);
// The keys of the position menu's items for a side, first to last.
const char* const* PositionKeys(int side);
// "1: 1280 x 1024" for the first screen.
ZFString ScreenTitle(int index, float width, float height);
// The pane of a stored "LastPrefPane"; the General pane for any other.
int PaneForStored(uint32_t stored);

} // namespace ZFEnginePrefsRules
