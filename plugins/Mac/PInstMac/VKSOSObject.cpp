// The OS page object.
#include "VKSOSObject.h"
#include "PluginLog.h"

#include <fstream>
#include <sys/utsname.h>

// Answers three properties whose values are worked out inside their getters. The version comes
// from the first of two os-release files that yields one, the architecture from uname passed
// through ArchitectureFor, and the platform is a constant. A getter returns 0 once the result is
// filled and 1 when it has nothing to give.
VKSOSObject::VKSOSObject() {
    PLOG("VKSOSObject\n");
}

VKSOSObject::~VKSOSObject() {
    PLOG("~VKSOSObject\n");
}

bool VKSOSObject::ReadVersion(const std::string& osRelease, std::string& version) {
    std::ifstream in(osRelease);
    std::string line;
    while (std::getline(in, line)) {
        // On a line shorter than 11 characters, compare uses what is there, so an empty line is
        // just a mismatch and does not throw.
        if (line.compare(0, 11, "VERSION_ID=") != 0)
            continue;
        std::string value = line.substr(11);
        // Shell quoting: one pair of quotes around the value.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        // An empty value ends the search with version untouched; later lines are not tried.
        if (value.empty())
            return false;
        version = value;
        return true;
    }
    return false;
}

std::string VKSOSObject::ArchitectureFor(const std::string& machine) {
    if (machine == "x86_64" || machine == "i386" || machine == "i486" || machine == "i586" ||
        machine == "i686")
        return "Intel";
    // A prefix match, so "ppc", "ppc64" and "ppc64le" all give "PowerPC".
    if (machine.compare(0, 3, "ppc") == 0)
        return "PowerPC";
    if (machine == "m68k")
        return "68k";
    return machine.empty() ? "unknown" : machine;
}

void VKSOSObject::RegisterProperties() {
    PluginObject::RegisterProperties();
    // Setter for all three properties: it drops the assigned value and still returns 0.
    auto ignore = [](const NPVariant&) { return 0; };
    AddProperty(
        "version",
        [this](NPVariant& result) {
            std::string version;
            if (!ReadVersion("/etc/os-release", version) &&
                !ReadVersion("/usr/lib/os-release", version))
                return 1;
            StringToVariant(version.c_str(), result);
            return 0;
        },
        ignore);
    AddProperty(
        "platform",
        [this](NPVariant& result) {
            StringToVariant("linux", result);
            return 0;
        },
        ignore);
    AddProperty(
        "architecture",
        [this](NPVariant& result) {
            struct utsname names;
            // A failed uname leaves an empty name, which ArchitectureFor turns into "unknown".
            std::string machine = uname(&names) == 0 ? names.machine : "";
            StringToVariant(ArchitectureFor(machine).c_str(), result);
            return 0;
        },
        ignore);
}
