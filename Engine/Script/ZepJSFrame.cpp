/*
 * Puts native scrolling views behind two script classes, a frame and a bar with a separate value
 * model. Tables map script names to numbered rows; reads and writes of these rows reach
 * GetProperty and SetProperty, which convert the value, act on the view or model and leave the
 * remaining rows to ZepJSView. Script methods are static functions that find their object from
 * `this`. The classes meet when a bar is assigned to a frame: the frame's view receives the bar's
 * model, not its script object. The model can therefore outlive that object, whose destructor has
 * to cut the callback first.
 */
#include "ZepJSFrame.h"

#include <cmath>
#include <strings.h>

#include <js/Array.h>
#include <js/PropertyAndElement.h>

#include "ZFColorText.h"
#include "ZepJSArgs.h"
#include "ZepJSCanvas.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"
#include "ZepTextValues.h"

namespace {

// Shared by the rows built here: script can enumerate them but not delete them.
constexpr int32_t kRowAttrs = kZepJSEnumerate | kZepJSPermanent;

// For rows whose value comes from the view or the model through GetProperty, so that script sees
// the current state and not the last value it assigned.
constexpr int32_t Computed(int32_t id) {
    return ZepJSPropCode(kZepJSComputedFlag, kRowAttrs, id);
}
// The same attributes without the computed flag, used for the handlers and for a frame's two
// scroll bar rows.
constexpr int32_t Stored(int32_t id) {
    return ZepJSPropCode(0, kRowAttrs, id);
}

// One maker serves the bars of the whole process. While it is null, ReadLoaders falls back to
// plain file loaders.
ZepJSScrollBar::LoaderMaker gLoaderMaker = nullptr;

// Numbers that do not convert give 0.
double NumberOf(JSContext* cx, JS::HandleValue v) {
    double d = 0;
    ZepJSValueToNumber(cx, v, d);
    return d;
}

// Casting a double outside the int32 range is undefined in C++, so the limits are tested before
// the cast. The fraction is cut towards zero: 3.9 gives 3, -3.9 gives -3 and 1e10 gives
// 2147483647.
int32_t TruncatedInt(double d) {
    // Only NaN differs from itself; it would pass both range tests below and reach the cast.
    if (!(d == d))
        return 0;
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

uint32_t TruncatedUnsigned(double d) {
    // Written as a negated comparison so that NaN ends here together with zero and the negative
    // numbers: -5 gives 0, 2.9 gives 2 and 5e9 gives 4294967295.
    if (!(d > 0))
        return 0;
    if (d >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(d);
}

} // namespace

// Frame --------------------------------------------------------------------------------

const JSClass ZepJSFrame::kClass = ZepJSClass<ZepJSFrame, ZepJSView>::ClassRecord("Frame");

// The rotation and registration rows carry view ids, which have no case in this class's switches,
// so ZepJSView answers them. The entry with the null name ends the table.
const ZepJSPropDef ZepJSFrame::kFrameTable[] = {
    {"rotation", kZepJSNumber, Computed(kViewIdRotation)},
    {"hRegistrationPoint", kZepJSInteger, Computed(kViewIdHRegistration)},
    {"vRegistrationPoint", kZepJSInteger, Computed(kViewIdVRegistration)},
    {"scrollX", kZepJSInteger, Computed(kFrameIdScrollX)},
    {"scrollY", kZepJSInteger, Computed(kFrameIdScrollY)},
    // The description file binds its bars by name once every element exists.
    {"vScrollBar", kZepJSStringList, Stored(kFrameIdVScrollBar)},
    {"hScrollBar", kZepJSStringList, Stored(kFrameIdHScrollBar)},
    {"vLineSize", kZepJSInteger, Computed(kFrameIdVLineSize)},
    {"hLineSize", kZepJSInteger, Computed(kFrameIdHLineSize)},
    {"onMouseWheel", kZepJSHandler, Stored(kFrameIdOnMouseWheel)},
    {nullptr, 0, 0},
};

// The rows common to views come first, then the frame's own; the null pointer ends the list.
const ZepJSPropDef* const ZepJSFrame::kTables[] = {kViewTable, kFrameTable, nullptr};

const JSFunctionSpec ZepJSFrame::kFrameMethods[] = {
    JS_FN("home", Home, 0, 0),
    JS_FN("end", End, 0, 0),
    JS_FN("lineDown", LineDown, 0, 0),
    JS_FN("lineUp", LineUp, 0, 0),
    JS_FN("lineRight", LineRight, 0, 0),
    JS_FN("lineLeft", LineLeft, 0, 0),
    JS_FN("pageDown", PageDown, 0, 0),
    JS_FN("pageUp", PageUp, 0, 0),
    JS_FN("pageRight", PageRight, 0, 0),
    JS_FN("pageLeft", PageLeft, 0, 0),
    JS_FN("updateScrollBars", UpdateScrollBars, 0, 0),
    JS_FS_END,
};

// Unlike a scroll bar, a frame also takes kContainerMethods, since it holds children.
const JSFunctionSpec* const ZepJSFrame::kMethodLists[] = {kViewMethods, kFrameMethods,
                                                          kContainerMethods, nullptr};

// The view has to be a ZFScrollView, because GetScrollView casts fView to that type without a
// check.
ZepJSFrame::ZepJSFrame(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
    SetView(ZRK::SmartPtr<ZFView>(new ZFScrollView(this)));
    AddContainerRows();
}

bool ZepJSFrame::Constructed(const JS::CallArgs& args) {
    // Placing the view names it.
    return ZepJSPlaceNewView(GetContext(), args, this, "Frame");
}

// The pointer from FromObject becomes the answer: null, for an object of another class, gives
// false.
bool ZepJSFrame::IsInstance(JS::HandleValue v) {
    return v.isObject() && FromObject(&v.toObject());
}

// The counter is static, so it is shared by the frames of the process and not kept per window. The
// format pads to three digits: 7 is written as frame007, 1000 as frame1000.
ZFString ZepJSFrame::MakeDefaultName() {
    static int counter = 0;
    return CountedName("frame%03d", counter);
}

bool ZepJSFrame::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    ZFScrollView* view = GetScrollView();
    // Row ids are integers, so a property with any other kind of id is left to the base class, as
    // is everything once there is no view.
    if (!id.isInt() || !view)
        return ZepJSView::GetProperty(id, vp);
    switch (id.toInt()) {
    case kFrameIdScrollX:
        // The offset is kept in floating point but script reads a whole number: an offset of 12.7
        // reads as 12.
        vp.setInt32(TruncatedInt(view->GetScrollOffset().x));
        return true;
    case kFrameIdScrollY:
        vp.setInt32(TruncatedInt(view->GetScrollOffset().y));
        return true;
    case kFrameIdVLineSize:
        vp.setInt32(view->GetVLineSize());
        return true;
    case kFrameIdHLineSize:
        vp.setInt32(view->GetHLineSize());
        return true;
    case kFrameIdVScrollBar:
    case kFrameIdHScrollBar:
        // vp is left as it came in, so the value stored in the row stands; the view knows only the
        // bar's model and could not give back the script object.
        return true;
    default:
        return ZepJSView::GetProperty(id, vp);
    }
}

bool ZepJSFrame::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    ZFScrollView* view = GetScrollView();
    if (!id.isInt() || !view)
        return ZepJSView::SetProperty(id, vp);
    JSContext* cx = GetContext();
    switch (id.toInt()) {
    case kFrameIdScrollX:
    case kFrameIdScrollY: {
        float value = static_cast<float>(NumberOf(cx, vp));
        // The view sets both axes at once, so the other one is read first and passed back
        // unchanged. From (10, 40), scrollX = 25 gives (25, 40).
        ZFPoint p = view->GetScrollOffset();
        if (id.toInt() == kFrameIdScrollX)
            view->SetScrollOffset(value, p.y);
        else
            view->SetScrollOffset(p.x, value);
        return true;
    }
    case kFrameIdVScrollBar:
    case kFrameIdHScrollBar: {
        bool vertical = id.toInt() == kFrameIdVScrollBar;
        ZFScrollBar* model = nullptr;
        // Only null takes the bar away, by passing a null model to the view. Undefined is not
        // null: it fails the ScrollBar test and throws.
        if (!vp.isNull()) {
            ZepJSScrollBar* bar = ZepJSScrollBar::FromValue(vp);
            if (!bar) {
                ZFString msg;
                msg.format("Can't set %s. Got %s, expected ScrollBar object.",
                           vertical ? "vScrollBar" : "hScrollBar", ZepJSGetTypeName(cx, vp));
                return ZepJSThrowString(cx, msg);
            }
            model = bar->GetModel();
        }
        // This reference keeps the view alive until the setter has returned.
        auto hold = ZRK::SmartPtr<ZFView>::make_ref(view);
        if (vertical)
            view->SetVScrollBar(model);
        else
            view->SetHScrollBar(model);
        return true;
    }
    case kFrameIdVLineSize:
    case kFrameIdHLineSize: {
        double size = NumberOf(cx, vp);
        // Numbers below 1 are raised before truncation, so 0.4 or -3 becomes a line size of 1 and
        // not 0, which would make a line step move nothing.
        if (size < 1)
            size = 1;
        auto value = static_cast<uint16_t>(TruncatedUnsigned(size));
        if (id.toInt() == kFrameIdVLineSize)
            view->SetVLineSize(value);
        else
            view->SetHLineSize(value);
        return true;
    }
    default:
        return ZepJSView::SetProperty(id, vp);
    }
}

