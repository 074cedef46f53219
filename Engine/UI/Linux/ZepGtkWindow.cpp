/*
 * Runs an undecorated GTK toplevel as the native side of an engine window. Pictures are kept in
 * fBacking, a surface of the frame's size: setViewsNeedDisplay queues the engine's drawing pass
 * for the main loop, and displayNow puts the surface on the window at once. Pointer and key events
 * become window and global points or event records and go to fZFWindow or the widget's services,
 * while presses that may move the window are held back here. Handlers and nested event loops can
 * close or delete the window, so code that goes on after them tests a copy of fAlive, and fClosed
 * marks a window whose GTK side is gone.
 */
#include "ZepGtkWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ZFEvent.h"
#include "ZepEventGdk.h"
#include "ZFGraphicsContext.h"
#include "ZFView.h"
#include "ZFWidgetWindow.h"
#include "ZFWindow.h"
#include "ZepContentView.h"
#include "ZepView.h"

namespace {

// Windows in order of creation. An entry goes with the object, not with close(), so a closed
// window can still be listed.
std::vector<ZepGtkWindow*> sWindows;
int32_t sNextNumber = 1;
bool sActivateOnShow = true;
ZepGtkWindow::QuitPendingQuery sQuitPending = nullptr;

std::unique_ptr<ZepWindow> MakeGtkWindow() {
    return std::make_unique<ZepGtkWindow>();
}

bool IsCommandDown(guint state) {
    // The Super key may show as its own modifier bit or as Mod4, depending on the keyboard
    // mapping; either one counts.
    return (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
}

void PumpEvents() {
    // Runs what is pending without waiting for more. Handlers run in here and may delete the
    // window that called, so callers test their copy of fAlive afterwards.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

} // namespace

void WindowHook::windowDidMove() {
    // Callers store the new origin in fFrame before they call this. After close() there is no
    // engine window left to tell.
    if (ZFWindow* window = _zepWindow->getZFWindow())
        window->SyncOffsetsFromFrame();
}

void ZepGtkWindow::Install() {
    ZepSetWindowFactory(&MakeGtkWindow);
}

void ZepGtkWindow::SetActivateOnShow(bool activate) {
    sActivateOnShow = activate;
}

void ZepGtkWindow::SetQuitPendingQuery(QuitPendingQuery query) {
    sQuitPending = query;
}

const std::vector<ZepGtkWindow*>& ZepGtkWindow::GetAll() {
    return sWindows;
}

ZepGtkWindow::ZepGtkWindow() : fNumber(sNextNumber++) {
    fWindow = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // Our own reference keeps the window object valid through gtk_widget_destroy, until close()
    // gives it back.
    g_object_ref_sink(fWindow);
    gtk_window_set_decorated(fWindow, FALSE);
    gtk_widget_set_app_paintable(GTK_WIDGET(fWindow), TRUE);
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(fWindow));
    // The visual has to be chosen before the window is realized. Without an alpha visual the
    // window keeps the default one, and displayNow paints at full opacity.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(GTK_WIDGET(fWindow), rgba);
    gtk_window_set_resizable(fWindow, TRUE);
    gtk_window_set_default_size(fWindow, 1, 1);
    gtk_widget_set_events(GTK_WIDGET(fWindow), GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK |
                                                   GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
    // The hook and the content view must exist before the signals below are connected, as the
    // handlers use them.
    fHook = std::make_unique<WindowHook>(this);
    fContent = std::make_unique<ZepContentView>(this);
    // Text editors sit on a layer that holds the drawing area first and the
    // editors above it, each taking its own input.
    fTextLayer = GTK_FIXED(gtk_fixed_new());
    gtk_fixed_put(fTextLayer, fContent->widget(), 0, 0);
    gtk_container_add(GTK_CONTAINER(fWindow), GTK_WIDGET(fTextLayer));
    // Element tool tips: the drawing area asks the node under the pointer.
    gtk_widget_set_has_tooltip(fContent->widget(), TRUE);
    g_signal_connect(fContent->widget(), "query-tooltip", G_CALLBACK(OnQueryToolTip), this);
    g_signal_connect(fWindow, "configure-event", G_CALLBACK(OnConfigure), this);
    g_signal_connect(fWindow, "focus-in-event", G_CALLBACK(OnFocusIn), this);
    g_signal_connect(fWindow, "focus-out-event", G_CALLBACK(OnFocusOut), this);
    g_signal_connect(fWindow, "realize", G_CALLBACK(OnRealize), this);
    // A drag ends with its button's release; when the window never gets
    // that release (its pointer grab was taken, or it was hidden), it ends
    // there.
    g_signal_connect(fContent->widget(), "grab-broken-event", G_CALLBACK(OnGrabBroken), this);
    g_signal_connect(fWindow, "grab-broken-event", G_CALLBACK(OnGrabBroken), this);
    g_signal_connect(fWindow, "unmap", G_CALLBACK(OnUnmap), this);
    // Press and release share handleKey, which tells them apart by the event type. These handlers
    // run before GTK's own: a true result ends the key there, while false lets GTK pass it to the
    // focused widget, which is how text editors get their typing.
    g_signal_connect(fWindow, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                         return static_cast<ZepGtkWindow*>(self)->handleKey(e);
                     }),
                     this);
    g_signal_connect(fWindow, "key-release-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                         return static_cast<ZepGtkWindow*>(self)->handleKey(e);
                     }),
                     this);
    // Windows start at the normal level with nothing below or above them.
    fLevel = ZepWindowLevelForKey(kZepNormalWindowLevelKey);
    sWindows.push_back(this);
}

