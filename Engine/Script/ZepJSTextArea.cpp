/*
 * Backs a script text field with a ZFTextArea. The constructor creates the native view and hands
 * it to the view base, and from then on the field's own state is read from and written to that
 * view. Reads and writes of a row arrive in GetProperty and SetProperty as integer ids, and ids
 * without a case here pass on to ZepJSView. Writes of font, colour and background also clear the
 * matching Style property, which the row overrides. The script methods go through AreaOf, which
 * finds the native object and holds a reference during the call.
 */
#include "ZepJSTextArea.h"

#include "ZepJSArgs.h"
#include "ZepJSHost.h"
#include "ZepJSTextCommon.h"
#include "ZepTextValues.h"

using namespace ZepTextRows;

const JSClass ZepJSTextArea::kClass = ZepJSClass<ZepJSTextArea, ZepJSView>::ClassRecord("TextArea");

// Alias rows such as "data", "colour" and "bgColour" carry the id of their main row, so both names
// reach the same case. The row with the null name ends the table.
static const ZepJSPropDef kTextAreaTable[] = {
    {"data", kZepJSLocalizedString, ComputedAlias(ZepJSTextArea::kAreaIdText)},
    {"text", kZepJSLocalizedString, Computed(ZepJSTextArea::kAreaIdText)},
    // The colour reads as it was last written.
    {"color", kZepJSString, Stored(ZepJSTextArea::kAreaIdColor)},
    {"colour", kZepJSString, StoredAlias(ZepJSTextArea::kAreaIdColor)},
    {"font", kZepJSString, Computed(ZepJSTextArea::kAreaIdFont)},
    {"size", kZepJSInteger, Computed(ZepJSTextArea::kAreaIdSize)},
    {"fontStyle", kZepJSString, Computed(ZepJSTextArea::kAreaIdFontStyle)},
    {"bgOpacity", kZepJSOpacity, Computed(ZepJSTextArea::kAreaIdBgOpacity)},
    {"bgColor", kZepJSString, Computed(ZepJSTextArea::kAreaIdBgColor)},
    {"bgColour", kZepJSString, ComputedAlias(ZepJSTextArea::kAreaIdBgColor)},
    {"lines", kZepJSInteger, Computed(ZepJSTextArea::kAreaIdLines)},
    {"columns", kZepJSInteger, Computed(ZepJSTextArea::kAreaIdColumns)},
    {"editable", kZepJSBoolean, Computed(ZepJSTextArea::kAreaIdEditable)},
    {"spellcheck", kZepJSBoolean, Computed(ZepJSTextArea::kAreaIdSpellcheck)},
    {"scrollbar", kZepJSBoolean, Computed(ZepJSTextArea::kAreaIdScrollbar)},
    {"secure", kZepJSBoolean, Computed(ZepJSTextArea::kAreaIdSecure)},
    {"thumbColor", kZepJSString, Computed(ZepJSTextArea::kAreaIdThumbColor)},
    {"handleLinks", kZepJSBoolean, Computed(ZepJSTextArea::kAreaIdHandleLinks)},
    {"onKeyDown", kZepJSHandler, Stored(ZepJSTextArea::kAreaIdOnKeyDown)},
    {"onKeyUp", kZepJSHandler, Stored(ZepJSTextArea::kAreaIdOnKeyUp)},
    {"onKeyPress", kZepJSHandler, Stored(ZepJSTextArea::kAreaIdOnKeyPress)},
    {"onLoseFocus", kZepJSHandler, Stored(ZepJSTextArea::kAreaIdOnLoseFocus)},
    {"onGainFocus", kZepJSHandler, Stored(ZepJSTextArea::kAreaIdOnGainFocus)},
    {nullptr, 0, 0},
};

// An id here must not match one of the view's rows, because the switches below would catch it
// before ZepJSView saw it.
const ZepJSPropDef* const ZepJSTextArea::kTables[] = {ZepJSView::kViewTable, kTextAreaTable,
                                                      nullptr};

// Shares its id with "fontStyle", so on these objects both names read and write the same font
// style bits.
const ZepJSPropDef ZepJSTextArea::kLegacyTable[] = {
    {"style", kZepJSString, Computed(kAreaIdFontStyle)},
    {nullptr, 0, 0},
};

