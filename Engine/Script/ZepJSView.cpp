/*
 * Ties each ZFView to a script object: the wrapper holds a reference to its view, and the view's
 * owner pointer leads back to the wrapper. Row reads and writes arrive by integer id in
 * GetProperty and SetProperty, and pass to ZepJSObject when the id is not handled there or no view
 * is set. Script methods are static functions that resolve `this` with ViewOfThis before they
 * check arguments and touch the view. Sibling, parent and child links are stored properties, so
 * they have to be written again after the tree changes. The Root wraps a window's top view, and
 * Point carries coordinates in and out of the conversions.
 */
#include "ZepJSView.h"
#include "ZepJSXMLNode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <strings.h>

#include <js/Array.h>
#include <js/PropertyAndElement.h>

#include "ZFBitmap.h"
#include "ZFLogger.h"
#include "ZepImageIO.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"
#include "ZepJSMenuItem.h"
#include "ZepJSStyle.h"
#include "ZepJSWindow.h"

namespace {

constexpr int32_t kRowAttrs = kZepJSEnumerate | kZepJSPermanent;
constexpr int32_t kReadOnlyAttrs = kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent;

// Rows that report the view's own state are computed, so that what layout,
// a drag or a script elsewhere changed reads back.
constexpr int32_t Computed(int32_t id) {
    return ZepJSPropCode(kZepJSComputedFlag, kRowAttrs, id);
}
constexpr int32_t Handler(int32_t id) {
    // No computed flag here, unlike Computed above: a handler is a value the script stores, not
    // state held by the view.
    return ZepJSPropCode(0, kRowAttrs, id);
}

// Null for a view without an owner and for one whose owner is not a ZepJSView. Such views are real
// members of the tree that script cannot see, so each walk over children or siblings has to skip
// them.
ZepJSView* WrapperOf(ZFView* view) {
    return view ? dynamic_cast<ZepJSView*>(view->GetOwner()) : nullptr;
}

// Minimum version 3.0 or later: views made without a window stay alone.
constexpr uint32_t kCompatNoUnattachedViews = 0x4;

ZFString Lower(const ZFString& text) {
    std::string s = text.c_str();
    // The characters go through unsigned char because std::tolower is undefined for negative
    // values, which a plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ZFString(s.c_str());
}

} // namespace

