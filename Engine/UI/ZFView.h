// ZFView: the base of everything drawn inside a window. Views form a tree:
// a parent holds one reference to each child (a SmartPtr reference, taken on
// AddSubview and given back on RemoveSubview or when the parent goes), while
// the parent, sibling, hover and window links are plain back pointers that
// removal clears, so a tree has no reference cycle. Children are kept bottom
// to top, sorted by z-order band; within a band in insertion order.
//
// Geometry: an explicit position (or an automatic one from the alignment
// within the parent), an explicit or natural size clamped to a minimum and a
// maximum, a registration point and a rotation. Layout turns these into the
// frame, in the parent's coordinates; setters only mark what is stale, and
// Layout/LayoutTree recompute it. Coordinates are floats, origin top-left.
//
// Input reaches a view through DispatchEvent, the one switch on the event
// kind, which calls the protected handler named after the kind; subclasses
// override handlers only. Drawing happens in the view's own coordinates: the
// parent translates, rotates and clips before calling Draw.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ZFEvent.h"
#include "ZFGeometry.h"
#include "ZFStyle.h"
#include "ZFString.h"
#include "ZFTransform.h"
#include "ZFViewHost.h"
#include "ZRKSmartPtr.h"

class ZFBitmap;
class ZFGraphicsContext;
class ZFLogger;
class ZFMenuItem;

class ZFView : public ZRK::TSRetainable {
public:
    // Results of the tree operations.
    enum TreeResult : int32_t {
        kTreeOK = 0,
        kTreeRefused = 3,
        kTreeNotAChild = 8,
    };
    enum Align : int32_t { kAlignStart = 0, kAlignCenter = 1, kAlignEnd = 2 };
    // The "text-align" style keywords; unset when the style names none of them.
    enum TextAlign : int32_t {
        kTextAlignUnset = 0,
        kTextAlignLeft = 1,
        kTextAlignCenter = 2,
        kTextAlignRight = 3,
        kTextAlignJustify = 4,
    };

    // A view owned by a script object (may be null; not owned).
    explicit ZFView(ZFViewOwner* owner);
    // A view made by the engine itself (containers, the dock): no owner.
    ZFView();
    ~ZFView() override;

    static int32_t GetLiveCount() { return sLiveCount.load(); }
    static size_t GetObjectSize() { return sizeof(ZFView); }

    // Tree.
    int32_t AddSubview(ZFView* child);
    int32_t RemoveSubview(ZFView* child);
    int32_t RemoveFromSuperview();
    void SetZOrder(int32_t z);
    int32_t GetZOrder() const { return fZOrder; }
    bool OrderAbove(ZFView* sibling);
    bool OrderBelow(ZFView* sibling);
    // Whether view is among this view's ancestors.
    bool IsDescendantOf(const ZFView* view) const;
    void SetWindow(ZFViewWindow* window);
    void SetAcceptsSubviews(bool accepts) { fAcceptsSubviews = accepts; }
    bool AcceptsSubviews() const { return fAcceptsSubviews; }

    ZFView* GetParent() const { return fParent; }
    ZFView* GetFirstChild() const { return fFirstChild; }
    ZFView* GetLastChild() const { return fLastChild; }
    ZFView* GetNextSibling() const { return fNextSibling; }
    ZFView* GetPreviousSibling() const { return fPrevSibling; }
    ZFView* GetHoverChild() const { return fHoverChild; }
    void SetHoverChild(ZFView* child) { fHoverChild = child; }
    ZFViewWindow* GetWindow() const { return fWindow; }
    ZFViewOwner* GetOwner() const { return fOwner; }
    // The script object that owns the view; null when it let go.
    void SetOwner(ZFViewOwner* owner) { fOwner = owner; }
    ZFNativeView* GetNativeView() const { return fNativeView.get(); }
    // The view takes the native view; null removes it.
    void SetNativeView(std::unique_ptr<ZFNativeView> nativeView);

    // Geometry.
    void SetPosition(const ZFPoint& position);
    void SetHOffset(float x);
    void SetVOffset(float y);
    ZFPoint GetPosition() const { return fPosition; }
    void SetAutoHOffset();
    void SetAutoVOffset();
    bool IsAutoHOffset() const { return fAutoHOffset; }
    bool IsAutoVOffset() const { return fAutoVOffset; }
    void SetWidth(float width);
    void SetHeight(float height);
    float GetExplicitWidth() const { return fExplicitWidth; }
    float GetExplicitHeight() const { return fExplicitHeight; }
    void SetMinSize(const ZFSize& size);
    void SetMaxSize(const ZFSize& size);
    ZFSize GetMinSize() const { return fMinSize; }
    ZFSize GetMaxSize() const { return fMaxSize; }
    void SetHAlign(Align align);
    void SetVAlign(Align align);
    Align GetHAlign() const { return fHAlign; }
    Align GetVAlign() const { return fVAlign; }
    void SetRegistrationPoint(const ZFPoint& point);
    ZFPoint GetRegistrationPoint() const { return fRegistrationPoint; }
    void SetRotation(float degrees);
    float GetRotation() const { return fRotation; }
    ZFPoint GetScrollOffset() const { return fScrollOffset; }

