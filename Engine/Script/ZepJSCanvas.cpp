/*
 * Gives scripts a canvas element and its 2D drawing object. getContext makes one drawing object
 * per canvas and links the two with plain pointers, which the destructors on both sides clear. The
 * drawing object makes its graphics context on the canvas bitmap when first needed and loses it
 * when the bitmap is dropped, so code here converts script values before it takes the context.
 * Drawing methods share one start, Call, which checks the object, reads the arguments and fetches
 * the context; methods that paint then mark the view for redisplay.
 */
#include "ZepJSCanvas.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include <js/Array.h>
#include <js/Conversions.h>

#include "ZFBrush.h"
#include "ZFColorText.h"
#include "ZepJSArgs.h"
#include "ZepJSHost.h"
#include "ZepJSWindow.h"
#include "ZepTextValues.h"

namespace {

constexpr int32_t kRowAttrs = kZepJSEnumerate | kZepJSPermanent;
// 180 divided by pi: scripts give angles in radians, the graphics context is given degrees.
constexpr double kRadiansToDegrees = 57.29577951308;

// The names of the compositing operations, by the graphics context's index.
const char* const kCompositeNames[] = {
    "copy",           "source-over",     "source-in",
    "source-out",     "source-atop",     "destination-over",
    "destination-in", "destination-out", "destination-atop",
    "darker",         "lighter",         "xor",
};
const char* const kCapNames[] = {"butt", "round", "square"};
const char* const kJoinNames[] = {"miter", "round", "bevel"};

// Set through SetImageLookup. While it is null, a canvas is the one kind of picture source that
// FindImageSource accepts.
ZepJSCanvasContext::ImageLookup gImageLookup = nullptr;

// Reads a script value as a number, with NaN as 0 and infinities kept. Numbers take the two short
// paths; other values go through ZepJSValueToNumber, where an object's valueOf can run script
// code, so a graphics context fetched before this call may be gone after it.
double NumberOf(JSContext* cx, JS::HandleValue v) {
    if (v.isInt32())
        return v.toInt32();
    if (v.isDouble())
        return std::isnan(v.toDouble()) ? 0 : v.toDouble();
    double d = 0;
    ZepJSValueToNumber(cx, v, d);
    return d;
}

// The number truncated into the int32 range (NaN and infinities give 0 or a bound).
int32_t TruncatedInt(double d) {
    // NaN is the one value that differs from itself.
    if (!(d == d))
        return 0;
    // The bounds are tested before the cast because casting a double outside the int32 range is
    // undefined in C++. So 3.9 gives 3, -3.9 gives -3 and 1e10 gives INT32_MAX.
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

// The picture behind a drawImage or createPattern source: an Image's current
// picture, or a canvas's bitmap. False (with the exception pending) for any
// other value.
struct ImageSource {
    ZRK::SmartPtr<ZFImage> image;
    ZRK::SmartPtr<ZFBitmap> bitmap;
    bool found = false;
};

// Asks the image lookup first, then tries a canvas. Success does not promise a picture: a canvas
// without a view is found with an empty bitmap, so callers must still test both pointers.
bool FindImageSource(JSContext* cx, const char* name, JSObject* obj, ImageSource& source) {
    if (gImageLookup && gImageLookup(obj, source.image)) {
        source.found = true;
        return true;
    }
    if (ZepJSCanvas* canvas = ZepJSCanvas::FromObject(obj)) {
        if (ZFCanvasView* view = canvas->GetCanvasView())
            source.bitmap = view->GetBitmap();
        source.found = true;
        return true;
    }
    ZFString msg;
    msg.format("%s(): wrong type for parameter 1", name);
    return ZepJSThrowString(cx, msg);
}

} // namespace

// Arguments ---------------------------------------------------------------------------

bool ZepJSParseArgs(JSContext* cx, unsigned argc, const JS::Value* argv, const ZepJSArgSpec& spec,
                    ZepJSArgValue* out) {
    if (argc < spec.least || argc > spec.most) {
        if (!ZepJSCheckArgCountRange(cx, argc, spec.least, spec.most, spec.name))
            return false;
    }
    // The type codes are 0 string, 1 integer, 2 float, 3 double, 4 array, 5 object other than a
    // function, and 6 boolean. The caller's out array needs a slot for each argument read; slots
    // past argc keep their earlier contents. Conversion runs left to right and stops at the first
    // failure, with the exception pending.
    for (unsigned i = 0; i < argc && i < sizeof spec.types; ++i) {
        JS::HandleValue v = JS::HandleValue::fromMarkedLocation(&argv[i]);
        ZepJSArgValue& value = out[i];
        switch (spec.types[i]) {
        case 0:
            // The string is created in its slot before it is filled, so after success a caller may
            // dereference the slot of a required string argument without testing it.
            if (!ZepJSGetStringArg(cx, v, int(i) + 1, spec.name, value.string.emplace()))
                return false;
            break;
        case 1:
            value.integer = TruncatedInt(NumberOf(cx, v));
            break;
        case 2:
            value.f = static_cast<float>(NumberOf(cx, v));
            break;
        case 3:
            value.d = NumberOf(cx, v);
            break;
        case 6:
            // The value is truncated before it is compared with 0, so true and 2 count as true,
            // while 0.5 and text that is not a number count as false.
            value.boolean = TruncatedInt(NumberOf(cx, v)) != 0;
            break;
        case 4: {
            bool isArray = false;
            JSObject* obj = v.isObject() ? &v.toObject() : nullptr;
            if (obj) {
                // IsArrayObject takes a rooted handle and can itself fail, in which case its own
                // exception is passed on.
                JS::RootedObject rooted(cx, obj);
                if (!JS::IsArrayObject(cx, rooted, &isArray))
                    return false;
            }
            if (!isArray) {
                ZFString msg;
                msg.format("%s(): Expected array for parameter %d", spec.name, int(i) + 1);
                return ZepJSThrowString(cx, msg);
            }
            value.object = obj;
            break;
        }
        case 5:
            // Null is not an object to isObject, so it is refused here together with primitives
            // and functions.
            if (!v.isObject() || JS_ObjectIsFunction(&v.toObject())) {
                ZFString msg;
                msg.format("%s(): Object expected for parameter %d", spec.name, int(i) + 1);
                return ZepJSThrowString(cx, msg);
            }
            value.object = &v.toObject();
            break;
        default:
            break;
        }
    }
    return true;
}

// Canvas ------------------------------------------------------------------------------

const JSClass ZepJSCanvas::kClass = ZepJSClass<ZepJSCanvas, ZepJSView>::ClassRecord("Canvas");

// The rotation and registration rows carry ids of the view, not of the canvas. GetProperty and
// SetProperty below handle the tracking id alone, so these rows end up in ZepJSView.
const ZepJSPropDef ZepJSCanvas::kCanvasTable[] = {
    {"tracking", kZepJSString, ZepJSPropCode(kZepJSComputedFlag, kRowAttrs, kCanvasIdTracking)},
    {"rotation", kZepJSNumber, ZepJSPropCode(kZepJSComputedFlag, kRowAttrs, kViewIdRotation)},
    {"hRegistrationPoint", kZepJSInteger,
     ZepJSPropCode(kZepJSComputedFlag, kRowAttrs, kViewIdHRegistration)},
    {"vRegistrationPoint", kZepJSInteger,
     ZepJSPropCode(kZepJSComputedFlag, kRowAttrs, kViewIdVRegistration)},
    {nullptr, 0, 0},
};

const ZepJSPropDef* const ZepJSCanvas::kTables[] = {kViewTable, kCanvasTable, nullptr};

const JSFunctionSpec ZepJSCanvas::kCanvasMethods[] = {
    JS_FN("getContext", GetDrawingContext, 1, 0),
    JS_FS_END,
};

const JSFunctionSpec* const ZepJSCanvas::kMethodLists[] = {kViewMethods, kCanvasMethods, nullptr};

ZepJSCanvas::ZepJSCanvas(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
    auto* view = new ZFCanvasView(this);
    // SetView takes the reference; the plain pointer stays usable on the next line because the
    // view base now holds the view. The hook is given this object without a reference, so the
    // destructor has to remove it.
    SetView(ZRK::SmartPtr<ZFView>(view));
    view->SetDropHook(BitmapDropped, this);
}

// Cuts both plain links to this object. The view may outlive it and must not call the hook again,
// and a script may still hold the drawing object, which without a canvas turns its drawing methods
// into no-ops.
ZepJSCanvas::~ZepJSCanvas() {
    if (auto* view = GetCanvasView())
        view->SetDropHook(nullptr, nullptr);
    if (fDrawing) {
        fDrawing->DestroyGraphicsContext();
        fDrawing->SetCanvas(nullptr);
    }
}

bool ZepJSCanvas::Constructed(const JS::CallArgs& args) {
    if (!ZepJSPlaceNewView(GetContext(), args, this, "Canvas"))
        return false;
    SetDefaultName();
    return true;
}

bool ZepJSCanvas::IsInstance(JS::HandleValue v) {
    return FromValue(v) != nullptr;
}

ZepJSCanvas* ZepJSCanvas::FromValue(JS::HandleValue v) {
    return v.isObject() ? FromObject(&v.toObject()) : nullptr;
}

ZFString ZepJSCanvas::MakeDefaultName() {
    // One counter serves the whole process, so canvases of different windows draw from the same
    // series.
    static int counter = 0;
    return CountedName("canvas%03d", counter);
}

// The graphics context was made on the bitmap that is going away. Destroying it makes the next
// GetGraphicsContext build a fresh one on the current bitmap; line, brush and path settings held
// by the old context go with it.
void ZepJSCanvas::ViewHook() {
    if (fDrawing)
        fDrawing->DestroyGraphicsContext();
}

void ZepJSCanvas::BitmapDropped(void* self) {
    static_cast<ZepJSCanvas*>(self)->ViewHook();
}

bool ZepJSCanvas::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && id.toInt() == kCanvasIdTracking && fView)
        return ZepJSSetStringResult(
            GetContext(), ZFString(fView->GetTrackingMode() ? "opacity" : "rectangle"), vp);
    return ZepJSView::GetProperty(id, vp);
}