// The id inside each code selects the case in GetProperty and SetProperty, so `hAlign` and
// `alignment`, which share one id, are two names for one setting. The alignment rows are not
// computed and have no case in GetProperty: what they read comes from ZepJSObject. The child
// element rows carry code 0, and the null row ends the table. Handler id 25 is left out here
// because kVersion4Table uses it.
const ZepJSPropDef ZepJSView::kViewTable[] = {
    {"id", kZepJSString, Computed(kViewIdId)},
    {"hOffset", kZepJSInteger, Computed(kViewIdHOffset)},
    {"vOffset", kZepJSInteger, Computed(kViewIdVOffset)},
    {"width", kZepJSInteger, Computed(kViewIdWidth)},
    {"height", kZepJSInteger, Computed(kViewIdHeight)},
    {"hAlign", kZepJSString, ZepJSPropCode(0, kRowAttrs, kViewIdHAlign)},
    {"alignment", kZepJSString, ZepJSPropCode(kZepJSAliasFlag, kRowAttrs, kViewIdHAlign)},
    {"vAlign", kZepJSString, ZepJSPropCode(0, kRowAttrs, kViewIdVAlign)},
    {"opacity", kZepJSOpacity, Computed(kViewIdOpacity)},
    {"visible", kZepJSBoolean, Computed(kViewIdVisible)},
    {"zOrder", kZepJSInteger, Computed(kViewIdZOrder)},
    {"tooltip", kZepJSLocalizedString, Computed(kViewIdToolTip)},
    {"contextMenuItems", kZepJSMenuItemList, ZepJSPropCode(0, kRowAttrs, kViewIdContextMenuItems)},
    {"window", kZepJSWindow,
     ZepJSPropCode(kZepJSAliasFlag | kZepJSComputedFlag, kRowAttrs, kViewIdWindow)},
    {"superview", kZepJSScriptOnly,
     ZepJSPropCode(kZepJSAliasFlag, kReadOnlyAttrs, kViewIdSuperview)},
    {"onMouseDown", kZepJSHandler, Handler(21)},
    {"onMouseUp", kZepJSHandler, Handler(22)},
    {"onMouseExit", kZepJSHandler, Handler(23)},
    {"onMouseEnter", kZepJSHandler, Handler(24)},
    {"onDragEnter", kZepJSHandler, Handler(26)},
    {"onDragExit", kZepJSHandler, Handler(27)},
    {"onDragDrop", kZepJSHandler, Handler(28)},
    {"onClick", kZepJSHandler, Handler(29)},
    {"onMultiClick", kZepJSHandler, Handler(30)},
    {"onContextMenu", kZepJSHandler, Handler(31)},
    {"onMouseMove", kZepJSHandler, Handler(kViewIdOnMouseMove)},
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

// Kept apart from kViewTable because these rows depend on the widget's version and are added per
// object by the constructor.
const ZepJSPropDef ZepJSView::kVersion4Table[] = {
    {"style", kZepJSStyle, ZepJSPropCode(kZepJSAliasFlag, kReadOnlyAttrs, kViewIdStyle)},
    {"onMouseDrag", kZepJSHandler, Handler(25)},
    {nullptr, 0, 0},
};

const JSFunctionSpec ZepJSView::kViewMethods[] = {
    JS_FN("orderAbove", OrderAbove, 1, 0),
    JS_FN("orderBelow", OrderBelow, 1, 0),
    JS_FN("appendChild", AppendChild, 1, 0),
    JS_FN("removeChild", RemoveChild, 1, 0),
    JS_FN("removeFromSuperview", RemoveFromSuperview, 0, 0),
    JS_FN("convertPointToWindow", ConvertToWindow, 2, 0),
    JS_FN("convertPointFromWindow", ConvertFromWindow, 2, 0),
    JS_FN("convertPointToParent", ConvertToParent, 2, 0),
    JS_FN("convertPointFromParent", ConvertFromParent, 2, 0),
    JS_FN("saveImageToFile", SaveImageToFile, 2, 0),
    JS_FS_END,
};

ZepJSView::ZepJSView(JSContext* cx, JS::HandleObject obj) : ZepJSView(cx, obj, false) {}

// With bare set, the object goes without kVersion4Table whatever version the widget asks for; the
// public constructor passes false.
ZepJSView::ZepJSView(JSContext* cx, JS::HandleObject obj, bool bare) : ZepJSUIObject(cx, obj) {
    // The rows of 4.0 widgets go on the object itself: the class's prototype
    // is shared by every widget of the process.
    if (!bare && UsesVersion(kCompatMouseDrag))
        (void)DefineProperties(kVersion4Table);
}

ZepJSView::~ZepJSView() {
    // The view is reference counted and can outlive this wrapper, for example inside its
    // superview, so the back pointer must not be left dangling. The comparison matters because
    // another wrapper may have taken the view over since; its ownership must stay.
    if (fView && fView->GetOwner() == this)
        fView->SetOwner(nullptr);
}

ZepJSView* ZepJSView::FromObject(JSObject* obj) {
    // The cast makes this the type check for script arguments: an object that wraps something
    // other than a view comes back as null, as does a non-object in FromValue.
    return dynamic_cast<ZepJSView*>(ZepJSObject::FromObject(obj));
}

ZepJSView* ZepJSView::FromValue(JS::HandleValue v) {
    return v.isObject() ? FromObject(&v.toObject()) : nullptr;
}

void ZepJSView::SetView(const ZRK::SmartPtr<ZFView>& view) {
    // The old view has to lose its owner before fView is overwritten, since afterwards nothing
    // here could reach it and it would still point at this wrapper. Setting the same view again is
    // harmless: its owner is cleared and then set once more.
    if (fView && fView->GetOwner() == this)
        fView->SetOwner(nullptr);
    fView = view;
    if (fView)
        fView->SetOwner(this);
}

ZepJSView* ZepJSView::FindById(const ZFString& id) {
    // Depth first, the view itself before its children, and the first match wins when ids repeat.
    // Case is ignored, so "LOGO" finds "logo". The own id is compared before fView is looked at,
    // so a wrapper without a view can still match itself.
    if (strcasecmp(fID.c_str(), id.c_str()) == 0)
        return this;
    if (!fView)
        return nullptr;
    for (ZFView* child = fView->GetFirstChild(); child; child = child->GetNextSibling()) {
        auto* wrapper = dynamic_cast<ZepJSView*>(child->GetOwner());
        // A child without a wrapper is passed over together with everything below it, because the
        // search goes down through wrappers.
        if (!wrapper)
            continue;
        if (ZepJSView* found = wrapper->FindById(id))
            return found;
    }
    return nullptr;
}

bool ZepJSPlaceNewView(JSContext* cx, const JS::CallArgs& args, ZepJSView* view,
                       const char* className) {
    // A missing argument and an explicit undefined both mean no window. Any other value, null
    // included, has to pass ZepJSWindow::FromValue, or the constructor throws and InitFromScript
    // is not run.
    ZepJSWindow* window = nullptr;
    if (args.length() > 0 && !args[0].isUndefined()) {
        window = ZepJSWindow::FromValue(cx, args[0]);
        if (!window) {
            ZFString message;
            message.format("%s constructor: Invalid parameter type (%s instead of Window)",
                           className, ZepJSGetTypeName(cx, args[0]));
            return ZepJSThrowString(cx, message);
        }
    }
    view->InitFromScript(window);
    return true;
}

void ZepJSView::InitFromScript(ZepJSWindow* window) {
    // Before version 3.0 a view made without a window is handed to the host instead of staying
    // alone. Both version steps need a host and are skipped without one.
    ZepJSHost* host = GetOwner();
    if (host && !window && !UsesVersion(kCompatNoUnattachedViews))
        host->AddUnattachedView(this);
    // Before version 4 a new view whose order is still -1 takes the next number from the host, so
    // later views get later numbers. An order that was already set is kept.
    if (host && fView && !UsesVersion(kCompatVersion4) && fView->GetZOrder() == -1)
        fView->SetZOrder(host->NextZOrder());
    SetDefaultName();
    if (window) {
        // Remembered before SetWindow, which can return without placing anything when there is no
        // view or the window has no root view; the wrapper still knows which window the script
        // named.
        fWindowWrapper = window;
        SetWindow(window);
    }
}

void ZepJSView::SetWindow(ZepJSWindow* window) {
    if (!fView)
        return;
    // Null stands for no window on both sides of the comparison below. A view that already sits in
    // the target window, at whatever depth, is left where it is, so assigning the same window
    // again does not pull it out of its frame or change its place among its siblings.
    ZFWidgetWindow* target = window ? window->GetWindow() : nullptr;
    ZFViewWindow* current = fView->GetWindow();
    if (current == static_cast<ZFViewWindow*>(target))
        return;
    // The view leaves its old tree before it joins the new one. If the target is null or has no
    // root view, it ends up in no window at all; fView keeps it alive in between.
    if (current)
        fView->RemoveFromSuperview();
    if (target && target->GetRootView())
        target->GetRootView()->AddSubview(fView.get());
}

ZepJSWindow* ZepJSView::GetHoldingWindow() const {
    // The answer comes from the tree, not from fWindowWrapper, so it also holds for a view nested
    // in a frame and is null once the view has been removed. The wrapper field can still name a
    // window after that.
    auto* window = fView ? dynamic_cast<ZFWidgetWindow*>(fView->GetWindow()) : nullptr;
    return window ? dynamic_cast<ZepJSWindow*>(window->GetScriptWindow()) : nullptr;
}

void ZepJSView::AddChild(ZepJSObject* child) {
    // A child that is no view, or whose view is not set, is ignored without an error.
    auto* view = dynamic_cast<ZepJSView*>(child);
    if (fView && view && view->fView)
        fView->AddSubview(view->fView.get());
}

void ZepJSView::Detach() {
    // Takes the view out of the tree and cuts the back pointer, but fView itself stays set.
    // GetView() therefore still answers afterwards, and script methods called on the detached
    // object still reach the view.
    if (fView) {
        fView->RemoveFromSuperview();
        if (fView->GetOwner() == this)
            fView->SetOwner(nullptr);
    }
    fPendingPlacement = false;
}

uint32_t ZepJSView::GetCompatibilityFlags() const {
    // Without a host no flag is reported at all, so the answer is 0.
    ZepJSHost* host = GetOwner();
    return host ? host->GetCompatibilityFlags() : 0;
}

void ZepJSView::RunHandlerWithEvent(const char* name, ZFEvent& event, bool flag) {
    // The handler may drop the last script reference to this wrapper.
    auto hold = ZRK::SmartPtr<ZepJSView>::make_ref(this);
    // The event is copied to the heap because the handler machinery takes a counted reference,
    // while the caller's event is a plain reference whose lifetime is not known here.
    ZepJSObject::RunHandlerWithEvent(this, ZFString(name),
                                     ZRK::SmartPtr<ZFEvent>(new ZFEvent(event)), flag);
}

void ZepJSView::RunHandler(const char* name, bool flag) {
    auto hold = ZRK::SmartPtr<ZepJSView>::make_ref(this);
    ZepJSObject::RunHandler(this, ZFString(name), flag);
}

void ZepJSView::GetContextMenuItems(std::vector<ZFMenuItem*>& items) {
    // The script's list keeps the items alive while the menu is built.
    for (const ZRK::SmartPtr<ZFMenuItem>& item : ZepJSGetContextMenuItems(this))
        items.push_back(item.get());
}

// Rows ---------------------------------------------------------------------------------

bool ZepJSView::SetInteger(JS::HandleValue v, int32_t& out) {
    // False tells the callers in SetProperty to skip the setter, not to fail. The exception is
    // reported or cleared before returning, because they go on to return true and the engine must
    // not see success with an exception still pending. A bad value therefore does not throw into
    // the script that assigned it.
    if (ZepJSValueToInt32(GetContext(), v, out))
        return true;
    // A value that does not convert is reported and leaves the view as it is.
    if (ZepJSContext* context = GetScriptContext())
        context->ReportPendingException();
    else
        ZepJSClearException(GetContext(), "a view without a script context has no log to report "
                                          "to; the view stays as it is");
    return false;
}

bool ZepJSView::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    // On entry vp already holds a value, and a case that returns without touching it hands that
    // value back; the style and subviews rows depend on this. Named properties and objects without
    // a view go to the base class.
    if (!id.isInt() || !fView)
        return ZepJSObject::GetProperty(id, vp);
    JSContext* cx = GetContext();
    ZFView* view = fView.get();
    switch (id.toInt()) {
    case kViewIdId:
        return ZepJSSetStringResult(cx, fID, vp);
    // An automatic offset reads as null, the same value that SetProperty accepts to make it
    // automatic, so a script can save and restore it. Otherwise the position is cut toward zero:
    // 12.7 reads as 12 and -3.7 as -3.
    case kViewIdHOffset:
        if (view->IsAutoHOffset())
            vp.setNull();
        else
            vp.setInt32(static_cast<int32_t>(std::trunc(view->GetPosition().x)));
        return true;
    case kViewIdVOffset:
        if (view->IsAutoVOffset())
            vp.setNull();
        else
            vp.setInt32(static_cast<int32_t>(std::trunc(view->GetPosition().y)));
        return true;
    case kViewIdWidth:
        vp.setInt32(GetWidth());
        return true;
    case kViewIdHeight:
        vp.setInt32(GetHeight());
        return true;
    case kViewIdOpacity:
        vp.setInt32(GetOpacity());
        return true;
    // Reads as the number 1 or 0 although the row is declared boolean, so a strict comparison with
    // true does not match.
    case kViewIdVisible:
        vp.setInt32(view->IsVisible() ? 1 : 0);
        return true;
    case kViewIdZOrder:
        vp.setInt32(view->GetZOrder());
        return true;
    case kViewIdToolTip:
        return ZepJSSetStringResult(cx, view->GetToolTip(), vp);
    // Looked up in the tree on each read, so a view moved along with its parent reports the right
    // window without having been assigned one.
    case kViewIdWindow: {
        ZepJSWindow* window = GetHoldingWindow();
        if (window && window->GetScriptObject())
            vp.setObject(*window->GetScriptObject());
        else
            vp.setNull();
        return true;
    }
    // The direct parent is asked, with no search further up: if that parent has no wrapper, the
    // script sees null even when a higher ancestor has one.
    case kViewIdSuperview: {
        ZFView* parent = view->GetParent();
        auto* wrapper = parent ? dynamic_cast<ZepJSView*>(parent->GetOwner()) : nullptr;
        if (wrapper && wrapper->GetScriptObject())
            vp.setObject(*wrapper->GetScriptObject());
        else
            vp.setNull();
        return true;
    }
    case kViewIdStyle:
        // A style object is made when no value came in; one already present in vp is handed back,
        // which keeps the script's comparisons and references stable.
        if (vp.isUndefined()) {
            ZRK::SmartPtr<ZepJSStyle> style =
                ZepJSStyle::Make(cx, ZRK::SmartPtr<ZFStyle>::make_ref(view->GetStyle()));
            if (!style)
                return false;
            vp.setObject(*style->GetScriptObject());
        }
        return true;
    // The array is a snapshot, rebuilt when the child list was marked stale. In the other cases
    // the incoming value stands: the list is current, the widget's version has no script links,
    // there is no context, or a collection is running, when no new array may be allocated.
    case kViewIdSubviews: {
        ZepJSContext* context = GetScriptContext();
        if (!fSubviewsStale || !UsesVersion(kCompatScriptLinks) || !context ||
            context->IsCollecting())
            return true;
        fSubviewsStale = false;
        // A view without children reads as null, not as an empty array. An empty array does appear
        // when there are children but none of them has a script object.
        if (!view->GetFirstChild()) {
            vp.setNull();
            return true;
        }
        JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
        if (!array)
            return false;
        // The index advances for stored elements alone, so the array has no holes: with three
        // children of which the second has no wrapper, the first and third land at 0 and 1.
        uint32_t index = 0;
        for (ZFView* child = view->GetFirstChild(); child; child = child->GetNextSibling()) {
            ZepJSView* wrapper = WrapperOf(child);
            if (!wrapper || !wrapper->GetScriptObject())
                continue;
            JS::RootedObject element(cx, wrapper->GetScriptObject());
            if (!JS_DefineElement(cx, array, index++, element, JSPROP_ENUMERATE))
                return false;
        }
        vp.setObject(*array);
        return true;
    }
    case kViewIdRotation:
        vp.setDouble(view->GetRotation());
        return true;
    case kViewIdHRegistration:
        vp.setInt32(static_cast<int32_t>(std::trunc(view->GetRegistrationPoint().x)));
        return true;
    case kViewIdVRegistration:
        vp.setInt32(static_cast<int32_t>(std::trunc(view->GetRegistrationPoint().y)));
        return true;
    default:
        return ZepJSObject::GetProperty(id, vp);
    }
}