    // The clamped content size, cached.
    ZFSize GetSize();
    float GetWidth() { return GetSize().width; }
    float GetHeight() { return GetSize().height; }
    // The frame in the parent's coordinates; lays the view out first when stale.
    ZFRect GetFrame();
    // Origin at minus the scroll offset, size of the frame.
    ZFRect GetBounds();
    ZFPoint GetRotationCenter();

    ZFPoint ConvertPointToParent(const ZFPoint& p);
    ZFPoint ConvertPointFromParent(const ZFPoint& p);
    ZFPoint ConvertPointToWindow(const ZFPoint& p);
    ZFPoint ConvertPointFromWindow(const ZFPoint& p);
    ZFRect ConvertRectToParent(const ZFRect& r);
    ZFRect ConvertRectToWindow(const ZFRect& r);

    // The whole-number rectangle around rect rotated by degrees about
    // center + rect's origin; the rect itself when the angle is 0 or 360.
    static ZFRect RotatedBounds(const ZFRect& rect, const ZFPoint& center, float degrees);

    // Lays this view and its subtree out; whether anything was stale.
    bool LayoutTree();
    // Marks the children's positions stale, for a parent whose size changed
    // at once (a window's root when the window's height changes).
    void InvalidateChildPositions();
    // Runs NativeFrameChanged on every view of the subtree whose native frame is stale.
    void FlushNativeFrames();

    // Opacity 0-255, kept in the style as "opacity" 0..1.
    int32_t GetOpacity();
    void SetOpacity(int32_t opacity);
    int32_t GetEffectiveOpacity();

    bool IsVisible() const { return fVisible; }
    void SetVisible(bool visible);
    const ZFString& GetToolTip() const { return fToolTip; }
    void SetToolTip(const ZFString& text);
    int32_t GetTrackingMode() const { return fTrackingMode; }
    void SetTrackingMode(int32_t mode) { fTrackingMode = mode; }
    int32_t GetCommand() const { return fCommand; }
    void SetCommand(int32_t command) { fCommand = command; }

    // Style: made empty on first use, with this view listening to it.
    ZFStyle* GetStyle();
    void SetStyle(const ZRK::SmartPtr<ZFStyle>& style);
    // The computed value: the view's own declaration unless it is the keyword
    // inherit, else (for inherit, or an inherited property the view does not
    // declare) its parent's computed value. False when none.
    bool FindStyleValue(const ZFString& name, ZFStyleValue& value) const;
    bool GetComputedProperty(const ZFString& name, ZFStyleValue& value) const {
        return FindStyleValue(name, value);
    }

    // Typed style values, with inheritance and the defaults of an unset style.
    ZFShadow GetShadow() const;
    ZFTextTruncation GetTextTruncation() const;
    TextAlign GetTextAlign() const;
    enum FontStyleBit : uint32_t {
        kFontBold = 1,
        kFontItalic = 2,
        kFontUnderline = 4,
        kFontLineThrough = 8,
        kFontCondensed = 16,
    };
    uint32_t GetFontStyle() const;
    int32_t GetFontSize() const;
    // The font-family value with generic families resolved to font names.
    ZFStyleValue GetFontFamily() const;
    ZFColor GetBackgroundColor() const;
    ZFColor GetColor() const;

    // Redraw marking: true marks the whole view dirty, false clean.
    void SetNeedsDisplay(bool whole);
    // Marks part of the view (view coordinates, widened to whole numbers).
    void SetNeedsDisplayInRect(const ZFRect& rect);
    // The parent redraws the area this view covers.
    void InvalidateInParent();
    bool IsDirty() const { return fDirty; }
    // The dirty part, or the bounds when the whole view is dirty.
    ZFRect GetDirtyRect();
    // The dirty area of the subtree in view coordinates; leaves it clean.
    ZFRect CollectDirtyRect();
    // Runs DeferredUpdate before the next drawing pass.
    void RequestDeferredUpdate();
    void RunDeferredUpdates();

    // Routes an event to the handler named after its kind (a release with a
    // click count above one to MultiClick when the view takes multi-clicks).
    // Every event a view gets comes through here; the event's view point is
    // in this view's coordinates.
    void DispatchEvent(ZFEvent& event);

