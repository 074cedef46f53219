// ZepWindow: the borderless native window behind every engine window, as an
// interface. The GTK window of the platform layer implements it for real
// windows; ZepHeadlessWindow keeps the same state without a display, for
// tests and for windows that are never shown.
//
// Every rectangle and point crossing this interface is in the engine's
// top-left screen coordinates. A native layer whose window system counts y
// upward converts inside its own implementation; on GDK that conversion is
// the identity.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZFGeometry.h"

typedef struct _cairo_surface cairo_surface_t;

class ZFMenuItem;
class ZFView;
class ZFWindow;

// The platform's level keys and the levels they stand for.
enum ZepWindowLevelKey : int32_t {
    kZepBackstopMenuLevelKey = 3,
    kZepNormalWindowLevelKey = 4,
    kZepFloatingWindowLevelKey = 5,
    kZepDesktopIconWindowLevelKey = 18,
};
// The level panels take while the reveal-all mode is on.
constexpr int32_t kZepHeadsUpPanelLevel = 94;
int32_t ZepWindowLevelForKey(int32_t key);

class ZepWindow {
public:
    virtual ~ZepWindow() = default;

    // Links to the engine window (null unlinks) and to the root view drawn in
    // the content view.
    virtual void setZFWindow(ZFWindow* window) = 0;
    virtual void setZFViewObject(ZFView* rootView) = 0;

    virtual void setLevel(int32_t level) = 0;
    virtual void setHasShadow(bool shadow) = 0;
    virtual void invalidateShadow() = 0;
    virtual void setClickThrough(bool clickThrough) = 0;
    // Alpha 0 to 1; with display set the change shows at once.
    virtual void setWindowAlphaDisplay(float alpha, bool display) = 0;
    virtual void setDock(bool dock) = 0;
    virtual void setSticky(bool sticky) = 0;

    virtual bool isVisible() const = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;

    virtual ZFRect frame() const = 0;
    virtual void setFrameDisplay(const ZFRect& frame, bool display) = 0;
    virtual void setFrameOrigin(const ZFPoint& origin) = 0;
    // The frame of the window's screen, or of the main screen when it has none.
    virtual ZFRect getScreenFrame() const = 0;
    virtual int32_t windowNumber() const = 0;

    // Asks for a redraw soon.
    virtual void setViewsNeedDisplay(bool needs) = 0;
    // The window's ARGB32 backing store, the size of its frame, that the
    // drawing pass renders into; null when there is none yet.
    virtual cairo_surface_t* backingSurface() const = 0;
    // Shows what was drawn into an area of the backing store (window points).
    virtual void invalidateBacking(const ZFRect& area) = 0;
    // Puts the backing store's pending areas and the window's state changes
    // on screen now, without the main loop: for code that holds the main
    // loop while the window changes (fades).
    virtual void displayNow() = 0;
    // Shows a menu of items at a point of the window (top-left window points).
    virtual void popUpMenu(const std::vector<ZFMenuItem*>& items, const ZFPoint& windowPoint) = 0;
    // Refreshes the cursor after the given delay in seconds.
    virtual void updateCursor(double delay) = 0;
    // While a modal run of this window lasts, other windows of the process
    // take no input.
    virtual void setModal(bool modal) = 0;
    // Hides and tears the window down; nothing may be asked of it afterwards.
    virtual void close() = 0;
};

// Makes the native window of a new engine window. The default makes
// headless windows; the platform layer installs its own at start-up.
using ZepWindowFactory = std::unique_ptr<ZepWindow> (*)();
void ZepSetWindowFactory(ZepWindowFactory factory);
std::unique_ptr<ZepWindow> ZepCreateWindow();

// A native window without a display: it keeps the state it is given and
// counts the requests, so window logic can run and be checked headless.
class ZepHeadlessWindow : public ZepWindow {
public:
    ZepHeadlessWindow();
    ~ZepHeadlessWindow() override;
    ZepHeadlessWindow(const ZepHeadlessWindow&) = delete;
    ZepHeadlessWindow& operator=(const ZepHeadlessWindow&) = delete;

    void setZFWindow(ZFWindow* window) override { fWindow = window; }
    void setZFViewObject(ZFView* rootView) override { fRootView = rootView; }
    void setLevel(int32_t level) override { fLevels.push_back(level); }
    void setHasShadow(bool shadow) override { fHasShadow = shadow; }
    void invalidateShadow() override { ++fShadowInvalidations; }
    void setClickThrough(bool clickThrough) override { fClickThrough = clickThrough; }
    void setWindowAlphaDisplay(float alpha, bool display) override;
    void setDock(bool dock) override { fDock = dock; }
    void setSticky(bool sticky) override { fSticky = sticky; }
    bool isVisible() const override { return fVisible; }
    void makeKeyAndOrderFront() override;
    void orderOut() override { fVisible = false; }
    ZFRect frame() const override { return fFrame; }
    void setFrameDisplay(const ZFRect& frame, bool display) override;
    void setFrameOrigin(const ZFPoint& origin) override { fFrame.origin = origin; }
    ZFRect getScreenFrame() const override { return fScreenFrame; }
    int32_t windowNumber() const override { return fNumber; }
    void setViewsNeedDisplay(bool needs) override {
        if (needs)
            ++fRedrawRequests;
    }
    cairo_surface_t* backingSurface() const override { return fBacking; }
    void invalidateBacking(const ZFRect& area) override { fInvalidated.push_back(area); }
    void displayNow() override { ++fDisplays; }
    void popUpMenu(const std::vector<ZFMenuItem*>& items, const ZFPoint& windowPoint) override;
    void updateCursor(double delay) override {
        (void)delay;
        ++fCursorUpdates;
    }
    void setModal(bool modal) override { fModal = modal; }
    void close() override;

    ZFWindow* fWindow = nullptr;
    bool fModal = false;
    ZFView* fRootView = nullptr;
    std::vector<int32_t> fLevels;
    std::vector<float> fAlphas; // every alpha set, in order
    bool fHasShadow = false;
    bool fClickThrough = false;
    bool fDock = false;
    bool fSticky = false;
    bool fVisible = false;
    bool fKey = false;
    bool fClosed = false;
    ZFRect fFrame{0, 0, 1, 1};
    ZFRect fScreenFrame{0, 0, 1280, 1024};
    int32_t fNumber;
    int32_t fShadowInvalidations = 0;
    int32_t fRedrawRequests = 0;
    int32_t fCursorUpdates = 0;
    int32_t fDisplays = 0;
    std::vector<ZFMenuItem*> fLastMenu;
    ZFPoint fLastMenuPoint;
    int32_t fMenusShown = 0;
    cairo_surface_t* fBacking = nullptr;
    std::vector<ZFRect> fInvalidated; // every area shown, in order
};
