/*
 * Switches a mode in which backdrop windows lie over the screens. ZepToggleHeadsUpMode drives it
 * all: entering remembers the focused window, makes one window per planned spec, tells the
 * controller and fades them in; leaving fades them out, destroys them and gives the focus back.
 * The file's static variables hold the windows and the mode, so the code counts on a single
 * thread. The toggle returns only after the fades, running the main loop meanwhile, so other
 * handlers can run in the middle of it.
 */
#include "ZepRevealWindows.h"

#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZepController.h"
#include "ZepControllerSupport.h"
#include "ZepPlatformPaths.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

// One backdrop window with its fade state. The draw handler and the fade timer keep the plain
// address of this struct, so it must stay in place and outlive both.
struct Backdrop {
    GtkWidget* window = nullptr;
    ZepBackdropSpec spec;
    // The opacity reached so far; it is kept between fades, so a new fade goes on from where the
    // last one stopped.
    double alpha = 0;
    double target = 0;
    // The main-loop source id of the running fade timer, 0 when none runs. WaitForFades waits on
    // it, and it must be cleared when the timer ends.
    unsigned fade = 0;
    std::chrono::steady_clock::time_point fadeStart;
};

// Changes only after the fades of a toggle: it still reads false while the backdrops fade in and
// still true while they fade out.
bool sOn = false;
// Set while a toggle waits for its fade: the main loop runs meanwhile, and a
// click or a menu choice must not start a second toggle inside the first.
bool sToggling = false;
// Owns the structs through pointers, so their addresses hold when the vector grows.
std::vector<std::unique_ptr<Backdrop>> sBackdrops;
Window sPreviousFocus = 0;

// Returns a new reference that the caller must release, or null when the picture can't be loaded;
// Draw has a way to go on without each of them.
GdkPixbuf* Picture(const char* name) {
    ZFPath path = ZepGetApplicationResourcesDirectory() / ZFPath(name);
    return gdk_pixbuf_new_from_file(path.native_string().c_str(), nullptr);
}