bool ZepJSCanvas::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && id.toInt() == kCanvasIdTracking && fView) {
        ZFString text = ZepJSValueToString(GetContext(), vp);
        // Just the exact text "rectangle" selects mode 0. Any other value, including null, which
        // converts to the empty string, selects opacity tracking.
        fView->SetTrackingMode(text == "rectangle" ? 0 : 1);
        return true;
    }
    return ZepJSView::SetProperty(id, vp);
}

// Returns the canvas's drawing object, making it on the first call. Later calls give the same
// script object for as long as it lives; its destructor clears fDrawing, so a call after that
// makes a new one. The kind must be exactly "2d", case included.
bool ZepJSCanvas::GetDrawingContext(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSCanvas* self = FromThis(cx, args);
    if (!self)
        return false;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getContext"))
        return false;
    ZFString kind;
    if (!ZepJSGetStringArg(cx, args[0], 1, "getContext", kind))
        return false;
    if (!(kind == "2d"))
        return ZepJSThrowString(cx, ZFString("getContext(): invalid parameter passed."));
    if (!self->fDrawing) {
        ZRK::SmartPtr<ZepJSCanvasContext> drawing = ZepJSCanvasContext::Make(cx);
        if (!drawing)
            return false;
        drawing->SetCanvas(self);
        // A plain pointer, because the reference belongs to the script object. The local smart
        // pointer covers the time until the object is stored in the return value.
        self->fDrawing = drawing.get();
    }
    args.rval().setObject(*self->fDrawing->GetScriptObject());
    return true;
}

