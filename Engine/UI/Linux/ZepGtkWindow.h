// ZepGtkWindow: the native window of every engine window on GTK. An
// undecorated, app-paintable GtkWindow with an RGBA visual when the screen
// has one, over a content view (ZepContentView) that paints the window's
// backing ARGB32 surface. It turns GDK input into the engine window's
// pointer calls, drags the window by its background, and keeps its level,
// opacity, click-through and sticky state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include "ZFGeometry.h"
#include "ZepMenuModel.h"
#include "ZepWindow.h"

class ZepContentView;
class ZepGtkWindow;

// Tells the engine window when the native window has moved.
class WindowHook {
public:
    explicit WindowHook(ZepGtkWindow* window) : _zepWindow(window) {}
    void windowDidMove();

private:
    ZepGtkWindow* _zepWindow;
};

class ZepGtkWindow : public ZepWindow {
public:
    ZepGtkWindow();
    ~ZepGtkWindow() override;
    ZepGtkWindow(const ZepGtkWindow&) = delete;
    ZepGtkWindow& operator=(const ZepGtkWindow&) = delete;

    // Makes new engine windows native GTK windows from now on.
    static void Install();
    static ZepGtkWindow* From(ZepWindow* window) { return dynamic_cast<ZepGtkWindow*>(window); }
    // The live windows, oldest first.
    static const std::vector<ZepGtkWindow*>& GetAll();
    // Whether showing a window (makeKeyAndOrderFront) also activates it;
    // true unless set. A widget that opens in the background shows its
    // windows with this off.
    static void SetActivateOnShow(bool activate);
    // Whether the application is quitting (the application controller
    // answers; until one is installed, never). A window that loses the
    // focus while a quit is pending does not tell its engine window, so a
    // widget being closed runs no focus handlers on its way out.
    using QuitPendingQuery = bool (*)();
    static void SetQuitPendingQuery(QuitPendingQuery query);

    // ZepWindow.
    void setZFWindow(ZFWindow* window) override { fZFWindow = window; }
    void setZFViewObject(ZFView* rootView) override { fRootView = rootView; }
    void setLevel(int32_t level) override;
    void setHasShadow(bool shadow) override { (void)shadow; }
    void invalidateShadow() override {}
    void setClickThrough(bool clickThrough) override;
    void setWindowAlphaDisplay(float alpha, bool display) override;
    void setDock(bool dock) override;
    void setSticky(bool sticky) override;
    bool isVisible() const override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    ZFRect frame() const override { return fFrame; }
    void setFrameDisplay(const ZFRect& frame, bool display) override;
    void setFrameOrigin(const ZFPoint& origin) override;
    ZFRect getScreenFrame() const override;
    int32_t windowNumber() const override { return fNumber; }
    void setViewsNeedDisplay(bool needs) override;
    void popUpMenu(const std::vector<ZFMenuItem*>& items, const ZFPoint& windowPoint) override;
    void updateCursor(double delay) override;
    void setModal(bool modal) override;
    void close() override;

    ZFWindow* getZFWindow() const { return fZFWindow; }
    ZFView* getRootView() const { return fRootView; }
    // The widget services the context menu and the key handlers use; null for
    // windows that belong to no widget. A window given none asks the
    // process's provider when it first needs them.
    void setServices(ZepWidgetServices* services);
    ZepWidgetServices* services() const;
    // Where windows find the services of their widget: a widget process
    // installs one, which answers null for windows of no widget (and is asked
    // again later). The window owns what it answers.
    using ServicesProvider = std::unique_ptr<ZepWidgetServices> (*)(ZepGtkWindow* window);
    static void SetServicesProvider(ServicesProvider provider);

    bool isDock() const { return fDock; }
    void setLocked(bool locked) { fLocked = locked; }
    bool isLocked() const { return fLocked; }
    void setInDragMode(bool drag) { fInDragMode = drag; }
    bool isInDragMode() const { return fInDragMode; }
    void setInHeadsUpMode(bool headsUp);
    bool inHeadsUpMode() const { return fInHeadsUpMode; }
    // Whether dragging the background moves the window besides the engine
    // window's own draggability.
    void setMovableByWindowBackground(bool movable) { fMovable = movable; }
    bool isMovableByWindowBackground() const { return fMovable; }
    // True while the user drags the window.
    bool isDragging() const { return fWindowDragging; }