gboolean ZepGtkWindow::OnQueryToolTip(GtkWidget*, gint x, gint y, gboolean keyboard,
                                      GtkTooltip* tooltip, gpointer self) {
    auto* window = static_cast<ZepGtkWindow*>(self);
    // A tip asked for by keyboard has no pointer position to look up.
    if (keyboard || !window->fRootView)
        return FALSE;
    auto* root = dynamic_cast<ZepNativeNode*>(window->fRootView->GetNativeView());
    if (!root)
        return FALSE;
    ZFString text = ZepToolTipAt(root, ZFPoint(static_cast<float>(x), static_cast<float>(y)));
    if (!text.c_str() || !*text.c_str())
        return FALSE;
    gtk_tooltip_set_text(tooltip, text.c_str());
    return TRUE;
}

// The flag is cleared first, so that loops further up the stack which hold a copy of it stop
// touching this object. After an earlier close() the second call returns at once, and just the
// list entry is left to remove.
ZepGtkWindow::~ZepGtkWindow() {
    *fAlive = false;
    close();
    sWindows.erase(std::remove(sWindows.begin(), sWindows.end(), this), sWindows.end());
}

void ZepGtkWindow::close() {
    if (fClosed)
        return;
    // Set before the teardown, so that a call coming back in while the widgets are destroyed finds
    // the window closed.
    fClosed = true;
    fZFWindow = nullptr;
    fRootView = nullptr;
    // The idle and the timer carry a bare pointer to this window and must not fire after it is
    // gone.
    if (fRedrawSource) {
        g_source_remove(fRedrawSource);
        fRedrawSource = 0;
    }
    if (fCursorSource) {
        g_source_remove(fCursorSource);
        fCursorSource = 0;
    }
    fContent->stopPeriodicEvents();
    // The handlers go before the widget does: destroying a shown window unmaps it, which would
    // call back into OnUnmap.
    g_signal_handlers_disconnect_by_data(fWindow, this);
    g_signal_handlers_disconnect_by_func(fContent->widget(),
                                         reinterpret_cast<gpointer>(OnQueryToolTip), this);
    gtk_widget_destroy(GTK_WIDGET(fWindow));
    // The content view's widget went with the window; it keeps nothing that
    // outlives it.
    fContent.reset();
    g_object_unref(fWindow);
    fWindow = nullptr;
    if (fBacking) {
        cairo_surface_destroy(fBacking);
        fBacking = nullptr;
    }
}

namespace {
ZepGtkWindow::ServicesProvider sServicesProvider = nullptr;
}

void ZepGtkWindow::SetServicesProvider(ServicesProvider provider) {
    sServicesProvider = provider;
}

void ZepGtkWindow::setServices(ZepWidgetServices* services) {
    fServices = services;
}

ZepWidgetServices* ZepGtkWindow::services() const {
    // Services set from outside win. Otherwise the provider is asked on first use, while the
    // window is open and has its engine window, and the result is kept in fOwnServices. A provider
    // that returns none is asked again the next time.
    if (!fServices && sServicesProvider && fZFWindow && !fClosed) {
        fOwnServices = sServicesProvider(const_cast<ZepGtkWindow*>(this));
        fServices = fOwnServices.get();
    }
    return fServices;
}

// Appearance ------------------------------------------------------------------

void ZepGtkWindow::setLevel(int32_t level) {
    if (fClosed)
        return;
    ZepWidgetServices* widget = services();
    fLevel = ZepHeadsUpLevel(level, widget && widget->IsInHeadsUpMode());
    ApplyLevelState();
    if (fSticky)
        setSticky(true);
}

void ZepGtkWindow::ApplyLevelState() {
    // The state is stored because makeKeyAndOrderFront reads its raise flag later. Before the
    // window is realized there is no GDK window to raise, so OnRealize runs this once more.
    fLevelState = ZepLevelStateFor(fLevel);
    gtk_window_set_keep_below(fWindow, fLevelState.keepBelow);
    gtk_window_set_keep_above(fWindow, fLevelState.keepAbove);
    gtk_window_set_skip_taskbar_hint(fWindow, fLevelState.skipTaskbar);
    gtk_window_set_skip_pager_hint(fWindow, fLevelState.skipTaskbar);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(fWindow));
    if (fLevelState.raise && gdk)
        gdk_window_raise(gdk);
}

void ZepGtkWindow::setClickThrough(bool clickThrough) {
    fClickThrough = clickThrough;
    if (fClosed)
        return;
    if (clickThrough) {
        // An empty input region lets clicks through to what lies below; no region at all, as in
        // the other branch, gives the whole window its input back.
        cairo_region_t* none = cairo_region_create();
        gtk_widget_input_shape_combine_region(GTK_WIDGET(fWindow), none);
        cairo_region_destroy(none);
    } else {
        gtk_widget_input_shape_combine_region(GTK_WIDGET(fWindow), nullptr);
    }
}

