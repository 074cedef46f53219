// What the reading and the writing side of the keyed record file share: the
// byte order of its fields and keeping the file's position across an operation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "ZFDataFile.h"

namespace ZFDataFileFormat {

// Fields are little-endian but for the type code, which reads as four letters.
inline uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t Be32(const unsigned char* p) {
    return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[0]) << 24;
}

inline uint64_t Le64(const unsigned char* p) {
    return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

inline void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void PutBe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[3 - i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void PutLe64(unsigned char* p, uint64_t v) {
    PutLe32(p, static_cast<uint32_t>(v));
    PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The block offsets a walk along a list of links has visited, so that it stops
// at the first one it reaches again. Lists written in order only ever link
// forward, and those offsets are kept in a sorted vector; the rest (blocks
// reused from the free list, or damage) go to a tree, so a list linked
// backwards costs no more than a logarithmic step either.
class VisitedOffsets {
public:
    // True when the offset is new (and is now remembered).
    bool Visit(uint64_t offset) {
        if (fForward.empty() || offset > fForward.back()) {
            fForward.push_back(offset);
            return true;
        }
        if (std::binary_search(fForward.begin(), fForward.end(), offset))
            return false;
        return fOthers.insert(offset).second;
    }
    void Clear() {
        fForward.clear();
        fOthers.clear();
    }

private:
    std::vector<uint64_t> fForward;
    std::set<uint64_t> fOthers;
};

// Restores the file's position when a reading or writing operation ends.
class PositionKeeper {
public:
    explicit PositionKeeper(ZFDataFile& file) : fFile(file), fPosition(file.GetPosition()) {}
    ~PositionKeeper() {
        try {
            fFile.SetPosition(fPosition);
        } catch (...) {
            // The saved position was inside the file; nothing to report.
        }
    }

private:
    ZFDataFile& fFile;
    unsigned long long fPosition;
};

} // namespace ZFDataFileFormat