// Drawing object ----------------------------------------------------------------------

const JSClass ZepJSCanvasContext::kClass =
    ZepJSClass<ZepJSCanvasContext, ZepJSBase>::ClassRecord("CanvasRenderingContext2D");

// No row is marked fresh or stored, so RowGet is handed the slot's value and can tell an assigned
// row from one still undefined.
const ZepJSBasePropSpec ZepJSCanvasContext::kTable[] = {
    {"lineWidth", kLineWidth, kRowAttrs},
    {"fillStyle", kFillStyle, kRowAttrs},
    {"strokeStyle", kStrokeStyle, kRowAttrs},
    {"lineCap", kLineCap, kRowAttrs},
    {"lineJoin", kLineJoin, kRowAttrs},
    {"miterLimit", kMiterLimit, kRowAttrs},
    {"globalCompositeOperation", kGlobalCompositeOperation, kRowAttrs},
    {"globalAlpha", kGlobalAlpha, kRowAttrs},
    {nullptr, 0, 0},
};

// The numbers become the length property of each function and check nothing. The counts are
// enforced by the argument spec in each method: drawImage shows 9 here but also takes 3 or 5.
const JSFunctionSpec ZepJSCanvasContext::kMethods[] = {
    JS_FN("fillRect", FillRect, 4, 0),
    JS_FN("strokeRect", StrokeRect, 4, 0),
    JS_FN("clearRect", ClearRect, 4, 0),
    JS_FN("fillEllipse", FillEllipse, 4, 0),
    JS_FN("strokeEllipse", StrokeEllipse, 4, 0),
    JS_FN("save", Save, 0, 0),
    JS_FN("restore", Restore, 0, 0),
    JS_FN("rotate", Rotate, 1, 0),
    JS_FN("translate", Translate, 2, 0),
    JS_FN("scale", Scale, 2, 0),
    JS_FN("createLinearGradient", CreateLinearGradient, 4, 0),
    JS_FN("createRadialGradient", CreateRadialGradient, 6, 0),
    JS_FN("createPattern", CreatePattern, 2, 0),
    JS_FN("beginPath", BeginPath, 0, 0),
    JS_FN("closePath", ClosePath, 0, 0),
    JS_FN("moveTo", MoveTo, 2, 0),
    JS_FN("lineTo", LineTo, 2, 0),
    JS_FN("bezierCurveTo", BezierCurveTo, 6, 0),
    JS_FN("quadraticCurveTo", QuadraticCurveTo, 4, 0),
    JS_FN("arcTo", ArcTo, 5, 0),
    JS_FN("arc", Arc, 6, 0),
    JS_FN("rect", Rect, 4, 0),
    JS_FN("ellipse", Ellipse, 4, 0),
    JS_FN("stroke", Stroke, 0, 0),
    JS_FN("fill", Fill, 0, 0),
    JS_FN("clip", Clip, 0, 0),
    JS_FN("drawImage", DrawImage, 9, 0),
    JS_FS_END,
};

void ZepJSCanvasContext::SetImageLookup(ImageLookup lookup) {
    gImageLookup = lookup;
}

ZepJSCanvasContext::ZepJSCanvasContext(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}

ZepJSCanvasContext::~ZepJSCanvasContext() {
    // The canvas is cleared only if it still points at this object, so a drawing object that has
    // been replaced cannot unlink its successor.
    if (fCanvas && fCanvas->GetDrawingObject() == this)
        fCanvas->SetDrawingObject(nullptr);
}

// Unlinks from both sides and drops the graphics context. After this the drawing methods return
// undefined without checking their arguments, and assigned rows no longer reach a context.
void ZepJSCanvasContext::Detach() {
    if (fCanvas && fCanvas->GetDrawingObject() == this)
        fCanvas->SetDrawingObject(nullptr);
    fCanvas = nullptr;
    fGraphics.reset();
}

// Setting the same canvas again keeps the graphics context and its state. Another canvas, or null,
// drops it, since it draws on the old canvas's bitmap. The canvas's own pointer back is not
// touched here; getContext sets it.
void ZepJSCanvasContext::SetCanvas(ZepJSCanvas* canvas) {
    if (canvas == fCanvas)
        return;
    fCanvas = canvas;
    fGraphics.reset();
}