void ZepGtkWindow::setInHeadsUpMode(bool headsUp) {
    fInHeadsUpMode = headsUp;
    // Entering the mode switches click-through off; leaving it does not switch it on again.
    if (headsUp)
        setClickThrough(false);
}

void ZepGtkWindow::setWindowAlphaDisplay(float alpha, bool display) {
    // The value is kept even when it is not displayed, since displayNow paints with it and the
    // next animation starts from it.
    fRealAlpha = std::clamp(alpha, 0.0f, 1.0f);
    if (display && !fClosed)
        gtk_widget_set_opacity(GTK_WIDGET(fWindow), fRealAlpha);
}

void ZepGtkWindow::animateWindowAlphaChange(float target) {
    auto alive = fAlive;
    float a = fRealAlpha;
    if (target > a) {
        // Steps of 0.05 every 15 ms: from 0 to 1 takes about 20 steps, or 0.3 seconds plus the
        // time the handlers use. The call does not return before the fade is done or the window is
        // deleted.
        while (target > a) {
            setWindowAlphaDisplay(a, true);
            PumpEvents();
            if (!*alive)
                return;
            g_usleep(15000);
            a += 0.05f;
        }
    } else {
        while (a > target) {
            setWindowAlphaDisplay(a, true);
            PumpEvents();
            if (!*alive)
                return;
            g_usleep(15000);
            a -= 0.05f;
        }
    }
    // The steps add up with rounding errors and may stop short of the target, so the exact value
    // is set last. It is also the one step taken when the target equals the current value.
    setWindowAlphaDisplay(target, true);
}

void ZepGtkWindow::setDock(bool dock) {
    fDock = dock;
    // The window manager reads the type when the window is first mapped; a
    // window already on screen keeps the type it has.
    if (dock && !gtk_widget_get_mapped(GTK_WIDGET(fWindow)))
        gtk_window_set_type_hint(fWindow, GDK_WINDOW_TYPE_HINT_DOCK);
}

void ZepGtkWindow::setSticky(bool sticky) {
    // Remembered even for a closed window; setLevel asks for it again after it has changed the
    // level's hints.
    fSticky = sticky;
    if (fClosed)
        return;
    if (sticky)
        gtk_window_stick(fWindow);
    else
        gtk_window_unstick(fWindow);
}

void ZepGtkWindow::setModal(bool modal) {
    if (!fClosed)
        gtk_window_set_modal(fWindow, modal);
}

// Ordering ----------------------------------------------------------------------

bool ZepGtkWindow::isVisible() const {
    return !fClosed && gtk_widget_get_visible(GTK_WIDGET(fWindow));
}

void ZepGtkWindow::makeKeyAndOrderFront() {
    if (fClosed)
        return;
    if (!sActivateOnShow) {
        // Shown, and raised when its level asks for it, but the focus stays
        // with whatever has it.
        gtk_window_set_focus_on_map(fWindow, FALSE);
        gtk_widget_show_all(GTK_WIDGET(fWindow));
        // Put back at once, so that just this one showing leaves the focus alone.
        gtk_window_set_focus_on_map(fWindow, TRUE);
        gtk_window_move(fWindow, static_cast<gint>(fFrame.origin.x),
                        static_cast<gint>(fFrame.origin.y));
        if (fLevelState.raise)
            gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(fWindow)));
        return;
    }
    gtk_widget_show_all(GTK_WIDGET(fWindow));
    // The position is asked for after the showing, because a window manager may place a newly
    // mapped window by its own rules.
    gtk_window_move(fWindow, static_cast<gint>(fFrame.origin.x),
                    static_cast<gint>(fFrame.origin.y));
    gtk_window_present(fWindow);
    if (fLevelState.raise)
        gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(fWindow)));
}

void ZepGtkWindow::orderOut() {
    if (fClosed)
        return;
    // Hiding also unmaps the window, and OnUnmap then ends a drag under way. The GTK window itself
    // stays and can be shown again.
    fContent->stopPeriodicEvents();
    gtk_widget_hide(GTK_WIDGET(fWindow));
}

// Geometry ----------------------------------------------------------------------

void ZepGtkWindow::setFrameDisplay(const ZFRect& frame, bool display) {
    // Requests to display at once come from the toolkit, never from the
    // engine, which draws by itself.
    if (display || fClosed || frame == fFrame)
        return;
    // Has to be worked out before fFrame is overwritten in the next step.
    bool moved = frame.origin != fFrame.origin;
    fFrame = frame;
    // GTK takes no size below 1, so a width of 0.4, which rounds to 0, becomes 1.
    gint w = std::max(1, static_cast<gint>(std::lround(frame.size.width)));
    gint h = std::max(1, static_cast<gint>(std::lround(frame.size.height)));
    // The window cannot get smaller than its child asks for, so the content's request changes
    // before the resize; otherwise shrinking would stop at the old size.
    gtk_widget_set_size_request(fContent->widget(), w, h);
    gtk_window_resize(fWindow, w, h);
    EnsureBacking();
    if (moved) {
        MoveNative(frame.origin);
        // Comes last, when fFrame and the native position both hold the new origin.
        fHook->windowDidMove();
    }
}

