#include "ZepJSWrapper.h"

#include <js/Object.h>

#include "ZepJSContext.h"
#include "ZepJSRows.h"

ZepJSWrapper* ZepJSWrapper::FromObject(JSObject* obj) {
    if (!obj || !JS::GetClass(obj)->isDOMClass())
        return nullptr;
    return JS::GetMaybePtrFromReservedSlot<ZepJSWrapper>(obj, 0);
}

const js::ClassExtension kZepJSYoungClassExtension = {ZepJSWrapper::MovedHook};

ZepJSWrapper::ZepJSWrapper(JSContext* cx, JS::HandleObject obj)
    : fScriptContext(ZepJSGetOwnerContext(cx)), fContext(cx) {
    // The pointer is weak. Old objects are followed by the registry, young
    // objects of the classes made young by the moved hook and the context's
    // list (the engine must not keep them alive for it, nor remember the
    // pointer for its young collections). Objects with finalizers are made
    // old unless their class says otherwise.
    const bool young = js::gc::IsInsideNursery(obj.get());
    const bool youngClass = young && (JS::GetClass(obj)->flags & kZepJSYoungClassFlags);
    if (young && !youngClass)
        fScriptObject = obj;
    else
        fScriptObject.unbarrieredSet(obj);
    // Compiled row accessors take slot 0 as the wrapper's address: it must
    // hold one of this type from the start.
    ZepJSInitSlot<0>(obj, JS::PrivateValue(this));
    if (!fScriptContext)
        return;
    if (youngClass)
        fScriptContext->AddYoungWrapper(this);
    else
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
    if (ZepJSWrapper* self = JS::GetMaybePtrFromReservedSlot<ZepJSWrapper>(obj, 0))
        self->Forget();
}

void ZepJSWrapper::Forget() {
    Finalizing();
    Detach();
    if (fScriptContext && fWeakIndex != ZepJSContext::kNotRegistered)
        fScriptContext->UnregisterWeakObject(&fWeakIndex);
    Finalized();
    fScriptObject.unbarrieredSet(nullptr);
    Release();
}

size_t ZepJSWrapper::MovedHook(JSObject* obj, JSObject*) {
    // Also called when a compacting collection moves an old object, and
    // possibly before the wrapper exists (slot 0 then holds no pointer).
    if (ZepJSWrapper* self = JS::GetMaybePtrFromReservedSlot<ZepJSWrapper>(obj, 0)) {
        self->fScriptObject.unbarrieredSet(obj);
        self->fMoved = true;
    }
    return 0;
}

void ZepJSWrapper::YoungCollected() {
    if (fMoved) {
        fScriptContext->RegisterWeakObject(&fScriptObject, &fWeakIndex);
        return;
    }
    // Died young: the engine runs no finaliser for it.
    Forget();
}

void ZepJSWrapper::TraceHook(JSTracer* trc, JSObject* obj) {
    if (ZepJSWrapper* self = JS::GetMaybePtrFromReservedSlot<ZepJSWrapper>(obj, 0))
        self->Trace(trc);
}
