#include "ZFWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <cairo.h>

#include "ZFAnimationTemplates.h"
#include "ZFAnimator.h"
#include "ZFDisplay.h"
#include "ZFEvent.h"
#include "ZFFont.h"
#include "ZFGraphicsContext.h"
#include "ZepModalLoop.h"

namespace {

std::atomic<int32_t> sLiveWindows{0};

// Windows whose use count reached 0, closed by ClosePendingWindows. Main
// thread only.
std::vector<ZFWindow*>& PendingWindows() {
    static std::vector<ZFWindow*> sPending;
    return sPending;
}

// The animations hold their target by reference; a window is not reference
// counted, so they animate it through these small counted handles.
class WindowOpacityTarget : public ZRK::Retainable {
public:
    explicit WindowOpacityTarget(ZFWindow* window) : fWindow(window) {}
    void SetOpacity(int32_t opacity) { fWindow->SetOpacity(opacity); }

private:
    ZFWindow* fWindow;
};

class WindowPositionTarget : public ZRK::Retainable {
public:
    explicit WindowPositionTarget(ZFWindow* window) : fWindow(window) {}
    void SetPosition(const ZFPoint& p) { fWindow->SetTopLeft(p.x, p.y); }

private:
    ZFWindow* fWindow;
};

// The fade holds the main loop: the window's picture is put on screen before
// the first step and each step's opacity right after it, so the user sees the
// content fade rather than an empty window.
void Fade(ZFWindow* window, int32_t from, int32_t to) {
    ZRK::SmartPtr<WindowOpacityTarget> target(new WindowOpacityTarget(window));
    ZFAnimator::AnimationList list;
    list.push_back(ZFFadeAnimation<WindowOpacityTarget>::Make(target, from, to,
                                                              ZFWindow::kFadeMilliseconds, 0));
    window->DisplayNow();
    ZFAnimator::RunUntilDone(
        list, [](void* w) { static_cast<ZFWindow*>(w)->DisplayNow(); }, window);
}

} // namespace

// Creation ----------------------------------------------------------------------------

ZFWindow* ZFWindow::Create() {
    auto* window = new ZFWindow();
    window->CreateNativeWindow();
    return window;
}

int32_t ZFWindow::GetLiveCount() {
    return sLiveWindows.load();
}

ZFWindow::ZFWindow() : fLevel(ZepWindowLevelForKey(kZepNormalWindowLevelKey)) {
    ++sLiveWindows;
}

ZFWindow::~ZFWindow() {
    // A window deleted without Close still lets go of what it holds.
    LetGo();
    --sLiveWindows;
}

ZFContainerView* ZFWindow::CreateRootView() {
    return new ZFContainerView();
}

void ZFWindow::CreateNativeWindow() {
    if (fNativeWindow)
        return;
    fNativeWindow = ZepCreateWindow();
    fNativeWindow->setFrameDisplay(ZFRect(0, 0, 1, 1), false);
    fNativeWindow->setZFWindow(this);
    fRootView = CreateRootView();
    fRootView->SetWindow(this);

    // The default text style every view of the window inherits.
    ZFStyle* style = fRootView->GetStyle();
    style->SetProperty(ZFString("color"), ZFStyleValue(ZFColor(255, 0, 0, 0)));
    style->SetProperty(ZFString("font-family"),
                       ZFStyleValue(std::vector<ZFStyleValue>{
                           ZFStyleValue(ZFStyleValue::kIdentifier, ZFString("sans-serif"))}));
    style->SetProperty(ZFString("font-size"), ZFStyleValue(12.0, ZFStyleQuantity::kNumber));
    style->SetProperty(ZFString("font-style"),
                       ZFStyleValue(ZFStyleValue::kIdentifier, ZFString("normal")));
    style->SetProperty(ZFString("font-weight"),
                       ZFStyleValue(ZFStyleValue::kIdentifier, ZFString("normal")));
    style->SetProperty(ZFString("text-align"),
                       ZFStyleValue(ZFStyleValue::kIdentifier, ZFString("left")));

    fNativeWindow->setZFViewObject(fRootView);
    ConfigureNative();
    BuildContent();
}

