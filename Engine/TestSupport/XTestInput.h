// A user's input for the display tests: keys typed, clicks and drags at a
// control's place on screen, all synthesised with XTest so that they arrive
// as real events; and the lookups that find the controls to aim at.
//
// Two kinds: the ones that aim at a control only send the input (a test may
// send them from a timer while a dialog runs its own loop), the ones that aim
// at a point on screen turn the main loop after each step, so that the
// windows have taken in the pointer before the press comes.
//
// Include it after the engine's headers: the X headers' macros clash with
// engine names.
#pragma once

#include "DisplayLoop.h"
#include "XTestKeys.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <gdk/gdkx.h>

namespace xtest_input {

inline Display* XDisplay() {
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

inline void PressKeysym(KeySym keysym, bool control = false) {
    PressKeyOn(XDisplay(), keysym, control);
}

inline void Type(const std::string& text) {
    for (char c : text)
        PressKeysym(KeySym(static_cast<unsigned char>(c)));
}

// The point at a fraction of a widget's width and half its height, on screen.
inline void ScreenPoint(GtkWidget* widget, double fraction, int& x, int& y) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    gtk_widget_translate_coordinates(widget, top,
                                     int(gtk_widget_get_allocated_width(widget) * fraction),
                                     gtk_widget_get_allocated_height(widget) / 2, &x, &y);
    x += ox;
    y += oy;
}

inline void Click(GtkWidget* widget, double fraction = 0.5) {
    int x, y;
    ScreenPoint(widget, fraction, x, y);
    Display* display = XDisplay();
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// Presses at one point of the widget and lets go at another.
inline void Drag(GtkWidget* widget, double from, double to) {
    int x1, y1, x2, y2;
    ScreenPoint(widget, from, x1, y1);
    ScreenPoint(widget, to, x2, y2);
    Display* display = XDisplay();
    XTestFakeMotionEvent(display, -1, x1, y1, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    for (int step = 1; step <= 8; ++step)
        XTestFakeMotionEvent(display, -1, x1 + (x2 - x1) * step / 8, y2, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

inline GtkWidget* FindNamed(GtkWidget* root, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(root), name) == 0)
        return root;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(root)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList* c = children; c && !found; c = c->next)
            found = FindNamed(GTK_WIDGET(c->data), name);
        g_list_free(children);
    }
    return found;
}

inline void FindOfType(GtkWidget* root, const char* type, std::vector<GtkWidget*>& out) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(root), type) == 0)
        out.push_back(root);
    if (GTK_IS_CONTAINER(root)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList* c = children; c; c = c->next)
            FindOfType(GTK_WIDGET(c->data), type, out);
        g_list_free(children);
    }
}

// A mapped toplevel of the type, or null.
inline GtkWidget* MappedToplevel(GType type) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w; w = w->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

inline bool PopupShown(GtkWidget* combo) {
    gboolean shown = FALSE;
    g_object_get(combo, "popup-shown", &shown, nullptr);
    return shown;
}

inline bool Viewable(GtkWidget* widget) {
    return widget && gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_width(widget) > 1;
}

// The pointer moved to a point on screen, then the loop turned.
inline void PointerTo(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
    display_loop::Pump(20);
}

inline void Button(unsigned int button, bool down) {
    XTestFakeButtonEvent(XDisplay(), button, down, CurrentTime);
    XFlush(XDisplay());
    display_loop::Pump(20);
}

// One key down or up as it is, no modifier added.
inline void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), sym), down, CurrentTime);
    XFlush(XDisplay());
    display_loop::Pump(20);
}

inline void ClickAt(int x, int y) {
    PointerTo(x, y);
    Button(1, true);
    Button(1, false);
}

inline void TypeKey(KeySym sym) {
    Key(sym, true);
    Key(sym, false);
}

// Moves the pointer in small steps, as a hand would.
inline void DragTo(int fromX, int fromY, int toX, int toY) {
    for (int i = 1; i <= 10; ++i)
        PointerTo(fromX + (toX - fromX) * i / 10, fromY + (toY - fromY) * i / 10);
}

} // namespace xtest_input