// Paints from back to front: the base colour or tile, the shading, the gears, the faux menu bar.
// The pictures are loaded on each draw and released before it returns, so nothing is cached
// between draws.
gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* backdrop = static_cast<Backdrop*>(data);
    const ZepBackdropSpec& spec = backdrop->spec;
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    // SOURCE replaces the pixels together with their alpha, so the translucent base does not add
    // up with what the surface held before. The later layers go back to OVER to blend onto it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (spec.simple) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
        cairo_paint(cr);
    } else if (GdkPixbuf* tile = Picture("BackdropTile.png")) {
        gdk_cairo_set_source_pixbuf(cr, tile, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
        cairo_paint(cr);
        g_object_unref(tile);
    } else {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
        cairo_paint(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (spec.shading) {
        // Clear over the lower 40 %, then darker toward black at 60 % on top.
        cairo_pattern_t* shade = cairo_pattern_create_linear(0, height, 0, 0);
        // The gradient runs from the bottom edge up, so offset 0 is y = height. In a window 1000
        // high, stop 0.4 lies at y = 600 and stop 1.0 at y = 0; below y = 600 the first stop's
        // zero alpha carries on.
        cairo_pattern_add_color_stop_rgba(shade, 0.4, 0.6, 0.6, 0.6, 0);
        cairo_pattern_add_color_stop_rgba(shade, 1.0, 0, 0, 0, 0.6);
        cairo_set_source(cr, shade);
        cairo_paint(cr);
        cairo_pattern_destroy(shade);
    }
    if (spec.exitControl) {
        if (GdkPixbuf* gears = Picture("BackdropGears.png")) {
            int w = gdk_pixbuf_get_width(gears), h = gdk_pixbuf_get_height(gears);
            // Places the picture in the lower right corner with a margin of 16: a picture 48 wide
            // in a window 1920 wide starts at x = 1856.
            gdk_cairo_set_source_pixbuf(cr, gears, width - w - 16, height - h - 16);
            cairo_paint(cr);
            g_object_unref(gears);
        }
    }
    if (spec.menuBarScreen) {
        GdkPixbuf* left = Picture("BackdropFauxMenuLeft.png");
        GdkPixbuf* fill = Picture("BackdropFauxMenuFill.png");
        GdkPixbuf* right = Picture("BackdropFauxMenuRight.png");
        // The bar is drawn whole or not at all; the three pictures are released below in either
        // case.
        if (left && fill && right) {
            int lw = gdk_pixbuf_get_width(left), h = gdk_pixbuf_get_height(left);
            int rw = gdk_pixbuf_get_width(right);
            gdk_cairo_set_source_pixbuf(cr, left, 0, 0);
            cairo_rectangle(cr, 0, 0, lw, h);
            cairo_fill(cr);
            // The middle piece is stretched over what the two ends leave: 1920 wide with ends of
            // 100 and 60 gives 1760. On a window too narrow for both ends this is zero or less,
            // and no middle is drawn.
            int fillWidth = width - lw - rw;
            if (fillWidth > 0) {
                GdkPixbuf* wide = gdk_pixbuf_scale_simple(fill, fillWidth, h, GDK_INTERP_BILINEAR);
                if (wide) {
                    gdk_cairo_set_source_pixbuf(cr, wide, lw, 0);
                    cairo_rectangle(cr, lw, 0, fillWidth, h);
                    cairo_fill(cr);
                    g_object_unref(wide);
                }
            }
            gdk_cairo_set_source_pixbuf(cr, right, width - rw, 0);
            cairo_rectangle(cr, width - rw, 0, rw, h);
            cairo_fill(cr);
        }
        for (GdkPixbuf* p : {left, fill, right})
            if (p)
                g_object_unref(p);
    }
    // TRUE stops the toolkit's own drawing of the window after this.
    return TRUE;
}

gboolean Clicked(GtkWidget*, GdkEventButton* event, gpointer) {
    // A double click also arrives as further events of other types; only the plain press counts.
    if (event->type != GDK_BUTTON_PRESS)
        return TRUE;
    // Out of the event handler: leaving destroys the window that got it.
    g_idle_add(
        [](gpointer) -> gboolean {
            ZepControllerSupport::Guarded([] {
                // Asked again when the idle call runs: two quick clicks queue two calls, and
                // without this the second would enter the mode that the first has just left.
                if (sOn)
                    ZepToggleHeadsUpMode();
            });
            return G_SOURCE_REMOVE;
        },
        nullptr);
    return TRUE;
}

Backdrop* MakeBackdrop(const ZepBackdropSpec& spec) {
    auto backdrop = std::make_unique<Backdrop>();
    backdrop->spec = spec;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    backdrop->window = window;
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_role(w, kZepBackdropRole);
    gtk_window_set_title(w, "");
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    GdkScreen* screen = gtk_widget_get_screen(window);
    // The visual has to be chosen before the window is realized, so it is set here, well ahead of
    // the show in ZepToggleHeadsUpMode.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && spec.fades)
        gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_move(w, spec.frame.x, spec.frame.y);
    gtk_window_set_default_size(w, spec.frame.width, spec.frame.height);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "draw", G_CALLBACK(Draw), backdrop.get());
    g_signal_connect(window, "button-press-event", G_CALLBACK(Clicked), nullptr);
    // A fading window starts out invisible, matching the alpha of 0 in its struct, so it does not
    // flash up before the first step.
    gtk_widget_set_opacity(window, spec.fades ? 0.0 : 1.0);
    sBackdrops.push_back(std::move(backdrop));
    return sBackdrops.back().get();
}

// Ten steps of 0.1 toward the target, cut off after a second; the last step
// lands on the target.
gboolean FadeStep(gpointer data) {
    auto* backdrop = static_cast<Backdrop*>(data);
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - backdrop->fadeStart)
            .count();
    // With alpha already at the target the step is negative, and the test below ends the fade at
    // once.
    double step = backdrop->target > backdrop->alpha ? 0.1 : -0.1;
    backdrop->alpha += step;
    bool done = elapsed > 1.0 || (step > 0 ? backdrop->alpha >= backdrop->target
                                           : backdrop->alpha <= backdrop->target);
    // Takes away any overshoot or rounding left from the sum of steps, and jumps to the end when
    // the time ran out.
    if (done)
        backdrop->alpha = backdrop->target;
    gtk_widget_set_opacity(backdrop->window, backdrop->alpha);
    if (!done)
        return G_SOURCE_CONTINUE;
    // The source goes away with the return below, so its id must not stay behind: StartFade or the
    // cleanup would otherwise remove a source that no longer exists.
    backdrop->fade = 0;
    return G_SOURCE_REMOVE;
}

void StartFade(Backdrop* backdrop, double target) {
    backdrop->target = target;
    // Without fading the opacity is set at once and no timer starts, so WaitForFades has nothing
    // to wait for here.
    if (!backdrop->spec.fades) {
        backdrop->alpha = target;
        gtk_widget_set_opacity(backdrop->window, target);
        return;
    }
    // One timer per backdrop: two would step the same alpha and finish too early.
    if (backdrop->fade)
        g_source_remove(backdrop->fade);
    backdrop->fadeStart = std::chrono::steady_clock::now();
    // A step every 16 ms brings a full fade to its end in roughly 0.2 s, if the main loop keeps
    // up.
    backdrop->fade = g_timeout_add(16, FadeStep, backdrop);
}

