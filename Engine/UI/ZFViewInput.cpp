// How a view takes part in input: which views a point hits, which view is
// the target for a kind of input, press tracking, clicks, hover, the wheel,
// drag and drop, context menus, the cursor and command codes. Most of it
// ends in a script handler of the view's owner.
#include "ZFFont.h"
#include "ZFView.h"

namespace {

// Both edges count as inside: for a rect running from 0 to 10, x = 0 and x = 10 both pass. A point
// on the shared edge of two touching siblings is within both, so the order of the search decides
// which one gets it.
bool Within(const ZFRect& r, float x, float y) {
    return x >= r.origin.x && y >= r.origin.y && x <= r.origin.x + r.size.width &&
           y <= r.origin.y + r.size.height;
}

// The point in the child's coordinates when the child can take input there:
// visible, not transparent, and the point within its bounds.
bool ChildTakesPoint(ZFView* child, float x, float y, ZFPoint& converted) {
    if (!child->IsVisible() || child->GetOpacity() <= 0)
        return false;
    // The bounds are in the child's own scrolled, unrotated coordinates, so the point must be
    // converted before the test. Callers read converted after a true result; a hidden child
    // returns before it is set.
    converted = child->ConvertPointFromParent(ZFPoint(x, y));
    return Within(child->GetBounds(), converted.x, converted.y);
}

// Hands a child its own copy of the event, of the kind given, with its point
// in the child, through the child's one switch.
void SendToChild(ZFView* child, const ZFEvent& event, int kind) {
    // The copy leaves the caller's point in the parent's coordinates, which MouseMoved still needs
    // for the view's own handler after the child has been served.
    ZFEvent copy(event);
    copy.fKind = kind;
    copy.fViewPt = child->ConvertPointFromParent(event.fViewPt);
    child->DispatchEvent(copy);
}

} // namespace

// Queries -------------------------------------------------------------------------

// Whether the widget uses "onMouseDrag" while the button is down (4.0 and later).
static bool UsesDragHandler(const ZFView* view) {
    // When no compatibility word is available the view falls back to the older behaviour, with
    // drags going to "onMouseMove".
    uint32_t flags = 0;
    return view->GetCompatibilityFlags(flags) && (flags & kCompatMouseDrag);
}

static const char* DragHandlerName(const ZFView* view) {
    return UsesDragHandler(view) ? "onMouseDrag" : "onMouseMove";
}

// Without an owner, a nonzero command code makes the view a mouse target. With an owner the
// handlers alone decide and the command code is not looked at.
bool ZFView::WantsMouse() {
    if (!fOwner)
        return fCommand != 0;
    return fOwner->HasHandler("onMouseDown") || fOwner->HasHandler("onMouseUp") ||
           fOwner->HasHandler("onClick") || fOwner->HasHandler(DragHandlerName(this));
}

// "onMouseMove" counts here only for widgets that use "onMouseDrag". For the others it is the drag
// handler, which WantsMouse tests instead.
bool ZFView::WantsMouseTracking() {
    if (!fOwner)
        return false;
    return fOwner->HasHandler("onMouseEnter") || fOwner->HasHandler("onMouseExit") ||
           (UsesDragHandler(this) && fOwner->HasHandler("onMouseMove"));
}

bool ZFView::HasMultiClickHandler() {
    return fOwner && fOwner->HasHandler("onMultiClick");
}

bool ZFView::HasWheelHandler() {
    return fOwner && fOwner->HasHandler("onMouseWheel");
}

bool ZFView::WantsDrags() {
    return fOwner && (fOwner->HasHandler("onDragEnter") || fOwner->HasHandler("onDragExit") ||
                      fOwner->HasHandler("onDragDrop"));
}

// Finding views ---------------------------------------------------------------------

ZFView* ZFView::FindViewAt(float x, float y, bool deep) {
    // Returns a descendant or null, not this view itself. With deep false the search stops at the
    // direct children.
    if (!Within(GetBounds(), x, y))
        return nullptr;
    // Children are walked from last to first, so where siblings overlap the later one wins.
    for (ZFView* child = fLastChild; child; child = child->fPrevSibling) {
        ZFPoint p;
        if (!ChildTakesPoint(child, x, y, p))
            continue;
        bool hit = child->HitTest(p.x, p.y);
        // A match further down is returned even if the child itself failed its hit test, so a
        // transparent spot in a container does not hide what lies inside it.
        if (deep && child->fFirstChild) {
            if (ZFView* inner = child->FindViewAt(p.x, p.y, true))
                return inner;
        }
        if (hit)
            return child;
    }
    return nullptr;
}