namespace {

// The scroll view behind a frame method's `this` (null: the method does
// nothing); false with the argument-count exception pending.
bool FrameStep(JSContext* cx, unsigned argc, JS::Value* vp, const char* name,
               void (ZFScrollView::*step)()) {
    // The result is set to undefined at the start, so a frame without a view returns quietly with
    // the same result as one that scrolled.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 0, name))
        return false;
    ZepJSFrame* self = ZepJSFrame::FromThis(cx, args);
    if (!self)
        return false;
    if (self->GetScrollView()) {
        // The step is called on the view itself, so a reference is held in case something it sets
        // off drops the frame's own.
        auto hold = ZRK::SmartPtr<ZFView>::make_ref(self->GetScrollView());
        (self->GetScrollView()->*step)();
    }
    return true;
}

} // namespace

// This method and the ones after it differ only in the name used for the argument count message
// and in the view function passed to FrameStep. None takes arguments.
bool ZepJSFrame::Home(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "home", &ZFScrollView::ScrollHome);
}
bool ZepJSFrame::End(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "end", &ZFScrollView::ScrollEnd);
}
bool ZepJSFrame::LineDown(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "lineDown", &ZFScrollView::LineDown);
}
bool ZepJSFrame::LineUp(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "lineUp", &ZFScrollView::LineUp);
}
bool ZepJSFrame::LineRight(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "lineRight", &ZFScrollView::LineRight);
}
bool ZepJSFrame::LineLeft(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "lineLeft", &ZFScrollView::LineLeft);
}
bool ZepJSFrame::PageDown(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "pageDown", &ZFScrollView::PageDown);
}
bool ZepJSFrame::PageUp(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "pageUp", &ZFScrollView::PageUp);
}
bool ZepJSFrame::PageRight(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "pageRight", &ZFScrollView::PageRight);
}
bool ZepJSFrame::PageLeft(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "pageLeft", &ZFScrollView::PageLeft);
}
bool ZepJSFrame::UpdateScrollBars(JSContext* cx, unsigned argc, JS::Value* vp) {
    return FrameStep(cx, argc, vp, "updateScrollBars", &ZFScrollView::UpdateScrollBars);
}

