/*
 * Shows a button element as an image button and exposes its title to scripts. The constructor
 * builds the button, gives it pictures and text style, then hands it to the view base; afterwards
 * the title row reads and writes the button directly and other rows go on to ZepJSView.
 */
#include "ZepJSButton.h"

#include "ZepJSArgs.h"
#include "ZepJSHost.h"

namespace {

constexpr int32_t kRowAttrs = kZepJSEnumerate | kZepJSPermanent;

const ZepJSPropDef kButtonTable[] = {
    {"title", kZepJSString,
     ZepJSPropCode(kZepJSComputedFlag, kRowAttrs, ZepJSButton::kButtonIdTitle)},
    {nullptr, 0, 0},
};

ZRK::SmartPtr<ZFImage> Resource(const char* name) {
    return ZFImage::LoadResource(ZFString(name));
}

} // namespace

const JSClass ZepJSButton::kClass = ZepJSClass<ZepJSButton, ZepJSView>::ClassRecord("PushButton");
const ZepJSPropDef* const ZepJSButton::kTables[] = {ZepJSView::kViewTable, kButtonTable, nullptr};

ZepJSButton::ZepJSButton(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
    // The local smart pointer owns the button until SetView takes it at the end; fButton is a
    // plain pointer that relies on that reference.
    auto button = ZRK::SmartPtr<ZFImageButton>(new ZFImageButton(this));
    fButton = button.get();
    // Pictures that are missing leave their parts empty.
    fButton->SetNormalImages(Resource("normalButtonLeft"), Resource("normalButtonFill"),
                             Resource("normalButtonRight"));
    fButton->SetPressedImages(Resource("pressedButtonLeft"), Resource("pressedButtonFill"),
                              Resource("pressedButtonRight"));
    ZFStyle* style = fButton->GetStyle();
    style->SetProperty(ZFString("color"), ZFStyleValue(ZFColor(255, 255, 255, 255)));
    style->SetProperty(ZFString("-zep-shadow-color"), ZFStyleValue(ZFColor(191, 0, 0, 0)));
    style->SetProperty(
        ZFString("-zep-shadow-offset"),
        ZFStyleValue(std::vector<ZFStyleValue>{ZFStyleValue(0, ZFStyleQuantity::kPx),
                                               ZFStyleValue(-1, ZFStyleQuantity::kPx)}));
    style->SetProperty(ZFString("font-weight"),
                       ZFStyleValue(ZFStyleValue::kIdentifier, ZFString("bold")));
    SetView(button);
}

ZFString ZepJSButton::MakeDefaultName() {
    ZepJSHost* host = GetOwner();
    // The pattern pads the number to three digits, so 7 reads button007. Without a host there is
    // no numbering and the plain word serves.
    return host ? host->NextObjectName("button%03d") : ZFString("button");
}

bool ZepJSButton::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && id.toInt() == kButtonIdTitle)
        return ZepJSSetStringResult(GetContext(), fButton->GetTitle(), vp);
    return ZepJSView::GetProperty(id, vp);
}

bool ZepJSButton::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && id.toInt() == kButtonIdTitle) {
        // Undefined, null or a value that does not convert gives an empty title, not an exception.
        fButton->SetTitle(ZepJSValueToString(GetContext(), vp));
        return true;
    }
    return ZepJSView::SetProperty(id, vp);
}
