/*
 * Builds the dock's window around its view, then keeps its level, place and size in step with the
 * model. Make fixes the order: native window, window group, dock view, level, collapse and finally
 * placement, since the later steps use what the earlier ones set. Model events arrive through a
 * static listener and change the level or refit the window. Collapse, expansion and placement set
 * the size across the dock through SetCollapsingSize, and fAutoHidden tells them which state is
 * wanted.
 */
#include "ZFWidgetDockWindow.h"

#include "ZFAnimationTemplates.h"
#include "ZFAnimator.h"
#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZepWindow.h"

namespace {

bool (*sHeadsUpQuery)() = nullptr;

int32_t DockLevel() {
    return ZepWindowLevelForKey(kZepFloatingWindowLevelKey);
}

} // namespace

void ZFWidgetDockWindow::SetHeadsUpQuery(bool (*query)()) {
    sHeadsUpQuery = query;
}

bool ZFWidgetDockWindow::InHeadsUpMode() {
    return sHeadsUpQuery && sHeadsUpQuery();
}

void ZFWidgetDockWindow::RefreshOverlay() {
    if (fDockView)
        fDockView->RefreshOverlay();
}

// The listener is registered with this as its context, so the model holds a bare pointer to the
// window until StopHearingDock removes the same pair.
ZFWidgetDockWindow::ZFWidgetDockWindow(ZFWidgetDock* dock) : fDock(dock) {
    SetDraggable(false);
    SetRouteHoverThroughRoot(true);
    fDock->AddListener(&DockListener, this);
}

// Runs from both Close and the destructor. The flag makes the second call do nothing, so a window
// destroyed after Close no longer touches the model, which may be gone by then.
void ZFWidgetDockWindow::StopHearingDock() {
    if (fHearingDock) {
        fDock->RemoveListener(&DockListener, this);
        fHearingDock = false;
    }
}

ZFWidgetDockWindow::~ZFWidgetDockWindow() {
    StopHearingDock();
    StopAutoHideAnimation();
    if (fDockView) {
        fDockView->Release();
        fDockView = nullptr;
    }
}

ZFWidgetDockWindow* ZFWidgetDockWindow::Make(ZFWidgetDock* dock) {
    auto* window = new ZFWidgetDockWindow(dock);
    window->CreateNativeWindow();
    // Marked before it is first shown, so that the window manager treats it
    // as a dock on every workspace from the start.
    window->ZFWindow::SetDockWindow(true);
    // The group has to be in place before the level is chosen below, because SetGroupLevel sets
    // the window's own level when there is no group.
    window->SetWindowGroup(ZFWindowGroup::Create(0));
    window->SetAutoHOffset();
    window->SetAutoVOffset();
    window->fDockView = new ZFWidgetDockView(dock);
    window->AddView(window->fDockView);
    // Heads-up mode comes before both settings. With none of the three in force, the level is left
    // as it was created.
    if (InHeadsUpMode())
        window->SetGroupLevel(ZFWidgetDock::kHeadsUpLevel);
    else if (dock->IsAutoHide() || dock->IsAlwaysOnTop())
        window->SetGroupLevel(DockLevel());
    // Must precede Place, which reads fAutoHidden to decide whether to lay the window out as a
    // strip.
    if (dock->IsAutoHide())
        window->AutoHide(false);
    window->Place();
    return window;
}

void ZFWidgetDockWindow::Show() {
    SetVisibilityImmediately(kShow);
}

void ZFWidgetDockWindow::Close() {
    // The balloon and the page indicator are windows of their own, and the
    // model may go before the view does.
    if (fDockView)
        fDockView->LeaveDock();
    StopHearingDock();
    SetVisibilityImmediately(kHide);
    ZFWindow::Close();
}

void ZFWidgetDockWindow::SetGroupLevel(int32_t level) {
    if (ZFWindowGroup* group = GetWindowGroup())
        group->SetLevel(level);
    else
        SetLevel(level);
}

void ZFWidgetDockWindow::DockListener(uint32_t event, ZRK::SmartPtr<ZFWidgetDockItem> item,
                                      void* context) {
    (void)item;
    static_cast<ZFWidgetDockWindow*>(context)->OnDockEvent(event);
}

