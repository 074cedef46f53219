#include "ZepJSWrapper.h"

#include <js/Object.h>

#include "ZepJSContext.h"
#include "ZepJSRows.h"

ZepJSWrapper* ZepJSWrapper::FromObject(JSObject* obj) {
    if (!obj || !JS::GetClass(obj)->isDOMClass())
        return nullptr;
    return JS::GetMaybePtrFromReservedSlot<ZepJSWrapper>(obj, 0);
}

ZepJSWrapper::ZepJSWrapper(JSContext* cx, JS::HandleObject obj)
    : fScriptContext(ZepJSGetOwnerContext(cx)), fContext(cx) {
    // Objects with finalizers are made old: the engine need not remember the
    // pointer for its young collections (large documents make many wrappers).
    if (js::gc::IsInsideNursery(obj.get()))
        fScriptObject = obj;
    else
        fScriptObject.unbarrieredSet(obj);
    // Compiled row accessors take slot 0 as the wrapper's address: it must
    // hold one of this type from the start.
    ZepJSInitSlot<0>(obj, JS::PrivateValue(this));
    if (fScriptContext)
        fScriptContext->RegisterWeakObject(&fScriptObject, &fWeakIndex);
}

ZepJSWrapper::~ZepJSWrapper() {
    if (fScriptContext && fScriptObject.unbarrieredGet())
        fScriptContext->UnregisterWeakObject(&fWeakIndex);
}

JS::Value ZepJSWrapper::GetStoredValue(int id) const {
    JSObject* obj = fScriptObject;
    if (!obj || id <= 0 || unsigned(id) >= JSCLASS_RESERVED_SLOTS(JS::GetClass(obj)))
        return JS::UndefinedValue();
    return JS::GetReservedSlot(obj, id);
}

void ZepJSWrapper::SetStoredValue(int id, const JS::Value& v) {
    JSObject* obj = fScriptObject;
    if (obj && id > 0 && unsigned(id) < JSCLASS_RESERVED_SLOTS(JS::GetClass(obj)))
        JS::SetReservedSlot(obj, id, v);
}

void ZepJSWrapper::FinalizeHook(JS::GCContext*, JSObject* obj) {
    ZepJSWrapper* self = JS::GetMaybePtrFromReservedSlot<ZepJSWrapper>(obj, 0);
    if (!self)
        return;
    self->Finalizing();
    self->Detach();
    if (self->fScriptContext)
        self->fScriptContext->UnregisterWeakObject(&self->fWeakIndex);
    self->Finalized();
    self->fScriptObject.unbarrieredSet(nullptr);
    self->Release();
}

void ZepJSWrapper::TraceHook(JSTracer* trc, JSObject* obj) {
    if (ZepJSWrapper* self = JS::GetMaybePtrFromReservedSlot<ZepJSWrapper>(obj, 0))
        self->Trace(trc);
}
