/*
 * Keeps a strip of tiles in step with the dock model and runs the controls, hover overlay and page
 * indicator around it. Model events arrive through DockListener and change the entries; entry
 * positions then go through MoveEntry and the strip's length through UpdateSize. StartAnimation
 * hands work to the animator at once, or queues it while a display mode switch is batching, for
 * RunBatch to play together. Mouse events decide which controls, overlay and timers are live, and
 * button clicks come back through HandleCommand. Timers, callbacks and the listener carry bare
 * pointers to the view, so LeaveDock has to stop them before anything is torn down.
 */
#include "ZFWidgetDockView.h"

#include "ZFAnimator.h"
#include "ZFEngine.h"
#include "ZFEvent.h"
#include "ZFGraphicsContext.h"
#include "ZFPath.h"
#include "ZFViewHost.h"
#include "ZFSearchHUD.h"
#include "ZFWidgetDockMenus.h"
#include "ZFWidgetDockWindow.h"
#include "ZFWindow.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Shared by every dock view and null until SetUpdateInstaller is called; while it is null the
// update button's command does nothing.
ZFWidgetDockView::UpdateInstaller sUpdateInstaller = nullptr;

// Shift held while an animation is made slows it down ten times.
int32_t Duration(int32_t normalMs) {
    // The key is read once, when the length is worked out: 250 becomes 2500, and letting go of
    // shift later does not speed up an animation already made.
    return ZFEvent::IsModifierDown(ZFEvent::kShiftKey) ? 10 * normalMs : normalMs;
}

int32_t DefaultDuration() {
    return Duration(250);
}

// Stops an animation where it stands and lets go of it.
template <class Animation> void Stop(Animation& animation) {
    // Clearing the pointer matters as much as the kill: GetEntryPosition and FinishAnimations read
    // a pointer that is still set as a tile on its way somewhere.
    if (animation)
        animation->Kill();
    animation = nullptr;
}

} // namespace

// The tile is a plain pointer that carries the reference from its creation in AddItemTile, so the
// entry gives it back here. An entry can outlive its place in fEntries, as it does in
// RemoveEntryNow, and the tile stays valid for that long.
ZFWidgetDockView::ViewInfo::~ViewInfo() {
    if (moveAnimation)
        moveAnimation->Kill();
    if (animation)
        animation->Kill();
    if (tile)
        tile->Release();
}

ZRK::SmartPtr<ZFImage> ZFWidgetDockView::LoadDockImage(const char* path) {
    return ZepLoadDockPicture(path);
}

// Order counts here: the caps have to be measured before the offsets and the minimum size are
// worked out from them, and the scroll view has to exist before anything is laid out.
ZFWidgetDockView::ZFWidgetDockView(ZFWidgetDock* dock)
    : ZFView(nullptr), fDock(dock), fHorizontal(dock->IsHorizontal()) {
    SetAcceptsSubviews(true);
    // The view keeps the reference from this creation besides adding the scroll view to the tree;
    // the destructor gives it back.
    fScrollView = new ZFScrollView(nullptr);
    AddSubview(fScrollView);
    fDock->AddListener(&DockListener, this);
    MeasureCaps();
    if (fHorizontal)
        SetVAlign(fDock->GetSide() == ZFWidgetDock::kTop ? kAlignEnd : kAlignStart);
    else
        SetHAlign(fDock->GetSide() == ZFWidgetDock::kLeft ? kAlignEnd : kAlignStart);
    // The controls start hidden, pushed in by their whole cap.
    fLeadingOffset = fLeadingCapSize;
    fTrailingOffset = fTrailingCapSize;
    // This can show the controls at once: a dock that hides itself, or whose callout is not clear,
    // wants them even with the pointer outside, and both offsets then become 0.
    UpdateControlsShown(false);
    ShowEmptyGlyph();
    UpdateMinSize();
}

// Finds how much room each end of the strip keeps for its controls. A picture that fails to load
// counts as 0, so that end takes no room. Reorient has to call this again, because the two
// orientations measure different pictures.
void ZFWidgetDockView::MeasureCaps() {
    if (fHorizontal) {
        auto width = [](const char* path) {
            ZRK::SmartPtr<ZFImage> image = LoadDockImage(path);
            // Rounded down to whole units, so that everything placed after the cap starts on a
            // whole coordinate: a picture 24.6 wide gives a cap of 24.
            return image ? std::floor(image->GetSize().width) : 0.0f;
        };
        fLeadingCapSize = width("Dock/Horizontal/Top/LeftOverlay.png");
        fTrailingCapSize = width("Dock/Horizontal/Top/RightOverlay1.png");
    } else {
        // A vertical dock has the same cap at both ends, the height of one button, since its
        // buttons stand side by side across the strip.
        ZRK::SmartPtr<ZFImage> button = LoadDockImage("Dock/Vertical/RectangularButtonNormal.png");
        fLeadingCapSize = fTrailingCapSize = button ? std::floor(button->GetSize().height) : 0.0f;
    }
}

// Cuts every tie through which something outside could still call into the view. It may run more
// than once: the destructor calls it too, and a second run finds the pointers cleared and the
// listener gone. The dock must still be alive the first time.
void ZFWidgetDockView::LeaveDock() {
    // This animation was made with a reference to the view, and the view holds the animation.
    // Letting go here breaks that ring, which would otherwise keep the view alive until the resize
    // ended.
    if (fResizeAnimation) {
        fResizeAnimation->Kill();
        fResizeAnimation = nullptr;
    }
    Stop(fControlsAnimation);
    fAutoHideTimer = nullptr;
    // The tile animations point back at the view.
    for (const auto& entry : fEntries) {
        Stop(entry->moveAnimation);
        Stop(entry->animation);
    }
    // The name balloon and the page indicator are windows of their own, not subviews, so they
    // would stay on the screen after the view had gone.
    CloseFloatingWindows();
    if (fHearingDock) {
        fDock->RemoveListener(&DockListener, this);
        fHearingDock = false;
    }
}

// LeaveDock comes first, so no timer, animation or model event can reach the entries while they
// go. The tiles lose their entries' references before the scroll view that holds them as subviews
// is released.
ZFWidgetDockView::~ZFWidgetDockView() {
    LeaveDock();
    RemoveEmptyGlyph();
    RemoveControls();
    fEntryMap.clear();
    fEntries.clear();
    fBatchAnimations.clear();
    fPendingRemovals.clear();
    if (fScrollView) {
        fScrollView->RemoveFromSuperview();
        fScrollView->Release();
        fScrollView = nullptr;
    }
}

// ---------------------------------------------------------------- geometry

void ZFWidgetDockView::LoadBackground() {
    // Loaded once and then kept; Reorient drops it, which is what makes the next call load the
    // pictures of the new side.
    if (fBackground)
        return;
    // The rows follow the side's number: 0 top, 1 left, 2 bottom, 3 right. A change in that
    // numbering would have to be matched here.
    static const char* const kParts[4][3] = {
        {"Dock/Horizontal/Top/Left.png", "Dock/Horizontal/Top/Fill.png",
         "Dock/Horizontal/Top/Right.png"},
        {"Dock/Vertical/Left/Top.png", "Dock/Vertical/Left/Fill.png",
         "Dock/Vertical/Left/Bottom.png"},
        {"Dock/Horizontal/Bottom/Left.png", "Dock/Horizontal/Bottom/Fill.png",
         "Dock/Horizontal/Bottom/Right.png"},
        {"Dock/Vertical/Right/Top.png", "Dock/Vertical/Right/Fill.png",
         "Dock/Vertical/Right/Bottom.png"},
    };
    uint32_t side = fDock->GetSide();
    if (side > 3)
        return;
    // The last argument is true for the even sides, which are the two horizontal docks: side 2
    // gives true, side 3 gives false.
    fBackground =
        ZFThreePartImageList::Create(LoadDockImage(kParts[side][0]), LoadDockImage(kParts[side][1]),
                                     LoadDockImage(kParts[side][2]), side % 2 == 0);
}

// A resize animation changes the frame step by step, and each step comes through here, so the
// background, the scroll view and the trailing controls follow the strip's end while it moves.
void ZFWidgetDockView::FrameChanged(const ZFRect& oldFrame) {
    ZFView::FrameChanged(oldFrame);
    LoadBackground();
    LayoutControls();
    // The window is as large as the view: one that grew or shrank (tiles
    // came or went, a resize animation stepped) has the window placed and
    // sized anew on its next update.
    if (GetFrame().size != oldFrame.size)
        if (auto* window = dynamic_cast<ZFWindow*>(GetWindow())) {
            window->SetNeedsLayout();
            window->SetNeedsDisplay();
        }
}

// Fits the scroll view between the two caps. A strip 300 long with caps of 20 and 30 leaves it 250
// less kMargin, and a strip shorter than its fixed parts leaves it 0, not a negative length.
void ZFWidgetDockView::LayoutControls() {
    ZFRect bounds = GetBounds();
    if (fBackground)
        fBackground->SetSize(bounds.size.width, bounds.size.height);
    uint32_t side = fDock->GetSide();
    float caps = fLeadingCapSize + fTrailingCapSize;
    if (fHorizontal) {
        SetVAlign(side == ZFWidgetDock::kTop ? kAlignEnd : kAlignStart);
        float y = side == ZFWidgetDock::kTop ? 4 : 6;
        fScrollView->SetPosition(ZFPoint(5 + fLeadingCapSize, y));
        // Just the size across the strip is set here. The length along it is kept by the code that
        // adds, removes and lays out tiles, and must not be touched.
        fContentSize.height = kSlotHeight;
        fScrollView->SetHeight(kSlotHeight);
        fScrollView->SetWidth(std::max(0.0f, bounds.size.width - kMargin - caps));
    } else {
        SetHAlign(side == ZFWidgetDock::kLeft ? kAlignEnd : kAlignStart);
        float x = side == ZFWidgetDock::kLeft ? 3 : 5;
        fScrollView->SetPosition(ZFPoint(x, 7 + fLeadingCapSize));
        fContentSize.width = kSlotWidth;
        fScrollView->SetWidth(kSlotWidth);
        fScrollView->SetHeight(std::max(0.0f, bounds.size.height - kMargin - caps));
    }
    PlaceControlGroups();
}

// An offset of 0 puts a group flush with its end of the view; an offset as large as the cap pushes
// it in under the strip. In a view 300 wide, a trailing offset of 30 puts that group's far edge at
// 270, and it slides out to 300 as the offset falls to 0.
void ZFWidgetDockView::PlaceControlGroups() {
    // CreateControls makes both groups and RemoveControls drops both, so between those calls there
    // is nothing to place, though the offsets keep their values for the next show.
    if (!fLeadingControls || !fTrailingControls)
        return;
    // The trailing group is aligned by its far edge, so that it slides out
    // from under the strip's end.
    ZFRect bounds = GetBounds();
    if (fHorizontal) {
        fLeadingControls->SetPosition(ZFPoint(fLeadingOffset, 0));
        fTrailingControls->SetPosition(
            ZFPoint(bounds.origin.x + bounds.size.width - fTrailingOffset, 0));
    } else {
        fLeadingControls->SetPosition(ZFPoint(0, fLeadingOffset));
        fTrailingControls->SetPosition(
            ZFPoint(0, bounds.origin.y + bounds.size.height - fTrailingOffset));
    }
}

