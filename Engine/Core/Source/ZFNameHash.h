// The hash of short names (XML names, script identifiers): FNV-1a, since a
// general-purpose hash costs more than the look-ups it serves.
#pragma once

#include <cstdint>
#include <string_view>

inline uint64_t ZFHashName(std::string_view name) {
    uint64_t h = 14695981039346656037ULL;
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}
