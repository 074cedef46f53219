#include "ZFView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "ZFAnimationTemplates.h"
#include "ZFCSSProperties.h"
#include "ZFGraphicsStateSaver.h"

std::atomic<int32_t> ZFView::sLiveCount{0};

ZFView::ZFView(ZFViewOwner* owner) {
    Init(owner);
}

ZFView::ZFView() {
    Init(nullptr);
}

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
    if (fStyle)
        fStyle->RemoveListener(&ZFView::StyleListener, this);
}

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

int32_t ZFView::AddSubview(ZFView* child) {
    if (!child || child == this || !fAcceptsSubviews || IsDescendantOf(child))
        return kTreeRefused;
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
    child->InvalidateInParent();
    child->SetWindow(nullptr);
    ZFView* below = child->fPrevSibling;
    ZFView* above = child->fNextSibling;
    Unlink(child);
    LinksChanged(child, below, above);
    if (fOwner && child->fOwner)
        fOwner->SubviewsChanged();
    RemoveNativeSubview(child);
    child->Release();
    if (HasNaturalAxis())
        InvalidateSize();
    return kTreeOK;
}

int32_t ZFView::RemoveFromSuperview() {
    return fParent ? fParent->RemoveSubview(this) : kTreeOK;
}

void ZFView::SetZOrder(int32_t z) {
    if (z == fZOrder)
        return;
    ZFView* parent = fParent;
    if (parent) {
        auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
        ZFView* below = fPrevSibling;
        ZFView* above = fNextSibling;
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
        if (parent->fLastChild->fZOrder != fZOrder) {
            ZFView* v = fNextSibling;
            while (v && v->fZOrder == fZOrder)
                v = v->fNextSibling;
            // v is the first view above the band.
            if (v == fNextSibling)
                return false;
            ZFView* target = v->fPrevSibling;
            parent->Unlink(this);
            parent->InsertAbove(this, target);
        } else {
            parent->Unlink(this);
            parent->InsertAbove(this, parent->fLastChild);
        }
    }
    parent->LinksChanged(this, below, above);
    parent->SortNativeSubviews();
    SetNeedsDisplay(true);
    return true;
}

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
        parent->InsertAbove(this, v);
    }
    parent->LinksChanged(this, below, above);
    parent->SortNativeSubviews();
    SetNeedsDisplay(true);
    return true;
}

bool ZFView::IsDescendantOf(const ZFView* view) const {
    for (const ZFView* v = fParent; v; v = v->fParent) {
        if (v == view)
            return true;
    }
    return false;
}

void ZFView::SetWindow(ZFViewWindow* window) {
    if (window != fWindow) {
        ZFViewWindow* old = fWindow;
        fWindow = window;
        WindowChanged(old);
        if (old)
            old->ForgetView(this);
        if (window)
            SetNeedsDisplay(true);
    }
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling)
        child->SetWindow(window);
}

void ZFView::SetNativeView(std::unique_ptr<ZFNativeView> nativeView) {
    fNativeView = std::move(nativeView);
    fNativeFrameStale = true;
}

// Other state -----------------------------------------------------------------

