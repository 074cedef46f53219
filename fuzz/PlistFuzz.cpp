// Feeds arbitrary bytes to the property-list reader; whatever it accepts must
// write out and read back as the same value, white space included.
#include "ZepPropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZepPlistValue value;
    if (!ZepReadPropertyList(reinterpret_cast<const char*>(data), size, value))
        return 0;
    std::string written = ZepWritePropertyList(value);
    ZepPlistValue again;
    if (!ZepReadPropertyList(written.data(), written.size(), again) || again != value)
        __builtin_trap();
    return 0;
}
