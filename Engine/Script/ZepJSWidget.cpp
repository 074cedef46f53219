/*
 * Implements the global script object `widget`. Its table gives each handler and information row a
 * number, and GetProperty and SetProperty choose what to do by that number, while the native
 * methods first recover the wrapper from the call's this value. Whatever concerns the running
 * widget is asked of fServices, which Make stores after construction and which each use tests for
 * null. Names that scripts invent take a separate path in SetProperty, which can turn them into
 * accessors whose getter reports an error.
 */
#include "ZepJSWidget.h"

#include <string>

#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <jsfriendapi.h>

#include "ZepJSArgs.h"
#include "ZepJSHost.h"

const JSClass ZepJSWidget::kClass = ZepJSClass<ZepJSWidget>::ClassRecord("Widget");

namespace {

// The handler rows are neither listed nor deletable; scripts assign functions
// or script text to them.
constexpr int32_t Handler(int id) {
    return ZepJSPropCode(0, kZepJSPermanent, id);
}
// Scripts cannot assign to these rows, and without kZepJSEnumerate they are not listed, unlike
// visible.
constexpr int32_t Fixed(int id) {
    return ZepJSPropCode(0, kZepJSReadOnly, id);
}

} // namespace

// The numbering matters: GetProperty hands integer ids below kWidgetIdVersion to the base, so
// handler rows must be numbered below it and the rows it answers itself at or above it. A new
// information row also needs a case in GetProperty. The row with a null name ends the table.
const ZepJSPropDef ZepJSWidget::kTable[] = {
    {"onIdle", kZepJSHandler, Handler(kWidgetIdOnIdle)},
    {"onTimer", kZepJSHandler, Handler(kWidgetIdOnTimer)},
    {"onGainFocus", kZepJSHandler, Handler(4)},
    {"onLoseFocus", kZepJSHandler, Handler(5)},
    {"onWakeFromSleep", kZepJSHandler, Handler(6)},
    {"onZepsposeActivated", kZepJSHandler, Handler(7)},
    {"onZepsposeDeactivated", kZepJSHandler, Handler(8)},
    {"onScreenChanged", kZepJSHandler, Handler(9)},
    {"onRunCommandInBgComplete", kZepJSHandler, Handler(10)},
    {"onPelmoLoginChanged", kZepJSHandler, Handler(11)},
    {"onPreferencesChanged", kZepJSHandler, Handler(12)},
    {"onWillChangePreferences", kZepJSHandler, Handler(13)},
    {"onLoad", kZepJSHandler, Handler(14)},
    {"onUnload", kZepJSHandler, Handler(15)},
    {"onTellWidget", kZepJSHandler, Handler(16)},
    {"onDockOpened", kZepJSHandler, Handler(17)},
    {"onDockClosed", kZepJSHandler, Handler(18)},
    {"onKeyDown", kZepJSHandler, Handler(19)},
    {"onKeyUp", kZepJSHandler, Handler(20)},
    {"onMouseEnter", kZepJSHandler, Handler(21)},
    {"onMouseExit", kZepJSHandler, Handler(22)},
    {"onMouseUp", kZepJSHandler, Handler(23)},
    {"onMouseDown", kZepJSHandler, Handler(24)},
    {"onVisibilityChanged", kZepJSHandler, Handler(kWidgetIdLastHandler)},
    // Fixed for the widget's life: computed on the first read, then kept.
    {"version", kZepJSScriptOnly, Fixed(kWidgetIdVersion)},
    {"requiredEngineVersion", kZepJSScriptOnly, Fixed(kWidgetIdRequiredEngineVersion)},
    {"requiredPlatform", kZepJSScriptOnly, Fixed(kWidgetIdRequiredPlatform)},
    {"debug", kZepJSScriptOnly, Fixed(kWidgetIdDebug)},
    {"author", kZepJSScriptOnly, Fixed(kWidgetIdAuthor)},
    {"company", kZepJSScriptOnly, Fixed(kWidgetIdCompany)},
    {"copyright", kZepJSScriptOnly, Fixed(kWidgetIdCopyright)},
    {"image", kZepJSScriptOnly, Fixed(kWidgetIdImage)},
    {"options", kZepJSScriptOnly, Fixed(kWidgetIdOptions)},
    {"locale", kZepJSScriptOnly, Fixed(kWidgetIdLocale)},
    // The widget's state, read each time: the user hides and shows the widget.
    {"visible", kZepJSScriptOnly,
     ZepJSPropCode(kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent, kWidgetIdVisible)},
    {"dockOpen", kZepJSScriptOnly, Fixed(kWidgetIdDockOpen)},
    {nullptr, 0, 0},
};

