/*
 * Turns font style bits into text, parses background colours and clears overridden Style
 * properties for the text classes.
 */
#include "ZepJSTextCommon.h"

#include "ZFView.h"
#include "ZepJSStyle.h"
#include "ZepJSView.h"
#include "ZepTextValues.h"

ZFString ZepFontStyleText(uint32_t bits) {
    ZFString text;
    if (bits & ZFView::kFontBold)
        text += ZFString("bold");
    if (bits & ZFView::kFontItalic) {
        // The separator goes in only after an earlier word, so italic and condensed without bold
        // give "italic;condensed".
        if (!text.empty())
            text += ZFString(";");
        text += ZFString("italic");
    }
    if (bits & ZFView::kFontCondensed) {
        if (!text.empty())
            text += ZFString(";");
        text += ZFString("condensed");
    }
    return text.empty() ? ZFString("none") : text;
}

bool ZepParseTextBackground(const ZFString& text, const ZFColor& current, ZFColor& out) {
    bool hasAlpha = false;
    ZFColor parsed;
    // Named colours are the second try and leave hasAlpha false, so they take the current alpha.
    if (!ZepParseColorString(text, parsed, &hasAlpha) && !ZepLookupNamedColor(text, parsed))
        return false;
    if (!hasAlpha)
        parsed.alpha = current.alpha;
    out = parsed;
    return true;
}

bool ZepClearViewStyle(ZepJSView* view, const char* name) {
    JSContext* cx = view->GetContext();
    // Rooted because the clearing may trigger a collection.
    JS::RootedObject obj(cx, view->GetScriptObject());
    return ZepJSStyle::ClearViewStyleProperty(cx, obj, name);
}