bool ZepJSView::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    // Most cases return true even for a value they cannot use, so a bad assignment leaves the view
    // alone and the script runs on.
    if (!id.isInt() || !fView)
        return ZepJSObject::SetProperty(id, vp);
    JSContext* cx = GetContext();
    ZFView* view = fView.get();
    int32_t n = 0;
    switch (id.toInt()) {
    case kViewIdId:
        // The id lives in the wrapper, not in the view; FindById compares against this field.
        fID = ZepJSValueToString(cx, vp);
        return true;
    case kViewIdHOffset:
        if (vp.isNull())
            view->SetAutoHOffset();
        else if (SetInteger(vp, n))
            view->SetHOffset(static_cast<float>(n));
        return true;
    case kViewIdVOffset:
        if (vp.isNull())
            view->SetAutoVOffset();
        else if (SetInteger(vp, n))
            view->SetVOffset(static_cast<float>(n));
        return true;
    case kViewIdWidth:
        // Null skips the conversion and is passed on as -1. Unlike the offsets, the width does not
        // read back as null: GetProperty returns whatever width the view then reports. The height
        // works the same way.
        if (vp.isNull())
            view->SetWidth(-1);
        else if (SetInteger(vp, n))
            view->SetWidth(static_cast<float>(n));
        return true;
    case kViewIdHeight:
        if (vp.isNull())
            view->SetHeight(-1);
        else if (SetInteger(vp, n))
            view->SetHeight(static_cast<float>(n));
        return true;
    case kViewIdHAlign:
    case kViewIdVAlign: {
        ZFString text = ZepJSValueToString(cx, vp);
        // One case serves both directions, and h picks the words. A word of the other direction
        // matches nothing: "right" given to vAlign leaves align at -1, and the view keeps its
        // alignment without an error.
        bool h = id.toInt() == kViewIdHAlign;
        int32_t align = -1;
        if (text == (h ? "left" : "top"))
            align = ZFView::kAlignStart;
        else if (text == "center" || text == "centre")
            align = ZFView::kAlignCenter;
        else if (text == (h ? "right" : "bottom"))
            align = ZFView::kAlignEnd;
        if (align >= 0) {
            if (h)
                view->SetHAlign(static_cast<ZFView::Align>(align));
            else
                view->SetVAlign(static_cast<ZFView::Align>(align));
        }
        return true;
    }
    case kViewIdOpacity:
        if (SetInteger(vp, n)) {
            view->SetOpacity(n);
            // The opacity entry in the view's style is cleared after the direct value is set, and
            // the outcome of that step becomes the outcome of the assignment. A value that did not
            // convert touches neither the view nor the style.
            JS::RootedObject obj(cx, GetScriptObject());
            return ZepJSStyle::ClearViewStyleProperty(cx, obj, "opacity");
        }
        return true;
    case kViewIdVisible:
        // Numbers round: 0.4 hides the view.
        if (vp.isBoolean())
            view->SetVisible(vp.toBoolean());
        else if (SetInteger(vp, n))
            view->SetVisible(n != 0);
        return true;
    case kViewIdZOrder:
        if (SetInteger(vp, n))
            view->SetZOrder(n);
        return true;
    case kViewIdToolTip:
        view->SetToolTip(ZepJSValueToString(cx, vp));
        return true;
    case kViewIdWindow: {
        // Null also forgets the remembered window, which SetWindow on its own would not do.
        if (vp.isNull()) {
            fWindowWrapper = nullptr;
            view->RemoveFromSuperview();
            return true;
        }
        if (ZepJSWindow* window = ZepJSWindow::FromValue(cx, vp)) {
            fWindowWrapper = window;
            SetWindow(window);
            return true;
        }
        // Neither null nor a Window: the view stays where it is and the mistake goes to the log,
        // if there is one, instead of being thrown.
        ZepJSContext* context = GetScriptContext();
        if (ZFLogger* logger = context ? context->GetLogger() : nullptr)
            logger->LogError("%s: Cannot set window attribute to non-Window object",
                             GetName().c_str());
        return true;
    }
    case kViewIdRotation: {
        double degrees = 0;
        ZepJSValueToNumber(cx, vp, degrees);
        view->SetRotation(static_cast<float>(degrees));
        return true;
    }
    case kViewIdHRegistration:
    case kViewIdVRegistration: {
        double v = 0;
        ZepJSValueToNumber(cx, vp, v);
        // The point is read, changed in one coordinate and written back whole, so that setting the
        // horizontal part leaves the vertical part as it was.
        ZFPoint p = view->GetRegistrationPoint();
        if (id.toInt() == kViewIdHRegistration)
            p.x = static_cast<float>(v);
        else
            p.y = static_cast<float>(v);
        view->SetRegistrationPoint(p);
        return true;
    }
    default:
        return ZepJSObject::SetProperty(id, vp);
    }
}