// The number in each row is only the function's script-visible length. The engine does not enforce
// it, so Select and ReplaceSelection check the argument count themselves.
const JSFunctionSpec ZepJSTextArea::kAreaMethods[] = {
    JS_FN("focus", Focus, 0, 0),
    JS_FN("loseFocus", LoseFocus, 0, 0),
    JS_FN("select", Select, 2, 0),
    JS_FN("replaceSelection", ReplaceSelection, 1, 0),
    JS_FN("rejectKeyPress", RejectKeyPress, 0, 0),
    JS_FS_END,
};

const JSFunctionSpec* const ZepJSTextArea::kMethodLists[] = {kViewMethods, kAreaMethods, nullptr};

ZepJSTextArea::ZepJSTextArea(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
    // Decided once, while the object is made, from the compatibility flags in force then.
    if (!(GetCompatibilityFlags() & kCompatVersion4))
        DefineProperties(kLegacyTable);
    // The local smart pointer ends with the constructor, so SetView has to take its reference
    // first, or fTextArea would be left dangling.
    auto view = ZRK::SmartPtr<ZFTextArea>(new ZFTextArea(this));
    fTextArea = view.get();
    SetView(view);
}

bool ZepJSTextArea::Constructed(const JS::CallArgs& args) {
    return ZepJSPlaceNewView(GetContext(), args, this, "TextArea");
}

// The host supplies the number, padded to three digits, so 7 would give "textArea007". Without a
// host, each area gets the plain "textArea".
ZFString ZepJSTextArea::MakeDefaultName() {
    ZepJSHost* host = GetOwner();
    return host ? host->NextObjectName("textArea%03d") : ZFString("textArea");
}

// The stored rows, the colour and the key and focus handlers, have no case here and take the
// default path to the view base.
bool ZepJSTextArea::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return ZepJSView::GetProperty(id, vp);
    JSContext* cx = GetContext();
    ZFTextArea* area = fTextArea;
    switch (id.toInt()) {
    case kAreaIdText:
        return ZepJSSetStringResult(cx, area->GetText(), vp);
    case kAreaIdFont:
        return ZepJSSetStringResult(cx, area->GetTextFontFamily(), vp);
    case kAreaIdSize:
        vp.setInt32(area->GetTextFontSize());
        return true;
    case kAreaIdFontStyle:
        return ZepJSSetStringResult(cx, ZepFontStyleText(area->GetTextFontStyle()), vp);
    // The opacity is the alpha of the same colour that bgColor reports, so a write to either row
    // can show in the other.
    case kAreaIdBgOpacity:
        vp.setInt32(area->GetTextBackgroundColor().alpha);
        return true;
    case kAreaIdBgColor:
        return ZepJSSetStringResult(cx, ZepColorToString(area->GetTextBackgroundColor()), vp);
    case kAreaIdLines:
        vp.setInt32(area->GetLines());
        return true;
    case kAreaIdColumns:
        vp.setInt32(area->GetColumns());
        return true;
    case kAreaIdEditable:
        vp.setBoolean(area->IsEditable());
        return true;
    case kAreaIdSpellcheck:
        vp.setBoolean(area->GetSpellcheck());
        return true;
    case kAreaIdScrollbar:
        vp.setBoolean(area->GetScrollbar());
        return true;
    case kAreaIdSecure:
        vp.setBoolean(area->IsSecure());
        return true;
    case kAreaIdHandleLinks:
        vp.setBoolean(area->GetHandleLinks());
        return true;
    // Reads as null whatever was written, since SetProperty accepts the value without keeping it
    // in the area.
    case kAreaIdThumbColor:
        vp.setNull();
        return true;
    default:
        return ZepJSView::GetProperty(id, vp);
    }
}

