/*
 * Keeps an integer scroll value within a range and shows it as a draggable thumb on a track. The
 * model clamps a new value, has the view move the thumb, then tells the callback and the scroll
 * view. The view loads its images, derives thumb length and travel in Relayout, places the thumb
 * in ComputeThumbRect and draws that rectangle; mouse input goes back to the model as page steps
 * or drag values. Model and view hold plain pointers to each other, and each destructor clears the
 * pointer on the other side.
 */
#include "ZFScrollBar.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "ZFGraphicsContext.h"
#include "ZFGraphicsStateSaver.h"
#include "ZFScrollView.h"
#include "ZepView.h"

namespace {

// Indexed by set, orientation and part. Parts 0 to 2 are the track and 3 to 5 the thumb, both in
// the order top, fill, bottom, which LoadPart relies on.
const char* const kPartNames[2][2][6] = {
    // The names of a new bar and of SetOrientation.
    {{"vScrollTrackTop", "vScrollTrackFill", "vScrollTrackBottom", "vScrollThumbTop",
      "vScrollThumbFill", "vScrollThumbBottom"},
     {"hScrollTrackTop", "hScrollTrackFill", "hScrollTrackBottom", "hScrollThumbTop",
      "hScrollThumbFill", "hScrollThumbBottom"}},
    // The built-in images that replace program-set ones that fail to load.
    {{"VSCROLL_TRACK_TOP", "VSCROLL_TRACK_FILL", "VSCROLL_TRACK_BOTTOM", "VSCROLL_THUMB_TOP",
      "VSCROLL_THUMB_FILL", "VSCROLL_THUMB_BOTTOM"},
     {"HSCROLL_TRACK_TOP", "HSCROLL_TRACK_FILL", "HSCROLL_TRACK_BOTTOM", "HSCROLL_THUMB_TOP",
      "HSCROLL_THUMB_FILL", "HSCROLL_THUMB_BOTTOM"}},
};

std::vector<ZRK::SmartPtr<ZFImageLoader>> ResourceLoaders(int set, int orientation, int first) {
    std::vector<ZRK::SmartPtr<ZFImageLoader>> loaders;
    for (int i = first; i < first + 3; ++i) {
        ZFImageSource source;
        source.path = ZFString(kPartNames[set][orientation ? 1 : 0][i]);
        source.kind = 1;
        loaders.push_back(ZFResourceImageLoader::Create(source));
    }
    return loaders;
}

bool Within(const ZFRect& r, const ZFPoint& p) {
    return p.x >= r.origin.x && p.x <= r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y <= r.origin.y + r.size.height;
}

bool IsEmptyRect(const ZFRect& r) {
    return r.size.width <= 0 || r.size.height <= 0;
}

// A coordinate truncated into the int32 range.
int32_t ClampedInt(double d) {
    // NaN is the one value that differs from itself; it would pass through the clamp, and
    // converting it to int32_t is undefined.
    if (!(d == d))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0));
}

float HeightOf(const ZRK::SmartPtr<ZFImage>& image) {
    return image ? static_cast<float>(image->GetHeight()) : 0.0f;
}

} // namespace

// Model ------------------------------------------------------------------------------

ZFScrollBar::ZFScrollBar(ZFScrollBarView* view) : fView(view) {
    if (fView)
        fView->SetModel(this);
}

ZFScrollBar::~ZFScrollBar() {
    if (fView)
        fView->SetModel(nullptr);
}

// The mode decides who hears of a change. kSetByDrag leaves the thumb alone, as the drag has
// already moved it, but still notifies; kSetByScrollView moves the thumb and stops there, so the
// scroll view is not told of its own change. A value that clamps to the present one does nothing
// at all.
void ZFScrollBar::SetValue(int32_t value, int mode) {
    value = std::max(std::min(value, fMax), fMin);
    if (value == fValue)
        return;
    fValue = value;
    if (fView && mode != kSetByDrag)
        fView->UpdateThumb();
    if (mode == kSetByScrollView)
        return;
    if (fCallback)
        fCallback(this, fCallbackContext);
    if (fScrollView)
        fScrollView->ScrollBarChanged(this);
}

