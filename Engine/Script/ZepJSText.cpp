/*
 * Exposes a text view to widget scripts. Property tables map script names to integer ids, and
 * GetProperty and SetProperty switch on those ids to read or change the one ZFTextView that the
 * constructor creates; ids without a case here go on to ZepJSView. Setters for looks that a style
 * can also hold apply the value to the view first and then pass the style name to
 * ZepClearViewStyle. The script methods fade, slide and moveTo read their arguments, run
 * CollectAndUpdate and only then start the animation on the view.
 */
#include "ZepJSText.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include <js/PropertyAndElement.h>

#include "ZFColorText.h"
#include "ZFLogger.h"
#include "ZFWindow.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSGlobals.h"
#include "ZepJSHost.h"
#include "ZepJSShadow.h"
#include "ZepJSStyle.h"
#include "ZepJSTextCommon.h"
#include "ZepJSWindow.h"
#include "ZepTextValues.h"

using namespace ZepTextRows;

namespace {

// The index of a word is its ScrollMode value, so "left" is mode 2. The order must follow that
// enum, and the bounds written into GetProperty and SetProperty must change along with the length.
const char* const kScrollWords[] = {"off", "right", "left", "autoRight", "autoLeft"};

// Speed of fade, slide and moveTo: the third argument clamped to 1..100
// when exactly three are given, otherwise 10.
bool SpeedArg(JSContext* cx, const JS::CallArgs& args, int32_t& speed) {
    // Set before the count is tested, so calls with two or four arguments leave with 10.
    speed = 10;
    if (args.length() != 3)
        return true;
    if (!ZepJSValueToInt32(cx, args[2], speed))
        return false;
    // A speed of 0 becomes 1 and 250 becomes 100. Fade and MoveTo multiply the result by 100,
    // which gives them 100 to 10000, or 1000 by default.
    speed = std::clamp(speed, 1, 100);
    return true;
}

// The result is a smart pointer because the script methods go on to convert arguments and run
// CollectAndUpdate, and the object has to outlive both. It is null when "this" is not a Text, and
// the callers then return false.
ZRK::SmartPtr<ZepJSText> TextOf(JSContext* cx, const JS::CallArgs& args) {
    ZepJSText* self = ZepJSText::FromThis(cx, args);
    return self ? ZRK::SmartPtr<ZepJSText>::make_ref(self) : nullptr;
}

// Does nothing when the script context has no owner.
void CollectAndUpdate(JSContext* cx) {
    if (ZepJSContext* context = ZepJSGetOwnerContext(cx))
        ZepJSCollectGarbageAndUpdate(context);
}

} // namespace

// Text --------------------------------------------------------------------------------

const JSClass ZepJSText::kClass = ZepJSClass<ZepJSText, ZepJSView>::ClassRecord("Text");

// Alias rows share an id with their main row, so "data" and "text", or "color" and "colour", run
// the same case. Rows with a kViewId id have no case in this class and are answered by ZepJSView.
// The null row ends the table.
static const ZepJSPropDef kTextTable[] = {
    {"rotation", kZepJSNumber, Computed(ZepJSView::kViewIdRotation)},
    {"hRegistrationPoint", kZepJSInteger, Computed(ZepJSView::kViewIdHRegistration)},
    {"vRegistrationPoint", kZepJSInteger, Computed(ZepJSView::kViewIdVRegistration)},
    {"data", kZepJSLocalizedString, ComputedAlias(ZepJSText::kTextIdText)},
    {"text", kZepJSLocalizedString, Computed(ZepJSText::kTextIdText)},
    {"color", kZepJSString, Computed(ZepJSText::kTextIdColor)},
    {"colour", kZepJSString, ComputedAlias(ZepJSText::kTextIdColor)},
    {"font", kZepJSString, Computed(ZepJSText::kTextIdFont)},
    {"size", kZepJSInteger, Computed(ZepJSText::kTextIdSize)},
    {"scrolling", kZepJSString, Computed(ZepJSText::kTextIdScrolling)},
    {"bgOpacity", kZepJSOpacity, Computed(ZepJSText::kTextIdBgOpacity)},
    {"bgColor", kZepJSString, Computed(ZepJSText::kTextIdBgColor)},
    {"bgColour", kZepJSString, ComputedAlias(ZepJSText::kTextIdBgColor)},
    {"truncation", kZepJSString, Computed(ZepJSText::kTextIdTruncation)},
    {"shadow", kZepJSShadow, Computed(ZepJSText::kTextIdShadow)},
    {"anchorStyle", kZepJSString, Computed(ZepJSText::kTextIdAnchorStyle)},
    {"wrap", kZepJSString, Computed(ZepJSText::kTextIdWrap)},
    // Accepted for old widgets, without effect.
    {"tracking", kZepJSScriptOnly, Stored(ZepJSText::kTextIdTracking)},
    {nullptr, 0, 0},
};

