// The global object system and its sub-objects battery, cpu, memory,
// airport (also wireless): plain script objects whose properties read the
// machine's figures through the host's system services at every read.
#pragma once

#include <jsapi.h>

namespace ZepJSSystem {
[[nodiscard]] bool InitClasses(JSContext* cx, JS::HandleObject global);
} // namespace ZepJSSystem
