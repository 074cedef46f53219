// Byte-order reversal of 16-, 32- and 64-bit values, for formats whose byte
// order differs from the machine's.
#pragma once

#include <cstdint>

inline uint16_t Swap16(uint16_t v) {
    return static_cast<uint16_t>(v << 8 | v >> 8);
}

inline uint32_t Swap32(uint32_t v) {
    return (v << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

inline uint64_t Swap64(uint64_t v) {
    return static_cast<uint64_t>(Swap32(static_cast<uint32_t>(v))) << 32 |
           Swap32(static_cast<uint32_t>(v >> 32));
}