// Along the strip the size comes from fContentSize, not from the tiles themselves, so tiles still
// growing already count in full and tiles fading out no longer count.
ZFSize ZFWidgetDockView::GetNaturalSize() {
    LoadBackground();
    ZFSize scroll = fScrollView->GetNaturalSize();
    float caps = kMargin + fLeadingCapSize + fTrailingCapSize;
    if (fHorizontal)
        return ZFSize(fContentSize.width + caps, std::max(scroll.height, BackgroundSize().height));
    return ZFSize(std::max(scroll.width, BackgroundSize().width), fContentSize.height + caps);
}

ZFSize ZFWidgetDockView::BackgroundSize() {
    LoadBackground();
    return fBackground ? fBackground->GetNaturalSize() : ZFSize();
}

// Leaves room for one slot even when there are no tiles, so the empty glyph has a place to stand.
// It depends on the caps and the background, and so has to be run again when the side changes.
void ZFWidgetDockView::UpdateMinSize() {
    ZFSize background = BackgroundSize();
    float caps = fLeadingCapSize + fTrailingCapSize + kMargin;
    if (fHorizontal)
        SetMinSize(ZFSize(kSlotWidth + caps, background.height));
    else
        SetMinSize(ZFSize(background.width, kSlotHeight + caps));
}

// Works out how many whole tiles fit, then cuts the maximum size down to exactly that many. With
// 1000 available, fixed parts of 100 and tiles of 80, 900 / 80 gives 11 tiles and a maximum of
// 980. Running it again on 980 gives 11 once more. The maximum has to be set beforehand, and the
// page count is left for UpdatePageCount.
void ZFWidgetDockView::UpdatePageCapacity() {
    ZFSize max = GetMaxSize();
    ZFSize tile = ZFWidgetDockItemView::GetTileSize();
    LoadBackground();
    float caps = kMargin + fLeadingCapSize + fTrailingCapSize;
    float extent = fHorizontal ? max.width : max.height;
    float step = fHorizontal ? tile.width : tile.height;
    // A screen too small for one tile still shows one: a capacity of 0
    // would leave no page to show anything on.
    float n = step > 0 ? std::floor((extent - caps) / step) : 1;
    if (n < 1)
        n = 1;
    fItemsPerPage = static_cast<uint32_t>(n);
    if (fHorizontal)
        max.width = n * step + caps;
    else
        max.height = n * step + caps;
    SetMaxSize(max);
}

// Divides rounding up: 23 entries at 11 a page give (23 + 10) / 11 = 3 pages, and no entries still
// give one page. Tiles fading out count until they leave fEntries.
void ZFWidgetDockView::UpdatePageCount() {
    uint32_t perPage = std::max<uint32_t>(fItemsPerPage, 1);
    size_t count = fEntries.size();
    fPageCount = std::max<uint32_t>(1, static_cast<uint32_t>((count + perPage - 1) / perPage));
    // Pulls the page back into range but moves no tile; the caller has to lay the page out, as
    // EntriesCountChanged does.
    if (fCurrentPage > fPageCount)
        fCurrentPage = fPageCount;
    UpdatePagingControls();
}

void ZFWidgetDockView::SetCurrentPage(uint32_t page, bool animate) {
    // Pages count from 1, so asking for page 5 of 3 gives page 3, and 0 gives page 1. The clamp
    // needs a page count of at least 1, which UpdatePageCount sees to.
    page = std::clamp<uint32_t>(page, 1, fPageCount);
    if (page == fCurrentPage)
        return;
    fCurrentPage = page;
    LayoutPage(animate);
    UpdatePagingControls();
}

// All pages lie on one long strip, and turning a page shifts every tile by whole pages, leaving
// those of other pages outside the scroll view. The content length is counted anew on the way,
// which also corrects whatever adding and removing had left in it.
void ZFWidgetDockView::LayoutPage(bool animate) {
    float page = static_cast<float>(fCurrentPage - 1);
    float perPage = static_cast<float>(fItemsPerPage);
    if (fHorizontal) {
        fContentSize = ZFSize(0, kSlotHeight);
        // Each earlier page pushes the first tile back by its slots: on page 3 with 11 tiles a
        // page it starts 22 slots before the scroll view's edge.
        float x = -(kSlotWidth * perPage * page);
        for (const auto& entry : fEntries) {
            ZFWidgetDockItemView* tile = entry->tile;
            tile->SetHAlign(kAlignStart);
            tile->SetVAlign(kAlignCenter);
            // The tile is aligned by its centre across the strip, so its position there is the
            // middle of the slot and not its top.
            float y = std::floor(0.5f * kSlotHeight);
            if (animate)
                MoveEntry(entry, x, y, -1);
            else
                tile->SetPosition(ZFPoint(x, y));
            // The natural width is used, not the present one, so a tile that is still growing gets
            // its full place from the start and its neighbours need not move again.
            float w = tile->GetNaturalSize().width;
            x += w;
            // A tile fading out still holds its place but has left the
            // content already.
            if (!entry->removing)
                fContentSize.width += w;
        }
    } else {
        fContentSize = ZFSize(kSlotWidth, 0);
        float y = -(kSlotHeight * perPage * page);
        for (const auto& entry : fEntries) {
            ZFWidgetDockItemView* tile = entry->tile;
            tile->SetHAlign(kAlignCenter);
            tile->SetVAlign(kAlignStart);
            float x = std::floor(0.5f * kSlotWidth);
            if (animate)
                MoveEntry(entry, x, y, -1);
            else
                tile->SetPosition(ZFPoint(x, y));
            float h = tile->GetNaturalSize().height;
            y += h;
            if (!entry->removing)
                fContentSize.height += h;
        }
    }
    SetNeedsDisplay(true);
}

// While a resize runs, the present size is just a step on the way. UpdateSize needs the size the
// strip is heading for, to tell whether a new resize is called for.
ZFSize ZFWidgetDockView::GetTargetSize() {
    if (fResizeAnimation && !fResizeAnimation->IsDone())
        return fTargetSize;
    return GetSize();
}

// Given to the resize animation as its setter. Steps fall between whole sizes, so 123.7 becomes
// 123 and the strip's end stays on a whole coordinate while it moves.
void ZFWidgetDockView::SetSizeFloored(float width, float height) {
    SetWidth(std::floor(width));
    SetHeight(std::floor(height));
}

// Brings the strip to the length of its content plus the fixed parts, within the limits. With a
// minimum of 120 and a maximum of 980, a wanted 1500 becomes 980 and a wanted 60 becomes 120. It
// reads fContentSize, so callers have to bring that up to date first.
void ZFWidgetDockView::UpdateSize(bool animate) {
    ZFSize min = GetMinSize(), max = GetMaxSize();
    ZFSize background = BackgroundSize();
    float caps = fLeadingCapSize + fTrailingCapSize + kMargin;
    ZFSize wanted = fHorizontal ? ZFSize(caps + fContentSize.width, background.height)
                                : ZFSize(background.width, caps + fContentSize.height);
    // The lower limit is tested first and wins even over a smaller upper one; an upper limit of 0
    // or less means no limit.
    auto clamp = [](float lo, float hi, float v) {
        if (lo > v)
            return lo;
        return hi > 0 ? std::min(hi, v) : v;
    };
    ZFSize size(clamp(min.width, max.width, wanted.width),
                clamp(min.height, max.height, wanted.height));
    // Tested against the target, so repeated calls during a resize to the same size leave it
    // running and do not restart its easing.
    if (GetTargetSize() == size)
        return;
    if (animate) {
        // The new animation starts from the present size, so a resize cut short goes on from where
        // it stands without a jump.
        if (fResizeAnimation)
            fResizeAnimation->Kill();
        fTargetSize = size;
        fResizeAnimation = ZFResizeAnimation<ZFWidgetDockView>::Make(
            ZRK::SmartPtr<ZFWidgetDockView>::make_ref(this), GetSize(), size, DefaultDuration(),
            ZFAnimation::kEaseOut, &ZFWidgetDockView::SetSizeFloored);
        // The animation holds the view: the view lets go of it at the end.
        fResizeAnimation->SetDoneCallback(
            [](const ZRK::SmartPtr<ZFAnimation>& animation, void* view) {
                auto* self = static_cast<ZFWidgetDockView*>(view);
                // Compared first, so that the end of an animation already replaced does not drop
                // the one that took its place.
                if (self->fResizeAnimation.get() == animation.get())
                    self->fResizeAnimation = nullptr;
            },
            this);
        StartAnimation(fResizeAnimation);
    } else {
        // Reorient comes this way and has already ended any running resize through
        // FinishAnimations, so nothing goes on changing the size set here.
        SetHeight(size.height);
        SetWidth(size.width);
    }
}

void ZFWidgetDockView::FlushWindow() {
    if (ZFViewWindow* window = GetWindow())
        window->UpdateIfNeeded(false);
}

// The whole rectangle takes the pointer, far edges included, whatever is drawn at that spot; the
// ends where the controls slide are part of it even when empty.
bool ZFWidgetDockView::HitTest(float x, float y) {
    ZFRect b = GetBounds();
    return x >= b.origin.x && y >= b.origin.y && x <= b.origin.x + b.size.width &&
           y <= b.origin.y + b.size.height;
}

void ZFWidgetDockView::Draw(ZFGraphicsContext& context) {
    LoadBackground();
    if (!fBackground)
        return;
    // The background covers the strip and as much of the two ends as the
    // control groups have slid in.
    ZFRect b = GetBounds();
    // With offsets of 20 and 30 in a view 300 wide, the background starts at 20 and is 250 long.
    // As the offsets fall to 0 it grows out to both ends along with the buttons.
    if (fHorizontal) {
        b.origin.x += fLeadingOffset;
        b.size.width -= fLeadingOffset + fTrailingOffset;
    } else {
        b.origin.y += fLeadingOffset;
        b.size.height -= fLeadingOffset + fTrailingOffset;
    }
    // A view still smaller than its hidden caps leaves nothing, or less than nothing, to draw.
    if (b.size.width <= 0 || b.size.height <= 0)
        return;
    // LayoutControls sized the pieces for the full view; they are sized again here because the
    // part covered changes with every step of the controls.
    fBackground->SetSize(b.size.width, b.size.height);
    fBackground->Draw(context, b.origin.x, b.origin.y, 1.0f);
    // The end pieces fade with the controls they frame.
    if (fHorizontal) {
        if (fLeadingOverlay)
            context.DrawImageAt(fLeadingOverlay, b.origin.x, 0, fControlsAlpha);
        // Set back from the background's end by its own width, so the piece finishes exactly where
        // the background does and travels with it.
        if (fTrailingOverlay)
            context.DrawImageAt(fTrailingOverlay,
                                b.origin.x + b.size.width - fTrailingOverlay->GetSize().width, 0,
                                fControlsAlpha);
    } else if (fTrailingOverlay) {
        context.DrawImageAt(fTrailingOverlay, 0,
                            b.origin.y + b.size.height - fTrailingOverlay->GetSize().height,
                            fControlsAlpha);
    }
}

