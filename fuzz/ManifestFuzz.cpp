// Feeds arbitrary bytes to the manifest reader, as a startup manifest would be
// read: load, list, never install. A refused manifest must give its reason.
#include "FuzzScratch.h"
#include "ZFManifest.h"
#include "ZepUserDefaults.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseScratchHome();
    ZepUserDefaults::SetFolder(fuzz::ScratchPath("defaults"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const std::string path = fuzz::ScratchPath("startup.zrkmanifest");
    fuzz::WriteBytes(path, bytes, size);
    ZRK::SmartPtr<ZFManifest> manifest = ZFManifest::Make();
    bool loaded = manifest->Load(ZFPath(path.c_str()));
    if (!loaded && manifest->GetError().empty())
        __builtin_trap(); // a refusal without a reason
    if (loaded) {
        for (const ZRK::SmartPtr<ZFWidget>& widget : manifest->GetInstallList())
            (void)widget->GetWidgetName(false);
        (void)manifest->GetInstallerWidget();
        (void)manifest->GetBundleName();
    }
    return 0;
}
