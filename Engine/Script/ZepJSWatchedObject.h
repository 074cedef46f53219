// Objects whose property additions and deletions run hooks (the global
// preferences and preferenceGroups objects): a proxy over a plain object that
// calls attach(name, value) when a property is defined or assigned and
// detach(name) when one is deleted, and otherwise keeps values as plain
// properties. Kept apart because the engine library has no type information:
// this file, which derives from its proxy handler, is built without it.
#pragma once

#include <jsapi.h>

#include "ZFString.h"

using ZepJSWatchAttach = void (*)(JSContext* cx, const ZFString& name, JS::HandleValue value);
using ZepJSWatchDetach = void (*)(JSContext* cx, const ZFString& name);

// Defines the global `name` (enumerable, read-only) as a watched object.
[[nodiscard]] bool ZepJSDefineWatchedGlobal(JSContext* cx, JS::HandleObject global,
                                            const char* name, ZepJSWatchAttach attach,
                                            ZepJSWatchDetach detach);
