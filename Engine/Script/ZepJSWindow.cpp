#include "ZepJSWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include <js/Conversions.h>

#include "ZFFormField.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSGlobals.h"
#include "ZepJSHost.h"
#include "ZepTextValues.h"
#include "ZepWindow.h"

const JSClass ZepJSWindow::kClass = ZepJSClass<ZepJSWindow, ZepJSUIObject>::ClassRecord("Window");

namespace {
constexpr int32_t kRW = kZepJSEnumerate | kZepJSPermanent;
// Rows that report the window, which drags, animations and preferences
// change without a script write.
constexpr int32_t Live(int id) {
    return ZepJSPropCode(kZepJSComputedFlag, kRW, id);
}
constexpr int32_t Handler(int id) {
    return ZepJSPropCode(0, kRW, id);
}
} // namespace

const ZepJSPropDef ZepJSWindow::kTable[] = {
    {"id", kZepJSString, Live(kWindowIdId)},
    {"hOffset", kZepJSInteger, Live(kWindowIdHOffset)},
    {"vOffset", kZepJSInteger, Live(kWindowIdVOffset)},
    {"height", kZepJSInteger, Live(kWindowIdHeight)},
    {"width", kZepJSInteger, Live(kWindowIdWidth)},
    {"zOrder", kZepJSInteger, Live(kWindowIdZOrder)},
    {"opacity", kZepJSOpacity, Live(kWindowIdOpacity)},
    {"alignment", kZepJSString, ZepJSPropCode(0, kRW, kWindowIdAlignment)},
    {"contextMenuItems", kZepJSMenuItemList, ZepJSPropCode(0, kRW, kWindowIdContextMenuItems)},
    {"title", kZepJSLocalizedString, Live(kWindowIdTitle)},
    {"shadow", kZepJSBoolean, Live(kWindowIdShadow)},
    {"visible", kZepJSBoolean, Live(kWindowIdVisible)},
    {"level", kZepJSString, Live(kWindowIdLevel)},
    {"onMouseDown", kZepJSHandler, Handler(20)},
    {"onMouseUp", kZepJSHandler, Handler(21)},
    {"onMouseEnter", kZepJSHandler, Handler(22)},
    {"onMouseExit", kZepJSHandler, Handler(23)},
    {"onMultiClick", kZepJSHandler, Handler(24)},
    {"onKeyDown", kZepJSHandler, Handler(25)},
    {"onKeyPress", kZepJSHandler, Handler(26)},
    {"onKeyUp", kZepJSHandler, Handler(27)},
    {"onTextInput", kZepJSHandler, Handler(28)},
    {"onContextMenu", kZepJSHandler, Handler(29)},
    {"onFirstDisplay", kZepJSHandler, Handler(30)},
    {"onGainFocus", kZepJSHandler, Handler(31)},
    {"onLoseFocus", kZepJSHandler, Handler(32)},
    {"onMouseMove", kZepJSHandler, Handler(33)},
    {"onMouseDrag", kZepJSHandler, Handler(kWindowIdOnMouseDrag)},
    {"image", kZepJSChildElement, 0},
    {"text", kZepJSChildElement, 0},
    {"textArea", kZepJSChildElement, 0},
    {"textarea", kZepJSChildElement, 0},
    {"canvas", kZepJSChildElement, 0},
    {"button", kZepJSChildElement, 0},
    {"frame", kZepJSChildElement, 0},
    {"scrollbar", kZepJSChildElement, 0},
    {"script", kZepJSScriptElement, 0},
    {nullptr, 0, 0},
};

const JSFunctionSpec ZepJSWindow::kMethods[] = {
    JS_FN("recalcShadow", RecalcShadow, 0, 0),
    JS_FN("moveTo", MoveTo, 0, 0),
    JS_FN("focus", Focus, 0, 0),
    JS_FS_END,
};

bool ZepIsValidObjectName(const ZFString& name) {
    const char* s = name.c_str();
    if (!*s)
        return true;
    if (static_cast<unsigned char>(*s) >= 128 || !isalpha(static_cast<unsigned char>(*s)))
        return false;
    for (++s; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 128 || !(isalnum(c) || c == '_'))
            return false;
    }
    return true;
}