// The accessors from here to SetHeight serve native callers. Without a view the getters return 0
// and the setters do nothing.
int ZepJSView::GetOpacity() {
    return fView ? fView->GetOpacity() : 0;
}
void ZepJSView::SetOpacity(int opacity) {
    if (fView)
        fView->SetOpacity(opacity);
}
// Unlike the script row, this gives the current position even when the offset is automatic; a
// native caller cannot tell the two apart from the result.
int ZepJSView::GetHOffset() {
    return fView ? static_cast<int>(std::trunc(fView->GetPosition().x)) : 0;
}
void ZepJSView::SetHOffset(int x) {
    if (fView)
        fView->SetHOffset(static_cast<float>(x));
}
int ZepJSView::GetVOffset() {
    return fView ? static_cast<int>(std::trunc(fView->GetPosition().y)) : 0;
}
void ZepJSView::SetVOffset(int y) {
    if (fView)
        fView->SetVOffset(static_cast<float>(y));
}
int ZepJSView::GetWidth() {
    return fView ? static_cast<int>(std::trunc(fView->GetWidth())) : 0;
}
void ZepJSView::SetWidth(int width) {
    if (fView)
        fView->SetWidth(static_cast<float>(width));
}
int ZepJSView::GetHeight() {
    return fView ? static_cast<int>(std::trunc(fView->GetHeight())) : 0;
}
void ZepJSView::SetHeight(int height) {
    if (fView)
        fView->SetHeight(static_cast<float>(height));
}
ZepJSStyle* ZepJSView::GetStyle() {
    if (!fView)
        return nullptr;
    ZRK::SmartPtr<ZepJSStyle> style =
        ZepJSStyle::Make(GetContext(), ZRK::SmartPtr<ZFStyle>::make_ref(fView->GetStyle()));
    return style.get();
}

