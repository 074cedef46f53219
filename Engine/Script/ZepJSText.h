// The script class "Text": a styled text (over ZFTextView) that can scroll,
// truncate, wrap, fade, slide and move, with every row and method of views.
// Its editable sibling "TextArea" lives in ZepJSTextArea.h.
#pragma once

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
    // The view methods and fade, slide and moveTo, on the prototype.
    static const JSFunctionSpec kTextMethods[];
    static const JSFunctionSpec* const kMethodLists[];
    // The old font-style row of widgets older than 4.0: an own row of each
    // object of such a widget, since one prototype serves widgets of every
    // version in the process (4.0 widgets read "style" as the Style object).
    static const ZepJSPropDef kLegacyTable[];

    ZepJSText(JSContext* cx, JS::HandleObject obj);
    // `new Text([window])`.
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    [[nodiscard]] static bool IsInstance(JSObject* obj) { return FromObject(obj) != nullptr; }

    ZFString GetClassName() override { return ZFString("Text"); }
    ZFString MakeDefaultName() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    ZFTextView* GetTextView() const { return fTextView; }

private:
    static bool Fade(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Slide(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool MoveTo(JSContext* cx, unsigned argc, JS::Value* vp);
    void LogError(const char* format, const ZFString& word);

    ZFTextView* fTextView; // the view base holds the reference
};
