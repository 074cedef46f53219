/*
 * Picks a monitor and converts its measurements for the caller. ZepGetScreenGeometry tries the
 * window's monitor, then the primary one, then the first, and writes its result only once one is
 * found; GetScreenInfo derives sizes, offsets and resolution from that.
 */
#include "ZepScreenGeometry.h"

#include "ZFWindow.h"
#include "ZepGtkWindow.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

namespace {

ZepScreenRect RectOf(const GdkRectangle& r) {
    return {r.x, r.y, r.width, r.height};
}

// The monitor showing the window; null when it is not on screen.
GdkMonitor* MonitorOf(GdkDisplay* display, ZFWindow* window) {
    auto* native = window ? dynamic_cast<ZepGtkWindow*>(window->GetNativeWindow()) : nullptr;
    GtkWindow* gtk = native ? native->gtkWindow() : nullptr;
    // Null until the widget is realized, so a window not yet shown leads to one of the fallback
    // monitors.
    GdkWindow* gdk = gtk ? gtk_widget_get_window(GTK_WIDGET(gtk)) : nullptr;
    if (!gdk || gdk_window_get_display(gdk) != display || !gdk_window_is_visible(gdk))
        return nullptr;
    return gdk_display_get_monitor_at_window(display, gdk);
}

} // namespace

bool ZepGetScreenGeometry(ZepScreenGeometry& out, ZFWindow* window) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? MonitorOf(display, window) : nullptr;
    if (!monitor && display)
        monitor = gdk_display_get_primary_monitor(display);
    // A display need not name a primary monitor.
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

bool ZepPlatform::GetScreenInfo(ZFWindow* mainWindow, ScreenInfo& info) {
    ZepScreenGeometry screen;
    if (!ZepGetScreenGeometry(screen, mainWindow))
        return false;
    const ZepScreenRect& frame = screen.frame;
    const ZepScreenRect& visible = screen.visible;
    info.width = frame.width;
    info.height = frame.height;
    info.availWidth = visible.width;
    info.availHeight = visible.height;
    // Measured from the monitor's own left edge: a narrower work area starting at 1984 on a
    // monitor at 1920 gives 64.
    info.availLeft = visible.width != frame.width ? visible.x - frame.x : 0;
    info.availTop = visible.height != frame.height ? 22 : 0;
    info.depth = screen.depth;
    // Dots per inch, cut to a whole number: 2560 pixels over 597 mm give 108. A monitor that
    // reports no width gets 72.
    info.resolution = screen.widthMM > 0 ? int(frame.width * 25.4 / screen.widthMM) : 72;
    return true;
}