// Methods ------------------------------------------------------------------------------

namespace {

// The wrapper of a view method's `this`, through the view classes' chain:
// false with the views' error pending when `this` is no view; self null (and
// the method doing nothing) for a view object whose view has gone.
[[nodiscard]] bool ViewOfThis(JSContext* cx, const JS::CallArgs& args, ZepJSView*& self) {
    self = args.thisv().isObject() ? ZepJSView::FromObject(&args.thisv().toObject()) : nullptr;
    if (!self) {
        JS_ReportErrorASCII(cx, "this is not a view object");
        return false;
    }
    if (!self->GetView())
        self = nullptr;
    return true;
}

} // namespace

bool ZepJSView::OrderAbove(JSContext* cx, unsigned argc, JS::Value* vp) {
    return Order(cx, argc, vp, true);
}

bool ZepJSView::OrderBelow(JSContext* cx, unsigned argc, JS::Value* vp) {
    return Order(cx, argc, vp, false);
}

// The version is checked before the arguments, so an older widget gets the version message
// whatever it passes.
bool ZepJSView::Order(JSContext* cx, unsigned argc, JS::Value* vp, bool above) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSView* self = nullptr;
    if (!ViewOfThis(cx, args, self))
        return false;
    if (!self)
        return true;
    const char* name = above ? "orderAbove" : "orderBelow";
    if (!self->UsesVersion(kCompatZOrder)) {
        ZFString message;
        message.format("%s(): this method cannot be used with your current minimumVersion "
                       "setting.",
                       name);
        return ZepJSThrowString(cx, message);
    }
    if (!ZepJSCheckArgCountRange(cx, argc, 0, 1, name))
        return false;
    ZFView* sibling = nullptr;
    // No argument and null both pass a null sibling to the view. An explicit undefined counts as
    // an argument and is no view, so orderAbove(undefined) throws while orderAbove() does not.
    if (argc > 0 && !args[0].isNull()) {
        ZepJSView* other = FromValue(args[0]);
        if (!other || !other->GetView()) {
            ZFString message;
            message.format("%s(): Incorrect type for parameter 1.", name);
            return ZepJSThrowString(cx, message);
        }
        sibling = other->GetView();
    }
    if (above)
        self->fView->OrderAbove(sibling);
    else
        self->fView->OrderBelow(sibling);
    return true;
}

bool ZepJSView::AppendChild(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSView* self = nullptr;
    if (!ViewOfThis(cx, args, self))
        return false;
    // In a widget whose version has no script links the call does nothing and returns undefined;
    // it does not throw as the order methods do.
    if (!self || !self->UsesVersion(kCompatScriptLinks))
        return true;
    return AppendChildTo(cx, self->fView.get(), args);
}

bool ZepJSView::RemoveChild(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSView* self = nullptr;
    if (!ViewOfThis(cx, args, self))
        return false;
    if (!self || !self->UsesVersion(kCompatScriptLinks))
        return true;
    return RemoveChildFrom(cx, self->fView.get(), args);
}

bool ZepJSView::AppendChildTo(JSContext* cx, ZFView* parent, const JS::CallArgs& args) {
    if (!ZepJSCheckArgCount(cx, args.length(), 1, "appendChild"))
        return false;
    // The tree itself decides whether the child may be added, and its refusal code becomes the DOM
    // exception. An argument that is no view gets the same code as a refusal, so script sees one
    // kind of failure.
    ZepJSView* child = FromValue(args[0]);
    if (!child || !child->GetView())
        return ZepJSThrowDOMException(cx, ZFView::kTreeRefused);
    int32_t result = parent->AddSubview(child->GetView());
    if (result != ZFView::kTreeOK)
        return ZepJSThrowDOMException(cx, result);
    // As in the DOM, the child is returned, and this happens after the tree has accepted it.
    args.rval().set(args[0]);
    return true;
}

