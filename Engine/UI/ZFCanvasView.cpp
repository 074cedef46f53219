/*
 * Serves painting, drawing and hit tests from one shared bitmap, which exists only between the
 * first GetBitmap and the next DropBitmap.
 */
#include "ZFCanvasView.h"

#include "ZFGraphicsContext.h"

ZFCanvasView::ZFCanvasView(ZFViewOwner* owner) : ZFView(owner) {}

ZFCanvasView::~ZFCanvasView() = default;

ZRK::SmartPtr<ZFBitmap> ZFCanvasView::GetBitmap() {
    if (!fBitmap) {
        ZFRect frame = GetFrame();
        fBitmap = ZFBitmap::CreateChecked(frame.size.width, frame.size.height, true);
    }
    return fBitmap;
}

void ZFCanvasView::DropBitmap() {
    // Cleared before the hook runs, so a hook that looks at the view finds no bitmap. The hook
    // runs even when there was none to drop.
    fBitmap = nullptr;
    if (fDropHook)
        fDropHook(fDropContext);
}

bool ZFCanvasView::HitTest(float x, float y) {
    // Mode 0 takes the whole bounds, edges included; otherwise the bitmap decides, and a view
    // without one is not hit.
    if (GetTrackingMode() == 0) {
        ZFRect bounds = GetBounds();
        return x >= bounds.origin.x && x <= bounds.origin.x + bounds.size.width &&
               y >= bounds.origin.y && y <= bounds.origin.y + bounds.size.height;
    }
    return fBitmap && fBitmap->HitTest(x, y);
}

void ZFCanvasView::Draw(ZFGraphicsContext& context) {
    if (!fBitmap)
        return;
    context.DrawBitmap(fBitmap, GetBounds(), static_cast<float>(GetEffectiveOpacity()) / 255.0f);
}

void ZFCanvasView::SizeChanged() {
    DropBitmap();
}
