// The object builder: applies a description element to a fresh script object
// through the typed property tables of its class (each attribute and child
// element is one row), then names the object, numbers the stacking order of
// views in old widgets and publishes it to the scripts. Every kind builder
// (hot keys, preferences, windows, views, ...) builds its object this way.
// Main thread only, while the description loads.
#pragma once

#include "ZFString.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"
#include "ZepDescriptionLoader.h"

class ZepJSObject;

// Receives the (object, node) of every row of the string-list type.
using ZepStringListReader = void (*)(ZepDescriptionLoader& loader, ZepJSObject* object,
                                     const ZRK::SmartPtr<ZFXMLNode>& node);

void ZepBuildObject(ZepDescriptionLoader& loader, ZepJSObject* object,
                    const ZRK::SmartPtr<ZFXMLNode>& element, ZepStringListReader reader);
// Applies one attribute or child element; false when no row of the object's
// tables has its name (compared without regard to case).
bool ZepApplyProperty(ZepDescriptionLoader& loader, ZepJSObject* object,
                      const ZRK::SmartPtr<ZFXMLNode>& node, ZepStringListReader reader);
// A "style" attribute: its declarations go into the object's style; bad
// ones are reported by the parser and skipped.
void ZepApplyStyleAttribute(ZepDescriptionLoader& loader, ZepJSObject* object,
                            const ZRK::SmartPtr<ZFXMLNode>& node);
// The attribute's value; empty when the element has none.
ZFString ZepGetAttributeText(const ZRK::SmartPtr<ZFXMLNode>& element, const ZFString& name);

// The top-level "hotkey" element: a HotKey object filed with the program.
void ZepAddHotKey(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element);

// The top-level "timer" element: a Timer object filed with the program. With
// no onTimerFired handler, the element's text becomes it.
void ZepAddTimer(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element);

// ---- preference elements
// The top-level "preference" element: a FormField object published in
// "preferences"; the names windowLevel, lockWindowPosition and windowOpacity
// take the engine's window preference of that kind away.
void ZepAddPreference(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element);
// The string-list reader of preferences: option labels, option values and
// tick labels.
void ZepAddPreferenceOptions(ZepDescriptionLoader& loader, ZepJSObject* object,
                             const ZRK::SmartPtr<ZFXMLNode>& node);
// A "prefGroup" or "preferenceGroup" element.
void ZepAddPrefGroup(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element);
// The engine's Window group "_systemPrefGroup" with the window preferences
// that the loader's mask still asks for; nothing when it asks for none.
void ZepAddSystemPrefGroup(ZepDescriptionLoader& loader);

// The builders above, with those of windows, content elements and the about
// box, as the loader's builders.
ZepDescriptionBuilders* ZepGetObjectBuilders();
