// Typed property tables and the base of script wrappers that tie one script
// object to one engine object. A table row is both a script property (served
// by accessor functions that route to GetProperty/SetProperty of the wrapper,
// with the last value kept in a store of the object) and an attribute or child
// element that the description loader accepts.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <jsapi.h>

#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

class ZepJSContext;
class ZepJSHost;
class ZFEvent;

// Value syntaxes of table rows, for the description loader.
enum ZepJSPropertyType : int32_t {
    kZepJSScriptOnly = 0,
    kZepJSName = 1,
    kZepJSString = 2,
    kZepJSLocalizedString = 3,
    kZepJSPath = 4,
    kZepJSInteger = 5,
    kZepJSNumber = 6,
    kZepJSBoolean = 7,
    kZepJSOpacity = 8,
    kZepJSWindow = 9,
    kZepJSHandler = 10,
    kZepJSMenuItemList = 11,
    kZepJSShadow = 12,
    kZepJSStringList = 13,
    kZepJSChildElement = 14,
    kZepJSScriptElement = 15,
    kZepJSStyle = 16,
};

// Property attribute bits of a row's code.
enum : int32_t { kZepJSEnumerate = 1, kZepJSReadOnly = 2, kZepJSPermanent = 4 };
// Flag bit 16: an alternative spelling or a reference to another object.
enum : int32_t { kZepJSAliasFlag = 1 };

// code = flags << 16 | attributes << 8 | tiny id
constexpr int32_t ZepJSPropCode(int32_t flags, int32_t attributes, int32_t tinyId) {
    return (flags << 16) | ((attributes & 0xFF) << 8) | (tinyId & 0xFF);
}

// One row of a typed table; tables end with a row whose name is null.
struct ZepJSPropDef {
    const char* name;
    int32_t type;
    int32_t code;

    int8_t TinyId() const { return static_cast<int8_t>(code & 0xFF); }
    int32_t Attributes() const { return (code >> 8) & 0xFF; }
    int32_t Flags() const { return (code >> 16) & 0xFFFF; }
};

enum ZepJSLookupMode { kZepJSLookupAttribute = 1, kZepJSLookupAny = 3 };

// Last values of tiny-id properties, traced with their script object.
class ZepJSValueStore {
public:
    JS::Value Get(int id) const {
        return id >= 0 && size_t(id) < fValues.size() ? fValues[id].get() : JS::UndefinedValue();
    }
    void Set(int id, const JS::Value& v);
    void Trace(JSTracer* trc);
    // Forgets the values without barriers; for the finalizer, when they may
    // already be dead.
    void ClearInFinalizer();

private:
    std::vector<JS::Heap<JS::Value>> fValues;
};

class ZepJSObject : public ZRK::Retainable {
public:
    struct ScriptInfo {
        ZFString file;
        int line = 0;
    };

    // Ties the wrapper to the script object (whose class must use ClassOps())
    // and registers the base row "name". The wrapper then holds two references:
    // one for its creator's smart pointer and one for the script object.
    ZepJSObject(JSContext* cx, JS::HandleObject obj);
    ~ZepJSObject() override;

    // The hooks every class of wrappers shares; its flags are ClassFlags().
    static const JSClassOps* ClassOps();
    static constexpr uint32_t ClassFlags() {
        return JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE;
    }
    // The wrapper behind a script object of such a class, or null.
    static ZepJSObject* FromObject(JSObject* obj);