// View bookkeeping --------------------------------------------------------------------

void ZFWindow::RedrawSoon() {
    if (fNativeWindow)
        fNativeWindow->setViewsNeedDisplay(true);
}

void ZFWindow::SetNeedsDisplay() {
    fNeedsDisplay = true;
    RedrawSoon();
}

void ZFWindow::ForgetView(ZFView* view) {
    if (fMouseDownView == view)
        fMouseDownView = nullptr;
    if (fDragTarget == view)
        fDragTarget = nullptr;
    if (fHoverView == view)
        fHoverView = nullptr;
    if (fForcedTarget == view) {
        fForcedTarget = nullptr;
        fForceTarget = false;
    }
    SetNeedsDisplay();
}

void ZFWindow::UpdateIfNeeded(bool force) {
    if (!force && !IsVisible())
        return;
    if (fNeedsDisplay)
        Update();
}

void ZFWindow::DisplayNow() {
    if (!IsVisible())
        return;
    UpdateIfNeeded(false);
    fNativeWindow->displayNow();
}

void ZFWindow::ComputeWindowFrame() {
    ZRK::SmartPtr<ZFDisplay> display = GetDisplay();
    if (display) {
        ZFRect area;
        bool hAuto = fAutoHOffset, vAuto = fAutoVOffset;
        if (hAuto || vAuto)
            area = display->GetVisibleBounds(false);
        ZFPoint p = GetPosition();
        ZFSize s = GetContentSize();
        auto place = [](ZFView::Align align, bool autoAxis, float areaOrigin, float areaExtent,
                        float offset, float extent) -> float {
            switch (align) {
            case ZFView::kAlignStart:
                return autoAxis ? areaOrigin : offset;
            case ZFView::kAlignCenter:
                return autoAxis ? std::floor((areaExtent - extent) * 0.5f) + areaOrigin
                                : offset - std::floor(extent * 0.5f);
            case ZFView::kAlignEnd:
                return (autoAxis ? areaOrigin + areaExtent : offset) - extent;
            }
            return offset;
        };
        float x = place(fHAlign, hAuto, area.origin.x, area.size.width, p.x, s.width);
        float y = place(fVAlign, vAuto, area.origin.y, area.size.height, p.y, s.height);
        fFrame = ZFRect(x, y, s.width, s.height);
    }
    fPositionStale = false;
    fSizeStale = false;
}

void ZFWindow::Update() {
    if (!fRootView || !fNativeWindow)
        return;
    if (!fNeedsDisplay)
        return;
    // Only a window that was given a place or a size is moved: one placed by
    // hand through its native frame keeps it.
    auto place = [this] {
        if (!fPositionStale && !fSizeStale)
            return;
        ComputeWindowFrame();
        if (fFrame.size.width > 0 && fFrame.size.height > 0 && fFrame != fNativeWindow->frame())
            fNativeWindow->setFrameDisplay(fFrame, false);
    };
    place();
    // Layout may mark views dirty and takes view locks: it runs before the
    // window lock is taken.
    fRootView->LayoutTree();
    // A view whose new size is the window's asks for a new frame while it is
    // laid out: the window takes it in this pass, not in some later one that
    // nothing may bring (a change from a timer or the bus, not from input).
    place();
    fRootView->FlushNativeFrames();
    fRootView->RunDeferredUpdates();
    fMutex.Lock();
    ZFRect dirty = ZFIntegralRect(fRootView->CollectDirtyRect());
    fNeedsDisplay = false;
    fMutex.Unlock();
    if (dirty.size.width <= 0 || dirty.size.height <= 0)
        return;
    DrawRect(dirty);
}

