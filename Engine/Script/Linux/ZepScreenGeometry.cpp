#include "ZepScreenGeometry.h"

#include <gdk/gdk.h>

namespace {

ZepScreenRect RectOf(const GdkRectangle& r) {
    return {r.x, r.y, r.width, r.height};
}

} // namespace

bool ZepGetScreenGeometry(ZepScreenGeometry& out) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return false;
    GdkRectangle frame, visible;
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &visible);
    out.frame = RectOf(frame);
    out.visible = RectOf(visible);
    GdkVisual* visual = gdk_screen_get_system_visual(gdk_display_get_default_screen(display));
    out.depth = visual ? gdk_visual_get_depth(visual) : 24;
    out.widthMM = gdk_monitor_get_width_mm(monitor);
    return true;
}
