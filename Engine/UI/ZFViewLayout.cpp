// ZFView geometry: setters that mark state stale, the size and frame
// computations, layout of one view and of a tree, auto-positioned children,
// and conversions between a view's coordinates and its ancestors'.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ZFView.h"

namespace {

constexpr double kDegreesToRadians = 0.01745329252;

// Whole turns count as unrotated: 360 and -720 both leave a remainder of 0, so such views skip the
// transform and its rounding.
bool IsRotated(float degrees) {
    return degrees != 0 && std::fmod(degrees, 360.0f) != 0;
}

} // namespace

// Setters ------------------------------------------------------------------------

void ZFView::SetPosition(const ZFPoint& position) {
    // An explicit position ends automatic placing on both axes; SetHOffset and SetVOffset end it
    // on their own axis and leave the other as it was.
    fAutoHOffset = fAutoVOffset = false;
    fPosition = position;
    InvalidatePosition();
    SetNeedsDisplay(true);
}

void ZFView::SetHOffset(float x) {
    fAutoHOffset = false;
    fPosition.x = x;
    InvalidatePosition();
    SetNeedsDisplay(true);
}

void ZFView::SetVOffset(float y) {
    fAutoVOffset = false;
    fPosition.y = y;
    InvalidatePosition();
    SetNeedsDisplay(true);
}

// fPosition.x is kept but no longer places the view once a parent supplies the anchor in
// ComputeFrame.
void ZFView::SetAutoHOffset() {
    fAutoHOffset = true;
    InvalidatePosition();
}

void ZFView::SetAutoVOffset() {
    fAutoVOffset = true;
    InvalidatePosition();
}

void ZFView::SetWidth(float width) {
    // A width of -1 hands the axis back to the natural size, see GetContentSize.
    fExplicitWidth = width;
    SetNeedsDisplay(true);
    InvalidateSize();
}

void ZFView::SetHeight(float height) {
    fExplicitHeight = height;
    SetNeedsDisplay(true);
    InvalidateSize();
}

void ZFView::SetMinSize(const ZFSize& size) {
    fMinSize = size;
    if (!fSizeStale && (fCachedSize.width < size.width || fCachedSize.height < size.height))
        InvalidateSize();
}

void ZFView::SetMaxSize(const ZFSize& size) {
    fMaxSize = size;
    if (!fSizeStale && (fCachedSize.width > size.width || fCachedSize.height > size.height))
        InvalidateSize();
}

void ZFView::SetHAlign(Align align) {
    Align old = fHAlign;
    fHAlign = align;
    InvalidatePosition();
    SetNeedsDisplay(true);
    // Called last, so the hook sees the new alignment in place and gets the old one as its
    // argument.
    HAlignChanged(old);
}

void ZFView::SetVAlign(Align align) {
    fVAlign = align;
    InvalidatePosition();
    SetNeedsDisplay(true);
}

void ZFView::SetRegistrationPoint(const ZFPoint& point) {
    if (point == fRegistrationPoint)
        return;
    // Must come before the field changes: the area to redraw in the parent is the one the view
    // covers with the old point.
    InvalidateInParent();
    fRegistrationPoint = point;
    InvalidatePosition();
    SetNeedsDisplay(true);
}

void ZFView::SetRotation(float degrees) {
    if (degrees == fRotation)
        return;
    InvalidateInParent();
    fRotation = degrees;
    InvalidatePosition();
    // The size itself does not turn, but a parent sized by its children measures the rotated box,
    // so the change has to travel up.
    InvalidateSize();
    SetNeedsDisplay(true);
}

// Invalidation ---------------------------------------------------------------------

void ZFView::InvalidateSize() {
    // Iterative up the chain of auto-sized ancestors, so a deep tree cannot
    // exhaust the stack.
    ZFView* v = this;
    while (v) {
        v->fSizeStale = true;
        v->fFrameStale = true;
        // Read before SizeChanged, so the walk goes on to the parent the view had when it was
        // marked, whatever the hook does.
        ZFView* parent = v->fParent;
        v->SizeChanged();
        // The walk ends at the first ancestor without a natural axis, since its size does not
        // follow from its children.
        v = parent && parent->HasNaturalAxis() ? parent : nullptr;
    }
}