void ZFWindow::DrawRect(const ZFRect& dirty) {
    cairo_surface_t* backing = fNativeWindow ? fNativeWindow->backingSurface() : nullptr;
    if (!backing)
        return;
    int32_t surfaceWidth = cairo_image_surface_get_width(backing);
    int32_t surfaceHeight = cairo_image_surface_get_height(backing);
    ZFRect area = ZFIntersectRect(
        dirty, ZFRect(0, 0, static_cast<float>(surfaceWidth), static_cast<float>(surfaceHeight)));
    if (area.size.width <= 0 || area.size.height <= 0)
        return;
    // A view's drawing may run the main loop (a picture downloading), whose
    // handlers may resize or close this window: the backing store and the
    // views stay until the pass ends, and a close waits for it.
    cairo_surface_reference(backing);
    ZRK::SmartPtr<ZFView> root = ZRK::SmartPtr<ZFView>::make_ref(fRootView);
    ++fDrawRuns;
    cairo_t* cr = cairo_create(backing);
    cairo_rectangle(cr, area.origin.x, area.origin.y, area.size.width, area.size.height);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    {
        ZFGraphicsContext gc(cr, static_cast<unsigned int>(surfaceHeight));
        gc.ClipToRect(area);
        root->Render(gc);
    }
    cairo_destroy(cr);
    cairo_surface_flush(backing);
    bool current = fNativeWindow && fNativeWindow->backingSurface() == backing;
    cairo_surface_destroy(backing);
    --fDrawRuns;
    if (fCloseAfterModal && fModalRuns == 0 && fDrawRuns == 0) {
        root = nullptr;
        Close();
        return;
    }
    if (current)
        fNativeWindow->invalidateBacking(area);
    InvalidateShadow();
}

// Size and position -------------------------------------------------------------------

int32_t ZFWindow::GetWidth() const {
    return static_cast<int32_t>(fRootView->GetWidth());
}

int32_t ZFWindow::GetHeight() const {
    return static_cast<int32_t>(fRootView->GetHeight());
}

void ZFWindow::SetWidth(int32_t width) {
    if (width == fWidth)
        return;
    fWidth = width;
    fRootView->SetWidth(static_cast<float>(width));
    fSizeStale = true;
    SetNeedsDisplay();
}

void ZFWindow::SetHeight(int32_t height) {
    if (height == fHeight)
        return;
    fHeight = height;
    fRootView->SetHeight(static_cast<float>(height));
    fSizeStale = true;
    // Children aligned to the bottom or centre move with the height at once.
    fRootView->InvalidateChildPositions();
    fRootView->LayoutTree();
    SetNeedsDisplay();
}

void ZFWindow::SetMaxSize(const ZFSize& size) {
    fRootView->SetMaxSize(size);
    SetNeedsDisplay();
}

void ZFWindow::SetHOffset(int32_t x) {
    if (x == fHOffset && !fAutoHOffset)
        return;
    fAutoHOffset = false;
    fHOffset = x;
    fPositionStale = true;
    SetNeedsDisplay();
}

void ZFWindow::SetVOffset(int32_t y) {
    if (y == fVOffset && !fAutoVOffset)
        return;
    fAutoVOffset = false;
    fVOffset = y;
    fPositionStale = true;
    SetNeedsDisplay();
}

void ZFWindow::SetAutoHOffset() {
    if (fAutoHOffset)
        return;
    fAutoHOffset = true;
    fPositionStale = true;
    SetNeedsDisplay();
}

void ZFWindow::SetAutoVOffset() {
    if (fAutoVOffset)
        return;
    fAutoVOffset = true;
    fPositionStale = true;
    SetNeedsDisplay();
}

void ZFWindow::SetHAlign(ZFView::Align align) {
    if (align == fHAlign)
        return;
    fHAlign = align;
    fPositionStale = true;
    SetNeedsDisplay();
}

void ZFWindow::SetVAlign(ZFView::Align align) {
    if (align == fVAlign)
        return;
    fVAlign = align;
    fPositionStale = true;
    SetNeedsDisplay();
}

