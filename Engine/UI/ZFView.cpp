/*
 * Keeps a tree of views and carries style, redraw marks, window membership, events and drawing
 * through it. Each parent links its children in a list from bottom to top, sorted by z-order, and
 * holds one reference to each child. A style change arrives at StyleListener, is applied to the
 * view and then passed down to the children that inherit it. Changes mark views dirty and tell the
 * window; CollectDirtyRect later gathers and clears the marks, and Render draws a view and then
 * its children, bottom first.
 */
#include "ZFView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ZFAnimationTemplates.h"
#include "ZFCSSProperties.h"
#include "ZFBitmap.h"
#include "ZFGraphicsContext.h"
#include "ZFGraphicsStateSaver.h"
#include "ZFLogger.h"
#include "ZepUtils.h"

// Raised in Init and lowered in the destructor, so both constructors are counted; atomic so that
// views on different threads can change it.
std::atomic<int32_t> ZFView::sLiveCount{0};

ZFView::ZFView(ZFViewOwner* owner) {
    Init(owner);
}

ZFView::ZFView() {
    Init(nullptr);
}

// fOwner has to be set before the two legacy checks, which read the compatibility flags through
// it. Legacy owners get a z-order of -1 and a registration point of (-1, -1); other views start at
// z-order 0.
void ZFView::Init(ZFViewOwner* owner) {
    ++sLiveCount;
    fOwner = owner;
    fMaxSize = ZFSize(FLT_MAX, FLT_MAX);
    if (fOwner)
        fTrackingMode = fOwner->GetDefaultTrackingMode();
    fZOrder = UsesLegacyZOrder() ? -1 : 0;
    if (UsesLegacyRegistration())
        fRegistrationPoint = ZFPoint(-1, -1);
}

ZFView::~ZFView() {
    --sLiveCount;
    // Children go without touching this view's parent: a view always leaves
    // its parent before its last reference does.
    while (ZFView* child = fFirstChild) {
        Unlink(child);
        child->SetWindow(nullptr);
        child->Release();
    }
    // The style can be shared and outlive the view, while its listener entry holds a plain pointer
    // to this view.
    if (fStyle)
        fStyle->RemoveListener(&ZFView::StyleListener, this);
}

// Asks the owner first and the window only for a view without a parent. A view that has a parent
// but no owner gets false, and the flags are then left as the caller set them.
bool ZFView::GetCompatibilityFlags(uint32_t& flags) const {
    if (fOwner) {
        flags = fOwner->GetCompatibilityFlags();
        return true;
    }
    if (!fParent && fWindow)
        return fWindow->GetCompatibilityFlags(flags);
    return false;
}

bool ZFView::UsesLegacyRegistration() {
    uint32_t flags = 0;
    return fOwner && GetCompatibilityFlags(flags) && !(flags & kCompatRegistration);
}

// Legacy means that the flags are known and the bit is missing; a view whose flags cannot be found
// counts as modern. Unlike the registration check this one needs no owner, since a root view can
// get the flags from its window.
bool ZFView::UsesLegacyZOrder() {
    uint32_t flags = 0;
    return GetCompatibilityFlags(flags) && !(flags & kCompatZOrder);
}

// Tree ------------------------------------------------------------------------

void ZFView::InsertAbove(ZFView* child, ZFView* below) {
    child->fParent = this;
    child->fPrevSibling = below;
    child->fNextSibling = below ? below->fNextSibling : fFirstChild;
    if (child->fNextSibling)
        child->fNextSibling->fPrevSibling = child;
    else
        fLastChild = child;
    if (below)
        below->fNextSibling = child;
    else
        fFirstChild = child;
}

// Relies on the children being sorted by z-order. With z-orders 0, 0, 5 a new child of 0 goes
// between the second 0 and the 5, and a new child of 5 goes to the end, on top of its band.
void ZFView::InsertInZOrder(ZFView* child) {
    if (fLastChild && fLastChild->fZOrder > child->fZOrder) {
        // Just below the lowest child of a higher band, above everything of
        // the same or a lower band.
        ZFView* v = fLastChild;
        while (v->fPrevSibling && v->fPrevSibling->fZOrder > child->fZOrder)
            v = v->fPrevSibling;
        InsertAbove(child, v->fPrevSibling);
    } else {
        InsertAbove(child, fLastChild);
    }
}

// Clears the child's links and parent, so callers that need the old neighbours must save them
// before. It does not release the reference.
void ZFView::Unlink(ZFView* child) {
    if (child->fPrevSibling)
        child->fPrevSibling->fNextSibling = child->fNextSibling;
    else
        fFirstChild = child->fNextSibling;
    if (child->fNextSibling)
        child->fNextSibling->fPrevSibling = child->fPrevSibling;
    else
        fLastChild = child->fPrevSibling;
    child->fPrevSibling = child->fNextSibling = nullptr;
    child->fParent = nullptr;
    // Without this the parent would keep pointing at a child it may no longer hold a reference to.
    if (fHoverChild == child)
        fHoverChild = nullptr;
}

