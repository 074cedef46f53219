// ZFScrollView: the container behind a widget's frames. Its children may
// reach beyond it and are scrolled by the view's scroll offset (zero at the
// top-left, negative as the content moves up or left; the engine keeps it,
// there is no native scroll view). Scroll bars given to it keep their ranges
// equal to how far the content reaches beyond the view, move the content when
// their value changes, and follow the content when it is scrolled by a
// script, a line or page step or the wheel.
#pragma once

#include <cstdint>

#include "ZFContainerView.h"
#include "ZFScrollBar.h"

class ZFScrollView : public ZFContainerView {
public:
    explicit ZFScrollView(ZFViewOwner* owner);
    ~ZFScrollView() override;

    // Attach a bar (the view holds a reference) or, with null, detach the current one.
    virtual void SetVScrollBar(ZFScrollBar* bar);
    virtual void SetHScrollBar(ZFScrollBar* bar);
    ZFScrollBar* GetVScrollBar() const { return fVScrollBar; }
    ZFScrollBar* GetHScrollBar() const { return fHScrollBar; }

    // Recomputes the extents and the bars' ranges when the content or the
    // frame changed since the last time.
    void UpdateScrollBars();
    void ScrollHome();
    void ScrollEnd();
    void LineDown();
    void LineUp();
    void LineRight();
    void LineLeft();
    void PageDown();
    void PageUp();
    void PageRight();
    void PageLeft();
    void SetVLineSize(uint16_t size) { fVLineSize = size; }
    void SetHLineSize(uint16_t size) { fHLineSize = size; }
    uint16_t GetVLineSize() const { return fVLineSize; }
    uint16_t GetHLineSize() const { return fHLineSize; }
    float GetHScrollExtent() const { return fHScrollExtent; }
    float GetVScrollExtent() const { return fVScrollExtent; }
    // A bar's value changed by the user or the program.
    void ScrollBarChanged(ZFScrollBar* bar);

    bool HasWheelHandler() override;
    void SetScrollOffset(float x, float y) override;
    ZFString GetTypeName() const override { return ZFString("Frame"); }

protected:
    void MouseWheel(ZFEvent& event) override;
    void FrameChanged(const ZFRect& oldFrame) override;
    void ChildFrameChanged() override;
    void AddNativeSubview(ZFView* child) override;
    void RemoveNativeSubview(ZFView* child) override;
    void DeferredUpdate() override;

private:
    void ComputeExtents();
    void MarkScrollBarsStale();

    ZFScrollBar* fVScrollBar = nullptr;
    ZFScrollBar* fHScrollBar = nullptr;
    uint16_t fWheelLineSize = 10;
    uint16_t fVLineSize = 10;
    uint16_t fHLineSize = 10;
    float fHScrollExtent = 0;
    float fVScrollExtent = 0;
    bool fScrollBarsStale = false;
};