    virtual ZFString GetClassName() = 0;
    virtual bool AcceptsChildren() { return false; }
    virtual void AddChild(ZepJSObject* /*child*/) {}
    virtual bool WantsName() { return true; }
    virtual void PublishName();
    virtual ZFString MakeDefaultName() = 0;
    // Cuts the engine object loose; runs in the finalizer, so no engine calls
    // (script values a class keeps must be forgotten with unbarrieredSet).
    virtual void Detach() {}
    // id is an integer (a row's tiny id) or a property name.
    virtual bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp);
    virtual bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp);
    // Traces script values the class keeps; called by the collector.
    virtual void Trace(JSTracer* /*trc*/) {}

    JSContext* GetContext() const { return fContext; }
    JSObject* GetScriptObject() const { return fScriptObject; }
    ZepJSHost* GetOwner() const { return fOwner; }
    ZepJSContext* GetScriptContext() const { return fScriptContext; }

    bool DefineProperties(const ZepJSPropDef* table);
    const ZepJSPropDef* FindProperty(const char* name, ZepJSLookupMode mode) const;
    static const ZepJSPropDef* FindInTable(const char* name, ZepJSLookupMode mode,
                                           const ZepJSPropDef* table);

    const ZFString& GetName() const { return fName; }
    bool IsNameGenerated() const { return fNameGenerated; }
    void SetName(const ZFString& name);
    void SetDefaultName();

    bool IsLoading() const { return fLoading; }
    void SetLoading(bool loading) { fLoading = loading; }

    bool SetStringProperty(const char* name, const ZFString& value);
    bool SetIntProperty(const char* name, int32_t value);
    bool SetDoubleProperty(const char* name, double value);
    bool SetBoolProperty(const char* name, bool value);
    bool SetValueProperty(const char* name, JS::HandleValue value);

    bool HasHandler(const char* name);
    void AddHandler(const ZFString& name, const ZFString& text, const ZFString& file, int line);
    bool GetHandlerSource(const ZFString& name, ZFString& file, int& line) const;
    void Forget(const ZFString& name);
    void MoveHandler(const ZFString& name, ZepJSObject* target);
    void SetLazyReference(const ZFString& property, const ZFString& globalName);
    void ResolveLazyReference(const ZFString& property, JS::MutableHandleValue vp);

    static bool RunHandler(ZepJSObject* object, const ZFString& name, bool widgetFallback);
    static bool RunHandlerWithEvent(ZepJSObject* object, const ZFString& name,
                                    const ZRK::SmartPtr<ZFEvent>& event, bool widgetFallback);

    // Keeps the script object alive while the loader fills it.
    void Root();
    void Unroot();

    ZepJSValueStore& Store() { return fStore; }

private:
    static bool RowGetter(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RowSetter(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool AddPropertyHook(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                                JS::HandleValue v);
    static void FinalizeHook(JS::GCContext* gcx, JSObject* obj);
    static void TraceHook(JSTracer* trc, JSObject* obj);

    ZepJSHost* fOwner = nullptr;
    ZepJSContext* fScriptContext = nullptr;
    JSContext* fContext = nullptr;
    JS::Heap<JSObject*> fScriptObject;
    ZFString fName;
    bool fNameGenerated = false;
    std::map<ZFString, ZFString> fLazyReferences;
    bool fLoading = false;
    std::vector<const ZepJSPropDef*> fTables;
    std::map<ZFString, ScriptInfo> fHandlerSources;
    ZepJSValueStore fStore;
    bool fRooted = false;
};

// Wrappers of objects with a visual side, driven by the script animations.
class ZepJSStyle;
class ZepJSUIObject : public ZepJSObject {
public:
    using ZepJSObject::ZepJSObject;
    virtual int GetOpacity() = 0;
    virtual void SetOpacity(int opacity) = 0;
    virtual int GetHOffset() = 0;
    virtual void SetHOffset(int x) = 0;
    virtual int GetVOffset() = 0;
    virtual void SetVOffset(int y) = 0;
    virtual int GetWidth() = 0;
    virtual void SetWidth(int width) = 0;
    virtual int GetHeight() = 0;
    virtual void SetHeight(int height) = 0;
    virtual ZepJSStyle* GetStyle() = 0;
};

// The error for an attribute the class does not define, unless the script
// object has no such script-made property. False ends the running script.
bool ZepJSReportBadAttribute(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                             const ZFString& className);