const ZepJSPropDef* const ZepJSText::kTables[] = {ZepJSView::kViewTable, kTextTable, nullptr};

// Kept out of kTables because whether it applies depends on the compatibility flags; the
// constructor adds it object by object.
const ZepJSPropDef ZepJSText::kLegacyTable[] = {
    {"style", kZepJSString, Computed(kTextIdStyle)},
    {nullptr, 0, 0},
};

// The numbers are what script sees as the function's length. The engine does not enforce them, so
// the methods test the argument count themselves.
const JSFunctionSpec ZepJSText::kTextMethods[] = {
    JS_FN("fade", Fade, 2, 0),
    JS_FN("slide", Slide, 1, 0),
    JS_FN("moveTo", MoveTo, 2, 0),
    JS_FS_END,
};

const JSFunctionSpec* const ZepJSText::kMethodLists[] = {kViewMethods, kTextMethods, nullptr};

ZepJSText::ZepJSText(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
    // The row "style" is the Style object from 4.0 on.
    if (!(GetCompatibilityFlags() & kCompatVersion4))
        (void)DefineProperties(kLegacyTable);
    // SetView gets the smart pointer, while fTextView is a plain pointer to the same view under
    // its full type. The property code uses fTextView without a null test, so it must be set here
    // and must keep matching the view.
    auto view = ZRK::SmartPtr<ZFTextView>(new ZFTextView(this));
    fTextView = view.get();
    SetView(view);
}

bool ZepJSText::Constructed(const JS::CallArgs& args) {
    return ZepJSPlaceNewView(GetContext(), args, this, "Text");
}

// The host numbers the names from the pattern, so 7 gives "text007". Without a host the name is
// plain "text" and is not unique.
ZFString ZepJSText::MakeDefaultName() {
    ZepJSHost* host = GetOwner();
    return host ? host->NextObjectName("text%03d") : ZFString("text");
}

// The format must hold exactly one %s, since the word is the only argument passed. Nothing is
// thrown, so the script carries on after a bad word, and without a logger the message is dropped.
void ZepJSText::LogError(const char* format, const ZFString& word) {
    ZepJSContext* context = ZepJSGetOwnerContext(GetContext());
    if (ZFLogger* logger = context ? context->GetLogger() : nullptr)
        logger->LogError(format, word.c_str());
}

bool ZepJSText::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    // toInt() is valid only for an integer id, so other ids go to the base class before the
    // switch.
    if (!id.isInt())
        return ZepJSView::GetProperty(id, vp);
    JSContext* cx = GetContext();
    ZFTextView* text = fTextView;
    switch (id.toInt()) {
    case kTextIdText:
        return ZepJSSetStringResult(cx, text->GetText(), vp);
    case kTextIdFont:
        return ZepJSSetStringResult(cx, text->GetTextFontFamily(), vp);
    case kTextIdSize:
        vp.setInt32(text->GetTextFontSize());
        return true;
    case kTextIdStyle:
        return ZepJSSetStringResult(cx, ZepFontStyleText(text->GetTextFontStyle()), vp);
    case kTextIdScrolling: {
        int32_t mode = static_cast<int32_t>(text->GetScrolling());
        // The range test guards the array index: a mode outside 0 to 4 reads as an empty string.
        return ZepJSSetStringResult(cx, ZFString(mode >= 0 && mode <= 4 ? kScrollWords[mode] : ""),
                                    vp);
    }
    case kTextIdTruncation: {
        ZFTextTruncation mode = text->GetTruncation();
        return ZepJSSetStringResult(cx,
                                    ZFString(mode == kTextTruncateEnd      ? "end"
                                             : mode == kTextTruncateMiddle ? "center"
                                                                           : "none"),
                                    vp);
    }
    case kTextIdShadow: {
        // The first read makes a Shadow and keeps it: later reads give the same.
        if (!vp.isUndefined())
            return true;
        ZFShadow shadow = text->GetTextShadow();
        // Any kind other than 1 reads as null, without making a Shadow object.
        if (shadow.kind != 1) {
            vp.setNull();
            return true;
        }
        auto object = ZepJSShadow::Make(cx, shadow);
        if (!object)
            return false;
        vp.setObject(*object->GetScriptObject());
        return true;
    }
    case kTextIdAnchorStyle:
        return ZepJSSetStringResult(
            cx, ZFString(text->GetAnchorStyle() == 1 ? "topLeft" : "baseline"), vp);
    case kTextIdWrap:
        vp.setBoolean(text->GetWrap());
        return true;
    case kTextIdColor:
        return ZepJSSetStringResult(cx, ZepColorToString(text->GetTextColor()), vp);
    case kTextIdBgColor:
        return ZepJSSetStringResult(cx, ZepColorToString(text->GetTextBackgroundColor()), vp);
    // The opacity has no storage of its own: it is the alpha, 0 to 255, of the background colour.
    case kTextIdBgOpacity:
        vp.setInt32(text->GetTextBackgroundColor().alpha);
        return true;
    // Leaves vp as it came in, so script gets back the stored value.
    case kTextIdTracking:
        return true;
    default:
        return ZepJSView::GetProperty(id, vp);
    }
}

