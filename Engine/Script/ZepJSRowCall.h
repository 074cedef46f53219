// What the accessor natives of table rows share, whichever wrapper class they
// serve: the row a call is for, the wrapper it reaches, and the engine's
// attributes for a row's attribute bits.
#pragma once

#include <cstdint>

#include <jsapi.h>
#include <jsfriendapi.h>

#include "ZepJSObject.h"

// One call of an accessor made by ZepJSContext::GetRowAccessors: the tiny id
// and row from the callee's reserved slots, and the wrapper of the object used
// (null when it is not an object of Wrapper's classes). The result starts out
// undefined, which is what a call without a wrapper returns.
template <class Wrapper> struct ZepJSRowCall {
    int id;
    const void* rowData;
    Wrapper* self = nullptr;

    explicit ZepJSRowCall(const JS::CallArgs& args)
        // The callee's slots first: the result shares its place.
        : id(js::GetFunctionNativeReserved(&args.callee(), 0).toInt32()),
          rowData(js::GetFunctionNativeReserved(&args.callee(), 1).toPrivate()) {
        args.rval().setUndefined();
        if (args.thisv().isObject())
            self = Wrapper::FromObject(&args.thisv().toObject());
    }
};

// Read-only rows get no setter; the other bits map to the engine's.
inline unsigned ZepJSEngineAttributes(int32_t attributes) {
    unsigned attrs = 0;
    if (attributes & kZepJSEnumerate)
        attrs |= JSPROP_ENUMERATE;
    if (attributes & kZepJSPermanent)
        attrs |= JSPROP_PERMANENT;
    return attrs;
}