void ZepGtkWindow::setFrameOrigin(const ZFPoint& origin) {
    // An unchanged origin causes neither a native move nor a notice to the engine window.
    if (fClosed || origin == fFrame.origin)
        return;
    fFrame.origin = origin;
    MoveNative(origin);
    fHook->windowDidMove();
}

void ZepGtkWindow::MoveNative(const ZFPoint& origin) {
    gtk_window_move(fWindow, static_cast<gint>(std::lround(origin.x)),
                    static_cast<gint>(std::lround(origin.y)));
}

ZFRect ZepGtkWindow::getScreenFrame() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return ZFRect(0, 0, 1024, 768);
    GdkMonitor* monitor = nullptr;
    GdkWindow* gdk = fWindow ? gtk_widget_get_window(GTK_WIDGET(fWindow)) : nullptr;
    // The choice goes from the monitor the window is on, to the one at the frame's origin, to the
    // first one, and ends with a fixed size. A window not yet realized has no GDK window and
    // starts at the second step.
    if (gdk)
        monitor = gdk_display_get_monitor_at_window(display, gdk);
    if (!monitor)
        monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(fFrame.origin.x),
                                                   static_cast<int>(fFrame.origin.y));
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return ZFRect(0, 0, 1024, 768);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    return ZFRect(r.x, r.y, r.width, r.height);
}

void ZepGtkWindow::moveTo(float x, float y, int32_t rate) {
    ZFPoint start = fFrame.origin;
    ZFRect screen = getScreenFrame();
    // The height counts from the top of the window's monitor: y 100 on a monitor that starts at
    // 1080 is 1180 globally.
    ZFPoint target(x, y + screen.origin.y);
    // The duration in seconds, a tenth for each unit of rate: 5 gives 0.5 s, and 0 is treated like
    // 1, which also keeps the division below from dividing by zero.
    double d = rate == 0 ? 0.1 : rate * 0.1;
    auto alive = fAlive;
    gint64 t0 = g_get_monotonic_time();
    for (;;) {
        // Progress follows the clock and not the number of rounds, so slow handlers make the steps
        // larger instead of the move longer.
        double now = (g_get_monotonic_time() - t0) / 1e6;
        double t = std::clamp(now, 0.0, d);
        // Half a cosine wave gives a soft start and end: the share of the way covered is 0 at the
        // start, about 0.15 after a quarter of the time, 0.5 at half and 1 at the end.
        double c = std::cos(t / d * 3.1415926);
        ZFPoint p(static_cast<float>(start.x + (target.x - start.x) * (1 - c) / 2),
                  static_cast<float>(start.y + (target.y - start.y) * (1 - c) / 2));
        if (p != fFrame.origin)
            setFrameOrigin(p);
        PumpEvents();
        if (!*alive)
            return;
        // Tested after the step, so that the round which reaches the full duration still moves the
        // window.
        if (now >= d)
            break;
        g_usleep(1000);
    }
    setFrameOrigin(target);
    PumpEvents();
}

// Drawing ----------------------------------------------------------------------

void ZepGtkWindow::EnsureBacking() {
    // Rounded the same way as in setFrameDisplay, so that surface and widget have equal pixel
    // sizes. A size change that rounds to the same pixels keeps the surface and its picture;
    // otherwise a new, empty one takes its place.
    int w = std::max(1, static_cast<int>(std::lround(fFrame.size.width)));
    int h = std::max(1, static_cast<int>(std::lround(fFrame.size.height)));
    if (fBacking && cairo_image_surface_get_width(fBacking) == w &&
        cairo_image_surface_get_height(fBacking) == h)
        return;
    if (fBacking)
        cairo_surface_destroy(fBacking);
    fBacking = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
}

void ZepGtkWindow::invalidateBacking(const ZFRect& area) {
    if (fClosed || !fBacking)
        return;
    cairo_surface_mark_dirty(fBacking);
    // The edges are rounded outwards one by one, not the width. With x 10.9 and width 5.2 the area
    // runs from 10 to 17, 7 pixels; rounding the width up to 6 would miss the last column.
    int x = static_cast<int>(std::floor(area.origin.x));
    int y = static_cast<int>(std::floor(area.origin.y));
    int r = static_cast<int>(std::ceil(area.origin.x + area.size.width));
    int b = static_cast<int>(std::ceil(area.origin.y + area.size.height));
    gtk_widget_queue_draw_area(fContent->widget(), x, y, r - x, b - y);
}

