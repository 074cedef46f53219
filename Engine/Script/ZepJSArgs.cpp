/*
 * Moves text, numbers, booleans and lists between script values and native types, and words the
 * errors thrown for bad arguments. Most of the text readers convert through ConvertToText, which
 * may run script and clears whatever that throws, and then StringToText, which writes UTF-8 into
 * the caller's string. Two styles of failure result: the argument and property checks return false
 * with an exception pending, so a native function can return false at once, while the lenient
 * readers leave none and fall back to empty text, 0 or false. In the other direction strings are
 * built by ZepJSNewString, which the thrown messages use as well.
 */
#include "ZepJSArgs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include <js/Array.h>
#include <js/CharacterEncoding.h>
#include <js/Conversions.h>
#include <js/GCAPI.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/String.h>

// The reason is not used at run time; it makes each caller state why the exception may be dropped.
void ZepJSClearException(JSContext* cx, [[maybe_unused]] const char* reason) {
    JS_ClearPendingException(cx);
}

// Returns false on both paths, so callers can write "return ZepJSThrowString(...)". Script catches
// a plain string here, not an Error object with a stack.
bool ZepJSThrowString(JSContext* cx, const ZFString& message) {
    JS::RootedString str(cx, ZepJSNewString(cx, message));
    if (!str)
        return false;
    JS::RootedValue v(cx, JS::StringValue(str));
    JS_SetPendingException(cx, v);
    return false;
}

// Both bounds are inclusive: with minimum 1 and maximum 3, counts 1 to 3 pass, and 0 or 4 throws
// the "between 1 and 3" message.
bool ZepJSCheckArgCountRange(JSContext* cx, unsigned argc, unsigned minimum, unsigned maximum,
                             const char* name) {
    if (minimum <= argc && argc <= maximum)
        return true;
    ZFString msg;
    if (minimum == maximum)
        msg.format("%s(): Wrong number of parameters. Got %d, expected %d", name, int(argc),
                   int(minimum));
    else
        msg.format("%s(): Wrong number of parameters. Got %d, expected between %d and %d "
                   "parameters.",
                   name, int(argc), int(minimum), int(maximum));
    return ZepJSThrowString(cx, msg);
}

bool ZepJSCheckArgCount(JSContext* cx, unsigned argc, unsigned expected, const char* name) {
    return ZepJSCheckArgCountRange(cx, argc, expected, expected, name);
}

namespace {
// Collects the bits of the whole text and tests the high bits once at the end, with no branch per
// byte. For 11 bytes, one word covers the first 8 and the tail loop adds 3 into the lowest byte,
// which the mask also covers. Empty text counts as ASCII.
bool IsASCII(const char* p, size_t n) {
    uint64_t bits = 0;
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        uint64_t word;
        // memcpy because the characters need not be aligned for a 64-bit read.
        std::memcpy(&word, p + i, 8);
        bits |= word;
    }
    for (; i < n; ++i)
        bits |= static_cast<unsigned char>(p[i]);
    return (bits & 0x8080808080808080ULL) == 0;
}

// Sets out to the whole string, U+0000 included. The text goes straight into
// out's own storage, without a copy on the way back: texts handed to the
// engine run to megabytes.
void StringToText(JSContext* cx, JSString* str, ZFString& out) {
    // Cleared first, so that a null string or a failed flattening leaves empty text rather than
    // the caller's old content.
    out.clear();
    if (!str)
        return;
    // Flattening may allocate and so collect, hence the root.
    JS::RootedString s(cx, str);
    JSLinearString* linear = JS_EnsureLinearString(cx, s);
    if (!linear) {
        ZepJSClearException(cx, "a string the engine cannot flatten reads as empty");
        return;
    }
    // Nothing below can run a collection, so the characters stay where they are.
    JS::AutoCheckCannotGC nogc;
    if (JS::LinearStringHasLatin1Chars(linear)) {
        const char* chars =
            reinterpret_cast<const char*>(JS::GetLatin1LinearStringChars(nogc, linear));
        const size_t length = JS::GetLinearStringLength(linear);
        // ASCII reads the same as UTF-8.
        if (IsASCII(chars, length)) {
            out.set(chars, length);
            return;
        }
    }
    // The UTF-8 size can exceed the character count: a Latin-1 "é" is one character but two bytes.
    // The buffer therefore needs this measured size, not the string's length.
    const size_t size = JS::GetDeflatedUTF8StringLength(linear);
    out.set_in_place(size, [&](char* bytes) {
        return JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(bytes, size));
    });
}

// The value's text; false (exception cleared) when the conversion throws.
bool ConvertToText(JSContext* cx, JS::HandleValue v, ZFString& out) {
    // For an object this runs its script conversion, which can throw or collect; a symbol throws
    // as well. On that path out is not touched.
    JSString* str = JS::ToString(cx, v);
    if (!str) {
        ZepJSClearException(cx, "a value whose conversion throws has no text");
        return false;
    }
    StringToText(cx, str, out);
    return true;
}
} // namespace

