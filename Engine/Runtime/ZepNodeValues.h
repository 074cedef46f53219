// Reading values from XML nodes of widget descriptions and the other small XML
// files of the system. An attribute and a child element of the same name are
// interchangeable: both give their value through ZepGetNodeValue.
#pragma once

#include "ZFString.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"

// "true", "yes", "on" and "1" in any case are true; everything else is false.
bool ZepParseBool(const ZFString& text);
// A per-cent text ("50%") is that share of `base`; "yes"/"true"/"on" give 1,
// "no"/"false"/"off" 0; otherwise the leading integer (0 when there is none).
int ZepParseBoolOrInt(const ZFString& text, int base);
// The value of the element's first text or CDATA child; false (text untouched)
// when it has none.
bool ZepGetElementText(const ZRK::SmartPtr<ZFXMLNode>& element, ZFString& text);
// An attribute's value, or the element text of any other node; empty for none.
ZFString ZepGetNodeValue(const ZRK::SmartPtr<ZFXMLNode>& node);
bool ZepGetBoolValue(const ZRK::SmartPtr<ZFXMLNode>& node);
float ZepGetFloatValue(const ZRK::SmartPtr<ZFXMLNode>& node);
int ZepGetIntValue(const ZRK::SmartPtr<ZFXMLNode>& node, int base);