// ScrollBar ----------------------------------------------------------------------------

const JSClass ZepJSScrollBar::kClass =
    ZepJSClass<ZepJSScrollBar, ZepJSView>::ClassRecord("ScrollBar");

// The description file applies attributes in this order (orientation before value).
const ZepJSPropDef ZepJSScrollBar::kBarTable[] = {
    {"rotation", kZepJSNumber, Computed(kViewIdRotation)},
    {"hRegistrationPoint", kZepJSInteger, Computed(kViewIdHRegistration)},
    {"vRegistrationPoint", kZepJSInteger, Computed(kViewIdVRegistration)},
    {"thumbColor", kZepJSString, Computed(kBarIdThumbColor)},
    {"autoHide", kZepJSBoolean, Computed(kBarIdAutoHide)},
    {"orientation", kZepJSString, Computed(kBarIdOrientation)},
    {"value", kZepJSInteger, Computed(kBarIdValue)},
    {"min", kZepJSInteger, Computed(kBarIdMin)},
    {"max", kZepJSInteger, Computed(kBarIdMax)},
    {"pageSize", kZepJSInteger, Computed(kBarIdPageSize)},
    {"onValueChanged", kZepJSHandler, Stored(kBarIdOnValueChanged)},
    {nullptr, 0, 0},
};

