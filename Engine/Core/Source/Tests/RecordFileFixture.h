// Builds keyed record files byte by byte, so the reader's tests can make both
// well-formed packages and every kind of damage.
#pragma once

#include "ZepScramble.h"

#include <cstdint>
#include <string>
#include <vector>

// A finished file image with the offsets of its parts, so a test can overwrite one chosen field
// and leave the rest well formed.
struct RecordFixture {
    std::string bytes;
    std::vector<uint64_t> recordOffsets; // in list order
    // All ones means the part was not written; the file's own offset fields use the same value.
    uint64_t indexOffset = ~0ull;
    uint64_t nameTableOffset = ~0ull;

    // Stores the low byte first: 0x01020304 becomes 04 03 02 01. It overwrites in place and never
    // grows the string, so at + 4 may not pass the end.
    static void Put32(std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
    }
    static void Put64(std::string& s, size_t at, uint64_t v) {
        Put32(s, at, static_cast<uint32_t>(v));
        Put32(s, at + 4, static_cast<uint32_t>(v >> 32));
    }
    void Set32(size_t at, uint32_t v) { Put32(bytes, at, v); }
    void Set64(size_t at, uint64_t v) { Put64(bytes, at, v); }
};

struct RecordSpec {
    std::string name;
    std::string data;
};

struct FixtureOptions {
    bool withIndex = true;
    bool withNameTable = true;
    bool protect = false;
    // Index entries in this order of record numbers (default: sorted as given).
    std::vector<size_t> indexOrder;
};

// Lays out a 72-byte file header, the record blocks, then the optional index and name table.
// Blocks follow each other without padding: a first record with 5 data bytes starts at 72, so the
// next block starts at 72 + 32 + 5 = 109.
inline RecordFixture BuildRecordFile(const std::vector<RecordSpec>& records,
                                     const FixtureOptions& options = FixtureOptions()) {
    RecordFixture f;
    std::string& b = f.bytes;
    b.assign(72, '\0');
    b.replace(0, 4, "wdgt");
    for (int i = 0; i < 6; ++i)
        RecordFixture::Put64(b, 16 + 8 * i, ~0ull);
    RecordFixture::Put32(b, 8, static_cast<uint32_t>(records.size()));
    RecordFixture::Put32(b, 64, options.protect ? 1 : 0);

    std::string names;
    std::vector<uint32_t> nameOffsets;
    // Appends a 32-byte header and its data, and returns the block's offset, taken before the
    // append. Both links start as all ones, meaning no neighbour.
    auto block = [&](uint32_t nameOffset, const std::string& data) {
        uint64_t at = b.size();
        std::string header(32, '\0');
        RecordFixture::Put32(header, 0, static_cast<uint32_t>(32 + data.size()));
        RecordFixture::Put32(header, 4, nameOffset);
        RecordFixture::Put32(header, 8, static_cast<uint32_t>(data.size()));
        RecordFixture::Put32(header, 12, 1);
        RecordFixture::Put64(header, 16, ~0ull);
        RecordFixture::Put64(header, 24, ~0ull);
        b += header + data;
        return at;
    };
    for (const auto& r : records) {
        // The offset is taken before the name is added: "a" and "bc" get 0 and 2, as each name
        // ends in a null byte.
        nameOffsets.push_back(static_cast<uint32_t>(names.size()));
        names += r.name + '\0';
        std::string data = r.data;
        // Scrambling comes before block, so the stored sizes are those of the scrambled data.
        if (options.protect) {
            ZFBuffer scrambled = ZepScrambleData(ZFBuffer(data.data(), data.size()), true);
            data.assign(scrambled.GetBytes(), scrambled.GetLength());
        }
        uint64_t at = block(nameOffsets.back(), data);
        // Ties the new record to the one before it in both directions. The first record's back
        // link and the last one's forward link stay all ones.
        if (!f.recordOffsets.empty()) {
            RecordFixture::Put64(b, f.recordOffsets.back() + 16, at);
            RecordFixture::Put64(b, at + 24, f.recordOffsets.back());
        }
        f.recordOffsets.push_back(at);
    }
    if (!f.recordOffsets.empty()) {
        RecordFixture::Put64(b, 16, f.recordOffsets.front());
        RecordFixture::Put64(b, 24, f.recordOffsets.back());
    }
    // An index entry has 16 bytes: the name offset at 0 and the record offset at 8. Each number in
    // indexOrder has to be below the record count.
    if (options.withIndex) {
        std::vector<size_t> order = options.indexOrder;
        if (order.empty())
            for (size_t i = 0; i < records.size(); ++i)
                order.push_back(i);
        std::string index;
        for (size_t i : order) {
            std::string entry(16, '\0');
            RecordFixture::Put32(entry, 0, nameOffsets[i]);
            RecordFixture::Put64(entry, 8, f.recordOffsets[i]);
            index += entry;
        }
        // The index and name table have reserved values in place of a name offset, and are reached
        // from the file header, outside the record list and its count.
        f.indexOffset = block(0xFFFFFFFF, index);
        RecordFixture::Put64(b, 56, f.indexOffset);
    }
    if (options.withNameTable) {
        f.nameTableOffset = block(0xFFFFFFFE, names);
        RecordFixture::Put64(b, 48, f.nameTableOffset);
    }
    return f;
}