// The number after each function is the length that scripts see, not a limit: setDockItem declares
// 1 but accepts two arguments. The argument checks are made in the functions themselves.
const JSFunctionSpec ZepJSWidget::kMethods[] = {
    JS_FN("getLocalizedString", GetLocalizedString, 1, 0),
    JS_FN("extractFile", ExtractFile, 1, 0),
    JS_FN("getElementById", GetElementById, 1, 0),
    JS_FN("setDockItem", SetDockItem, 1, 0),
    JS_FS_END,
};

ZepJSWidget::ZepJSWidget(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}

// The services are stored before the object becomes reachable as a global, so no script can meet
// it without them unless null was passed in. The property goes on the context's current global, so
// the caller must already have entered the right realm. A failed definition returns null.
ZRK::SmartPtr<ZepJSWidget> ZepJSWidget::Make(JSContext* cx, ZepJSWidgetServices* services) {
    ZRK::SmartPtr<ZepJSWidget> widget = Make(cx);
    if (!widget)
        return nullptr;
    widget->fServices = services;
    widget->SetName(ZFString("widget"));
    JS::RootedObject obj(cx, widget->GetScriptObject());
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    if (!JS_DefineProperty(cx, global, "widget", obj, JSPROP_ENUMERATE | JSPROP_READONLY))
        return nullptr;
    return widget;
}

// vp comes in with the value held so far, undefined before the first read. The order of the tests
// matters: the name row, then the ids left to the base, then the live states, and last the rows
// that are computed once.
bool ZepJSWidget::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    // The base's name row (id 1) reads the widget's name.
    if (id.isInt() && id.toInt() == 1 && vp.isUndefined() && fServices)
        return ZepJSSetStringResult(GetContext(), fServices->GetInfo(ZepJSWidgetServices::kName),
                                    vp);
    if (!id.isInt() || id.toInt() < kWidgetIdVersion)
        return ZepJSObject::GetProperty(id, vp);
    JSContext* cx = GetContext();
    int row = id.toInt();
    // Answered ahead of the test for a kept value, so an earlier answer in vp is overwritten.
    // Without services the widget counts as hidden.
    if (row == kWidgetIdVisible) {
        vp.setBoolean(fServices && fServices->IsVisible());
        return true;
    }
    if (row == kWidgetIdDockOpen) {
        vp.setBoolean(fServices && fServices->IsDockOpen());
        return true;
    }
    // The rest keep the value of their first read.
    if (!vp.isUndefined() || !fServices)
        return true;
    using S = ZepJSWidgetServices;
    // An id without a case leaves vp undefined and still succeeds, so the script sees undefined
    // and no exception.
    switch (row) {
    case kWidgetIdVersion:
        return ZepJSSetStringResult(cx, fServices->GetInfo(S::kVersion), vp);
    case kWidgetIdRequiredEngineVersion:
        return ZepJSSetStringResult(cx, fServices->GetInfo(S::kMinVersion), vp);
    case kWidgetIdRequiredPlatform:
        return ZepJSSetStringResult(cx, fServices->GetInfo(S::kPlatform), vp);
    case kWidgetIdDebug:
        return ZepJSSetStringResult(cx, fServices->GetDebugModeName(), vp);
    case kWidgetIdAuthor:
        return ZepJSSetStringResult(cx, fServices->GetInfo(S::kAuthor), vp);
    case kWidgetIdCompany:
        return ZepJSSetStringResult(cx, fServices->GetInfo(S::kCompany), vp);
    case kWidgetIdCopyright:
        return ZepJSSetStringResult(cx, fServices->GetInfo(S::kCopyright), vp);
    case kWidgetIdImage:
        return ZepJSSetStringResult(cx, fServices->GetInfo(S::kImage), vp);
    case kWidgetIdLocale:
        return ZepJSSetStringResult(cx, fServices->GetLocale(), vp);
    // Lists the names of the options that are on, in this fixed order; with none on, the script
    // gets an empty array. Since the first array is kept, a later change of either option does not
    // show in it.
    case kWidgetIdOptions: {
        std::vector<ZFString> names;
        if (GetOwner() && GetOwner()->AllowCustomObjectAttributes())
            names.push_back(ZFString("allowCustomObjectAttributes"));
        if (fServices->DontRememberWindowPosition())
            names.push_back(ZFString("dontRememberWindowPosition"));
        JS::RootedObject array(cx);
        if (!ZepJSNewStringArray(cx, names, &array))
            return false;
        vp.setObject(*array);
        return true;
    }
    }
    return true;
}

