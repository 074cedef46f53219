// Feeds arbitrary bytes to the plug-in's INI reader as an installer's INI
// file, then reads every section and the keys a page would ask for.
#include "FuzzScratch.h"
#include "IniFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const std::string path = fuzz::ScratchPath("installer.ini");
    fuzz::WriteBytes(path, bytes, size);
    IniFile ini;
    if (!ini.Load(path))
        return 0;
    int sections = ini.GetSectionCount();
    std::string name, value;
    for (int i = -1; i <= sections; i++) {
        bool present = ini.GetSectionName(i, name);
        if (present != (i >= 0 && i < sections))
            __builtin_trap(); // exactly the sections counted have names
        if (!present)
            continue;
        for (const char* key : {"name", "version", "url", "", ":"})
            ini.GetString(name, key, value);
    }
    ini.GetString("", "", value);
    ini.GetString("general", "name", value);
    return 0;
}