void ZFWindow::SetNeedsLayout() {
    fPositionStale = true;
    fNeedsDisplay = true;
}

ZFRect ZFWindow::GetFrame() const {
    return fNativeWindow ? fNativeWindow->frame() : ZFRect();
}

void ZFWindow::SetTopLeft(float x, float y) {
    if (!fNativeWindow)
        return;
    fNativeWindow->setFrameOrigin(ZFPoint(x, y));
    // The window system reports no move that we made ourselves: the offsets
    // follow here, or the next update would put the window back where they
    // still point (a restored or placed window would lose its place).
    SyncOffsetsFromFrame();
}

void ZFWindow::SetFrame(const ZFRect& rect) {
    if (!fNativeWindow)
        return;
    fNativeWindow->setFrameDisplay(rect, false);
    SyncOffsetsFromFrame();
}

ZFPoint ZFWindow::GetScreenTopLeft() const {
    if (!fNativeWindow)
        return ZFPoint();
    ZFRect frame = fNativeWindow->frame();
    return ZFPoint(std::trunc(frame.origin.x), std::trunc(frame.origin.y));
}

void ZFWindow::MoveTo(int32_t x, int32_t y, int32_t duration) {
    int32_t ms = duration == 0 ? 100 : duration * 100;
    ZRK::SmartPtr<WindowPositionTarget> target(new WindowPositionTarget(this));
    ZFAnimator::AnimationList list;
    list.push_back(ZFMoveAnimation<WindowPositionTarget>::Make(
        target, GetScreenTopLeft(), ZFPoint(static_cast<float>(x), static_cast<float>(y)), ms, 3));
    ZFAnimator::RunUntilDone(list);
}

ZFPoint ZFWindow::GetPosition() const {
    return ZFPoint(static_cast<float>(fHOffset), static_cast<float>(fVOffset));
}

ZFSize ZFWindow::GetContentSize() const {
    return fRootView ? fRootView->GetFrame().size : ZFSize();
}

// Level, opacity and appearance ------------------------------------------------------------

void ZFWindow::SetLevel(int32_t level) {
    if (level == fLevel)
        return;
    fLevel = level;
    if (fNativeWindow)
        fNativeWindow->setLevel(level);
}

void ZFWindow::SetFloating(bool floating) {
    SetLevel(
        ZepWindowLevelForKey(floating ? kZepFloatingWindowLevelKey : kZepNormalWindowLevelKey));
}

void ZFWindow::SetWindowGroup(const ZRK::SmartPtr<ZFWindowGroup>& group) {
    if (fGroup)
        fGroup->Remove(this);
    fGroup = group;
    if (fGroup)
        fGroup->Add(this);
}

void ZFWindow::SetOpacity(int32_t opacity) {
    if (opacity == fOpacity)
        return;
    fOpacity = opacity;
    ApplyOpacity();
}

void ZFWindow::ApplyOpacity() {
    if (fNativeWindow)
        fNativeWindow->setWindowAlphaDisplay(static_cast<float>(GetOpacity()) / 255.0f, true);
}

void ZFWindow::SetHasShadow(bool shadow) {
    fHasShadow = shadow;
    if (fNativeWindow)
        fNativeWindow->setHasShadow(shadow);
}

void ZFWindow::InvalidateShadow() {
    if (fHasShadow && fNativeWindow)
        fNativeWindow->invalidateShadow();
}

void ZFWindow::SetClickThrough(bool clickThrough) {
    if (clickThrough == fClickThrough)
        return;
    fClickThrough = clickThrough;
    if (fNativeWindow)
        fNativeWindow->setClickThrough(clickThrough);
}

void ZFWindow::SetDockWindow(bool dock) {
    if (!fNativeWindow)
        return;
    fNativeWindow->setDock(dock);
    fNativeWindow->setSticky(true);
}

int32_t ZFWindow::AddView(ZFView* view) {
    return fRootView->AddSubview(view);
}

// Visibility ------------------------------------------------------------------------------

