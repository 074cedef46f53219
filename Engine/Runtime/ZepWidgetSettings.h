// The widget element of a description: its metadata attributes (which a
// "widget.xml" file overrides), the debug mode, the default tracking, the
// options and, since 4.0, the settings element that holds them all.
#pragma once

#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"
#include "ZepDescriptionLoader.h"

// Attributes first (unknown ones warned about), then element children.
void ZepApplyWidgetElement(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element);
// True when the name is one the widget element takes.
bool ZepApplyWidgetAttributes(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node);
void ZepApplySettings(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element);