const ZepJSPropDef* const ZepJSScrollBar::kTables[] = {kViewTable, kBarTable, nullptr};

// The number in each entry is the length script reads from the function and enforces nothing. Each
// method checks its own count, so change both together.
const JSFunctionSpec ZepJSScrollBar::kBarMethods[] = {
    JS_FN("setTrackInfo", SetTrackInfo, 4, 0),
    JS_FN("setThumbInfo", SetThumbInfo, 2, 0),
    JS_FN("setRange", SetRange, 2, 0),
    JS_FS_END,
};

const JSFunctionSpec* const ZepJSScrollBar::kMethodLists[] = {kViewMethods, kBarMethods, nullptr};

// Affects only images read by later setTrackInfo and setThumbInfo calls; loaders already handed to
// a view stay as they are.
void ZepJSScrollBar::SetLoaderMaker(LoaderMaker maker) {
    gLoaderMaker = maker;
}

// The view is made first because the model is built on it. fModel is a plain pointer, so the
// reference it stands for is given back by hand in the destructor.
ZepJSScrollBar::ZepJSScrollBar(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
    auto* view = new ZFScrollBarView(this, ZFScrollBarView::kVertical);
    SetView(ZRK::SmartPtr<ZFView>(view));
    if (ZepJSContext* context = GetScriptContext())
        view->SetLogger(ZRK::SmartPtr<ZFLogger>::make_ref(context->GetLogger()));
    fModel = new ZFScrollBar(view);
    fModel->fCallback = ValueChanged;
    // Stored as a ZepJSScrollBar pointer, the very type ValueChanged casts the void pointer back
    // to; storing a base class pointer here would break that cast.
    fModel->fCallbackContext = this;
}

ZepJSScrollBar::~ZepJSScrollBar() {
    // The callback fields are cleared before Release, since the model may already be gone after
    // it.
    if (fModel) {
        // A frame that uses the bar may keep the model alive: it no longer calls us.
        fModel->fCallback = nullptr;
        fModel->fCallbackContext = nullptr;
        fModel->Release();
    }
}

bool ZepJSScrollBar::Constructed(const JS::CallArgs& args) {
    // Placing the view names it.
    return ZepJSPlaceNewView(GetContext(), args, this, "ScrollBar");
}

bool ZepJSScrollBar::IsInstance(JS::HandleValue v) {
    return FromValue(v) != nullptr;
}

// Gives null for anything that is not a ScrollBar object, primitives included, so callers can pass
// an unchecked script value.
ZepJSScrollBar* ZepJSScrollBar::FromValue(JS::HandleValue v) {
    return v.isObject() ? FromObject(&v.toObject()) : nullptr;
}

ZFString ZepJSScrollBar::MakeDefaultName() {
    static int counter = 0;
    return CountedName("scrollbar%03d", counter);
}

// Static because the model stores a plain function pointer; the object arrives as the context set
// in the constructor.
void ZepJSScrollBar::ValueChanged(ZFScrollBar*, void* self) {
    static_cast<ZepJSScrollBar*>(self)->RunHandler("onValueChanged", false);
}

