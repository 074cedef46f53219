// The script classes that put text into widget windows: "Text", a styled
// text (over ZFTextView) that can scroll, truncate, wrap, fade, slide and
// move; and "TextArea", an editable field (over ZFTextArea) with selection
// and key and focus handlers. Both carry every row and method of views.
#pragma once

#include "ZFTextArea.h"
#include "ZFTextView.h"
#include "ZepJSClass.h"
#include "ZepJSView.h"

class ZepJSText final : public ZepJSClass<ZepJSText, ZepJSView> {
public:
    enum TextRowId : int8_t {
        kTextIdText = 33,
        kTextIdFont = 34,
        kTextIdSize = 35,
        kTextIdStyle = 36,
        kTextIdScrolling = 37,
        kTextIdTruncation = 38,
        kTextIdShadow = 39,
        kTextIdAnchorStyle = 40,
        kTextIdWrap = 41,
        kTextIdColor = 42,
        kTextIdBgColor = 43,
        kTextIdBgOpacity = 44,
        kTextIdTracking = 45,
    };
    static constexpr int kMaxRowId = kTextIdTracking;
    static const JSClass kClass;
    static const ZepJSPropDef* const kTables[];
    static constexpr const JSFunctionSpec* kMethods = kViewMethods;
    static const JSFunctionSpec kTextMethods[];
    // The old font-style row of widgets older than 4.0.
    static const ZepJSPropDef kLegacyTable[];

    ZepJSText(JSContext* cx, JS::HandleObject obj);
    // `new Text([window])`.
    bool Constructed(const JS::CallArgs& args);

    static bool IsInstance(JSObject* obj) { return FromObject(obj) != nullptr; }

    ZFString GetClassName() override { return ZFString("Text"); }
    ZFString MakeDefaultName() override;
    bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    ZFTextView* GetTextView() const { return fTextView; }

private:
    static bool Fade(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Slide(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool MoveTo(JSContext* cx, unsigned argc, JS::Value* vp);
    void LogError(const char* format, const ZFString& word);

    ZFTextView* fTextView; // the view base holds the reference
};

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
    static constexpr const JSFunctionSpec* kMethods = kViewMethods;
    static const JSFunctionSpec kAreaMethods[];
    static const ZepJSPropDef kLegacyTable[];

    ZepJSTextArea(JSContext* cx, JS::HandleObject obj);
    bool Constructed(const JS::CallArgs& args);

    static bool IsInstance(JSObject* obj) { return FromObject(obj) != nullptr; }

    ZFString GetClassName() override { return ZFString("TextArea"); }
    ZFString MakeDefaultName() override;
    bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    ZFTextArea* GetTextArea() const { return fTextArea; }

private:
    static bool Focus(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool LoseFocus(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RejectKeyPress(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Select(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ReplaceSelection(JSContext* cx, unsigned argc, JS::Value* vp);

    ZFTextArea* fTextArea; // the view base holds the reference
};

// The style text of font style bits: "bold;italic;condensed" for the bits
// set, "none" for none.
ZFString ZepFontStyleText(uint32_t bits);
