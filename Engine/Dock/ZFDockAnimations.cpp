/*
 * Drives the dock view's timed changes: control groups sliding, the hover overlay fading with its
 * window, and tiles moving, fading or growing into place. Construction fixes the starting values,
 * read from the view or tile except for the overlay fade, which is handed them. Step then turns
 * the time since the start into a fraction, eases from start to end, writes the result back and
 * returns true while it wants another step. The last step writes the end values, and the tile
 * animations then tell the view or clear the entry's slot. Those hold a counted reference to the
 * entry, so it outlives the run.
 */
#include "ZFDockAnimations.h"

#include "ZFAnimationTemplates.h"
#include "ZFWidgetDockView.h"
#include "ZFWindow.h"

#include <algorithm>
#include <cmath>

namespace {

// The eased progress of an animation that started at start: t in 0..1 and
// whether the duration is over.
double Progress(uint64_t start, int32_t durationMs, bool& over) {
    uint64_t now = ZFAnimation::Now();
    // A negative duration counts as zero; cast straight to unsigned it would become an enormous
    // one and the animation would not end.
    uint64_t duration = durationMs > 0 ? static_cast<uint64_t>(durationMs) : 0;
    // Started at 1000 with 200 ms, this turns true at 1200. With a zero duration it is true on the
    // first step, so the caller jumps straight to its end values.
    over = now >= start + duration;
    double elapsed = ZFAnimationDetail::Elapsed(now, start, duration);
    return over ? 1.0 : ZFAnimationDetail::Progress(elapsed, duration);
}

} // namespace

ButtonAnimation::ButtonAnimation(ZFWidgetDockView* view, bool show, int32_t durationMs)
    : fView(view), fDuration(durationMs), fShow(show), fStartLeading(view->GetLeadingOffset()),
      fStartTrailing(view->GetTrailingOffset()), fStartAlpha(view->GetControlsAlpha()) {}

ZRK::SmartPtr<ButtonAnimation> ButtonAnimation::Make(ZFWidgetDockView* view, bool show,
                                                     int32_t durationMs) {
    return ZRK::SmartPtr<ButtonAnimation>(new ButtonAnimation(view, show, durationMs));
}

bool ButtonAnimation::Step() {
    bool over = false;
    double t = Progress(GetStartTime(), fDuration, over);
    // The end offsets are read again on each step, so a hide follows cap sizes that change while
    // it runs. Zero is the fully shown position.
    float leadingEnd = fShow ? 0.0f : fView->GetLeadingCapSize();
    float trailingEnd = fShow ? 0.0f : fView->GetTrailingCapSize();
    // Rounded up to whole units, so an eased 12.3 is laid out as 13.
    float leading =
        std::ceil(static_cast<float>(Ease(fStartLeading, leadingEnd, t, ZFAnimation::kEaseOut)));
    float trailing =
        std::ceil(static_cast<float>(Ease(fStartTrailing, trailingEnd, t, ZFAnimation::kEaseOut)));
    float alpha =
        static_cast<float>(Ease(fStartAlpha, fShow ? 1.0 : 0.0, t, ZFAnimation::kEaseOut));
    fView->SetControlsLayout(leading, trailing, alpha);
    if (!over)
        return true;
    // Only after the final layout has been applied are the controls removed, and only for a hide;
    // a show leaves them in place.
    if (!fShow)
        fView->RemoveControls();
    return false;
}

FadeOverlayAnimation::FadeOverlayAnimation(ZFWindow* window, ZFView* view, int32_t from, int32_t to,
                                           int32_t durationMs)
    : fWindow(window), fView(view), fDuration(durationMs), fFrom(from), fTo(to) {}

ZRK::SmartPtr<FadeOverlayAnimation> FadeOverlayAnimation::Make(ZFWindow* window, ZFView* view,
                                                               int32_t fromOpacity,
                                                               int32_t toOpacity,
                                                               int32_t durationMs) {
    return ZRK::SmartPtr<FadeOverlayAnimation>(
        new FadeOverlayAnimation(window, view, fromOpacity, toOpacity, durationMs));
}

// Window and view get the same value in each step, so they fade in unison. Either pointer may be
// null and is then skipped.
bool FadeOverlayAnimation::Step() {
    bool over = false;
    double t = Progress(GetStartTime(), fDuration, over);
    // The last step takes fTo itself, so neither easing nor truncation can leave the fade just
    // short of its goal.
    int32_t value =
        over ? fTo : ZFAnimationDetail::TruncateOpacity(Ease(fFrom, fTo, t, ZFAnimation::kEaseOut));
    if (fWindow)
        fWindow->SetOpacity(value);
    if (fView)
        fView->SetOpacity(value);
    return !over;
}

// The start is the tile's position at this moment, so a move that replaces an unfinished one
// continues from where the tile stands.
MoveAnimation::MoveAnimation(ZFWidgetDockView* view,
                             const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry, float toX,
                             float toY, int32_t durationMs)
    : fView(view), fEntry(entry), fDuration(durationMs), fFrom(entry->tile->GetPosition()),
      fTo(toX, toY) {}

ZRK::SmartPtr<MoveAnimation>
MoveAnimation::Make(ZFWidgetDockView* view, const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry,
                    float toX, float toY, int32_t durationMs) {
    return ZRK::SmartPtr<MoveAnimation>(new MoveAnimation(view, entry, toX, toY, durationMs));
}

