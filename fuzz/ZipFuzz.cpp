// Feeds arbitrary bytes to the zip reader as an archive: a listing walk, then
// a full extraction into a scratch folder. Whatever the entries say, nothing
// may be written beside the destination.
#include "FuzzScratch.h"
#include "ZFZipUtils.h"

#include <unzip.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // The archive lies in a folder of its own beside the destination, so
    // anything written outside the destination shows in that folder.
    static const fs::path box = fuzz::ScratchRoot() / "box";
    static const fs::path destination = box / "out";
    static const std::string archive = (fuzz::ScratchRoot() / "archive.zip").string();
    fuzz::Empty(box);
    fuzz::WriteBytes(archive, bytes, size);

    if (unzFile handle = unzOpen(archive.c_str())) {
        std::vector<ZFString> names;
        ZFZipUtils::WalkOptions options;
        options.names = &names;
        options.listOnly = true;
        options.maxNameLength = 1024;
        ZFZipUtils::ExtractOpenArchive(handle, ZFPath(destination.c_str()), options);
        unzClose(handle);
        for (const ZFString& name : names)
            ZFZipUtils::IsSafeEntryName(name.c_str(), name.length());
    }
    ZFZipUtils::Unzip(ZFPath(archive.c_str()), ZFPath(destination.c_str()));

    for (const fs::directory_entry& entry : fs::directory_iterator(box))
        if (entry.path() != destination)
            __builtin_trap(); // an entry escaped its folder
    return 0;
}
