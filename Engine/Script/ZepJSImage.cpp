/*
 * Backs script Image objects with a ZFImageView that the constructor makes and stores in the view
 * base. Property reads and writes arrive in GetProperty and SetProperty by row id and go to that
 * view; ids without a case here, or a missing view, fall through to ZepJSView. The methods fade,
 * slide and moveTo convert their arguments, let the host update, then start the animation. In the
 * other direction the view calls back through ZFImageViewOwner for loaders, widget images and
 * logging, which go on to the owning host or the script context when there is one.
 */
#include "ZepJSImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "ZFColorText.h"
#include "ZFContainerView.h"
#include "ZFFileUtils.h"
#include "ZFLogger.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"
#include "ZepJSWindow.h"
#include "ZepTextValues.h"

namespace {

constexpr int32_t kRowAttrs = kZepJSEnumerate | kZepJSPermanent;
constexpr int32_t kReadOnlyAttrs = kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent;

// Rows that reflect the view's state are computed.
constexpr int32_t Computed(int32_t id) {
    return ZepJSPropCode(kZepJSComputedFlag, kRowAttrs, id);
}
constexpr int32_t ComputedReadOnly(int32_t id) {
    return ZepJSPropCode(kZepJSComputedFlag, kReadOnlyAttrs, id);
}

// In tenths of a second, so 10 is one second.
constexpr int32_t kDefaultDuration = 10;

// The position in this list is the view's tile origin number: the getter indexes it with that
// number and the setter stores the index of the matching word. Reordering the words would change
// what both mean.
const char* const kTileOrigins[] = {"topLeft", "topRight", "bottomLeft", "bottomRight"};

// The duration argument of fade, slide and moveTo, in tenths of a second:
// read only when exactly three arguments are given.
int32_t DurationArg(JSContext* cx, const JS::CallArgs& args) {
    if (args.length() != 3)
        return kDefaultDuration;
    // NaN has to be caught before the clamp, which would let it through to an integer cast that is
    // undefined for it. Other values are limited to 1 to 100 and cut to whole tenths: 2.7 gives 2,
    // and 500 gives 100, which is ten seconds.
    double d = 0;
    ZepJSValueToNumber(cx, args[2], d);
    if (std::isnan(d))
        return 1;
    return static_cast<int32_t>(std::clamp(d, 1.0, 100.0));
}

// Turns NaN into 0, so text that is no number counts as zero. Infinities pass through; callers
// that need a range clamp the result themselves.
double NumberArg(JSContext* cx, JS::HandleValue v) {
    double d = 0;
    ZepJSValueToNumber(cx, v, d);
    return std::isnan(d) ? 0 : d;
}

// Null means no path. Without the early return it would be converted like other values and become
// the text "null".
ZFString PathValue(JSContext* cx, JS::HandleValue v) {
    if (v.isNull())
        return ZFString();
    return ZepJSToPlatformPath(ZepJSValueToString(cx, v));
}

} // namespace

// The first three rows carry view ids, so they have no case in this class and are served by
// ZepJSView. onImageLoaded is the one row here without the computed flag, and it too goes to the
// base. The row with a null name ends the table.
const ZepJSPropDef ZepJSImage::kTable[] = {
    {"rotation", kZepJSNumber, Computed(kViewIdRotation)},
    {"hRegistrationPoint", kZepJSInteger, Computed(kViewIdHRegistration)},
    {"vRegistrationPoint", kZepJSInteger, Computed(kViewIdVRegistration)},
    {"tracking", kZepJSString, Computed(kImageIdTracking)},
    {"src", kZepJSPath, Computed(kImageIdSrc)},
    {"srcWidth", kZepJSInteger, ComputedReadOnly(kImageIdSrcWidth)},
    {"srcHeight", kZepJSInteger, ComputedReadOnly(kImageIdSrcHeight)},
    {"useFileIcon", kZepJSBoolean, Computed(kImageIdUseFileIcon)},
    {"clipRect", kZepJSString, Computed(kImageIdClipRect)},
    {"colorize", kZepJSString, Computed(kImageIdColorize)},
    {"fillMode", kZepJSString, Computed(kImageIdFillMode)},
    {"hslAdjustment", kZepJSString, Computed(kImageIdHSLAdjustment)},
    {"hslTinting", kZepJSString, Computed(kImageIdHSLTinting)},
    {"tileOrigin", kZepJSString, Computed(kImageIdTileOrigin)},
    {"loadingSrc", kZepJSPath, Computed(kImageIdLoadingSrc)},
    {"missingSrc", kZepJSPath, Computed(kImageIdMissingSrc)},
    {"remoteAsync", kZepJSBoolean, Computed(kImageIdRemoteAsync)},
    {"onImageLoaded", kZepJSHandler, ZepJSPropCode(0, kRowAttrs, kImageIdOnImageLoaded)},
    {nullptr, 0, 0},
};

