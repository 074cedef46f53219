/*
 * Connects camel-case script properties to the declarations of a ZFStyle. A row id minus
 * kRowOffset is the CSS property id, from which both accessors get the CSS name that the style is
 * keyed by. A write is converted to text, lower-cased, parsed and stored in the style; a read
 * returns the value the script engine already holds for the property, or else the style's
 * declaration as text. Assigning undefined leaves the style alone, which ClearViewStyleProperty
 * uses to make the next read consult the style again.
 */
#include "ZepJSStyle.h"

#include <js/PropertyAndElement.h>

#include "ZFCSSParser.h"
#include "ZFCSSProperties.h"
#include "ZFViewHost.h"
#include "ZepJSArgs.h"
#include "ZepJSHost.h"

const JSClass ZepJSStyle::kClass = ZepJSClass<ZepJSStyle, ZepJSBase>::ClassRecord("Style");

namespace {

constexpr uint8_t kRowAttributes = kZepJSEnumerate | kZepJSPermanent;

// The CSS property id of a row, or -1.
int32_t PropertyIdOf(JS::HandleId id) {
    if (!id.isInt())
        return -1;
    // Row id 1 gives property 0 and row id 20 gives property 19. Row id 0 gives -1 and so falls
    // through to the base class, as do ids past kPropertyCount.
    int32_t property = id.toInt() - ZepJSStyle::kRowOffset;
    return property >= 0 && property < ZRK::CSS::kPropertyCount ? property : -1;
}

// A linear search of the table, used for the warning about an invalid value, so that it names the
// property as the script spells it.
const char* ScriptNameOf(int32_t property) {
    for (const ZepJSBasePropSpec* row = ZepJSStyle::kTable; row->name; ++row) {
        if (row->tinyId - ZepJSStyle::kRowOffset == property)
            return row->name;
    }
    return "";
}

// A property without a declaration gives the empty text, so scripts read a string and not
// undefined.
ZFString DeclaredText(const ZFStyle& style, const char* name) {
    ZFStyleValue value;
    if (!style.GetProperty(ZFString(name), value))
        return ZFString();
    return value.ToString();
}

} // namespace

// The id is narrowed to int8_t, so a property id plus the offset must stay at or below 127.
#define STYLE_ROW(name, property)                                                                  \
    { name, int8_t((property) + ZepJSStyle::kRowOffset), kRowAttributes }

const ZepJSBasePropSpec ZepJSStyle::kTable[] = {
    STYLE_ROW("color", ZRK::CSS::kPropColor),
    STYLE_ROW("opacity", ZRK::CSS::kPropOpacity),
    STYLE_ROW("background", ZRK::CSS::kPropBackground),
    STYLE_ROW("backgroundColor", ZRK::CSS::kPropBackgroundColor),
    STYLE_ROW("backgroundImage", ZRK::CSS::kPropBackgroundImage),
    STYLE_ROW("backgroundRepeat", ZRK::CSS::kPropBackgroundRepeat),
    STYLE_ROW("backgroundAttachment", ZRK::CSS::kPropBackgroundAttachment),
    STYLE_ROW("backgroundPosition", ZRK::CSS::kPropBackgroundPosition),
    STYLE_ROW("ZepBackgroundFill", ZRK::CSS::kPropBackgroundFill),
    STYLE_ROW("fontFamily", ZRK::CSS::kPropFontFamily),
    STYLE_ROW("fontSize", ZRK::CSS::kPropFontSize),
    STYLE_ROW("fontWeight", ZRK::CSS::kPropFontWeight),
    STYLE_ROW("fontStyle", ZRK::CSS::kPropFontStyle),
    STYLE_ROW("fontStretch", ZRK::CSS::kPropFontStretch),
    STYLE_ROW("textAlign", ZRK::CSS::kPropTextAlign),
    STYLE_ROW("textDecoration", ZRK::CSS::kPropTextDecoration),
    STYLE_ROW("ZepTextTruncation", ZRK::CSS::kPropTextTruncation),
    STYLE_ROW("ZepShadow", ZRK::CSS::kPropShadow),
    STYLE_ROW("ZepShadowColor", ZRK::CSS::kPropShadowColor),
    STYLE_ROW("ZepShadowOffset", ZRK::CSS::kPropShadowOffset),
    {nullptr, 0, 0},
};

#undef STYLE_ROW

// Starting with a style of its own keeps fStyle non-null, which the accessors rely on when they
// dereference it unchecked.
ZepJSStyle::ZepJSStyle(JSContext* cx, JS::HandleObject obj)
    : ZepJSClass(cx, obj), fStyle(ZFStyle::Make()) {}

