/*
 * Draws a row or column of equal segments, one per page, taking the current page's segment from a
 * second, filled set of pictures. The window holds one reference to its view and forwards page
 * changes to it; the view clamps the page and asks for a redraw. The pictures load on first need,
 * and the segment size follows the view's frame.
 */
#include "ZFDockPager.h"

#include "ZFContainerView.h"
#include "ZFGraphicsContext.h"
#include "ZFImage.h"
#include "ZepPlatformPaths.h"

#include <cmath>

namespace {

// A picture of the application's resources; null when it is missing.
ZRK::SmartPtr<ZFImage> DockPicture(const char* name) {
    ZFPath path = ZepGetApplicationResourcesDirectory() / ZFPath(ZFString(name));
    return ZFImage::LoadFile(path.native_string());
}

ZRK::SmartPtr<ZFImageList> Segment(const char* start, const char* fill, const char* end,
                                   bool horizontal) {
    return ZFThreePartImageList::Create(DockPicture(start), DockPicture(fill), DockPicture(end),
                                        horizontal);
}

} // namespace

// ---------------------------------------------------------------- the view

void ZFDockPagerView::SetPageCount(int32_t count) {
    if (count == fPageCount)
        return;
    fPageCount = count;
    if (fCurrentPage > count)
        fCurrentPage = count;
    SetNeedsDisplay(true);
}

void ZFDockPagerView::SetCurrentPage(int32_t page) {
    if (page < 1)
        page = 1;
    if (page > fPageCount)
        page = fPageCount;
    if (page == fCurrentPage)
        return;
    fCurrentPage = page;
    SetNeedsDisplay(true);
}

void ZFDockPagerView::LoadSegments() {
    // Natural size, frame change and drawing each call this, as any of them may come first; once
    // both lists exist it returns at once.
    if (fEmptySegment && fFullSegment)
        return;
    if (fHorizontal) {
        fEmptySegment =
            Segment("Dock/Horizontal/PagerEmptyLeft.png", "Dock/Horizontal/PagerEmptyFill.png",
                    "Dock/Horizontal/PagerEmptyRight.png", true);
        fFullSegment =
            Segment("Dock/Horizontal/PagerFullLeft.png", "Dock/Horizontal/PagerFullFill.png",
                    "Dock/Horizontal/PagerFullRight.png", true);
    } else {
        fEmptySegment =
            Segment("Dock/Vertical/PagerEmptyTop.png", "Dock/Vertical/PagerEmptyFill.png",
                    "Dock/Vertical/PagerEmptyBottom.png", false);
        fFullSegment = Segment("Dock/Vertical/PagerFullTop.png", "Dock/Vertical/PagerFullFill.png",
                               "Dock/Vertical/PagerFullBottom.png", false);
    }
}

ZFSize ZFDockPagerView::GetNaturalSize() {
    LoadSegments();
    ZFSize natural = fEmptySegment->GetNaturalSize();
    // Three pages give 120 points along the dock; the other dimension comes from the empty
    // segment's pictures.
    float along = kPageLength * static_cast<float>(fPageCount);
    return fHorizontal ? ZFSize(along, natural.height) : ZFSize(natural.width, along);
}

void ZFDockPagerView::FrameChanged(const ZFRect& oldFrame) {
    ZFView::FrameChanged(oldFrame);
    LoadSegments();
    ZFRect frame = GetFrame();
    float w = frame.size.width, h = frame.size.height;
    // A count of 0 or less divides by 1 instead. At 125 points for 3 pages each segment is set to
    // 41 whole points, while Draw steps by the unrounded 41.67, so the rounding loss does not add
    // up from page to page.
    float pages = static_cast<float>(fPageCount > 0 ? fPageCount : 1);
    if (fHorizontal)
        w = std::floor(w / pages);
    else
        h = std::floor(h / pages);
    fEmptySegment->SetSize(w, h);
    fFullSegment->SetSize(w, h);
}

void ZFDockPagerView::Draw(ZFGraphicsContext& context) {
    LoadSegments();
    float opacity = static_cast<float>(GetEffectiveOpacity()) / 255.0f;
    ZFRect bounds = GetBounds();
    float x = bounds.origin.x, y = bounds.origin.y;
    float pages = static_cast<float>(fPageCount > 0 ? fPageCount : 1);
    for (int32_t page = 1; page <= fPageCount; ++page) {
        ZFImageList* segment = page == fCurrentPage ? fFullSegment.get() : fEmptySegment.get();
        segment->Draw(context, x, y, opacity);
        if (fHorizontal)
            x += bounds.size.width / pages;
        else
            y += bounds.size.height / pages;
    }
}

// ---------------------------------------------------------------- the window

ZFDockPager::ZFDockPager(bool horizontal) : fView(new ZFDockPagerView(horizontal)) {}

ZFDockPager::~ZFDockPager() {
    if (fView)
        fView->Release();
}

ZFDockPager* ZFDockPager::Make(bool horizontal, int32_t pageCount, int32_t currentPage) {
    auto* pager = new ZFDockPager(horizontal);
    // The count goes in first because SetCurrentPage clamps to it: a new view has 1 page, so page
    // 3 of 5 set first would end as page 1.
    pager->fView->SetPageCount(pageCount);
    pager->fView->SetCurrentPage(currentPage);
    pager->CreateNativeWindow();
    pager->SetDraggable(false);
    return pager;
}

void ZFDockPager::BuildContent() {
    GetRootView()->AddSubview(fView);
}

void ZFDockPager::SetCurrentPage(int32_t page) {
    fView->SetCurrentPage(page);
}

void ZFDockPager::Close() {
    // Hiding comes first, since the pager must not be used once the base class has closed it.
    SetVisibility(kHide);
    ZFWindow::Close();
}
