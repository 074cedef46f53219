// The rules of the reveal-all-widgets mode that need no display: which
// backdrop each monitor gets, the engine's reveal key from its preferences
// (with the one-time move of the old text preference), and how presses and
// releases of that key toggle the mode.
#pragma once

#include "ZFString.h"

#include <vector>

class ZFPrefs;

// A monitor's frame in screen coordinates.
struct ZepScreenFrame {
    int x = 0, y = 0, width = 0, height = 0;
};

// One backdrop window: the monitor it covers and what it shows.
struct ZepBackdropSpec {
    ZepScreenFrame frame;
    // The first monitor of the list carries the faux menu bar.
    bool menuBarScreen = false;
    // With a compositing window manager the backdrop fades, draws its
    // shading and shows its exit control; without one it shows and goes at
    // once.
    bool fades = false;
    bool exitControl = false;
    bool shading = false;
    // "UseSimpleBackdrop": plain black at 60 % in place of the tiled picture.
    bool simple = false;
};

// One backdrop per monitor, in the monitors' order.
std::vector<ZepBackdropSpec> ZepPlanBackdrops(const std::vector<ZepScreenFrame>& screens,
                                              bool composited, bool simple);

// The reveal key as the preferences hold it.
struct ZepRevealKey {
    int keyCode = -1;   // virtual key code; -1 none
    int modifiers = -1; // combination flags; 0x8000 for none, -1 all
    // "Command+Option+Control+Shift" words of the flags, "+" and the code.
    ZFString text;
};
// Reads "ZepsposeKey" and "ZepsposeModifiers"; when neither exists, moves
// the old hot-key text (or the default "F8") into them first and removes
// "organizerKey".
ZepRevealKey ZepReadRevealKey(ZFPrefs& prefs);

// Presses and releases of the reveal key: a press toggles the mode; a
// release more than 0.55 s after the mode came up toggles it back. Repeated
// presses while the key is held (the keyboard's auto-repeat) are ignored.
class ZepRevealKeyTimer {
public:
    static constexpr double kHoldSeconds = 0.55;
    // Whether the press toggles; call Toggled(now) once the toggle is done.
    bool Press();
    void Toggled(double now);
    // Whether the release toggles back.
    bool Release(double now);

private:
    bool fHeld = false;
    bool fHasPressTime = false;
    double fPressTime = 0;
};
