// The system the page runs on: its version, platform and processor
// architecture, read afresh at every access.
#pragma once

#include "PluginObject.h"

class VKSOSObject : public PluginObject {
public:
    static constexpr const char* kClassName = "VKSOSObject";
    VKSOSObject();
    ~VKSOSObject() override;

    // VERSION_ID of the os-release file; false when there is none.
    static bool ReadVersion(const std::string& osRelease, std::string& version);
    // The architecture word for a machine name ("x86_64" gives "Intel").
    static std::string ArchitectureFor(const std::string& machine);

protected:
    void RegisterProperties() override;
};