void ZFWidgetDockWindow::OnDockEvent(uint32_t event) {
    switch (event) {
    case ZFWidgetDock::kAutoHideChanged:
        // Either of these already decides the level, so turning auto-hide off must not drop the
        // window to the normal level.
        if (fDock->IsAlwaysOnTop() || InHeadsUpMode())
            return;
        SetGroupLevel(fDock->IsAutoHide() ? DockLevel()
                                          : ZepWindowLevelForKey(kZepNormalWindowLevelKey));
        break;
    case ZFWidgetDock::kAlwaysOnTopChanged:
        if (InHeadsUpMode())
            return;
        // Turning always-on-top off lowers the window only if auto-hide is off too; an auto-hiding
        // dock keeps the floating level.
        if (fDock->IsAlwaysOnTop())
            SetGroupLevel(DockLevel());
        else if (!fDock->IsAutoHide())
            SetGroupLevel(ZepWindowLevelForKey(kZepNormalWindowLevelKey));
        break;
    case ZFWidgetDock::kScreenChanged:
        FitToDisplay(GetDisplay());
        SetNeedsDisplay();
        break;
    // Another side or place is the dock view's: it rebuilds itself for the
    // new orientation and places the window then, once.
    default:
        break;
    }
}

// ---------------------------------------------------------------- placing

ZRK::SmartPtr<ZFDisplay> ZFWidgetDockWindow::ChooseDisplay(int64_t number) {
    std::vector<ZRK::SmartPtr<ZFDisplay>> displays = ZFDisplay::GetActiveDisplays();
    if (displays.empty())
        return nullptr;
    // With two displays, 2 gives displays[1], while 0, -1 and 3 all give displays[0].
    if (number <= 0 || number > static_cast<int64_t>(displays.size()))
        return displays[0];
    return displays[static_cast<size_t>(number - 1)];
}

ZRK::SmartPtr<ZFDisplay> ZFWidgetDockWindow::GetDisplay() {
    return ChooseDisplay(fDock->GetDisplayID());
}

// Fits to the display handed in, not to the one the model's number names.
void ZFWidgetDockWindow::DisplayChanged(const ZRK::SmartPtr<ZFDisplay>& display) {
    FitToDisplay(display);
    ZFWindow::DisplayChanged(display);
}

void ZFWidgetDockWindow::SetCollapsingSize(int32_t size) {
    if (fDock->IsHorizontal())
        SetHeight(size);
    else
        SetWidth(size);
}

void ZFWidgetDockWindow::Place() {
    // Both dimensions are set because the dock may have changed sides while collapsed: a strip 5
    // wide that turns horizontal becomes 5 high, and its width goes back to the content.
    if (fAutoHidden) {
        SetCollapsingSize(kCollapsedSize);
        if (fDock->IsHorizontal())
            SetWidth(-1);
        else
            SetHeight(-1);
    }
    // The anchors run row by row through a three by three grid without its centre: 1 is top centre
    // in start-to-end terms, 6 is end and centre.
    static const ZFView::Align kAligns[8][2] = {
        // vertical, horizontal
        {ZFView::kAlignStart, ZFView::kAlignStart}, {ZFView::kAlignStart, ZFView::kAlignCenter},
        {ZFView::kAlignStart, ZFView::kAlignEnd},   {ZFView::kAlignCenter, ZFView::kAlignStart},
        {ZFView::kAlignCenter, ZFView::kAlignEnd},  {ZFView::kAlignEnd, ZFView::kAlignStart},
        {ZFView::kAlignEnd, ZFView::kAlignCenter},  {ZFView::kAlignEnd, ZFView::kAlignEnd},
    };
    // An anchor above 7 would index past the table, so it falls back to 3, centred vertically at
    // the horizontal start.
    uint32_t anchor = fDock->GetAnchor() > 7 ? 3 : fDock->GetAnchor();
    SetVAlign(kAligns[anchor][0]);
    SetHAlign(kAligns[anchor][1]);
    FitToDisplay(GetDisplay());
}

// Needs the dock view to exist. A null display means the main one; without that either, the window
// keeps its present layout.
void ZFWidgetDockWindow::FitToDisplay(ZRK::SmartPtr<ZFDisplay> display) {
    if (!display)
        display = ZFDisplay::GetMain();
    if (!display)
        return;
    bool ignoreSystemDock = false;
    ZFEngine::Get()->GetPrefs()->GetBool(ZFString("IgnoreMacDock"), ignoreSystemDock, false);
    ZFRect bounds = display->GetVisibleBounds(ignoreSystemDock);
    ZFSize natural = fDockView->GetNaturalSize();
    // Only the length along the dock is limited by the display; across it the view's natural size
    // is the limit.
    ZFSize max = fDock->IsHorizontal() ? ZFSize(bounds.size.width, natural.height)
                                       : ZFSize(natural.width, bounds.size.height);
    SetMaxSize(max);
    fDockView->SetMaxSize(max);
    // The view needs its new maximum first. Tiles per page are then settled before the page count,
    // the page layout and, last, the resize to fit.
    fDockView->UpdatePageCapacity();
    fDockView->UpdatePageCount();
    fDockView->LayoutPage(false);
    fDockView->UpdateSize(false);
}