ZRK::SmartPtr<ZepJSStyle> ZepJSStyle::Make(JSContext* cx, const ZRK::SmartPtr<ZFStyle>& style) {
    ZRK::SmartPtr<ZepJSStyle> object = ZepJSClass::Make(cx);
    // A null style leaves the wrapper on the private one from its constructor; otherwise later
    // writes go straight into the owner's style.
    if (object && style)
        object->fStyle = style;
    return object;
}

// On entry vp carries the value held for the property. The two shorthands handled first ignore it
// and are put together from the style at each read; the rest return it when it is neither null nor
// undefined.
bool ZepJSStyle::GetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    int32_t property = PropertyIdOf(id);
    if (property < 0)
        return ZepJSBase::GetProperty(cx, id, vp);
    ZFString text;
    if (property == ZRK::CSS::kPropShadow) {
        // The shadow reads as offset, a space, then colour, and only when both are declared; with
        // just one of them the text stays empty.
        ZFStyleValue offset, color;
        if (fStyle->GetProperty(ZFString("-zep-shadow-offset"), offset) &&
            fStyle->GetProperty(ZFString("-zep-shadow-color"), color))
            text = offset.ToString() + ZFString(" ") + color.ToString();
    } else if (property == ZRK::CSS::kPropBackground) {
        text = DeclaredText(*fStyle, "background");
    } else {
        // The value a script assigned last stands until it is cleared.
        if (!vp.isNullOrUndefined())
            return true;
        ZFString name;
        ZRK::CSS::PropertyNameFromId(property, name);
        text = DeclaredText(*fStyle, name.c_str());
    }
    return ZepJSSetStringResult(cx, text, vp);
}

bool ZepJSStyle::SetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    int32_t property = PropertyIdOf(id);
    if (property < 0)
        return ZepJSBase::SetProperty(cx, id, vp);
    // Undefined withdraws the script's value without touching the declaration, whereas null below
    // removes the declaration itself.
    if (vp.isUndefined())
        return true;
    ZFString name;
    ZRK::CSS::PropertyNameFromId(property, name);
    if (vp.isNull()) {
        fStyle->ClearProperty(name);
        return true;
    }
    // The conversion works on a copy, so vp keeps what the script assigned and not the lower-cased
    // text.
    JS::RootedValue value(cx, vp);
    ZFString text = ZepJSValueToString(cx, value);
    if (JS_IsExceptionPending(cx))
        return false;
    text.to_lower();

    ZRK::CSS::Parser parser(text);
    bool valid;
    if (ZRK::CSS::IsShorthand(property)) {
        // Parsed into a scratch style first, so a value with trailing text
        // leaves the declarations as they were.
        ZRK::SmartPtr<ZFStyle> scratch = ZFStyle::Make();
        valid = ZRK::CSS::ParseShorthand(property, parser, *scratch) && parser.AtEnd();
        if (valid) {
            // The scratch style holds the longhands the shorthand expanded to. Copying them one by
            // one leaves the style's other declarations in place.
            for (const auto& [longhand, longhandValue] : scratch->GetProperties())
                fStyle->SetProperty(longhand, longhandValue);
        }
    } else {
        ZFStyleValue parsed;
        valid = ZRK::CSS::ParseValue(property, parser, parsed) && parser.AtEnd();
        if (valid) {
            // A value can parse correctly and still be empty; it then removes the declaration
            // instead of storing an empty one.
            if (parsed.IsEmpty())
                fStyle->ClearProperty(name);
            else
                fStyle->SetProperty(name, parsed);
        }
    }
    // A bad value does not throw: the script goes on, and the warning is dropped when there is no
    // context or logger.
    if (!valid) {
        ZepJSContext* context = GetScriptContext();
        if (ZFLogger* log = context ? context->GetLogger() : nullptr)
            log->LogError("Warning: '%s' is not a valid %s value.", text.c_str(),
                          ScriptNameOf(property));
    }
    return true;
}

bool ZepJSStyle::ClearViewStyleProperty(JSContext* cx, JS::HandleObject object,
                                        const char* scriptName) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    ZepJSHost* host = context ? context->GetOwner() : nullptr;
    // Being unable to reach the host, or a widget without the version 4 flag, counts as success
    // with nothing to do. False is kept for a failed property access.
    if (!host || !(host->GetCompatibilityFlags() & kCompatVersion4))
        return true;
    JS::RootedValue style(cx);
    if (!JS_GetProperty(cx, object, "style", &style))
        return false;
    if (!style.isObject())
        return true;
    JS::RootedObject styleObject(cx, &style.toObject());
    JS::RootedValue undefined(cx);
    // This runs SetProperty's undefined branch, so the declaration stays and only the remembered
    // value goes.
    return JS_SetProperty(cx, styleObject, scriptName, undefined);
}
