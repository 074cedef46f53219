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

namespace ZepPlatform {

// The figures of the screen object, of the monitor chosen as above, in whole
// pixels: the full size, the visible area's size, its left edge (0 when it is
// as wide as the screen) and top (0 when it is as high, else 22, a menu bar's
// height), the bits per pixel and the dots per inch across (72 when the
// monitor does not give its size).
struct ScreenInfo {
    int width = 0;
    int height = 0;
    int availWidth = 0;
    int availHeight = 0;
    int availLeft = 0;
    int availTop = 0;
    int depth = 0;
    int resolution = 0;
};
// False (info untouched) when no display is open or it has no monitor.
[[nodiscard]] bool GetScreenInfo(ZFWindow* mainWindow, ScreenInfo& info);

} // namespace ZepPlatform