// ---------------------------------------------------------------- entries

ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>
ZFWidgetDockView::FindEntry(const ZRK::SmartPtr<ZFWidget>& widget) {
    // Looks up by the widget object itself and gives null when the strip has no tile for it.
    // RemoveItemTile has to search by path instead, since its widget may be another object.
    auto found = fEntryMap.find(widget.get());
    return found == fEntryMap.end() ? nullptr : found->second;
}

// Takes the mapping away just when it still leads to this entry, so an entry that has since been
// put under the same widget keeps its place.
void ZFWidgetDockView::Unmap(const ZRK::SmartPtr<ViewInfo>& entry) {
    auto mapped = fEntryMap.find(entry->item->widget.get());
    if (mapped != fEntryMap.end() && mapped->second == entry)
        fEntryMap.erase(mapped);
}

// Every animated change of place goes through here, which keeps at most one move for each entry. A
// duration of -1 stands for the default. The goal is kept in the entry, because later shifts are
// worked out from it and not from where the tile happens to be.
void ZFWidgetDockView::MoveEntry(const ZRK::SmartPtr<ViewInfo>& entry, float x, float y,
                                 int32_t durationMs) {
    Stop(entry->moveAnimation);
    // Read after the old move is stopped, so a tile already standing at the goal needs no
    // animation. GetEntryPosition then finds no move and reads the tile's own place.
    ZFPoint from = entry->tile->GetPosition();
    if (from.x == x && from.y == y)
        return;
    if (durationMs == -1)
        durationMs = DefaultDuration();
    entry->target = ZFPoint(x, y);
    auto move = MoveAnimation::Make(this, entry, x, y, durationMs);
    entry->moveAnimation = move;
    StartAnimation(move);
}

// Gives the place a tile is heading for. If a tile at 100 is moving to 180 and a new neighbour
// needs 80 more, the shift has to start from 180 and end at 260; counted from the present place,
// the two shifts would overlap.
ZFPoint ZFWidgetDockView::GetEntryPosition(const ZRK::SmartPtr<ViewInfo>& entry) {
    if (entry->moveAnimation && !entry->moveAnimation->IsDone())
        return entry->target;
    return entry->tile->GetPosition();
}

void ZFWidgetDockView::StartAnimation(const ZRK::SmartPtr<ZFAnimation>& animation) {
    // The owner's pointer, such as the entry's or the overlay's, is set whether the animation is
    // queued or started, so it can be killed while it still waits in the batch.
    if (fBatching) {
        fBatchAnimations.push_back(animation);
        return;
    }
    if (ZFAnimator* animator = ZFAnimator::GetCurrent())
        animator->Start(animation);
}

// The dock calls a plain function, and the context given at registration leads back to the view.
// The item arrives by value, so it is held for as long as the event is handled.
void ZFWidgetDockView::DockListener(uint32_t event, ZRK::SmartPtr<ZFWidgetDockItem> item,
                                    void* context) {
    static_cast<ZFWidgetDockView*>(context)->OnDockEvent(event, item);
}

// Turns the model's events into changes of the strip. Between the two display mode events the
// items come and go one by one, but their animations are held back so that the whole switch plays
// as one.
void ZFWidgetDockView::OnDockEvent(uint32_t event, const ZRK::SmartPtr<ZFWidgetDockItem>& item) {
    // The tile of an item's widget, for the events about one widget.
    auto entryOf = [&]() -> ZRK::SmartPtr<ViewInfo> {
        return item && item->widget ? FindEntry(item->widget) : nullptr;
    };
    auto overlayShows = [&](const ZRK::SmartPtr<ViewInfo>& entry) {
        // Compares widgets and not tiles, and is false when no overlay is up.
        return fOverlayView && fOverlayView->GetWidget().get() == entry->item->widget.get();
    };
    switch (event) {
    case ZFWidgetDock::kItemAdded:
        AddItemTile(item);
        break;
    case ZFWidgetDock::kItemRemoved:
        if (!fBatching) {
            RemoveItemTile(item);
        } else if (ZRK::SmartPtr<ViewInfo> entry = entryOf()) {
            // Nothing moves yet: the switch back fades them out together.
            if (std::find(fPendingRemovals.begin(), fPendingRemovals.end(), entry) ==
                fPendingRemovals.end())
                fPendingRemovals.push_back(entry);
        }
        break;
    case ZFWidgetDock::kItemStarted:
        if (ZRK::SmartPtr<ViewInfo> entry = entryOf())
            entry->tile->SetRunning(true);
        break;
    case ZFWidgetDock::kItemEnded:
        if (ZRK::SmartPtr<ViewInfo> entry = entryOf()) {
            // The overlay's buttons are meant for a running widget, as PlaceOverlay shows them for
            // no other, so they fade once the widget ends.
            if (overlayShows(entry))
                HideOverlay(true);
            entry->tile->SetRunning(false);
        }
        break;
    case ZFWidgetDock::kItemVisibilityChanged:
        if (ZRK::SmartPtr<ViewInfo> entry = entryOf())
            if (overlayShows(entry))
                fOverlayView->RefreshMode();
        break;
    case ZFWidgetDock::kAnchorChanged:
        Reorient();
        break;
    case ZFWidgetDock::kAutoHideChanged:
        // Turning hiding off drops a timer that would still have hidden the dock. Turning it on
        // hides the dock at once if the pointer is elsewhere; with the pointer inside, it waits
        // for HandleMouseExit.
        if (!fDock->IsAutoHide()) {
            fAutoHideTimer = nullptr;
        } else if (!fMouseInside) {
            HideOverlay(true);
            if (auto* window = dynamic_cast<ZFWidgetDockWindow*>(GetWindow()))
                window->AutoHide(true);
        }
        UpdateControlsShown(true);
        break;
    case ZFWidgetDock::kDisplayModeWillChange:
        EnterBatching();
        break;
    case ZFWidgetDock::kDisplayModeChanged:
        LeaveBatching();
        break;
    case ZFWidgetDock::kCalloutChanged:
        UpdateControlsShown(true);
        break;
    default:
        // Always on top and the display are the window's.
        break;
    }
}

void ZFWidgetDockView::EnterBatching() {
    // Set before the overlay is hidden, so its fade joins the batch and plays together with the
    // tiles.
    fBatching = true;
    HideOverlay(true);
    ZFEngine::Get()->PlayDockSound(ZFString(fDock->GetDisplayMode() == ZFWidgetDock::kAllWidgets
                                                ? "enterconfigmode.wav"
                                                : "exitconfigmode.wav"));
}

// Ends a switch in one of two ways. Going to all widgets, the queued arrivals simply play. Going
// back, there are two batches in turn: first the leaving tiles fade where they stand, then the
// rest close up and the strip shrinks. The entries are taken out between the two, so that the
// layout of the second counts just those that stay.
void ZFWidgetDockView::LeaveBatching() {
    bool all = fDock->GetDisplayMode() == ZFWidgetDock::kAllWidgets;
    if (fShowAllButton)
        fShowAllButton->SetChecked(all);
    if (all) {
        // Cleared before the batch runs, so that anything started while it plays goes straight to
        // the animator and does not wait in a queue that nobody empties.
        fBatching = false;
        RunBatch();
        UpdatePageCount();
        UpdatePagingControls();
        ShowAllToolTip();
        return;
    }
    // Every tile of a widget that no longer shows fades out with the others.
    for (const auto& entry : fPendingRemovals) {
        // A tile on its way out must not be clicked or hovered during the fade.
        entry->tile->SetAcceptsMouse(false);
        // A plain fade on the tile, not the entry's own removal fade: the entries are taken out by
        // the loop below, once all of them have faded.
        fBatchAnimations.push_back(ZFFadeAnimation<ZFView>::Make(
            ZRK::SmartPtr<ZFView>::make_ref(entry->tile), entry->tile->GetOpacity(), 0,
            static_cast<uint64_t>(Duration(250)), ZFAnimation::kEaseLinear));
    }
    RunBatch();
    std::vector<ZRK::SmartPtr<ViewInfo>> removals;
    // Emptied before the loop, so a removal reported from here on gathers in a fresh list and does
    // not disturb the one being walked.
    removals.swap(fPendingRemovals);
    for (const auto& entry : removals) {
        Unmap(entry);
        auto at = std::find(fEntries.begin(), fEntries.end(), entry);
        // An entry may have left the strip another way since it was noted, and then needs nothing
        // more than its mapping gone.
        if (at == fEntries.end())
            continue;
        if (fHoveredTile == entry->tile)
            HideOverlay(false);
        // A move begun before the switch (a page turn) would go on driving
        // a tile the view no longer knows, past the view's own end.
        Stop(entry->moveAnimation);
        Stop(entry->animation);
        entry->tile->RemoveFromSuperview();
        fEntries.erase(at);
    }
    // Fewer tiles mean fewer pages, so the strip goes back to its start; the page count that
    // follows then has no page to pull back.
    fCurrentPage = 1;
    if (fEntries.empty())
        ShowEmptyGlyph();
    UpdatePageCount();
    UpdatePagingControls();
    // Batching is still on, so the moves and the resize gather here and start together in the
    // second batch.
    LayoutPage(true);
    UpdateSize(true);
    fBatching = false;
    RunBatch();
    ShowAllToolTip();
}

void ZFWidgetDockView::FlushWindowPass(void* view) {
    static_cast<ZFWidgetDockView*>(view)->FlushWindow();
}

// Takes the queue over before running it, which lets new animations gather for a later batch
// meanwhile. LeaveBatching counts on the batch being over when this returns, since it then removes
// the faded tiles. The window is brought up to date on the way through FlushWindowPass.
void ZFWidgetDockView::RunBatch() {
    std::vector<ZRK::SmartPtr<ZFAnimation>> batch;
    batch.swap(fBatchAnimations);
    ZFAnimator::RunUntilDone(batch, &FlushWindowPass, this);
}

