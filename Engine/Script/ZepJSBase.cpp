#include "ZepJSBase.h"

#include <jsfriendapi.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>

#include "ZepJSContext.h"
#include "ZepJSRowCall.h"

const JSClassOps* ZepJSBase::ClassOps() {
    static const JSClassOps ops = {
        nullptr, nullptr,           nullptr, nullptr, nullptr,
        nullptr, ZepJSBaseFinalize, nullptr, nullptr, TraceHook,
    };
    return &ops;
}

ZepJSBase* ZepJSBase::FromObject(JSObject* obj) {
    if (!obj || JS::GetClass(obj)->cOps != ClassOps())
        return nullptr;
    return JS::GetMaybePtrFromReservedSlot<ZepJSBase>(obj, 0);
}

ZepJSBase::ZepJSBase(JSContext* cx, JS::HandleObject obj)
    : fScriptContext(ZepJSGetOwnerContext(cx)), fScriptObject(obj) {
    JS::SetReservedSlot(obj, 0, JS::PrivateValue(this));
    if (fScriptContext)
        fScriptContext->RegisterWeakObject(&fScriptObject);
}

ZepJSBase::~ZepJSBase() {
    if (fScriptContext && fScriptObject.unbarrieredGet())
        fScriptContext->UnregisterWeakObject(&fScriptObject);
}

bool ZepJSBase::DefineProperties(JSContext* cx, JS::HandleObject obj,
                                 const ZepJSBasePropSpec* specs) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    if (!context)
        return false;
    JS::RootedObject getter(cx), setter(cx);
    for (const ZepJSBasePropSpec* spec = specs; spec->name; ++spec) {
        bool readOnly = spec->attributes & kZepJSReadOnly;
        if (!context->GetRowAccessors(spec, spec->tinyId, spec->name, Getter,
                                      readOnly ? nullptr : Setter, &getter, &setter) ||
            !JS_DefineProperty(cx, obj, spec->name, getter, setter,
                               ZepJSEngineAttributes(spec->attributes)))
            return false;
    }
    return true;
}

bool ZepJSBase::Getter(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSRowCall<ZepJSBase> call(args);
    ZepJSBase* self = call.self;
    if (!self)
        return true;
    args.rval().set(self->fStore.Get(call.id));
    ZRK::SmartPtr<ZepJSBase> keep = ZRK::SmartPtr<ZepJSBase>::make_ref(self);
    JS::RootedId rid(cx, JS::PropertyKey::Int(call.id));
    if (!self->GetProperty(cx, rid, args.rval()))
        return false;
    self->fStore.Set(call.id, args.rval());
    return true;
}

bool ZepJSBase::Setter(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedValue value(cx, args.get(0));
    ZepJSRowCall<ZepJSBase> call(args);
    ZepJSBase* self = call.self;
    if (!self)
        return true;
    ZRK::SmartPtr<ZepJSBase> keep = ZRK::SmartPtr<ZepJSBase>::make_ref(self);
    JS::RootedId rid(cx, JS::PropertyKey::Int(call.id));
    if (!self->SetProperty(cx, rid, &value))
        return false;
    self->fStore.Set(call.id, value);
    return true;
}

bool ZepJSBase::GetProperty(JSContext*, JS::HandleId, JS::MutableHandleValue) {
    return true;
}

bool ZepJSBase::SetProperty(JSContext*, JS::HandleId, JS::MutableHandleValue) {
    return true;
}

void ZepJSBase::TraceHook(JSTracer* trc, JSObject* obj) {
    ZepJSBase* self = JS::GetMaybePtrFromReservedSlot<ZepJSBase>(obj, 0);
    if (!self)
        return;
    self->fStore.Trace(trc);
    self->Trace(trc);
}

bool ZepJSBaseGetProperty(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                          JS::MutableHandleValue vp) {
    ZepJSBase* self = ZepJSBase::FromObject(obj);
    return self ? self->GetProperty(cx, id, vp) : true;
}

bool ZepJSBaseSetProperty(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                          JS::MutableHandleValue vp) {
    ZepJSBase* self = ZepJSBase::FromObject(obj);
    return self ? self->SetProperty(cx, id, vp) : true;
}

void ZepJSBaseFinalize(JS::GCContext*, JSObject* obj) {
    ZepJSBase* self = JS::GetMaybePtrFromReservedSlot<ZepJSBase>(obj, 0);
    if (!self)
        return;
    self->Detach();
    if (self->fScriptContext)
        self->fScriptContext->UnregisterWeakObject(&self->fScriptObject);
    self->fScriptObject.unbarrieredSet(nullptr);
    self->fStore.ClearInFinalizer();
    self->Release();
}
