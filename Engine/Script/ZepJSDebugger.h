// Debugging aids over the engine's Debugger API, which lives in a global of
// its own: the throw trace and the bytecode traps set by _trap and _untrap.
#pragma once

#include <jsapi.h>

class ZepJSContext;

// Defines _trap and _untrap on the widget's global object.
[[nodiscard]] bool ZepJSDefineDebugFunctions(JSContext* cx, JS::HandleObject global);
// Turns the throw trace on or off.
void ZepJSSetThrowTrace(ZepJSContext* context, bool on);
// Drops the debugger before the context goes away.
void ZepJSShutDownDebugger(ZepJSContext* context);
