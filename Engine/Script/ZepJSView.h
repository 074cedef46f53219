// ZepJSView: the script wrapper of one view. Image, Text, TextArea, Frame,
// ScrollBar and Canvas wrappers derive from it (through ZepJSClass<T,
// ZepJSView>, listing kViewTable first in their kTables). It gives every view
// object the common rows (position, size, alignment, opacity, visibility,
// z-order, tool tip, context menu, parent, the mouse and drag handlers) and
// methods (ordering, DOM-style children, point conversions, snapshots), and
// is the view's owner: the view's input reaches the script handlers through it.
//
// ZepJSRoot: the wrapper of a widget window's root view (class "Root"), made
// by the Window wrapper.
//
// Point: the script class of coordinate pairs the conversions return.
#pragma once

#include <jsapi.h>

#include "ZFView.h"
#include "ZRKSmartPtr.h"
#include "ZepJSObject.h"

class ZepJSWindow;

class ZepJSView;

// Places a view made by a script constructor (`new Image(window)`, `new
// Text(window)`, ...): an argument must be a Window, which takes the view;
// without one the view stays unattached. False with "<className>
// constructor: Invalid parameter type (... instead of Window)" pending.
[[nodiscard]] bool ZepJSPlaceNewView(JSContext* cx, const JS::CallArgs& args, ZepJSView* view,
                                     const char* className);

class ZepJSView : public ZepJSUIObject, public ZFViewOwner {
public:
    enum ViewRowId : int8_t {
        kViewIdId = 2,
        kViewIdHOffset = 3,
        kViewIdVOffset = 4,
        kViewIdWidth = 5,
        kViewIdHeight = 6,
        kViewIdOpacity = 7,
        kViewIdHAlign = 8,
        kViewIdVAlign = 9,
        kViewIdToolTip = 10,
        kViewIdContextMenuItems = 11,
        kViewIdVisible = 12,
        kViewIdZOrder = 13,
        kViewIdWindow = 14,
        kViewIdSuperview = 15,
        kViewIdSubviews = 16,
        kViewIdStyle = 17,
        kViewIdRotation = 18,
        kViewIdHRegistration = 19,
        kViewIdVRegistration = 20,
        kViewIdOnMouseMove = 32,
        kViewIdLast = 32,
    };
    // The rows of every view class, and those of widgets of version 4.0 or later.
    static const ZepJSPropDef kViewTable[];
    static const ZepJSPropDef kVersion4Table[];
    static const JSFunctionSpec kViewMethods[];

    ZepJSView(JSContext* cx, JS::HandleObject obj);
    ~ZepJSView() override;

    // Completes a view made by a script constructor: older widgets keep a
    // view made without a window for the main window and number its z-order;
    // the view gets a generated name and goes into the window when one is given.
    void InitFromScript(ZepJSWindow* window);
    // Puts the view into the window's root view, unless it already lies
    // inside that window; without a window it leaves the one it is in.
    void SetWindow(ZepJSWindow* window);
    // The Window wrapper of the widget window that holds the view, or null.
    ZepJSWindow* GetHoldingWindow() const;
    bool IsPendingPlacement() const { return fPendingPlacement; }

    // The members of views that hold children, applied to parent: a view
    // argument added (addSubview, refusal ignored; appendChild, refusal
    // thrown as a DOMException) or removed (removeChild).
    [[nodiscard]] static bool AddSubviewTo(JSContext* cx, ZFView* parent, const JS::CallArgs& args);
    [[nodiscard]] static bool AppendChildTo(JSContext* cx, ZFView* parent,
                                            const JS::CallArgs& args);
    [[nodiscard]] static bool RemoveChildFrom(JSContext* cx, ZFView* parent,
                                              const JS::CallArgs& args);

    // The wrapper behind a script object of a view class, or null.
    [[nodiscard]] static ZepJSView* FromObject(JSObject* obj);
    [[nodiscard]] static ZepJSView* FromValue(JS::HandleValue v);

    ZFView* GetView() const { return fView.get(); }
    // Takes the view and becomes its owner.
    void SetView(const ZRK::SmartPtr<ZFView>& view);
    const ZFString& GetID() const { return fID; }
    // The first wrapper of the subtree (this one first) whose id matches, ignoring case.
    ZepJSView* FindById(const ZFString& id);

    // ZepJSObject.
    bool AcceptsChildren() override { return true; }
    void AddChild(ZepJSObject* child) override;
    void Detach() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    // ZepJSUIObject.
    int GetOpacity() override;
    void SetOpacity(int opacity) override;
    int GetHOffset() override;
    void SetHOffset(int x) override;
    int GetVOffset() override;
    void SetVOffset(int y) override;
    int GetWidth() override;
    void SetWidth(int width) override;
    int GetHeight() override;
    void SetHeight(int height) override;
    ZepJSStyle* GetStyle() override;