void ZFView::InvalidatePosition() {
    fPositionStale = true;
    fFrameStale = true;
    // Moving a child can change how far the children reach, and with that the size of a parent
    // that fits itself around them.
    if (fParent && fParent->HasNaturalAxis())
        fParent->InvalidateSize();
}

void ZFView::InvalidateChildPositions() {
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling)
        child->InvalidatePosition();
}

// Size --------------------------------------------------------------------------------

ZFSize ZFView::GetContentSize() {
    // Each axis is chosen separately. With an explicit width of 100, height -1 and a natural size
    // of 80 by 30, the result is 100 by 30. The children are not measured when both axes are
    // explicit.
    if (fExplicitWidth != -1 && fExplicitHeight != -1)
        return ZFSize(fExplicitWidth, fExplicitHeight);
    ZFSize natural = GetNaturalSize();
    return ZFSize(fExplicitWidth == -1 ? natural.width : fExplicitWidth,
                  fExplicitHeight == -1 ? natural.height : fExplicitHeight);
}

ZFSize ZFView::GetSize() {
    if (fSizeStale) {
        ZFSize s = GetContentSize();
        // With limits 20 and 100, a width of 10 becomes 20, 150 becomes 100 and 60 stays. The
        // minimum is expected not to exceed the maximum.
        s.width = fMinSize.width > s.width ? fMinSize.width : std::min(fMaxSize.width, s.width);
        s.height =
            fMinSize.height > s.height ? fMinSize.height : std::min(fMaxSize.height, s.height);
        fCachedSize = s;
        fSizeStale = false;
    }
    return fCachedSize;
}

ZFSize ZFView::GetNaturalSize() {
    ZFSize extent;
    // The result is the furthest right and bottom edge of the children: one at 10 with width 50
    // and one at 40 with width 30 give 70. Parts left of or above the origin add nothing, and
    // hidden children count too.
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling) {
        ZFRect r(ZFPoint(), child->GetSize());
        ZFPoint anchor = child->GetAnchorPoint();
        // On an automatic axis the origin stays at 0. The child's place there depends on the size
        // being computed here, so it can add only its own extent.
        if (!child->fAutoHOffset)
            r.origin.x = child->AlignX(anchor.x, r.size.width);
        if (!child->fAutoVOffset)
            r.origin.y = child->AlignY(anchor.y, r.size.height);
        if (IsRotated(child->fRotation))
            r = RotatedBounds(r, child->GetRotationCenter(), child->fRotation);
        extent.width = std::max(extent.width, r.origin.x + r.size.width);
        extent.height = std::max(extent.height, r.origin.y + r.size.height);
    }
    return extent;
}

// Anchor, alignment and frame ------------------------------------------------------------

ZFPoint ZFView::GetAnchorPoint() {
    ZFPoint anchor = fPosition;
    // Newer widgets get the plain position here; ComputeFrame takes off their registration point
    // after aligning. For older ones it is taken off below, before aligning.
    if (!UsesLegacyRegistration())
        return anchor;
    if (fRotation > 0) {
        ZFSize size = GetSize();
        // A rotated view needs a point to turn about, so an unset one (-1) is fixed at the middle:
        // a size of 25 by 10 gives (12, 5). It is stored in the field, so later size changes do
        // not move it.
        if (fRegistrationPoint.x == -1)
            fRegistrationPoint.x = std::floor(size.width * 0.5f);
        if (fRegistrationPoint.y == -1)
            fRegistrationPoint.y = std::floor(size.height * 0.5f);
    }
    if (fRegistrationPoint.x != -1 || fRegistrationPoint.y != -1) {
        anchor.x -= fRegistrationPoint.x;
        anchor.y -= fRegistrationPoint.y;
    }
    return anchor;
}

float ZFView::AlignX(float x, float width) {
    // Half the width is cut to a whole number so that whole positions stay whole: x = 100 and
    // width 25 give 88 for centre and 75 for end.
    if (fHAlign == kAlignCenter)
        return x - std::trunc(width * 0.5f);
    if (fHAlign == kAlignEnd)
        return x - width;
    return x;
}

float ZFView::AlignY(float y, float height) {
    if (fVAlign == kAlignCenter)
        return y - std::trunc(height * 0.5f);
    if (fVAlign == kAlignEnd)
        return y - height;
    return y;
}