void ZFScrollBar::SetRange(int32_t min, int32_t max, uint32_t pageSize) {
    if (min == fMin && max == fMax && pageSize == fPageSize)
        return;
    int32_t requestedMax = max;
    // An inverted range collapses to its minimum: 10 to 5 becomes 10 to 10, and the value ends up
    // as 10 too.
    fMin = min;
    fMax = max < min ? min : max;
    fPageSize = pageSize;
    // Comes before SetValue, because a new range changes the thumb even when the value stays, and
    // SetValue returns early in that case. It also sets the travel that UpdateThumb needs.
    if (fView)
        fView->Relayout();
    SetValue(std::max(std::min(fValue, requestedMax), min), kSetByProgram);
}

void ZFScrollBar::SetPageSize(uint32_t pageSize) {
    if (pageSize == fPageSize)
        return;
    fPageSize = pageSize;
    if (fView)
        fView->Relayout();
}

// A page step in 64 bits, held to the int32 range before the value clamps it:
// a page size above INT32_MAX must not wrap into a step the other way.
void ZFScrollBar::PageUp() {
    // One line of the old page stays in view: from 250, a page of 100 and a line of 10 lead to
    // 160.
    int64_t value = fValue - (static_cast<int64_t>(fPageSize) - fLineSize);
    SetValue(static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)), kSetByProgram);
}

void ZFScrollBar::PageDown() {
    int64_t value = fValue + static_cast<int64_t>(fPageSize) - fLineSize;
    SetValue(static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)), kSetByProgram);
}

// The range counts the positions of the page's start, so the whole content is range plus page: a
// page of 100 and a range of 0 to 300 give 0.25.
double ZFScrollBar::GetThumbProportion() const {
    if (fMin == fMax || fPageSize == 0)
        return 0;
    // Subtracting as unsigned gives the right distance even from INT32_MIN to INT32_MAX, where
    // int32_t would overflow.
    uint32_t range = static_cast<uint32_t>(fMax) - static_cast<uint32_t>(fMin);
    double proportion = static_cast<double>(fPageSize) /
                        (static_cast<double>(fPageSize) + static_cast<double>(range));
    return std::min(proportion, 1.0);
}

double ZFScrollBar::GetValueFraction() const {
    if (fMin == fMax)
        return 0;
    return (static_cast<double>(fValue) - fMin) / (static_cast<double>(fMax) - fMin);
}

void ZFScrollBar::SetView(ZFScrollBarView* view) {
    if (view == fView)
        return;
    fView = view;
    if (fView)
        fView->SetModel(this);
}

// View -------------------------------------------------------------------------------

ZFScrollBarView::ZFScrollBarView(ZFViewOwner* owner, int32_t orientation)
    : ZFView(owner), fOrientation(orientation) {
    // A new bar starts with the vertical names, whatever its orientation.
    fTrackLoaders = ResourceLoaders(0, kVertical, 0);
    fThumbLoaders = ResourceLoaders(0, kVertical, 3);
    SetNativeView(std::make_unique<ZepScrollBarView>(this));
}

ZFScrollBarView::~ZFScrollBarView() {
    // The timer holds this view as a bare pointer, so it must stop before the view is gone.
    StopRepeat();
    if (fModel) {
        ZFScrollBar* model = fModel;
        fModel = nullptr;
        model->SetView(nullptr);
    }
}

void ZFScrollBarView::SetModel(ZFScrollBar* model) {
    if (model == fModel)
        return;
    fModel = model;
    if (fModel) {
        Relayout();
        return;
    }
    fThumbLength = 16;
    fThumbTravel = std::max(0, static_cast<int32_t>(GetBounds().size.height) - 16);
    ComputeThumbRect();
    SetNeedsDisplay(true);
}

void ZFScrollBarView::SetDefaultLoaders() {
    fTrackLoaders = ResourceLoaders(0, fOrientation, 0);
    fThumbLoaders = ResourceLoaders(0, fOrientation, 3);
}

void ZFScrollBarView::ReleaseTrackImages() {
    fTrackTop = fTrackFill = fTrackBottom = nullptr;
    fTrackImagesLoaded = false;
}

void ZFScrollBarView::ReleaseThumbImages() {
    fThumbTop = fThumbFill = fThumbBottom = nullptr;
    fThumbImagesLoaded = false;
}

