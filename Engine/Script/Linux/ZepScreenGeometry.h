// The screen as the script `screen` object sees it, read from GDK: the
// monitor showing the widget's main window (else the display's primary
// monitor, else its first), its whole area and the work area left by panels,
// the system visual's depth and the monitor's width in millimetres.
#pragma once

class ZFWindow;

struct ZepScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ZepScreenGeometry {
    ZepScreenRect frame;
    ZepScreenRect visible;
    int depth = 24;  // the system visual's depth; 24 when there is none
    int widthMM = 0; // 0 when the monitor does not say
};

// The monitor of the window, or the main monitor when there is no window, it
// is not on screen yet, or no monitor shows it. False (out untouched) when no
// display is open or it has no monitor.
[[nodiscard]] bool ZepGetScreenGeometry(ZepScreenGeometry& out, ZFWindow* window = nullptr);