ZFRect ZFView::ComputeFrame() {
    ZFPoint anchor = GetAnchorPoint();
    ZFSize size = GetSize();
    // On an automatic axis the parent supplies the anchor and the position is dropped. A child 50
    // wide, centred in a parent 200 wide, gets anchor 100 and origin 75. Without a parent, centre
    // and end keep the anchor from the position.
    if (fAutoHOffset) {
        if (fHAlign == kAlignStart)
            anchor.x = 0;
        else if (fHAlign == kAlignCenter && fParent)
            anchor.x = std::floor(fParent->GetSize().width * 0.5f);
        else if (fHAlign == kAlignEnd && fParent) {
            // The end edge comes from the bounds, so it follows the scroll offset: a parent 200
            // wide scrolled by 10 has its right edge at 190.
            ZFRect bounds = fParent->GetBounds();
            anchor.x = bounds.origin.x + bounds.size.width;
        }
    }
    if (fAutoVOffset) {
        if (fVAlign == kAlignStart)
            anchor.y = 0;
        else if (fVAlign == kAlignCenter && fParent)
            anchor.y = std::floor(fParent->GetSize().height * 0.5f);
        else if (fVAlign == kAlignEnd && fParent) {
            ZFRect bounds = fParent->GetBounds();
            anchor.y = bounds.origin.y + bounds.size.height;
        }
    }
    ZFRect frame(AlignX(anchor.x, size.width), AlignY(anchor.y, size.height), size.width,
                 size.height);
    if (!UsesLegacyRegistration()) {
        frame.origin.x -= fRegistrationPoint.x;
        frame.origin.y -= fRegistrationPoint.y;
    }
    return frame;
}

ZFRect ZFView::GetFrame() {
    // A stale frame is laid out on the spot, so this getter can invalidate other views and run the
    // FrameChanged hook.
    if (fFrameStale)
        Layout();
    return fFrame;
}

ZFRect ZFView::GetBounds() {
    ZFSize size = GetFrame().size;
    // Scrolling moves the origin of the bounds, not the frame: a view 50 high scrolled by 30 has
    // bounds from y = -30 to 20.
    return ZFRect(-fScrollOffset.x, -fScrollOffset.y, size.width, size.height);
}

// The centre is measured from the frame's origin, so callers add that origin to get it in the
// parent's coordinates.
ZFPoint ZFView::GetRotationCenter() {
    if (UsesLegacyRegistration()) {
        ZFRect bounds = GetBounds();
        return ZFPoint(bounds.origin.x + fRegistrationPoint.x,
                       bounds.origin.y + fRegistrationPoint.y);
    }
    ZFRect frame = GetFrame();
    auto axis = [](bool autoAxis, Align align, float position, float origin, float extent) {
        // The difference undoes both alignment and registration point. Position 100, width 50,
        // centred, registration 10 gives origin 65 and centre 35, which is position 100 in the
        // parent again.
        if (!autoAxis)
            return position - origin;
        if (align == kAlignCenter)
            return std::floor(0.5f * extent);
        if (align == kAlignEnd)
            return extent;
        return 0.0f;
    };
    return ZFPoint(axis(fAutoHOffset, fHAlign, fPosition.x, frame.origin.x, frame.size.width),
                   axis(fAutoVOffset, fVAlign, fPosition.y, frame.origin.y, frame.size.height));
}

// Layout ----------------------------------------------------------------------------------