bool ZepJSScrollBar::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    ZFScrollBarView* view = GetBarView();
    if (!id.isInt() || !view || !fModel)
        return ZepJSView::GetProperty(id, vp);
    JSContext* cx = GetContext();
    switch (id.toInt()) {
    case kBarIdThumbColor:
        // A fully transparent colour stands for no thumb colour and reads as null, matching
        // SetProperty, where null stores alpha 0.
        if (view->GetThumbColor().alpha == 0) {
            vp.setNull();
            return true;
        }
        return ZepJSSetStringResult(cx, ZepColorToString(view->GetThumbColor()), vp);
    case kBarIdAutoHide:
        vp.setBoolean(view->GetAutoHide());
        return true;
    case kBarIdValue:
        vp.setInt32(fModel->GetValue());
        return true;
    case kBarIdMin:
        vp.setInt32(fModel->GetMin());
        return true;
    case kBarIdMax:
        vp.setInt32(fModel->GetMax());
        return true;
    case kBarIdPageSize:
        // The page size is set as an unsigned number and can exceed the int32 range, so it goes
        // out as a general number, unlike the value and its limits.
        vp.setNumber(fModel->GetPageSize());
        return true;
    case kBarIdOrientation:
        return ZepJSSetStringResult(cx,
                                    ZFString(view->GetOrientation() == ZFScrollBarView::kVertical
                                                 ? "vertical"
                                                 : "horizontal"),
                                    vp);
    default:
        return ZepJSView::GetProperty(id, vp);
    }
}

bool ZepJSScrollBar::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    ZFScrollBarView* view = GetBarView();
    if (!id.isInt() || !view || !fModel)
        return ZepJSView::SetProperty(id, vp);
    JSContext* cx = GetContext();
    // Handlers run from here may drop the last reference to the model.
    ZFScrollBar* model = fModel;
    model->Retain();
    // The destructor of this local gives the reference back on every return below, so no case
    // needs its own Release.
    struct Release {
        ZFScrollBar* model;
        ~Release() { model->Release(); }
    } release{model};
    switch (id.toInt()) {
    case kBarIdThumbColor: {
        ZFColor color(0, 0, 0, 0);
        if (!vp.isNull())
            ZepParseColor(color, ZepJSValueToString(cx, vp));
        view->SetThumbColor(color);
        return true;
    }
    case kBarIdAutoHide:
        view->SetAutoHide(ZepJSValueToBool(cx, vp));
        return true;
    case kBarIdValue:
        // The model is told that the program set the value, as opposed to another source of the
        // change.
        model->SetValue(TruncatedInt(NumberOf(cx, vp)), ZFScrollBar::kSetByProgram);
        return true;
    case kBarIdMin:
        model->SetMin(TruncatedInt(NumberOf(cx, vp)));
        return true;
    case kBarIdMax:
        model->SetMax(TruncatedInt(NumberOf(cx, vp)));
        return true;
    case kBarIdPageSize:
        model->SetPageSize(TruncatedUnsigned(NumberOf(cx, vp)));
        return true;
    case kBarIdOrientation: {
        ZFString text = ZepJSValueToString(cx, vp);
        // Case does not matter, so "Vertical" works too. Any other text leaves the orientation as
        // it was and raises no exception.
        if (strcasecmp(text.c_str(), "vertical") == 0)
            view->SetOrientation(ZFScrollBarView::kVertical);
        else if (strcasecmp(text.c_str(), "horizontal") == 0)
            view->SetOrientation(ZFScrollBarView::kHorizontal);
        return true;
    }
    default:
        return ZepJSView::SetProperty(id, vp);
    }
}

