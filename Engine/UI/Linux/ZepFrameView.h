// The native views behind container views, as light nodes of our own rather
// than toolkit widgets: each keeps a frame, a hidden flag, a tool tip, the
// engine view it stands for and its child nodes in z-order. A node makes a
// GTK widget only where one is needed (text editors); the window draws
// everything else itself.
#pragma once

#include <vector>

#include "ZFGeometry.h"
#include "ZFString.h"
#include "ZFViewHost.h"

class ZFEvent;
class ZFView;
typedef struct _GtkWidget GtkWidget;

class ZepNativeNode : public ZFNativeView {
public:
    explicit ZepNativeNode(ZFView* view = nullptr) : fView(view) {}
    ~ZepNativeNode() override;
    ZepNativeNode(const ZepNativeNode&) = delete;
    ZepNativeNode& operator=(const ZepNativeNode&) = delete;

    void SetHidden(bool hidden) override;
    void SetToolTip(const ZFString& text) override { fToolTip = text; }
    // An x or y of -1 (not placed yet) counts as 0.
    void SetFrame(const ZFRect& frame) override;

    bool isHidden() const { return fHidden; }
    const ZFString& toolTip() const { return fToolTip; }
    const ZFRect& frame() const { return fFrame; }
    ZFView* getZFViewObject() const { return fView; }
    void setZFViewObject(ZFView* view) { fView = view; }

    // The tree. Nodes do not own each other: each belongs to its engine view.
    void addSubview(ZepNativeNode* child);
    void removeFromSuperview();
    ZepNativeNode* superview() const { return fSuperview; }
    const std::vector<ZepNativeNode*>& subviews() const { return fSubviews; }
    using Comparator = int (*)(const ZepNativeNode* a, const ZepNativeNode* b, void* context);
    // A stable sort of the children, bottom first.
    void sortSubviews(Comparator compare, void* context);

    // The toolkit widget standing for this node, if it needs one.
    void setWidget(GtkWidget* widget);
    GtkWidget* widget() const { return fWidget; }

protected:
    ZFRect fFrame{0, 0, 1, 1};

private:
    ZFView* fView;
    ZepNativeNode* fSuperview = nullptr;
    std::vector<ZepNativeNode*> fSubviews;
    bool fHidden = false;
    ZFString fToolTip;
    GtkWidget* fWidget = nullptr;
};

// The node into which the children's nodes of a container go.
class ZepContainerView : public ZepNativeNode {
public:
    explicit ZepContainerView(ZFView* view = nullptr) : ZepNativeNode(view) {}
    // Hands a wheel event to the container's parent view at this node's
    // point; false when the container has no parent.
    bool scrollWheel(const ZFEvent& event, const ZFPoint& point);
};

// A container's own node; its document node holds the children.
class ZepFrameView : public ZepNativeNode {
public:
    explicit ZepFrameView(ZFView* view = nullptr);
    ~ZepFrameView() override;

    void SetFrame(const ZFRect& frame) override;
    ZepContainerView* documentView() const { return fDocument; }

private:
    ZepContainerView* fDocument;
};

// Orders the native children of a window: nodes that stand for no engine
// view first, then by the engine views' z-order, ascending.
int ZepCompareViewsByZOrder(const ZepNativeNode* a, const ZepNativeNode* b, void* context);
