/*
 * Shows theme-cursor kinds as GDK named cursors on one window. The target window is held by a weak
 * reference whose callback clears the pointer when the window object goes away, so the next change
 * falls back to the toplevel under the pointer.
 */
#include "ZepCursor.h"

#include <gtk/gtk.h>

#include "ZFFont.h"

namespace {

GdkWindow* gCursorWindow = nullptr;
int gLastKind = 0;

void ForgetWindow(gpointer, GObject*) {
    gCursorWindow = nullptr;
}

} // namespace

const char* ZepThemeCursorName(int kind) {
    return kind == 1 ? "pointer" : kind == 4 ? "text" : "default";
}

void ZepSetCursorWindow(GdkWindow* window) {
    // The old weak reference must go first, or the old window's end would clear the pointer to the
    // new one.
    if (gCursorWindow)
        g_object_weak_unref(G_OBJECT(gCursorWindow), ForgetWindow, nullptr);
    gCursorWindow = window;
    if (window)
        g_object_weak_ref(G_OBJECT(window), ForgetWindow, nullptr);
}

int ZepGetThemeCursor() {
    return gLastKind;
}

void ZepSetThemeCursor(int kind) {
    // Kinds other than 1 and 4 are stored as 0.
    gLastKind = kind == 1 || kind == 4 ? kind : 0;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return;
    GdkWindow* target = gCursorWindow;
    if (!target) {
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (GdkWindow* under =
                pointer ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr)
            target = gdk_window_get_toplevel(under);
    }
    if (!target)
        return;
    GdkCursor* cursor = gdk_cursor_new_from_name(display, ZepThemeCursorName(kind));
    gdk_window_set_cursor(target, cursor);
    if (cursor)
        g_object_unref(cursor);
}
