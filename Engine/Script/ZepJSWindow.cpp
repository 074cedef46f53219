/*
 * Puts a native widget window in the hands of script: scripts create it, read and write its
 * properties and call methods on it, and the window asks its questions back through the same
 * object. Construction makes the native window first, then the version-dependent properties and
 * the root wrapper; Constructed then names it, registers it with the owning host and applies
 * preferences. Property access arrives as row numbers from the tables and is answered by two
 * switches, with the base class taking the rest. The host-side methods pass the window's questions
 * on to the owner and give a fixed answer when there is none.
 */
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
#include "ZepJSStyle.h"
#include "ZepJSView.h"
#include "ZepJSXMLNode.h"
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
// Without the computed flag these rows are plain stored values: neither switch below has a case
// for them, so reads and writes end in ZepJSObject. A new row marked Live needs a case in both
// GetProperty and SetProperty.
constexpr int32_t Handler(int id) {
    return ZepJSPropCode(0, kRW, id);
}
} // namespace

// The null row ends the table, so new rows go before it. Child element rows carry code 0 because
// they name element types and not properties with a number of their own. The text area has two
// spellings, since script names are case-sensitive.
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
    {"locked", kZepJSBoolean, Live(kWindowIdLocked)},
    {"onMouseDown", kZepJSHandler, Handler(kWindowIdOnMouseDown)},
    {"onMouseUp", kZepJSHandler, Handler(kWindowIdOnMouseUp)},
    {"onMouseEnter", kZepJSHandler, Handler(kWindowIdOnMouseEnter)},
    {"onMouseExit", kZepJSHandler, Handler(kWindowIdOnMouseExit)},
    {"onMultiClick", kZepJSHandler, Handler(kWindowIdOnMultiClick)},
    {"onKeyDown", kZepJSHandler, Handler(kWindowIdOnKeyDown)},
    {"onKeyPress", kZepJSHandler, Handler(kWindowIdOnKeyPress)},
    {"onKeyUp", kZepJSHandler, Handler(kWindowIdOnKeyUp)},
    {"onTextInput", kZepJSHandler, Handler(kWindowIdOnTextInput)},
    {"onContextMenu", kZepJSHandler, Handler(kWindowIdOnContextMenu)},
    {"onFirstDisplay", kZepJSHandler, Handler(kWindowIdOnFirstDisplay)},
    {"onGainFocus", kZepJSHandler, Handler(kWindowIdOnGainFocus)},
    {"onLoseFocus", kZepJSHandler, Handler(kWindowIdOnLoseFocus)},
    {"onMouseMove", kZepJSHandler, Handler(kWindowIdOnMouseMove)},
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

// Rows of widgets of version 4.0 or later, defined on the object itself.
const ZepJSPropDef ZepJSWindow::kVersion4Table[] = {
    {"style", kZepJSStyle,
     ZepJSPropCode(kZepJSAliasFlag, kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent,
                   kWindowIdStyle)},
    {"onMouseDrag", kZepJSHandler, Handler(kWindowIdOnMouseDrag)},
    {nullptr, 0, 0},
};

// The number in each entry is only what script sees as the function's length. It does not enforce
// anything, so the functions check argc themselves before they touch args.
const JSFunctionSpec ZepJSWindow::kMethods[] = {
    JS_FN("recalcShadow", RecalcShadow, 0, 0),
    JS_FN("moveTo", MoveTo, 0, 0),
    JS_FN("focus", Focus, 0, 0),
    JS_FN("getElementById", GetElementById, 1, 0),
    JS_FN("addSubview", AddSubview, 1, 0),
    JS_FN("appendChild", AppendChild, 1, 0),
    JS_FN("removeChild", RemoveChild, 1, 0),
    JS_FS_END,
};