// Makes the graphics context on first use and returns null without a canvas or view. The pointer
// lasts only until the bitmap is dropped or the canvas changes, so fetch it after anything that
// can run script code and do not keep it between calls.
ZFGraphicsContext* ZepJSCanvasContext::GetGraphicsContext() {
    if (!fGraphics) {
        ZFCanvasView* view = fCanvas ? fCanvas->GetCanvasView() : nullptr;
        if (!view)
            return nullptr;
        fGraphics = std::make_unique<ZFGraphicsContext>(view->GetBitmap());
    }
    return fGraphics.get();
}

void ZepJSCanvasContext::MarkForRedisplay() {
    if (ZFCanvasView* view = fCanvas ? fCanvas->GetCanvasView() : nullptr)
        view->SetNeedsDisplay(true);
}

// Rows: a row the script assigned reads back that value, as assigned; a row
// never assigned (its slot still undefined) reads the graphics context.
bool ZepJSCanvasContext::RowGet(int id, JS::MutableHandleValue vp) {
    // A value already in the slot is returned as the script wrote it, so lineCap set to "ROUND"
    // reads back in capitals although the context was given the matching enum.
    if (!vp.isUndefined())
        return true;
    ZFGraphicsContext* gc = GetGraphicsContext();
    if (!gc)
        return true;
    JSContext* cx = GetContext();
    switch (id) {
    case kLineWidth:
        vp.setDouble(gc->GetLineWidth());
        return true;
    case kFillStyle:
    case kStrokeStyle: {
        ZRK::SmartPtr<ZFBrush> brush = id == kFillStyle ? gc->GetFillBrush() : gc->GetStrokeBrush();
        // A gradient or pattern has no single colour, so a brush that is not solid reads as the
        // fixed colour below. This is reached only for a style the script never assigned.
        auto* solid = dynamic_cast<ZFSolidBrush*>(brush.get());
        return ZepJSSetStringResult(
            cx, ZepColorToString(solid ? solid->GetColor() : ZFColor(255, 0, 0, 0)), vp);
    }
    case kLineCap:
        // The remainder keeps the index inside the three names.
        return ZepJSSetStringResult(cx, ZFString(kCapNames[gc->GetLineCap() % 3]), vp);
    case kLineJoin:
        return ZepJSSetStringResult(cx, ZFString(kJoinNames[gc->GetLineJoin() % 3]), vp);
    case kMiterLimit:
        vp.setDouble(gc->GetMiterLimit());
        return true;
    case kGlobalCompositeOperation:
        return ZepJSSetStringResult(cx, ZFString(kCompositeNames[gc->GetCompositeOperation()]), vp);
    case kGlobalAlpha:
        vp.setDouble(gc->GetAlpha());
        return true;
    default:
        return true;
    }
}

// Applies a fill or stroke style from colour text, a gradient or a pattern. Numbers, null,
// undefined and functions are ignored without an error and leave the brush as it was; any other
// object throws.
bool ZepJSCanvasContext::SetStyle(JS::HandleValue v, bool fill) {
    JSContext* cx = GetContext();
    // The context may be fetched before the text conversion because v is already a string there,
    // so no valueOf or toString of a script runs in between.
    ZFGraphicsContext* gc = GetGraphicsContext();
    if (v.isString()) {
        ZFColor color;
        ZepParseColor(color, ZepJSValueToString(cx, v));
        if (gc) {
            if (fill)
                gc->SetFillColor(color);
            else
                gc->SetStrokeColor(color);
        }
        return true;
    }
    if (!v.isObject() || JS_ObjectIsFunction(&v.toObject()))
        return true;
    ZRK::SmartPtr<ZFBrush> brush;
    JSObject* obj = &v.toObject();
    if (auto* gradient = ZepJSCanvasGradient::FromObject(obj)) {
        brush = gradient->GetGradient();
    } else if (auto* pattern = ZepJSCanvasPattern::FromObject(obj)) {
        brush = pattern->GetPattern();
        // A pattern without a picture paints nothing.
        if (!brush)
            brush = ZFSolidBrush::Make(ZFColor(0, 0, 0, 0));
    } else {
        return ZepJSThrowString(
            cx, ZFString(fill ? "fillStyle: invalid parameter" : "strokeStyle: invalid parameter"));
    }
    // The type checks come before this test, so a wrong object throws even when there is no
    // graphics context to set.
    if (gc) {
        if (fill)
            gc->SetFillBrush(brush);
        else
            gc->SetStrokeBrush(brush);
    }
    return true;
}

