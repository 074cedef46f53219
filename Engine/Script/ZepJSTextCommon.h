// What the "Text" and "TextArea" script classes share: the codes of their
// rows (all enumerable and permanent; computed rows read the view back on
// every get, stored rows keep the last value written), the style text of font
// style bits, the background colour rule and clearing a style property that a
// row write overrides.
#pragma once

#include <cstdint>

#include "ZFGeometry.h"
#include "ZFString.h"
#include "ZepJSObject.h"

class ZepJSView;

namespace ZepTextRows {

inline constexpr int32_t kRowAttrs = kZepJSEnumerate | kZepJSPermanent;

// Rows that read the view's own state back.
inline constexpr int32_t Computed(int32_t id) {
    return ZepJSPropCode(kZepJSComputedFlag, kRowAttrs, id);
}
inline constexpr int32_t ComputedAlias(int32_t id) {
    return ZepJSPropCode(kZepJSComputedFlag | kZepJSAliasFlag, kRowAttrs, id);
}
inline constexpr int32_t Stored(int32_t id) {
    return ZepJSPropCode(0, kRowAttrs, id);
}
inline constexpr int32_t StoredAlias(int32_t id) {
    return ZepJSPropCode(kZepJSAliasFlag, kRowAttrs, id);
}

} // namespace ZepTextRows

// The style text of font style bits: "bold;italic;condensed" for the bits
// set, "none" for none.
ZFString ZepFontStyleText(uint32_t bits);

// A background colour written as text: the colour keeps current's alpha
// unless the text gave one. False (out untouched) when the text is no colour.
bool ZepParseTextBackground(const ZFString& text, const ZFColor& current, ZFColor& out);

// Drops the style property `name` of the view's Style object, which a row
// write overrides; false with an exception pending.
bool ZepClearViewStyle(ZepJSView* view, const char* name);
