/*
 * Keeps the tree of native nodes and passes wheel events on to the engine views. Parent and child
 * know each other by plain pointers, so addSubview, removeFromSuperview and the destructor change
 * both sides together. A frame view owns its document node.
 */
#include "ZepFrameView.h"

#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>

#include "ZFEvent.h"
#include "ZFView.h"

ZepNativeNode::~ZepNativeNode() {
    removeFromSuperview();
    // The children live on; without this their next removal would reach into a destroyed parent.
    for (ZepNativeNode* child : fSubviews)
        child->fSuperview = nullptr;
    if (fWidget)
        g_object_unref(fWidget);
}

void ZepNativeNode::SetHidden(bool hidden) {
    fHidden = hidden;
    if (fWidget)
        gtk_widget_set_visible(fWidget, !hidden);
}

void ZepNativeNode::SetFrame(const ZFRect& frame) {
    fFrame = frame;
    if (fFrame.origin.x == -1)
        fFrame.origin.x = 0;
    if (fFrame.origin.y == -1)
        fFrame.origin.y = 0;
}

void ZepNativeNode::addSubview(ZepNativeNode* child) {
    if (!child || child == this)
        return;
    // Detaching first keeps a node in one list and there once; adding a child again moves it to
    // the top.
    child->removeFromSuperview();
    child->fSuperview = this;
    fSubviews.push_back(child);
}

void ZepNativeNode::removeFromSuperview() {
    if (!fSuperview)
        return;
    auto& siblings = fSuperview->fSubviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    fSuperview = nullptr;
}

void ZepNativeNode::sortSubviews(Comparator compare, void* context) {
    std::stable_sort(
        fSubviews.begin(), fSubviews.end(),
        [&](const ZepNativeNode* a, const ZepNativeNode* b) { return compare(a, b, context) < 0; });
}

void ZepNativeNode::setWidget(GtkWidget* widget) {
    // The new reference comes before the old one is dropped, so setting the same widget again does
    // not destroy it.
    if (widget)
        g_object_ref_sink(widget);
    if (fWidget)
        g_object_unref(fWidget);
    fWidget = widget;
}

bool ZepContainerView::scrollWheel(const ZFEvent& event, const ZFPoint& point) {
    ZFView* view = getZFViewObject();
    ZFView* parent = view ? view->GetParent() : nullptr;
    if (!parent)
        return false;
    ZFEvent wheel(event);
    wheel.fKind = ZFEvent::kScrollWheel;
    // Fractions are cut towards zero: 12.7 becomes 12.
    wheel.fViewPt = ZFPoint(std::trunc(point.x), std::trunc(point.y));
    parent->DispatchEvent(wheel);
    return true;
}

ZepFrameView::ZepFrameView(ZFView* view)
    : ZepNativeNode(view), fDocument(new ZepContainerView(view)) {
    addSubview(fDocument);
}

ZepFrameView::~ZepFrameView() {
    // The document detaches itself from this node as it goes, while the child list still exists.
    delete fDocument;
}

void ZepFrameView::SetFrame(const ZFRect& frame) {
    ZepNativeNode::SetFrame(frame);
    // The document is as large as anything a widget may scroll to.
    fDocument->SetFrame(ZFRect(0, 0, 10000000, 10000000));
}

int ZepCompareViewsByZOrder(const ZepNativeNode* a, const ZepNativeNode* b, void*) {
    ZFView* va = a ? a->getZFViewObject() : nullptr;
    ZFView* vb = b ? b->getZFViewObject() : nullptr;
    if (!va)
        return vb ? -1 : 0;
    if (!vb)
        return 1;
    int32_t za = va->GetZOrder(), zb = vb->GetZOrder();
    // Comparing instead of subtracting cannot overflow for far apart orders.
    return za < zb ? -1 : (za > zb ? 1 : 0);
}