// Returns to the default images and offsets of the new orientation, dropping those set through
// SetTrackInfo or SetThumbInfo. The images are released before Relayout, which would otherwise
// keep using the ones already loaded.
void ZFScrollBarView::SetOrientation(int32_t orientation) {
    if (orientation == fOrientation)
        return;
    ReleaseTrackImages();
    ReleaseThumbImages();
    fOrientation = orientation;
    fTrackOffset = 0;
    fThumbTopLimit = fThumbBottomLimit = 1;
    fThumbOffset = 0;
    SetDefaultLoaders();
    Relayout();
}

void ZFScrollBarView::SetAutoHide(bool autoHide) {
    if (autoHide == fAutoHide)
        return;
    fAutoHide = autoHide;
    if (fModel)
        SetVisible(autoHide ? fModel->HasRange() : true);
}

// The tint is applied while images load, so they are dropped here and the next Relayout or Draw
// loads and tints them anew.
void ZFScrollBarView::SetThumbColor(const ZFColor& color) {
    fThumbColor = color;
    ReleaseThumbImages();
}

void ZFScrollBarView::SetTrackInfo(const ZFScrollBarTrackInfo& info) {
    fCustomTrack = true;
    fTrackLoaders = info.loaders;
    fTrackOffset = info.trackOffset;
    fThumbTopLimit = info.thumbTopLimit;
    fThumbBottomLimit = info.thumbBottomLimit;
    ReleaseTrackImages();
    Relayout();
}

void ZFScrollBarView::SetThumbInfo(const ZFScrollBarThumbInfo& info) {
    fCustomThumb = true;
    fThumbLoaders = info.loaders;
    fThumbOffset = info.thumbOffset;
    ReleaseThumbImages();
    Relayout();
}

bool ZFScrollBarView::LoadPart(const std::vector<ZRK::SmartPtr<ZFImageLoader>>& loaders,
                               ZRK::SmartPtr<ZFImage>& top, ZRK::SmartPtr<ZFImage>& fill,
                               ZRK::SmartPtr<ZFImage>& bottom, const char* what) {
    bool ok = true;
    auto load = [&](size_t index, ZRK::SmartPtr<ZFImage>& out) {
        // A list of another size than one or three is read only as far as it goes.
        const ZFImageLoader* loader = index < loaders.size() ? loaders[index].get() : nullptr;
        out = loader ? loaders[index]->Load() : nullptr;
        if (!out) {
            ok = false;
            if (fLogger)
                fLogger->LogError("Unable to load %s image %s", what,
                                  loader ? loader->GetPath().c_str() : "");
        }
    };
    // A single loader supplies the fill alone, so end pieces left from an earlier list must go.
    top = bottom = nullptr;
    if (loaders.size() == 1) {
        load(0, fill);
    } else {
        load(0, top);
        load(1, fill);
        load(2, bottom);
    }
    return ok;
}

void ZFScrollBarView::LoadPartImages() {
    if (!fTrackImagesLoaded) {
        bool ok = LoadPart(fTrackLoaders, fTrackTop, fTrackFill, fTrackBottom, "track");
        // Marked loaded even on failure, so missing images are not looked up and logged again at
        // every draw.
        fTrackImagesLoaded = true;
        // A failed custom track is replaced as a whole, since pieces, offset and limits belong
        // together. If the built-in images fail too, the missing parts stay null and DrawPart
        // skips them.
        if (!ok && fCustomTrack) {
            fCustomTrack = false;
            fTrackOffset = 0;
            fThumbTopLimit = fThumbBottomLimit = 1;
            fTrackLoaders = ResourceLoaders(1, fOrientation, 0);
            LoadPart(fTrackLoaders, fTrackTop, fTrackFill, fTrackBottom, "track");
        }
    }
    if (!fThumbImagesLoaded) {
        fThumbThreePart = fThumbLoaders.size() != 1;
        bool ok = LoadPart(fThumbLoaders, fThumbTop, fThumbFill, fThumbBottom, "thumb");
        if (!ok && fCustomThumb) {
            fCustomThumb = false;
            fThumbOffset = 0;
            fThumbLoaders = ResourceLoaders(1, fOrientation, 3);
            fThumbThreePart = true;
            LoadPart(fThumbLoaders, fThumbTop, fThumbFill, fThumbBottom, "thumb");
        }
        // A three-part thumb cannot be shorter than its two end pieces, so ends of 8 and 8 give
        // 16. A single image sets the length by its own height.
        if (fThumbThreePart && fThumbTop && fThumbBottom)
            fThumbMinLength = fThumbTop->GetHeight() + fThumbBottom->GetHeight();
        else if (fThumbFill)
            fThumbMinLength = fThumbFill->GetHeight();
        if (fThumbColor.alpha > 0) {
            for (auto* image : {&fThumbTop, &fThumbFill, &fThumbBottom}) {
                if (!*image)
                    continue;
                // The tint goes on a copy, so the image the loader returned keeps its own colours.
                // If copying fails, the untinted image is used.
                ZRK::SmartPtr<ZFImage> tinted = (*image)->Copy();
                if (tinted) {
                    tinted->SetColorize(fThumbColor);
                    *image = tinted;
                }
            }
        }
        fThumbImagesLoaded = true;
    }
}

