/*
 * Answers which element node lies under a point of the drawing area, and what tool tip belongs
 * there. A GTK tool tip query enters through the installed signal handler, walks down the node
 * tree with the point converted into each node's own coordinates, and ends at the first node whose
 * hit test accepts it. That node then supplies its text, which depends on both its own opacity and
 * the element's. Drag lookups take the same walk with a stricter test. Scroll bar nodes instead
 * turn native events into engine events and dispatch them.
 */
#include "ZepView.h"

#include <cmath>
#include <numbers>

#include <gtk/gtk.h>

#include "ZFEvent.h"
#include "ZFView.h"
#include "ZepContentView.h"

namespace {

// A null C string counts as empty here and in Same, so neither helper hands a null pointer on.
bool Empty(const ZFString& text) {
    const char* s = text.c_str();
    return !s || !*s;
}

bool Same(const ZFString& a, const ZFString& b) {
    const char* sa = a.c_str();
    const char* sb = b.c_str();
    return std::string(sa ? sa : "") == std::string(sb ? sb : "");
}

// The right and bottom edges are excluded: with a width of 10, x = 0 is inside and x = 10 is not,
// so abutting nodes never both claim a point. A zero-sized node contains nothing.
bool Inside(const ZFPoint& p, const ZFSize& size) {
    return p.x >= 0 && p.y >= 0 && p.x < size.width && p.y < size.height;
}

} // namespace

ZepView::ZepView(ZFView* view, ZepElementInfo* element)
    : ZepNativeNode(view), fMyBounds(fFrame), fElement(element) {}

ZepView::~ZepView() {
    if (fMenu)
        g_object_unref(fMenu);
}

void ZepView::setMyBounds(const ZFRect& bounds) {
    fMyBounds = bounds;
    // The node has no toolkit frame of its own: tool tips and drag hit tests
    // use the element's frame.
    ZepNativeNode::SetFrame(bounds);
}

void ZepView::SetToolTip(const ZFString& text) {
    if (Empty(text) && Empty(fKeptToolTip))
        return;
    // The opacity condition matters because the shown text is empty while transparent. Clearing a
    // kept "Save" at opacity 0 would otherwise look like no change, and "Save" would return once
    // the node became visible.
    if (Same(text, fShownToolTip) && fOpacity > 0)
        return;
    fKeptToolTip = text;
    ZepNativeNode::SetToolTip(text);
    if (fOpacity > 0)
        fShownToolTip = text;
}

void ZepView::setOpacity(float opacity) {
    float old = fOpacity;
    fOpacity = opacity;
    // Only crossing zero swaps the shown text; going from 255 to 100 leaves it alone.
    if (old > 0 && opacity <= 0)
        fShownToolTip = ZFString("");
    else if (old <= 0 && opacity > 0)
        fShownToolTip = fKeptToolTip;
}

ZFString ZepView::toolTipAt(const ZFPoint&) const {
    // The element's own opacity counts as the node's: a transparent element
    // shows no tip.
    if (ZFView* view = getZFViewObject(); view && view->GetOpacity() <= 0)
        return ZFString("");
    return fOpacity > 0 ? fShownToolTip : ZFString("");
}

void ZepView::setMenu(GtkWidget* menu) {
    // The new menu is referenced before the old one is released, so setting the same menu again
    // cannot destroy it in between.
    if (menu)
        g_object_ref(menu);
    if (fMenu)
        g_object_unref(fMenu);
    fMenu = menu;
}

bool ZepView::mouseDown(const ZFEvent&) {
    return false;
}

bool ZepView::takesDrags() const {
    return fParentView && fParentView->draggingInProgress() && fElement &&
           fElement->HasDragHandlers() && fOpacity > 0;
}

bool ZepView::hitTest(const ZFPoint& local, ZepHitPurpose purpose) const {
    if (!Inside(local, fFrame.size))
        return false;
    // A tool tip lookup accepts the node even if it has no tip, so such a node hides the tips of
    // nodes beneath it.
    return purpose == ZepHitPurpose::kToolTip || takesDrags();
}

ZFPoint ZepView::toLocal(const ZFPoint& parentPoint) const {
    float dx = parentPoint.x - fFrame.origin.x;
    float dy = parentPoint.y - fFrame.origin.y;
    if (fFrameRotation == 0)
        return ZFPoint(dx, dy);
    // Turning by the negative angle undoes the node's rotation. With origin (10, 10) and 90
    // degrees, parent point (10, 15) gives dx = 0, dy = 5 and maps to (5, 0).
    double r = -fFrameRotation * std::numbers::pi / 180.0;
    return ZFPoint(static_cast<float>(dx * std::cos(r) - dy * std::sin(r)),
                   static_cast<float>(dx * std::sin(r) + dy * std::cos(r)));
}

