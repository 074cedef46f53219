// Parsers and printers of the value syntaxes that widget authors write in
// description files and scripts: colours, rectangles, shadows, HSL
// adjustments, key:value lists, boolean words and percentages. No state.
#pragma once

#include <map>

#include "ZFColorText.h"
#include "ZFGeometry.h"
#include "ZFPixelEffects.h"
#include "ZFString.h"

// "true", "yes", "on" or "1", ignoring case.
bool ZepParseBoolString(const ZFString& text);

// An integer read like atoi; with a "%" and a positive number, that share of
// total; the words yes/true/on and no/false/off give 1 and 0.
int ZepParseIntOrPercent(const ZFString& text, int total);

// "key: value; key: value;" — only text holding a ";" is a list. Keys are
// trimmed and compared exactly; the first value of a repeated key stays.
bool ZepParseKeyValueList(const ZFString& text, std::map<ZFString, ZFString>& out);

// Never fails: anything unreadable gives opaque black.
void ZepParseColor(ZFColor& out, const ZFString& text);

bool ZepParseRect(ZFRect& out, const ZFString& text);
void ZepUnionRect(ZFRect& a, const ZFRect& b);
void ZepIntersectRect(ZFRect& a, const ZFRect& b);
void ZepIntersectRects(ZFRect& out, const ZFRect& a, const ZFRect& b);
bool ZepRectsIntersect(const ZFRect& a, const ZFRect& b);
void ZepIntegralRect(ZFRect& out, const ZFRect& in);
void ZepTruncateRect(ZFRect& out, const ZFRect& in);
void ZepCeilSize(ZFSize& size);

void ZepParseShadow(ZFShadow& out, const ZFString& text);

bool ZepParseHSL(ZFHSLValue& out, const ZFString& text);
ZFString ZepHSLToString(const ZFHSLValue& value);
