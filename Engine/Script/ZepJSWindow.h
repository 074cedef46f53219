// The script class "Window": the script face of one widget window. Scripts
// read and set its geometry, opacity, level, shadow, visibility, lock and
// title, attach handlers for its events, move it and focus it, and build the
// tree of views inside it. The wrapper is the widget window's host: the
// window runs its handlers and asks its widget through it.
#pragma once

#include "ZFWidgetWindow.h"
#include "ZepJSClass.h"

class ZepJSRoot;

class ZepJSWindow final : public ZepJSClass<ZepJSWindow, ZepJSUIObject>, public ZFWidgetWindowHost {
public:
    enum WindowId : int8_t {
        kWindowIdId = 2,
        kWindowIdHOffset = 3,
        kWindowIdVOffset = 4,
        kWindowIdHeight = 5,
        kWindowIdWidth = 6,
        kWindowIdZOrder = 7,
        kWindowIdOpacity = 8,
        kWindowIdAlignment = 9,
        kWindowIdContextMenuItems = 10,
        kWindowIdTitle = 11,
        kWindowIdShadow = 12,
        kWindowIdVisible = 13,
        kWindowIdLevel = 14,
        kWindowIdLocked = 15,
        kWindowIdStyle = 18,
        kWindowIdOnMouseDown = 20,
        kWindowIdOnMouseUp = 21,
        kWindowIdOnMouseEnter = 22,
        kWindowIdOnMouseExit = 23,
        kWindowIdOnMultiClick = 24,
        kWindowIdOnKeyDown = 25,
        kWindowIdOnKeyPress = 26,
        kWindowIdOnKeyUp = 27,
        kWindowIdOnTextInput = 28,
        kWindowIdOnContextMenu = 29,
        kWindowIdOnFirstDisplay = 30,
        kWindowIdOnGainFocus = 31,
        kWindowIdOnLoseFocus = 32,
        kWindowIdOnMouseMove = 33,
        kWindowIdOnMouseDrag = 34,
    };
    // Level codes, which the widget window maps to the platform's levels.
    enum Level : int32_t {
        kLevelDesktop = 1,
        kLevelBelow = 2,
        kLevelNormal = 3,
        kLevelTopMost = 4
    };

    static constexpr int kMaxRowId = kWindowIdOnMouseDrag;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];
    static const ZepJSPropDef kVersion4Table[];
    static const JSFunctionSpec kMethods[];

    ZepJSWindow(JSContext* cx, JS::HandleObject obj);
    ~ZepJSWindow() override;
    // `new Window(name)`: the name checked, the window handed to the widget
    // program, the widget's window preferences applied.
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    [[nodiscard]] static ZepJSWindow* FromValue(JSContext* cx, JS::HandleValue v);

    ZFString GetClassName() override { return ZFString("Window"); }
    bool AcceptsChildren() override { return true; }
    ZFString MakeDefaultName() override;
    void Detach() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    int GetOpacity() override { return fWindow->GetOwnOpacity(); }
    void SetOpacity(int opacity) override { fWindow->SetOpacity(opacity); }
    int GetHOffset() override { return fWindow->GetHOffset(); }
    void SetHOffset(int x) override { fWindow->SetHOffset(x); }
    int GetVOffset() override { return fWindow->GetVOffset(); }
    void SetVOffset(int y) override { fWindow->SetVOffset(y); }
    int GetWidth() override { return fWindow->GetWidth(); }
    void SetWidth(int width) override { fWindow->SetWidth(width); }
    int GetHeight() override { return fWindow->GetHeight(); }
    void SetHeight(int height) override { fWindow->SetHeight(height); }
    ZepJSStyle* GetStyle() override;
    void AddChild(ZepJSObject* child) override;

    // Shown or hidden at once only after the description has loaded and while
    // the loader is not filling this object; otherwise only the flag changes.
    void SetVisible(bool visible);
    bool IsVisibleFlag() const { return fVisible; }
    // The level texts, compared ignoring case; "floating" and the reveal-all
    // level also make the window click-through.
    void LevelFromString(const ZFString& text);
    ZFString LevelToString() const;
    int32_t GetLevelCode() const { return fWindow->GetWindowLevel(); }

    ZFWidgetWindow* GetWindow() const { return fWindow; }
    // The wrapper of the window's root view; null before 3.0.
    ZepJSRoot* GetRoot() const { return fRoot.get(); }

    // ZFWidgetWindowHost.
    bool HasWindowHandler(const char* name) override { return HasHandler(name); }
    bool RunWindowHandler(const char* name, ZFEvent* event, bool flag) override;
    bool HasWidgetHandler(const char* name) override;
    void FireWidgetEvent(const char* name) override;
    bool IsScriptWindowVisible() override { return fVisible; }
    bool IsWidgetVisible() override;
    bool GetPreferenceField(const char* key, ZFString& value) override;
    bool RemembersWindowPosition() override;
    bool GetLaunchPosition(ZFString& name) override;
    bool HasDisplayHistory() override;
    ZFWindowPrefs* GetWindowPrefs() override;
    uint32_t GetCompatibilityFlags() override;
    const ZFString& GetID() const { return fID; }
    const ZFString& GetTitle() const { return fTitle; }

private:
    static bool RecalcShadow(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool MoveTo(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Focus(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetElementById(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool AddSubview(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool AppendChild(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RemoveChild(JSContext* cx, unsigned argc, JS::Value* vp);
    bool UsesVersion(uint32_t bit) { return (GetCompatibilityFlags() & bit) != 0; }

    ZFWidgetWindow* fWindow;
    ZFString fID;
    ZFString fTitle;
    bool fVisible = true;
    ZRK::SmartPtr<ZepJSRoot> fRoot;
};

// Object names: empty, or an ASCII letter followed by letters, digits and "_".
bool ZepIsValidObjectName(const ZFString& name);
