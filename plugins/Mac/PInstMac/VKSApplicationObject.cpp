// The application page object.
#include "VKSApplicationObject.h"
#include "ApplicationServices.h"
#include "PageArguments.h"
#include "PluginLog.h"

namespace {

// Describes one application to the page and acts on it. Whichever setter is called, it stores the
// value it was given and looks up the other two from it, leaving empty what can't be found. The
// read-only properties and the methods then work from these three optional fields: launch and
// version need the path, isRunning and quitById the identifier, quitByName the name. A missing
// field gives the page no value or false, not a script error.
std::optional<std::string> Found(bool found, const std::string& text) {
    return found ? std::optional<std::string>(text) : std::nullopt;
}

} // namespace

VKSApplicationObject::VKSApplicationObject() {
    PLOG("VKSApplicationObject\n");
}

VKSApplicationObject::~VKSApplicationObject() {
    PLOG("~VKSApplicationObject\n");
}

void VKSApplicationObject::SetName(const std::string& name) {
    PLOG("%s: %s\n", "SetName", name.c_str());
    fName = name;
    std::string path;
    // Found takes the text by reference and reads it only after the lookup has filled it, so the
    // order in which the arguments are evaluated does not matter.
    fPath = Found(GetFullPathForApplicationByName(name, path), path);
    std::string identifier;
    // Without a path the && stops before *fPath is read, and the identifier stays empty too.
    fBundleId = Found(fPath && GetBundleInfo(*fPath, "CFBundleIdentifier", identifier), identifier);
}

void VKSApplicationObject::SetBundleId(const std::string& identifier) {
    PLOG("%s: %s\n", "SetBundleId", identifier.c_str());
    // The identifier is kept even when no application has it; path and name are then empty, so
    // launch and quitByName return false while isRunning still asks about it.
    fBundleId = identifier;
    std::string path;
    fPath = Found(GetFullPathForApplicationByBundleID(identifier, path), path);
    fName = fPath ? std::optional<std::string>(GetApplicationName(*fPath)) : std::nullopt;
}

void VKSApplicationObject::SetPath(const std::string& path) {
    PLOG("%s: %s\n", "SetPath", path.c_str());
    // The path is stored as given, without a check that anything is there.
    fPath = path;
    fName = GetApplicationName(path);
    std::string identifier;
    fBundleId = Found(GetBundleInfo(path, "CFBundleIdentifier", identifier), identifier);
}

void VKSApplicationObject::RegisterProperties() {
    PluginObject::RegisterProperties();
    // Shared setter for the four properties: it ignores the value and returns 1, where the getters
    // return 0.
    auto refuse = [](const NPVariant&) { return 1; };
    auto text = [this, refuse](const char* name,
                               std::optional<std::string> VKSApplicationObject::*field) {
        // One getter serves three fields through a member pointer. The field is read at each
        // access, so a later setter call shows up without registering again.
        AddProperty(
            name,
            [this, name, field](NPVariant& result) {
                const auto& value = this->*field;
                PLOG("%s: %s\n", name, value ? value->c_str() : "null");
                if (value)
                    StringToVariant(value->c_str(), result);
                return 0;
            },
            refuse);
    };
    text("appName", &VKSApplicationObject::fName);
    text("bundleId", &VKSApplicationObject::fBundleId);
    text("path", &VKSApplicationObject::fPath);
    AddProperty(
        "version",
        [this](NPVariant& result) {
            std::string version;
            // Read from the bundle at each access and not stored, so an application updated
            // meanwhile reports its new version.
            bool found = fPath && GetBundleVersion(*fPath, version);
            PLOG("version: %s\n", found ? version.c_str() : "null");
            if (found)
                StringToVariant(version.c_str(), result);
            return 0;
        },
        refuse);
}

void VKSApplicationObject::RegisterMethods() {
    PluginObject::RegisterMethods();
    AddMethod("launch", [this](const NPVariant*, uint32_t, NPVariant& result) {
        if (!fPath)
            PLOG("launch: applicationName is null\n");
        // The && keeps an empty path from being dereferenced; the page then gets false. The other
        // three methods guard their field the same way.
        bool ok = fPath && LaunchApplication(*fPath);
        if (fPath)
            PLOG("launch: %s\n", ok ? "true" : "false");
        SetBoolResult(result, ok);
        return 0;
    });
    AddMethod("isRunning", [this](const NPVariant*, uint32_t, NPVariant& result) {
        if (!fBundleId)
            PLOG("isRunning: applicationBundleId is null\n");
        bool ok = fBundleId && IsApplicationRunning(*fBundleId);
        if (fBundleId)
            PLOG("isRunning: %s\n", ok ? "true" : "false");
        SetBoolResult(result, ok);
        return 0;
    });
    AddMethod("quitByName", [this](const NPVariant*, uint32_t, NPVariant& result) {
        if (!fName)
            PLOG("quitByname: applicationName is null\n");
        bool ok = fName && QuitApplicationByName(*fName);
        if (fName)
            PLOG("quitByName: %s\n", ok ? "true" : "false");
        SetBoolResult(result, ok);
        return 0;
    });
    AddMethod("quitById", [this](const NPVariant*, uint32_t, NPVariant& result) {
        if (!fBundleId)
            PLOG("quitById: applicationBundleId is null\n");
        bool ok = fBundleId && QuitApplicationById(*fBundleId);
        if (fBundleId)
            PLOG("quitById: %s\n", ok ? "true" : "false");
        SetBoolResult(result, ok);
        return 0;
    });
}