bool ZepJSView::RemoveChildFrom(JSContext* cx, ZFView* parent, const JS::CallArgs& args) {
    if (!ZepJSCheckArgCount(cx, args.length(), 1, "removeChild"))
        return false;
    ZepJSView* child = FromValue(args[0]);
    // Something that is no view cannot be a child either, so it raises the not-a-child error that
    // the tree gives for a view from elsewhere.
    if (!child || !child->GetView())
        return ZepJSThrowDOMException(cx, ZFView::kTreeNotAChild);
    int32_t result = parent->RemoveSubview(child->GetView());
    if (result != ZFView::kTreeOK)
        return ZepJSThrowDOMException(cx, result);
    args.rval().set(args[0]);
    return true;
}

bool ZepJSView::RemoveFromSuperview(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSView* self = nullptr;
    if (!ViewOfThis(cx, args, self))
        return false;
    // No version check here, unlike removeChild, so older widgets can use it too.
    if (self)
        self->fView->RemoveFromSuperview();
    return true;
}

bool ZepJSView::GetPointArgs(JSContext* cx, const JS::CallArgs& args, const char* name,
                             ZFPoint& point) {
    // The zero point covers a missing second argument: a call with 5 alone means (5, 0).
    point = ZFPoint(0, 0);
    if (!ZepJSCheckArgCountRange(cx, args.length(), 1, 2, name))
        return false;
    // A Point gives both coordinates, unrounded, and a second argument beside it is ignored.
    // Another kind of object falls through and is converted to a number for x, like any other
    // value.
    if (args[0].isObject()) {
        JS::RootedObject obj(cx, &args[0].toObject());
        if (ZepJSPoint::IsInstance(cx, obj)) {
            JS::RootedValue v(cx);
            if (JS_GetProperty(cx, obj, "x", &v))
                point.x = static_cast<float>(ZepJSValueToDouble(cx, v));
            if (JS_GetProperty(cx, obj, "y", &v))
                point.y = static_cast<float>(ZepJSValueToDouble(cx, v));
            return true;
        }
    }
    // Plain numbers are rounded down, not toward zero: (10.7, -2.3) becomes (10, -3).
    point.x = std::floor(static_cast<float>(ZepJSValueToDouble(cx, args[0])));
    if (args.length() > 1)
        point.y = std::floor(static_cast<float>(ZepJSValueToDouble(cx, args[1])));
    return true;
}

bool ZepJSView::ConvertToWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
    return Convert(cx, argc, vp, 0);
}
bool ZepJSView::ConvertFromWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
    return Convert(cx, argc, vp, 1);
}
bool ZepJSView::ConvertToParent(JSContext* cx, unsigned argc, JS::Value* vp) {
    return Convert(cx, argc, vp, 2);
}
bool ZepJSView::ConvertFromParent(JSContext* cx, unsigned argc, JS::Value* vp) {
    return Convert(cx, argc, vp, 3);
}

bool ZepJSView::Convert(JSContext* cx, unsigned argc, JS::Value* vp, int which) {
    // The position in this list is the value of `which`, set by the four thin wrappers above and
    // used again in the switch below; the three have to be changed together.
    static const char* const kNames[] = {"convertPointToWindow", "convertPointFromWindow",
                                         "convertPointToParent", "convertPointFromParent"};
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSView* self = nullptr;
    if (!ViewOfThis(cx, args, self))
        return false;
    if (!self)
        return true;
    ZFPoint p;
    if (!GetPointArgs(cx, args, kNames[which], p))
        return false;
    ZFView* view = self->fView.get();
    switch (which) {
    case 0:
        p = view->ConvertPointToWindow(p);
        break;
    case 1:
        p = view->ConvertPointFromWindow(p);
        break;
    case 2:
        p = view->ConvertPointToParent(p);
        break;
    default:
        p = view->ConvertPointFromParent(p);
        break;
    }
    // Make cuts the result to whole numbers, so a converted x of 10.6 reaches the script as 10.
    return ZepJSPoint::Make(cx, p, args.rval());
}

bool ZepJSView::SaveImageToFile(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSView* self = nullptr;
    if (!ViewOfThis(cx, args, self))
        return false;
    if (!self)
        return true;
    if (!ZepJSCheckArgCount(cx, argc, 2, "saveToFile"))
        return false;
    ZFString path, type;
    if (!ZepJSGetStringArg(cx, args[0], 1, "saveToFile", path) ||
        !ZepJSGetStringArg(cx, args[1], 2, "saveToFile", type))
        return false;
    // Lowercased first so that "PNG" is accepted. The type is checked before the snapshot is
    // drawn, so a wrong one costs no rendering and writes no file.
    type = Lower(type);
    if (type != "jpeg" && type != "png")
        return ZepJSThrowString(cx, ZFString("Invalid file type. Should be 'jpeg' or 'png'"));
    ZRK::SmartPtr<ZFBitmap> snapshot = self->fView->CreateSnapshot();
    // The last argument is 0 for png and 1 for jpeg; after the check above no other type can get
    // here. A failed snapshot and a failed write are handled alike.
    if (!snapshot || !ZepSaveBitmapToFile(snapshot, path, type == "png" ? 0 : 1)) {
        // The script goes on, but the failure is not silent.
        ZepJSContext* context = self->GetScriptContext();
        if (ZFLogger* logger = context ? context->GetLogger() : nullptr)
            logger->LogError("saveImageToFile: could not write the image to %s", path.c_str());
    }
    return true;
}

// Container members and links ------------------------------------------------------------

