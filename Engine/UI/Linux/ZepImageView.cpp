/*
 * Places a node over an image element, turned as the element is, so that pointer questions are
 * answered where the picture appears. setMyBounds hands the frame to setFrame, while toolTipAt and
 * hitTest narrow the base class's answers to the element's clip rectangle. Apart from the node, a
 * small stepper keeps the current frame index of an animation it shares and turns the file's
 * hundredths into seconds.
 */
#include "ZepImageView.h"

#include <cmath>
#include <numbers>

#include "ZFView.h"
#include "ZepImageIO.h"

ZepImageView::ZepImageView(ZFView* image, ZepElementInfo* element) : ZepView(image, element) {
    fMyBounds = ZFRect(0, 0, -1, -1);
}

void ZepImageView::setMyBounds(const ZFRect& bounds) {
    fMyBounds = bounds;
    setFrame(bounds);
}

void ZepImageView::setFrame(const ZFRect& frame) {
    if (!(frame == fFrame)) {
        if (!(frame.size == fFrame.size))
            fRefreshImage = true;
        ZepNativeNode::SetFrame(frame);
    }
    ZFView* view = getZFViewObject();
    float degrees = view ? view->GetRotation() : 0;
    // A node turned back to 0 degrees still goes on, so that fFrameRotation is cleared; one that
    // was and stays unturned stops here.
    if (degrees == 0 && fFrameRotation == 0)
        return;
    // Turning about the origin would move the registration point: shift the
    // origin back by what the turn moved it, so the node turns about it.
    ZFPoint p = view ? view->GetRegistrationPoint() : ZFPoint(0, 0);
    // For 90 degrees and a registration point of (10, 0) the turned point is (0, 10), so the
    // origin moves by (+10, -10).
    double r = degrees * std::numbers::pi / 180.0;
    float px = static_cast<float>(p.x * std::cos(r) - p.y * std::sin(r));
    float py = static_cast<float>(p.x * std::sin(r) + p.y * std::cos(r));
    fFrame.origin = ZFPoint(frame.origin.x - (px - p.x), frame.origin.y - (py - p.y));
    fFrameRotation = degrees;
}

void ZepImageView::setFillMode(int32_t mode) {
    if (mode == fFillMode)
        return;
    fFillMode = mode;
    fRefreshImage = true;
}

ZFString ZepImageView::toolTipAt(const ZFPoint& local) const {
    ZFRect clip;
    if (fElement && fElement->GetClipRect(clip)) {
        // The left and top edges belong to the clip, the right and bottom ones do not; an empty
        // clip gives no tool tip.
        if (clip.size.width <= 0 || clip.size.height <= 0 || local.x < clip.origin.x ||
            local.y < clip.origin.y || local.x >= clip.origin.x + clip.size.width ||
            local.y >= clip.origin.y + clip.size.height)
            return ZFString("");
    }
    return ZepView::toolTipAt(local);
}

bool ZepImageView::hitTest(const ZFPoint& local, ZepHitPurpose purpose) const {
    if (purpose == ZepHitPurpose::kToolTip)
        return ZepView::hitTest(local, purpose);
    if (!takesDrags())
        return false;
    ZFRect clip;
    if (fElement && fElement->GetClipRect(clip) &&
        (local.x < clip.origin.x || local.y < clip.origin.y ||
         local.x >= clip.origin.x + clip.size.width || local.y >= clip.origin.y + clip.size.height))
        return false;
    return ZepView::hitTest(local, purpose);
}

ZepAnimatedImageFrames::ZepAnimatedImageFrames(std::shared_ptr<ZepImageAnimation> animation)
    : fAnimation(std::move(animation)) {}

unsigned ZepAnimatedImageFrames::frameCount() const {
    return fAnimation ? fAnimation->GetFrameCount() : 0;
}

void ZepAnimatedImageFrames::setCurrentFrame(unsigned index) {
    if (index < frameCount())
        fCurrent = index;
}

float ZepAnimatedImageFrames::frameDuration() const {
    if (fCurrent >= frameCount())
        return 0;
    return static_cast<float>(fAnimation->GetFrameDuration(fCurrent)) / 100.0f;
}

void ZepAnimatedImageFrames::advance() {
    unsigned count = frameCount();
    // With 3 frames, 2 is followed by 0; the count test keeps the modulo from dividing by zero.
    if (count > 0)
        fCurrent = (fCurrent + 1) % count;
}
