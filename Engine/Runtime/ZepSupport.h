// The support settings: addresses of the maker's web pages, the country code,
// the default reveal-all hot key and the gallery widget's file name, read once
// per process from "support.xml" in the application's resources folder. Site
// addresses are kept only when their host lies on the maker's domains; help,
// feedback and tour addresses are kept only as tracked links, one per place in
// the user interface.
#pragma once

#include "ZFString.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"

#include <map>

using ZepSupportTable = std::map<ZFString, ZFString>;

// The value for the key, or the empty text. The first call loads the table.
ZFString ZepGetSupportString(const ZFString& key);
// Reads one site address of the document into the table (maker hosts only).
void ZepReadSupportValue(const ZRK::SmartPtr<ZFXMLNode>& document, const ZFString& key,
                         ZepSupportTable& table);
// Adds the tracked link of a base address under the key; nothing when the
// address or the space id is empty.
void ZepAddTrackedURL(const ZFString& base, const ZFString& key, const ZFString& spaceID,
                      ZepSupportTable& table);
// Forgets the table, so the next lookup reads the file again (for tests).
void ZepResetSupportStrings();