ZepJSWindow::ZepJSWindow(JSContext* cx, JS::HandleObject obj)
    : ZepJSClass(cx, obj), fWindow(ZFWindow::Create()) {}

ZepJSWindow::~ZepJSWindow() {
    fWindow->ReleaseRef();
}

bool ZepJSWindow::Constructed(const JS::CallArgs& args) {
    JSContext* cx = GetContext();
    ZFString name;
    if (args.length() > 0)
        name = ZepJSValueToString(cx, args[0]);
    if (!ZepIsValidObjectName(name)) {
        ZFString text;
        text.format("Error: '%s' is not a valid name for an object.  Names must start with a "
                    "letter and only letters, numbers and underscores are allowed",
                    name.c_str());
        if (ZepJSContext* context = ZepJSGetOwnerContext(cx))
            context->ReportUncatchableError(text);
        return false;
    }
    if (name.length())
        SetName(name);
    ZepJSHost* host = GetOwner();
    if (!host)
        return true;
    host->AddWindow(this);
    // The widget's own preference fields may fix the level and opacity.
    if (ZRK::SmartPtr<ZFFormField> level = host->GetFormField(ZFString("zephyrantineWindowLevel")))
        LevelFromString(level->GetValue());
    if (ZRK::SmartPtr<ZFFormField> opacity =
            host->GetFormField(ZFString("zephyrantineWindowOpacity")))
        SetOpacity(ZepParseIntOrPercent(opacity->GetValue(), 255));
    return true;
}

ZepJSWindow* ZepJSWindow::FromValue(JSContext* cx, JS::HandleValue v) {
    if (v.isNullOrUndefined())
        return nullptr;
    JS::RootedObject obj(cx, JS::ToObject(cx, v));
    if (!obj) {
        JS_ClearPendingException(cx);
        return nullptr;
    }
    return FromObject(obj);
}

ZFString ZepJSWindow::MakeDefaultName() {
    static int counter = 0;
    ZFString name;
    name.format("window%03d", ++counter);
    return name;
}

void ZepJSWindow::Detach() {
    if (GetOwner())
        GetOwner()->RemoveWindow(GetName());
}

void ZepJSWindow::SetVisible(bool visible) {
    fVisible = visible;
    if (GetOwner() && GetOwner()->IsLoaded() && !IsLoading())
        fWindow->SetVisibility(visible ? ZFWindow::kShow : ZFWindow::kHide);
}

void ZepJSWindow::LevelFromString(const ZFString& text) {
    const char* t = text.c_str();
    int32_t code = kLevelNormal;
    if (strcasecmp(t, "desktop") == 0) {
        code = kLevelDesktop;
    } else if (strcasecmp(t, "below") == 0) {
        code = kLevelBelow;
    } else if (strcasecmp(t, "topMost") == 0) {
        code = kLevelTopMost;
    } else if (strcasecmp(t, "floating") == 0) {
        fWindow->SetClickThrough(true);
        code = kLevelTopMost;
    } else if (strcasecmp(t, "zepspose") == 0) {
        fWindow->SetClickThrough(true);
    }
    fLevel = code;
    // Desktop and below sit under normal windows, top-most floats above them.
    static const int32_t kBelowNormal = -1;
    static const int32_t kDesktop = -2;
    switch (code) {
    case kLevelDesktop:
        fWindow->SetLevel(kDesktop);
        break;
    case kLevelBelow:
        fWindow->SetLevel(kBelowNormal);
        break;
    case kLevelTopMost:
        fWindow->SetLevel(ZepWindowLevelForKey(kZepFloatingWindowLevelKey));
        break;
    default:
        fWindow->SetLevel(ZepWindowLevelForKey(kZepNormalWindowLevelKey));
        break;
    }
}

ZFString ZepJSWindow::LevelToString() const {
    switch (fLevel) {
    case kLevelDesktop:
        return ZFString("desktop");
    case kLevelBelow:
        return ZFString("below");
    case kLevelTopMost:
        return ZFString("topMost");
    default:
        return ZFString("normal");
    }
}

// Geometry takes the number truncated toward zero.
static int32_t Truncated(JSContext* cx, JS::HandleValue v) {
    return JS::ToInt32(ZepJSValueToDouble(cx, v));
}