// Passes an assigned value on to the graphics context. Failures of text conversion are returned to
// the script, while a name that matches nothing returns true and leaves the context unchanged.
bool ZepJSCanvasContext::RowSet(int id, JS::MutableHandleValue vp) {
    JSContext* cx = GetContext();
    // Without a canvas the value is only kept.
    if (!fCanvas)
        return true;
    switch (id) {
    case kLineWidth: {
        // Converted before the graphics context is taken: a valueOf may resize
        // the canvas, which destroys the context.
        double width = NumberOf(cx, vp);
        if (ZFGraphicsContext* gc = GetGraphicsContext())
            gc->SetLineWidth(static_cast<float>(width));
        return true;
    }
    case kFillStyle:
    case kStrokeStyle:
        return SetStyle(vp, id == kFillStyle);
    case kLineCap:
    case kLineJoin: {
        ZFString text;
        if (!ZepJSPropertyToString(cx, vp, id == kLineCap ? "lineCap" : "lineJoin", text))
            return false;
        const char* const* names = id == kLineCap ? kCapNames : kJoinNames;
        for (int i = 0; i < 3; ++i) {
            // Case does not matter here: "Round" matches index 1 for both caps and joins.
            if (strcasecmp(text.c_str(), names[i]) == 0) {
                if (ZFGraphicsContext* gc = GetGraphicsContext()) {
                    // The name tables run in the order of the context's enums.
                    if (id == kLineCap)
                        gc->SetLineCap(static_cast<ZFGraphicsContext::LineCap>(i));
                    else
                        gc->SetLineJoin(static_cast<ZFGraphicsContext::LineJoin>(i));
                }
                break;
            }
        }
        return true;
    }
    case kMiterLimit: {
        // Limits below 1 are raised to 1. Text that is not a number converts to 0 and so also ends
        // as 1.
        double limit = NumberOf(cx, vp);
        if (ZFGraphicsContext* gc = GetGraphicsContext())
            gc->SetMiterLimit(static_cast<float>(limit < 1 ? 1 : limit));
        return true;
    }
    case kGlobalCompositeOperation: {
        ZFString text;
        if (!ZepJSPropertyToString(cx, vp, "globalCompositeOperation", text))
            return false;
        // The bound is the length of kCompositeNames, and the index found is the enum value, so
        // the table's order and length must change together with the enum. Unlike caps and joins
        // the match is exact: "XOR" finds nothing.
        for (int i = 0; i < 12; ++i) {
            if (strcmp(text.c_str(), kCompositeNames[i]) == 0) {
                if (ZFGraphicsContext* gc = GetGraphicsContext())
                    gc->SetCompositeOperation(
                        static_cast<ZFGraphicsContext::CompositeOperation>(i));
                break;
            }
        }
        return true;
    }
    case kGlobalAlpha: {
        double alpha = NumberOf(cx, vp);
        if (ZFGraphicsContext* gc = GetGraphicsContext())
            gc->SetAlpha(static_cast<float>(alpha));
        return true;
    }
    default:
        return true;
    }
}

// Methods -----------------------------------------------------------------------------

namespace {

// Least and most are both 0, so any argument at all is an error.
constexpr ZepJSArgSpec kNoArgs(const char* name) {
    return {name, 0, 0, {}};
}
// Least and most are the same, so exactly count arguments are required. The list holds nine float
// codes, enough for the longest call; the entries past count are not reached.
constexpr ZepJSArgSpec kFloats(const char* name, uint8_t count) {
    return {name, count, count, {2, 2, 2, 2, 2, 2, 2, 2, 2}};
}

// The common start of a drawing method: the drawing object behind `this`
// (not one: the class's error; one without a canvas: do nothing), its
// arguments read, the graphics context made.
template <int N> struct Call {
    // Construction ends in one of three states. With self set, the method may run and gc is valid.
    // With self null and ok true, it does nothing and returns success. With self null and ok
    // false, an exception is pending and must be passed on by returning ok.
    JS::CallArgs args;
    ZepJSCanvasContext* self = nullptr;
    ZFGraphicsContext* gc = nullptr;
    // N must be at least the spec's largest count, since the parser writes one slot per argument.
    // A method without arguments still gets one slot, as C++ has no arrays of length zero.
    ZepJSArgValue v[N > 0 ? N : 1];
    bool ok = true;

    Call(JSContext* cx, unsigned argc, JS::Value* vp, const ZepJSArgSpec& spec)
        : args(JS::CallArgsFromVp(argc, vp)) {
        args.rval().setUndefined();
        self = ZepJSCanvasContext::FromThis(cx, args);
        if (!self) {
            ok = false;
            return;
        }
        // This comes before the arguments are read, so a detached drawing object does not complain
        // about a wrong count or type.
        if (!self->GetCanvas()) {
            self = nullptr;
            return;
        }
        // Reading arguments can run a script's valueOf, which may resize or detach the canvas. The
        // graphics context is therefore fetched afterwards; fetched earlier, it could point to a
        // destroyed one.
        if (!ZepJSParseArgs(cx, argc, args.array(), spec, v)) {
            ok = false;
            self = nullptr;
            return;
        }
        gc = self->GetGraphicsContext();
        if (!gc)
            self = nullptr;
    }
    explicit operator bool() const { return self != nullptr; }
    ZFRect RectArg() const { return ZFRect(v[0].f, v[1].f, v[2].f, v[3].f); }
};

} // namespace

// Generates a method taking x, y, width and height: the C++ method name, the name used in error
// messages and the graphics context operation to call. Each of these paints at once, so each marks
// the view.
#define ZEP_CANVAS_RECT_METHOD(Name, text, Operation)                                              \
    bool ZepJSCanvasContext::Name(JSContext* cx, unsigned argc, JS::Value* vp) {                   \
        static constexpr ZepJSArgSpec kSpec = kFloats(text, 4);                                    \
        Call<4> call(cx, argc, vp, kSpec);                                                         \
        if (call) {                                                                                \
            call.gc->Operation(call.RectArg());                                                    \
            call.self->MarkForRedisplay();                                                         \
        }                                                                                          \
        return call.ok;                                                                            \
    }

