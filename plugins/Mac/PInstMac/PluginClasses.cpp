// The page classes by name, in the order GetClass compares them.
#include "PluginLog.h"
#include "PluginObject.h"
#include "VKSApplicationObject.h"
#include "VKSDownloaderObject.h"
#include "VKSFileObject.h"
#include "VKSIniReaderObject.h"
#include "VKSInstallerObject.h"
#include "VKSOSObject.h"
#include "VKSPlatformObject.h"
#include "VKSUIObject.h"

#include <cstring>

// The comparison is exact and case-sensitive, and a null or unknown name gives null. PNPP_New asks
// here for the root class and creates no object when the answer is null.
NPClass* GetClass(const char* name) {
    PLOG("%s: %s\n", "GetClass", name ? name : "(null)");
    if (!name)
        return nullptr;
    // The table holds getters, not class pointers, so a class's Get runs only when its own name is
    // asked for. A new page class needs its header and a row here.
    static const struct {
        const char* name;
        NPClass* (*get)();
    } kClasses[] = {
        {"VKSApplicationObject", &PluginClass<VKSApplicationObject>::Get},
        {"VKSPlatformObject", &PluginClass<VKSPlatformObject>::Get},
        {"VKSOSObject", &PluginClass<VKSOSObject>::Get},
        {"VKSDownloaderObject", &PluginClass<VKSDownloaderObject>::Get},
        {"VKSIniReaderObject", &PluginClass<VKSIniReaderObject>::Get},
        {"VKSInstallerObject", &PluginClass<VKSInstallerObject>::Get},
        {"VKSFileObject", &PluginClass<VKSFileObject>::Get},
        {"VKSUIObject", &PluginClass<VKSUIObject>::Get},
    };
    for (const auto& entry : kClasses) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.get();
    }
    return nullptr;
}