void ZFWindow::SetVisibility(Visibility mode) {
    if (mode == kShow && !CanShow())
        return;
    if (IsVisible()) {
        if (mode == kShow)
            return;
    } else if (mode == kShow) {
        UpdateIfNeeded(true);
    }
    if (fOpacity < 1) {
        SetVisibilityImmediately(mode);
        return;
    }
    if (mode == kShow)
        FadeIn();
    else
        FadeOut();
}

void ZFWindow::FadeOut() {
    if (!IsVisible())
        return;
    int32_t o = fOpacity;
    Fade(this, o, 0);
    SetVisibilityImmediately(kHide);
    // Not applied: the next show starts from it.
    fOpacity = o;
}

void ZFWindow::FadeIn() {
    if (IsVisible())
        return;
    int32_t o = fOpacity;
    if (o != 0) {
        fOpacity = 0;
        ApplyOpacity();
    }
    SetVisibilityImmediately(kShow);
    UpdateIfNeeded(false);
    Fade(this, 0, o);
    SetVisibilityImmediately(kShow);
}

void ZFWindow::SetVisibilityImmediately(Visibility mode) {
    if (!fNativeWindow)
        return;
    if (mode != kShow) {
        fNativeWindow->orderOut();
        return;
    }
    fNativeWindow->makeKeyAndOrderFront();
    RestoreGeometry();
    UpdateIfNeeded(false);
}

bool ZFWindow::IsVisible() const {
    return fNativeWindow && fNativeWindow->isVisible();
}

bool ZFWindow::HideAndClose() {
    SetVisibility(kHide);
    Close();
    return true;
}

void ZFWindow::MakeKeyAndOrderFront() {
    if (fNativeWindow)
        fNativeWindow->makeKeyAndOrderFront();
}

void ZFWindow::Focus() {
    MakeKeyAndOrderFront();
}

// Closing -----------------------------------------------------------------------------------

void ZFWindow::ReleaseRef() {
    if (fUseCount <= 0)
        return;
    if (--fUseCount == 0) {
        fClosed = true;
        PendingWindows().push_back(this);
    }
}

void ZFWindow::ClosePendingWindows() {
    // Closing may release further windows; they wait for the next call.
    std::vector<ZFWindow*> windows;
    windows.swap(PendingWindows());
    for (ZFWindow* window : windows)
        window->Close();
}

void ZFWindow::Close() {
    if (fModalRuns > 0 || fDrawRuns > 0) {
        // The runs of this window end (not merely the innermost run, which
        // may be another window's) and the last one closes it.
        fCloseAfterModal = true;
        ZepStopModalLoopsOf(this);
        return;
    }
    LetGo();
    delete this;
}

void ZFWindow::LetGo() {
    auto& pending = PendingWindows();
    pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
    if (fGroup)
        fGroup->Remove(this);
    if (fNativeWindow) {
        fNativeWindow->setZFWindow(nullptr);
        fNativeWindow->close();
        fNativeWindow.reset();
    }
    if (fRootView) {
        fRootView->SetWindow(nullptr);
        fRootView->Release();
        fRootView = nullptr;
    }
}

// Modal loop ----------------------------------------------------------------------------------

bool ZFWindow::RunModal() {
    if (fNativeWindow)
        fNativeWindow->setModal(true);
    ++fModalRuns;
    ZepRunModalLoop(this);
    --fModalRuns;
    if (fNativeWindow)
        fNativeWindow->setModal(false);
    // A handler closed the window during the run: it goes now that nothing
    // of the run uses it any more.
    if (fCloseAfterModal && fModalRuns == 0 && fDrawRuns == 0)
        Close();
    return true;
}

bool ZFWindow::StopModal() {
    ZepStopModalLoop();
    return true;
}

// Menus and cursor ------------------------------------------------------------------------------

void ZFWindow::ShowContextMenu(const ZFPoint& windowPt, const std::vector<ZFMenuItem*>& items) {
    if (fNativeWindow)
        fNativeWindow->popUpMenu(items, windowPt);
}