ZEP_CANVAS_RECT_METHOD(FillRect, "fillRect", FillRect)
ZEP_CANVAS_RECT_METHOD(StrokeRect, "strokeRect", StrokeRect)
ZEP_CANVAS_RECT_METHOD(ClearRect, "clearRect", ClearRect)
ZEP_CANVAS_RECT_METHOD(FillEllipse, "fillEllipse", FillEllipse)
ZEP_CANVAS_RECT_METHOD(StrokeEllipse, "strokeEllipse", StrokeEllipse)

#undef ZEP_CANVAS_RECT_METHOD

bool ZepJSCanvasContext::Save(JSContext* cx, unsigned argc, JS::Value* vp) {
    // Saving and restoring change the context's state and no pixels, so neither asks for a
    // redisplay; the same holds for the transform, path and clip methods.
    static constexpr ZepJSArgSpec kSpec = kNoArgs("save");
    Call<0> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->SaveState();
    return call.ok;
}

bool ZepJSCanvasContext::Restore(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kNoArgs("restore");
    Call<0> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->RestoreState();
    return call.ok;
}

bool ZepJSCanvasContext::Rotate(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("rotate", 1);
    Call<1> call(cx, argc, vp, kSpec);
    // A script angle of 1.5708, a quarter turn, becomes about 90 degrees.
    if (call)
        call.gc->Rotate(static_cast<float>(call.v[0].f * kRadiansToDegrees));
    return call.ok;
}

bool ZepJSCanvasContext::Translate(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("translate", 2);
    Call<2> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->Translate(call.v[0].f, call.v[1].f);
    return call.ok;
}

bool ZepJSCanvasContext::Scale(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("scale", 2);
    Call<2> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->Scale(call.v[0].f, call.v[1].f);
    return call.ok;
}

namespace {

// Wraps a gradient in a new script object and returns it. The wrapper's smart pointer lasts until
// the object is in the return value, which then keeps it reachable.
bool ReturnGradient(JSContext* cx, const JS::CallArgs& args,
                    const ZRK::SmartPtr<ZFGradient>& gradient) {
    ZRK::SmartPtr<ZepJSCanvasGradient> wrapper = ZepJSCanvasGradient::Make(cx);
    if (!wrapper)
        return false;
    wrapper->SetGradient(gradient);
    args.rval().setObject(*wrapper->GetScriptObject());
    return true;
}

} // namespace

bool ZepJSCanvasContext::CreateLinearGradient(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("createLinearGradient", 4);
    Call<4> call(cx, argc, vp, kSpec);
    // Although a gradient does not touch the bitmap, it is still made only when the drawing object
    // has a canvas and a graphics context; otherwise the script gets undefined.
    if (!call)
        return call.ok;
    const ZepJSArgValue* v = call.v;
    return ReturnGradient(cx, call.args, ZFLinearGradient::Create(v[0].f, v[1].f, v[2].f, v[3].f));
}

bool ZepJSCanvasContext::CreateRadialGradient(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("createRadialGradient", 6);
    Call<6> call(cx, argc, vp, kSpec);
    if (!call)
        return call.ok;
    const ZepJSArgValue* v = call.v;
    return ReturnGradient(cx, call.args,
                          ZFRadialGradient::Create(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f));
}

// Builds a pattern object from an image or canvas and a repetition word. The source is checked
// before the word, so when both are wrong the script sees the error for parameter 1.
bool ZepJSCanvasContext::CreatePattern(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = {"createPattern", 2, 2, {5, 0}};
    Call<2> call(cx, argc, vp, kSpec);
    if (!call)
        return call.ok;
    ImageSource source;
    if (!FindImageSource(cx, "createPattern", call.v[0].object, source))
        return false;
    const ZFString& repetition = *call.v[1].string;
    // The mode works as two bits: 1 repeats across, 2 repeats down, 3 does both and 0 neither.
    int mode = 0;
    if (repetition == "repeat")
        mode = 3;
    else if (repetition == "repeat-x")
        mode = 1;
    else if (repetition == "repeat-y")
        mode = 2;
    else if (!(repetition == "no-repeat"))
        return ZepJSThrowString(cx, ZFString("createPattern(): parameter 2 invalid"));
    ZRK::SmartPtr<ZFImage> image = source.image;
    // A canvas lends a copy of its picture as it is now.
    if (!image && source.bitmap) {
        // An image is used directly, but a canvas can be drawn on later, so its pixels are copied.
        // If the copy fails, image stays null.
        if (ZRK::SmartPtr<ZFBitmap> copy = ZFBitmap::Copy(*source.bitmap))
            image = ZRK::SmartPtr<ZFImage>(new ZFImage(copy));
    }
    ZRK::SmartPtr<ZepJSCanvasPattern> wrapper = ZepJSCanvasPattern::Make(cx);
    if (!wrapper)
        return false;
    // Without a picture the wrapper is still returned, holding a null pattern, which SetStyle
    // replaces with a brush that paints nothing.
    wrapper->SetPattern(image ? ZFPattern::Create(image, mode) : nullptr);
    call.args.rval().setObject(*wrapper->GetScriptObject());
    return true;
}

bool ZepJSCanvasContext::BeginPath(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kNoArgs("beginPath");
    Call<0> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->BeginPath();
    return call.ok;
}