// False is returned when a conversion, an object creation or a style call fails, or after a thrown
// error. Unknown words for scrolling and anchorStyle are logged instead and count as success.
bool ZepJSText::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return ZepJSView::SetProperty(id, vp);
    JSContext* cx = GetContext();
    ZFTextView* text = fTextView;
    switch (id.toInt()) {
    case kTextIdText:
        text->SetText(ZepJSValueToString(cx, vp));
        return true;
    case kTextIdFont:
        text->SetFontFamily(ZepJSValueToString(cx, vp));
        return ZepClearViewStyle(this, "fontFamily");
    case kTextIdSize: {
        int32_t size = 0;
        if (!ZepJSValueToInt32(cx, vp, size))
            return false;
        text->SetFontSize(size);
        return ZepClearViewStyle(this, "fontSize");
    }
    // One style string covers weight, slant and variant, so three style names are cleared; the
    // first failure stops the rest.
    case kTextIdStyle:
        text->SetFontStyle(ZepJSValueToString(cx, vp));
        return ZepClearViewStyle(this, "fontWeight") && ZepClearViewStyle(this, "fontStyle") &&
               ZepClearViewStyle(this, "fontVariant");
    case kTextIdScrolling: {
        ZFString word = ZepJSValueToString(cx, vp);
        // Case is ignored, so "AUTORIGHT" finds index 3. If no word matches, the current mode
        // stays.
        for (int32_t mode = 0; mode < 5; ++mode) {
            if (strcasecmp(word.c_str(), kScrollWords[mode]) == 0) {
                text->SetScrolling(static_cast<ZFTextView::ScrollMode>(mode));
                return true;
            }
        }
        LogError("'%s' is not a valid scrolling value", word);
        return true;
    }
    case kTextIdTruncation: {
        ZFString word = ZepJSValueToString(cx, vp);
        // An unknown word is not logged here but turns truncation off. Script's word for the
        // middle mode is "center", so "middle" gives kTextTruncateNone.
        ZFTextTruncation mode = strcasecmp(word.c_str(), "end") == 0      ? kTextTruncateEnd
                                : strcasecmp(word.c_str(), "center") == 0 ? kTextTruncateMiddle
                                                                          : kTextTruncateNone;
        text->SetTruncation(mode);
        return ZepClearViewStyle(this, "ZRKTextTruncation");
    }
    case kTextIdShadow: {
        ZFShadow shadow;
        if (vp.isNull()) {
            shadow = ZepEmptyShadow();
        } else if (ZepJSShadow* object = ZepJSShadow::FromValue(cx, vp)) {
            shadow = object->GetShadow();
            // A copy: later changes to that Shadow do not reach the text.
            auto copy = ZepJSShadow::Make(cx, shadow);
            if (!copy)
                return false;
            // Replaces the incoming value, so what is kept for later reads is the copy and not the
            // script's own object.
            vp.setObject(*copy->GetScriptObject());
        } else {
            // Anything but null or a Shadow, undefined included, throws before SetShadow is
            // reached, so the text keeps its old shadow.
            ZFString message;
            message.format("shadow: Wrong type passed. Got %s, expected Shadow.",
                           ZepJSGetTypeName(cx, vp));
            return ZepJSThrowString(cx, message);
        }
        text->SetShadow(shadow);
        return ZepClearViewStyle(this, "ZRKShadow");
    }
    case kTextIdAnchorStyle: {
        ZFString word = ZepJSValueToString(cx, vp);
        if (strcasecmp(word.c_str(), "topLeft") == 0)
            text->SetAnchorStyle(ZFTextView::kAnchorTopLeft);
        else if (strcasecmp(word.c_str(), "baseline") == 0)
            text->SetAnchorStyle(ZFTextView::kAnchorBaseline);
        else
            LogError("'%s' is not a valid anchor style", word);
        return true;
    }
    case kTextIdWrap:
        // The value is turned into text first, so the boolean true is parsed as "true".
        text->SetWrap(ZepParseBoolString(ZepJSValueToString(cx, vp)));
        return true;
    case kTextIdColor: {
        ZFColor color;
        ZepParseColor(color, ZepJSValueToString(cx, vp));
        text->SetColor(color);
        return ZepClearViewStyle(this, "color");
    }
    case kTextIdBgColor: {
        ZFColor color;
        // The parser also receives the current background. When it returns false, both the
        // background and the style stay as they were, and the script sees no error.
        if (!ZepParseTextBackground(ZepJSValueToString(cx, vp), text->GetTextBackgroundColor(),
                                    color))
            return true;
        text->SetBackgroundColor(color);
        return ZepClearViewStyle(this, "backgroundColor");
    }
    case kTextIdBgOpacity: {
        int32_t alpha = 0;
        if (!ZepJSValueToInt32(cx, vp, alpha))
            return false;
        // Starts from the current colour so that only the alpha changes. An opacity of 300 is
        // stored as 255, and -5 as 0.
        ZFColor color = text->GetTextBackgroundColor();
        color.alpha = std::clamp(alpha, 0, 255);
        text->SetBackgroundColor(color);
        return ZepClearViewStyle(this, "backgroundColor");
    }
    case kTextIdTracking:
        return true;
    default:
        return ZepJSView::SetProperty(id, vp);
    }
}