namespace {

// The nearest view at or beyond v in one direction that has an owner.
ZFView* NearestOwned(ZFView* v, bool upward) {
    while (v && !v->GetOwner())
        v = upward ? v->GetNextSibling() : v->GetPreviousSibling();
    return v;
}

} // namespace

// Tells the owners whose sibling or child links have changed. The old neighbours come from the
// caller because Unlink has wiped them from the moved view; a newly added child passes null for
// both.
void ZFView::LinksChanged(ZFView* moved, ZFView* oldBelow, ZFView* oldAbove) {
    uint32_t flags = 0;
    if (!fOwner || !GetCompatibilityFlags(flags) || !(flags & kCompatScriptLinks))
        return;
    if (moved->fOwner)
        moved->fOwner->SiblingLinksChanged();
    // The neighbours it left and, when it is still a child, the ones it joined.
    ZFView* neighbours[4] = {NearestOwned(oldBelow, false), NearestOwned(oldAbove, true), nullptr,
                             nullptr};
    if (moved->fParent == this) {
        neighbours[2] = NearestOwned(moved->fPrevSibling, false);
        neighbours[3] = NearestOwned(moved->fNextSibling, true);
    }
    // Notifies each neighbour once. When two views swap places, the old neighbour below is also
    // the new one above, and the inner loop finds it among the earlier entries.
    for (int i = 0; i < 4; ++i) {
        ZFView* v = neighbours[i];
        bool seen = !v || v == moved;
        for (int j = 0; j < i && !seen; ++j)
            seen = neighbours[j] == v;
        if (!seen)
            v->fOwner->SiblingLinksChanged();
    }
    fOwner->ChildLinksChanged();
}

// Refuses null, the view itself, a parent that takes no subviews, and any ancestor, which would
// close the tree into a loop. A child that is already here is taken out and put back, so it ends
// on top of its z-order band.
int32_t ZFView::AddSubview(ZFView* child) {
    if (!child || child == this || !fAcceptsSubviews || IsDescendantOf(child))
        return kTreeRefused;
    // Removing the child from its old parent releases that parent's reference, which may be the
    // last one, so this one keeps the child alive until the new parent has its own.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(child);
    if (child->fParent)
        child->fParent->RemoveSubview(child);
    child->Retain(); // the parent's reference
    InsertInZOrder(child);
    LinksChanged(child, nullptr, nullptr);
    child->SetWindow(fWindow);
    if (fOwner && child->fOwner)
        fOwner->SubviewsChanged();
    AddNativeSubview(child);
    if (HasNaturalAxis())
        InvalidateSize();
    return kTreeOK;
}

int32_t ZFView::RemoveSubview(ZFView* child) {
    if (!child || child->fParent != this)
        return kTreeNotAChild;
    // Has to run while the child still has its parent, because it marks the child's area in the
    // parent.
    child->InvalidateInParent();
    child->SetWindow(nullptr);
    // Saved now because Unlink clears both links and LinksChanged needs them.
    ZFView* below = child->fPrevSibling;
    ZFView* above = child->fNextSibling;
    Unlink(child);
    LinksChanged(child, below, above);
    if (fOwner && child->fOwner)
        fOwner->SubviewsChanged();
    RemoveNativeSubview(child);
    // The child may be destroyed here, so its native view and the owners' notifications are dealt
    // with first.
    child->Release();
    if (HasNaturalAxis())
        InvalidateSize();
    return kTreeOK;
}

// A view without a parent counts as removed already.
int32_t ZFView::RemoveFromSuperview() {
    return fParent ? fParent->RemoveSubview(this) : kTreeOK;
}

// Puts the view on top of its new band. Setting the value it already has does nothing, so it
// cannot be used to raise a view within its band; OrderAbove does that.
void ZFView::SetZOrder(int32_t z) {
    if (z == fZOrder)
        return;
    ZFView* parent = fParent;
    if (parent) {
        auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
        ZFView* below = fPrevSibling;
        ZFView* above = fNextSibling;
        // The view is unlinked while its number changes, since InsertInZOrder searches a list that
        // must be sorted.
        parent->Unlink(this);
        fZOrder = z;
        parent->InsertInZOrder(this);
        parent->LinksChanged(this, below, above);
        if (fOwner && parent->fOwner)
            parent->fOwner->SubviewsChanged();
        parent->SortNativeSubviews();
    } else {
        fZOrder = z;
    }
    SetNeedsDisplay(true);
}

