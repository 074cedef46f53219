// The light base of script wrappers (DOM nodes, databases, styles): one script
// object, one wrapper, properties routed to two virtual operations.
#pragma once

#include <cstdint>

#include <jsapi.h>

#include "ZRKRetainable.h"
#include "ZepJSObject.h"

// A row of an ordinary property table: name, tiny id, attributes
// (kZepJSEnumerate, kZepJSReadOnly, kZepJSPermanent). Ends with a null name.
struct ZepJSBasePropSpec {
    const char* name;
    int8_t tinyId;
    uint8_t attributes;
};

class ZepJSBase : public ZRK::Retainable {
public:
    // The single reference belongs to the script object.
    ZepJSBase(JSContext* cx, JS::HandleObject obj);
    ~ZepJSBase() override;

    static const JSClassOps* ClassOps();
    static constexpr uint32_t ClassFlags() {
        return JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE;
    }
    static ZepJSBase* FromObject(JSObject* obj);

    // Defines accessor properties for the rows on obj (an instance or a
    // prototype); reads and writes reach the wrapper of the object used.
    static bool DefineProperties(JSContext* cx, JS::HandleObject obj,
                                 const ZepJSBasePropSpec* specs);

    virtual void Detach() {}
    virtual bool GetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp);
    virtual bool SetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp);
    virtual void Trace(JSTracer* /*trc*/) {}

    JSObject* GetScriptObject() const { return fScriptObject; }

private:
    static bool Getter(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Setter(JSContext* cx, unsigned argc, JS::Value* vp);
    friend void ZepJSBaseFinalize(JS::GCContext* gcx, JSObject* obj);
    static void TraceHook(JSTracer* trc, JSObject* obj);

    ZepJSContext* fScriptContext = nullptr;
    JS::Heap<JSObject*> fScriptObject;
    ZepJSValueStore fStore;
};

bool ZepJSBaseGetProperty(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                          JS::MutableHandleValue vp);
bool ZepJSBaseSetProperty(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                          JS::MutableHandleValue vp);
void ZepJSBaseFinalize(JS::GCContext* gcx, JSObject* obj);
