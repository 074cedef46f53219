// The page classes by name, in the order GetClass compares them.
#include "PluginLog.h"
#include "PluginObject.h"
#include "VKSPlatformObject.h"

#include <cstring>

NPClass* GetClass(const char* name) {
    PLOG("%s: %s\n", "GetClass", name ? name : "(null)");
    if (!name)
        return nullptr;
    // Classes this build does not have yet name no record.
    static const struct {
        const char* name;
        NPClass* (*get)();
    } kClasses[] = {
        {"VKSApplicationObject", nullptr},
        {"VKSPlatformObject", &PluginClass<VKSPlatformObject>::Get},
        {"VKSOSObject", nullptr},
        {"VKSDownloaderObject", nullptr},
        {"VKSIniReaderObject", nullptr},
        {"VKSInstallerObject", nullptr},
        {"VKSFileObject", nullptr},
        {"VKSUIObject", nullptr},
    };
    for (const auto& entry : kClasses) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.get ? entry.get() : nullptr;
    }
    return nullptr;
}