// Moves the view directly above a sibling, or to the top of its band when sibling is null. It
// never crosses bands: a sibling needs the same parent and the same z-order. False means that
// nothing moved, and then nobody is notified.
bool ZFView::OrderAbove(ZFView* sibling) {
    ZFView* parent = fParent;
    if (UsesLegacyZOrder() || !parent)
        return false;
    ZFView* below = fPrevSibling;
    ZFView* above = fNextSibling;
    if (sibling) {
        if (sibling == this || sibling->fParent != parent || sibling->fZOrder != fZOrder ||
            sibling->fNextSibling == this)
            return false;
        parent->Unlink(this);
        parent->InsertAbove(this, sibling);
    } else {
        if (parent->fLastChild == this)
            return false;
        // A different z-order at the end of the list means that higher bands lie above. With A, B,
        // C at 0 and D at 5, raising A walks to D and places A above C. The last child's higher
        // z-order guarantees that v is not null after the loop.
        if (parent->fLastChild->fZOrder != fZOrder) {
            ZFView* v = fNextSibling;
            while (v && v->fZOrder == fZOrder)
                v = v->fNextSibling;
            // v is the first view above the band.
            if (v == fNextSibling)
                return false;
            // Read before Unlink. It cannot be this view, since v is not its direct neighbour.
            ZFView* target = v->fPrevSibling;
            parent->Unlink(this);
            parent->InsertAbove(this, target);
        } else {
            parent->Unlink(this);
            parent->InsertAbove(this, parent->fLastChild);
        }
    }
    parent->LinksChanged(this, below, above);
    // The parent's list of subviews follows the new order, as its links do.
    if (fOwner && parent->fOwner)
        parent->fOwner->SubviewsChanged();
    parent->SortNativeSubviews();
    SetNeedsDisplay(true);
    return true;
}

// The mirror of OrderAbove: directly below a sibling, or to the bottom of the band when sibling is
// null, with the same limits and the same meaning of false.
bool ZFView::OrderBelow(ZFView* sibling) {
    ZFView* parent = fParent;
    if (UsesLegacyZOrder() || !parent)
        return false;
    ZFView* below = fPrevSibling;
    ZFView* above = fNextSibling;
    if (sibling) {
        if (sibling == this || sibling->fParent != parent || sibling->fZOrder != fZOrder ||
            sibling->fPrevSibling == this)
            return false;
        parent->Unlink(this);
        parent->InsertAbove(this, sibling->fPrevSibling);
    } else {
        if (parent->fFirstChild == this)
            return false;
        ZFView* v = fPrevSibling;
        while (v && v->fZOrder == fZOrder)
            v = v->fPrevSibling;
        // v is the first view below the band (null at the bottom).
        if (v == fPrevSibling)
            return false;
        parent->Unlink(this);
        // A null v is fine here, as InsertAbove then puts the view at the very bottom.
        parent->InsertAbove(this, v);
    }
    parent->LinksChanged(this, below, above);
    // The parent's list of subviews follows the new order, as its links do.
    if (fOwner && parent->fOwner)
        parent->fOwner->SubviewsChanged();
    parent->SortNativeSubviews();
    SetNeedsDisplay(true);
    return true;
}

// Starts at the parent, so a view is not its own descendant; AddSubview therefore tests for that
// case separately.
bool ZFView::IsDescendantOf(const ZFView* view) const {
    for (const ZFView* v = fParent; v; v = v->fParent) {
        if (v == view)
            return true;
    }
    return false;
}

// Sets the window for the whole subtree. fWindow changes before WindowChanged is called, so an
// override sees the new window through GetWindow and gets the old one as its argument.
void ZFView::SetWindow(ZFViewWindow* window) {
    if (window != fWindow) {
        ZFViewWindow* old = fWindow;
        fWindow = window;
        WindowChanged(old);
        if (old)
            old->ForgetView(this);
        if (window && fDirty) {
            // Marked before it joined the window: the window learns of it now.
            window->LockDirtyState();
            window->SetNeedsDisplay();
            window->UnlockDirtyState();
        } else if (window) {
            SetNeedsDisplay(true);
        }
    }
    // Runs even when this view's window stays the same; children already in that window change
    // nothing.
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling)
        child->SetWindow(window);
}

void ZFView::SetNativeView(std::unique_ptr<ZFNativeView> nativeView) {
    fNativeView = std::move(nativeView);
    // The new native view has not been given the frame yet, so it is marked as still to be set.
    fNativeFrameStale = true;
}

// Other state -----------------------------------------------------------------

void ZFView::SetVisible(bool visible) {
    if (visible == fVisible)
        return;
    fVisible = visible;
    if (fNativeView) {
        // Only a view with both a native view and children announces the hiding to its subtree,
        // and it does so before the native view is hidden. Showing makes no such announcement.
        if (!visible && fFirstChild) {
            // The view first, then every descendant depth first, bottom to top.
            struct Walk {
                static void Run(ZFView* v) {
                    for (ZFView* c = v->fFirstChild; c; c = c->fNextSibling) {
                        c->WillHideSubtree();
                        Run(c);
                    }
                }
            };
            WillHideSubtree();
            Walk::Run(this);
        }
        fNativeView->SetHidden(!visible);
    }
    SetNeedsDisplay(true);
    VisibilityChanged(visible);
}

void ZFView::SetToolTip(const ZFString& text) {
    if (text == fToolTip)
        return;
    fToolTip = text;
    if (fNativeView)
        fNativeView->SetToolTip(text);
}

ZFString ZFView::Describe() const {
    if (fOwner)
        return fOwner->GetOwnerName();
    char buf[64];
    snprintf(buf, sizeof buf, "ZFView %p", static_cast<const void*>(this));
    return ZFString(buf);
}

