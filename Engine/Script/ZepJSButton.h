// The script class "PushButton": a button element shown as an image button
// drawn from the engine's own three-part button pictures, with a white bold
// title. Buttons come only from button elements; scripts cannot make them.
#pragma once

#include "ZFImageButton.h"
#include "ZepJSClass.h"
#include "ZepJSView.h"

class ZepJSButton final : public ZepJSClass<ZepJSButton, ZepJSView> {
public:
    enum ButtonRowId : int8_t { kButtonIdTitle = 33 };
    static constexpr int kMaxRowId = kButtonIdTitle;
    static const JSClass kClass;
    static const ZepJSPropDef* const kTables[];
    static constexpr const JSFunctionSpec* kMethods = kViewMethods;

    ZepJSButton(JSContext* cx, JS::HandleObject obj);

    [[nodiscard]] static bool IsInstance(JSObject* obj) { return FromObject(obj) != nullptr; }

    // The name in attribute messages; the script class is "PushButton".
    ZFString GetClassName() override { return ZFString("Button"); }
    ZFString MakeDefaultName() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    ZFImageButton* GetButton() const { return fButton; }

private:
    ZFImageButton* fButton; // the view base holds the reference
};
