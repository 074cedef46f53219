// The script class "Widget": the global object `widget`, which stands for the
// widget itself: its metadata, its run-time state, its widget-wide handlers
// and four functions. It reports what the widget context tells it through
// ZepJSWidgetServices.
#pragma once

#include "ZepJSClass.h"

// What the widget object needs of the widget context and package.
class ZepJSWidgetServices {
public:
    enum Info { kVersion, kMinVersion, kPlatform, kAuthor, kCompany, kCopyright, kImage, kName };

    virtual ~ZepJSWidgetServices() = default;
    virtual ZFString GetInfo(Info which) = 0;
    // "off", "errors", "on" or "verbose".
    virtual ZFString GetDebugModeName() = 0;
    virtual ZFString GetLocale() = 0;
    // The settings element's dontRememberWindowPosition (allowCustomObjectAttributes
    // is the script host's).
    virtual bool DontRememberWindowPosition() = 0;
    virtual bool IsVisible() = 0;
    // Shows or hides the widget's windows when the value changes.
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsDockOpen() = 0;
    // The idle timer (every 0.2 seconds) and the widget timer (at its interval,
    // when that is above 0).
    virtual void SetIdleRunning(bool run) = 0;
    virtual void SetTimerRunning(bool run) = 0;
    // The key itself when the strings have no entry.
    virtual ZFString GetLocalizedString(const ZFString& key) = 0;
    // Makes the package file at a relative path inside the package available
    // as a file of its own; false when it cannot.
    virtual bool ExtractFile(const ZFString& relativePath, ZFString& extractedPath) = 0;
    // The script object of the first window, view, hot key or timer whose id
    // matches, ignoring case; null when none does.
    virtual JSObject* FindElementById(const ZFString& id) = 0;
    virtual void SetDockItem(const ZFString& item, const ZFString& transition) = 0;
};

class ZepJSWidget final : public ZepJSClass<ZepJSWidget> {
public:
    // The handler names the widget answers to (stored, not computed), then
    // its properties.
    enum WidgetId : int8_t {
        kWidgetIdOnIdle = 2,
        kWidgetIdOnTimer = 3,
        kWidgetIdLastHandler = 25,
        kWidgetIdVersion = 100,
        kWidgetIdRequiredEngineVersion = 101,
        kWidgetIdRequiredPlatform = 102,
        kWidgetIdDebug = 103,
        kWidgetIdAuthor = 104,
        kWidgetIdCompany = 105,
        kWidgetIdCopyright = 106,
        kWidgetIdImage = 107,
        kWidgetIdOptions = 108,
        kWidgetIdLocale = 109,
        kWidgetIdVisible = 110,
        kWidgetIdDockOpen = 111,
    };
    // The widget's name is the base's name row.
    static constexpr int kMaxRowId = kWidgetIdDockOpen;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSWidget(JSContext* cx, JS::HandleObject obj);

    // Makes the widget object and defines the global `widget` (enumerable,
    // read-only) holding it. Scripts cannot make Widget objects.
    [[nodiscard]] static ZRK::SmartPtr<ZepJSWidget> Make(JSContext* cx,
                                                         ZepJSWidgetServices* services);

    ZFString GetClassName() override { return ZFString("Widget"); }
    ZFString MakeDefaultName() override { return ZFString("widget"); }
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

private:
    using ZepJSClass::Make;
    [[nodiscard]] bool KeepWrittenAttribute(JS::HandleId id);
    static bool ReadWrittenAttribute(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool WriteWrittenAttribute(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetLocalizedString(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ExtractFile(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetElementById(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool SetDockItem(JSContext* cx, unsigned argc, JS::Value* vp);

    ZepJSWidgetServices* fServices = nullptr;
};