void ZFWindow::PopUpMenu(const std::vector<ZFMenuItem*>& items, float x, float y) {
    if (!fNativeWindow)
        return;
    // Script menus open five points below the point asked for, on a whole
    // number of points from the window's bottom edge.
    float h = GetFrame().size.height;
    float fromBottom = std::trunc(h - y) - 5;
    fNativeWindow->popUpMenu(items, ZFPoint(x, h - fromBottom));
}

void ZFWindow::UpdateCursorAt(const ZFPoint& p) {
    if (!fNativeWindow || !fRootView)
        return;
    ZFRect frame = GetFrame();
    if (p.x < 0 || p.y < 0 || p.x > frame.size.width || p.y > frame.size.height)
        return;
    if (ZFView* view = FindTargetAt(p.x, p.y, ZFView::kTargetMouse)) {
        ZFPoint vp = view->ConvertPointFromWindow(p);
        view->SetCursor(vp.x, vp.y);
    } else {
        ZepSetThemeCursor(0);
    }
}

void ZFWindow::UpdateCursorSoon() {
    if (fNativeWindow)
        fNativeWindow->updateCursor(0.001);
}

void ZFWindow::CollectContextMenu(const ZFPoint& windowPt, std::vector<ZFMenuItem*>& items) {
    if (fRootView)
        fRootView->CollectContextMenu(windowPt, items);
}

void ZFWindow::ContextMenuAt(const ZFPoint& windowPt) {
    std::vector<ZFMenuItem*> items;
    CollectContextMenu(windowPt, items);
    if (!items.empty())
        ShowContextMenu(windowPt, items);
}

// Input routing ------------------------------------------------------------------------------

namespace {

// Handlers may remove the view they run for: it stays alive for the call.
ZRK::SmartPtr<ZFView> Hold(ZFView* view) {
    return ZRK::SmartPtr<ZFView>::make_ref(view);
}

// Every view event goes through the view's one switch: the target gets its
// own copy, of the kind its handler is named after, at its own point.
void Deliver(ZFView* view, const ZFEvent& event, int kind) {
    auto hold = Hold(view);
    ZFEvent local(event);
    local.fKind = kind;
    local.fViewPt = view->ConvertPointFromWindow(event.fWindowPt);
    view->DispatchEvent(local);
}

} // namespace

bool ZFWindow::DispatchMouseDown(ZFView* view, ZFEvent& event) {
    if (!view)
        return HandleMouseDown(event);
    bool wants = view->WantsMouse();
    Deliver(view, event, ZFEvent::kMouseDown);
    return wants;
}

void ZFWindow::DispatchMouseDragged(ZFView* view, ZFEvent& event) {
    if (view)
        Deliver(view, event, ZFEvent::kMouseDragged);
}

bool ZFWindow::DispatchMouseUp(ZFView* view, ZFEvent& event) {
    if (!view)
        return HandleMouseUp(event);
    Deliver(view, event, ZFEvent::kMouseUp);
    return true;
}

bool ZFWindow::DispatchMultiClick(ZFView* view, ZFEvent& event) {
    if (!view)
        return HandleMultiClick(event);
    // The view takes multi-clicks, so its switch hands this release to them.
    Deliver(view, event, ZFEvent::kMouseUp);
    return true;
}

void ZFWindow::SendEnter(ZFView* view, ZFEvent& event) {
    if (view)
        Deliver(view, event, ZFEvent::kMouseEntered);
    else
        HandleMouseEnter(event);
}

void ZFWindow::SendExit(ZFView* view, ZFEvent& event) {
    if (view)
        Deliver(view, event, ZFEvent::kMouseExited);
    else
        HandleMouseExit(event);
}

void ZFWindow::SendMove(ZFView* view, ZFEvent& event) {
    if (view)
        Deliver(view, event, ZFEvent::kMouseMoved);
}