// An empty name passes because `new Window()` without an argument is allowed and arrives here as
// an empty string. "a_1" passes, while "1a", "_a" and "a-b" are refused.
bool ZepIsValidObjectName(const ZFString& name) {
    const char* s = name.c_str();
    if (!*s)
        return true;
    // Bytes from 128 up are refused before isalpha is asked, because its answer for them depends
    // on the locale. The cast to unsigned char is needed as well: a negative char is undefined
    // behaviour in the ctype functions.
    if (static_cast<unsigned char>(*s) >= 128 || !isalpha(static_cast<unsigned char>(*s)))
        return false;
    for (++s; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 128 || !(isalnum(c) || c == '_'))
            return false;
    }
    return true;
}

// The native window is created in the initializer list because all that follows works on it,
// including the root wrapper, which is built around its root view. The version tests ask the
// owner; without one the flags are 0, and the window gets neither the version 4 rows nor a root.
ZepJSWindow::ZepJSWindow(JSContext* cx, JS::HandleObject obj)
    : ZepJSClass(cx, obj), fWindow(ZFWidgetWindow::Create(this)) {
    // The window follows the widget's opacity and lock preferences until a
    // script sets its own lock.
    fWindow->SetUseOpacityPreference(true);
    fWindow->SetUseLockPreference(true);
    if (UsesVersion(kCompatVersion4))
        (void)DefineProperties(kVersion4Table);
    if (UsesVersion(kCompatScriptLinks)) {
        fRoot = ZepJSRoot::Make(cx, this, fWindow->GetRootView());
        // Both objects are rooted because defining a property can start a garbage collection. A
        // failure is cleared here, since a constructor has no result to report it with and a
        // pending exception would surface in unrelated script.
        JS::RootedObject self(cx, GetScriptObject());
        JS::RootedObject root(cx, fRoot ? fRoot->GetScriptObject() : nullptr);
        if (!root || !JS_DefineProperty(cx, self, "root", root,
                                        JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT))
            ZepJSClearException(cx, "a window without its root object still works as a window; "
                                    "the root is refused only when memory runs out");
    }
}

// Script may still hold the root wrapper after this object is gone, so its link back is cut first.
// The native window can also live on through other references, so it must not keep a pointer to a
// destroyed host; the comparison leaves it alone when Detach has already cleared that link. The
// reference taken at creation is given back last, because fWindow is used until then.
ZepJSWindow::~ZepJSWindow() {
    if (fRoot)
        fRoot->ClearWindow();
    if (fWindow->GetScriptWindow() == this)
        fWindow->SetScriptWindow(nullptr);
    fWindow->ReleaseRef();
}

// Returning false makes the `new` expression fail. The name is checked before anything is
// registered, so a refused window never reaches the host's list.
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
        // The error line of the widget at the calling line; the script ends.
        JS::AutoFilename file;
        unsigned line = 0;
        ZepJSHost* host = GetOwner();
        if (host && JS::DescribeScriptedCaller(cx, &file, &line) && file.get() &&
            host->LogLineError(ZFString(file.get()), int(line), text))
            return false;
        // Reached when there is no owner, when no calling script with a file name can be found, or
        // when the host did not take the line error. The text is then reported through the context
        // without a position.
        if (ZepJSContext* context = ZepJSGetOwnerContext(cx))
            context->ReportUncatchableError(text);
        return false;
    }
    // An empty name is not set on the wrapper, yet the native window below is given the string in
    // either case.
    if (name.length())
        SetName(name);
    // Its position is saved under the name the script gave.
    fWindow->SetName(name);
    // A window without an owner is still a valid result; it is just not registered, takes no
    // preferences and restores no position.
    ZepJSHost* host = GetOwner();
    if (!host)
        return true;
    host->AddWindow(this);
    // The widget's own preference fields may fix the level and lock. Its
    // opacity field is not copied into the window's own opacity: the window
    // already scales what it shows by that field, and a copy would apply it
    // twice and keep an old value after the preference changes.
    if (ZRK::SmartPtr<ZFFormField> level = host->GetFormField(ZFString("zephyrantineWindowLevel")))
        LevelFromString(level->GetValue());
    // Only the lock state is set here. The window keeps following the lock preference, unlike
    // after a script writes `locked`, which switches that off.
    if (ZRK::SmartPtr<ZFFormField> lock =
            host->GetFormField(ZFString("zephyrantineLockWindowPosition")))
        fWindow->SetLocked(ZepParseBoolString(lock->GetValue()));
    // Must come after the native window has its name, because the saved position is looked up
    // under it.
    fWindow->RestorePosition();
    return true;
}

