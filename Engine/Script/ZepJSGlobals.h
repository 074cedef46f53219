// The global functions every widget script sees: output, alerts, screen
// update control, text helpers, paths and inclusion, URLs, shell commands and
// sleeping. Desktop services come through ZepShellServices.
#pragma once

#include <jsapi.h>

class ZepJSContext;

namespace ZepJSGlobals {
// Defines the functions on the global object.
bool InitClass(JSContext* cx, JS::HandleObject global);
} // namespace ZepJSGlobals

// A full collection, then a forced screen update of the widget; run before
// blocking animations.
void ZepJSCollectGarbageAndUpdate(ZepJSContext* context);