    int32_t level() const { return fLevel; }
    ZepLevelState levelState() const { return fLevelState; }
    bool clickThrough() const { return fClickThrough; }
    bool isSticky() const { return fSticky; }
    float realAlphaValue() const { return fRealAlpha; }

    // Fades the opacity to the target in steps of 0.05 every 15 ms; blocks.
    void animateWindowAlphaChange(float target);
    // Moves to (x, y) eased by a cosine over rate tenths of a second (0 is a
    // tenth); blocks.
    void moveTo(float x, float y, int32_t rate);

    // False once the window is gone: engine handlers may close (and free)
    // the window they were called for, so callers check it after each call.
    std::shared_ptr<bool> aliveToken() const { return fAlive; }

    GtkWindow* gtkWindow() const { return fWindow; }
    ZepContentView* contentView() const { return fContent.get(); }
    // The layer over the drawing on which text editors are placed, in
    // window coordinates.
    GtkFixed* textLayer() const { return fTextLayer; }
    // The window's backing store, the size of its frame; what the content
    // view paints.
    cairo_surface_t* backingSurface() const override { return fBacking; }
    // Shows what was drawn into an area of the backing store (window points).
    void invalidateBacking(const ZFRect& area) override;
    void displayNow() override;

    // Input, with top-left window and global points.
    bool handleButtonPress(const GdkEventButton* event);
    bool handleButtonRelease(const GdkEventButton* event);
    bool handleMotion(const GdkEventMotion* event);
    bool handleScroll(const GdkEventScroll* event);
    bool handleKey(const GdkEventKey* event);
    void onMouseMoved(const ZFPoint& windowPt, const ZFPoint& globalPt);

private:
    void ApplyLevelState();
    void EnsureBacking();
    void MoveNative(const ZFPoint& origin);
    void MouseDragged(const ZFPoint& globalPt);
    void ContextPress(const GdkEvent* event, const ZFPoint& windowPt);
    static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean OnFocusIn(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean OnFocusOut(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    // The window is no longer the one the user works in.
    void resignMainWindow();
    static void OnRealize(GtkWidget* widget, gpointer self);
    static gboolean OnGrabBroken(GtkWidget* widget, GdkEventGrabBroken* event, gpointer self);
    static void OnUnmap(GtkWidget* widget, gpointer self);
    // The pointer drag ended without its release.
    void EndPointerDrag();
    static gboolean OnQueryToolTip(GtkWidget* widget, gint x, gint y, gboolean keyboard,
                                   GtkTooltip* tooltip, gpointer self);
    static gboolean RedrawIdle(gpointer self);

    GtkWindow* fWindow = nullptr;
    std::unique_ptr<ZepContentView> fContent;
    GtkFixed* fTextLayer = nullptr;
    std::unique_ptr<WindowHook> fHook;
    cairo_surface_t* fBacking = nullptr;
    ZFWindow* fZFWindow = nullptr;
    ZFView* fRootView = nullptr;
    mutable ZepWidgetServices* fServices = nullptr;
    mutable std::unique_ptr<ZepWidgetServices> fOwnServices;
    ZFRect fFrame{0, 0, 1, 1};
    int32_t fNumber;
    int32_t fLevel = 0;
    ZepLevelState fLevelState;
    float fRealAlpha = 1.0f;
    bool fClickThrough = false;
    bool fSticky = false;
    bool fDock = false;
    bool fLocked = false;
    bool fInDragMode = false;
    bool fInHeadsUpMode = false;
    bool fMovable = false;
    bool fWindowDragging = false;
    bool fLastMouseDownHandled = false;
    bool fIsFirstClick = true;
    // A command press on a draggable window waits for the pointer to move
    // (a drag of the window) or the button to come up (a click for the views).
    bool fCommandPressPending = false;
    ZFPoint fCommandPressWindowPt;
    ZFPoint fCommandPressGlobalPt;
    ZFPoint fInitialLocation{-1.234f, -1.234f};
    ZFPoint fMouseDelta;
    guint fRedrawSource = 0;
    guint fCursorSource = 0;
    bool fClosed = false;
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

// Applies a script window level code (1 desktop, 2 below, 3 normal,
// 4 topmost) to a native window: click-through goes on for the desktop level
// and off for the others; in the reveal-all mode only click-through is turned
// off and the level is left alone.
void ZepApplyWindowLevel(ZepGtkWindow* native, int32_t levelCode);

// A top-left window point to global, for the window's current frame.
ZFPoint ZepWindowToGlobal(const ZepGtkWindow& window, const ZFPoint& windowPt);
