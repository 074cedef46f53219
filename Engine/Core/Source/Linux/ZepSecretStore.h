// The store of secrets: secure widget preference values and web passwords the
// user asked to remember. When a Secret Service runs on the session bus the
// secrets go to it (libsecret); otherwise to one file of mode 0600 in the
// configuration folder ("secrets" beside the preference files), written
// atomically under a lock. Each secret is named by a kind ("pref", "web") and
// a key within that kind.
#pragma once

#include "ZFString.h"

namespace ZepSecretStore {

// False when the secret could not be stored.
bool Store(const ZFString& kind, const ZFString& key, const ZFString& secret);
// False when no secret is stored under the name.
bool Lookup(const ZFString& kind, const ZFString& key, ZFString& out);
void Remove(const ZFString& kind, const ZFString& key);

// Whether the Secret Service is used (otherwise the file).
bool UsesSecretService();
// The file of the file store: $XDG_CONFIG_HOME/tessellar/secrets, read anew
// at every call.
ZFString GetFilePath();

} // namespace ZepSecretStore
