// The node of an image element: invisible, it follows the element's frame and
// rotation so that the element's tool tip (limited to its clip rectangle),
// context menu and drop target sit where the element is drawn.
#pragma once

#include <memory>

#include "ZepView.h"

class ZepImageAnimation;

class ZepImageView : public ZepView {
public:
    explicit ZepImageView(ZFView* image = nullptr, ZepElementInfo* element = nullptr);

    // Takes the element's frame, then turns the node by the element's
    // rotation about its registration point.
    void setMyBounds(const ZFRect& bounds) override;
    void setFrame(const ZFRect& frame);

    // 0 stretch, 1 tile.
    void setFillMode(int32_t mode);
    int32_t fillMode() const { return fFillMode; }
    bool needsRefresh() const { return fRefreshImage; }

    // The tool tip covers the clip rectangle only, when the element has one.
    ZFString toolTipAt(const ZFPoint& local) const override;
    // Only while something is dragged over the window, for an element that
    // takes drops, inside its clip rectangle.
    bool hitTest(const ZFPoint& local, ZepHitPurpose purpose) const override;

private:
    int32_t fFillMode = 0;
    bool fRefreshImage = false;
};

// Steps through the frames of an animated image: the frame shown, its
// duration, and the advance to the next one (looping forever).
class ZepAnimatedImageFrames {
public:
    explicit ZepAnimatedImageFrames(std::shared_ptr<ZepImageAnimation> animation);

    // 0 for an image without frames.
    unsigned frameCount() const;
    unsigned currentFrame() const { return fCurrent; }
    // Out-of-range frames are ignored.
    void setCurrentFrame(unsigned index);
    // Seconds the current frame is shown; 0 when unknown.
    float frameDuration() const;
    // Moves to the next frame, back to the first after the last.
    void advance();

private:
    std::shared_ptr<ZepImageAnimation> fAnimation;
    unsigned fCurrent = 0;
};