ZFView* ZFWindow::FindTargetAt(float x, float y, int32_t kind) {
    return fRootView ? fRootView->FindTargetAt(x, y, kind) : nullptr;
}

bool ZFWindow::RouteMouse(ZFEvent& event, RouteKind what) {
    if (!fRootView)
        return false;
    // The root stays while handlers run, even when one closes the window's tree.
    auto root = Hold(fRootView);
    ZFPoint p = event.fWindowPt;
    switch (what) {
    case kRoutePress: {
        if (event.fClickCount > 1 &&
            (FindTargetAt(p.x, p.y, ZFView::kTargetMultiClick) || HasMultiClickHandler()))
            return true;
        ZFView* target =
            fForceTarget ? fForcedTarget : FindTargetAt(p.x, p.y, ZFView::kTargetMouse);
        fMouseDownView = target;
        return DispatchMouseDown(target, event);
    }
    case kRouteRelease: {
        if (event.fClickCount > 1 &&
            DispatchMultiClick(FindTargetAt(p.x, p.y, ZFView::kTargetMultiClick), event)) {
            fMouseDownView = nullptr;
            return true;
        }
        ZFView* target = fForceTarget     ? fForcedTarget
                         : fMouseDownView ? fMouseDownView
                                          : FindTargetAt(p.x, p.y, ZFView::kTargetMouse);
        bool result = DispatchMouseUp(target, event);
        fMouseDownView = nullptr;
        return result;
    }
    case kRouteMove:
        break;
    }

    if (!fMouseInside) {
        fMouseInside = true;
        SendEnter(nullptr, event);
        if (fRouteHoverThroughRoot && fRootView)
            SendEnter(fRootView, event);
    }
    UpdateCursorAt(p);
    if (!fRootView)
        return false;
    if (fRouteHoverThroughRoot) {
        if (fMouseDownView)
            DispatchMouseDragged(fMouseDownView, event);
        else
            SendMove(fRootView, event);
        return false;
    }
    ZFView* hover = FindTargetAt(p.x, p.y, ZFView::kTargetHover);
    if (hover != fHoverView) {
        // The exit handler may take the new view out of the window.
        auto keep = Hold(hover);
        if (ZFView* old = fHoverView) {
            fHoverView = nullptr;
            SendExit(old, event);
        }
        if (hover && hover->GetWindow() != this)
            hover = nullptr;
        fHoverView = hover;
        if (hover)
            SendEnter(hover, event);
    }
    if (fMouseDownView)
        DispatchMouseDragged(fMouseDownView, event);
    else if (fHoverView)
        SendMove(fHoverView, event);
    return false;
}

bool ZFWindow::MouseMoved(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    fLastMousePoint = windowPt;
    ZFEvent event(ZFEvent::kMouseMoved, globalPt, windowPt);
    return RouteMouse(event, kRouteMove);
}

bool ZFWindow::MouseDown(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    ZFEvent event(ZFEvent::kMouseDown, globalPt, windowPt);
    bool result = RouteMouse(event, kRoutePress);
    fForceTarget = false;
    return result;
}

bool ZFWindow::MouseUp(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    ZFEvent event(ZFEvent::kMouseUp, globalPt, windowPt);
    return RouteMouse(event, kRouteRelease);
}

void ZFWindow::PointerLeft(ZFEvent& event) {
    if (!fRouteHoverThroughRoot && fHoverView) {
        ZFView* old = fHoverView;
        fHoverView = nullptr;
        SendExit(old, event);
    }
    if (fMouseInside) {
        if (fRouteHoverThroughRoot && fRootView)
            SendExit(fRootView, event);
        SendExit(nullptr, event);
        fMouseInside = false;
    }
}

bool ZFWindow::MouseExited(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    ZFEvent event(ZFEvent::kMouseExited, globalPt, windowPt);
    PointerLeft(event);
    return true;
}

bool ZFWindow::NativeMouseExited(ZFEvent& event) {
    ZFEvent exit(event);
    exit.fKind = ZFEvent::kMouseExited;
    PointerLeft(exit);
    return true;
}