// The view does not move itself: its parent's Render adds the offset to the frame's origin when it
// draws this view.
void ZFView::SetScrollOffset(float x, float y) {
    fScrollOffset = ZFPoint(x, y);
    SetNeedsDisplay(true);
}

// Redraw marking ---------------------------------------------------------------

void ZFView::SetNeedsDisplay(bool whole) {
    if (whole == fDirty) {
        // Dirty in part: the whole view now.
        if (whole && !(fDirtyRect.size.width == 0 && fDirtyRect.size.height == 0)) {
            fObjectLock.Lock();
            fDirtyRect = ZFRect();
            fObjectLock.Unlock();
        }
        return;
    }
    // Only marking concerns the window; clearing takes just the view's own lock. When both locks
    // are needed, the window's comes first, here and in SetNeedsDisplayInRect, and keeping that
    // order is what prevents a deadlock.
    ZFViewWindow* window = whole ? fWindow : nullptr;
    if (window)
        window->LockDirtyState();
    fObjectLock.Lock();
    fDirty = whole;
    fDirtyRect = ZFRect();
    if (window)
        window->SetNeedsDisplay();
    fObjectLock.Unlock();
    if (window)
        window->UnlockDirtyState();
}

void ZFView::SetNeedsDisplayInRect(const ZFRect& rect) {
    // Nothing to redraw in an empty or inverted rectangle (it would otherwise
    // leave the view dirty as a whole).
    if (!(rect.size.width > 0) || !(rect.size.height > 0))
        return;
    // The whole view is dirty already and a rectangle would narrow the mark, so it is ignored.
    if (fDirty && fDirtyRect.size.width == 0 && fDirtyRect.size.height == 0)
        return;
    ZFViewWindow* window = fWindow;
    if (window)
        window->LockDirtyState();
    fObjectLock.Lock();
    fDirty = true;
    // Parts add up to one rectangle around them, so two small marks far apart also repaint what
    // lies between.
    ZFUnionRect(fDirtyRect, ZFIntegralRect(rect));
    if (window)
        window->SetNeedsDisplay();
    fObjectLock.Unlock();
    if (window)
        window->UnlockDirtyState();
}

// Marks the box around the rotated frame, in the parent's coordinates, because a rotated view
// reaches beyond its plain frame.
void ZFView::InvalidateInParent() {
    if (fParent)
        fParent->SetNeedsDisplayInRect(RotatedBounds(fFrame, GetRotationCenter(), fRotation));
}

// An empty rectangle stands for the whole view, so the bounds are returned. Callers check fDirty
// themselves, since a clean view gives its bounds too.
ZFRect ZFView::GetDirtyRect() {
    if (fDirtyRect.size.width == 0 && fDirtyRect.size.height == 0)
        return GetBounds();
    return fDirtyRect;
}

// Returns the area to repaint in this view's own coordinates and clears the marks of the whole
// subtree on the way. A second call in a row therefore finds nothing new.
ZFRect ZFView::CollectDirtyRect() {
    ZFRect r;
    if (fDirty) {
        // Must be read before the mark is cleared, because clearing empties fDirtyRect too.
        r = GetDirtyRect();
        SetNeedsDisplay(false);
    }
    // Hidden children too: the area a hidden view covered must be repainted.
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling) {
        ZFRect childRect = child->CollectDirtyRect();
        if (childRect.size.width == 0 && childRect.size.height == 0)
            continue;
        // Each level converts its child's area to its own coordinates, so the result of a deep
        // view passes through every frame above it.
        ZFUnionRect(r, child->ConvertRectToParent(childRect));
    }
    return r;
}

// Marks the view dirty as well, so that its window hears about the request.
void ZFView::RequestDeferredUpdate() {
    fDeferredUpdatePending = true;
    SetNeedsDisplay(true);
}

void ZFView::RunDeferredUpdates() {
    // DeferredUpdate may take this view out of its parent, so the reference keeps it alive until
    // the children are done.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    if (fDeferredUpdatePending) {
        // Cleared before the call, so a request made during the update stays set for the next
        // pass.
        fDeferredUpdatePending = false;
        DeferredUpdate();
    }
    // An update may move or remove views: walk the children as they were,
    // skipping any that left this view meanwhile.
    std::vector<ZRK::SmartPtr<ZFView>> children;
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling)
        children.push_back(ZRK::SmartPtr<ZFView>::make_ref(child));
    for (const auto& child : children) {
        if (child->fParent == this)
            child->RunDeferredUpdates();
    }
}

// Style and opacity -------------------------------------------------------------

ZFStyle* ZFView::GetStyle() {
    if (!fStyle) {
        fStyle = ZFStyle::Make();
        fStyle->AddListener(&ZFView::StyleListener, this);
    }
    return fStyle.get();
}

// Moves the listener from the old style to the new one; null is allowed and leaves the view
// without a style. The cached opacity came from the old style, so it is looked up again when next
// asked for.
void ZFView::SetStyle(const ZRK::SmartPtr<ZFStyle>& style) {
    if (style == fStyle)
        return;
    if (fStyle)
        fStyle->RemoveListener(&ZFView::StyleListener, this);
    fStyle = style;
    if (fStyle)
        fStyle->AddListener(&ZFView::StyleListener, this);
    fOpacityStale = true;
    SetNeedsDisplay(true);
}