// Rows of both tables arrive at the same GetProperty and SetProperty, so an image row id must
// differ from the view's ids. The null pointer ends the list.
const ZepJSPropDef* const ZepJSImage::kTables[] = {ZepJSView::kViewTable, ZepJSImage::kTable,
                                                   nullptr};

const JSClass ZepJSImage::kClass = ZepJSClass<ZepJSImage, ZepJSView>::ClassRecord("Image");

const JSFunctionSpec ZepJSImage::kImageMethods[] = {
    JS_FN("fade", Fade, 2, 0),           JS_FN("slide", SlideMethod, 2, 0),
    JS_FN("moveTo", MoveToMethod, 2, 0), JS_FN("reload", ReloadMethod, 0, 0),
    JS_FN("resize", Resize, 2, 0),       JS_FS_END,
};

const JSFunctionSpec* const ZepJSImage::kMethodLists[] = {kViewMethods, kImageMethods, nullptr};

// The view receives this object as its ZFImageViewOwner, so its loading and logging requests come
// back to the overrides below.
ZepJSImage::ZepJSImage(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
    // Made with its owner, as every view is: the widget's hit testing, and
    // in widgets older than 4.0 a stacking order still to be given.
    SetView(ZRK::SmartPtr<ZFView>(new ZFImageView(this)));
}

bool ZepJSImage::Constructed(const JS::CallArgs& args) {
    return ZepJSPlaceNewView(GetContext(), args, this, "Image");
}

ZFString ZepJSImage::MakeDefaultName() {
    // One counter serves all images in the process, not one per widget. The number is padded to
    // three digits and simply grows longer after 999.
    static int counter = 0;
    return CountedName("image%03d", counter);
}

// Rows -----------------------------------------------------------------------------