void ZFView::Layout() {
    if (!fFrameStale)
        return;
    // An automatic anchor is read from the parent's size and bounds, so a stale parent goes first.
    if ((fAutoHOffset || fAutoVOffset) && fParent && fParent->fFrameStale)
        fParent->Layout();
    // The parent's layout may have laid this view out already.
    if (!fFrameStale)
        return;
    ZFRect oldFrame = fFrame;
    fFrame = ComputeFrame();
    // Cleared before the calls below, because GetRotationCenter asks for the frame and would
    // otherwise start this layout again.
    fPositionStale = false;
    fFrameStale = false;
    // An unchanged frame causes no redraw and no notice, but the native frame is still marked for
    // the next flush.
    if (fFrame == oldFrame) {
        fNativeFrameStale = true;
        return;
    }
    if (fParent) {
        if (fParent->HasNaturalAxis())
            fParent->InvalidateSize();
        fParent->ChildFrameChanged();
        ZFRect old = RotatedBounds(oldFrame, GetRotationCenter(), fRotation);
        // Rounded outwards to whole units so that no edge of the old image remains: 10.4 to 20.2
        // becomes 10 to 21.
        ZFRect whole(std::floor(old.origin.x), std::floor(old.origin.y),
                     std::ceil(old.GetMaxX()) - std::floor(old.origin.x),
                     std::ceil(old.GetMaxY()) - std::floor(old.origin.y));
        fParent->SetNeedsDisplayInRect(whole);
    }
    SetNeedsDisplay(true);
    FrameChanged(oldFrame);
    // Children placed by centre or end depend on this view's size, so a plain move does not
    // require placing them again.
    if (!(fFrame.size == oldFrame.size))
        fChildrenNeedPlacing = true;
    fNativeFrameStale = true;
}

bool ZFView::LayoutTree() {
    // Read before Layout clears it. The result tells the caller whether this view or any below it
    // was stale.
    bool stale = fFrameStale;
    Layout();
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling) {
        if (child->LayoutTree())
            stale = true;
    }
    // Placing waits until the children are laid out, as it needs the sizes of their frames.
    if (fChildrenNeedPlacing) {
        PlaceAutoPositionedChildren();
        fChildrenNeedPlacing = false;
    }
    return stale;
}

void ZFView::PlaceAutoPositionedChildren() {
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling) {
        if (!child->fAutoHOffset && !child->fAutoVOffset)
            continue;
        child->Layout();
        ZFRect frame = child->fFrame;
        float x = frame.origin.x, y = frame.origin.y;
        ZFSize size = GetSize();
        ZFRect bounds = GetBounds();
        if (child->fAutoHOffset) {
            // The half is not rounded here, unlike in ComputeFrame: a child 50 wide in a parent
            // 101 wide goes to 25.5, where ComputeFrame gives 25. Start alignment keeps the origin
            // it has.
            if (child->fHAlign == kAlignCenter)
                x = size.width * 0.5f - 0.5f * frame.size.width;
            else if (child->fHAlign == kAlignEnd)
                x = bounds.origin.x + bounds.size.width - frame.size.width;
        }
        if (child->fAutoVOffset) {
            if (child->fVAlign == kAlignCenter)
                y = size.height * 0.5f - 0.5f * frame.size.height;
            else if (child->fVAlign == kAlignEnd)
                y = bounds.origin.y + bounds.size.height - frame.size.height;
        }
        if (x != frame.origin.x || y != frame.origin.y) {
            ZFRect oldFrame = frame;
            // The origin is written directly, without going through Layout, so the parent's notice
            // and the redraw of both old and new place have to be done here.
            child->fFrame.origin = ZFPoint(x, y);
            ChildFrameChanged();
            SetNeedsDisplayInRect(oldFrame);
            child->SetNeedsDisplay(true);
        }
    }
}

void ZFView::FlushNativeFrames() {
    if (fNativeFrameStale) {
        // Cleared before the hook, so that a mark set while it runs survives until the next flush.
        // Nothing is laid out here; run LayoutTree first.
        fNativeFrameStale = false;
        NativeFrameChanged();
    }
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling)
        child->FlushNativeFrames();
}

// Rotation and conversions ------------------------------------------------------------------

ZFRect ZFView::RotatedBounds(const ZFRect& rect, const ZFPoint& center, float degrees) {
    double angle = degrees;
    // For an angle that is not finite the rect comes back as it is, as it does for whole turns
    // below, without rounding.
    if (!std::isfinite(angle))
        return rect;
    angle = std::fmod(angle, 360.0);
    if (angle < 0)
        angle += 360;
    // Adding 360 to a tiny negative angle can round to exactly 360, so that value is tested as
    // well.
    if (angle == 0 || angle == 360)
        return rect;
    ZFTransform t;
    // The centre is given relative to the rect's origin. Turning a 40 by 20 rect by 90 degrees
    // about (20, 10) gives a box about 20 wide and 40 high around the same middle.
    t.RotateAbout(static_cast<float>(angle * kDegreesToRadians), center.x + rect.origin.x,
                  center.y + rect.origin.y);
    ZFRect r = t.TransformRect(rect);
    float minX = std::floor(r.GetMinX()), minY = std::floor(r.GetMinY());
    return ZFRect(minX, minY, std::ceil(r.GetMaxX()) - minX, std::ceil(r.GetMaxY()) - minY);
}

