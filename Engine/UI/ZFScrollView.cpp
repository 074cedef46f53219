/*
 * Keeps the scroll offset, the two extents and up to two attached bars in step with each other. A
 * change to the frame or the children only marks the bars stale; DeferredUpdate later measures the
 * extents and sets the bar ranges. Line, page and wheel steps work out a target from the last
 * measured extents and pass it to SetScrollOffset, which moves the content and then the bars. A
 * bar's own change arrives through ScrollBarChanged and takes the same path with its sign flipped,
 * as bar values grow while offsets fall.
 */
#include "ZFScrollView.h"

#include <algorithm>
#include <cmath>

namespace {

// A bar's value for a scroll offset: offsets are negative as content moves up
// or left, and one set by a script may lie beyond the int32 range.
int32_t BarValue(float offset) {
    // An offset of -37.8 gives 37. The work is done in double because a float cannot hold
    // 2147483647 exactly.
    double value = -std::trunc(static_cast<double>(offset));
    // Only NaN differs from itself; std::clamp would let it through and the cast would be
    // undefined.
    if (!(value == value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

} // namespace

ZFScrollView::ZFScrollView(ZFViewOwner* owner) : ZFContainerView(owner) {
    SetAcceptsSubviews(true);
}

ZFScrollView::~ZFScrollView() {
    // A bar may outlive the view through other references, so detaching must clear its pointer
    // back to this view as well as give up the view's reference.
    SetVScrollBar(nullptr);
    SetHScrollBar(nullptr);
}

// Content 500 high in a view 300 high gives an extent of 200. Zero or less means the content fits,
// which is why the step methods test the sign first.
void ZFScrollView::ComputeExtents() {
    // How far the children reach, as the view base measures its natural size.
    ZFSize extent = ZFView::GetNaturalSize();
    ZFSize size = GetSize();
    fHScrollExtent = extent.width - size.width;
    fVScrollExtent = extent.height - size.height;
}

void ZFScrollView::SetVScrollBar(ZFScrollBar* bar) {
    // Without this test, setting the same bar again could destroy it: the old reference is
    // released before the new one is taken.
    if (bar == fVScrollBar)
        return;
    if (fVScrollBar) {
        // Must come before Release, which may delete the bar.
        fVScrollBar->SetScrollView(nullptr);
        fVScrollBar->Release();
    }
    fVScrollBar = bar;
    if (!bar)
        return;
    ComputeExtents();
    bar->Retain();
    bar->SetScrollView(this);
    // The page size is held at zero or more because casting a negative float to unsigned is
    // undefined.
    bar->SetRange(0, static_cast<int32_t>(std::trunc(fVScrollExtent)),
                  static_cast<uint32_t>(std::max(0.0f, std::trunc(GetSize().height))));
}

void ZFScrollView::SetHScrollBar(ZFScrollBar* bar) {
    if (bar == fHScrollBar)
        return;
    if (fHScrollBar) {
        fHScrollBar->SetScrollView(nullptr);
        fHScrollBar->Release();
    }
    fHScrollBar = bar;
    if (!bar)
        return;
    ComputeExtents();
    bar->Retain();
    bar->SetScrollView(this);
    bar->SetRange(0, static_cast<int32_t>(std::trunc(fHScrollExtent)),
                  static_cast<uint32_t>(std::max(0.0f, std::trunc(GetSize().width))));
}

void ZFScrollView::UpdateScrollBars() {
    if (!fScrollBarsStale)
        return;
    // Cleared before the ranges are set, so that a change made by a handler during SetRange marks
    // the bars stale again and is not lost.
    fScrollBarsStale = false;
    ComputeExtents();
    ZFSize size = GetSize();
    // Setting a range may run script handlers that drop a bar.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    if (fVScrollBar)
        fVScrollBar->SetRange(0, static_cast<int32_t>(std::trunc(fVScrollExtent)),
                              static_cast<uint32_t>(std::max(0.0f, std::trunc(size.height))));
    // Tested only after the vertical bar's SetRange has returned, since a handler run from there
    // may have detached this bar.
    if (fHScrollBar)
        fHScrollBar->SetRange(0, static_cast<int32_t>(std::trunc(fHScrollExtent)),
                              static_cast<uint32_t>(std::max(0.0f, std::trunc(size.width))));
}

// Several changes before the next DeferredUpdate share one measurement, as the first
// UpdateScrollBars clears the flag and later calls return at once.
void ZFScrollView::MarkScrollBarsStale() {
    fScrollBarsStale = true;
    RequestDeferredUpdate();
}

void ZFScrollView::FrameChanged(const ZFRect& oldFrame) {
    ZFContainerView::FrameChanged(oldFrame);
    MarkScrollBarsStale();
}

void ZFScrollView::ChildFrameChanged() {
    ZFContainerView::ChildFrameChanged();
    MarkScrollBarsStale();
}

void ZFScrollView::AddNativeSubview(ZFView* child) {
    ZFContainerView::AddNativeSubview(child);
    MarkScrollBarsStale();
}

void ZFScrollView::RemoveNativeSubview(ZFView* child) {
    MarkScrollBarsStale();
    ZFContainerView::RemoveNativeSubview(child);
}

void ZFScrollView::DeferredUpdate() {
    ZFContainerView::DeferredUpdate();
    UpdateScrollBars();
}

// This override applies no limits of its own; the step methods and the wheel clamp their targets
// before calling it. Only the bar whose axis changed is touched.
void ZFScrollView::SetScrollOffset(float x, float y) {
    ZFPoint old = GetScrollOffset();
    ZFContainerView::SetScrollOffset(x, y);
    // The bars follow without telling anybody, so no loop arises.
    if (fVScrollBar && y != old.y)
        fVScrollBar->SetValue(BarValue(y), ZFScrollBar::kSetByScrollView);
    if (fHScrollBar && x != old.x)
        fHScrollBar->SetValue(BarValue(x), ZFScrollBar::kSetByScrollView);
}

// A bar value of 120 becomes an offset of -120, and the other axis keeps its place. Null or a bar
// not attached here is ignored.
void ZFScrollView::ScrollBarChanged(ZFScrollBar* bar) {
    ZFPoint offset = GetScrollOffset();
    if (bar && bar == fVScrollBar)
        SetScrollOffset(offset.x, -static_cast<float>(bar->GetValue()));
    else if (bar && bar == fHScrollBar)
        SetScrollOffset(-static_cast<float>(bar->GetValue()), offset.y);
}

void ZFScrollView::ScrollHome() {
    SetScrollOffset(0, 0);
}

// Also returns to the left edge, but only when there is something to scroll vertically.
void ZFScrollView::ScrollEnd() {
    if (fVScrollExtent > 0)
        SetScrollOffset(0, -fVScrollExtent);
}

void ZFScrollView::LineDown() {
    if (fVScrollExtent <= 0)
        return;
    ZFPoint p = GetScrollOffset();
    // Down is negative, so the lower limit needs max: with an extent of 200 and a line of 10, a
    // step from -195 aims at -205 and stops at -200.
    SetScrollOffset(p.x, std::max(-fVScrollExtent, p.y - fVLineSize));
}

void ZFScrollView::LineUp() {
    if (fVScrollExtent <= 0)
        return;
    ZFPoint p = GetScrollOffset();
    SetScrollOffset(p.x, std::min(0.0f, p.y + fVLineSize));
}

void ZFScrollView::LineRight() {
    if (fHScrollExtent <= 0)
        return;
    ZFPoint p = GetScrollOffset();
    SetScrollOffset(std::max(-fHScrollExtent, p.x - fHLineSize), p.y);
}

void ZFScrollView::LineLeft() {
    if (fHScrollExtent <= 0)
        return;
    ZFPoint p = GetScrollOffset();
    SetScrollOffset(std::min(0.0f, p.x + fHLineSize), p.y);
}

void ZFScrollView::PageDown() {
    if (fVScrollExtent <= 0)
        return;
    ZFPoint p = GetScrollOffset();
    // One line of the old page stays visible: a view 300 high with a line of 10 moves by 290.
    SetScrollOffset(p.x, std::max(-fVScrollExtent, p.y - (GetSize().height - fVLineSize)));
}

void ZFScrollView::PageUp() {
    if (fVScrollExtent <= 0)
        return;
    ZFPoint p = GetScrollOffset();
    SetScrollOffset(p.x, std::min(0.0f, p.y + (GetSize().height - fVLineSize)));
}

void ZFScrollView::PageRight() {
    if (fHScrollExtent <= 0)
        return;
    ZFPoint p = GetScrollOffset();
    SetScrollOffset(std::max(-fHScrollExtent, p.x - (GetSize().width - fHLineSize)), p.y);
}

void ZFScrollView::PageLeft() {
    if (fHScrollExtent <= 0)
        return;
    ZFPoint p = GetScrollOffset();
    SetScrollOffset(std::min(0.0f, p.x + (GetSize().width - fHLineSize)), p.y);
}

bool ZFScrollView::HasWheelHandler() {
    return ZFContainerView::HasWheelHandler() || fVScrollBar || fHScrollBar;
}

void ZFScrollView::MouseWheel(ZFEvent& event) {
    ZFViewOwner* owner = GetOwner();
    // A script handler replaces the built-in scrolling: the event goes to the base class and the
    // offset is not changed here.
    if (owner && owner->HasHandler("onMouseWheel")) {
        ZFContainerView::MouseWheel(event);
        return;
    }
    float d = static_cast<float>(event.fScrollDelta) * fWheelLineSize;
    ZFPoint p = GetScrollOffset();
    // The control key held with the wheel, as the event saw it or as it is now.
    bool control =
        event.HasModifiers(ZFEvent::kControlKey) || ZFEvent::IsModifierDown(ZFEvent::kControlKey);
    // With both bars the wheel moves vertically unless control is held; with only a horizontal bar
    // it moves sideways without the key. Lacking a horizontal bar, control changes nothing.
    bool horizontal = fHScrollBar && (!fVScrollBar || control);
    if (horizontal) {
        if (fHScrollExtent > 0)
            SetScrollOffset(std::max(-fHScrollExtent, std::min(0.0f, p.x + d)), p.y);
    } else if (fVScrollExtent > 0) {
        // A positive delta moves towards the top: a delta of 3 with a wheel line of 10 takes -100
        // to -70.
        SetScrollOffset(p.x, std::max(-fVScrollExtent, std::min(0.0f, p.y + d)));
    }
}
