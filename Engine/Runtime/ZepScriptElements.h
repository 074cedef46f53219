// The description elements that carry code or grant rights: top-level scripts
// (inline or from a file of the package), handler texts of objects, the
// security block of accepted web-API hosts, and actions that attach script
// text to an event of the widget object. Widgets below 3.0 may name script
// files in handler and action texts and get their entities decoded; widgets
// below 4.0 may keep such texts in comments.
#pragma once

#include "ZFString.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"
#include "ZepDescriptionLoader.h"

struct ZepActionRecord {
    ZFString script;
    float interval = 0;
    ZFString trigger;
    ZFString file;
};

// Replaces &lt; &gt; &amp; &quot; &apos;, one pass each, in that order.
void ZepDecodeEntities(ZFString& text);

// Reads a file of the package; false (text untouched) when it cannot.
bool ZepLoadScriptFile(ZepDescriptionLoader& loader, const ZFString& path, const ZFString& charset,
                       ZFString& text);
void ZepAddScript(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element);
// True when a handler was set or referenced.
bool ZepReadHandlerText(ZepDescriptionLoader& loader, ZepProgramObject* object,
                        const ZFString& handler, const ZRK::SmartPtr<ZFXMLNode>& node);
void ZepReadSecurityBlock(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element);
void ZepAddMetadataAPIHosts(ZepDescriptionLoader& loader);
bool ZepReadActionAttributes(ZepDescriptionLoader& loader, ZepActionRecord& record,
                             const ZRK::SmartPtr<ZFXMLNode>& node);
void ZepAddAction(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element);
