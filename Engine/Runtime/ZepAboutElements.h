// The about box and shadow elements of a widget description: plain records,
// read by a small builder that has no names, no publishing and no trace line
// per item. Main thread only, while the description loads.
#pragma once

#include "ZFGeometry.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"
#include "ZepDescriptionLoader.h"
#include "ZepObjAboutBox.h"

// The top-level "about-box" element; only the first one of a description is
// kept.
void ZepAddAboutBox(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element);
// The item readers: false for a name they do not know.
bool ZepReadAboutBox(ZepDescriptionLoader& loader, ZepObjAboutBox& box,
                     const ZRK::SmartPtr<ZFXMLNode>& node);
void ZepAddAboutTextElement(ZepDescriptionLoader& loader, ZepObjAboutBox& box,
                            const ZRK::SmartPtr<ZFXMLNode>& node);
bool ZepReadAboutTextItem(ZepDescriptionLoader& loader, ZepAboutText& text,
                          const ZRK::SmartPtr<ZFXMLNode>& node);
// Marks the shadow present and reads the node's items into it.
void ZepReadShadowElement(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node,
                          ZFShadow& shadow);
bool ZepApplyShadow(ZepDescriptionLoader& loader, ZFShadow& shadow,
                    const ZRK::SmartPtr<ZFXMLNode>& node);
// The defaults of an about-box text line: Arial 12, opaque black, no shadow.
ZepAboutText ZepDefaultAboutText();
