// The global functions every widget script sees: output, alerts, screen
// update control, text helpers, paths and inclusion, URLs, shell commands and
// sleeping. Desktop services come through ZepShellServices. The shell
// commands live in ZepJSGlobalCommands.cpp and the login functions in
// ZepJSGlobalLogin.cpp (shared parts: ZepJSGlobalsShared.h).
#pragma once

#include <jsapi.h>

class ZepJSContext;

namespace ZepJSGlobals {
// Defines the functions on the global object.
[[nodiscard]] bool InitClass(JSContext* cx, JS::HandleObject global);
} // namespace ZepJSGlobals

// A full collection, then a forced screen update of the widget; run before
// blocking animations.
void ZepJSCollectGarbageAndUpdate(ZepJSContext* context);