ZFString ZepJSStringToZFString(JSContext* cx, JSString* str) {
    ZFString out;
    StringToText(cx, str, out);
    return out;
}

// Only null is refused by type; undefined passes and becomes the text "undefined". A conversion
// that throws has its own exception replaced by one naming the function and parameter.
bool ZepJSGetStringArg(JSContext* cx, JS::HandleValue v, int param, const char* name,
                       ZFString& out) {
    if (v.isNull()) {
        ZFString msg;
        msg.format("%s(): Expected string for parameter %d, got null", name, param);
        return ZepJSThrowString(cx, msg);
    }
    if (!ConvertToText(cx, v, out)) {
        ZFString msg;
        msg.format("%s(): Unable to convert parameter %d to a string", name, param);
        return ZepJSThrowString(cx, msg);
    }
    return true;
}

bool ZepJSGetFunctionArg(JSContext* cx, JS::HandleValue v, int param, const char* name,
                         JS::MutableHandleObject out) {
    if (v.isObject() && JS_ObjectIsFunction(&v.toObject())) {
        out.set(&v.toObject());
        return true;
    }
    ZFString msg;
    msg.format("%s(): Expected Function for parameter %d.", name, param);
    return ZepJSThrowString(cx, msg);
}

// Null gives an empty list and a single string a list of one, but undefined throws. Empty texts
// are dropped and throwing elements skipped, so positions in out need not match the script array:
// ["a", "", "b"] gives two entries, with "b" at index 1.
bool ZepJSGetStringListArg(JSContext* cx, JS::HandleValue v, const char* name,
                           std::vector<ZFString>& out) {
    out.clear();
    if (v.isNull())
        return true;
    bool isArray = false;
    if (v.isObject() && JS::IsArrayObject(cx, v, &isArray) && isArray) {
        JS::RootedObject array(cx, &v.toObject());
        uint32_t length = 0;
        if (!JS::GetArrayLength(cx, array, &length))
            return false;
        JS::RootedValue element(cx);
        for (uint32_t i = 0; i < length; ++i) {
            ZFString text;
            if (!JS_GetElement(cx, array, i, &element)) {
                ZepJSClearException(cx, "an element that throws is skipped");
                continue;
            }
            if (ConvertToText(cx, element, text) && !text.empty())
                out.push_back(text);
        }
        return true;
    }
    if (v.isString()) {
        ZFString text = ZepJSStringToZFString(cx, v.toString());
        if (!text.empty())
            out.push_back(text);
        return true;
    }
    ZFString msg;
    msg.format("%s: Invalid parameter type passed. Expected a string or array.", name);
    return ZepJSThrowString(cx, msg);
}

bool ZepJSPropertyToString(JSContext* cx, JS::HandleValue v, const char* property, ZFString& out) {
    if (ConvertToText(cx, v, out))
        return true;
    ZFString msg;
    msg.format("%s: Unable to convert to a string", property);
    return ZepJSThrowString(cx, msg);
}

// False means null, undefined or a conversion that threw; no exception is left pending, so callers
// must not pass this false on as a script failure.
bool ZepJSGetStringValue(JSContext* cx, JS::HandleValue v, ZFString& out) {
    out.clear();
    if (v.isNullOrUndefined())
        return false;
    return ConvertToText(cx, v, out);
}

ZFString ZepJSValueToString(JSContext* cx, JS::HandleValue v) {
    ZFString text;
    return ZepJSGetStringValue(cx, v, text) ? text : ZFString();
}

// Text that is no number, and undefined, convert to NaN and so give 0; infinities pass through
// unchanged.
void ZepJSValueToNumber(JSContext* cx, JS::HandleValue v, double& out) {
    double d = 0;
    if (!JS::ToNumber(cx, v, &d)) {
        ZepJSClearException(cx, "a value whose conversion throws counts as 0");
        d = 0;
    }
    out = std::isnan(d) ? 0 : d;
}

double ZepJSValueToDouble(JSContext* cx, JS::HandleValue v) {
    double d;
    ZepJSValueToNumber(cx, v, d);
    return d;
}

// Not the truthiness of script: numbers are cut to whole ones first, so 0.5 is false and -1 true,
// and of texts only "yes" and "true" count, in any case, so "1" is false. Objects are judged by
// their text.
bool ZepJSValueToBool(JSContext* cx, JS::HandleValue v) {
    if (v.isNullOrUndefined())
        return false;
    if (v.isNumber()) {
        double d = v.toNumber();
        return !std::isnan(d) && std::trunc(d) != 0;
    }
    if (v.isBoolean())
        return v.toBoolean();
    ZFString text;
    if (!ConvertToText(cx, v, text))
        return false;
    return strcasecmp(text.c_str(), "yes") == 0 || strcasecmp(text.c_str(), "true") == 0;
}