void ZFScrollBarView::Relayout() {
    double proportion = fModel ? fModel->GetThumbProportion() : 0;
    // Has to run first: it settles the limits, which a failed custom track resets, and the minimum
    // thumb length used below.
    LoadPartImages();
    ZFSize size = GetSize();
    // Limits come from scripts as any unsigned number: the difference is taken
    // wide. A bar shorter than its two limits has no track at all.
    int64_t wide =
        static_cast<int64_t>(ClampedInt(fOrientation == kVertical ? size.height : size.width)) -
        fThumbTopLimit - fThumbBottomLimit;
    int32_t length = static_cast<int32_t>(std::clamp<int64_t>(wide, 0, INT32_MAX));
    // A bar of 200 with limits of 1 and 1 has 198 to use; at a proportion of 0.25 the thumb is 49
    // long and can travel 149.
    if (fThumbThreePart)
        fThumbLength =
            std::max(static_cast<int32_t>(std::trunc(length * proportion)), fThumbMinLength);
    else
        fThumbLength = fThumbMinLength;
    // Negative when the minimum length exceeds the track; ComputeThumbRect and MouseDragged treat
    // that as no travel.
    fThumbTravel = length - fThumbLength;
    ComputeThumbRect();
    if (fAutoHide)
        SetVisible(fModel && fModel->HasRange());
    SetNeedsDisplay(true);
}

void ZFScrollBarView::ComputeThumbRect() {
    if (!fModel || !fModel->HasRange()) {
        fThumbRect = ZFRect();
        return;
    }
    // The thumb starts as the full bounds and is then cut down along the bar's axis. With travel
    // 149, a value fraction of 0.25 and a top limit of 1 it begins at 37 + 1 = 38.
    ZFRect rect = GetBounds();
    // A thumb longer than the track (no travel) stays at the top.
    float pos = std::trunc(std::max(fThumbTravel, 0) * fModel->GetValueFraction()) +
                static_cast<float>(fThumbTopLimit);
    if (fOrientation == kVertical) {
        rect.origin.x += static_cast<float>(fThumbOffset);
        rect.origin.y += pos;
        rect.size.height = static_cast<float>(fThumbLength);
    } else {
        rect.origin.y += static_cast<float>(fThumbOffset);
        rect.origin.x += pos;
        rect.size.width = static_cast<float>(fThumbLength);
    }
    fThumbRect = rect;
}

void ZFScrollBarView::UpdateThumb() {
    // During a drag the thumb follows the pointer, not the whole-number value; MouseUp puts it
    // back in step.
    if (fDragging)
        return;
    ZFRect old = fThumbRect;
    ComputeThumbRect();
    if (!(old == fThumbRect))
        SetNeedsDisplay(true);
}

ZFSize ZFScrollBarView::GetNaturalSize() {
    LoadPartImages();
    if (!fThumbFill)
        return ZFSize(0, 0);
    // The images are laid out for a vertical bar, so their width is the thickness in both
    // orientations; Draw turns them for a horizontal one.
    float thickness =
        std::max(static_cast<float>(fThumbFill->GetWidth()) + static_cast<float>(fThumbOffset),
                 (fTrackFill ? static_cast<float>(fTrackFill->GetWidth()) : 0.0f) +
                     static_cast<float>(fTrackOffset));
    return fOrientation == kVertical ? ZFSize(thickness, 50) : ZFSize(50, thickness);
}

bool ZFScrollBarView::HitTest(float x, float y) {
    return Within(GetBounds(), ZFPoint(x, y));
}

// Mouse ------------------------------------------------------------------------------