// Keeps the hover overlay on the tile while it moves. Another tile's overlay is left alone, since
// only the hovered tile's own move may place it.
void MoveAnimation::Follow() {
    if (fView->GetOverlayView() && fView->GetHoveredTile() == fEntry->tile)
        fView->PlaceOverlay(fEntry->tile);
}

bool MoveAnimation::Step() {
    bool over = false;
    double t = Progress(GetStartTime(), fDuration, over);
    if (over) {
        fEntry->tile->SetPosition(fTo);
        Follow();
        // The slot is cleared only if it still holds this animation; a newer move stored there
        // must survive. The slot may own the last reference, so keep holds this object while the
        // assignment drops it.
        if (fEntry->moveAnimation.get() == this) {
            auto keep = ZRK::SmartPtr<ZFAnimation>::make_ref(this);
            fEntry->moveAnimation = nullptr;
        }
        return false;
    }
    fEntry->tile->SetPosition(EasePoint(fFrom, fTo, t, ZFAnimation::kEaseOut));
    Follow();
    return true;
}

// Starts from the tile's current opacity, so a fade that takes over half-way does not jump to
// fully opaque or fully clear first.
FadeAnimation::FadeAnimation(ZFWidgetDockView* view,
                             const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry,
                             int32_t durationMs, bool fadeIn)
    : fView(view), fEntry(entry), fDuration(durationMs), fFrom(entry->tile->GetOpacity()),
      fTo(fadeIn ? 255 : 0), fFadeIn(fadeIn) {}

ZRK::SmartPtr<FadeAnimation>
FadeAnimation::Make(ZFWidgetDockView* view, const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry,
                    int32_t durationMs, bool fadeIn) {
    return ZRK::SmartPtr<FadeAnimation>(new FadeAnimation(view, entry, durationMs, fadeIn));
}

// Runs the fade and, at its end, hands the entry to the view: a fade in reports it as shown, a
// fade out has it removed.
bool FadeAnimation::Step() {
    bool over = false;
    double t = Progress(GetStartTime(), fDuration, over);
    if (!over) {
        fEntry->tile->SetOpacity(
            ZFAnimationDetail::TruncateOpacity(Ease(fFrom, fTo, t, ZFAnimation::kEaseOut)));
        return true;
    }
    fEntry->tile->SetOpacity(fTo);
    // The view may let go of its reference to this animation during the callback, so keep holds
    // one until Step returns. fEntry is a member and must stay valid for the call.
    auto keep = ZRK::SmartPtr<ZFAnimation>::make_ref(this);
    if (fFadeIn)
        fView->OnEntryShown(fEntry);
    else
        fView->RemoveEntryNow(fEntry);
    return false;
}

// Both sizes are fixed here: the tile's size now and its natural size. A natural size that changes
// later does not alter the goal.
HideShowAnimation::HideShowAnimation(ZFWidgetDockView* view,
                                     const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry,
                                     int32_t durationMs)
    : fView(view), fEntry(entry), fDuration(durationMs), fFromSize(entry->tile->GetSize()),
      fToSize(entry->tile->GetNaturalSize()), fFromOpacity(entry->tile->GetOpacity()) {}

ZRK::SmartPtr<HideShowAnimation>
HideShowAnimation::Make(ZFWidgetDockView* view,
                        const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry,
                        int32_t durationMs) {
    return ZRK::SmartPtr<HideShowAnimation>(new HideShowAnimation(view, entry, durationMs));
}

// Works in two halves: first the tile grows or shrinks to its natural size, then it fades up to
// 255. With 300 ms, the size runs until 150 and the opacity from 150 to 300.
bool HideShowAnimation::Step() {
    uint64_t now = Now();
    uint64_t start = GetStartTime();
    uint64_t duration = static_cast<uint64_t>(std::max(fDuration, 0));
    uint64_t half = duration / 2;
    ZFWidgetDockItemView* tile = fEntry->tile;
    if (fSizePhase) {
        double e = ZFAnimationDetail::Elapsed(now, start, half);
        ZFSize size = EaseSize(fFromSize, fToSize, ZFAnimationDetail::Progress(e, half),
                               ZFAnimation::kEaseOut);
        // In-between sizes are rounded down to whole units; the end of the phase then sets the
        // exact natural size.
        tile->SetWidth(std::floor(size.width));
        tile->SetHeight(std::floor(size.height));
        if (now < start + half)
            return true;
        tile->SetWidth(fToSize.width);
        tile->SetHeight(fToSize.height);
        // The phase ends with a step of its own even if the whole duration has passed. With a zero
        // duration the first step sets the size and the second the opacity.
        fSizePhase = false;
        return true;
    }
    if (now < start + duration) {
        // The second half counts from start + half, so the fade begins at its own zero rather than
        // half-way through.
        double e = ZFAnimationDetail::Elapsed(now, start + half, half);
        tile->SetOpacity(ZFAnimationDetail::TruncateOpacity(
            Ease(fFromOpacity, 255, ZFAnimationDetail::Progress(e, half), ZFAnimation::kEaseOut)));
        return true;
    }
    tile->SetOpacity(255);
    auto keep = ZRK::SmartPtr<ZFAnimation>::make_ref(this);
    fView->OnEntryShown(fEntry);
    return false;
}
