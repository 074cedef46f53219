// Typed property tables and the base of script wrappers that tie one script
// object to one engine object. A table row is both a script property (an
// accessor on the class's prototype that routes to GetProperty/SetProperty of
// the wrapper, with the last value kept in a reserved slot of the object; see
// ZepJSRows.h) and an attribute or child element that the description loader
// accepts. Classes are written on the ZepJSClass template.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <jsapi.h>

#include "ZFString.h"
#include "ZRKSmartPtr.h"
#include "ZepJSRows.h"
#include "ZepJSWrapper.h"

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
// Flag bit 17: the class computes the value on every read (GetProperty sees
// each read); without it a writable row reads back the last value stored.
// Read-only rows and handler rows are always computed.
enum : int32_t { kZepJSAliasFlag = 1, kZepJSComputedFlag = 2 };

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
    ZepJSRowKind Kind() const {
        if (type == kZepJSHandler)
            return ZepJSRowKind::kHandler;
        if ((Flags() & kZepJSComputedFlag) || (Attributes() & kZepJSReadOnly))
            return ZepJSRowKind::kComputed;
        return ZepJSRowKind::kStored;
    }
};

enum ZepJSLookupMode { kZepJSLookupAttribute = 1, kZepJSLookupAny = 3 };

class ZepJSObject : public ZepJSWrapper {
public:
    struct ScriptInfo {
        ZFString file;
        int line = 0;
    };

    // Ties the wrapper to the script object (whose class must use ClassOps())
    // and registers the base table (the row "name", which ZepJSClass defines
    // on every prototype). The wrapper then holds two references: one for its
    // creator's smart pointer and one for the script object.
    ZepJSObject(JSContext* cx, JS::HandleObject obj);
    ~ZepJSObject() override;

    // The hooks every class of wrappers shares, and the flags of a class
    // whose largest row id is maxRowId.
    static const JSClassOps kClassOps;
    static const JSClassOps* ClassOps() { return &kClassOps; }
    static constexpr uint32_t ClassFlags(int maxRowId) {
        return JSCLASS_HAS_RESERVED_SLOTS(ZepJSRowSlots(maxRowId)) | JSCLASS_FOREGROUND_FINALIZE |
               JSCLASS_IS_DOMJSCLASS;
    }
    // The wrapper behind a script object of such a class, or null.
    [[nodiscard]] static ZepJSObject* FromObject(JSObject* obj);
    // The base table: the row "name".
    static const ZepJSPropDef kBaseTable[];