bool ZepJSWidget::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && fServices) {
        switch (id.toInt()) {
        // Only null and undefined stop the idle calls. Any other value starts them, even false or
        // an empty string, because the value's type is not examined here.
        case kWidgetIdOnIdle:
            fServices->SetIdleRunning(!vp.isNullOrUndefined());
            return true;
        // Same rule as for onIdle: `widget.onTimer = null` passes false, a function or script text
        // passes true.
        case kWidgetIdOnTimer:
            fServices->SetTimerRunning(!vp.isNullOrUndefined());
            return true;
        // JavaScript truth decides: 0, null and an empty string hide the widget, while the text
        // "false" shows it, being a string that is not empty.
        case kWidgetIdVisible:
            fServices->SetVisible(JS::ToBoolean(vp));
            return true;
        }
    }
    // The other numbered rows need no action at the widget, so the write is simply accepted; only
    // named properties go on to KeepWrittenAttribute.
    if (id.isInt())
        return true;
    return KeepWrittenAttribute(id);
}

// A property that a script adds to the widget object is written without
// error; unless the widget allows custom attributes, it becomes one that
// every read refuses, at the reading line, with the bad-attribute error.
bool ZepJSWidget::KeepWrittenAttribute(JS::HandleId id) {
    // Symbol ids are left alone, as is every name when the owner allows custom attributes.
    if (!id.isString() || (GetOwner() && GetOwner()->AllowCustomObjectAttributes()))
        return true;
    JSContext* cx = GetContext();
    JS::RootedValue idValue(cx);
    if (!JS_IdToValue(cx, id, &idValue))
        return false;
    ZFString name = ZepJSValueToString(cx, idValue);
    JSFunction* read = JS_NewFunction(cx, &ReadWrittenAttribute, 0, 0, name.c_str());
    JSFunction* write =
        read ? JS_NewFunction(cx, &WriteWrittenAttribute, 1, 0, name.c_str()) : nullptr;
    if (!write)
        return false;
    JS::RootedObject getter(cx, JS_GetFunctionObject(read));
    JS::RootedObject setter(cx, JS_GetFunctionObject(write));
    JS::RootedObject obj(cx, GetScriptObject());
    // The accessor takes the place of the plain value. It is listed in enumerations and, without
    // the permanent flag, a script can delete it.
    return JS_DefinePropertyById(cx, obj, id, getter, setter, JSPROP_ENUMERATE);
}