ZepTextView::ZepTextView(ZFView* view, ZepElementInfo* element) : ZepView(view, element) {
    fMyBounds = ZFRect(-1, -1, -1, -1);
}

bool ZepTextView::hitTest(const ZFPoint& local, ZepHitPurpose purpose) const {
    // Ordinary clicks never stop here: the window routes them to the element.
    if (purpose == ZepHitPurpose::kDrag && !takesDrags())
        return false;
    return ZepView::hitTest(local, purpose);
}

ZepScrollBarView::ZepScrollBarView(ZFView* scrollBar) : ZepView(scrollBar) {}

void ZepScrollBarView::mouseDragged(const ZFEvent& event, const ZFPoint& local) {
    ZFView* bar = scrollBar();
    if (!bar)
        return;
    // The platform's drags reach the bar as moves, at whole points.
    ZFEvent moved(event);
    // The copy is changed, not the caller's event. Truncation goes toward zero, so 3.7 becomes 3.
    moved.fKind = ZFEvent::kMouseMoved;
    moved.fViewPt = ZFPoint(std::trunc(local.x), std::trunc(local.y));
    bar->DispatchEvent(moved);
}

bool ZepScrollBarView::scrollWheel(const ZFEvent& event, const ZFPoint& local) {
    ZFView* bar = scrollBar();
    ZFView* parent = bar ? bar->GetParent() : nullptr;
    if (!parent)
        return false;
    ZFEvent wheel(event);
    wheel.fKind = ZFEvent::kScrollWheel;
    wheel.fViewPt = ZFPoint(std::trunc(local.x), std::trunc(local.y));
    (fScrolled ? fScrolled : parent)->DispatchEvent(wheel);
    return true;
}

namespace {

// Searches depth first, last child first, so later siblings and deeper nodes win. A hidden node
// drops its whole subtree, but a child is still tried when the point lies outside its parent's
// frame. The root itself is never tested, and local is written only on a hit.
ZepView* NodeAt(ZepNativeNode* node, const ZFPoint& point, ZepHitPurpose purpose, ZFPoint* local) {
    const auto& children = node->subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        ZepNativeNode* child = *it;
        if (child->isHidden())
            continue;
        auto* view = dynamic_cast<ZepView*>(child);
        ZFPoint inChild =
            view ? view->toLocal(point)
                 : ZFPoint(point.x - child->frame().origin.x, point.y - child->frame().origin.y);
        if (ZepView* found = NodeAt(child, inChild, purpose, local))
            return found;
        if (view && view->hitTest(inChild, purpose)) {
            if (local)
                *local = inChild;
            return view;
        }
    }
    return nullptr;
}

gboolean OnQueryToolTip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                        gpointer root) {
    // A tip requested from the keyboard is not about a pointer position, so there is no node to
    // look up.
    if (keyboard)
        return FALSE;
    ZFString text = ZepToolTipAt(static_cast<ZepNativeNode*>(root),
                                 ZFPoint(static_cast<float>(x), static_cast<float>(y)));
    if (Empty(text))
        return FALSE;
    gtk_tooltip_set_text(tooltip, text.c_str());
    return TRUE;
}

} // namespace

ZepView* ZepNodeAt(ZepNativeNode* root, const ZFPoint& point, ZepHitPurpose purpose,
                   ZFPoint* local) {
    return root ? NodeAt(root, point, purpose, local) : nullptr;
}

ZFString ZepToolTipAt(ZepNativeNode* root, const ZFPoint& point) {
    ZFPoint local;
    ZepView* view = ZepNodeAt(root, point, ZepHitPurpose::kToolTip, &local);
    return view ? view->toolTipAt(local) : ZFString("");
}

void ZepInstallNodeToolTips(GtkWidget* area, ZepNativeNode* root) {
    gtk_widget_set_has_tooltip(area, TRUE);
    g_signal_connect(area, "query-tooltip", G_CALLBACK(OnQueryToolTip), root);
}

void ZepRemoveNodeToolTips(GtkWidget* area, ZepNativeNode* root) {
    // Handlers are matched by function and root together, so this must get the same root that was
    // installed.
    g_signal_handlers_disconnect_by_func(area, reinterpret_cast<gpointer>(OnQueryToolTip), root);
}