// Runs the main context until every fade has ended, at most 5 seconds.
void WaitForFades() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto busy = [] {
        for (const auto& b : sBackdrops)
            if (b->fade)
                return true;
        return false;
    };
    // The iteration blocks until some source is ready. The fade timers themselves wake it, so the
    // deadline is looked at again after each step.
    while (busy() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
}

// Null on a display that is not X11, such as Wayland; the focus code then does nothing.
Display* XDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

// Has to run before the backdrops are presented, or it would remember one of them. None and
// PointerRoot are special values, not windows, and are left out.
void RememberFocus() {
    sPreviousFocus = 0;
    Display* display = XDisplay();
    if (!display)
        return;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != None && focus != PointerRoot)
        sPreviousFocus = focus;
}

// Gives the focus back to the remembered window, through the window manager
// when there is one; a window that has gone meanwhile is left alone.
void RestoreFocus() {
    Window target = sPreviousFocus;
    // Cleared first, so one remembered window is used at most once.
    sPreviousFocus = 0;
    Display* display = XDisplay();
    if (!display || !target)
        return;
    GdkDisplay* gdk = gdk_display_get_default();
    // The window belongs to another client and may vanish between any two requests. Without the
    // trap, the resulting X error would end the process.
    gdk_x11_display_error_trap_push(gdk);
    XWindowAttributes attributes;
    bool exists = XGetWindowAttributes(display, target, &attributes) != 0;
    // X refuses to focus a window that is not viewable, so a hidden or minimized one is passed
    // over.
    if (exists && attributes.map_state == IsViewable) {
        GdkScreen* screen = gdk_screen_get_default();
        if (gdk_x11_screen_supports_net_wm_hint(
                screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = target;
            event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2; // a pager's request: the user asked for it
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, DefaultRootWindow(display), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &event);
        } else {
            XSetInputFocus(display, target, RevertToPointerRoot, CurrentTime);
        }
    }
    // X reports errors late; the sync brings them in while the trap still stands.
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk);
}

// Reads false when there is no engine or no preferences.
bool SimpleBackdrop() {
    bool simple = false;
    if (ZFEngine* engine = ZFEngine::Get())
        if (auto prefs = engine->GetPrefs())
            prefs->GetBool(ZFString("UseSimpleBackdrop"), simple, false);
    return simple;
}

void PlaySound(const char* name) {
    if (ZFEngine* engine = ZFEngine::Get())
        engine->PlayDockSound(ZFString(name));
}

} // namespace

// Frames are in the toolkit's own coordinates, the same that MakeBackdrop hands to
// gtk_window_move. Without a display the list is empty.
std::vector<ZepScreenFrame> ZepCurrentScreens() {
    std::vector<ZepScreenFrame> screens;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return screens;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle r;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
        screens.push_back({r.x, r.y, r.width, r.height});
    }
    return screens;
}

bool ZepIsHeadsUpModeOn() {
    return sOn;
}

// A call made while a toggle is under way changes nothing and returns the mode as it was before
// that toggle.
bool ZepToggleHeadsUpMode() {
    if (sToggling)
        return sOn;
    sToggling = true;
    ZepController* controller = ZepController::Get();
    if (!sOn) {
        PlaySound("hud_enter.wav");
        // Comes before any backdrop exists, as presenting the first one moves the focus.
        RememberFocus();
        bool composited = gdk_screen_is_composited(gdk_screen_get_default());
        for (const ZepBackdropSpec& spec :
             ZepPlanBackdrops(ZepCurrentScreens(), composited, SimpleBackdrop()))
            MakeBackdrop(spec);
        for (const auto& b : sBackdrops)
            gtk_widget_show_all(b->window);
        if (!sBackdrops.empty())
            gtk_window_present(GTK_WINDOW(sBackdrops.front()->window));
        if (Display* display = XDisplay())
            XSync(display, False);
        // The widgets raise their windows once they hear of the mode: only
        // after the backdrops are up, or the backdrops would cover them.
        if (controller)
            controller->manageHeadsUpMode();
        for (const auto& b : sBackdrops)
            StartFade(b.get(), 1.0);
        WaitForFades();
        sOn = true;
    } else {
        PlaySound("hud_exit.wav");
        for (const auto& b : sBackdrops)
            StartFade(b.get(), 0.0);
        if (controller)
            controller->manageHeadsUpMode();
        WaitForFades();
        // WaitForFades may have given up with timers still running. Each must go before its window
        // and struct do, or FadeStep would work on freed memory.
        for (const auto& b : sBackdrops) {
            if (b->fade)
                g_source_remove(b->fade);
            gtk_widget_destroy(b->window);
        }
        sBackdrops.clear();
        // Only after the backdrops are gone, so that none of them holds or takes back the focus.
        RestoreFocus();
        sOn = false;
    }
    sToggling = false;
    return sOn;
}