bool ZepJSCanvasContext::ClosePath(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kNoArgs("closePath");
    Call<0> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->ClosePath();
    return call.ok;
}

bool ZepJSCanvasContext::MoveTo(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("moveTo", 2);
    Call<2> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->MoveTo(call.v[0].f, call.v[1].f);
    return call.ok;
}

bool ZepJSCanvasContext::LineTo(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("lineTo", 2);
    Call<2> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->LineTo(call.v[0].f, call.v[1].f);
    return call.ok;
}

bool ZepJSCanvasContext::BezierCurveTo(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("bezierCurveTo", 6);
    Call<6> call(cx, argc, vp, kSpec);
    if (call) {
        const ZepJSArgValue* v = call.v;
        call.gc->CurveTo(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f);
    }
    return call.ok;
}

bool ZepJSCanvasContext::QuadraticCurveTo(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("quadraticCurveTo", 4);
    Call<4> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->QuadCurveTo(call.v[0].f, call.v[1].f, call.v[2].f, call.v[3].f);
    return call.ok;
}

bool ZepJSCanvasContext::ArcTo(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("arcTo", 5);
    Call<5> call(cx, argc, vp, kSpec);
    if (call) {
        const ZepJSArgValue* v = call.v;
        call.gc->ArcTo(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f);
    }
    return call.ok;
}

bool ZepJSCanvasContext::Arc(JSContext* cx, unsigned argc, JS::Value* vp) {
    // The sixth argument is required: leaving out the direction flag is an argument count error,
    // not a default.
    static constexpr ZepJSArgSpec kSpec = {"arc", 6, 6, {2, 2, 2, 2, 2, 6}};
    Call<6> call(cx, argc, vp, kSpec);
    if (call) {
        const ZepJSArgValue* v = call.v;
        // The two angles are turned into degrees, so 0 and 3.14159 become 0 and about 180. The
        // flag is passed on inverted: a script's false arrives as true.
        call.gc->AddArc(v[0].f, v[1].f, v[2].f, static_cast<float>(v[3].f * kRadiansToDegrees),
                        static_cast<float>(v[4].f * kRadiansToDegrees), !v[5].boolean);
    }
    return call.ok;
}

bool ZepJSCanvasContext::Rect(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("rect", 4);
    Call<4> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->AddRect(call.RectArg());
    return call.ok;
}

bool ZepJSCanvasContext::Ellipse(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kFloats("ellipse", 4);
    Call<4> call(cx, argc, vp, kSpec);
    if (call) {
        ZFRect rect = call.RectArg();
        // An ellipse without width or height adds nothing to the path. Negative sizes pass this
        // test and go on to the context.
        if (rect.size.width != 0 && rect.size.height != 0)
            call.gc->AddEllipseInRect(rect);
    }
    return call.ok;
}

bool ZepJSCanvasContext::Stroke(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kNoArgs("stroke");
    Call<0> call(cx, argc, vp, kSpec);
    if (call) {
        // The path is not reset here; scripts start a new one with beginPath.
        call.gc->Stroke();
        call.self->MarkForRedisplay();
    }
    return call.ok;
}

bool ZepJSCanvasContext::Fill(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kNoArgs("fill");
    Call<0> call(cx, argc, vp, kSpec);
    if (call) {
        call.gc->Fill();
        call.self->MarkForRedisplay();
    }
    return call.ok;
}

bool ZepJSCanvasContext::Clip(JSContext* cx, unsigned argc, JS::Value* vp) {
    static constexpr ZepJSArgSpec kSpec = kNoArgs("clip");
    Call<0> call(cx, argc, vp, kSpec);
    if (call)
        call.gc->Clip();
    return call.ok;
}