    virtual ZFString GetClassName() = 0;
    virtual bool AcceptsChildren() { return false; }
    virtual void AddChild(ZepJSObject* /*child*/) {}
    virtual bool WantsName() { return true; }
    virtual void PublishName();
    virtual ZFString MakeDefaultName() = 0;
    // id is an integer (a row's tiny id) or a property name. The base answers
    // the name row, accepts the other row ids (integer ids come from rows
    // only: element indices never reach here) and refuses unknown names
    // unless the widget allows custom attributes. Inline, so that a class's
    // rows reach the base without a call.
    [[nodiscard]] virtual bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
        if (id.isInt())
            return id.toInt() != 1 || GetNameProperty(vp);
        return CheckNamedProperty(id);
    }
    [[nodiscard]] virtual bool SetProperty(JS::HandleId id, JS::MutableHandleValue /*vp*/) {
        return id.isInt() || CheckNamedProperty(id);
    }

    ZepJSHost* GetOwner() const { return fOwner; }

    // Registers the table for lookups and defines its rows on this object
    // itself (classes get theirs on the prototype from ZepJSClass); false
    // when the engine refuses a row, the rows before it staying defined. The
    // refusal is cleared, not left pending: a constructor that casts the
    // result away goes on with the object lacking those rows.
    [[nodiscard]] bool DefineProperties(const ZepJSPropDef* table);
    // Registers the table for lookups only.
    void RegisterTable(const ZepJSPropDef* table) { fTables.push_back(table); }
    // Defines the rows of a table on the prototype of clasp, with the
    // operations of ids 0 to opsCount - 1 in ops.
    [[nodiscard]] static bool DefineClassRows(JSContext* cx, JS::HandleObject proto,
                                              const JSClass* clasp, const ZepJSPropDef* table,
                                              const ZepJSRowOps* ops, int opsCount);
    const ZepJSPropDef* FindProperty(const char* name, ZepJSLookupMode mode) const;
    static const ZepJSPropDef* FindInTable(const char* name, ZepJSLookupMode mode,
                                           const ZepJSPropDef* table);

    const ZFString& GetName() const { return fName; }
    bool IsNameGenerated() const { return fNameGenerated; }
    void SetName(const ZFString& name);
    void SetDefaultName();
    // A default name from the widget's counters (pattern with one %03d), or,
    // for an object no widget owns, from the caller's process-wide counter.
    ZFString CountedName(const char* pattern, int& processCounter);

    bool IsLoading() const { return fLoading; }
    void SetLoading(bool loading) { fLoading = loading; }

    // Assign a property of the script object as a script would; false with
    // the exception pending when a setter refuses.
    [[nodiscard]] bool SetStringProperty(const char* name, const ZFString& value);
    [[nodiscard]] bool SetIntProperty(const char* name, int32_t value);
    [[nodiscard]] bool SetDoubleProperty(const char* name, double value);
    [[nodiscard]] bool SetBoolProperty(const char* name, bool value);
    [[nodiscard]] bool SetValueProperty(const char* name, JS::HandleValue value);

    bool HasHandler(const char* name);
    void AddHandler(const ZFString& name, const ZFString& text, const ZFString& file, int line);
    bool GetHandlerSource(const ZFString& name, ZFString& file, int& line) const;
    void Forget(const ZFString& name);
    void MoveHandler(const ZFString& name, ZepJSObject* target);
    void SetLazyReference(const ZFString& property, const ZFString& globalName);
    void ResolveLazyReference(const ZFString& property, JS::MutableHandleValue vp);

    // Run the object's handler; an error it throws is reported, never left
    // pending, so callers may ignore the result (whether the handler ran).
    static bool RunHandler(ZepJSObject* object, const ZFString& name, bool widgetFallback);
    static bool RunHandlerWithEvent(ZepJSObject* object, const ZFString& name,
                                    const ZRK::SmartPtr<ZFEvent>& event, bool widgetFallback);

    // Keeps the script object alive while the loader fills it.
    void Root();
    void Unroot();

    [[nodiscard]] bool RowGet(int id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool RowSet(int id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool ForeignRowGet(int id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool ForeignRowSet(int id, JS::MutableHandleValue vp) override;
    void HandlerRowRead(int id, JS::MutableHandleValue vp) override;
    void HandlerRowWritten(int id) override;

protected:
    void Finalizing() override;
    void Finalized() override;

private:
    [[nodiscard]] static bool AddPropertyHook(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                                              JS::HandleValue v);
    [[nodiscard]] static bool DefineRows(JSContext* cx, JS::HandleObject target,
                                         const JSClass* clasp, const ZepJSPropDef* table,
                                         const ZepJSRowOps* ops, int opsCount);
    // The name row's read: the name, when nothing is stored yet.
    [[nodiscard]] bool GetNameProperty(JS::MutableHandleValue vp);
    // A property that is no row: refused unless custom attributes are allowed.
    [[nodiscard]] bool CheckNamedProperty(JS::HandleId id);
    // The handler row with this id, newest table first, or null.
    const ZepJSPropDef* FindHandlerRow(int id) const;

    ZepJSHost* fOwner = nullptr;
    ZFString fName;
    bool fNameGenerated = false;
    std::map<ZFString, ZFString> fLazyReferences;
    bool fLoading = false;
    std::vector<const ZepJSPropDef*> fTables;
    std::map<ZFString, ScriptInfo> fHandlerSources;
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
[[nodiscard]] bool ZepJSReportBadAttribute(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                                           const ZFString& className);
// The same error for the attribute of that name, reported in every case.
[[nodiscard]] bool ZepJSReportBadAttributeName(JSContext* cx, const ZFString& name,
                                               const ZFString& className);