// Rebuilds everything that depends on the side. Nothing here is animated, and each step uses the
// one before it: the orientation picks the caps, the caps give the offsets and minimum size, the
// page layout gives the content length, and the strip's size comes from that length.
void ZFWidgetDockView::Reorient() {
    fHorizontal = fDock->IsHorizontal();
    // Running moves have to end first: LayoutPage sets the tiles directly without stopping a move,
    // and a move still running would carry its tile back to a place on the old side.
    FinishAnimations();
    // The buttons' pictures, places and alignment are chosen for one side when they are made, so
    // shown controls are taken down here and built again at the end if they are due.
    SetControlsShown(false, false);
    HideOverlay(false);
    MeasureCaps();
    // The controls count as hidden.
    fLeadingOffset = fLeadingCapSize;
    fTrailingOffset = fTrailingCapSize;
    fBackground = nullptr;
    LoadBackground();
    if (auto* window = dynamic_cast<ZFWidgetDockWindow*>(GetWindow()))
        window->Place();
    UpdateMinSize();
    PlaceEmptyGlyph();
    // The strip starts again from its first tile, and the page state with
    // it, so that the paging buttons do not name a page that is not shown.
    fCurrentPage = 1;
    UpdatePageCount();
    LayoutPage(false);
    LayoutControls();
    UpdateSize(false);
    // Comes after the page count is known, because building the controls decides there whether
    // paging buttons are needed.
    UpdateControlsShown(false);
}