// Null and undefined are sorted out first because ToObject throws on them. Other primitives are
// boxed, so a number reaches FromObject as a Number object. The caller gets a null pointer and no
// pending exception when the conversion fails.
ZepJSWindow* ZepJSWindow::FromValue(JSContext* cx, JS::HandleValue v) {
    if (v.isNullOrUndefined())
        return nullptr;
    JS::RootedObject obj(cx, JS::ToObject(cx, v));
    if (!obj) {
        ZepJSClearException(cx, "a value that does not convert to an object is no window");
        return nullptr;
    }
    return FromObject(obj);
}

ZFString ZepJSWindow::MakeDefaultName() {
    // Window names count per widget.
    static int counter = 0;
    // The number is padded to three digits, so 7 gives "window007".
    return CountedName("window%03d", counter);
}

// The host finds the window by name, so the name must still be the one it was added under. The
// native window is only unlinked here; its reference is released in the destructor, which then
// sees that the link is already gone.
void ZepJSWindow::Detach() {
    if (GetOwner())
        GetOwner()->RemoveWindow(GetName());
    fWindow->SetScriptWindow(nullptr);
}

// Children that are not views, or whose view is missing, are passed over silently, because only
// views have a place in the window's view tree.
void ZepJSWindow::AddChild(ZepJSObject* child) {
    auto* view = dynamic_cast<ZepJSView*>(child);
    if (view && view->GetView() && fWindow->GetRootView())
        fWindow->GetRootView()->AddSubview(view->GetView());
}

// The local reference ends on return, so the caller gets a borrowed pointer and should use it at
// once, as GetProperty does when it stores the script object in its result.
ZepJSStyle* ZepJSWindow::GetStyle() {
    ZFView* root = fWindow->GetRootView();
    if (!root)
        return nullptr;
    ZRK::SmartPtr<ZepJSStyle> style =
        ZepJSStyle::Make(GetContext(), ZRK::SmartPtr<ZFStyle>::make_ref(root->GetStyle()));
    return style.get();
}

// The widget window's host ---------------------------------------------------------------

bool ZepJSWindow::RunWindowHandler(const char* name, ZFEvent* event, bool flag) {
    // A handler may drop the last script reference to this window.
    ZRK::SmartPtr<ZepJSWindow> keep = ZRK::SmartPtr<ZepJSWindow>::make_ref(this);
    // The event is copied to the heap because script can keep the event object after the handler
    // returns, when the caller's own event may be gone.
    if (event)
        return RunHandlerWithEvent(this, ZFString(name),
                                   ZRK::SmartPtr<ZFEvent>(new ZFEvent(*event)), flag);
    return RunHandler(this, ZFString(name), flag);
}

bool ZepJSWindow::HasWidgetHandler(const char* name) {
    ZepJSObject* widget = GetOwner() ? GetOwner()->GetWidgetObject() : nullptr;
    return widget && widget->HasHandler(name);
}

// Without an owner or a widget object the event is dropped. The handler's result is ignored, so a
// widget handler cannot influence the window through this call.
void ZepJSWindow::FireWidgetEvent(const char* name) {
    ZepJSObject* widget = GetOwner() ? GetOwner()->GetWidgetObject() : nullptr;
    if (widget)
        RunHandler(widget, ZFString(name), false);
}

// With no owner the answer is true, where the other questions below default to false, null or 0;
// otherwise a window without a widget would count as hidden.
bool ZepJSWindow::IsWidgetVisible() {
    return !GetOwner() || GetOwner()->IsWidgetVisible();
}