// ---------------------------------------------------------------- auto-hide

AutoHideAnimation::AutoHideAnimation(ZFWidgetDockWindow* window, bool hiding, int32_t durationMs)
    : fWindow(window), fDuration(durationMs), fHiding(hiding),
      fFrom(static_cast<float>(window->GetCollapsingSize())),
      fTo(hiding ? static_cast<float>(ZFWidgetDockWindow::kCollapsedSize)
                 : window->GetNaturalCollapsingSize()) {}

ZRK::SmartPtr<AutoHideAnimation> AutoHideAnimation::Make(ZFWidgetDockWindow* window, bool hiding,
                                                         int32_t durationMs) {
    return ZRK::SmartPtr<AutoHideAnimation>(new AutoHideAnimation(window, hiding, durationMs));
}

bool AutoHideAnimation::Step() {
    uint64_t now = Now();
    // A negative duration becomes 0 here, as the cast would otherwise turn it into a huge one; the
    // first step then finishes the move.
    uint64_t duration = fDuration > 0 ? static_cast<uint64_t>(fDuration) : 0;
    if (now >= GetStartTime() + duration) {
        // Hiding ends on the exact strip size. Showing ends on -1 rather than the natural size
        // measured at the start, so the window follows later changes of its content.
        fWindow->SetCollapsingSize(fHiding ? static_cast<int32_t>(fTo) : -1);
        // Only its own: a newer animation has already stopped this one.
        if (fWindow->GetAutoHideAnimation().get() == this)
            fWindow->StopAutoHideAnimation();
        return false;
    }
    double elapsed = ZFAnimationDetail::Elapsed(now, GetStartTime(), duration);
    double t = ZFAnimationDetail::Progress(elapsed, duration);
    fWindow->SetCollapsingSize(static_cast<int32_t>(Ease(fFrom, fTo, t, kEaseOut)));
    return true;
}

int32_t ZFWidgetDockWindow::GetCollapsingSize() const {
    return fDock->IsHorizontal() ? GetHeight() : GetWidth();
}

float ZFWidgetDockWindow::GetNaturalCollapsingSize() const {
    ZFSize natural = fDockView->GetNaturalSize();
    return fDock->IsHorizontal() ? natural.height : natural.width;
}

// Also called by the destructor, since a running animation points at the window without owning it.
// Does nothing when none is running.
void ZFWidgetDockWindow::StopAutoHideAnimation() {
    if (!fAutoHideAnimation)
        return;
    fAutoHideAnimation->Kill();
    fAutoHideAnimation = nullptr;
}

void ZFWidgetDockWindow::AutoHide(bool animate) {
    if (fAutoHidden)
        return;
    if (animate) {
        // The new one takes over from a running expand, so that the two
        // never fight over the size and the last word is the latest call.
        StopAutoHideAnimation();
        fAutoHideAnimation = AutoHideAnimation::Make(this, true, 200);
        if (ZFAnimator* animator = ZFAnimator::GetCurrent())
            animator->Start(fAutoHideAnimation);
        ZFEngine::Get()->PlayDockSound(ZFString("autohide.wav"));
    } else {
        StopAutoHideAnimation();
        SetCollapsingSize(kCollapsedSize);
    }
    // Set when the collapse begins, not when it ends. An AutoShow halfway through therefore passes
    // its own check and turns the movement round, while a second AutoHide is ignored.
    fAutoHidden = true;
}

// Mirrors AutoHide, but opens in 75 ms where hiding takes 200. Calls on a dock that is already
// shown return at once, without a sound.
void ZFWidgetDockWindow::AutoShow(bool animate) {
    if (!fAutoHidden)
        return;
    if (animate) {
        StopAutoHideAnimation();
        fAutoHideAnimation = AutoHideAnimation::Make(this, false, 75);
        if (ZFAnimator* animator = ZFAnimator::GetCurrent())
            animator->Start(fAutoHideAnimation);
        ZFEngine::Get()->PlayDockSound(ZFString("autoshow.wav"));
    } else {
        StopAutoHideAnimation();
        SetCollapsingSize(-1);
    }
    fAutoHidden = false;
}
