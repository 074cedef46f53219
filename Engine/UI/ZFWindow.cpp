#include "ZFWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "ZFAnimationTemplates.h"
#include "ZFAnimator.h"
#include "ZFDisplay.h"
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

void Fade(ZFWindow* window, int32_t from, int32_t to) {
    ZRK::SmartPtr<WindowOpacityTarget> target(new WindowOpacityTarget(window));
    ZFAnimator::AnimationList list;
    list.push_back(ZFFadeAnimation<WindowOpacityTarget>::Make(target, from, to,
                                                              ZFWindow::kFadeMilliseconds, 0));
    ZFAnimator::RunUntilDone(list);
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

void ZFWindow::Update() {
    if (!fRootView)
        return;
    fRootView->LayoutTree();
    fRootView->FlushNativeFrames();
    fRootView->RunDeferredUpdates();
    fMutex.Lock();
    ZFRect dirty = ZFIntegralRect(fRootView->CollectDirtyRect());
    fNeedsDisplay = false;
    fMutex.Unlock();
    if (dirty.size.width > 0 && dirty.size.height > 0)
        RedrawSoon();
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
    for (ZFView* child = fRootView->GetFirstChild(); child; child = child->GetNextSibling())
        child->InvalidatePosition();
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

void ZFWindow::SetHAlign(int32_t align) {
    if (align == fHAlign)
        return;
    fHAlign = align;
    fPositionStale = true;
    SetNeedsDisplay();
}

void ZFWindow::SetVAlign(int32_t align) {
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
    if (fNativeWindow)
        fNativeWindow->setFrameOrigin(ZFPoint(x, y));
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

void ZFWindow::SyncOffsetsFromFrame() {
    ZFRect frame = GetFrame();
    ZFSize s = GetContentSize();
    auto place = [](int32_t align, float origin, float extent, int32_t& offset) {
        switch (align) {
        case 0:
            offset = static_cast<int32_t>(std::trunc(origin));
            break;
        case 1:
            offset = static_cast<int32_t>(std::trunc(origin)) +
                     static_cast<int32_t>(std::trunc(extent * 0.5f));
            break;
        case 2:
            offset = static_cast<int32_t>(std::trunc(origin + extent));
            break;
        default:
            break;
        }
    };
    if (!fAutoHOffset)
        place(fHAlign, frame.origin.x, s.width, fHOffset);
    if (!fAutoVOffset)
        place(fVAlign, frame.origin.y, s.height, fVOffset);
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

void ZFWindow::SetVisibility(int32_t mode) {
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

void ZFWindow::SetVisibilityImmediately(int32_t mode) {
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
    if (fModalRuns > 0) {
        // The runs of this window end (not merely the innermost run, which
        // may be another window's) and the last one closes it.
        fCloseAfterModal = true;
        ZepStopModalLoopsOf(this);
        return;
    }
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
    delete this;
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
    if (fCloseAfterModal && fModalRuns == 0)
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

void ZFWindow::UpdateCursorSoon() {
    if (fNativeWindow)
        fNativeWindow->updateCursor(0.001);
}

void ZFWindow::CollectContextMenu(const ZFPoint& windowPt, std::vector<ZFMenuItem*>& items) {
    (void)windowPt;
    (void)items;
}

void ZFWindow::ContextMenuAt(const ZFPoint& windowPt) {
    std::vector<ZFMenuItem*> items;
    CollectContextMenu(windowPt, items);
    if (!items.empty())
        ShowContextMenu(windowPt, items);
}

// Entry points the input routing fills in
// ------------------------------------------------------------

bool ZFWindow::MouseMoved(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    (void)globalPt;
    fLastMousePoint = windowPt;
    return false;
}

bool ZFWindow::MouseDown(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    (void)windowPt;
    (void)globalPt;
    return false;
}

bool ZFWindow::MouseUp(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    (void)windowPt;
    (void)globalPt;
    return false;
}

bool ZFWindow::MouseExited(const ZFPoint& windowPt, const ZFPoint& globalPt) {
    (void)windowPt;
    (void)globalPt;
    fMouseInside = false;
    return false;
}

bool ZFWindow::NativeMouseExited(ZFEvent& event) {
    (void)event;
    return false;
}

ZFView* ZFWindow::TargetNextMouseDown(float x, float y) {
    (void)x;
    (void)y;
    return nullptr;
}

bool ZFWindow::ScrollWheel(int32_t delta, const ZFPoint& windowPt, const ZFPoint& globalPt) {
    (void)delta;
    (void)windowPt;
    (void)globalPt;
    return false;
}

bool ZFWindow::DragUpdated(ZFEvent& event) {
    (void)event;
    return false;
}

bool ZFWindow::DragPerformed(ZFEvent& event) {
    (void)event;
    return false;
}

void ZFWindow::DragExited(ZFEvent& event) {
    (void)event;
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
    (void)windowPt;
    return nullptr;
}

ZRK::SmartPtr<ZFDisplay> ZFWindow::GetDisplay() {
    return ZFDisplay::GetMain();
}

void ZFWindow::DisplayChanged(const ZRK::SmartPtr<ZFDisplay>& display) {
    (void)display;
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