// On false, value is left untouched, so the caller's default survives. A field that exists but is
// empty still counts as found.
bool ZepJSWindow::GetPreferenceField(const char* key, ZFString& value) {
    ZRK::SmartPtr<ZFFormField> field =
        GetOwner() ? GetOwner()->GetFormField(ZFString(key)) : nullptr;
    if (!field)
        return false;
    value = field->GetValue();
    return true;
}

bool ZepJSWindow::RemembersWindowPosition() {
    return GetOwner() && GetOwner()->RemembersWindowPositions();
}

bool ZepJSWindow::GetLaunchPosition(ZFString& name) {
    return GetOwner() && GetOwner()->GetLaunchPosition(name);
}

bool ZepJSWindow::HasDisplayHistory() {
    return GetOwner() && GetOwner()->HasDisplayHistory();
}

ZFWindowPrefs* ZepJSWindow::GetWindowPrefs() {
    return GetOwner() ? GetOwner()->GetWindowPrefs() : nullptr;
}

// 0 turns off everything that UsesVersion guards, so a window without an owner behaves like one of
// the oldest widgets.
uint32_t ZepJSWindow::GetCompatibilityFlags() {
    return GetOwner() ? GetOwner()->GetCompatibilityFlags() : 0;
}

void ZepJSWindow::SetVisible(bool visible) {
    // The flag is set before the native window is told, because that window can ask back through
    // IsScriptWindowVisible, which returns it.
    fVisible = visible;
    if (GetOwner() && GetOwner()->IsLoaded() && !IsLoading())
        fWindow->SetVisibility(visible ? ZFWindow::kShow : ZFWindow::kHide);
}

// Unknown text, such as "high", gives the normal level and no error. Reading the level back does
// not have to return what was written: "floating" is stored as the topmost code and reads as
// "topMost", and "zepspose" keeps the normal code and reads as "normal".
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
    fWindow->SetWindowLevel(code);
}