    // Draws this view, then its visible children bottom to top, each in its
    // own coordinates, translated, rotated and clipped to its bounds. A
    // rotated child is drawn into a bitmap of its own first.
    void Render(ZFGraphicsContext& context);
    void DrawTree(ZFGraphicsContext& context) { Render(context); }
    // The view and its subtree drawn into a new bitmap of the bounds' size.
    ZRK::SmartPtr<ZFBitmap> CreateSnapshot();
    // Whether views outline their bounds in red ("DebugViewOutlines" in the
    // engine's defaults, read once per process). Forget makes the next render
    // read it again.
    static bool DebugOutlinesEnabled();
    static void ForgetDebugOutlineSetting();

    // One log line per view of the subtree, indented by depth.
    void Dump(ZFLogger* logger, int32_t depth);

    // The compatibility word that selects this view's behaviour by its
    // widget's minimum version: its owner's, or for an engine-made root view
    // its widget window's. False when neither gives one. Every view behaviour
    // that depends on the word reads it here.
    bool GetCompatibilityFlags(uint32_t& flags) const;
    // Whether the owner's widget (or, for an engine-made root view, its
    // widget window) uses the older behaviour these select.
    virtual bool UsesLegacyZOrder();
    virtual bool UsesLegacyRegistration();

    virtual ZFRect GetNativeFrame() { return GetFrame(); }
    virtual ZFSize GetNaturalSize();
    virtual void Layout();
    virtual bool HitTest(float x, float y) {
        (void)x;
        (void)y;
        return false;
    }
    virtual ZFString Describe() const;
    // Fades the opacity linearly, blocking until done.
    virtual void Fade(int32_t from, int32_t to, uint32_t durationMs);
    // Moves to (x, y), eased in and out, blocking until done; at once when the
    // view is transparent or hidden.
    virtual void MoveTo(float x, float y, uint32_t durationMs);
    virtual void SetScrollOffset(float x, float y);
    virtual ZFString GetTypeName() const { return ZFString("View"); }
    virtual ZFString GetDebugText() const { return ZFString(); }

    // Brings the window up to date (a step of MoveTo); nothing without a window.
    void UpdateWindow();

    // Input: what the view takes. Without an owner a view takes the mouse only
    // when it has a command code, and nothing else.
    virtual bool WantsMouse();
    virtual bool WantsMouseTracking();
    virtual bool HasMultiClickHandler();
    virtual bool HasWheelHandler();
    virtual bool WantsDrags();

    // The kinds of input FindTargetAt looks for.
    enum TargetKind : int32_t {
        kTargetHover = 0,
        kTargetMouse = 1,
        kTargetMultiClick = 2,
        kTargetDrag = 3,
        kTargetToolTip = 4,
        kTargetWheel = 5,
    };
    // The top-most visible child under a point of this view (edges inside),
    // searched into its children when deep; never the view itself.
    ZFView* FindViewAt(float x, float y, bool deep);
    // The deepest view of the subtree, this one included, under the point
    // (view coordinates) that hits it and takes the kind of input.
    ZFView* FindTargetAt(float x, float y, int32_t kind);
    // Asks the deepest views under the point first; whether any gave a menu.
    bool CollectContextMenu(const ZFPoint& point, std::vector<ZFMenuItem*>& items);
    // Sets the cursor the view shows at a point: the pointing hand over views
    // that take the mouse, else the arrow.
    virtual bool SetCursor(float x, float y);
    // Offers the command code to this view, its ancestors, then the window.
    void SendCommand(uint32_t modifiers);
    virtual bool HandleCommand(int32_t command, uint32_t modifiers) {
        (void)command;
        (void)modifiers;
        return false;
    }
    bool IsPressed() const { return fPressed; }
    bool IsPressedInside() const { return fPressedInside; }

protected:
    // Hooks and overridable steps, in the order the algorithms call them.
    virtual void WindowChanged(ZFViewWindow* oldWindow) { (void)oldWindow; }
    virtual void ApplyStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                                    const ZFStyleValue& newValue);
    virtual ZFRect ComputeFrame();
    virtual float AlignX(float x, float width);
    virtual float AlignY(float y, float height);
    virtual void FrameChanged(const ZFRect& oldFrame) { (void)oldFrame; }
    virtual void ChildFrameChanged() {}
    virtual void PlaceAutoPositionedChildren();
    virtual ZFSize GetContentSize();
    virtual ZFPoint GetAnchorPoint();
    virtual void SizeChanged() {}
    virtual void Draw(ZFGraphicsContext& context) { (void)context; }
    virtual void DeferredUpdate() {}
    virtual void AddNativeSubview(ZFView* child) { (void)child; }
    virtual void RemoveNativeSubview(ZFView* child) { (void)child; }
    virtual void SortNativeSubviews() {}
    virtual void OpacityChanged(int32_t oldOpacity) { (void)oldOpacity; }
    virtual void VisibilityChanged(bool visible) { (void)visible; }
    virtual void HAlignChanged(Align oldAlign) { (void)oldAlign; }
    virtual void WillHideSubtree() {}
    virtual void NativeFrameChanged() {}

    // Input handlers, one per event kind. The mouse, wheel and drag ones run
    // the owner's script handlers and keep the press and hover state; the
    // key ones are the widget window's and are ignored here.
    virtual void MouseDown(ZFEvent& event);
    virtual void MouseDragged(ZFEvent& event);
    virtual void MouseUp(ZFEvent& event);
    virtual void MouseEntered(ZFEvent& event);
    virtual void MouseMoved(ZFEvent& event);
    virtual void MouseExited(ZFEvent& event);
    virtual void MouseWheel(ZFEvent& event);
    virtual void KeyDown(ZFEvent& event) { (void)event; }
    virtual void KeyUp(ZFEvent& event) { (void)event; }
    virtual void KeyPress(ZFEvent& event) { (void)event; }
    virtual void DragEnter(ZFEvent& event);
    virtual void DragOver(ZFEvent& event);
    virtual void DragExit(ZFEvent& event);
    virtual void DragDrop(ZFEvent& event);
    virtual void Click(ZFEvent& event);
    virtual void MultiClick(ZFEvent& event);
    virtual bool HandleContextMenu(const ZFPoint& point, std::vector<ZFMenuItem*>& items);
    virtual void HandleMouseEnter(ZFEvent& event);
    virtual void HandleMouseMove(ZFEvent& event);
    virtual void HandleMouseExit(ZFEvent& event);
    // Hooks for views with a pressed look, buttons and scroll bars.
    virtual void PressedInside() {}
    virtual void PressedOutside() {}
    virtual void DidMouseDown(ZFEvent& event) { (void)event; }
    virtual void DidMouseDrag(ZFEvent& event) { (void)event; }
    virtual void DidMouseUp(ZFEvent& event) { (void)event; }

    void InvalidateSize();
    void InvalidatePosition();