// Draws an image or canvas at a point (3 arguments), into a rectangle (5), or from a source
// rectangle into a rectangle (9). It works on cairo directly and leaves the clip, transform,
// source and path of the graphics context as they were. A picture that cannot be drawn is skipped
// without an error.
bool ZepJSCanvasContext::DrawImage(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSCanvasContext* self = FromThis(cx, args);
    if (!self)
        return false;
    if (!self->GetCanvas())
        return true;
    // The spec below accepts any count from 3 to 9, so 4, 6, 7 and 8 have to be refused here. The
    // canvas test above comes first so that a detached object stays silent, as in the other
    // methods.
    if (argc != 3 && argc != 5 && argc != 9)
        return ZepJSThrowString(cx, ZFString("drawImage(): invalid number of parameters."));
    static constexpr ZepJSArgSpec kSpec = {"drawImage", 3, 9, {5, 2, 2, 2, 2, 2, 2, 2, 2}};
    Call<9> call(cx, argc, vp, kSpec);
    if (!call)
        return call.ok;
    ImageSource source;
    if (!FindImageSource(cx, "drawImage", call.v[0].object, source))
        return false;

    cairo_surface_t* surface = nullptr;
    ZRK::SmartPtr<ZFBitmap> copy;
    float width = 0, height = 0;
    if (source.image) {
        surface = source.image->GetCairoSurface();
        width = static_cast<float>(source.image->GetWidth());
        height = static_cast<float>(source.image->GetHeight());
    } else if (source.bitmap) {
        // A canvas drawn into itself reads from a copy of its picture.
        ZFCanvasView* own = call.self->GetCanvas()->GetCanvasView();
        if (own && own->HasBitmap() && own->GetBitmap().get() == source.bitmap.get()) {
            // Cairo gives no defined result when a surface is both source and target. If the copy
            // fails, the source becomes null and the call ends quietly at the surface test below.
            copy = ZFBitmap::Copy(*source.bitmap);
            source.bitmap = copy;
        }
        if (source.bitmap)
            surface = source.bitmap->GetCairoSurface(true);
        if (source.bitmap) {
            width = static_cast<float>(source.bitmap->GetWidth());
            height = static_cast<float>(source.bitmap->GetHeight());
        }
    }
    const ZepJSArgValue* v = call.v;
    // The defaults take the whole picture at its own size. Both branches below set dx and dy,
    // which have no default.
    float sx = 0, sy = 0, sw = width, sh = height, dx, dy, dw = width, dh = height;
    if (argc == 9) {
        // In the long form the source rectangle comes before the target; in the others the
        // arguments after the picture describe the target.
        sx = v[1].f, sy = v[2].f, sw = v[3].f, sh = v[4].f;
        dx = v[5].f, dy = v[6].f, dw = v[7].f, dh = v[8].f;
    } else {
        dx = v[1].f, dy = v[2].f;
        if (argc == 5)
            dw = v[3].f, dh = v[4].f;
    }
    cairo_t* cr = call.gc->GetCairoContext();
    // Zero target sizes must leave here because the matrix below divides by them.
    if (!cr || !surface || call.gc->GetAlpha() == 0 || dw == 0 || dh == 0)
        return true;
    // A rectangle that is not finite, or a source that maps to nothing, has no
    // picture to give; handed to cairo it would stop all drawing on the canvas.
    for (float n : {sx, sy, sw, sh, dx, dy, dw, dh}) {
        if (!std::isfinite(n))
            return true;
    }
    cairo_matrix_t matrix;
    // A cairo pattern matrix maps from the target to the picture, so the scale is source over
    // target. With sx 10, sw 100 and dw 50 the scale is 2: target x 0 reads picture x 10 and
    // target x 50 reads 110. A negative dw makes the scale negative and mirrors the picture.
    cairo_matrix_init(&matrix, double(sw) / dw, 0, 0, double(sh) / dh, sx, sy);
    // The inverse is wanted only for its status: a source width or height of 0 cannot be inverted.
    // It is worked out on a copy because cairo overwrites the matrix it is given.
    cairo_matrix_t inverse = matrix;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return true;
    // The clip takes the current path: the script's path is put back after.
    cairo_path_t* path = cairo_has_current_point(cr) ? cairo_copy_path(cr) : nullptr;
    // Save and restore cover the clip, translation and source set below. In cairo they do not
    // cover the current path, which is why the path is copied separately.
    cairo_save(cr);
    // Without this the script's unfinished path would be joined with the rectangle and widen the
    // clip.
    cairo_new_path(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BEST);
    // Moves the origin to the target corner, which the matrix counts from. It must come before
    // cairo_set_source, since cairo fixes the pattern to the user space in force at that call.
    cairo_translate(cr, dx, dy);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    // Releases the reference from creation; the context held its own while the pattern was its
    // source.
    cairo_pattern_destroy(pattern);
    if (path) {
        // The copied path is in user coordinates, so it is appended after cairo_restore, when the
        // transform it was copied under is back. Adding it before would shift it by dx and dy.
        cairo_new_path(cr);
        cairo_append_path(cr, path);
        cairo_path_destroy(path);
    }
    call.self->MarkForRedisplay();
    return true;
}

// Gradients and patterns --------------------------------------------------------------

const JSClass ZepJSCanvasGradient::kClass =
    ZepJSClass<ZepJSCanvasGradient, ZepJSBase>::ClassRecord("CanvasGradient");
// Just the end marker: a gradient has no properties, and scripts work on it through addColorStop.
const ZepJSBasePropSpec ZepJSCanvasGradient::kTable[] = {{nullptr, 0, 0}};
const JSFunctionSpec ZepJSCanvasGradient::kMethods[] = {
    JS_FN("addColorStop", AddColorStop, 2, 0),
    JS_FS_END,
};

// Does not use Call, because a gradient has no link to a canvas and can take stops after its
// canvas is gone.
bool ZepJSCanvasGradient::AddColorStop(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSCanvasGradient* self = FromThis(cx, args);
    if (!self)
        return false;
    static constexpr ZepJSArgSpec kSpec = {"addColorStop", 2, 2, {2, 0}};
    ZepJSArgValue v[2];
    if (!ZepJSParseArgs(cx, argc, args.array(), kSpec, v))
        return false;
    ZFColor color;
    ZepParseColor(color, *v[1].string);
    // The arguments are checked first, so a wrong count or type throws even on a wrapper that
    // holds no gradient.
    if (self->fGradient)
        self->fGradient->AddColorStop(v[0].f, color);
    return true;
}

const JSClass ZepJSCanvasPattern::kClass =
    ZepJSClass<ZepJSCanvasPattern, ZepJSBase>::ClassRecord("CanvasPattern");
// A pattern has no properties either; a script uses it by assigning it to fillStyle or
// strokeStyle, where SetStyle takes out the brush.
const ZepJSBasePropSpec ZepJSCanvasPattern::kTable[] = {{nullptr, 0, 0}};
