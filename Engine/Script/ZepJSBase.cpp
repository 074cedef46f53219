/*
 * Joins script property tables to C++ wrappers. DefineClassRows turns the rows of a table into
 * accessors, while RowGet and RowSet take an access by row id and pass it to the virtual
 * GetProperty or SetProperty of the subclass. A wrapper is found from its script object by the
 * address of kClassOps, so a class has to use that very table for FromObject to accept it.
 */
#include "ZepJSBase.h"

#include <js/Object.h>
#include <js/PropertyAndElement.h>

#include "ZepJSContext.h"
#include "ZepJSRows.h"

const JSClassOps ZepJSBase::kClassOps = {
    nullptr, nullptr,           nullptr, nullptr, nullptr,
    nullptr, ZepJSBaseFinalize, nullptr, nullptr, TraceHook,
};

ZepJSBase* ZepJSBase::FromObject(JSObject* obj) {
    if (!obj || JS::GetClass(obj)->cOps != &kClassOps)
        return nullptr;
    return static_cast<ZepJSBase*>(ZepJSWrapper::FromObject(obj));
}

ZepJSBase::ZepJSBase(JSContext* cx, JS::HandleObject obj) : ZepJSWrapper(cx, obj) {}

ZepJSBase::~ZepJSBase() = default;

bool ZepJSBase::DefineClassRows(JSContext* cx, JS::HandleObject obj, const JSClass* clasp,
                                const ZepJSBasePropSpec* specs, const ZepJSRowOps* ops,
                                int opsCount) {
    for (const ZepJSBasePropSpec* spec = specs; spec->name; ++spec) {
        unsigned attrs = 0;
        if (spec->attributes & kZepJSEnumerate)
            attrs |= JSPROP_ENUMERATE;
        if (spec->attributes & kZepJSPermanent)
            attrs |= JSPROP_PERMANENT;
        // Stored is tested first, so a row with both bits set is stored; a row with neither stays
        // computed.
        ZepJSRowKind kind = ZepJSRowKind::kComputed;
        if (spec->attributes & kZepJSBaseStored)
            kind = ZepJSRowKind::kStored;
        else if (spec->attributes & kZepJSBaseFresh)
            kind = ZepJSRowKind::kFresh;
        // With opsCount 5, id 4 uses ops[4] and id 5 gets the virtual operations, as does the
        // whole table when ops is null.
        if (!ZepJSDefineRow(cx, obj, clasp, spec, spec->name, spec->tinyId, kind,
                            spec->attributes & kZepJSReadOnly, attrs,
                            ops && spec->tinyId < opsCount ? ops[spec->tinyId]
                                                           : ZepJSVirtualRowOps(spec->tinyId)))
            return false;
    }
    return true;
}

bool ZepJSBase::RowGet(int id, JS::MutableHandleValue vp) {
    // The extra reference keeps the wrapper alive until GetProperty returns, even if the override
    // gives up the others.
    ZRK::SmartPtr<ZepJSBase> keep = ZRK::SmartPtr<ZepJSBase>::make_ref(this);
    return GetProperty(fContext, ZepJSRowIdHandle(id), vp);
}

bool ZepJSBase::RowSet(int id, JS::MutableHandleValue vp) {
    ZRK::SmartPtr<ZepJSBase> keep = ZRK::SmartPtr<ZepJSBase>::make_ref(this);
    return SetProperty(fContext, ZepJSRowIdHandle(id), vp);
}

// Leaving vp alone hands back the value the caller passed in.
bool ZepJSBase::GetProperty(JSContext*, JS::HandleId, JS::MutableHandleValue) {
    return true;
}

bool ZepJSBase::SetProperty(JSContext*, JS::HandleId, JS::MutableHandleValue) {
    return true;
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

void ZepJSBaseFinalize(JS::GCContext* gcx, JSObject* obj) {
    ZepJSBase::FinalizeHook(gcx, obj);
}