// One native serves all refused attributes. It learns which one was read from the name of the
// function being called, which KeepWrittenAttribute set to the attribute's name.
bool ZepJSWidget::ReadWrittenAttribute(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString name;
    JSFunction* self = JS_GetObjectFunction(&args.callee());
    JS::RootedString id(cx, self ? JS_GetFunctionId(self) : nullptr);
    JS::RootedValue idValue(cx);
    if (id)
        idValue.setString(id);
    name = ZepJSValueToString(cx, idValue);
    // Used when this is not an object or has no wrapper behind it, which can happen when a script
    // calls the getter on something else.
    ZFString className("Widget");
    if (args.thisv().isObject())
        if (ZepJSObject* object = ZepJSObject::FromObject(&args.thisv().toObject()))
            className = object->GetClassName();
    return ZepJSReportBadAttributeName(cx, name, className);
}

// Later writes succeed as the first did; reads still fail.
bool ZepJSWidget::WriteWrittenAttribute(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

bool ZepJSWidget::GetLocalizedString(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWidget* self = FromThis(cx, args);
    ZFString key;
    // The count is checked before args[0] is touched. A false return tells the engine that the
    // call failed.
    if (!self || !ZepJSCheckArgCount(cx, argc, 1, "getLocalizedString") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getLocalizedString", key))
        return false;
    // An empty key is not looked up; it returns an empty string, as does a widget without
    // services.
    ZFString text;
    if (key.length() && self->fServices)
        text = self->fServices->GetLocalizedString(key);
    return ZepJSSetStringResult(cx, text, args.rval());
}

// A path that stays inside the widget's package: relative and without "..".
static bool IsInsidePackage(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return false;
    // Compares whole components between slashes. For "a/../b" the first is "a" and the second, at
    // 2 to 4, is "..", so the path is refused; "a/..b" passes because "..b" is a different
    // component.
    size_t start = 0;
    // With <=, a trailing slash yields one last empty component, which compare accepts at start
    // equal to the size. The step past the end then makes start larger than the size and ends the
    // loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool ZepJSWidget::ExtractFile(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWidget* self = FromThis(cx, args);
    ZFString path;
    if (!self || !ZepJSCheckArgCount(cx, argc, 1, "extractFile") ||
        !ZepJSGetStringArg(cx, args[0], 1, "extractFile", path))
        return false;
    ZFString extracted;
    // The path test comes first, so a refused path never reaches the services.
    if (!IsInsidePackage(path.c_str()) || !self->fServices ||
        !self->fServices->ExtractFile(path, extracted)) {
        // A refused path, absent services and a failed extraction all give the script false
        // without an exception; wrong arguments fail the call instead. Scripts must therefore test
        // for false before using the result as a path.
        args.rval().setBoolean(false);
        return true;
    }
    return ZepJSSetStringResult(cx, extracted, args.rval());
}

bool ZepJSWidget::GetElementById(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWidget* self = FromThis(cx, args);
    ZFString id;
    if (!self || !ZepJSCheckArgCount(cx, argc, 1, "getElementByID") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getElementByID", id))
        return false;
    // No match and no services look the same to the script: null, not undefined.
    JSObject* found = self->fServices ? self->fServices->FindElementById(id) : nullptr;
    if (found)
        args.rval().setObject(*found);
    else
        args.rval().setNull();
    return true;
}

bool ZepJSWidget::SetDockItem(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWidget* self = FromThis(cx, args);
    if (!self || !ZepJSCheckArgCountRange(cx, argc, 1, 2, "setDockItem"))
        return false;
    // Both start empty, and a null argument leaves its string so. The services thus receive an
    // empty string for a null item and for a transition that is null or omitted.
    ZFString item, transition;
    if (!args[0].isNull() && !ZepJSGetStringArg(cx, args[0], 1, "setDockItem", item))
        return false;
    // args[1] exists only when two arguments were passed, so argc has to be tested before it is
    // read.
    if (argc > 1 && !args[1].isNull() &&
        !ZepJSGetStringArg(cx, args[1], 2, "setDockItem", transition))
        return false;
    if (self->fServices)
        self->fServices->SetDockItem(item, transition);
    args.rval().setUndefined();
    return true;
}