ZFView* ZFView::FindTargetAt(float x, float y, int32_t kind) {
    if (!Within(GetBounds(), x, y))
        return nullptr;
    // Descendants are asked before this view. A child that is hit but does not accept the kind
    // returns null, so the search goes on to earlier siblings and finally to this view. A click on
    // a label without mouse handlers can thus reach the container around it.
    for (ZFView* child = fLastChild; child; child = child->fPrevSibling) {
        ZFPoint p;
        if (!ChildTakesPoint(child, x, y, p))
            continue;
        if (ZFView* found = child->FindTargetAt(p.x, p.y, kind))
            return found;
    }
    if (!HitTest(x, y))
        return nullptr;
    bool accepts;
    switch (kind) {
    case kTargetHover:
        accepts = WantsMouseTracking();
        break;
    case kTargetMouse:
        accepts = WantsMouse();
        break;
    case kTargetMultiClick:
        accepts = HasMultiClickHandler();
        break;
    case kTargetDrag:
        accepts = WantsDrags();
        break;
    case kTargetToolTip:
        accepts = !fToolTip.empty();
        break;
    case kTargetWheel:
        accepts = HasWheelHandler();
        break;
    // Any other kind asks for no handler: the hit alone is enough.
    default:
        accepts = true;
        break;
    }
    return accepts ? this : nullptr;
}

bool ZFView::CollectContextMenu(const ZFPoint& point, std::vector<ZFMenuItem*>& items) {
    if (!Within(GetBounds(), point.x, point.y))
        return false;
    // The innermost view that handles the menu ends the search, and its ancestors are not asked.
    for (ZFView* child = fLastChild; child; child = child->fPrevSibling) {
        ZFPoint p;
        if (!ChildTakesPoint(child, point.x, point.y, p))
            continue;
        if (child->CollectContextMenu(p, items))
            return true;
    }
    if (!HitTest(point.x, point.y))
        return false;
    return HandleContextMenu(point, items);
}

bool ZFView::HandleContextMenu(const ZFPoint& point, std::vector<ZFMenuItem*>& items) {
    (void)point;
    if (!fOwner)
        return false;
    // The handler runs before the items are fetched, so items it sets up can be part of this menu.
    bool had = fOwner->HasHandler("onContextMenu");
    if (had)
        fOwner->RunHandler("onContextMenu", false);
    fOwner->GetContextMenuItems(items);
    // A view with a handler counts as having handled the menu even when it yields no items. The
    // whole list is tested, so it should come in empty: items already in it would count as this
    // view's.
    return !items.empty() || had;
}

// Mouse -----------------------------------------------------------------------------

void ZFView::MouseDown(ZFEvent& event) {
    // A view that refuses the mouse starts no press, so a later MouseUp on it makes no click.
    if (!WantsMouse())
        return;
    // The script handler may release the view; this reference keeps it alive for the member
    // accesses that follow.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    if (fOwner)
        fOwner->RunHandlerWithEvent("onMouseDown", event, true);
    DidMouseDown(event);
    fPressed = true;
    fPressedInside = true;
    PressedInside();
}

void ZFView::MouseDragged(ZFEvent& event) {
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    if (fOwner)
        fOwner->RunHandlerWithEvent(DragHandlerName(this), event, UsesDragHandler(this));
    DidMouseDrag(event);
    if (!fPressed)
        return;
    // PressedInside and PressedOutside run only when the pointer crosses the edge of the hit area.
    // Moving inside, inside, outside, outside, inside calls PressedOutside once and then
    // PressedInside once.
    bool inside = HitTest(event.fViewPt.x, event.fViewPt.y);
    if (inside == fPressedInside)
        return;
    fPressedInside = inside;
    if (inside)
        PressedInside();
    else
        PressedOutside();
}

void ZFView::MouseUp(ZFEvent& event) {
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    if (fOwner)
        fOwner->RunHandlerWithEvent("onMouseUp", event, true);
    DidMouseUp(event);
    if (!fPressed)
        return;
    // The state is saved and cleared first, so a click handler that looks at the view or starts
    // another press finds the old one finished. It is the state left by the last MouseDown or
    // MouseDragged; the release point is not tested again.
    bool inside = fPressedInside;
    fPressed = false;
    fPressedInside = false;
    // After a release outside, PressedOutside has already run when the pointer left, so nothing is
    // left to undo and no click follows.
    if (inside) {
        PressedOutside();
        Click(event);
    }
}

void ZFView::Click(ZFEvent& event) {
    if (fOwner)
        fOwner->RunHandlerWithEvent("onClick", event, false);
    // The command goes out after the "onClick" handler has run, and does so for views without an
    // owner too.
    SendCommand(static_cast<uint32_t>(event.fModifiers));
}

