// The global object filesystem: files and folders, the trash, zip archives
// and the mounted volumes, for widget scripts.
#pragma once

#include <cstdint>
#include <ctime>

#include <jsapi.h>

#include "ZFString.h"

namespace ZepJSFilesystem {
// Defines the global filesystem and the class Volume.
[[nodiscard]] bool InitClasses(JSContext* cx, JS::HandleObject global);

// A volume's total and free bytes through the process-wide cache: a reading
// is reused for one second; a failed one is tried again after a second.
// False when the volume cannot be queried.
bool ReadVolume(const ZFString& path, uint64_t& total, uint64_t& free, time_t now);
} // namespace ZepJSFilesystem