ZFString ZepJSWindow::LevelToString() const {
    switch (fWindow->GetWindowLevel()) {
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
    // ToInt32 also wraps modulo 2^32 and turns NaN and the infinities into 0. So -3.7 becomes -3,
    // and 4294967301 becomes 5.
    return JS::ToInt32(ZepJSValueToDouble(cx, v));
}

// Only numbered rows are handled here; named properties and numbers without a case go to the base.
// Booleans are returned as the integers 1 and 0, so script that compares `visible === true` gets
// false while a plain truth test works.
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
        // The z-order is not tracked: it reads as 0, and SetProperty accepts a write and drops it,
        // so scripts that set it carry on without an error.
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
        case kWindowIdLocked:
            vp.setInt32(fWindow->IsLocked() ? 1 : 0);
            return true;
        case kWindowIdStyle:
            // A value already in vp is passed through unchanged; the style wrapper is made only
            // when there is none yet. A window without a root view has no style, and the read
            // fails.
            if (vp.isUndefined()) {
                ZepJSStyle* style = GetStyle();
                if (!style)
                    return false;
                vp.setObject(*style->GetScriptObject());
            }
            return true;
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
            // The value goes through text so that a plain number and a percentage are both
            // accepted. 255 is full opacity and the base of the percentage, so "100%" stands for
            // 255.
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
        case kWindowIdLocked:
            // null hands the lock back to the widget's preference.
            fWindow->SetUseLockPreference(vp.isNull());
            fWindow->SetLocked(ZepParseBoolString(ZepJSValueToString(cx, vp)));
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

// Too few arguments give null and no exception, while a finished move returns 0, so script can
// tell the two apart.
bool ZepJSWindow::MoveTo(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWindow* self = FromThis(cx, args);
    if (!self)
        return false;
    if (argc < 2) {
        args.rval().setNull();
        return true;
    }
    // With two arguments the speed is 10. A third is brought into the range 1 to 100, so 0 becomes
    // 1 and 250 becomes 100.
    int32_t speed = 10;
    if (argc == 3) {
        if (!ZepJSValueToInt32(cx, args[2], speed))
            return false;
        speed = std::clamp(speed, 1, 100);
    }
    double x = 0, y = 0;
    ZepJSValueToNumber(cx, args[0], x);
    ZepJSValueToNumber(cx, args[1], y);
    // The collection below may free whatever is not held. The smart pointer keeps the wrapper for
    // the move, and the rooted object and values stay valid for the property writes after it.
    ZRK::SmartPtr<ZepJSWindow> keep = ZRK::SmartPtr<ZepJSWindow>::make_ref(self);
    JS::RootedObject obj(cx, self->GetScriptObject());
    JS::RootedValue xv(cx, args[0]), yv(cx, args[1]);
    ZepJSCollectGarbageAndUpdate(ZepJSGetOwnerContext(cx));
    // The window moves to whole coordinates, so 10.7 goes to 10. The writes below pass the
    // original values, which SetProperty truncates in the same way, so both paths agree.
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
    // A hidden window is shown before it gets the focus. While the widget is still loading,
    // SetVisible changes only the flag, and the focus request goes to the native window all the
    // same.
    if (!self->fVisible)
        self->SetVisible(true);
    self->fWindow->Focus();
    args.rval().setUndefined();
    return true;
}

bool ZepJSWindow::GetElementById(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWindow* self = FromThis(cx, args);
    if (!self || !ZepJSCheckArgCount(cx, argc, 1, "getElementById"))
        return false;
    ZFString id;
    if (!ZepJSGetStringArg(cx, args[0], 1, "getElementById", id))
        return false;
    // Null is set up front as the answer for no match, and for a window without a root view.
    args.rval().setNull();
    ZFView* root = self->fWindow->GetRootView();
    // The window's own id and its root's are not compared.
    for (ZFView* child = root ? root->GetFirstChild() : nullptr; child;
         child = child->GetNextSibling()) {
        // Views whose owner is not a script view are skipped. The search stops at the first match
        // in child order, so with duplicate ids the earlier branch wins; a match without a script
        // object is passed over and the loop goes on.
        auto* wrapper = dynamic_cast<ZepJSView*>(child->GetOwner());
        ZepJSView* found = wrapper ? wrapper->FindById(id) : nullptr;
        if (found && found->GetScriptObject()) {
            args.rval().setObject(*found->GetScriptObject());
            break;
        }
    }
    return true;
}

bool ZepJSWindow::AddSubview(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWindow* self = FromThis(cx, args);
    if (!self)
        return false;
    args.rval().setUndefined();
    // fRoot exists only in widgets with the script links flag, and only if making it succeeded.
    // Otherwise the call does nothing and returns undefined.
    if (!self->fRoot || !self->fRoot->GetView())
        return true;
    return ZepJSView::AddSubviewTo(cx, self->fRoot->GetView(), args);
}

bool ZepJSWindow::AppendChild(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWindow* self = FromThis(cx, args);
    if (!self)
        return false;
    args.rval().setUndefined();
    // Tests the flag itself and works on the native root view, so unlike AddSubview it does not
    // depend on the root wrapper having been made.
    if (!self->UsesVersion(kCompatScriptLinks) || !self->fWindow->GetRootView())
        return true;
    return ZepJSView::AppendChildTo(cx, self->fWindow->GetRootView(), args);
}

bool ZepJSWindow::RemoveChild(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSWindow* self = FromThis(cx, args);
    if (!self)
        return false;
    args.rval().setUndefined();
    // The same condition as in AppendChild, so the two calls are either both active or both
    // without effect. The result is set to undefined beforehand, which is what script gets when
    // nothing is done.
    if (!self->UsesVersion(kCompatScriptLinks) || !self->fWindow->GetRootView())
        return true;
    return ZepJSView::RemoveChildFrom(cx, self->fWindow->GetRootView(), args);
}
