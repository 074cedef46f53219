// One application a page asked about by name or identifier: its name,
// identifier, bundle path and version, and whether it runs; it can be
// started and quit.
#pragma once

#include "PluginObject.h"

#include <optional>

class VKSApplicationObject : public PluginObject {
public:
    static constexpr const char* kClassName = "VKSApplicationObject";
    VKSApplicationObject();
    ~VKSApplicationObject() override;

    // Exactly one of these, by the root object.
    void SetName(const std::string& name);
    void SetBundleId(const std::string& identifier);
    void SetPath(const std::string& path);

    const std::optional<std::string>& GetName() const { return fName; }
    const std::optional<std::string>& GetBundleId() const { return fBundleId; }
    const std::optional<std::string>& GetPath() const { return fPath; }

protected:
    void RegisterProperties() override;
    void RegisterMethods() override;

private:
    std::optional<std::string> fName;
    std::optional<std::string> fBundleId;
    std::optional<std::string> fPath;
};