    // ZFViewOwner.
    uint32_t GetCompatibilityFlags() const override;
    ZFString GetOwnerName() const override { return GetName(); }
    [[nodiscard]] bool HasHandler(const char* name) override {
        return ZepJSObject::HasHandler(name);
    }
    void RunHandlerWithEvent(const char* name, ZFEvent& event, bool flag) override;
    void RunHandler(const char* name, bool flag) override;
    void GetContextMenuItems(std::vector<ZFMenuItem*>& items) override;
    void SubviewsChanged() override { fSubviewsStale = true; }
    void SiblingLinksChanged() override { UpdateSiblingLinks(); }
    void ChildLinksChanged() override { UpdateChildLinks(); }

    // The methods of views that hold children (addSubview, getElementById),
    // for the prototype of such a class; AddContainerRows gives the object
    // the read-only subviews row of its own (a refused row leaves the object
    // without it, as any refused row of DefineProperties does).
    static const JSFunctionSpec kContainerMethods[];
    void AddContainerRows();
    // The DOM-style links (nextSibling, previousSibling, parentNode; and
    // firstChild, lastChild on a parent), refreshed after a tree change.
    void UpdateSiblingLinks();
    void UpdateChildLinks();

    // Reads a point from (Point) or (x[, y]); false with an exception pending.
    [[nodiscard]] static bool GetPointArgs(JSContext* cx, const JS::CallArgs& args,
                                           const char* name, ZFPoint& point);

protected:
    // A bare wrapper gets none of the view rows or methods.
    ZepJSView(JSContext* cx, JS::HandleObject obj, bool bare);
    // The object that carries the child links: a Window's for its root view.
    virtual JSObject* ChildLinkTarget() const { return GetScriptObject(); }
    static bool SaveImageToFile(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool AddSubview(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetElementById(JSContext* cx, unsigned argc, JS::Value* vp);

    ZRK::SmartPtr<ZFView> fView;
    // The Window wrapper the view was last placed in; not owned.
    ZepJSWindow* fWindowWrapper = nullptr;

private:
    bool UsesVersion(uint32_t bit) const { return (GetCompatibilityFlags() & bit) != 0; }
    [[nodiscard]] bool SetInteger(JS::HandleValue v, int32_t& out);

    static bool OrderAbove(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool OrderBelow(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Order(JSContext* cx, unsigned argc, JS::Value* vp, bool above);
    static bool AppendChild(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RemoveChild(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RemoveFromSuperview(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ConvertToWindow(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ConvertFromWindow(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ConvertToParent(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ConvertFromParent(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Convert(JSContext* cx, unsigned argc, JS::Value* vp, int which);
    // Whether script properties may be defined now (no collection running).
    bool CanDefineLinks() const;
    // A link the engine refuses is left out (nothing is left pending).
    void DefineLink(JS::HandleObject target, const char* name, ZFView* view);

    ZFString fID;
    bool fSubviewsStale = true;
    bool fPendingPlacement = true;
};

class ZepJSRoot final : public ZepJSView {
public:
    static const JSClass kClass;
    // The Root of window's root view: a script object without prototype that
    // has the name row, the container members and saveImageToFile.
    [[nodiscard]] static ZRK::SmartPtr<ZepJSRoot> Make(JSContext* cx, ZepJSWindow* window,
                                                       ZFView* rootView);

    ZFString GetClassName() override { return ZFString("Root"); }
    ZFString MakeDefaultName() override { return ZFString("root"); }
    ZepJSWindow* GetWindowWrapper() const { return fWindowWrapper; }
    // The window forgets its Root: links go to the Root itself from then on.
    void ClearWindow() { fWindowWrapper = nullptr; }

protected:
    JSObject* ChildLinkTarget() const override;

private:
    ZepJSRoot(JSContext* cx, JS::HandleObject obj) : ZepJSView(cx, obj, true) {}
};

class ZepJSPoint {
public:
    static const JSClass kClass;
    [[nodiscard]] static bool InitClass(JSContext* cx, JS::HandleObject global);
    // A new Point with the point's coordinates truncated; null value on failure.
    [[nodiscard]] static bool Make(JSContext* cx, const ZFPoint& point, JS::MutableHandleValue out);
    [[nodiscard]] static bool IsInstance(JSContext* cx, JS::HandleObject obj);
};