void ZFScrollBarView::MouseDown(ZFEvent& event) {
    if (!fModel || !fModel->HasRange())
        return;
    ZFPoint p = event.fViewPt;
    if (Within(fThumbRect, p)) {
        fDragging = true;
        fLastDragPoint = p;
        ZFSize size = GetSize();
        double top = fThumbTopLimit, bottom = fThumbBottomLimit;
        if (fOrientation == kVertical) {
            // The pointer is limited so that the thumb stays on the track with the grab point
            // fixed. With a bar of 200, limits of 1 and a thumb from 38 to 87, a press at 50
            // allows 13 to 162; at 162 the thumb starts at 150, which is limit plus travel.
            fDragMin = ClampedInt(top + (p.y - fThumbRect.origin.y));
            fDragMax = ClampedInt(static_cast<double>(ClampedInt(size.height - bottom)) -
                                  ClampedInt(fThumbRect.origin.y + fThumbRect.size.height - p.y));
        } else {
            fDragMin = ClampedInt(top + (p.x - fThumbRect.origin.x));
            fDragMax = ClampedInt(static_cast<double>(ClampedInt(size.width - bottom)) -
                                  ClampedInt(fThumbRect.origin.x + fThumbRect.size.width - p.x));
        }
        return;
    }
    float along = Along(p);
    float start = fOrientation == kVertical ? fThumbRect.origin.y : fThumbRect.origin.x;
    float end =
        start + (fOrientation == kVertical ? fThumbRect.size.height : fThumbRect.size.width);
    // 1 pages back and 2 pages forward. 0 means the press is level with the thumb but beside it,
    // which does nothing.
    fPageDirection = along < start ? 1 : along > end ? 2 : 0;
    if (!fPageDirection)
        return;
    fPressPoint = p;
    // Paging runs the program's callback, which may release this view; the reference keeps it
    // alive until the method ends.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    if (fPageDirection == 1)
        fModel->PageUp();
    else
        fModel->PageDown();
    // A timer left from an earlier press is stopped first, so that two never page at once.
    StopRepeat();
    fRepeatInterval = kFirstRepeatInterval;
    fRepeatTimer = ZFTimer::Make(fRepeatInterval / 1000.0, true, RepeatFired, this);
}

void ZFScrollBarView::MouseDragged(ZFEvent& event) {
    if (!fDragging || !fModel)
        return;
    float c = Along(event.fViewPt);
    c = std::max(c, static_cast<float>(fDragMin));
    c = std::min(c, static_cast<float>(fDragMax));
    float last = Along(fLastDragPoint);
    if (c == last)
        return;
    float& thumbStart = fOrientation == kVertical ? fThumbRect.origin.y : fThumbRect.origin.x;
    thumbStart += c - last;
    (fOrientation == kVertical ? fLastDragPoint.y : fLastDragPoint.x) = c;
    double min = fModel->GetMin(), max = fModel->GetMax();
    // A thumb that fills the track cannot travel: the value stays at the minimum.
    double fraction =
        fThumbTravel > 0 ? (std::trunc(thumbStart) - fThumbTopLimit) / fThumbTravel : 0.0;
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    // A bar resized during the drag can leave the thumb beyond its new travel:
    // the value stays within the range rather than leaving int32.
    fraction = std::clamp(fraction, 0.0, 1.0);
    // The value follows from the thumb's start: at 75 with a top limit of 1 and travel 149, 74 /
    // 149 of a range of 0 to 300 is 148.99, cut to 148.
    fModel->SetValue(static_cast<int32_t>(std::trunc(min + (max - min) * fraction)),
                     ZFScrollBar::kSetByDrag);
    SetNeedsDisplay(true);
}

// The native node hands the platform's drags on as moves.
void ZFScrollBarView::MouseMoved(ZFEvent& event) {
    if (fDragging)
        MouseDragged(event);
    else
        ZFView::MouseMoved(event);
}

void ZFScrollBarView::MouseUp(ZFEvent& event) {
    (void)event;
    if (fDragging) {
        // Cleared first, as UpdateThumb does nothing during a drag. The thumb then snaps to the
        // place of the whole-number value.
        fDragging = false;
        UpdateThumb();
    }
    if (fPageDirection) {
        fPageDirection = 0;
        StopRepeat();
    }
}