bool ZepJSText::Fade(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto self = TextOf(cx, args);
    if (!self)
        return false;
    // Too few arguments give null and no animation, not an error; a call that gets through returns
    // 0.
    if (args.length() < 2) {
        args.rval().setNull();
        return true;
    }
    int32_t speed = 10;
    if (!SpeedArg(cx, args, speed))
        return false;
    double from = 0, to = 0;
    ZepJSValueToNumber(cx, args[0], from);
    ZepJSValueToNumber(cx, args[1], to);
    CollectAndUpdate(cx);
    // The view is fetched after CollectAndUpdate and tested, so a text without a view skips the
    // fade. fade(-20, 300, 5) runs from 0 to 255 with a duration value of 500.
    if (ZFView* view = self->GetView())
        view->Fade(static_cast<int32_t>(std::clamp(from, 0.0, 255.0)),
                   static_cast<int32_t>(std::clamp(to, 0.0, 255.0)),
                   static_cast<uint32_t>(speed) * 100);
    args.rval().setInt32(0);
    return true;
}

bool ZepJSText::Slide(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto self = TextOf(cx, args);
    if (!self)
        return false;
    if (args.length() < 1) {
        args.rval().setNull();
        return true;
    }
    int32_t speed = 10;
    if (!SpeedArg(cx, args, speed))
        return false;
    ZFString words = ZepJSValueToString(cx, args[0]);
    // Words are found as substrings and their flags add up, so "up,left" sets two of them. Text
    // with no known word leaves 0, and Slide is still called.
    int32_t flags = 0;
    if (words.contains("up"))
        flags |= ZFTextView::kSlideUp;
    if (words.contains("down"))
        flags |= ZFTextView::kSlideDown;
    if (words.contains("left"))
        flags |= ZFTextView::kSlideLeft;
    if (words.contains("right"))
        flags |= ZFTextView::kSlideRight;
    if (words.contains("reset"))
        flags |= ZFTextView::kSlideReset;
    // Stays 0 when the second argument is missing. Values are held to 0 to 100, so slide("up",
    // 150, 5) passes 100 and 5.
    double amount = 0;
    if (args.length() > 1)
        ZepJSValueToNumber(cx, args[1], amount);
    amount = std::clamp(amount, 0.0, 100.0);
    CollectAndUpdate(cx);
    // The speed goes in as it is, without the factor of 100 that Fade and MoveTo apply.
    if (ZFTextView* text = self->GetTextView())
        text->Slide(flags, static_cast<float>(amount), speed);
    args.rval().setInt32(0);
    return true;
}

bool ZepJSText::MoveTo(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto self = TextOf(cx, args);
    if (!self)
        return false;
    if (args.length() < 2) {
        args.rval().setNull();
        return true;
    }
    int32_t speed = 10;
    if (!SpeedArg(cx, args, speed))
        return false;
    double x = 0, y = 0;
    ZepJSValueToNumber(cx, args[0], x);
    ZepJSValueToNumber(cx, args[1], y);
    CollectAndUpdate(cx);
    // Coordinates are not clamped, so negative and fractional positions reach the view:
    // moveTo(10.5, -4, 3) passes 10.5, -4 and 300.
    if (ZFView* view = self->GetView())
        view->MoveTo(static_cast<float>(x), static_cast<float>(y),
                     static_cast<uint32_t>(speed) * 100);
    args.rval().setInt32(0);
    return true;
}