bool ZepJSNonInt32ToInt32(JSContext* cx, JS::HandleValue v, int32_t& out) {
    double d;
    if (!JS::ToNumber(cx, v, &d))
        return false;
    // The limits lie one beyond the int32 range so that fractions near its ends still pass:
    // 2147483647.6 is accepted, rounds up to 2147483648 and is clamped to 2147483647. Infinities
    // fail here too.
    if (std::isnan(d) || d <= -2147483649.0 || d >= 2147483648.0) {
        ZFString source;
        if (JSString* s = JS_ValueToSource(cx, v))
            source = ZepJSStringToZFString(cx, s);
        else
            ZepJSClearException(cx, "the value's source is only for the message; the message "
                                    "goes without it");
        JS_ReportErrorUTF8(cx, "can't convert %s to an integer", source.c_str());
        return false;
    }
    // Halves up, without adding one half first: d + 0.5 rounds up to the next
    // integer for the largest doubles below a half (0.49999999999999994 would
    // give 1). The fraction d - floor(d) is exact at these magnitudes.
    double r = std::floor(d);
    // Halves go towards positive infinity for negative values too: 2.5 gives 3, while -2.5 has
    // floor -3 and fraction 0.5 and gives -2.
    if (d - r >= 0.5)
        r += 1;
    // Within a half of the range's ends the rounded value lies just outside
    // it: keep to the nearest end rather than convert out of range.
    r = std::clamp(r, -2147483648.0, 2147483647.0);
    out = static_cast<int32_t>(r);
    return true;
}

// Null is tested first because typeof calls it "object". Objects that are not callable give their
// class name, such as "Array", which tells more than typeof would.
const char* ZepJSGetTypeName(JSContext* cx, JS::HandleValue v) {
    if (v.isNull())
        return "null";
    if (v.isObject() && !JS::IsCallable(&v.toObject()))
        return JS::GetClass(&v.toObject())->name;
    switch (JS_TypeOfValue(cx, v)) {
    case JSTYPE_UNDEFINED:
        return "undefined";
    case JSTYPE_OBJECT:
        return "object";
    case JSTYPE_FUNCTION:
        return "function";
    case JSTYPE_STRING:
        return "string";
    case JSTYPE_NUMBER:
        return "number";
    case JSTYPE_BOOLEAN:
        return "boolean";
    case JSTYPE_SYMBOL:
        return "symbol";
    case JSTYPE_BIGINT:
        return "bigint";
    default:
        return "undefined";
    }
}

// Returns null on failure, which callers must check. The size is passed explicitly, so text
// containing U+0000 is not cut short.
JSString* ZepJSNewString(JSContext* cx, const ZFString& text) {
    // As many characters as bytes: plain ASCII, copied as one-byte characters
    // without the UTF-8 decoder's passes.
    if (text.length() == text.size())
        return JS_NewStringCopyN(cx, text.c_str(), text.size());
    return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.c_str(), text.size()));
}

bool ZepJSSetStringResult(JSContext* cx, const ZFString& text, JS::MutableHandleValue result) {
    JSString* str = ZepJSNewString(cx, text);
    if (!str)
        return false;
    result.setString(str);
    return true;
}

bool ZepJSNewStringArray(JSContext* cx, const std::vector<ZFString>& list,
                         JS::MutableHandleObject out) {
    // Rooted because creating each element's string can collect. The caller's out is set only once
    // every element is stored.
    JS::RootedObject array(cx, JS::NewArrayObject(cx, list.size()));
    if (!array)
        return false;
    for (size_t i = 0; i < list.size(); ++i)
        if (!ZepJSSetStringElement(cx, array, static_cast<uint32_t>(i), list[i]))
            return false;
    out.set(array);
    return true;
}

bool ZepJSSetStringElement(JSContext* cx, JS::HandleObject array, uint32_t index,
                           const ZFString& text) {
    JS::RootedValue v(cx);
    if (!ZepJSSetStringResult(cx, text, &v))
        return false;
    return JS_SetElement(cx, array, index, v);
}

// An undefined element, such as a hole, returns false, which tells it apart from an empty string;
// a null element still reads as the text "null".
bool ZepJSGetStringElement(JSContext* cx, JS::HandleObject array, uint32_t index, ZFString& out) {
    out.clear();
    JS::RootedValue v(cx);
    if (!JS_GetElement(cx, array, index, &v)) {
        ZepJSClearException(cx, "an element that throws reads as empty");
        return false;
    }
    if (v.isUndefined())
        return false;
    return ConvertToText(cx, v, out);
}

ZFString ZepJSGetStringElement(JSContext* cx, JS::HandleObject array, uint32_t index) {
    ZFString text;
    return ZepJSGetStringElement(cx, array, index, text) ? text : ZFString();
}
