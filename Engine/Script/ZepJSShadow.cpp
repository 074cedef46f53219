/*
 * Backs a script's shadow value with one plain ZFShadow record per wrapper. Reads and writes
 * arrive at GetProperty and SetProperty with a numeric row id that selects a field; other ids go
 * on to the base class. Native code moves whole records through Make, GetShadow and SetShadow, and
 * gets from a script value to its wrapper with FromValue. The record's kind tells a present shadow
 * from the empty one, and no script property exposes it.
 */
#include "ZepJSShadow.h"

#include <js/Conversions.h>

#include "ZFColorText.h"
#include "ZepJSArgs.h"
#include "ZepTextValues.h"

ZFShadow ZepEmptyShadow() {
    ZFShadow shadow;
    // The kind alone marks the record as empty; colour and opacity are those of a visible shadow.
    shadow.kind = 0;
    shadow.offset = ZFPoint();
    shadow.color = ZFColor(255, 0, 0, 0);
    shadow.opacity = 255;
    return shadow;
}

const JSClass ZepJSShadow::kClass = ZepJSClass<ZepJSShadow>::ClassRecord("Shadow");

// Every row reads the record, which text objects also write.
const ZepJSPropDef ZepJSShadow::kTable[] = {
    {"hOffset", kZepJSInteger,
     ZepJSPropCode(kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent, kShadowIdHOffset)},
    {"vOffset", kZepJSInteger,
     ZepJSPropCode(kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent, kShadowIdVOffset)},
    {"color", kZepJSString,
     ZepJSPropCode(kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent, kShadowIdColor)},
    {"colour", kZepJSString,
     ZepJSPropCode(kZepJSAliasFlag | kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent,
                   kShadowIdColor)},
    {"opacity", kZepJSInteger,
     ZepJSPropCode(kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent, kShadowIdOpacity)},
    {nullptr, 0, 0},
};

ZepJSShadow::ZepJSShadow(JSContext* cx, JS::HandleObject obj)
    : ZepJSClass(cx, obj), fShadow(ZepEmptyShadow()) {}

bool ZepJSShadow::Constructed(const JS::CallArgs&) {
    // The constructor starts from the empty record, so without this line a script's new shadow
    // would still have kind 0.
    fShadow.kind = 1;
    return true;
}

ZRK::SmartPtr<ZepJSShadow> ZepJSShadow::Make(JSContext* cx, const ZFShadow& shadow) {
    ZRK::SmartPtr<ZepJSShadow> wrapper = Make(cx);
    if (wrapper)
        wrapper->fShadow = shadow;
    return wrapper;
}

ZepJSShadow* ZepJSShadow::FromValue(JSContext* cx, JS::HandleValue v) {
    if (v.isNullOrUndefined())
        return nullptr;
    JS::RootedObject obj(cx, JS::ToObject(cx, v));
    if (!obj) {
        // The failed conversion left an exception pending. It is cleared because null already
        // tells the caller there is no shadow.
        ZepJSClearException(cx, "a value that does not convert to an object is no shadow");
        return nullptr;
    }
    return FromObject(obj);
}

// Offsets and opacity take the value truncated toward zero (2.9 gives 2).
static int32_t TruncatedInt(JSContext* cx, JS::HandleValue v) {
    // JS::ToInt32 wraps modulo 2^32 and turns NaN and infinities into 0, so 4294967297 is stored
    // as 1.
    return JS::ToInt32(ZepJSValueToDouble(cx, v));
}

bool ZepJSShadow::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        switch (id.toInt()) {
        case kShadowIdHOffset:
            vp.setInt32(int32_t(fShadow.offset.x));
            return true;
        case kShadowIdVOffset:
            vp.setInt32(int32_t(fShadow.offset.y));
            return true;
        // The rows color and colour carry the same id, so both spellings end up here.
        case kShadowIdColor:
            return ZepJSSetStringResult(GetContext(), ZepColorToString(fShadow.color), vp);
        case kShadowIdOpacity:
            vp.setInt32(int32_t(fShadow.opacity));
            return true;
        }
    }
    return ZepJSObject::GetProperty(id, vp);
}

bool ZepJSShadow::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        switch (id.toInt()) {
        case kShadowIdHOffset:
            fShadow.offset.x = TruncatedInt(GetContext(), vp);
            return true;
        case kShadowIdVOffset:
            fShadow.offset.y = TruncatedInt(GetContext(), vp);
            return true;
        case kShadowIdColor: {
            // Undefined, null and values that do not convert read as the empty text.
            ZepParseColor(fShadow.color, ZepJSValueToString(GetContext(), vp));
            // The outcome of the parse is not checked, so the assignment itself succeeds whatever
            // the text.
            return true;
        }
        case kShadowIdOpacity:
            // Stored as given, unclamped.
            fShadow.opacity = uint32_t(TruncatedInt(GetContext(), vp));
            return true;
        }
    }
    return ZepJSObject::SetProperty(id, vp);
}