namespace {

ZFPoint Whole(const ZFPoint& p) {
    // Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
    return ZFPoint(std::floor(p.x + 0.5f), std::floor(p.y + 0.5f));
}

} // namespace

ZFPoint ZFView::ConvertPointToParent(const ZFPoint& p) {
    ZFRect frame = GetFrame();
    // Adding the scroll offset cancels the shifted origin of the bounds. With frame origin (20,
    // 10) and a vertical scroll of 30, the point (5, -30) on the top edge becomes (25, 10).
    ZFPoint q(p.x + frame.origin.x + fScrollOffset.x, p.y + frame.origin.y + fScrollOffset.y);
    if (IsRotated(fRotation)) {
        ZFPoint c = GetRotationCenter();
        ZFTransform t;
        t.RotateAbout(static_cast<float>(fRotation * kDegreesToRadians), c.x + frame.origin.x,
                      c.y + frame.origin.y);
        q = Whole(t.TransformPoint(q));
    }
    return q;
}

ZFPoint ZFView::ConvertPointFromParent(const ZFPoint& p) {
    ZFRect frame = GetFrame();
    ZFPoint q = p;
    if (IsRotated(fRotation)) {
        ZFPoint c = GetRotationCenter();
        ZFTransform t;
        t.RotateAbout(static_cast<float>(fRotation * kDegreesToRadians), c.x + frame.origin.x,
                      c.y + frame.origin.y);
        // The steps of ConvertPointToParent run backwards: rotation is undone first, while the
        // point is still in the parent's coordinates. Both directions round for a rotated view, so
        // a round trip may not return the exact point.
        t.Invert();
        q = Whole(t.TransformPoint(q));
    }
    return ZFPoint(q.x - frame.origin.x - fScrollOffset.x, q.y - frame.origin.y - fScrollOffset.y);
}

ZFRect ZFView::ConvertRectToParent(const ZFRect& r) {
    ZFRect frame = GetFrame();
    ZFRect q(r.origin.x + frame.origin.x + fScrollOffset.x,
             r.origin.y + frame.origin.y + fScrollOffset.y, r.size.width, r.size.height);
    if (IsRotated(fRotation)) {
        ZFPoint c = GetRotationCenter();
        ZFTransform t;
        t.RotateAbout(static_cast<float>(fRotation * kDegreesToRadians), c.x + frame.origin.x,
                      c.y + frame.origin.y);
        // A rotated rect becomes the upright box around it, rounded outwards, so converting
        // through several rotated ancestors can make it larger than the area really covered.
        ZFRect b = t.TransformRect(q);
        float minX = std::floor(b.GetMinX()), minY = std::floor(b.GetMinY());
        q = ZFRect(minX, minY, std::ceil(b.GetMaxX()) - minX, std::ceil(b.GetMaxY()) - minY);
    }
    return q;
}

ZFPoint ZFView::ConvertPointToWindow(const ZFPoint& p) {
    ZFPoint q = p;
    // The outermost view's own frame and scroll offset are applied too, as its parent is what ends
    // the loop.
    for (ZFView* v = this; v; v = v->fParent)
        q = v->ConvertPointToParent(q);
    return q;
}

ZFRect ZFView::ConvertRectToWindow(const ZFRect& r) {
    ZFRect q = r;
    for (ZFView* v = this; v; v = v->fParent)
        q = v->ConvertRectToParent(q);
    return q;
}

ZFPoint ZFView::ConvertPointFromWindow(const ZFPoint& p) {
    // Down from the outermost ancestor to this view.
    std::vector<ZFView*> chain;
    for (ZFView* v = this; v; v = v->fParent)
        chain.push_back(v);
    ZFPoint q = p;
    // Each step expects a point in the coordinates of that view's parent, which only the step
    // before it provides, so the chain has to be walked in reverse.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        q = (*it)->ConvertPointFromParent(q);
    return q;
}
