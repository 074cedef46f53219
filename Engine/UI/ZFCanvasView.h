// ZFCanvasView: a view whose picture is a bitmap that scripts paint through
// the canvas drawing object. The bitmap is made on first need at the view's
// frame size and dropped whenever that size may have changed; the picture is
// then lost and the next drawing starts on a new transparent bitmap.
#pragma once

#include "ZFBitmap.h"
#include "ZFView.h"
#include "ZRKSmartPtr.h"

class ZFCanvasView : public ZFView {
public:
    // Told when the bitmap is dropped, so that a drawing context over it goes too.
    using DropHook = void (*)(void* context);

    explicit ZFCanvasView(ZFViewOwner* owner);
    ~ZFCanvasView() override;

    // The bitmap, made (transparent, with a cairo surface) at the truncated
    // frame size when there is none. Sizes cairo cannot take give an empty bitmap.
    ZRK::SmartPtr<ZFBitmap> GetBitmap();
    bool HasBitmap() const { return fBitmap.get() != nullptr; }
    void DropBitmap();
    void SetDropHook(DropHook hook, void* context) {
        fDropHook = hook;
        fDropContext = context;
    }

    bool HitTest(float x, float y) override;
    ZFString GetTypeName() const override { return ZFString("Canvas"); }

protected:
    void Draw(ZFGraphicsContext& context) override;
    void SizeChanged() override;

private:
    ZRK::SmartPtr<ZFBitmap> fBitmap;
    DropHook fDropHook = nullptr;
    void* fDropContext = nullptr;
};