void ZFScrollBarView::StopRepeat() {
    if (fRepeatTimer) {
        fRepeatTimer->Stop();
        fRepeatTimer = nullptr;
    }
}

void ZFScrollBarView::RepeatFired(const ZRK::SmartPtr<ZFTimer>&, void* self) {
    static_cast<ZFScrollBarView*>(self)->RepeatPaging();
}

void ZFScrollBarView::RepeatPaging() {
    if (!fModel || !fPageDirection) {
        StopRepeat();
        return;
    }
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    if (fPageDirection == 1)
        fModel->PageUp();
    else
        fModel->PageDown();
    // A changed value has already moved fThumbRect through SetValue and UpdateThumb, so this tests
    // the new position.
    if (Within(fThumbRect, fPressPoint)) {
        // The thumb has reached the pointer.
        StopRepeat();
        return;
    }
    // Paging speeds up: the interval in milliseconds halves at each firing until it is down to 1.
    if (fRepeatInterval > 1) {
        fRepeatInterval /= 2;
        if (fRepeatTimer)
            fRepeatTimer->SetInterval(fRepeatInterval / 1000.0);
    }
}

// Layout and drawing ------------------------------------------------------------------

void ZFScrollBarView::FrameChanged(const ZFRect& oldFrame) {
    (void)oldFrame;
    Relayout();
    if (ZFNativeView* native = GetNativeView())
        native->SetFrame(GetFrame());
}

void ZFScrollBarView::DrawPart(ZFGraphicsContext& context, const ZFRect& rect,
                               const ZRK::SmartPtr<ZFImage>& top,
                               const ZRK::SmartPtr<ZFImage>& fill,
                               const ZRK::SmartPtr<ZFImage>& bottom, float alpha) {
    float x = rect.origin.x;
    // The end pieces keep their own height and the fill is stretched over what remains: ends of 8
    // in a thumb of 49 leave 33.
    float topHeight = HeightOf(top), bottomHeight = HeightOf(bottom);
    if (top)
        context.DrawImageAt(top, x, rect.origin.y, alpha);
    if (fill) {
        float height = rect.size.height - topHeight - bottomHeight;
        if (height > 0)
            context.DrawImage(fill, ZFRect(x, rect.origin.y + topHeight, fill->GetWidth(), height),
                              alpha);
    }
    if (bottom)
        context.DrawImageAt(bottom, x, rect.origin.y + rect.size.height - bottomHeight, alpha);
}

void ZFScrollBarView::Draw(ZFGraphicsContext& context) {
    int32_t opacity = GetEffectiveOpacity();
    // A bar that stays visible with nothing to scroll is drawn at half strength, 255 becoming 127.
    if (!fAutoHide && (!fModel || !fModel->HasRange()))
        opacity >>= 1;
    float alpha = static_cast<float>(opacity) / 255.0f;
    LoadPartImages();
    ZFSize size = GetSize();
    if (fOrientation == kVertical) {
        if (fThumbRect.size.height > size.height)
            return;
    } else {
        if (static_cast<int64_t>(fThumbTopLimit) + fThumbLength + fThumbBottomLimit > size.width)
            return;
        if (IsEmptyRect(fThumbRect) && HeightOf(fTrackTop) + HeightOf(fTrackBottom) > size.width)
            return;
    }
    ZFRect bounds = GetBounds();
    ZFRect thumb = fThumbRect;
    // A horizontal bar draws as a vertical one turned on its side.
    ZFGraphicsStateSaver saved(context);
    // The rectangles swap axes together with the turned context, so that DrawPart can stack top,
    // fill and bottom along y in either orientation; a bar of 200 by 15 is drawn as 15 by 200.
    if (fOrientation == kHorizontal) {
        std::swap(bounds.size.width, bounds.size.height);
        context.Translate(0, size.height);
        context.Rotate(-90);
        std::swap(thumb.origin.x, thumb.origin.y);
        std::swap(thumb.size.width, thumb.size.height);
    }
    ZFRect track = bounds;
    track.origin.x += static_cast<float>(fTrackOffset);
    DrawPart(context, track, fTrackTop, fTrackFill, fTrackBottom, alpha);
    // DrawPart would still paint the end pieces of an empty rectangle, so a missing thumb has to
    // be skipped here.
    if (!IsEmptyRect(thumb))
        DrawPart(context, thumb, fThumbTop, fThumbFill, fThumbBottom, alpha);
}
