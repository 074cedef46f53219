// Argument checks and value conversions for script natives. A failed check
// sets a plain string as the pending exception (scripts can catch it) and
// returns false, which the native returns in turn.
#pragma once

#include <vector>

#include <jsapi.h>

#include "ZFString.h"

// Throws the text as a catchable string; always false.
[[nodiscard]] bool ZepJSThrowString(JSContext* cx, const ZFString& message);

// Drops the pending exception (if any) for the reason given, which every call
// states: a best-effort step whose failure leaves things as they were, a
// conversion that falls back to its default, or an error replaced by one of
// our own. An error that ends a top-level entry (evaluation, handler, timer,
// completion) is not dropped but reported through the context's
// ReportPendingException.
void ZepJSClearException(JSContext* cx, const char* reason);

[[nodiscard]] bool ZepJSCheckArgCountRange(JSContext* cx, unsigned argc, unsigned minimum,
                                           unsigned maximum, const char* name);
[[nodiscard]] bool ZepJSCheckArgCount(JSContext* cx, unsigned argc, unsigned expected,
                                      const char* name);

// param counts from 1.
[[nodiscard]] bool ZepJSGetStringArg(JSContext* cx, JS::HandleValue v, int param, const char* name,
                                     ZFString& out);
[[nodiscard]] bool ZepJSGetFunctionArg(JSContext* cx, JS::HandleValue v, int param,
                                       const char* name, JS::MutableHandleObject out);
[[nodiscard]] bool ZepJSGetStringListArg(JSContext* cx, JS::HandleValue v, const char* name,
                                         std::vector<ZFString>& out);
[[nodiscard]] bool ZepJSPropertyToString(JSContext* cx, JS::HandleValue v, const char* property,
                                         ZFString& out);

// False, without an exception, for undefined, null or a value that does not convert.
[[nodiscard]] bool ZepJSGetStringValue(JSContext* cx, JS::HandleValue v, ZFString& out);
// The empty string for undefined, null or a value that does not convert.
ZFString ZepJSValueToString(JSContext* cx, JS::HandleValue v);
// A failed conversion or NaN gives 0; infinities stay.
void ZepJSValueToNumber(JSContext* cx, JS::HandleValue v, double& out);
double ZepJSValueToDouble(JSContext* cx, JS::HandleValue v);
[[nodiscard]] bool ZepJSValueToBool(JSContext* cx, JS::HandleValue v);

// The integer conversion scripts have always had: the number rounded to the
// nearest integer (halves up); NaN and values outside the 32-bit range fail
// with a catchable "can't convert ... to an integer" error. Integers take
// the inline path: row setters convert on every write from compiled code.
[[nodiscard]] bool ZepJSNonInt32ToInt32(JSContext* cx, JS::HandleValue v, int32_t& out);
[[nodiscard]] inline bool ZepJSValueToInt32(JSContext* cx, JS::HandleValue v, int32_t& out) {
    if (v.isInt32()) {
        out = v.toInt32();
        return true;
    }
    return ZepJSNonInt32ToInt32(cx, v, out);
}

// "null", the class name of an object, else the type name.
[[nodiscard]] const char* ZepJSGetTypeName(JSContext* cx, JS::HandleValue v);

[[nodiscard]] JSString* ZepJSNewString(JSContext* cx, const ZFString& text);
[[nodiscard]] bool ZepJSSetStringResult(JSContext* cx, const ZFString& text,
                                        JS::MutableHandleValue result);
[[nodiscard]] bool ZepJSNewStringArray(JSContext* cx, const std::vector<ZFString>& list,
                                       JS::MutableHandleObject out);
[[nodiscard]] bool ZepJSSetStringElement(JSContext* cx, JS::HandleObject array, uint32_t index,
                                         const ZFString& text);
[[nodiscard]] bool ZepJSGetStringElement(JSContext* cx, JS::HandleObject array, uint32_t index,
                                         ZFString& out);
ZFString ZepJSGetStringElement(JSContext* cx, JS::HandleObject array, uint32_t index);

// A JS string as ZFString (UTF-8); lone surrogates become U+FFFD.
ZFString ZepJSStringToZFString(JSContext* cx, JSString* str);