namespace {

bool IsInheritKeyword(const ZFStyleValue& value) {
    return value.GetType() == ZFStyleValue::kIdentifier && value.GetString() == "inherit";
}

} // namespace

// Climbs from this view until it finds a real value. A missing property goes on to the parent only
// if it is an inherited one, while the word "inherit" goes on for every property. If "width" is
// not an inherited property, for example, a view without it gives false whatever its parent has.
// On false the value is left untouched, so callers keep their defaults.
bool ZFView::FindStyleValue(const ZFString& name, ZFStyleValue& value) const {
    bool inherited = ZRK::CSS::IsInherited(name);
    for (const ZFView* v = this; v; v = v->fParent) {
        ZFStyleValue own;
        bool found = v->fStyle && v->fStyle->GetProperty(name, own);
        if (found && !IsInheritKeyword(own)) {
            value = own;
            return true;
        }
        if (!found && !inherited)
            return false;
    }
    return false;
}

void ZFView::StyleListener(const ZFString& name, const ZFStyleValue& oldValue,
                           const ZFStyleValue& newValue, void* context) {
    auto* view = static_cast<ZFView*>(context);
    // The handlers may drop the last other reference to the view, and it is still used after the
    // first of them returns.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(view);
    view->StyleChanged(name, oldValue, newValue);
}

void ZFView::StyleChanged(const ZFString& name, const ZFStyleValue& oldValue,
                          const ZFStyleValue& newValue) {
    ApplyStyleProperty(name, oldValue, newValue);
    PropagateStyleProperty(name, oldValue, newValue);
}

// Passes the change to exactly those children whose lookup in FindStyleValue would climb to this
// view: those without a value of an inherited property, and those that say "inherit". A child with
// a value of its own stops the change for everything below it.
void ZFView::PropagateStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                                    const ZFStyleValue& newValue) {
    bool inherited = ZRK::CSS::IsInherited(name);
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling) {
        ZFStyleValue own;
        bool hasOwn = child->fStyle && child->fStyle->GetProperty(name, own);
        if (!(inherited && !hasOwn) && !(hasOwn && IsInheritKeyword(own)))
            continue;
        child->ApplyStyleProperty(name, oldValue, newValue);
        child->PropagateStyleProperty(name, oldValue, newValue);
    }
}

void ZFView::ApplyStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                                const ZFStyleValue& newValue) {
    (void)oldValue;
    if (name == "opacity") {
        // The style still holds the old declaration while a clearing is
        // announced, so the new value is read from the notification.
        int32_t old = fOpacity;
        fOpacity = OpacityFromValue(newValue);
        fOpacityStale = false;
        // OpacityChanged is called only if the resulting number differs, so rewriting the same
        // opacity causes just a redraw.
        if (fOpacity != old)
            OpacityChanged(old);
    }
    SetNeedsDisplay(true);
}