void ZepGtkWindow::displayNow() {
    if (fClosed)
        return;
    GtkWidget* widget = GTK_WIDGET(fWindow);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // A window that is not realized, has no surface yet or is hidden gets no picture here, just
    // the flush below.
    if (gdk && fBacking && gtk_widget_get_visible(widget)) {
        // A new window's size reaches the server from the loop's layout
        // pass as well: until then it would be mapped at its first size.
        gtk_container_check_resize(GTK_CONTAINER(fWindow));
        // The toolkit paints only from the main loop (and a new window only
        // once it has seen the map), which the caller holds: the backing
        // store goes straight onto the window, with the opacity the toolkit
        // paints it with on an alpha visual (elsewhere the window system
        // applies it). The toolkit's own paint follows once the loop runs.
        const bool alphaVisual = gtk_widget_get_visual(widget) ==
                                 gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget));
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        cairo_t* cr = gdk_cairo_create(gdk);
        G_GNUC_END_IGNORE_DEPRECATIONS
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, fBacking, 0, 0);
        cairo_paint_with_alpha(cr, alphaVisual ? fRealAlpha : 1.0);
        cairo_destroy(cr);
    }
    // Everything goes to the server now: the picture and any new opacity.
    gdk_display_flush(gtk_widget_get_display(widget));
}

void ZepGtkWindow::setViewsNeedDisplay(bool needs) {
    // Called with the window's locks held: the drawing happens later, from
    // the main loop.
    if (!needs || fClosed || fRedrawSource)
        return;
    // A single idle covers the calls made before it runs. Its priority is that of GDK's own
    // redraws: after input and layout, before ordinary idles.
    fRedrawSource = g_idle_add_full(G_PRIORITY_HIGH_IDLE + 20, RedrawIdle, this, nullptr);
}

gboolean ZepGtkWindow::RedrawIdle(gpointer self) {
    // From the main loop with no lock held: the engine window's drawing pass
    // redraws what is dirty into the backing store and shows that area.
    auto* window = static_cast<ZepGtkWindow*>(self);
    // Cleared before the drawing, so that a request made during it queues another pass, and so
    // that a close() from within does not remove a source already running. The window is not
    // touched after the pass, which may have ended it.
    window->fRedrawSource = 0;
    if (window->fZFWindow)
        window->fZFWindow->UpdateIfNeeded(false);
    return G_SOURCE_REMOVE;
}

// Menus ----------------------------------------------------------------------