namespace {

// Separate from kViewTable so that `subviews` appears just on the objects for which
// AddContainerRows is called.
const ZepJSPropDef kContainerTable[] = {
    {"subviews", kZepJSScriptOnly,
     ZepJSPropCode(kZepJSAliasFlag, kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent,
                   ZepJSView::kViewIdSubviews)},
    {nullptr, 0, 0},
};

} // namespace

const JSFunctionSpec ZepJSView::kContainerMethods[] = {
    JS_FN("addSubview", AddSubview, 1, 0),
    JS_FN("getElementById", GetElementById, 1, 0),
    JS_FS_END,
};

void ZepJSView::AddContainerRows() {
    if (GetScriptObject())
        (void)DefineProperties(kContainerTable);
}

bool ZepJSView::AddSubview(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSView* self = nullptr;
    if (!ViewOfThis(cx, args, self))
        return false;
    if (!self)
        return true;
    return AddSubviewTo(cx, self->fView.get(), args);
}

bool ZepJSView::AddSubviewTo(JSContext* cx, ZFView* parent, const JS::CallArgs& args) {
    if (!ZepJSCheckArgCount(cx, args.length(), 1, "addSubview"))
        return false;
    ZepJSView* child = FromValue(args[0]);
    if (!child || !child->GetView()) {
        ZFString message;
        message.format("addSubview(): Wrong type for parameter 1. Got %s, expected Image, Text, "
                       "TextArea, ScrollBar, or Frame.",
                       ZepJSGetTypeName(cx, args[0]));
        return ZepJSThrowString(cx, message);
    }
    // The tree's answer is not passed on: a refused child gives no error here, while appendChild
    // turns the same refusal into an exception.
    parent->AddSubview(child->GetView());
    return true;
}

bool ZepJSView::GetElementById(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Set to null before anything else, so that an unknown id and an object whose view has gone
    // both return null instead of undefined.
    args.rval().setNull();
    ZepJSView* self = nullptr;
    if (!ViewOfThis(cx, args, self))
        return false;
    if (!self)
        return true;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getElementById"))
        return false;
    ZFString id;
    if (!ZepJSGetStringArg(cx, args[0], 1, "getElementById", id))
        return false;
    // The search starts at the object itself, so a frame asked for its own id returns itself.
    ZepJSView* found = self->FindById(id);
    if (found && found->GetScriptObject())
        args.rval().setObject(*found->GetScriptObject());
    return true;
}

bool ZepJSView::CanDefineLinks() const {
    // Links are skipped during a collection because defining a property can allocate, which the
    // engine does not allow then.
    ZepJSContext* context = GetScriptContext();
    return context && !context->IsCollecting() && GetScriptObject() &&
           UsesVersion(kCompatScriptLinks);
}

void ZepJSView::DefineLink(JS::HandleObject target, const char* name, ZFView* view) {
    JSContext* cx = GetContext();
    ZepJSView* wrapper = WrapperOf(view);
    JS::RootedValue v(cx, JS::NullValue());
    if (wrapper && wrapper->GetScriptObject())
        v.setObject(*wrapper->GetScriptObject());
    // The link is read-only, so an old one is deleted before the new value is defined. That works
    // because the property is not permanent; adding that attribute would freeze the first link. A
    // missing view, or one without a script object, is stored as null.
    if (!JS_DeleteProperty(cx, target, name) ||
        !JS_DefineProperty(cx, target, name, v, JSPROP_ENUMERATE | JSPROP_READONLY)) {
        ZepJSClearException(cx, "a link the engine refuses is left out; the tree itself is "
                                "unchanged");
    }
}

void ZepJSView::UpdateSiblingLinks() {
    if (!fView || !CanDefineLinks())
        return;
    JS::RootedObject obj(GetContext(), GetScriptObject());
    // Siblings that script cannot see are stepped over, so the links join the nearest visible
    // ones. With A, an unwrapped view and B in a row, A's nextSibling is B. Just this object's
    // links are written; A and B each need their own call.
    ZFView* next = fView->GetNextSibling();
    while (next && !WrapperOf(next))
        next = next->GetNextSibling();
    ZFView* previous = fView->GetPreviousSibling();
    while (previous && !WrapperOf(previous))
        previous = previous->GetPreviousSibling();
    DefineLink(obj, "nextSibling", next);
    DefineLink(obj, "previousSibling", previous);
    // A view at the top of a window has the Window as its parent node.
    auto* root = dynamic_cast<ZepJSRoot*>(WrapperOf(fView->GetParent()));
    ZepJSWindow* window = root ? root->GetWindowWrapper() : nullptr;
    if (window && window->GetScriptObject()) {
        // Written by hand because DefineLink takes a view and would store the Root's script
        // object, while the script should find the Window here.
        JSContext* cx = GetContext();
        JS::RootedValue v(cx, JS::ObjectValue(*window->GetScriptObject()));
        if (!JS_DeleteProperty(cx, obj, "parentNode") ||
            !JS_DefineProperty(cx, obj, "parentNode", v, JSPROP_ENUMERATE | JSPROP_READONLY))
            ZepJSClearException(cx, "a link the engine refuses is left out; the tree itself is "
                                    "unchanged");
    } else {
        DefineLink(obj, "parentNode", fView->GetParent());
    }
    // Refreshed while the view is in a window. A view outside any window keeps the last one it
    // had.
    if (ZepJSWindow* holding = GetHoldingWindow())
        fWindowWrapper = holding;
}

void ZepJSView::UpdateChildLinks() {
    if (!fView || !CanDefineLinks())
        return;
    // The links may belong on another object than this wrapper's own: ZepJSRoot answers with the
    // Window's object.
    JS::RootedObject obj(GetContext(), ChildLinkTarget());
    if (!obj)
        return;
    // The same skipping as for siblings, from both ends. Without a visible child both links become
    // null; with one, both name the same object.
    ZFView* first = fView->GetFirstChild();
    while (first && !WrapperOf(first))
        first = first->GetNextSibling();
    ZFView* last = fView->GetLastChild();
    while (last && !WrapperOf(last))
        last = last->GetPreviousSibling();
    DefineLink(obj, "firstChild", first);
    DefineLink(obj, "lastChild", last);
}