ZFView* ZFWindow::TargetNextMouseDown(float x, float y) {
    fForceTarget = true;
    fForcedTarget = FindTargetAt(x, y, ZFView::kTargetMouse);
    return fForcedTarget;
}

bool ZFWindow::ScrollWheel(int32_t delta, const ZFPoint& windowPt, const ZFPoint& globalPt) {
    ZFView* target = FindTargetAt(windowPt.x, windowPt.y, ZFView::kTargetWheel);
    if (!target)
        return true;
    ZFEvent event(ZFEvent::kScrollWheel, globalPt, windowPt);
    event.fScrollDelta = static_cast<int16_t>(delta);
    Deliver(target, event, ZFEvent::kScrollWheel);
    return true;
}

bool ZFWindow::DragUpdated(ZFEvent& event) {
    if (ZFDragData::Get().kind == ZFDragData::kNone)
        return false;
    ZFView* t = FindTargetAt(event.fWindowPt.x, event.fWindowPt.y, ZFView::kTargetDrag);
    if (t != fDragTarget) {
        // The exit handler may take the new target out of the window.
        auto keep = Hold(t);
        if (ZFView* old = fDragTarget) {
            fDragTarget = nullptr;
            Deliver(old, event, ZFEvent::kDragExited);
        }
        if (t && t->GetWindow() != this)
            t = nullptr;
        if (t)
            Deliver(t, event, ZFEvent::kDragEntered);
        fDragTarget = t;
    }
    if (!fDragTarget)
        return false;
    ZFView* target = fDragTarget;
    auto hold = Hold(target);
    Deliver(target, event, ZFEvent::kDragMoved);
    // The generic operation, answered by a view that takes drags.
    return target->WantsDrags();
}

bool ZFWindow::DragPerformed(ZFEvent& event) {
    bool taken = false;
    if (ZFView* target = fDragTarget) {
        auto hold = Hold(target);
        Deliver(target, event, ZFEvent::kDragDropped);
        taken = target->WantsDrags();
        // The drop handler may have removed the view (which clears the target).
        if (fDragTarget == target) {
            Deliver(target, event, ZFEvent::kDragExited);
            fDragTarget = nullptr;
        }
    }
    ZFDragData::Get().Clear();
    return taken;
}

void ZFWindow::DragExited(ZFEvent& event) {
    if (ZFView* target = fDragTarget) {
        fDragTarget = nullptr;
        Deliver(target, event, ZFEvent::kDragExited);
    }
    ZFDragData::Get().Clear();
}

void ZFWindow::HandleCommand(int32_t command, uint32_t modifiers) {
    (void)command;
    (void)modifiers;
}

// The window system may report the same focus state more than once; the
// handlers run only on a change, so focus counts built on them stay balanced.
void ZFWindow::BecameMain() {
    if (fIsMain)
        return;
    HandleGainFocus();
    fIsMain = true;
}

void ZFWindow::ResignedMain() {
    if (!fIsMain)
        return;
    fIsMain = false;
    HandleLoseFocus();
}

ZFView* ZFWindow::MouseTargetAt(const ZFPoint& windowPt) {
    return FindTargetAt(windowPt.x, windowPt.y, ZFView::kTargetMouse);
}

ZRK::SmartPtr<ZFDisplay> ZFWindow::GetDisplay() {
    return ZFDisplay::GetMain();
}

bool ZFWindow::HandleMouseDown(ZFEvent& event) {
    (void)event;
    return false;
}

bool ZFWindow::HandleMouseUp(ZFEvent& event) {
    (void)event;
    return false;
}

bool ZFWindow::HandleMultiClick(ZFEvent& event) {
    (void)event;
    return false;
}

void ZFWindow::HandleMouseEnter(ZFEvent& event) {
    (void)event;
}

void ZFWindow::HandleMouseExit(ZFEvent& event) {
    (void)event;
}