bool ZepJSImage::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    // Without a view the image rows cannot be answered here, so the base decides what such a read
    // gives.
    ZFImageView* view = GetImageView();
    if (!id.isInt() || !view)
        return ZepJSView::GetProperty(id, vp);
    JSContext* cx = GetContext();
    // Returns false when the string cannot be allocated, which tells the script engine that the
    // read failed.
    auto setString = [&](const ZFString& text) {
        JSString* s = JS_NewStringCopyZ(cx, text.c_str());
        if (!s)
            return false;
        vp.setString(s);
        return true;
    };
    switch (id.toInt()) {
    case kImageIdTracking:
        return setString(ZFString(view->GetTrackingMode() == 0 ? "rectangle" : "opacity"));
    case kImageIdSrc:
        return setString(view->GetSrc());
    case kImageIdSrcWidth:
        // The size is cut to a whole number, not rounded: a natural width of 100.5 reads as 100.
        vp.setInt32(static_cast<int32_t>(view->GetNaturalSize().width));
        return true;
    case kImageIdSrcHeight:
        vp.setInt32(static_cast<int32_t>(view->GetNaturalSize().height));
        return true;
    case kImageIdUseFileIcon:
        vp.setBoolean(view->GetUseFileIcon());
        return true;
    case kImageIdClipRect: {
        ZFRect r;
        // An image without a clip reads as empty text, and writing empty text back clears the
        // clip, so the value survives a round trip. A clip at the origin, 64 wide and 32 high,
        // reads as "0, 0, 64, 32".
        if (!view->GetClipRect(r))
            return setString(ZFString());
        ZFString text;
        text.format("%g, %g, %g, %g", r.origin.x, r.origin.y, r.size.width, r.size.height);
        return setString(text);
    }
    case kImageIdColorize: {
        ZFColor color;
        // No colorizing reads as null, unlike clipRect, which reads as empty text when unset.
        if (!view->GetColorize(color)) {
            vp.setNull();
            return true;
        }
        return setString(ZepColorToString(color));
    }
    case kImageIdFillMode:
        return setString(
            ZFString(view->GetFillMode() == ZFImageView::kFillTile ? "tile" : "stretch"));
    case kImageIdHSLAdjustment:
        return setString(ZepHSLToString(view->GetHSLAdjustment()));
    case kImageIdHSLTinting: {
        ZFHSLValue hsl;
        if (!view->GetHSLTinting(hsl)) {
            vp.setNull();
            return true;
        }
        return setString(ZepHSLToString(hsl));
    }
    case kImageIdTileOrigin:
        // The clamp keeps an origin outside 0 to 3 from indexing past the list of words.
        return setString(ZFString(kTileOrigins[std::clamp(view->GetTileOrigin(), 0, 3)]));
    case kImageIdLoadingSrc:
        return setString(view->GetLoadingSrc());
    case kImageIdMissingSrc:
        return setString(view->GetMissingSrc());
    case kImageIdRemoteAsync:
        vp.setBoolean(view->GetRemoteAsync());
        return true;
    default:
        return ZepJSView::GetProperty(id, vp);
    }
}

bool ZepJSImage::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    ZFImageView* view = GetImageView();
    if (!id.isInt() || !view)
        return ZepJSView::SetProperty(id, vp);
    JSContext* cx = GetContext();
    switch (id.toInt()) {
    case kImageIdTracking:
        // The comparison is exact and case-sensitive. Only "rectangle" selects mode 0; all other
        // text selects mode 1 and reads back as "opacity".
        view->SetTrackingMode(ZepJSValueToString(cx, vp) == ZFString("rectangle") ? 0 : 1);
        return true;
    case kImageIdSrc:
        view->SetSrc(PathValue(cx, vp));
        return true;
    // A write to either size is accepted and dropped, without reaching the base class.
    case kImageIdSrcWidth:
    case kImageIdSrcHeight:
        return true;
    case kImageIdUseFileIcon:
        // The value goes through its text form, so a script's true and the string "true" are
        // parsed alike.
        view->SetUseFileIcon(ZepParseBoolString(ZepJSValueToString(cx, vp)));
        return true;
    case kImageIdClipRect: {
        ZFString text;
        ZFRect rect;
        if (ZepJSGetStringValue(cx, vp, text) && !text.empty() && ZepParseRect(rect, text))
            view->SetClipRect(rect);
        else
            view->ClearClipRect();
        // Converting an object can run script that throws. The exception must be cleared because
        // this row still returns true, and the engine expects no pending exception after a
        // success.
        ZepJSClearException(cx, "a clip text that does not convert clears the clip, as an empty "
                                "one does");
        return true;
    }
    case kImageIdColorize: {
        // Null, undefined and empty text all hand the view this transparent black.
        ZFColor color(0, 0, 0, 0);
        if (!vp.isNullOrUndefined()) {
            ZFString text = ZepJSValueToString(cx, vp);
            if (!text.empty())
                ZepParseColor(color, text);
        }
        view->SetColorize(color);
        return true;
    }
    case kImageIdFillMode: {
        // Case does not matter here, and a word other than these two leaves the current mode in
        // place.
        ZFString text = ZepJSValueToString(cx, vp);
        if (strcasecmp(text.c_str(), "stretch") == 0)
            view->SetFillMode(ZFImageView::kFillStretch);
        else if (strcasecmp(text.c_str(), "tile") == 0)
            view->SetFillMode(ZFImageView::kFillTile);
        return true;
    }
    case kImageIdHSLAdjustment: {
        // Null resets the adjustment to three zeros, while text that does not parse leaves the old
        // adjustment alone. The tinting row below differs: there, unparsable text clears the
        // value.
        ZFHSLValue hsl(0, 0, 0);
        if (!vp.isNull() && !ZepParseHSL(hsl, ZepJSValueToString(cx, vp)))
            return true;
        view->SetHSLAdjustment(hsl);
        return true;
    }
    case kImageIdHSLTinting: {
        ZFHSLValue hsl;
        // Null, undefined, empty and unparsable text all end at the null pointer, which removes
        // the tinting.
        ZFString text = vp.isNullOrUndefined() ? ZFString() : ZepJSValueToString(cx, vp);
        if (!text.empty() && ZepParseHSL(hsl, text))
            view->SetHSLTinting(&hsl);
        else
            view->SetHSLTinting(nullptr);
        return true;
    }
    case kImageIdTileOrigin: {
        ZFString text = ZepJSValueToString(cx, vp);
        // Text that matches no word leaves the origin unchanged. "BottomLeft" matches index 2,
        // since case is ignored.
        for (int32_t i = 0; i < 4; ++i)
            if (strcasecmp(text.c_str(), kTileOrigins[i]) == 0)
                view->SetTileOrigin(i);
        return true;
    }
    case kImageIdLoadingSrc:
        view->SetLoadingSrc(PathValue(cx, vp));
        return true;
    case kImageIdMissingSrc:
        view->SetMissingSrc(PathValue(cx, vp));
        return true;
    case kImageIdRemoteAsync:
        view->SetRemoteAsync(ZepParseBoolString(ZepJSValueToString(cx, vp)));
        return true;
    default:
        return ZepJSView::SetProperty(id, vp);
    }
}