bool ZepJSWindow::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        JSContext* cx = GetContext();
        switch (id.toInt()) {
        case kWindowIdId:
            return ZepJSSetStringResult(cx, fID, vp);
        case kWindowIdHOffset:
            vp.setInt32(GetHOffset());
            return true;
        case kWindowIdVOffset:
            vp.setInt32(GetVOffset());
            return true;
        case kWindowIdHeight:
            vp.setInt32(GetHeight());
            return true;
        case kWindowIdWidth:
            vp.setInt32(GetWidth());
            return true;
        case kWindowIdZOrder:
            vp.setInt32(0);
            return true;
        case kWindowIdOpacity:
            vp.setInt32(GetOpacity());
            return true;
        case kWindowIdTitle:
            return ZepJSSetStringResult(cx, fTitle, vp);
        case kWindowIdShadow:
            vp.setInt32(fWindow->HasShadow() ? 1 : 0);
            return true;
        case kWindowIdVisible:
            vp.setInt32(fVisible ? 1 : 0);
            return true;
        case kWindowIdLevel:
            return ZepJSSetStringResult(cx, LevelToString(), vp);
        }
    }
    return ZepJSObject::GetProperty(id, vp);
}

bool ZepJSWindow::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        JSContext* cx = GetContext();
        switch (id.toInt()) {
        case kWindowIdId:
            fID = ZepJSValueToString(cx, vp);
            return true;
        case kWindowIdHOffset:
            SetHOffset(Truncated(cx, vp));
            return true;
        case kWindowIdVOffset:
            SetVOffset(Truncated(cx, vp));
            return true;
        case kWindowIdHeight:
            SetHeight(Truncated(cx, vp));
            return true;
        case kWindowIdWidth:
            SetWidth(Truncated(cx, vp));
            return true;
        case kWindowIdZOrder:
            return true;
        case kWindowIdOpacity:
            SetOpacity(ZepParseIntOrPercent(ZepJSValueToString(cx, vp), 255));
            return true;
        case kWindowIdTitle:
            fTitle = ZepJSValueToString(cx, vp);
            return true;
        case kWindowIdShadow:
            fWindow->SetHasShadow(ZepParseBoolString(ZepJSValueToString(cx, vp)));
            return true;
        case kWindowIdVisible:
            SetVisible(ZepParseBoolString(ZepJSValueToString(cx, vp)));
            return true;
        case kWindowIdLevel:
            LevelFromString(ZepJSValueToString(cx, vp));
            return true;
        }
    }
    return ZepJSObject::SetProperty(id, vp);
}

bool ZepJSWindow::RecalcShadow(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWindow* self = FromThis(cx, args);
    if (!self)
        return false;
    self->fWindow->InvalidateShadow();
    args.rval().setUndefined();
    return true;
}

bool ZepJSWindow::MoveTo(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWindow* self = FromThis(cx, args);
    if (!self)
        return false;
    if (argc < 2) {
        args.rval().setNull();
        return true;
    }
    int32_t speed = 10;
    if (argc == 3) {
        if (!ZepJSValueToInt32(cx, args[2], speed))
            return false;
        speed = std::clamp(speed, 1, 100);
    }
    double x = 0, y = 0;
    ZepJSValueToNumber(cx, args[0], x);
    ZepJSValueToNumber(cx, args[1], y);
    ZRK::SmartPtr<ZepJSWindow> keep = ZRK::SmartPtr<ZepJSWindow>::make_ref(self);
    JS::RootedObject obj(cx, self->GetScriptObject());
    JS::RootedValue xv(cx, args[0]), yv(cx, args[1]);
    ZepJSCollectGarbageAndUpdate(ZepJSGetOwnerContext(cx));
    self->fWindow->MoveTo(JS::ToInt32(x), JS::ToInt32(y), speed);
    // The final position goes through the ordinary property path.
    if (!JS_SetProperty(cx, obj, "hOffset", xv) || !JS_SetProperty(cx, obj, "vOffset", yv))
        return false;
    args.rval().setInt32(0);
    return true;
}

bool ZepJSWindow::Focus(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWindow* self = FromThis(cx, args);
    if (!self || !ZepJSCheckArgCount(cx, argc, 0, "focus"))
        return false;
    if (!self->fVisible)
        self->SetVisible(true);
    self->fWindow->Focus();
    args.rval().setUndefined();
    return true;
}
