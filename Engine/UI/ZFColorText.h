// The colour texts shared by CSS values, description files and scripts:
// "#rgb", "#rrggbb", "rgb(r,g,b)", "rgba(r,g,b,a)" and the named colours.
// They live with the view framework because computed style prints and parses
// them; the script bindings use the same functions.
#pragma once

#include "ZFGeometry.h"
#include "ZFString.h"

// "#rgb", "#rrggbb", "rgb(r,g,b)" and "rgba(r,g,b,a)". hasAlpha, when given,
// tells whether the text carried an alpha.
bool ZepParseColorString(const ZFString& text, ZFColor& out, bool* hasAlpha = nullptr);
// One of the named colours, ignoring case; opaque. False (and all zero) otherwise.
bool ZepLookupNamedColor(const ZFString& name, ZFColor& out);
// "rgba(%d,%d,%d,%g)" with alpha / 255 below 255, otherwise "#%02X%02X%02X".
ZFString ZepColorToString(const ZFColor& color);