// Puts every tile at once into the state its animations were leading to: moved ones at their goal,
// growing ones at full size, leaving ones gone. The content length needs no change for the leaving
// ones, as it shrank when their fade began.
void ZFWidgetDockView::FinishAnimations() {
    // Walked by index because entries are erased on the way. After an erase the next entry stands
    // at the same index, so the loop goes on without counting up.
    for (size_t i = 0; i < fEntries.size();) {
        ZRK::SmartPtr<ViewInfo> entry = fEntries[i];
        ZFWidgetDockItemView* tile = entry->tile;
        if (entry->moveAnimation) {
            entry->moveAnimation->Kill();
            entry->moveAnimation = nullptr;
            tile->SetPosition(entry->target);
        }
        if (entry->animation) {
            entry->animation->Kill();
            entry->animation = nullptr;
            if (entry->removing) {
                tile->SetOpacity(0);
                entry->removing = false;
                // Done while the entry is still in the list, since the width of the gap is read
                // from the entry at this index.
                CloseGapAfter(i, false);
                if (fHoveredTile == tile)
                    HideOverlay(false);
                tile->RemoveFromSuperview();
                Unmap(entry);
                fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // The killed reveal cannot finish its work, so its end is carried out here: full size,
            // full opacity and the mouse accepted again.
            ZFSize natural = tile->GetNaturalSize();
            tile->SetWidth(natural.width);
            tile->SetHeight(natural.height);
            tile->SetOpacity(255);
            OnEntryShown(entry);
        }
        ++i;
    }
    if (fResizeAnimation) {
        fResizeAnimation->Kill();
        fResizeAnimation = nullptr;
        SetWidth(fTargetSize.width);
        SetHeight(fTargetSize.height);
    }
}

// A tile refuses the mouse from its creation, or from the start of its fade-out, until its reveal
// has ended here.
void ZFWidgetDockView::OnEntryShown(const ZRK::SmartPtr<ViewInfo>& entry) {
    entry->tile->SetAcceptsMouse(true);
    entry->animation = nullptr;
}

// Gives the place along the strip of the very first tile while the current page shows. With a slot
// of 80 and 11 tiles a page, page 3 gives -(80 * 11 * 2) = -1760, and page 1 gives 0.
float ZFWidgetDockView::PageOrigin() const {
    float slot = fHorizontal ? kSlotWidth : kSlotHeight;
    return -(slot * static_cast<float>(fItemsPerPage) * static_cast<float>(fCurrentPage - 1));
}

// Gives an item its tile, either by bringing back one that is fading out or by making a new one at
// its place in name order. For a new one the content length, the entry list, the page count, the
// gap and the reveal follow in that order, as each relies on what came before.
void ZFWidgetDockView::AddItemTile(const ZRK::SmartPtr<ZFWidgetDockItem>& item) {
    if (!item || !item->widget)
        return;
    RemoveEmptyGlyph();
    if (ZRK::SmartPtr<ViewInfo> entry = FindEntry(item->widget)) {
        // Still in the strip: a tile on its way out comes back where it
        // stands, with the hover overlay again; one present stays as it is.
        if (entry->removing) {
            entry->hidden = false;
            // Its length left the content when its removal started.
            fContentSize =
                AlongSize(fContentSize, Along(fContentSize) + Along(entry->tile->GetNaturalSize()));
            RevealEntry(entry);
            UpdateSize(true);
        }
        return;
    }
    auto entry = ZRK::SmartPtr<ViewInfo>(new ViewInfo());
    entry->item = item;
    ZFWidgetDockItemView* tile = new ZFWidgetDockItemView(item);
    entry->tile = tile;
    tile->SetOpacity(0);
    tile->SetAcceptsMouse(false);
    // Starting from nothing is what makes RevealEntry choose the growing animation and not a plain
    // fade.
    tile->SetWidth(0);
    tile->SetHeight(0);
    fScrollView->AddSubview(tile);
    fEntryMap[item->widget.get()] = entry;

    // Centred across the strip.
    ZFPoint across;
    if (fHorizontal) {
        tile->SetHAlign(kAlignStart);
        tile->SetVAlign(kAlignCenter);
        across = ZFPoint(0, std::floor(0.5f * kSlotHeight));
    } else {
        tile->SetHAlign(kAlignCenter);
        tile->SetVAlign(kAlignStart);
        across = ZFPoint(std::floor(0.5f * kSlotWidth), 0);
    }
    const float length = Along(tile->GetNaturalSize());
    // Counted before the gap is opened, because OpenGapAt ends by resizing the strip to this
    // length.
    fContentSize = AlongSize(fContentSize, Along(fContentSize) + length);

    // By display name, behind every tile of the same name. The tile shows
    // first behind the tiles as they stand now (a growing one counts with
    // its current length) and goes to where it stands once they are at rest.
    // Both count from the first tile's place on the page shown.
    ZFString name = item->widget->GetWidgetName(false);
    float start = PageOrigin();
    float target = start;
    size_t index = 0;
    for (; index < fEntries.size(); ++index) {
        const ZRK::SmartPtr<ViewInfo>& e = fEntries[index];
        if (name < e->item->widget->GetWidgetName(false))
            break;
        // If one tile before it is at rest with a length of 80 and the next has grown to 30 of its
        // 80, the new tile first appears 110 behind the page origin and travels to 160, where it
        // belongs once the other is fully grown.
        start += Along(e->tile->GetSize());
        target = Along(GetEntryPosition(e)) + Along(e->tile->GetNaturalSize());
    }
    fEntries.insert(fEntries.begin() + static_cast<std::ptrdiff_t>(index), entry);
    tile->SetPosition(AlongPoint(across, start));
    ZFPoint to = AlongPoint(across, target);
    MoveEntry(entry, to.x, to.y, -1);
    // Called after the entry is in the list, so that the new tile counts; a further page just
    // brings the paging buttons and leaves the current page as it is.
    EntriesCountChanged();
    OpenGapAt(entry, index + 1);
    RevealEntry(entry);
}

// Moves every tile from the given index on by the new tile's full length. The shifts start from
// where tiles are heading, so several tiles added in quick succession add up correctly.
void ZFWidgetDockView::OpenGapAt(const ZRK::SmartPtr<ViewInfo>& entry, size_t index) {
    float length = Along(entry->tile->GetNaturalSize());
    for (size_t i = index; i < fEntries.size(); ++i) {
        const ZRK::SmartPtr<ViewInfo>& e = fEntries[i];
        ZFPoint heading = GetEntryPosition(e);
        ZFPoint to = AlongPoint(heading, Along(heading) + length);
        MoveEntry(e, to.x, to.y, -1);
    }
    UpdateSize(true);
}

// The reverse of OpenGapAt: tiles behind the index move back by that entry's natural length. The
// entry therefore has to be in the list still when this is called. The strip's size is left to the
// caller, and an index past the end does nothing.
void ZFWidgetDockView::CloseGapAfter(size_t index, bool animate) {
    if (index >= fEntries.size())
        return;
    float length = Along(fEntries[index]->tile->GetNaturalSize());
    for (size_t i = index + 1; i < fEntries.size(); ++i) {
        const ZRK::SmartPtr<ViewInfo>& e = fEntries[i];
        ZFPoint heading = GetEntryPosition(e);
        ZFPoint to = AlongPoint(heading, Along(heading) - length);
        if (animate)
            MoveEntry(e, to.x, to.y, -1);
        else
            e->tile->SetPosition(to);
    }
}

// Brings a tile into view, whether new or caught on its way out. One already at its natural size
// just fades in from its present opacity; any other grows, which takes twice as long.
void ZFWidgetDockView::RevealEntry(const ZRK::SmartPtr<ViewInfo>& entry) {
    ZFWidgetDockItemView* tile = entry->tile;
    // The animation replaced never runs its end.
    if (entry->animation)
        entry->animation->Kill();
    entry->removing = false;
    ZRK::SmartPtr<ZFAnimation> reveal;
    if (tile->GetSize() == tile->GetNaturalSize()) {
        reveal = FadeAnimation::Make(this, entry, Duration(250), true);
    } else {
        // A tile whose growth was cut short by a removal has a size somewhere between, so its
        // growth starts over from no height.
        tile->SetHeight(0);
        reveal = HideShowAnimation::Make(this, entry, Duration(500));
    }
    entry->animation = reveal;
    StartAnimation(reveal);
}

void ZFWidgetDockView::RemoveItemTile(const ZRK::SmartPtr<ZFWidgetDockItem>& item) {
    if (!item || !item->widget)
        return;
    // By package: the model may have made a new widget object for it.
    ZFPath path = item->widget->GetWidgetPath();
    ZRK::SmartPtr<ViewInfo> entry;
    for (const auto& e : fEntries)
        if (e->item->widget->GetWidgetPath() == path) {
            entry = e;
            break;
        }
    // One already on its way out has left the content and the hover.
    if (entry && !entry->removing) {
        // The content gives up the tile's length at once, but the entry keeps its slot until the
        // fade ends; the strip is resized and the gap closed in RemoveEntryNow.
        fContentSize =
            AlongSize(fContentSize, Along(fContentSize) - Along(entry->tile->GetNaturalSize()));
        // Makes TrackMouse pass over the tile, so the pointer resting on it does not bring the
        // overlay back during the fade.
        entry->hidden = true;
        if (fOverlayView && fOverlayView->GetWidget().get() == entry->item->widget.get())
            HideOverlay(true);
        FadeOutEntry(entry);
    }
    // Asks the model and not the strip, because the last tile is still in fEntries while it fades.
    // The glyph lies below the tiles, so it appears from under it.
    if (fDock->GetItems().empty())
        ShowEmptyGlyph();
}

// Starts the removal fade; the entry stays in the strip, marked as removing, so that it can still
// be brought back by AddItemTile. Any reveal under way is killed first, and the fade goes on from
// the opacity it had reached.
void ZFWidgetDockView::FadeOutEntry(const ZRK::SmartPtr<ViewInfo>& entry) {
    entry->tile->SetAcceptsMouse(false);
    if (entry->animation) {
        entry->animation->Kill();
        entry->animation = nullptr;
    }
    // A tile that has not begun to appear has nothing to fade, so it leaves at once.
    if (entry->tile->GetOpacity() < 1) {
        RemoveEntryNow(entry);
        return;
    }
    auto fade = FadeAnimation::Make(this, entry, Duration(250), false);
    entry->removing = true;
    entry->animation = fade;
    StartAnimation(fade);
}

void ZFWidgetDockView::RemoveEntryNow(const ZRK::SmartPtr<ViewInfo>& entry) {
    // The caller's reference may live in the very animation or list that lets go of the entry
    // below, so one more is held until the end.
    auto keep = entry;
    if (fHoveredTile == entry->tile)
        HideOverlay(false);
    entry->tile->RemoveFromSuperview();
    // A fade-out that ends here holds itself for the rest of its step.
    entry->animation = nullptr;
    entry->removing = false;
    Stop(entry->moveAnimation);
    auto at = std::find(fEntries.begin(), fEntries.end(), entry);
    if (at == fEntries.end()) {
        UpdateSize(true);
        return;
    }
    // Run before the erase, since both the gap's width and the tiles to move are found from this
    // entry's index.
    CloseGapAfter(static_cast<size_t>(at - fEntries.begin()), true);
    Unmap(entry);
    fEntries.erase(std::find(fEntries.begin(), fEntries.end(), entry));
    EntriesCountChanged();
    UpdateSize(true);
}

// With 11 tiles a page, the twelfth leaving while page 2 shows drops the count to one page, and
// the view moves to page 1. When the current page stays, no layout is needed, because the gap code
// has moved the tiles.
void ZFWidgetDockView::EntriesCountChanged() {
    uint32_t page = fCurrentPage;
    UpdatePageCount();
    // The last page went: the one before it slides in.
    if (fCurrentPage != page)
        LayoutPage(true);
}

// ---------------------------------------------------------------- empty glyph

void ZFWidgetDockView::ShowEmptyGlyph() {
    if (fEmptyGlyph)
        return;
    fEmptyGlyph = new ZFImageButton(nullptr);
    fEmptyGlyph->SetNormalImage(LoadDockImage("Dock/nothing_running_add_glyph.png"));
    // It has no pressed picture: pressed, the normal one darkens.
    fEmptyGlyph->SetShadeWhenPressed(true);
    fEmptyGlyph->SetCommand(kEmptyGlyphCommand);
    PlaceEmptyGlyph();
    AddSubview(fEmptyGlyph);
    // Kept below the tiles, so one that is still fading out covers it.
    fEmptyGlyph->SetZOrder(-1);
}

void ZFWidgetDockView::PlaceEmptyGlyph() {
    if (!fEmptyGlyph)
        return;
    uint32_t side = fDock->GetSide();
    if (fHorizontal)
        fEmptyGlyph->SetPosition(
            ZFPoint(5 + fLeadingCapSize, side == ZFWidgetDock::kTop ? 4.0f : 6.0f));
    else
        fEmptyGlyph->SetPosition(
            ZFPoint(side == ZFWidgetDock::kLeft ? 3.0f : 5.0f, 5 + fLeadingCapSize));
}

void ZFWidgetDockView::RemoveEmptyGlyph() {
    if (!fEmptyGlyph)
        return;
    fEmptyGlyph->RemoveFromSuperview();
    fEmptyGlyph->Release();
    fEmptyGlyph = nullptr;
}

// ---------------------------------------------------------------- controls

void ZFWidgetDockView::LoadOverlayImages() {
    uint32_t side = fDock->GetSide();
    if (fHorizontal) {
        const char* folder =
            side == ZFWidgetDock::kTop ? "Dock/Horizontal/Top/" : "Dock/Horizontal/Bottom/";
        std::string base(folder);
        if (!fLeadingOverlay)
            fLeadingOverlay = LoadDockImage((base + "LeftOverlay.png").c_str());
        if (!fTrailingOverlay)
            fTrailingOverlay = LoadDockImage(
                (base + (fPageCount < 2 ? "RightOverlay1.png" : "RightOverlay3.png")).c_str());
    } else if (!fTrailingOverlay && fPageCount == 1) {
        fTrailingOverlay =
            LoadDockImage(side == ZFWidgetDock::kLeft ? "Dock/Vertical/Left/BottomUnderlay.png"
                                                      : "Dock/Vertical/Right/BottomUnderlay.png");
    }
}

// The button comes back with one reference, which the caller keeps until DropButton. It starts
// invisible, so that building the controls shows nothing before SetControlsShown has set their
// opacity.
ZFImageButton* ZFWidgetDockView::MakeButton(const char* normal, const char* pressed,
                                            const char* icon, const char* toolTip,
                                            int32_t command) {
    auto* button = new ZFImageButton(nullptr);
    button->SetNormalImage(LoadDockImage(normal));
    button->SetPressedImage(LoadDockImage(pressed));
    button->SetIcon(LoadDockImage(icon));
    button->SetToolTip(ZepGetLocalizedString(ZFString(toolTip)));
    button->SetCommand(command);
    button->SetVisible(false);
    return button;
}

// Takes the pointer itself by reference, so the member is null afterwards and CreateControls knows
// to build the button anew.
void ZFWidgetDockView::DropButton(ZFImageButton*& button) {
    if (!button)
        return;
    button->RemoveFromSuperview();
    button->Release();
    button = nullptr;
}

// Names what the next click will do, not the present state: while all widgets show, the text
// offers the running ones.
void ZFWidgetDockView::ShowAllToolTip() {
    if (fShowAllButton)
        fShowAllButton->SetToolTip(ZepGetLocalizedString(
            ZFString(fDock->GetDisplayMode() == ZFWidgetDock::kAllWidgets ? "show_running_tooltip"
                                                                          : "show_all_tooltip")));
}

// Builds whatever is missing and keeps the rest, so a show that interrupts a hide uses the buttons
// still there. The leading buttons are placed one after the other from the frame of the one
// before, which fixes their order: menu, search, show all.
void ZFWidgetDockView::CreateControls() {
    uint32_t side = fDock->GetSide();
    bool left = side == ZFWidgetDock::kLeft;
    if (!fLeadingControls) {
        fLeadingControls = new ZFContainerView();
        AddSubview(fLeadingControls);
        // Below the strip, so that a group pushed in by its cap is covered by the tiles' side of
        // the view.
        fLeadingControls->SetZOrder(-1);
    }
    if (!fTrailingControls) {
        fTrailingControls = new ZFContainerView();
        AddSubview(fTrailingControls);
        fTrailingControls->SetZOrder(-1);
        // The alignment is chosen once, when the group is made, which is one reason a change of
        // orientation has to drop the groups and not just move them.
        if (fHorizontal)
            fTrailingControls->SetHAlign(kAlignEnd);
        else
            fTrailingControls->SetVAlign(kAlignEnd);
    }
    if (!fMenuButton) {
        if (fHorizontal)
            fMenuButton = MakeButton("Dock/Horizontal/LeftButtonNormal.png",
                                     "Dock/Horizontal/LeftButtonPressed.png",
                                     "Dock/General/PreferenceOverlay.png", "dock_menu_tooltip", 0);
        else if (left)
            fMenuButton = MakeButton("Dock/Vertical/TopRectangularButtonNormal.png",
                                     "Dock/Vertical/TopRectangularButtonPressed.png",
                                     "Dock/General/PreferenceOverlay.png", "dock_menu_tooltip", 0);
        else
            fMenuButton = MakeButton("Dock/Vertical/TopLeftRoundedButtonNormal.png",
                                     "Dock/Vertical/TopLeftRoundedButtonPressed.png",
                                     "Dock/General/PreferenceOverlay.png", "dock_menu_tooltip", 0);
        fLeadingControls->AddSubview(fMenuButton);
        if (fHorizontal)
            fMenuButton->SetPosition(ZFPoint(0, side == ZFWidgetDock::kBottom ? 14 : 13));
        else
            fMenuButton->SetPosition(ZFPoint(left ? 0 : 1, 0));
    }
    // The dock menu is built afresh with the controls; its rows read the
    // model each time it opens.
    fMenuButton->SetMenuItems(ZFDockMenus::BuildDockMenu(this));
    // Read after the button has its picture and position, since the places of the next buttons are
    // counted from it.
    ZFRect menu = fMenuButton->GetFrame();
    if (!fSearchButton) {
        if (fHorizontal)
            fSearchButton = MakeButton(
                "Dock/Horizontal/LeftButtonNormal.png", "Dock/Horizontal/LeftButtonPressed.png",
                "Dock/General/SearchOverlay.png", "search_tooltip", kSearchCommand);
        else
            fSearchButton =
                MakeButton("Dock/Vertical/TopRectangularButtonNormal.png",
                           "Dock/Vertical/TopRectangularButtonPressed.png",
                           "Dock/General/SearchOverlay.png", "search_tooltip", kSearchCommand);
        fLeadingControls->AddSubview(fSearchButton);
        // In a horizontal dock the buttons are stacked; in a vertical one they stand side by side
        // and share one unit. A menu button at 0 and 30 wide puts the search button at 29.
        if (fHorizontal)
            fSearchButton->SetPosition(ZFPoint(0, menu.origin.y + menu.size.height));
        else
            fSearchButton->SetPosition(ZFPoint(menu.origin.x + menu.size.width - 1, 0));
    }
    ZFRect search = fSearchButton->GetFrame();
    if (!fShowAllButton) {
        const char* showAll = "Dock/General/AddOverlay.png";
        if (fHorizontal) {
            fShowAllButton = MakeButton("Dock/Horizontal/LeftButtonNormal.png",
                                        "Dock/Horizontal/LeftButtonPressed.png", showAll,
                                        "show_all_tooltip", kShowAllCommand);
            fShowAllButton->SetCheckedImage(LoadDockImage("Dock/Horizontal/LeftButtonOn.png"));
        } else if (left) {
            fShowAllButton = MakeButton("Dock/Vertical/TopRightRoundedButtonNormal.png",
                                        "Dock/Vertical/TopRightRoundedButtonPressed.png", showAll,
                                        "show_all_tooltip", kShowAllCommand);
            fShowAllButton->SetCheckedImage(
                LoadDockImage("Dock/Vertical/TopRightRoundedButtonOn.png"));
        } else {
            fShowAllButton = MakeButton("Dock/Vertical/TopRectangularButtonNormal.png",
                                        "Dock/Vertical/TopRectangularButtonPressed.png", showAll,
                                        "show_all_tooltip", kShowAllCommand);
            fShowAllButton->SetCheckedImage(LoadDockImage("Dock/Vertical/TopRightButtonOn.png"));
        }
        fShowAllButton->SetToggles(true);
        // Taken from the model, because the controls can be built while either display mode is on.
        fShowAllButton->SetChecked(fDock->GetDisplayMode() == ZFWidgetDock::kAllWidgets);
        ShowAllToolTip();
        fLeadingControls->AddSubview(fShowAllButton);
        // On the left both shared units are taken off in one go: widths of 30 and 30 give 58, the
        // same as counting on from the search button's frame at 29.
        if (fHorizontal)
            fShowAllButton->SetPosition(ZFPoint(0, search.origin.y + search.size.height));
        else if (left)
            fShowAllButton->SetPosition(ZFPoint(menu.size.width + search.size.width - 2, 0));
        else
            fShowAllButton->SetPosition(ZFPoint(search.origin.x + search.size.width - 1, 0));
    }
    if (!fHeadsUpButton) {
        if (fHorizontal)
            fHeadsUpButton = MakeButton(
                "Dock/Horizontal/RightButtonNormal.png", "Dock/Horizontal/RightButtonPressed.png",
                "Dock/General/HUDOverlay.png", "heads_up_tooltip", kHeadsUpCommand);
        else
            fHeadsUpButton =
                MakeButton("Dock/Vertical/RectangularButtonNormal.png",
                           "Dock/Vertical/RectangularButtonPressed.png",
                           "Dock/General/HUDOverlay.png", "heads_up_tooltip", kHeadsUpCommand);
        fTrailingControls->AddSubview(fHeadsUpButton);
        // The group's buttons are all as wide (or as high) as one another, so
        // the group's start is their common far edge's place.
        if (fHorizontal)
            fHeadsUpButton->SetPosition(ZFPoint(0, search.origin.y));
        else
            fHeadsUpButton->SetPosition(ZFPoint(search.origin.x, 0));
    }
    if (fPageCount > 1)
        CreatePagingButtons();
    LoadOverlayImages();
    PlaceControlGroups();
}

// Adds the paging buttons to controls that are already built, and does nothing before that. In a
// horizontal dock each lines up with a leading button: page up with the menu, page down with show
// all.
void ZFWidgetDockView::CreatePagingButtons() {
    if (!fTrailingControls || !fMenuButton || !fShowAllButton)
        return;
    uint32_t side = fDock->GetSide();
    // Buttons that arrive while the controls are on show have missed the pass that makes them
    // visible, so they copy the heads-up button. During a build that one is still hidden, and so
    // are they.
    bool visible = fHeadsUpButton && fHeadsUpButton->IsVisible();
    if (!fPageUpButton) {
        if (fHorizontal)
            fPageUpButton = MakeButton(
                "Dock/Horizontal/RightButtonNormal.png", "Dock/Horizontal/RightButtonPressed.png",
                "Dock/General/ScrollLeftOverlay.png", "page_up_tooltip", kPageUpCommand);
        else if (side == ZFWidgetDock::kLeft)
            fPageUpButton =
                MakeButton("Dock/Vertical/RectangularButtonNormal.png",
                           "Dock/Vertical/RectangularButtonPressed.png",
                           "Dock/General/ScrollUpOverlay.png", "page_up_tooltip", kPageUpCommand);
        else
            fPageUpButton =
                MakeButton("Dock/Vertical/BottomLeftRoundedButtonNormal.png",
                           "Dock/Vertical/BottomLeftRoundedButtonPressed.png",
                           "Dock/General/ScrollUpOverlay.png", "page_up_tooltip", kPageUpCommand);
        fTrailingControls->AddSubview(fPageUpButton);
        // The dock menu is built afresh with the controls; its rows read the
        // model each time it opens.
        fMenuButton->SetMenuItems(ZFDockMenus::BuildDockMenu(this));
        ZFRect menu = fMenuButton->GetFrame();
        fPageUpButton->SetPosition(fHorizontal ? ZFPoint(0, menu.origin.y) : ZFPoint(0, 0));
        fPageUpButton->SetVisible(visible);
    }
    if (!fPageDownButton) {
        if (fHorizontal)
            fPageDownButton = MakeButton(
                "Dock/Horizontal/RightButtonNormal.png", "Dock/Horizontal/RightButtonPressed.png",
                "Dock/General/ScrollRightOverlay.png", "page_down_tooltip", kPageDownCommand);
        else if (side == ZFWidgetDock::kRight)
            fPageDownButton = MakeButton("Dock/Vertical/RectangularButtonNormal.png",
                                         "Dock/Vertical/RectangularButtonPressed.png",
                                         "Dock/General/ScrollDownOverlay.png", "page_down_tooltip",
                                         kPageDownCommand);
        else
            fPageDownButton = MakeButton("Dock/Vertical/BottomRightRoundedButtonNormal.png",
                                         "Dock/Vertical/BottomRightRoundedButtonPressed.png",
                                         "Dock/General/ScrollDownOverlay.png", "page_down_tooltip",
                                         kPageDownCommand);
        fTrailingControls->AddSubview(fPageDownButton);
        ZFRect showAll = fShowAllButton->GetFrame();
        fPageDownButton->SetPosition(fHorizontal ? ZFPoint(0, showAll.origin.y)
                                                 : ZFPoint(showAll.origin.x, 0));
        fPageDownButton->SetVisible(visible);
    }
    // This can lead back here through AddPagingButtons, but both buttons exist by now, so it just
    // enables or disables them.
    UpdatePagingControls();
}

void ZFWidgetDockView::AddPagingButtons() {
    // The old end piece was made for a single page; LoadOverlayImages would keep it if it were not
    // cleared first.
    fTrailingOverlay = nullptr;
    CreatePagingButtons();
    LoadOverlayImages();
    SetNeedsDisplay(true);
}

void ZFWidgetDockView::RemovePagingButtons() {
    DropButton(fPageUpButton);
    DropButton(fPageDownButton);
    fTrailingOverlay = nullptr;
    LoadOverlayImages();
    SetNeedsDisplay(true);
}

void ZFWidgetDockView::UpdatePagingControls() {
    // Only while the controls are there: a show builds them for the pages of
    // its time.
    if (fTrailingControls) {
        // One button is enough to call for removal, while adding is called for unless both are
        // there, so a half-built pair is put right either way.
        bool present = fPageUpButton || fPageDownButton;
        if (fPageCount < 2 && present)
            RemovePagingButtons();
        else if (fPageCount >= 2 && !(fPageUpButton && fPageDownButton))
            AddPagingButtons();
    }
    // The first page has nothing before it and the last nothing after it; with a single page both
    // tests turn their button off.
    if (fPageUpButton)
        fPageUpButton->SetEnabled(fCurrentPage != 1);
    if (fPageDownButton)
        fPageDownButton->SetEnabled(fCurrentPage != fPageCount);
    if (fPager)
        fPager->SetCurrentPage(static_cast<int32_t>(fCurrentPage));
}

void ZFWidgetDockView::SetControlsLayout(float leading, float trailing, float alpha) {
    fLeadingOffset = leading;
    fTrailingOffset = trailing;
    PlaceControlGroups();
    SetControlsAlpha(alpha);
}

// The alpha runs from 0 to 1 and the groups take 0 to 255, so 0.5 becomes 127. The value is also
// kept, because Draw fades the end pieces with it, which is why the view has to be redrawn.
void ZFWidgetDockView::SetControlsAlpha(float alpha) {
    fControlsAlpha = alpha;
    int32_t opacity = static_cast<int32_t>(alpha * 255);
    if (fLeadingControls)
        fLeadingControls->SetOpacity(opacity);
    if (fTrailingControls)
        fTrailingControls->SetOpacity(opacity);
    SetNeedsDisplay(true);
}

// Works on whatever is there, in any state of the controls. The buttons leave before the groups
// that hold them. The offsets are left alone, so a caller that goes on using the view has to set
// them to the hidden state.
void ZFWidgetDockView::RemoveControls() {
    DropButton(fMenuButton);
    DropButton(fSearchButton);
    DropButton(fShowAllButton);
    DropButton(fHeadsUpButton);
    DropButton(fPageUpButton);
    DropButton(fPageDownButton);
    for (ZFContainerView** group : {&fLeadingControls, &fTrailingControls}) {
        if (!*group)
            continue;
        (*group)->RemoveFromSuperview();
        (*group)->Release();
        *group = nullptr;
    }
    fLeadingOverlay = nullptr;
    fTrailingOverlay = nullptr;
}

// The flag says where the controls are heading, not where they are: it changes when an animation
// starts. So the same request during an animation does nothing, while the opposite one stops it
// and turns it round.
void ZFWidgetDockView::SetControlsShown(bool show, bool animate) {
    if (fControlsShown == show)
        return;
    Stop(fControlsAnimation);
    if (show)
        CreateControls();
    auto showButtons = [this] {
        for (ZFImageButton* button : {fMenuButton, fSearchButton, fShowAllButton, fHeadsUpButton,
                                      fPageUpButton, fPageDownButton})
            if (button)
                button->SetVisible(true);
    };
    if (animate) {
        if (show) {
            // Set before the buttons become visible, as they would otherwise flash at their former
            // opacity before the first step.
            SetControlsAlpha(0);
            showButtons();
        }
        fControlsShown = show;
        fControlsAnimation = ButtonAnimation::Make(this, show, show ? 75 : 200);
        StartAnimation(fControlsAnimation);
        ZFEngine::Get()->PlayDockSound(ZFString(show ? "showcontrols.wav" : "hidecontrols.wav"));
    } else if (show) {
        SetControlsAlpha(1);
        showButtons();
        SetControlsLayout(0, 0, 1);
        fControlsShown = true;
    } else {
        // Without an animation the controls go for good, and the offsets return to the full caps,
        // so Draw leaves the ends bare and the next show starts from under the strip.
        RemoveControls();
        fLeadingOffset = fLeadingCapSize;
        fTrailingOffset = fTrailingCapSize;
        fControlsShown = false;
    }
    SetNeedsDisplay(true);
}

// The controls hide when three things hold together: the pointer is outside, the dock does not
// hide itself, and the callout is clear. A dock that hides itself keeps them up, as its whole
// window goes out of sight.
void ZFWidgetDockView::UpdateControlsShown(bool animate) {
    bool hide = !fMouseInside && !fDock->IsAutoHide() && fDock->IsCalloutClear();
    SetControlsShown(!hide, animate);
}

void ZFWidgetDockView::HandleMouseEnter(ZFEvent& event) {
    ZFView::HandleMouseEnter(event);
    if (fDock->IsAutoHide()) {
        // Coming onto a hidden dock starts a delay before it shows, so a pointer just passing by
        // does not bring it out. On a dock in view, entering cancels a hide that was waiting.
        if (IsWindowAutoHidden()) {
            fRevealPending = true;
            fAutoHideTimer = ZFTimer::Make(0.5, true, &AutoHideTimerFired, this);
        } else {
            fAutoHideTimer = nullptr;
        }
    }
    // Set before the controls are updated, as that decision reads it.
    fMouseInside = true;
    UpdateControlsShown(true);
}

void ZFWidgetDockView::HandleMouseExit(ZFEvent& event) {
    ZFView::HandleMouseExit(event);
    ClosePager();
    HideOverlay(true);
    if (fDock->IsAutoHide()) {
        // One timer serves both ways, and this flag tells it which. Leaving before the reveal came
        // turns the wait into one for hiding.
        fRevealPending = false;
        fAutoHideTimer = ZFTimer::Make(0.5, true, &AutoHideTimerFired, this);
    }
    fMouseInside = false;
    UpdateControlsShown(true);
}

void ZFWidgetDockView::HandleMouseMove(ZFEvent& event) {
    ZFView::HandleMouseMove(event);
    TrackMouse(event.fViewPt.x, event.fViewPt.y);
}

// Ends the wait begun by entering or leaving. Which of the two it was is read from the flag when
// the timer fires, not when it was made.
void ZFWidgetDockView::AutoHideTimerFired(const ZRK::SmartPtr<ZFTimer>& timer, void* view) {
    auto* self = static_cast<ZFWidgetDockView*>(view);
    // Each acts once; a newer timer has replaced (and so stopped) an older.
    timer->Stop();
    if (self->fAutoHideTimer.get() != timer.get())
        return;
    // The parameter may refer to the reference the view gives up on the next line, so the timer is
    // held until the function returns.
    auto keep = timer;
    self->fAutoHideTimer = nullptr;
    auto* window = dynamic_cast<ZFWidgetDockWindow*>(self->GetWindow());
    if (!self->fRevealPending) {
        self->HideOverlay(true);
        if (window)
            window->AutoHide(true);
    } else if (window) {
        window->AutoShow(true);
    }
}

bool ZFWidgetDockView::IsWindowAutoHidden() {
    auto* window = dynamic_cast<ZFWidgetDockWindow*>(GetWindow());
    return window && window->IsAutoHidden();
}

// ---------------------------------------------------------------- hover

void ZFWidgetDockView::TrackMouse(float px, float py) {
    ZFRect b = GetBounds();
    if (px < b.origin.x || py < b.origin.y || px > b.origin.x + b.size.width ||
        py > b.origin.y + b.size.height) {
        HideOverlay(true);
        StartPagerHideTimer();
        return;
    }
    // The search begins in the scroll view and not in this view, so the overlay lying on top of a
    // tile does not get in the way of finding it.
    ZFPoint inScroll = fScrollView->ConvertPointFromParent(ZFPoint(px, py));
    ZFWidgetDockItemView* tile = nullptr;
    // The view found may be a part of a tile, so the search climbs its parents until it meets a
    // tile or the scroll view.
    for (ZFView* v = fScrollView->FindViewAt(inScroll.x, inScroll.y, true); v && v != fScrollView;
         v = v->GetParent())
        if ((tile = dynamic_cast<ZFWidgetDockItemView*>(v)))
            break;
    if (tile) {
        ZRK::SmartPtr<ViewInfo> entry =
            tile->GetItem() ? FindEntry(tile->GetItem()->widget) : nullptr;
        // A tile on its way out, or one no longer known to the strip, counts as empty ground, and
        // an overlay over it fades.
        if (!entry || entry->hidden)
            tile = nullptr;
    }
    if (tile != fHoveredTile) {
        fHoveredTile = tile;
        if (tile) {
            ShowOverlay(tile);
            // A pointer that jumped from a page button straight onto a tile
            // has left the buttons all the same.
            if (fOverPagingButtons) {
                fOverPagingButtons = false;
                StartPagerHideTimer();
            }
            return;
        }
        // The pointer has left the tiles but may have gone straight to a paging button, so this
        // case goes on to the test below.
        HideOverlay(true);
    } else if (tile) {
        return;
    }
    bool over = false;
    if (fControlsShown && fPageUpButton && fPageDownButton && fTrailingControls) {
        for (ZFImageButton* button : {fPageUpButton, fPageDownButton}) {
            ZFRect r = button->GetFrame();
            // The buttons' frames are counted from their group, which itself slides, so the corner
            // is converted to this view before it is compared with the pointer.
            ZFPoint o = fTrailingControls->ConvertPointToParent(r.origin);
            if (px >= o.x && py >= o.y && px <= o.x + r.size.width && py <= o.y + r.size.height)
                over = true;
        }
    }
    if (over == fOverPagingButtons)
        return;
    fOverPagingButtons = over;
    if (over && fPageCount >= 2) {
        ShowPager();
        return;
    }
    StartPagerHideTimer();
}

ZFImageButton* ZFWidgetDockView::CreateBalloon() {
    auto* balloon = new ZFImageButton(nullptr);
    balloon->SetNormalImages(LoadDockImage("Dock/General/LeftBalloon.png"),
                             LoadDockImage("Dock/General/BalloonFill.png"),
                             LoadDockImage("Dock/General/RightBalloon.png"));
    balloon->SetTitleMargin(10);
    balloon->SetMinWidth(20);
    balloon->GetStyle()->SetProperty(ZFString("font-size"),
                                     ZFStyleValue(12.0, ZFStyleQuantity::kPx));
    balloon->GetStyle()->SetProperty(ZFString("font-weight"),
                                     ZFStyleValue(ZFStyleValue::kIdentifier, ZFString("bold")));
    return balloon;
}

// Shows the hover overlay for a tile, in two parts: the buttons are a subview over the tile, while
// the name balloon needs its own window because it lies outside the dock's. Both are made at the
// first hover and then moved from tile to tile until a fade-out ends.
void ZFWidgetDockView::ShowOverlay(ZFWidgetDockItemView* tile) {
    if (IsWindowAutoHidden())
        return;
    if (!fOverlayView) {
        fOverlayView = new ZFWidgetDockOverlayView(fDock);
        AddSubview(fOverlayView);
        fOverlayView->SetOpacity(0);
        fBalloon = CreateBalloon();
        fOverlayWindow = ZFWindow::Create();
        fOverlayWindow->CreateNativeWindow();
        fOverlayWindow->AddView(fBalloon);
        if (auto* window = dynamic_cast<ZFWindow*>(GetWindow()))
            if (ZFWindowGroup* group = window->GetWindowGroup())
                fOverlayWindow->SetWindowGroup(ZRK::SmartPtr<ZFWindowGroup>::make_ref(group));
        fOverlayWindow->SetDraggable(false);
        fOverlayWindow->SetOpacity(0);
        // Put on the screen at once but fully transparent; the fade below is what makes it appear.
        fOverlayWindow->SetVisibilityImmediately(ZFWindow::kShow);
        fOverlayWindow->SetFloating(true);
    }
    PlaceOverlay(tile);
    if (fOverlayFade)
        fOverlayFade->Kill();
    // Starts from the present opacity. An overlay fading out that has reached 120 climbs back from
    // 120 without a blink.
    fOverlayFade = FadeOverlayAnimation::Make(fOverlayWindow, fOverlayView,
                                              fOverlayView->GetOpacity(), 255, DefaultDuration());
    fOverlayFade->SetDoneCallback(&OverlayFaded, this);
    StartAnimation(fOverlayFade);
}

// Moves both parts to the given tile and gives them its item. It may run while they show, and
// leaves their opacity alone.
void ZFWidgetDockView::PlaceOverlay(ZFWidgetDockItemView* tile) {
    if (!fOverlayView || !tile)
        return;
    const ZRK::SmartPtr<ZFWidgetDockItem>& item = tile->GetItem();
    fOverlayView->SetItem(item, tile);
    ZRK::SmartPtr<ZFWidget> widget = item ? item->widget : nullptr;
    if (fBalloon && widget)
        fBalloon->SetTitle(widget->GetWidgetName(true));
    // A widget that is not running gets the balloon with its name but no buttons.
    fOverlayView->SetVisible(widget && widget->IsRunning());
    // The tile sits inside the scroll view, so its place goes through window coordinates into
    // those of this view. The overlay starts 2 before it each way: a tile at 50, 10 puts it at 48,
    // 8.
    ZFRect tileRect = tile->ConvertRectToWindow(tile->GetBounds());
    ZFPoint at = ConvertPointFromWindow(tileRect.origin);
    fOverlayView->SetPosition(ZFPoint(at.x - 2, at.y - 2));
    auto* window = dynamic_cast<ZFWindow*>(GetWindow());
    if (!window || !fOverlayWindow)
        return;
    ZFRect f = window->GetFrame();
    // Adding the window's origin gives the tile's place in the coordinates the balloon window is
    // positioned by.
    ZFRect t(tileRect.origin.x + f.origin.x, tileRect.origin.y + f.origin.y, tileRect.size.width,
             tileRect.size.height);
    auto trunc = [](float v) { return static_cast<int32_t>(v); };
    // The balloon hangs on the side of the dock that faces into the screen, centred on the tile.
    // For a top dock at y 0 and 70 high, a tile at x 100 and 80 wide gives an offset of 140 across
    // and 70 down. Bottom and right docks align the balloon by its far edge, so it grows away from
    // them.
    switch (fDock->GetSide()) {
    case ZFWidgetDock::kTop:
        fOverlayWindow->SetHAlign(kAlignCenter);
        fOverlayWindow->SetVAlign(kAlignStart);
        fOverlayWindow->SetHOffset(trunc(t.origin.x + 0.5f * t.size.width));
        fOverlayWindow->SetVOffset(trunc(f.origin.y + f.size.height));
        break;
    case ZFWidgetDock::kLeft:
        fOverlayWindow->SetHAlign(kAlignStart);
        fOverlayWindow->SetVAlign(kAlignCenter);
        fOverlayWindow->SetHOffset(trunc(f.origin.x + f.size.width));
        fOverlayWindow->SetVOffset(trunc(t.origin.y + 0.5f * t.size.height));
        break;
    case ZFWidgetDock::kBottom:
        fOverlayWindow->SetHAlign(kAlignCenter);
        fOverlayWindow->SetVAlign(kAlignEnd);
        fOverlayWindow->SetHOffset(trunc(t.origin.x + 0.5f * t.size.width));
        fOverlayWindow->SetVOffset(trunc(f.origin.y));
        break;
    default:
        fOverlayWindow->SetHAlign(kAlignEnd);
        fOverlayWindow->SetVAlign(kAlignCenter);
        fOverlayWindow->SetHOffset(trunc(f.origin.x));
        fOverlayWindow->SetVOffset(trunc(t.origin.y + 0.5f * t.size.height));
        break;
    }
    fOverlayWindow->SetNeedsDisplay();
}

// Fades the overlay out, with OverlayFaded taking it down at the end, or takes it down at once.
// Callers about to remove the tile under it use the second way, since a fade would leave the
// overlay holding on to that tile.
void ZFWidgetDockView::HideOverlay(bool animate) {
    if (!fOverlayView)
        return;
    if (fOverlayFade)
        fOverlayFade->Kill();
    fOverlayFade = nullptr;
    if (!animate) {
        DestroyOverlay();
        return;
    }
    fOverlayFade = FadeOverlayAnimation::Make(fOverlayWindow, fOverlayView,
                                              fOverlayView->GetOpacity(), 0, DefaultDuration());
    fOverlayFade->SetDoneCallback(&OverlayFaded, this);
    StartAnimation(fOverlayFade);
}

// Both directions of the fade end here, and the opacity tells them apart: 0 means it went out and
// can be destroyed, anything else means it is now fully shown.
void ZFWidgetDockView::OverlayFaded(const ZRK::SmartPtr<ZFAnimation>& animation, void* view) {
    auto* self = static_cast<ZFWidgetDockView*>(view);
    // An animation that has been replaced must not take down the overlay its successor is showing.
    if (self->fOverlayFade.get() != animation.get())
        return;
    auto keep = animation;
    self->fOverlayFade = nullptr;
    if (self->fOverlayView && self->fOverlayView->GetOpacity() == 0)
        self->DestroyOverlay();
}

// Takes both parts down. The overlay lets go of its item and tile first, and the balloon's window
// is closed before the view's own reference to the balloon is given back.
void ZFWidgetDockView::DestroyOverlay() {
    if (!fOverlayView)
        return;
    // The fade drives the window about to go.
    if (fOverlayFade)
        fOverlayFade->Kill();
    fOverlayFade = nullptr;
    fOverlayView->SetItem(nullptr, nullptr);
    fOverlayView->RemoveFromSuperview();
    fOverlayView->Release();
    fOverlayView = nullptr;
    if (fOverlayWindow) {
        fOverlayWindow->Close();
        fOverlayWindow = nullptr;
    }
    // Cleared so that a pointer still resting on the same tile counts as new to TrackMouse and
    // brings the overlay back.
    fHoveredTile = nullptr;
    if (fBalloon) {
        fBalloon->Release();
        fBalloon = nullptr;
    }
}

void ZFWidgetDockView::RefreshOverlay() {
    if (fOverlayView)
        fOverlayView->RefreshMode();
}

void ZFWidgetDockView::CloseFloatingWindows() {
    HideOverlay(false);
    fPagerHideTimer = nullptr;
    if (fPager) {
        fPager->Close();
        fPager = nullptr;
    }
}

// ---------------------------------------------------------------- page indicator

void ZFWidgetDockView::ShowPager() {
    fPagerHideTimer = nullptr;
    if (!fPager) {
        fPager = ZFDockPager::Make(fHorizontal, static_cast<int32_t>(fPageCount),
                                   static_cast<int32_t>(fCurrentPage));
        if (auto* window = dynamic_cast<ZFWindow*>(GetWindow()))
            if (ZFWindowGroup* group = window->GetWindowGroup())
                fPager->SetWindowGroup(ZRK::SmartPtr<ZFWindowGroup>::make_ref(group));
        PositionPager();
        fPager->SetVisibilityImmediately(ZFWindow::kShow);
    }
}

// A new timer replaces the one before, so the wait begins again each time; without an indicator
// there is nothing to wait for.
void ZFWidgetDockView::StartPagerHideTimer() {
    if (fPager)
        fPagerHideTimer = ZFTimer::Make(0.5, true, &PagerTimerFired, this);
}

void ZFWidgetDockView::PagerTimerFired(const ZRK::SmartPtr<ZFTimer>& timer, void* view) {
    auto* self = static_cast<ZFWidgetDockView*>(view);
    timer->Stop();
    if (self->fPagerHideTimer.get() != timer.get())
        return;
    // ClosePager drops the view's reference to this timer, which may be the one the parameter
    // refers to.
    auto keep = timer;
    self->ClosePager();
}

void ZFWidgetDockView::ClosePager() {
    if (!fPager)
        return;
    fPagerHideTimer = nullptr;
    fPager->Close();
    fPager = nullptr;
}

// Placed like the name balloon, but centred on the whole dock and 10 away from it. A top dock at x
// 200, y 0, 600 wide and 70 high gives 500 across and 80 down.
void ZFWidgetDockView::PositionPager() {
    auto* window = dynamic_cast<ZFWindow*>(GetWindow());
    if (!fPager || !window)
        return;
    ZFRect f = window->GetFrame();
    auto trunc = [](float v) { return static_cast<int32_t>(v); };
    switch (fDock->GetSide()) {
    case ZFWidgetDock::kTop:
        fPager->SetHAlign(kAlignCenter);
        fPager->SetVAlign(kAlignStart);
        fPager->SetHOffset(trunc(f.origin.x + 0.5f * f.size.width));
        fPager->SetVOffset(trunc(f.origin.y + f.size.height) + 10);
        break;
    case ZFWidgetDock::kLeft:
        fPager->SetHAlign(kAlignStart);
        fPager->SetVAlign(kAlignCenter);
        fPager->SetHOffset(trunc(f.origin.x + f.size.width) + 10);
        fPager->SetVOffset(trunc(f.origin.y + 0.5f * f.size.height));
        break;
    case ZFWidgetDock::kBottom:
        fPager->SetHAlign(kAlignCenter);
        fPager->SetVAlign(kAlignEnd);
        fPager->SetHOffset(trunc(f.origin.x + 0.5f * f.size.width));
        fPager->SetVOffset(trunc(f.origin.y) - 10);
        break;
    default:
        fPager->SetHAlign(kAlignEnd);
        fPager->SetVAlign(kAlignCenter);
        fPager->SetHOffset(trunc(f.origin.x) - 10);
        fPager->SetVOffset(trunc(f.origin.y + 0.5f * f.size.height));
        break;
    }
    fPager->SetNeedsDisplay();
}

void ZFWidgetDockView::RepositionPager() {
    if (fPager)
        PositionPager();
}

// ---------------------------------------------------------------- commands

void ZFWidgetDockView::SetUpdateInstaller(UpdateInstaller installer) {
    sUpdateInstaller = installer;
}

// Carries out a click on the overlay for the widget it lies over. It reports the command as
// handled in every case, including a click that arrives after the overlay has let go of its
// widget.
bool ZFWidgetDockView::HandleOverlayCommand(uint32_t code) {
    // Held locally through the call, because closing the widget can take down the overlay it was
    // read from.
    ZRK::SmartPtr<ZFWidget> widget = fOverlayView ? fOverlayView->GetWidget() : nullptr;
    if (!widget)
        return true;
    ZFEngine* engine = ZFEngine::Get();
    switch (code) {
    case ZFWidgetDockOverlayView::kCloseCode:
        engine->CloseWidget(widget);
        break;
    case ZFWidgetDockOverlayView::kHideCode:
        // With the option key down the widget closes instead.
        if (ZFEvent::IsModifierDown(ZFEvent::kOptionKey))
            engine->CloseWidget(widget);
        else
            engine->SetWidgetVisibility(widget, false);
        break;
    case ZFWidgetDockOverlayView::kShowCode:
        engine->SetWidgetVisibility(widget, true);
        break;
    case ZFWidgetDockOverlayView::kPreferencesCode:
        engine->ShowWidgetPreferences(widget);
        break;
    case ZFWidgetDockOverlayView::kUpdateCode:
        // A result above 0 counts as installed, and the item then gives up its pending update. The
        // entry is looked up after the installer has run, and may be gone by then.
        if (sUpdateInstaller && sUpdateInstaller(widget->GetID()) > 0)
            if (ZRK::SmartPtr<ViewInfo> entry = FindEntry(widget))
                entry->item->SetUpdate(nullptr);
        break;
    default:
        break;
    }
    return true;
}

// The overlay's four-character codes are compared as unsigned values and go to
// HandleOverlayCommand; the view's own button numbers follow in a second switch.
bool ZFWidgetDockView::HandleCommand(int32_t command, uint32_t modifiers) {
    (void)modifiers;
    ZFEngine* engine = ZFEngine::Get();
    switch (static_cast<uint32_t>(command)) {
    case ZFWidgetDockOverlayView::kCloseCode:
    case ZFWidgetDockOverlayView::kHideCode:
    case ZFWidgetDockOverlayView::kShowCode:
    case ZFWidgetDockOverlayView::kPreferencesCode:
        return HandleOverlayCommand(static_cast<uint32_t>(command));
    case ZFWidgetDockOverlayView::kUpdateCode:
        // With no overlay up there is no widget to update, so the command is left unhandled for
        // views further up.
        if (!fOverlayView)
            return false;
        return HandleOverlayCommand(static_cast<uint32_t>(command));
    default:
        break;
    }
    switch (command) {
    case kShowAllCommand:
        // Just the model is changed here. Its two display mode events come back through
        // OnDockEvent and do the rest, including the button's checked state.
        fDock->SetDisplayMode(fDock->GetDisplayMode() == ZFWidgetDock::kAllWidgets
                                  ? ZFWidgetDock::kRunningWidgets
                                  : ZFWidgetDock::kAllWidgets);
        break;
    case kHeadsUpCommand:
        engine->ToggleHeadsUp();
        break;
    case kPageUpCommand:
        // Page 1 stays page 1; the sound plays all the same.
        SetPage(fCurrentPage > 1 ? fCurrentPage - 1 : 1, true);
        engine->PlayDockSound(ZFString("page_up.wav"));
        break;
    case kPageDownCommand:
        SetPage(fCurrentPage + 1, true);
        engine->PlayDockSound(ZFString("page_down.wav"));
        break;
    case kSearchCommand: {
        ZFWindow* window = dynamic_cast<ZFWindow*>(GetWindow());
        ZFSearchHUD::Show(
            window ? window->GetDisplay() : nullptr,
            ZRK::SmartPtr<ZFWindowGroup>::make_ref(window ? window->GetWindowGroup() : nullptr));
        break;
    }
    case kEmptyGlyphCommand:
        // With something in the widget folder the glyph switches to showing all widgets; with an
        // empty one it opens the gallery instead.
        if (ZFWidgetDock::ListWidgetFolder() != 0)
            fDock->SetDisplayMode(ZFWidgetDock::kAllWidgets);
        else
            engine->OpenGalleryWidget();
        break;
    default:
        break;
    }
    // The button ids go on up the tree, where nothing acts on them.
    return false;
}

// Offers a widget's menu when the click was on its tile. The view hit may lie inside the tile, so
// its parents are tried in turn up to this view. Anywhere else it returns false and adds no rows.
bool ZFWidgetDockView::HandleContextMenu(const ZFPoint& point, std::vector<ZFMenuItem*>& items) {
    ZFView* hit = FindTargetAt(point.x, point.y, kTargetMouse);
    ZRK::SmartPtr<ViewInfo> entry;
    for (ZFView* view = hit; view && view != this && !entry; view = view->GetParent())
        for (const auto& candidate : fEntries)
            if (candidate->tile == view) {
                entry = candidate;
                break;
            }
    if (!entry)
        return false;
    // This member owns the rows, and the caller gets bare pointers to them. They stay valid until
    // the next context menu on a tile clears the list.
    fContextMenu.clear();
    ZFDockMenus::AppendWidgetMenu(entry->item, ZFEvent::GetCurrentModifiers(), this, fContextMenu);
    for (const auto& item : fContextMenu)
        items.push_back(item.get());
    return !fContextMenu.empty();
}