void ZFView::MultiClick(ZFEvent& event) {
    if (fOwner)
        fOwner->RunHandlerWithEvent("onMultiClick", event, true);
}

void ZFView::MouseWheel(ZFEvent& event) {
    if (fOwner)
        fOwner->RunHandlerWithEvent("onMouseWheel", event, true);
}

// Hover -----------------------------------------------------------------------------

void ZFView::MouseEntered(ZFEvent& event) {
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    // Entering runs from the outside in: this view's handler first, then the child's. MouseExited
    // goes the other way.
    HandleMouseEnter(event);
    if (!fWindow || !fWindow->RoutesHoverThroughRoot())
        return;
    // The shallow search finds a direct child, as each view keeps track of the hover among its own
    // children.
    ZFView* child = FindViewAt(event.fViewPt.x, event.fViewPt.y, false);
    fHoverChild = child;
    if (child)
        SendToChild(child, event, ZFEvent::kMouseEntered);
}

void ZFView::MouseMoved(ZFEvent& event) {
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    if (fWindow && fWindow->RoutesHoverThroughRoot()) {
        ZFView* child = FindViewAt(event.fViewPt.x, event.fViewPt.y, false);
        if (child != fHoverChild) {
            // The exit handler may remove the new child and let it go.
            auto keep = ZRK::SmartPtr<ZFView>::make_ref(child);
            if (ZFView* old = fHoverChild) {
                // Cleared before the exit handler runs, so an event that comes in during the
                // handler cannot send the old child a second exit.
                fHoverChild = nullptr;
                SendToChild(old, event, ZFEvent::kMouseExited);
            }
            // A handler may have removed the new child meanwhile.
            if (child && child->fParent == this) {
                SendToChild(child, event, ZFEvent::kMouseEntered);
                fHoverChild = child;
            }
        }
        // Read again after the handlers above. A child that was just entered also gets this move.
        if (ZFView* hover = fHoverChild)
            SendToChild(hover, event, ZFEvent::kMouseMoved);
    }
    HandleMouseMove(event);
}

void ZFView::MouseExited(ZFEvent& event) {
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    if (fWindow && fWindow->RoutesHoverThroughRoot() && fHoverChild) {
        ZFView* old = fHoverChild;
        fHoverChild = nullptr;
        SendToChild(old, event, ZFEvent::kMouseExited);
    }
    HandleMouseExit(event);
}

void ZFView::HandleMouseEnter(ZFEvent& event) {
    if (fOwner)
        fOwner->RunHandlerWithEvent("onMouseEnter", event, true);
}

void ZFView::HandleMouseMove(ZFEvent& event) {
    // Without the drag flag "onMouseMove" means a drag, so a plain hover move must not run it.
    if (fOwner && UsesDragHandler(this))
        fOwner->RunHandlerWithEvent("onMouseMove", event, false);
}

void ZFView::HandleMouseExit(ZFEvent& event) {
    if (fOwner)
        fOwner->RunHandlerWithEvent("onMouseExit", event, true);
}

// Drag and drop ---------------------------------------------------------------------

void ZFView::DragEnter(ZFEvent& event) {
    // Any one of the three drag handlers lets the view take part, so this test does not prove that
    // "onDragEnter" itself is there.
    if (fOwner && WantsDrags())
        fOwner->RunHandlerWithEvent("onDragEnter", event, true);
}

void ZFView::DragOver(ZFEvent& event) {
    (void)event;
}

void ZFView::DragExit(ZFEvent& event) {
    if (fOwner && WantsDrags())
        fOwner->RunHandlerWithEvent("onDragExit", event, true);
}

void ZFView::DragDrop(ZFEvent& event) {
    if (fOwner && WantsDrags())
        fOwner->RunHandlerWithEvent("onDragDrop", event, true);
}

// Cursor and commands -----------------------------------------------------------------

bool ZFView::SetCursor(float x, float y) {
    (void)x;
    (void)y;
    // The point is ignored: the cursor depends on whether the view as a whole wants the mouse.
    ZepSetThemeCursor(WantsMouse() ? 1 : 0);
    return true;
}

void ZFView::SendCommand(uint32_t modifiers) {
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    // This view's own command code is offered to the view, then to each ancestor, until one
    // returns true; the window comes last. The code is sent even when it is 0, so HandleCommand
    // has to cope with that.
    for (ZFView* view = this; view; view = view->fParent) {
        if (view->HandleCommand(fCommand, modifiers))
            return;
    }
    if (fWindow)
        fWindow->HandleCommand(fCommand, modifiers);
}