// Root -------------------------------------------------------------------------------------

const JSClass ZepJSRoot::kClass = {"Root",
                                   ZepJSObject::ClassFlags(ZepJSView::kViewIdLast),
                                   &ZepJSObject::kClassOps,
                                   nullptr,
                                   nullptr,
                                   nullptr};

ZRK::SmartPtr<ZepJSRoot> ZepJSRoot::Make(JSContext* cx, ZepJSWindow* window, ZFView* rootView) {
    ZepJSRegisterClass(&kClass);
    // The object is made without a prototype of the view classes, so every method it offers has to
    // be defined on it below. It stays rooted because those steps can trigger a collection.
    JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &kClass, nullptr));
    if (!obj)
        return nullptr;
    ZRK::SmartPtr<ZepJSRoot> root(new ZepJSRoot(cx, obj));
    root->fWindowWrapper = window;
    // From here the root view's owner is this wrapper, which is how UpdateSiblingLinks recognises
    // a top-level view. If a later step fails, the local reference is dropped and the caller gets
    // null.
    root->SetView(ZRK::SmartPtr<ZFView>::make_ref(rootView));
    static const ZepJSPropDef kRootTable[] = {
        {"subviews", kZepJSScriptOnly,
         ZepJSPropCode(kZepJSAliasFlag, kReadOnlyAttrs, ZepJSView::kViewIdSubviews)},
        {nullptr, 0, 0},
    };
    // The Root has no parent: superview is a plain null.
    JS::RootedValue null(cx, JS::NullValue());
    // The base table is used instead of kViewTable, so the Root has no offsets, size or mouse
    // handlers of its own.
    if (!root->DefineProperties(ZepJSObject::kBaseTable) ||
        !JS_DefineFunction(cx, obj, "addSubview", AddSubview, 1, 0) ||
        !JS_DefineFunction(cx, obj, "getElementById", GetElementById, 1, 0) ||
        !root->DefineProperties(kRootTable) ||
        !JS_DefineFunction(cx, obj, "saveImageToFile", SaveImageToFile, 0,
                           JSPROP_ENUMERATE | JSPROP_READONLY) ||
        !JS_DefineProperty(cx, obj, "superview", null, JSPROP_ENUMERATE | JSPROP_READONLY))
        return nullptr;
    return root;
}

JSObject* ZepJSRoot::ChildLinkTarget() const {
    // With a Window present, its object carries firstChild and lastChild, which matches the
    // parentNode of top-level views. Without one the Root keeps the links itself.
    if (fWindowWrapper && fWindowWrapper->GetScriptObject())
        return fWindowWrapper->GetScriptObject();
    return GetScriptObject();
}

// Point ------------------------------------------------------------------------------------

namespace {

bool PointConstruct(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedObject obj(cx, JS_NewObjectForConstructor(cx, &ZepJSPoint::kClass, args));
    if (!obj)
        return false;
    // A missing argument counts as 0, and values are rounded down: new Point(3.9, -1.2) has x 3
    // and y -2. The range test is written as a negation so that NaN, for which both comparisons
    // are false, also becomes 0; casting NaN or a value outside the range would be undefined.
    auto coordinate = [&](unsigned i) -> int32_t {
        if (i >= args.length())
            return 0;
        double d = std::floor(static_cast<float>(ZepJSValueToDouble(cx, args[i])));
        if (!(d > -2147483648.0 && d < 2147483648.0))
            return 0;
        return static_cast<int32_t>(d);
    };
    // Both are ordinary writable properties, so a script can change them, and GetPointArgs reads
    // the changed values back.
    if (!JS_DefineProperty(cx, obj, "x", coordinate(0), JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, obj, "y", coordinate(1), JSPROP_ENUMERATE))
        return false;
    args.rval().setObject(*obj);
    return true;
}

int32_t TruncCoordinate(float v) {
    // The upper bound is the largest float below 2 to the power 31, since 2147483647 has no exact
    // float and would round up out of range. NaN fails the test and gives 0, as in PointConstruct.
    if (!(v > -2147483648.0f && v < 2147483520.0f))
        return 0;
    return static_cast<int32_t>(std::trunc(v));
}

} // namespace

// No reserved slots and no class hooks: a Point holds no native data, just its two properties.
const JSClass ZepJSPoint::kClass = {"Point", 0, nullptr, nullptr, nullptr, nullptr};

bool ZepJSPoint::InitClass(JSContext* cx, JS::HandleObject global) {
    return JS_InitClass(cx, global, nullptr, &kClass, PointConstruct, 2, nullptr, nullptr, nullptr,
                        nullptr) != nullptr;
}

bool ZepJSPoint::Make(JSContext* cx, const ZFPoint& point, JS::MutableHandleValue out) {
    out.setNull();
    // The constructor is looked up by name on the global at each call, so a script that replaced
    // Point gets objects from its own version. If it is not an object, the result is null and the
    // call still succeeds; false is returned when the construction itself fails.
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    JS::RootedValue ctor(cx);
    if (!global || !JS_GetProperty(cx, global, kClass.name, &ctor) || !ctor.isObject())
        return true;
    JS::RootedValueArray<2> coords(cx);
    coords[0].setInt32(TruncCoordinate(point.x));
    coords[1].setInt32(TruncCoordinate(point.y));
    JS::RootedObject obj(cx);
    if (!JS::Construct(cx, ctor, JS::HandleValueArray(coords), &obj))
        return false;
    out.setObject(*obj);
    return true;
}

bool ZepJSPoint::IsInstance(JSContext* cx, JS::HandleObject obj) {
    (void)cx;
    // The class pointer decides, not the shape: a literal with x and y is no Point, and
    // GetPointArgs then treats it as a plain value.
    return obj && JS::GetClass(obj) == &kClass;
}