private:
    void Init(ZFViewOwner* owner);
    static int32_t OpacityFromValue(const ZFStyleValue& value);
    bool HasNaturalAxis() const { return fExplicitWidth == -1 || fExplicitHeight == -1; }

    void InsertInZOrder(ZFView* child);
    void InsertAbove(ZFView* child, ZFView* below);
    // The sibling drawn after a child; none when the child left this view.
    ZFView* NextToRender(ZFView* child);
    void Unlink(ZFView* child);
    void LinksChanged(ZFView* moved, ZFView* oldBelow, ZFView* oldAbove);
    void StyleChanged(const ZFString& name, const ZFStyleValue& oldValue,
                      const ZFStyleValue& newValue);
    void PropagateStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                                const ZFStyleValue& newValue);
    static void StyleListener(const ZFString& name, const ZFStyleValue& oldValue,
                              const ZFStyleValue& newValue, void* context);

    static std::atomic<int32_t> sLiveCount;

    float fRotation = 0;
    ZFPoint fRegistrationPoint;
    ZFViewOwner* fOwner = nullptr;
    ZFViewWindow* fWindow = nullptr;
    int32_t fOpacity = 255;
    bool fOpacityStale = false;
    int32_t fZOrder = 0;
    ZFPoint fPosition;
    float fExplicitHeight = -1;
    float fExplicitWidth = -1;
    bool fDirty = false;
    bool fDeferredUpdatePending = false;
    bool fVisible = true;
    bool fPressed = false;
    bool fPressedInside = false;
    ZFString fToolTip;
    bool fAcceptsSubviews = false;
    ZFPoint fScrollOffset;
    bool fAutoHOffset = true;
    bool fAutoVOffset = true;
    ZFRect fDirtyRect;
    ZFSize fMinSize;
    ZFSize fMaxSize;
    int32_t fCommand = 0;
    bool fChildrenNeedPlacing = false;
    ZFView* fFirstChild = nullptr;
    ZFView* fLastChild = nullptr;
    ZFView* fNextSibling = nullptr;
    ZFView* fPrevSibling = nullptr;
    ZFView* fParent = nullptr;
    ZFView* fHoverChild = nullptr;
    ZFRect fFrame;
    bool fSizeStale = true;
    ZFSize fCachedSize;
    bool fPositionStale = true;
    bool fFrameStale = true;
    ZRK::SmartPtr<ZFStyle> fStyle;
    Align fHAlign = kAlignStart;
    Align fVAlign = kAlignStart;
    int32_t fTrackingMode = 1;
    std::unique_ptr<ZFNativeView> fNativeView;
    bool fNativeFrameStale = true;
};