void ZepGtkWindow::popUpMenu(const std::vector<ZFMenuItem*>& items, const ZFPoint& windowPoint) {
    if (fClosed || items.empty())
        return;
    // The references keep the items alive while the nested loop runs, whatever handlers do with
    // the caller's list.
    std::vector<ZRK::SmartPtr<ZFMenuItem>> held;
    for (ZFMenuItem* item : items)
        held.push_back(ZRK::SmartPtr<ZFMenuItem>::make_ref(item));
    GtkWidget* menu = ZepBuildContextMenu(held, fContent.get());
    // Our reference keeps the menu valid after it is taken down, up to the unref at the end.
    g_object_ref_sink(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), fContent->widget(), nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Closing the menu in any way, with or without a choice, ends the nested loop.
    gulong done = g_signal_connect_swapped(menu, "deactivate", G_CALLBACK(g_main_loop_quit), loop);
    // A rectangle of one pixel at the point; with both anchors north-west the menu's top left
    // corner lands there.
    GdkRectangle at{static_cast<int>(windowPoint.x), static_cast<int>(windowPoint.y), 1, 1};
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(fContent->widget()), &at,
                           GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    auto alive = fAlive;
    // A menu that could not be shown sends no "deactivate", and waiting for one would never end.
    if (gtk_widget_get_visible(menu))
        g_main_loop_run(loop);
    // The handler holds the loop as its data, so it is disconnected before the loop is released.
    g_signal_handler_disconnect(menu, done);
    g_main_loop_unref(loop);
    // The chosen item's activation comes after the menu is taken down.
    PumpEvents();
    if (gtk_menu_get_attach_widget(GTK_MENU(menu)))
        gtk_menu_detach(GTK_MENU(menu));
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

// Input ----------------------------------------------------------------------

ZFPoint ZepWindowToGlobal(const ZepGtkWindow& window, const ZFPoint& windowPt) {
    ZFRect f = window.frame();
    return ZFPoint(f.origin.x + windowPt.x, f.origin.y + windowPt.y);
}

void ZepGtkWindow::ContextPress(const GdkEvent* event, const ZFPoint& windowPt) {
    // The context menu runs its own event loop, so a timer left from an earlier press is stopped
    // first. Dock windows then leave the menu to the engine window; others need services with a
    // widget context, and without them nothing opens.
    fContent->stopPeriodicEvents();
    gtk_window_present(fWindow);
    if (fDock) {
        if (fZFWindow)
            fZFWindow->ContextMenuAt(windowPt);
        return;
    }
    ZepWidgetServices* widget = services();
    if (!widget || !widget->HasWidgetContext())
        return;
    fContent->showContextMenu(event, windowPt);
}

bool ZepGtkWindow::handleButtonPress(const GdkEventButton* event) {
    // GDK sends the second click of a double-click as a plain press and then once more as a double
    // press. The extra event is swallowed here, so views do not hear the press twice.
    if (fClosed || event->type != GDK_BUTTON_PRESS)
        return true;
    ZFPoint windowPt(static_cast<float>(event->x), static_cast<float>(event->y));
    ZFPoint globalPt(static_cast<float>(event->x_root), static_cast<float>(event->y_root));
    bool control = (event->state & GDK_CONTROL_MASK) != 0;
    // Control with the left button counts as the right button.
    if (event->button == 3 || (event->button == 1 && control)) {
        ContextPress(reinterpret_cast<const GdkEvent*>(event), windowPt);
        return true;
    }
    if (event->button != 1)
        return false;
    fContent->stopPeriodicEvents();
    // The grip, measured in the window: a press at global (310, 220) with the frame at (300, 200)
    // gives (10, 20). MouseDragged keeps this point of the window under the pointer.
    fInitialLocation = ZFPoint(globalPt.x - fFrame.origin.x, globalPt.y - fFrame.origin.y);
    fMouseDelta = windowPt;
    if (!fZFWindow) {
        fIsFirstClick = false;
        gtk_window_present(fWindow);
        return true;
    }
    // The engine window may close from a handler; keep nothing of it after.
    ZFWindow* window = fZFWindow;
    auto alive = fAlive;
    // A click that activates the window goes to the view under it, wherever
    // the press itself ends up.
    if (fIsFirstClick || !gtk_window_is_active(fWindow)) {
        fIsFirstClick = false;
        window->TargetNextMouseDown(windowPt.x, windowPt.y);
        if (!*alive || !fZFWindow)
            return true;
    }
    gtk_window_present(fWindow);
    // With command down the press may become a click or a drag of the window, so no view hears of
    // it yet. Past the drag threshold handleMotion makes it a drag; without such a move
    // handleButtonRelease delivers it as a click.
    if (window->IsDraggable() && IsCommandDown(event->state)) {
        fCommandPressPending = true;
        fCommandPressWindowPt = windowPt;
        fCommandPressGlobalPt = globalPt;
        fLastMouseDownHandled = false;
    } else {
        // A press that a view has handled keeps MouseDragged from moving the window. The result
        // goes through a local, because the handler may have deleted this object and its fields
        // with it.
        bool handled = window->MouseDown(windowPt, globalPt);
        if (*alive)
            fLastMouseDownHandled = handled;
    }
    return true;
}

bool ZepGtkWindow::handleButtonRelease(const GdkEventButton* event) {
    if (fClosed || event->button != 1)
        return false;
    ZFPoint windowPt(static_cast<float>(event->x), static_cast<float>(event->y));
    ZFPoint globalPt(static_cast<float>(event->x_root), static_cast<float>(event->y_root));
    fWindowDragging = false;
    // This pair of values marks that no press is recorded; MouseDragged tests for exactly these
    // numbers.
    fInitialLocation = ZFPoint(-1.234f, -1.234f);
    if (!fZFWindow)
        return true;
    ZFWindow* window = fZFWindow;
    fLastMouseDownHandled = false;
    if (fCommandPressPending) {
        // A command-click without movement: the views hear a press and a
        // release at the press point.
        fCommandPressPending = false;
        auto alive = fAlive;
        // Copied out first, since the press handler may delete this window and its fields.
        ZFPoint windowAt = fCommandPressWindowPt, globalAt = fCommandPressGlobalPt;
        window->MouseDown(windowAt, globalAt);
        if (*alive && fZFWindow)
            fZFWindow->MouseUp(windowAt, globalAt);
        return true;
    }
    // With command held on a draggable window the release ends a drag whose press no view has
    // heard, so it is not passed on either.
    if (!(window->IsDraggable() && IsCommandDown(event->state)))
        window->MouseUp(windowPt, globalPt);
    return true;
}

bool ZepGtkWindow::handleMotion(const GdkEventMotion* event) {
    if (fClosed)
        return false;
    ZFPoint windowPt(static_cast<float>(event->x), static_cast<float>(event->y));
    ZFPoint globalPt(static_cast<float>(event->x_root), static_cast<float>(event->y_root));
    // Without the left button held this is plain hovering; the rest deals with drags.
    if (!(event->state & GDK_BUTTON1_MASK)) {
        onMouseMoved(windowPt, globalPt);
        return true;
    }
    if (fCommandPressPending) {
        // Small movements still count as part of the click, and the press stays pending.
        if (!gtk_drag_check_threshold(fContent->widget(),
                                      static_cast<gint>(fCommandPressWindowPt.x),
                                      static_cast<gint>(fCommandPressWindowPt.y),
                                      static_cast<gint>(windowPt.x), static_cast<gint>(windowPt.y)))
            return true;
        // It moved: a drag of the window, which no view hears of.
        fCommandPressPending = false;
        fLastMouseDownHandled = false;
        MouseDragged(globalPt);
        return true;
    }
    if (fZFWindow) {
        auto alive = fAlive;
        // The views hear of the movement first; the window itself follows afterwards, if it still
        // exists and no view handled the press.
        fZFWindow->MouseMoved(windowPt, globalPt);
        if (!*alive)
            return true;
    }
    MouseDragged(globalPt);
    return true;
}

void ZepGtkWindow::MouseDragged(const ZFPoint& globalPt) {
    if (fClosed || fLastMouseDownHandled)
        return;
    bool draggable = fZFWindow && fZFWindow->IsDraggable();
    if (!(draggable || fInDragMode || fInHeadsUpMode || fMovable))
        return;
    // When no press was recorded, the grip is taken from this first movement, so the window does
    // not jump to the pointer.
    if (fInitialLocation.x == -1.234f && fInitialLocation.y == -1.234f)
        fMouseDelta = ZFPoint(globalPt.x - fFrame.origin.x, globalPt.y - fFrame.origin.y);
    GdkDisplay* display = gdk_display_get_default();
    std::vector<ZepScreenArea> screens;
    ZFRect own(0, 0, 1024, 768);
    GdkMonitor* mine = nullptr;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(fWindow)))
        mine = gdk_display_get_monitor_at_window(display, gdk);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle g, w;
        gdk_monitor_get_geometry(monitor, &g);
        gdk_monitor_get_workarea(monitor, &w);
        screens.push_back(
            {ZFRect(g.x, g.y, g.width, g.height), ZFRect(w.x, w.y, w.width, w.height)});
        // The window's own monitor supplies the work area; when that monitor is not known, the
        // first in the list does.
        if (monitor == mine || (!mine && i == 0))
            own = screens.back().workArea;
    }
    ZFPoint o = ZepClampDragOrigin(globalPt, fMouseDelta, fFrame.size, own, screens);
    // The point where the grip now lies on the screen: origin (490, 380) with grip (10, 20) gives
    // (500, 400). Storing it also replaces the "no press" mark, so later movements keep the same
    // grip.
    fInitialLocation = ZFPoint(o.x + fMouseDelta.x, o.y + fMouseDelta.y);
    fWindowDragging = true;
    setFrameOrigin(o);
}