// Turns the style's fraction into the 0 to 255 scale: 0.5 gives 127.5, cut to 127, and no value
// gives 255. A style value of 2 gives 510, as there is no limit at 255 here.
int32_t ZFView::OpacityFromValue(const ZFStyleValue& value) {
    if (value.IsEmpty())
        return 255;
    double v = value.GetNumber() * 255;
    // Truncated like the script's numbers; out-of-range numbers stop at the range ends.
    return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Looks the value up only after the style object was replaced or before it was first known; later
// changes arrive through ApplyStyleProperty.
int32_t ZFView::GetOpacity() {
    if (fOpacityStale) {
        ZFStyleValue value;
        fOpacity = GetComputedProperty(ZFString("opacity"), value) ? OpacityFromValue(value) : 255;
        fOpacityStale = false;
    }
    return fOpacity;
}

void ZFView::SetOpacity(int32_t opacity) {
    opacity = std::clamp(opacity, 0, 255);
    GetStyle()->SetProperty(ZFString("opacity"),
                            ZFStyleValue(opacity / 255.0, ZFStyleQuantity::kNumber));
    // Reading the fraction back multiplies and cuts, so a product just under a whole number would
    // come out one lower. Storing the integer itself makes GetOpacity return what was set.
    fOpacity = opacity;
    fOpacityStale = false;
}

// Multiplies the opacities up to the root, cutting the fraction at each level: 128 inside a parent
// of 128 gives 64, and any 0 on the way gives 0.
int32_t ZFView::GetEffectiveOpacity() {
    int32_t opacity = GetOpacity();
    // Style opacities have no upper bound, so a product of large ones can pass
    // the 32-bit range: it stops at the range ends instead of wrapping.
    for (ZFView* v = fParent; v; v = v->fParent)
        opacity = static_cast<int32_t>(
            std::clamp(opacity * (v->GetOpacity() / 255.0), -2147483648.0, 2147483647.0));
    return opacity;
}

// Animations -------------------------------------------------------------------

void ZFView::UpdateWindow() {
    if (fWindow)
        fWindow->UpdateIfNeeded(false);
}

// Does not return until the fade has run. The animation holds a reference to the view during that
// time.
void ZFView::Fade(int32_t from, int32_t to, uint32_t durationMs) {
    auto fade = ZFFadeAnimation<ZFView>::Make(ZRK::SmartPtr<ZFView>::make_ref(this), from, to,
                                              durationMs, ZFAnimation::kEaseLinear);
    fade->RunSynchronously();
}

// Blocks while the move is animated. A hidden or fully transparent view has nothing to show, so it
// jumps to the target at once.
void ZFView::MoveTo(float x, float y, uint32_t durationMs) {
    if (GetOpacity() >= 1 && fVisible) {
        auto move = ZFMoveAnimation<ZFView>::Make(
            ZRK::SmartPtr<ZFView>::make_ref(this), fPosition, ZFPoint(x, y),
            static_cast<int32_t>(std::min<uint32_t>(durationMs, INT32_MAX)),
            ZFAnimation::kEaseInOut, &ZFView::UpdateWindow);
        move->RunSynchronously();
    } else {
        SetPosition(ZFPoint(x, y));
    }
}

// Input and drawing --------------------------------------------------------------

void ZFView::DispatchEvent(ZFEvent& event) {
    switch (event.fKind) {
    case ZFEvent::kMouseDown:
        MouseDown(event);
        break;
    case ZFEvent::kMouseDragged:
        MouseDragged(event);
        break;
    case ZFEvent::kMouseUp:
        // The release that ends a multi-click goes to a view that takes them.
        if (event.fClickCount > 1 && HasMultiClickHandler())
            MultiClick(event);
        else
            MouseUp(event);
        break;
    case ZFEvent::kKeyPress:
        KeyPress(event);
        break;
    case ZFEvent::kKeyDown:
        KeyDown(event);
        break;
    case ZFEvent::kKeyUp:
        KeyUp(event);
        break;
    case ZFEvent::kMouseEntered:
        MouseEntered(event);
        break;
    case ZFEvent::kMouseMoved:
        MouseMoved(event);
        break;
    case ZFEvent::kMouseExited:
        MouseExited(event);
        break;
    case ZFEvent::kScrollWheel:
        MouseWheel(event);
        break;
    case ZFEvent::kDragEntered:
        DragEnter(event);
        break;
    case ZFEvent::kDragMoved:
        DragOver(event);
        break;
    case ZFEvent::kDragExited:
        DragExit(event);
        break;
    case ZFEvent::kDragDropped:
        DragDrop(event);
        break;
    default:
        break;
    }
}

namespace {

// Not yet read, off, on: read on the first render and kept for the process.
std::atomic<int32_t> sDebugOutlines{-1};

// A bitmap as large as bounds (negative sides count as 0); none when a side
// is not a number or too large for a bitmap, where converting it to an
// integer would be undefined.
ZRK::SmartPtr<ZFBitmap> BitmapForBounds(const ZFRect& bounds) {
    // With a size that is not a number as its first argument, std::max returns it unchanged, and
    // the negated tests below then reject it.
    double w = std::max(static_cast<double>(bounds.size.width), 0.0);
    double h = std::max(static_cast<double>(bounds.size.height), 0.0);
    if (!(w <= ZFBitmap::kMaxDimension) || !(h <= ZFBitmap::kMaxDimension))
        return ZRK::SmartPtr<ZFBitmap>();
    return ZFBitmap::Create(static_cast<int>(w), static_cast<int>(h), true);
}

} // namespace

// Threads that find the setting unread may both read it; they store the same answer, so no lock is
// needed.
bool ZFView::DebugOutlinesEnabled() {
    int32_t state = sDebugOutlines.load();
    if (state < 0) {
        state = ZepReadUserDefaultBool("DebugViewOutlines") ? 1 : 0;
        sDebugOutlines = state;
    }
    return state == 1;
}

// Back to the unread state, so the next render reads the setting again.
void ZFView::ForgetDebugOutlineSetting() {
    sDebugOutlines = -1;
}

ZFView* ZFView::NextToRender(ZFView* child) {
    // The child's drawing may have run the main loop (a picture downloading)
    // whose handlers took it out of this view: the rest waits for the next pass.
    return child->fParent == this ? child->fNextSibling : nullptr;
}

// Draws this view and then its children from bottom to top, so later siblings cover earlier ones.
// The caller has already moved the context to this view's origin; the method clips to the bounds
// itself.
void ZFView::Render(ZFGraphicsContext& context) {
    ZFRect bounds = GetBounds();
    context.ClipToRect(bounds);
    Draw(context);
    if (fFirstChild) {
        // In this view's coordinates, like the children's frames, so the two can be compared to
        // skip children that lie outside.
        ZFRect clip = context.GetClipBounds();
        // Holds the child being drawn until the next one is found.
        ZRK::SmartPtr<ZFView> held;
        for (ZFView* child = fFirstChild; child; child = NextToRender(child)) {
            held = ZRK::SmartPtr<ZFView>::make_ref(child);
            if (!child->fVisible || child->GetOpacity() < 1)
                continue;
            ZFRect frame = child->GetFrame();
            // A rotated child can reach into the clip although its plain frame does not, so the
            // box around the rotated frame is tested.
            ZFRect covered = RotatedBounds(frame, child->GetRotationCenter(), child->fRotation);
            ZFRect overlap = ZFIntersectRect(covered, clip);
            if (overlap.size.width == 0 && overlap.size.height == 0)
                continue;
            // Puts the translation, rotation and clip back at the end of each round, also when the
            // round is left early, so no child affects the next.
            ZFGraphicsStateSaver saver(context);
            ZFPoint scroll = child->fScrollOffset;
            context.Translate(frame.origin.x + scroll.x, frame.origin.y + scroll.y);
            if (child->fRotation != 0) {
                // The child draws unrotated into a bitmap of its own, which is
                // then painted rotated about the child's rotation centre.
                ZFRect childBounds = child->GetBounds();
                ZRK::SmartPtr<ZFBitmap> bitmap = BitmapForBounds(childBounds);
                if (!bitmap)
                    continue;
                ZFPoint c = child->GetRotationCenter();
                double a = child->fRotation / 180.0 * 3.1415926;
                double cosA = std::cos(a), sinA = std::sin(a);
                // Rotating turns about the origin, so this shift is added to keep the centre c in
                // place. For 90 degrees and c = (10, 10) it is (20, 0): the rotation takes c to
                // (-10, 10), and the shift brings it back to (10, 10).
                context.Translate(static_cast<float>(c.x - cosA * c.x + sinA * c.y),
                                  static_cast<float>(c.y - sinA * c.x - cosA * c.y));
                context.Rotate(child->fRotation);
                {
                    ZFGraphicsContext bitmapContext(bitmap);
                    bitmapContext.Translate(scroll.x, scroll.y);
                    child->Render(bitmapContext);
                }
                // A leaf applies its own opacity while drawing; a container
                // draws nothing itself, so the composite carries its opacity.
                float opacity = child->fFirstChild ? child->GetOpacity() / 255.0f : 1.0f;
                context.DrawBitmap(bitmap, childBounds, opacity);
            } else {
                child->Render(context);
            }
        }
    }
    if (DebugOutlinesEnabled()) {
        context.SetStrokeColor(1.0f, 0.0f, 0.0f, 1.0f);
        // Drawn last, one unit inside the bounds, so that the children do not cover it and the
        // clip does not cut it off.
        context.StrokeRect(ZFRect(bounds.origin.x + 1, bounds.origin.y + 1, bounds.size.width - 2,
                                  bounds.size.height - 2));
    }
}

// Renders in the view's own coordinates, so its position and rotation in the parent play no part.
// The result is null when no bitmap of that size can be made, and callers must check for it.
ZRK::SmartPtr<ZFBitmap> ZFView::CreateSnapshot() {
    ZRK::SmartPtr<ZFBitmap> bitmap = BitmapForBounds(GetBounds());
    if (!bitmap)
        return bitmap;
    ZFGraphicsContext context(bitmap);
    Render(context);
    return bitmap;
}

// Typed style values -------------------------------------------------------------

ZFShadow ZFView::GetShadow() const {
    ZFShadow shadow;
    shadow.color = ZFColor(255, 0, 0, 0);
    shadow.opacity = 255;
    ZFStyleValue value;
    if (FindStyleValue(ZFString("-zep-shadow-color"), value) &&
        value.GetType() == ZFStyleValue::kColor) {
        shadow.kind = 1;
        shadow.color = value.GetColor();
        // The colour's transparency moves into the opacity: alpha 128 becomes opacity 128 with
        // alpha 255, and a negative alpha counts as 0. This is the reverse of what
        // ZFTextView::SetShadow writes.
        if (shadow.color.alpha < 255) {
            shadow.opacity = static_cast<uint32_t>(std::max(shadow.color.alpha, 0));
            shadow.color.alpha = 255;
        }
    }
    if (FindStyleValue(ZFString("-zep-shadow-offset"), value)) {
        shadow.kind = 1;
        // A list gives x and then y, and a list of one sets only x. A single number is used for
        // both.
        if (value.GetType() == ZFStyleValue::kList) {
            const auto* items = value.GetListItems();
            if (items && !items->empty())
                shadow.offset.x = static_cast<float>((*items)[0].GetInteger());
            if (items && items->size() > 1)
                shadow.offset.y = static_cast<float>((*items)[1].GetInteger());
        } else {
            float v = static_cast<float>(value.GetInteger());
            shadow.offset = ZFPoint(v, v);
        }
    }
    return shadow;
}

namespace {

bool IsKeyword(const ZFStyleValue& value, const char* keyword) {
    return value.GetType() == ZFStyleValue::kIdentifier && value.GetString() == keyword;
}

} // namespace

ZFTextTruncation ZFView::GetTextTruncation() const {
    ZFStyleValue value;
    if (!FindStyleValue(ZFString("-zep-text-truncation"), value))
        return kTextTruncateNone;
    if (IsKeyword(value, "end"))
        return kTextTruncateEnd;
    if (IsKeyword(value, "middle"))
        return kTextTruncateMiddle;
    return kTextTruncateNone;
}

// A word that is not in the table counts as unset, the same as no property at all, and the caller
// chooses what that means.
ZFView::TextAlign ZFView::GetTextAlign() const {
    ZFStyleValue value;
    if (!FindStyleValue(ZFString("text-align"), value))
        return kTextAlignUnset;
    static const struct {
        const char* keyword;
        TextAlign align;
    } kAligns[] = {{"left", kTextAlignLeft},
                   {"center", kTextAlignCenter},
                   {"right", kTextAlignRight},
                   {"justify", kTextAlignJustify}};
    for (const auto& row : kAligns) {
        if (IsKeyword(value, row.keyword))
            return row.align;
    }
    return kTextAlignUnset;
}

// Each property is looked up on its own, so italic can come from this view and bold from a parent.
// As a number only a weight of exactly 700 is bold; 600 is not.
uint32_t ZFView::GetFontStyle() const {
    uint32_t bits = 0;
    ZFStyleValue value;
    if (FindStyleValue(ZFString("font-style"), value) &&
        (IsKeyword(value, "italic") || IsKeyword(value, "oblique")))
        bits |= kFontItalic;
    if (FindStyleValue(ZFString("font-weight"), value) &&
        (IsKeyword(value, "bold") ||
         (value.GetType() == ZFStyleValue::kNumber && value.GetNumber() == 700)))
        bits |= kFontBold;
    if (FindStyleValue(ZFString("font-stretch"), value) && IsKeyword(value, "condensed"))
        bits |= kFontCondensed;
    if (FindStyleValue(ZFString("text-decoration"), value)) {
        // Used for a single word and for each item of a list, so a list of "underline" and
        // "line-through" sets both bits.
        auto decorate = [&bits](const ZFStyleValue& v) {
            if (IsKeyword(v, "underline"))
                bits |= kFontUnderline;
            else if (IsKeyword(v, "line-through"))
                bits |= kFontLineThrough;
        };
        if (value.GetType() == ZFStyleValue::kList) {
            for (const ZFStyleValue& item : *value.GetListItems())
                decorate(item);
        } else {
            decorate(value);
        }
    }
    return bits;
}

// A size given as a word, such as "large", gets the same default of 12 as a missing one.
int32_t ZFView::GetFontSize() const {
    ZFStyleValue value;
    if (!FindStyleValue(ZFString("font-size"), value) ||
        value.GetType() == ZFStyleValue::kIdentifier)
        return 12;
    return value.GetInteger();
}

// Falls back to "sans-serif", then takes the value apart into names and builds it again, so
// callers get one form however the style wrote the families.
ZFStyleValue ZFView::GetFontFamily() const {
    ZFStyleValue value;
    if (!FindStyleValue(ZFString("font-family"), value))
        value = ZFStyleValue(std::vector<ZFStyleValue>{
            ZFStyleValue(ZFStyleValue::kIdentifier, ZFString("sans-serif"))});
    std::vector<ZFString> names;
    ZRK::CSS::FontFamilies(value, names);
    ZFStyleValue resolved;
    ZRK::CSS::FontFamilyListValue(names, resolved);
    return resolved;
}

// Without a value, or with one that is not a colour, the alpha is 0, and ZFTextView::Draw then
// fills no background.
ZFColor ZFView::GetBackgroundColor() const {
    ZFStyleValue value;
    if (!FindStyleValue(ZFString("background-color"), value) ||
        value.GetType() != ZFStyleValue::kColor)
        return ZFColor(0, 0, 0, 0);
    return value.GetColor();
}

ZFColor ZFView::GetColor() const {
    ZFStyleValue value;
    if (!FindStyleValue(ZFString("color"), value) || value.GetType() != ZFStyleValue::kColor)
        return ZFColor(255, 0, 0, 0);
    return value.GetColor();
}

// Debugging -------------------------------------------------------------------------

void ZFView::Dump(ZFLogger* logger, int32_t depth) {
    if (logger) {
        ZFRect f = GetFrame();
        ZFString line;
        for (int32_t i = 0; i < depth; ++i)
            line += ZFString("  ");
        char buffer[256];
        // snprintf cuts a line that is too long for the buffer, so a long type name loses the end
        // of the numbers and nothing worse.
        snprintf(buffer, sizeof buffer, "%s (%p): (%g %g %g %g) d:%d z:%d v:%d o:%d",
                 GetTypeName().c_str(), static_cast<void*>(this), f.GetMinY(), f.GetMinX(),
                 f.GetMaxY(), f.GetMaxX(), fDirty ? 1 : 0, fZOrder, fVisible ? 1 : 0, GetOpacity());
        line += ZFString(buffer);
        if (fOwner) {
            line += ZFString(" ");
            line += fOwner->GetOwnerName();
        }
        line += ZFString(" ");
        line += GetDebugText();
        // The line goes in as an argument, not as the format, because owner names and text may
        // contain percent signs.
        logger->LogMessage("%s", line.c_str());
    }
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling)
        child->Dump(logger, depth + 1);
}