// name and param serve only the messages. Loaders are appended as they are made, so out may be
// partly filled on failure; both callers then drop their info without passing it to the view.
bool ZepJSScrollBar::ReadLoaders(JS::HandleValue v, const char* name, int param,
                                 std::vector<ZRK::SmartPtr<ZFImageLoader>>& out) {
    JSContext* cx = GetContext();
    ZFString msg;
    if (v.isNullOrUndefined()) {
        msg.format("%s(): parameter %d not specified", name, param);
        return ZepJSThrowString(cx, msg);
    }
    auto add = [&](const ZFString& path) {
        ZRK::SmartPtr<ZFImageLoader> loader =
            gLoaderMaker ? gLoaderMaker(GetOwner(), path) : ZFFileImageLoader::Create(path);
        // A path that yields no loader is left out without an error, so three paths can give fewer
        // than three loaders.
        if (loader)
            out.push_back(loader);
    };
    bool isArray = false;
    if (v.isObject()) {
        JS::RootedObject array(cx, &v.toObject());
        if (!JS::IsArrayObject(cx, array, &isArray))
            return false;
        if (isArray) {
            uint32_t length = 0;
            if (!JS::GetArrayLength(cx, array, &length))
                return false;
            // The length is checked before any element is read: an empty array or one of two
            // elements throws and adds nothing to out.
            if (length != 1 && length != 3) {
                msg.format("%s(): image array must consist of 1 or 3 elements. Got %d.", name,
                           int(length));
                return ZepJSThrowString(cx, msg);
            }
            for (uint32_t i = 0; i < length; ++i) {
                JS::RootedValue element(cx);
                if (!JS_GetElement(cx, array, i, &element))
                    return false;
                // Elements that do not convert to text are skipped.
                ZFString path;
                if (ZepJSGetStringValue(cx, element, path))
                    add(path);
                else
                    ZepJSClearException(cx, "elements that do not convert to text are skipped");
            }
            return true;
        }
    }
    // Reached by plain text and by every other value that is not an array, objects included; each
    // is converted to one path.
    ZFString path;
    if (!ZepJSGetStringValue(cx, v, path)) {
        ZepJSClearException(cx, "replaced by the method's own message below");
        msg.format("%s(): Unable to convert parameter %d to a string or array", name, param);
        return ZepJSThrowString(cx, msg);
    }
    add(path);
    return true;
}

bool ZepJSScrollBar::SetRange(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSScrollBar* self = FromThis(cx, args);
    if (!self)
        return false;
    // Without a model the method returns true before it counts the arguments; after a normal call
    // the result is undefined.
    if (!self->fModel) {
        args.rval().setBoolean(true);
        return true;
    }
    // This must come before args[0] and args[1] are read, since indexing past the passed arguments
    // is not allowed.
    if (!ZepJSCheckArgCount(cx, argc, 2, "setRange"))
        return false;
    int32_t min = TruncatedInt(NumberOf(cx, args[0]));
    int32_t max = TruncatedInt(NumberOf(cx, args[1]));
    ZFScrollBar* model = self->fModel;
    // Changing the range can run script handlers, so the model is held until SetMinMax returns.
    // Both limits go in together, with no moment where a new minimum meets the old maximum.
    model->Retain();
    model->SetMinMax(min, max);
    model->Release();
    return true;
}

bool ZepJSScrollBar::SetTrackInfo(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSScrollBar* self = FromThis(cx, args);
    if (!self)
        return false;
    if (!self->GetBarView()) {
        args.rval().setBoolean(true);
        return true;
    }
    if (!ZepJSCheckArgCount(cx, argc, 4, "setTrackInfo"))
        return false;
    // Everything is gathered in a local first. If the images cannot be read, the view keeps the
    // track it had.
    ZFScrollBarTrackInfo info;
    info.trackOffset = TruncatedUnsigned(NumberOf(cx, args[0]));
    info.thumbTopLimit = TruncatedUnsigned(NumberOf(cx, args[1]));
    info.thumbBottomLimit = TruncatedUnsigned(NumberOf(cx, args[2]));
    // The 4 is the argument's position counted from one for the messages, while args counts from
    // zero.
    if (!self->ReadLoaders(args[3], "setTrackInfo", 4, info.loaders))
        return false;
    self->GetBarView()->SetTrackInfo(info);
    return true;
}

bool ZepJSScrollBar::SetThumbInfo(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSScrollBar* self = FromThis(cx, args);
    if (!self)
        return false;
    if (!self->GetBarView()) {
        args.rval().setBoolean(true);
        return true;
    }
    if (!ZepJSCheckArgCount(cx, argc, 2, "setThumbInfo"))
        return false;
    // Filled completely before the view sees it, as in SetTrackInfo, so a bad image argument
    // leaves the present thumb in place.
    ZFScrollBarThumbInfo info;
    info.thumbOffset = TruncatedUnsigned(NumberOf(cx, args[0]));
    if (!self->ReadLoaders(args[1], "setThumbInfo", 2, info.loaders))
        return false;
    self->GetBarView()->SetThumbInfo(info);
    return true;
}
