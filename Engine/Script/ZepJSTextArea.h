// The script class "TextArea": an editable text field (over ZFTextArea)
// with selection and key and focus handlers, and every row and method of views.
#pragma once

#include "ZFTextArea.h"
#include "ZepJSClass.h"
#include "ZepJSView.h"

class ZepJSTextArea final : public ZepJSClass<ZepJSTextArea, ZepJSView> {
public:
    enum TextAreaRowId : int8_t {
        kAreaIdText = 33,
        kAreaIdColor = 34,
        kAreaIdFont = 35,
        kAreaIdSize = 36,
        kAreaIdFontStyle = 37,
        kAreaIdBgOpacity = 38,
        kAreaIdBgColor = 39,
        kAreaIdLines = 40,
        kAreaIdColumns = 41,
        kAreaIdEditable = 42,
        kAreaIdSpellcheck = 43,
        kAreaIdScrollbar = 44,
        kAreaIdSecure = 45,
        kAreaIdThumbColor = 46,
        kAreaIdHandleLinks = 47,
        kAreaIdOnKeyDown = 48,
        kAreaIdOnKeyUp = 49,
        kAreaIdOnKeyPress = 50,
        kAreaIdOnLoseFocus = 51,
        kAreaIdOnGainFocus = 52,
    };
    // onClick is the view base's row.
    static constexpr int kMaxRowId = kAreaIdOnGainFocus;
    static const JSClass kClass;
    static const ZepJSPropDef* const kTables[];
    // The view methods and the focus and selection ones, on the prototype.
    static const JSFunctionSpec kAreaMethods[];
    static const JSFunctionSpec* const kMethodLists[];
    // The old font-style row of widgets older than 4.0, an own row of each of
    // their objects, as for Text.
    static const ZepJSPropDef kLegacyTable[];

    ZepJSTextArea(JSContext* cx, JS::HandleObject obj);
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    [[nodiscard]] static bool IsInstance(JSObject* obj) { return FromObject(obj) != nullptr; }

    ZFString GetClassName() override { return ZFString("TextArea"); }
    ZFString MakeDefaultName() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    ZFTextArea* GetTextArea() const { return fTextArea; }

private:
    static bool Focus(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool LoseFocus(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RejectKeyPress(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Select(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ReplaceSelection(JSContext* cx, unsigned argc, JS::Value* vp);

    ZFTextArea* fTextArea; // the view base holds the reference
};
