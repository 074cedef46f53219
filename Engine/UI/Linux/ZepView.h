// The light native nodes behind plain element views: they carry the
// element's tool tip and context menu and take part in drag hit tests, while
// the window draws the elements itself. Texts, scroll bars and images each
// have their own kind of node.
#pragma once

#include "ZFString.h"
#include "ZepFrameView.h"

class ZFEvent;
class ZepContentView;
typedef struct _GtkWidget GtkWidget;

// What the native node asks of its element beyond the view itself.
class ZepElementInfo {
public:
    virtual ~ZepElementInfo() = default;
    // The owner defines "onDragEnter", "onDragExit" or "onDragDrop".
    virtual bool HasDragHandlers() = 0;
    // The element's clip rectangle in its own coordinates; false when unset.
    virtual bool GetClipRect(ZFRect& rect) {
        (void)rect;
        return false;
    }
};

// Where a hit test is asked from: tool tips look at every visible node, drag
// hit tests only at nodes that take drops.
enum class ZepHitPurpose { kToolTip, kDrag };

class ZepView : public ZepNativeNode {
public:
    explicit ZepView(ZFView* view = nullptr, ZepElementInfo* element = nullptr);
    ~ZepView() override;

    void SetFrame(const ZFRect& frame) override { setMyBounds(frame); }
    virtual void setMyBounds(const ZFRect& bounds);
    const ZFRect& myBounds() const { return fMyBounds; }

    void setElement(ZepElementInfo* element) { fElement = element; }
    ZepElementInfo* element() const { return fElement; }
    // Not owned: the content view outlives its element views.
    void setParentView(ZepContentView* parent) { fParentView = parent; }
    ZepContentView* getParentView() const { return fParentView; }

    // The tool tip is kept at any opacity but shown only above 0.
    void SetToolTip(const ZFString& text) override;
    void setOpacity(float opacity);
    float getOpacity() const { return fOpacity; }
    const ZFString& keptToolTip() const { return fKeptToolTip; }
    // The text shown for a point in the node (its own coordinates), empty for
    // none.
    virtual ZFString toolTipAt(const ZFPoint& local) const;

    // The widget's context menu for this element (a reference is kept).
    void setMenu(GtkWidget* menu);
    GtkWidget* menu() const { return fMenu; }

    // A press that is not for the node itself: the window routes it. A right
    // press is taken exactly as a left one.
    virtual bool mouseDown(const ZFEvent& event);
    bool rightMouseDown(const ZFEvent& event) { return mouseDown(event); }

    // Whether the node answers a hit test at a point of its own coordinates.
    virtual bool hitTest(const ZFPoint& local, ZepHitPurpose purpose) const;
    // A parent point in the node's own coordinates (rotation undone).
    virtual ZFPoint toLocal(const ZFPoint& parentPoint) const;
    float frameRotation() const { return fFrameRotation; }

protected:
    bool takesDrags() const;

    ZFRect fMyBounds;
    // Degrees the node is turned by about its frame origin.
    float fFrameRotation = 0;
    ZepContentView* fParentView = nullptr;
    ZepElementInfo* fElement;

private:
    ZFString fKeptToolTip;
    ZFString fShownToolTip;
    float fOpacity = 255;
    GtkWidget* fMenu = nullptr;
};

// The node of a static text: it never takes ordinary clicks, only drags when
// its owner handles them.
class ZepTextView : public ZepView {
public:
    explicit ZepTextView(ZFView* view = nullptr, ZepElementInfo* element = nullptr);
    bool hitTest(const ZFPoint& local, ZepHitPurpose purpose) const override;
};

// The node of a scroll bar: it only passes the platform's drags and wheel
// events on to the engine's scroll bar.
class ZepScrollBarView : public ZepView {
public:
    explicit ZepScrollBarView(ZFView* scrollBar = nullptr);
    ZFView* scrollBar() const { return getZFViewObject(); }
    // The view the bar scrolls; without one, the bar's parent.
    void setScrolledView(ZFView* view) { fScrolled = view; }

    // Points are in the node's own coordinates, y from the top.
    void mouseDragged(const ZFEvent& event, const ZFPoint& local);
    // False when the bar has no parent: the wheel goes nowhere.
    bool scrollWheel(const ZFEvent& event, const ZFPoint& local);

private:
    ZFView* fScrolled = nullptr;
};

// The topmost visible node under a point of the root's own coordinates that
// answers the hit test, with the point in that node's coordinates; null for
// none. Plain nodes (containers) are passed through, never answered.
ZepView* ZepNodeAt(ZepNativeNode* root, const ZFPoint& point, ZepHitPurpose purpose,
                   ZFPoint* local = nullptr);

// The tool tip for a point of the drawing area, from the node under it.
ZFString ZepToolTipAt(ZepNativeNode* root, const ZFPoint& point);

// Lets the drawing area show the tool tips of the nodes under root; the root
// must outlive the connection (ZepRemoveNodeToolTips ends it).
void ZepInstallNodeToolTips(GtkWidget* area, ZepNativeNode* root);
void ZepRemoveNodeToolTips(GtkWidget* area, ZepNativeNode* root);
