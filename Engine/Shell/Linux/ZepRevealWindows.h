// The reveal-all-widgets mode of the engine: one backdrop window per monitor
// (the rules in ZepRevealMode.h), the widget windows raised above them by
// the notification that the controller posts, the enter and exit sounds, and
// on leaving the keyboard focus given back to the window that had it.
// Engine process, main thread only.
#pragma once

#include "ZepRevealMode.h"

#include <vector>

// Enters or leaves the mode; true when it is now on. Returns once the
// backdrops' fade has finished (at most a few seconds).
bool ZepToggleHeadsUpMode();
bool ZepIsHeadsUpModeOn();
// The monitors of the default display, in the display's order.
std::vector<ZepScreenFrame> ZepCurrentScreens();
// The role that the backdrop windows carry ("WM_WINDOW_ROLE").
inline constexpr const char* kZepBackdropRole = "tessellar-backdrop";