// The widget side ------------------------------------------------------------------

ZRK::SmartPtr<ZFImageLoader> ZepJSImage::MakeImageLoader(const ZFImageSource& source) {
    // The host chooses the loader while the image has an owner. The choice by source kind below is
    // only the fallback for an image without one.
    if (ZepJSHost* host = GetOwner())
        return host->MakeImageLoader(source);
    if (source.kind == 1)
        return ZFResourceImageLoader::Create(source);
    return ZFFileImageLoader::Create(ZFPath(source.path));
}

// Gives null when the image has no owner, since the lookup belongs to the host.
ZRK::SmartPtr<ZFImage> ZepJSImage::LoadWidgetImage(const ZFString& path) {
    ZepJSHost* host = GetOwner();
    return host ? host->LoadWidgetImage(path) : nullptr;
}

void ZepJSImage::LogImageError(const ZFString& text) {
    ZepJSContext* context = GetScriptContext();
    // The text is passed as an argument to a fixed format, so a percent sign in a path or message
    // is printed and not read as a format code.
    if (context && context->GetLogger())
        context->GetLogger()->LogError("%s", text.c_str());
}

void ZepJSImage::UpdateWidget() {
    if (ZepJSHost* host = GetOwner())
        host->UpdateNow(false);
}

// Methods --------------------------------------------------------------------------

bool ZepJSImage::Fade(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSImage* self = FromThis(cx, args);
    if (!self)
        return false;
    // Too few arguments or a missing view is not an error for the script: the call returns null,
    // where a started animation returns 0.
    if (args.length() < 2 || !self->GetImageView()) {
        args.rval().setNull();
        return true;
    }
    // Converting the arguments may run script, and the host's update follows, so this reference
    // keeps the wrapper alive until the method is done with it.
    auto hold = ZRK::SmartPtr<ZepJSImage>::make_ref(self);
    auto from = static_cast<int32_t>(std::clamp(NumberArg(cx, args[0]), 0.0, 255.0));
    auto to = static_cast<int32_t>(std::clamp(NumberArg(cx, args[1]), 0.0, 255.0));
    int32_t duration = DurationArg(cx, args);
    self->UpdateWidget();
    // A reference of its own keeps the view alive for the whole call, whatever happens to the
    // wrapper's member meanwhile.
    ZRK::SmartPtr<ZFView> view = self->fView;
    // Tenths of a second become milliseconds: the default 10 is passed as 1000.
    view->Fade(from, to, static_cast<uint32_t>(duration) * 100);
    args.rval().setInt32(0);
    return true;
}