void ZepGtkWindow::updateCursor(double delay) {
    // One timer at a time: requests made while it waits are dropped, even those with a shorter
    // delay.
    if (fClosed || fCursorSource)
        return;
    // Seconds to milliseconds, rounded: 0.05 becomes 50. No delay, or a negative one, becomes 1
    // ms, so the update still comes from the main loop and not from inside this call.
    guint milliseconds = delay > 0 ? guint(delay * 1000.0 + 0.5) : 0;
    fCursorSource = g_timeout_add(
        milliseconds < 1 ? 1 : milliseconds,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ZepGtkWindow*>(data);
            // Cleared first, so that the cursor update can ask for the next one.
            self->fCursorSource = 0;
            GdkWindow* gdk = gtk_widget_get_window(self->fContent->widget());
            GdkDisplay* display = gdk_display_get_default();
            GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            if (!gdk || !pointer || !self->fZFWindow)
                return G_SOURCE_REMOVE;
            gdouble x = 0, y = 0;
            // The pointer is read when the timer fires, so movement during the delay is taken into
            // account.
            gdk_window_get_device_position_double(gdk, pointer, &x, &y, nullptr);
            self->fZFWindow->UpdateCursorAt(ZFPoint(static_cast<float>(x), static_cast<float>(y)));
            return G_SOURCE_REMOVE;
        },
        this);
}

void ZepGtkWindow::onMouseMoved(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    if (fZFWindow)
        fZFWindow->MouseMoved(windowPt, globalPt);
}

bool ZepGtkWindow::handleScroll(const GdkEventScroll* event) {
    if (fClosed || !fZFWindow)
        return false;
    double delta = 0;
    switch (event->direction) {
    case GDK_SCROLL_UP:
        delta = 1;
        break;
    case GDK_SCROLL_DOWN:
        delta = -1;
        break;
    case GDK_SCROLL_SMOOTH:
        // GDK counts smooth scrolling downwards as positive. The sign is turned to agree with the
        // steps above, where up is 1; half a step down gives -0.5.
        delta = -event->delta_y;
        break;
    default:
        // Sideways steps are left unhandled.
        return false;
    }
    ZFPoint windowPt(static_cast<float>(event->x), static_cast<float>(event->y));
    ZFPoint globalPt(static_cast<float>(event->x_root), static_cast<float>(event->y_root));
    fZFWindow->ScrollWheel(ZepWheelDelta(delta), windowPt, globalPt);
    return true;
}