void ZFView::SetVisible(bool visible) {
    if (visible == fVisible)
        return;
    fVisible = visible;
    if (fNativeView) {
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

void ZFView::SetScrollOffset(float x, float y) {
    fScrollOffset = ZFPoint(x, y);
    SetNeedsDisplay(true);
}

// Redraw marking ---------------------------------------------------------------

void ZFView::SetNeedsDisplay(bool whole) {
    fObjectLock.Lock();
    if (whole || !fDirty)
        fDirtyRect = ZFRect();
    fDirty = true;
    fObjectLock.Unlock();
    if (fWindow)
        fWindow->SetNeedsDisplay();
}

void ZFView::SetNeedsDisplayInRect(const ZFRect& rect) {
    if (rect.size.width <= 0 || rect.size.height <= 0)
        return;
    fObjectLock.Lock();
    if (!fDirty) {
        fDirty = true;
        fDirtyRect = rect;
    } else if (fDirtyRect.size.width > 0 && fDirtyRect.size.height > 0) {
        // Already partly dirty: grow to the union. (An empty rectangle with the
        // flag set already means the whole view.)
        float minX = std::min(fDirtyRect.GetMinX(), rect.GetMinX());
        float minY = std::min(fDirtyRect.GetMinY(), rect.GetMinY());
        float maxX = std::max(fDirtyRect.GetMaxX(), rect.GetMaxX());
        float maxY = std::max(fDirtyRect.GetMaxY(), rect.GetMaxY());
        fDirtyRect = ZFRect(minX, minY, maxX - minX, maxY - minY);
    }
    fObjectLock.Unlock();
    if (fWindow)
        fWindow->SetNeedsDisplay();
}

void ZFView::InvalidateInParent() {
    if (fParent)
        fParent->SetNeedsDisplayInRect(RotatedBounds(fFrame, GetRotationCenter(), fRotation));
}

// Style and opacity -------------------------------------------------------------

ZFStyle* ZFView::GetStyle() {
    if (!fStyle) {
        fStyle = ZFStyle::Make();
        fStyle->AddListener(&ZFView::StyleListener, this);
    }
    return fStyle.get();
}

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

bool ZFView::GetComputedProperty(const ZFString& name, ZFStyleValue& value) {
    if (fStyle && fStyle->GetProperty(name, value))
        return true;
    if (!ZRK::CSS::IsInherited(name))
        return false;
    for (ZFView* v = fParent; v; v = v->fParent) {
        if (v->fStyle && v->fStyle->GetProperty(name, value))
            return true;
    }
    return false;
}

void ZFView::StyleListener(const ZFString& name, const ZFStyleValue& oldValue,
                           const ZFStyleValue& newValue, void* context) {
    auto* view = static_cast<ZFView*>(context);
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(view);
    view->ApplyStyleProperty(name, oldValue, newValue);
    view->PropagateStyleProperty(name, oldValue, newValue);
}

void ZFView::PropagateStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                                    const ZFStyleValue& newValue) {
    if (!ZRK::CSS::IsInherited(name))
        return;
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling) {
        if (child->fStyle && child->fStyle->HasProperty(name))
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
        if (fOpacity != old)
            OpacityChanged(old);
    }
    SetNeedsDisplay(true);
}

int32_t ZFView::OpacityFromValue(const ZFStyleValue& value) {
    if (value.IsEmpty())
        return 255;
    double v = value.GetNumber() * 255;
    // Truncated like the script's numbers; out-of-range numbers stop at the range ends.
    return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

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
    fOpacity = opacity;
    fOpacityStale = false;
}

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

void ZFView::Fade(int32_t from, int32_t to, uint32_t durationMs) {
    auto fade = ZFFadeAnimation<ZFView>::Make(ZRK::SmartPtr<ZFView>::make_ref(this), from, to,
                                              durationMs, ZFAnimation::kEaseLinear);
    fade->RunSynchronously();
}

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

void ZFView::DrawTree(ZFGraphicsContext& context) {
    if (!fVisible)
        return;
    Draw(context);
    for (ZFView* child = fFirstChild; child; child = child->fNextSibling) {
        if (!child->fVisible)
            continue;
        ZFGraphicsStateSaver saver(context);
        ZFRect frame = child->GetFrame();
        context.Translate(frame.origin.x, frame.origin.y);
        if (std::fmod(child->fRotation, 360.0f) != 0) {
            ZFPoint center = child->GetRotationCenter();
            context.Translate(center.x, center.y);
            context.Rotate(child->fRotation);
            context.Translate(-center.x, -center.y);
        }
        context.Translate(child->fScrollOffset.x, child->fScrollOffset.y);
        context.ClipToRect(child->GetBounds());
        child->DrawTree(context);
    }
}