bool ZepJSImage::SlideMethod(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSImage* self = FromThis(cx, args);
    if (!self)
        return false;
    if (args.length() < 2 || !self->GetImageView()) {
        args.rval().setNull();
        return true;
    }
    auto hold = ZRK::SmartPtr<ZepJSImage>::make_ref(self);
    std::string text = ZepJSValueToString(cx, args[0]).c_str();
    static const struct {
        const char* word;
        int32_t bit;
    } kWords[] = {{"up", ZFImageView::kSlideUp},
                  {"down", ZFImageView::kSlideDown},
                  {"left", ZFImageView::kSlideLeft},
                  {"right", ZFImageView::kSlideRight},
                  {"reset", ZFImageView::kSlideReset}};
    // Each word is searched for anywhere in the text, so directions combine: "up left" sets both
    // bits, in either order and with any separator. The search is case-sensitive, and text with
    // none of the words gives 0.
    int32_t directions = 0;
    for (const auto& word : kWords)
        if (text.find(word.word) != std::string::npos)
            directions |= word.bit;
    auto amount = static_cast<float>(std::clamp(NumberArg(cx, args[1]), 0.0, 100.0));
    int32_t duration = DurationArg(cx, args);
    self->UpdateWidget();
    ZRK::SmartPtr<ZFView> view = self->fView;
    // Slide takes the duration in tenths as it stands, unlike Fade and MoveTo, which get it
    // multiplied by 100.
    static_cast<ZFImageView*>(view.get())->Slide(directions, amount, duration);
    args.rval().setInt32(0);
    return true;
}

bool ZepJSImage::MoveToMethod(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSImage* self = FromThis(cx, args);
    if (!self)
        return false;
    if (args.length() < 2 || !self->GetImageView()) {
        args.rval().setNull();
        return true;
    }
    auto hold = ZRK::SmartPtr<ZepJSImage>::make_ref(self);
    // Positions are not clamped, so negative coordinates are passed on; text that is no number
    // moves to 0.
    auto x = static_cast<float>(NumberArg(cx, args[0]));
    auto y = static_cast<float>(NumberArg(cx, args[1]));
    int32_t duration = DurationArg(cx, args);
    self->UpdateWidget();
    ZRK::SmartPtr<ZFView> view = self->fView;
    view->MoveTo(x, y, static_cast<uint32_t>(duration) * 100);
    args.rval().setInt32(0);
    return true;
}

bool ZepJSImage::ReloadMethod(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSImage* self = FromThis(cx, args);
    if (!self)
        return false;
    // Without a view the call does nothing, and the script gets undefined either way.
    if (ZFImageView* view = self->GetImageView())
        view->Reload(true);
    args.rval().setUndefined();
    return true;
}

bool ZepJSImage::Resize(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Unlike the animation methods, a wrong argument count fails the call here instead of
    // returning null.
    if (!ZepJSCheckArgCount(cx, argc, 2, "resize"))
        return false;
    ZepJSImage* self = FromThis(cx, args);
    if (!self)
        return false;
    // Sizes are rounded down to whole numbers before resampling: 99.9 becomes 99.
    if (self->GetImageView())
        self->GetImageView()->ResampleImage(static_cast<float>(std::floor(NumberArg(cx, args[0]))),
                                            static_cast<float>(std::floor(NumberArg(cx, args[1]))));
    args.rval().setUndefined();
    return true;
}