bool ZepGtkWindow::handleKey(const GdkEventKey* event) {
    if (fClosed)
        return false;
    // A widget window with a script window takes its keys itself; other
    // windows go through the widget's services.
    auto* widgetWindow = dynamic_cast<ZFWidgetWindow*>(fZFWindow);
    // Without a script window the keys take the other route, so a key goes to one of the two
    // receivers and not to both.
    if (widgetWindow && !widgetWindow->GetScriptWindow())
        widgetWindow = nullptr;
    ZepWidgetServices* widget = widgetWindow ? nullptr : services();
    if (!widgetWindow && (!widget || !widget->HasWidgetContext()))
        return false;
    // A focused text editor of the window takes its keys first.
    GtkWidget* focus = gtk_window_get_focus(fWindow);
    if (focus && GTK_IS_TEXT_VIEW(focus))
        return false;
    ZFEvent record = ZepEventFromGdk(reinterpret_cast<const GdkEvent*>(event));
    // A handler may close the window.
    auto alive = fAlive;
    // Tests before each delivery that the window still exists, since one key press can lead to two
    // of them. Kind 7 is the text input record made below; the name tells the other two apart.
    auto deliver = [&](const char* name, ZFEvent& e) {
        if (!*alive)
            return;
        if (widgetWindow) {
            if (e.fKind == 7)
                widgetWindow->HandleTextInput(e);
            else if (std::strcmp(name, "onKeyUp") == 0)
                widgetWindow->HandleKeyUp(e);
            else
                widgetWindow->HandleKeyDown(e);
        } else if (widget) {
            widget->RunKeyHandler(name, e);
        }
    };
    if (event->type == GDK_KEY_RELEASE) {
        deliver("onKeyUp", record);
        return true;
    }
    deliver("onKeyDown", record);
    if (!*alive)
        return true;
    // Text input follows the key-down when the key has a Unicode character and its row in the key
    // table says that it produces text. Releases have returned above and bring none.
    gunichar ch = gdk_keyval_to_unicode(event->keyval);
    ZFKeyRow row;
    if (ch != 0 && ZFEvent::LookupKey(static_cast<uint16_t>(record.fCode), row) &&
        row.producesText) {
        // g_unichar_to_utf8 writes at most 6 bytes and no terminator; the zeroed 8 bytes supply
        // it.
        char text[8] = {};
        g_unichar_to_utf8(ch, text);
        ZFEvent input(7, ZFString(text));
        deliver("onTextInput", input);
    }
    return true;
}

// Window-system notices -----------------------------------------------------

gboolean ZepGtkWindow::OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto* window = static_cast<ZepGtkWindow*>(self);
    // Without a window manager the configure notices report our own moves;
    // with one, moves made by the window manager show here too.
    ZFPoint origin(static_cast<float>(event->x), static_cast<float>(event->y));
    // Only synthetic notices count: window managers send these with the position on the screen.
    // One that repeats the known origin, as after our own move, causes no second notice to the
    // engine window. The size is not read here.
    if (event->send_event && origin != window->fFrame.origin) {
        window->fFrame.origin = origin;
        window->fHook->windowDidMove();
    }
    return FALSE;
}

gboolean ZepGtkWindow::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
    if (ZFWindow* window = static_cast<ZepGtkWindow*>(self)->fZFWindow)
        window->BecameMain();
    return FALSE;
}

gboolean ZepGtkWindow::OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
    // The window system takes the focus from one window before it gives it
    // to the next: the loss is handled once pending events are in, so that a
    // widget whose focus only moves between its own windows keeps it.
    struct Pending {
        // The pointer may be stale by the time the idle runs; the shared flag beside it outlives
        // the window and tells.
        ZepGtkWindow* window;
        std::shared_ptr<bool> alive;
    };
    auto* native = static_cast<ZepGtkWindow*>(self);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            ZepGtkWindow* window = pending->window;
            // The order of the tests matters: the flag before any field is read, and fClosed
            // before fWindow, which close() sets to null.
            if (*pending->alive && !window->fClosed &&
                !gtk_window_has_toplevel_focus(window->fWindow))
                window->resignMainWindow();
            return G_SOURCE_REMOVE;
        },
        new Pending{native, native->fAlive},
        +[](gpointer data) { delete static_cast<Pending*>(data); });
    return FALSE;
}

void ZepGtkWindow::resignMainWindow() {
    // While a quit is pending the engine window is not told that it lost the focus.
    if (fZFWindow && !(sQuitPending && sQuitPending()))
        fZFWindow->ResignedMain();
}

void ZepGtkWindow::EndPointerDrag() {
    fWindowDragging = false;
    // A held command press is dropped here, not delivered as a click, because its release never
    // came.
    fCommandPressPending = false;
    fInitialLocation = ZFPoint(-1.234f, -1.234f);
}

gboolean ZepGtkWindow::OnGrabBroken(GtkWidget*, GdkEventGrabBroken*, gpointer self) {
    static_cast<ZepGtkWindow*>(self)->EndPointerDrag();
    return FALSE;
}

void ZepGtkWindow::OnUnmap(GtkWidget*, gpointer self) {
    static_cast<ZepGtkWindow*>(self)->EndPointerDrag();
}

void ZepGtkWindow::OnRealize(GtkWidget*, gpointer self) {
    auto* window = static_cast<ZepGtkWindow*>(self);
    // Now that the GDK window exists, a raise and a click-through setting asked for earlier can
    // take effect.
    window->ApplyLevelState();
    if (window->fClickThrough)
        window->setClickThrough(true);
}

void ZepApplyWindowLevel(ZepGtkWindow* native, int32_t levelCode) {
    if (!native)
        return;
    // In heads-up mode the level is left alone and the window has to take clicks, whatever the
    // level code says.
    if (native->inHeadsUpMode()) {
        native->setClickThrough(false);
        return;
    }
    int32_t target = ZepLevelForLevelCode(levelCode);
    // With the level already right, click-through stays as it is too.
    if (native->level() == target)
        return;
    native->setLevel(target);
    // Level code 1 alone makes the window let clicks through; a change to another level takes that
    // back.
    native->setClickThrough(levelCode == 1);
}