// The area is changed first and the Style property cleared after it, so a false return from the
// clearing leaves the new value in the view.
bool ZepJSTextArea::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return ZepJSView::SetProperty(id, vp);
    JSContext* cx = GetContext();
    ZFTextArea* area = fTextArea;
    // The value is turned into text and parsed from that, so a script boolean and its written form
    // take the same path.
    auto flag = [cx, &vp] { return ZepParseBoolString(ZepJSValueToString(cx, vp)); };
    int32_t n = 0;
    switch (id.toInt()) {
    case kAreaIdText:
        area->SetText(ZepJSValueToString(cx, vp));
        return true;
    case kAreaIdColor: {
        ZFColor color;
        ZepParseColor(color, ZepJSValueToString(cx, vp));
        area->SetColor(color);
        return ZepClearViewStyle(this, "color");
    }
    case kAreaIdFont:
        area->SetFontFamily(ZepJSValueToString(cx, vp));
        return ZepClearViewStyle(this, "fontFamily");
    case kAreaIdSize:
        // A failed conversion ends the write before the area or its Style object is touched.
        if (!ZepJSValueToInt32(cx, vp, n))
            return false;
        area->SetFontSize(n);
        return ZepClearViewStyle(this, "fontSize");
    case kAreaIdFontStyle:
        area->SetFontStyle(ZepJSValueToString(cx, vp));
        // One font style text can set bold, italic and condensed together, so three Style
        // properties give way to it. The chain stops at the first failure.
        return ZepClearViewStyle(this, "fontWeight") && ZepClearViewStyle(this, "fontStyle") &&
               ZepClearViewStyle(this, "fontVariant");
    // Starts from the current colour so that only the alpha changes and red, green and blue stay.
    case kAreaIdBgOpacity: {
        if (!ZepJSValueToInt32(cx, vp, n))
            return false;
        // Used as given, without clamping.
        ZFColor color = area->GetTextBackgroundColor();
        color.alpha = n;
        area->SetBackgroundColor(color);
        return ZepClearViewStyle(this, "backgroundColor");
    }
    case kAreaIdBgColor: {
        ZFColor color;
        // Text that is no colour is ignored without an error, and the Style property stays too.
        // With a current alpha of 128, a colour written without alpha is set with 128.
        if (!ZepParseTextBackground(ZepJSValueToString(cx, vp), area->GetTextBackgroundColor(),
                                    color))
            return true;
        area->SetBackgroundColor(color);
        return ZepClearViewStyle(this, "backgroundColor");
    }
    case kAreaIdLines:
        if (!ZepJSValueToInt32(cx, vp, n))
            return false;
        area->SetLines(n);
        return true;
    case kAreaIdColumns:
        if (!ZepJSValueToInt32(cx, vp, n))
            return false;
        area->SetColumns(n);
        return true;
    case kAreaIdEditable:
        area->SetEditable(flag());
        return true;
    case kAreaIdSpellcheck:
        area->SetSpellcheck(flag());
        return true;
    case kAreaIdScrollbar:
        area->SetScrollbar(flag());
        return true;
    case kAreaIdSecure:
        area->SetSecure(flag());
        return true;
    case kAreaIdHandleLinks:
        area->SetHandleLinks(flag());
        return true;
    case kAreaIdThumbColor:
        return true;
    default:
        return ZepJSView::SetProperty(id, vp);
    }
}

namespace {

// Gives null when `this` is not a text area, and the methods then return false to the engine. The
// reference keeps the object alive should the call run script that drops it.
ZRK::SmartPtr<ZepJSTextArea> AreaOf(JSContext* cx, const JS::CallArgs& args) {
    ZepJSTextArea* self = ZepJSTextArea::FromThis(cx, args);
    return self ? ZRK::SmartPtr<ZepJSTextArea>::make_ref(self) : nullptr;
}

} // namespace

bool ZepJSTextArea::Focus(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto self = AreaOf(cx, args);
    if (!self)
        return false;
    self->GetTextArea()->Focus();
    args.rval().setUndefined();
    return true;
}

bool ZepJSTextArea::LoseFocus(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto self = AreaOf(cx, args);
    if (!self)
        return false;
    self->GetTextArea()->Blur();
    args.rval().setUndefined();
    return true;
}

bool ZepJSTextArea::RejectKeyPress(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto self = AreaOf(cx, args);
    if (!self)
        return false;
    self->GetTextArea()->SetRejectKeyPress();
    args.rval().setUndefined();
    return true;
}

// With exactly two arguments, sets the selection first; with any other count it only reads it. So
// select(2, 5) passes 2 and 5 to the area and returns the selection that results.
bool ZepJSTextArea::Select(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto self = AreaOf(cx, args);
    if (!self)
        return false;
    if (args.length() == 2) {
        int32_t start = 0, end = 0;
        // Both ends are converted before the selection changes, so a bad second argument leaves
        // the old selection in place.
        if (!ZepJSValueToInt32(cx, args[0], start) || !ZepJSValueToInt32(cx, args[1], end))
            return false;
        self->GetTextArea()->SetSelection(start, end);
    }
    return ZepJSSetStringResult(cx, self->GetTextArea()->GetSelection(), args.rval());
}

bool ZepJSTextArea::ReplaceSelection(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto self = AreaOf(cx, args);
    if (!self)
        return false;
    // Any count other than one leaves the text unchanged and raises no error.
    if (args.length() == 1)
        self->GetTextArea()->ReplaceSelection(ZepJSValueToString(cx, args[0]));
    args.rval().setUndefined();
    return true;
}
