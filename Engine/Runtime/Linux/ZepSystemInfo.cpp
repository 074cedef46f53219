#include "ZepSystemInfo.h"

#include <gio/gio.h>
#include <glib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ZepPlatformPaths.h"

namespace fs = std::filesystem;

namespace {

std::string gProcRoot = "/proc";
std::string gSysRoot = "/sys";

// The virtual-memory pair, reused for 10 seconds: listing the swap areas and
// asking for a volume's free space is the slow part of the figures.
struct VirtualMemoryCache {
    long long expiry = 0; // whole seconds; 0: empty
    double total = 0;
    double available = 0;
};
VirtualMemoryCache gVirtualMemory;

// The first line of a small kernel file, without its line end; false when
// it cannot be read.
bool ReadLine(const fs::path& path, std::string& out) {
    std::ifstream in(path);
    if (!in || !std::getline(in, out))
        return false;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return true;
}

bool ReadNumber(const fs::path& path, long long& out) {
    std::string text;
    if (!ReadLine(path, text) || text.empty())
        return false;
    char* end = nullptr;
    out = strtoll(text.c_str(), &end, 10);
    return end && *end == '\0';
}

// The processor-load cache: the counters and figures of the last sample.
struct LoadSample {
    uint32_t user = 0, system = 0, idle = 0, nice = 0;
    time_t second = 0;
    double dUser = 0, dSystem = 0, dIdle = 0, dNice = 0, busy = 0, total = 0;
};
LoadSample gLoad;

// The machine's tick counters from the "cpu" line of /proc/stat: waiting
// for input counts as idle, interrupts as system time.
bool ReadTicks(uint32_t& user, uint32_t& system, uint32_t& idle, uint32_t& nice) {
    std::ifstream in(fs::path(gProcRoot) / "stat");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "cpu ") != 0)
            continue;
        unsigned long long v[8] = {};
        int n = sscanf(line.c_str() + 4, "%llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1],
                       &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
        if (n < 4)
            return false;
        // The counters wrap like the 32-bit ones callers have always seen.
        user = uint32_t(v[0]);
        nice = uint32_t(v[1]);
        system = uint32_t(v[2] + v[5] + v[6] + v[7]);
        idle = uint32_t(v[3] + v[4]);
        return true;
    }
    return false;
}

double Share(double delta, double total) {
    return std::floor(delta * 100.0 / total * 100.0) / 100.0;
}

// Power sources: batteries and UPSs of the power-supply class, by name.
std::vector<fs::path> PowerSourceFolders() {
    std::vector<fs::path> folders;
    std::error_code ec;
    for (const auto& entry :
         fs::directory_iterator(fs::path(gSysRoot) / "class" / "power_supply", ec)) {
        std::string type;
        if (ReadLine(entry.path() / "type", type) && (type == "Battery" || type == "UPS"))
            folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

ZepPowerSourceInfo ReadPowerSource(const fs::path& folder) {
    ZepPowerSourceInfo info;
    info.name = ZFString(folder.filename().string().substr(0, 255).c_str());
    long long present = 1;
    ReadNumber(folder / "present", present);
    info.isPresent = present != 0;
    std::string status, scope;
    ReadLine(folder / "status", status);
    info.isCharging = status == "Charging";
    // A battery that is not discharging is on mains power.
    info.powerSourceState = ZFString(status == "Discharging" ? "Battery Power" : "AC Power");
    ReadLine(folder / "scope", scope);
    info.transportType = ZFString(scope == "Device" ? "USB" : "Internal");
    long long capacity = 0;
    if (ReadNumber(folder / "capacity", capacity)) {
        info.currentCapacity = int32_t(capacity);
        info.maxCapacity = 100;
    }
    // Times in minutes from energy (µWh over µW) or charge (µAh over µA).
    long long now = 0, full = 0, rate = 0;
    bool energy = ReadNumber(folder / "energy_now", now) &&
                  ReadNumber(folder / "energy_full", full) &&
                  ReadNumber(folder / "power_now", rate);
    bool charge = !energy && ReadNumber(folder / "charge_now", now) &&
                  ReadNumber(folder / "charge_full", full) &&
                  ReadNumber(folder / "current_now", rate);
    if ((energy || charge) && rate > 0 && now >= 0) {
        // Worked in floating point: the kernel's figures are 64-bit and a
        // broken driver's can overflow any integer sum; a time no 32-bit
        // count of minutes holds is unknown.
        auto minutes = [rate](long long amount) {
            double m = std::floor(double(amount) * 60.0 / double(rate));
            return m <= double(INT32_MAX) ? int32_t(m) : int32_t(-1);
        };
        if (status == "Discharging")
            info.timeToEmpty = minutes(now);
        else if (status == "Charging" && full >= now)
            info.timeToFullCharge = minutes(full - now);
    }
    return info;
}

ZFPath SpecialFolder(GUserDirectory directory, const char* fallback) {
    const char* dir = g_get_user_special_dir(directory);
    std::string path = dir ? dir : (fs::path(g_get_home_dir()) / fallback).string();
    std::error_code ec;
    fs::create_directories(path, ec);
    return ZFPath(ZFString(path.c_str()));
}

ZFPath MadeFolder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return ZFPath(ZFString(path.string().c_str()));
}

fs::path SupportFolder() {
    return fs::path(g_get_user_data_dir()) / "Pelmo Tessellar";
}

// A property of a NetworkManager object on the system bus, or null; also
// null when the value is not of the type asked for, since another program
// answers on that name and the readers below trust the type they get.
GVariant* NMProperty(GDBusConnection* bus, const char* path, const char* interface,
                     const char* property, const GVariantType* type) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.NetworkManager", path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (!reply)
        return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    if (value && !g_variant_is_of_type(value, type)) {
        g_variant_unref(value);
        value = nullptr;
    }
    return value;
}

// An access point's name and strength (0 to 100).
bool ReadAccessPoint(GDBusConnection* bus, const char* path, ZepAirPortNetwork& network) {
    const char* kAP = "org.freedesktop.NetworkManager.AccessPoint";
    GVariant* ssid = NMProperty(bus, path, kAP, "Ssid", G_VARIANT_TYPE_BYTESTRING);
    GVariant* strength = NMProperty(bus, path, kAP, "Strength", G_VARIANT_TYPE_BYTE);
    bool ok = ssid && strength;
    if (ok) {
        gsize length = 0;
        const char* bytes =
            static_cast<const char*>(g_variant_get_fixed_array(ssid, &length, sizeof(char)));
        // A hidden network's name is empty, and its bytes may be no pointer.
        length = bytes ? std::min(length, sizeof network.name - 1) : 0;
        if (length)
            memcpy(network.name, bytes, length);
        network.name[length] = '\0';
        network.values[2] = g_variant_get_byte(strength);
    }
    if (ssid)
        g_variant_unref(ssid);
    if (strength)
        g_variant_unref(strength);
    return ok;
}

// The current network and the visible ones of a wireless interface, from
// NetworkManager when it runs; nothing otherwise.
void AskNetworkManager(const std::string& interface, ZepAirPortInfo& info,
                       std::vector<ZepAirPortNetwork>& networks) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!bus)
        return;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
        "org.freedesktop.NetworkManager", "GetDeviceByIpIface",
        g_variant_new("(s)", interface.c_str()), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (reply) {
        const char* device = nullptr;
        g_variant_get(reply, "(&o)", &device);
        const char* kWireless = "org.freedesktop.NetworkManager.Device.Wireless";
        if (GVariant* active = NMProperty(bus, device, kWireless, "ActiveAccessPoint",
                                          G_VARIANT_TYPE_OBJECT_PATH)) {
            ZepAirPortNetwork current;
            const char* path = g_variant_get_string(active, nullptr);
            if (strcmp(path, "/") != 0 && ReadAccessPoint(bus, path, current))
                memcpy(info.networkName, current.name, sizeof info.networkName);
            g_variant_unref(active);
        }
        if (GVariant* points = NMProperty(bus, device, kWireless, "AccessPoints",
                                          G_VARIANT_TYPE_OBJECT_PATH_ARRAY)) {
            GVariantIter iter;
            g_variant_iter_init(&iter, points);
            const char* path = nullptr;
            while (g_variant_iter_loop(&iter, "&o", &path)) {
                ZepAirPortNetwork network;
                if (ReadAccessPoint(bus, path, network))
                    networks.push_back(network);
            }
            g_variant_unref(points);
        }
        g_variant_unref(reply);
    }
    g_object_unref(bus);
}

} // namespace

void ZepSetSystemInfoRoots(const ZFString& procRoot, const ZFString& sysRoot) {
    gProcRoot = procRoot.empty() ? "/proc" : procRoot.c_str();
    gSysRoot = sysRoot.empty() ? "/sys" : sysRoot.c_str();
    gLoad = LoadSample();
    gVirtualMemory = VirtualMemoryCache();
}

int ZepGetNumberOfCPUs() {
    // The "cpuN" lines of /proc/stat; the C library's count when there are none.
    std::ifstream in(fs::path(gProcRoot) / "stat");
    std::string line;
    int count = 0;
    while (std::getline(in, line))
        if (line.size() > 3 && line.compare(0, 3, "cpu") == 0 && isdigit((unsigned char)line[3]))
            ++count;
    if (count > 0)
        return count;
    long n = sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? int(n) : 1;
}

int ZepGetCPULoad(double& user, double& sys, double& idle, double& nice) {
    return ZepGetCPULoadAt(time(nullptr), user, sys, idle, nice);
}

int ZepGetCPULoadAt(time_t now, double& user, double& sys, double& idle, double& nice) {
    uint32_t u, s, i, n;
    if (now != gLoad.second && ReadTicks(u, s, i, n)) {
        gLoad.dUser = double(uint32_t(u - gLoad.user));
        gLoad.dSystem = double(uint32_t(s - gLoad.system));
        gLoad.dIdle = double(uint32_t(i - gLoad.idle));
        gLoad.dNice = double(uint32_t(n - gLoad.nice));
        gLoad.busy = gLoad.dUser + gLoad.dSystem + gLoad.dNice;
        gLoad.total = gLoad.busy + gLoad.dIdle;
        gLoad.user = u;
        gLoad.system = s;
        gLoad.idle = i;
        gLoad.nice = n;
        gLoad.second = now;
    }
    if (gLoad.total <= 0) {
        // No tick went by: nothing to divide, the machine reads as idle.
        user = sys = nice = 0;
        idle = 100;
        return 0;
    }
    user = Share(gLoad.dUser, gLoad.total);
    sys = Share(gLoad.dSystem, gLoad.total);
    idle = Share(gLoad.dIdle, gLoad.total);
    nice = Share(gLoad.dNice, gLoad.total);
    return int(100.0 * gLoad.busy / gLoad.total);
}

void ZepGetAirPortInfo(ZepAirPortInfo& info, std::vector<ZepAirPortNetwork>& networks,
                       ZFString& status) {
    info = ZepAirPortInfo();
    // Wireless interfaces are those of the network class with a "wireless"
    // folder; /proc/net/wireless lists the ones that are up.
    std::vector<std::string> interfaces;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(gSysRoot) / "class" / "net", ec))
        if (fs::exists(entry.path() / "wireless", ec))
            interfaces.push_back(entry.path().filename().string());
    std::ifstream in(fs::path(gProcRoot) / "net" / "wireless");
    std::string line;
    std::string upInterface;
    bool up = false;
    for (int row = 0; std::getline(in, line); ++row) {
        if (row < 2)
            continue; // the two heading lines
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        double link = 0, level = 0, noise = 0;
        unsigned statusWord = 0;
        if (sscanf(line.c_str() + colon + 1, "%x %lf %lf %lf", &statusWord, &link, &level, &noise) <
            4)
            continue;
        if (std::find(interfaces.begin(), interfaces.end(), name) == interfaces.end())
            interfaces.push_back(name);
        up = true;
        upInterface = name;
        // The link quality as the signal; the noise level as a positive figure.
        info.signal = uint32_t(std::max(0.0, link));
        info.noise = uint32_t(std::fabs(noise));
        break;
    }
    if (interfaces.empty()) {
        status = ZFString("No AirPort available");
        return;
    }
    info.available = true;
    if (!up) {
        status = ZFString("AirPort powered off");
        return;
    }
    info.powered = true;
    status = ZFString("AirPort powered on");
    // The network's name comes from the connection manager; the kernel's
    // figures stay for signal and noise.
    AskNetworkManager(upInterface, info, networks);
}

unsigned ZepCountPowerSources() {
    return unsigned(PowerSourceFolders().size());
}

size_t ZepGetPowerSourceInfo(std::vector<ZepPowerSourceInfo>& sources) {
    std::vector<fs::path> folders = PowerSourceFolders();
    for (size_t i = 0; i < folders.size() && i < 5; ++i)
        sources.push_back(ReadPowerSource(folders[i]));
    return sources.size();
}

namespace {

// The swap areas' sizes in bytes, and the first swap file (a partition lies
// on no volume that could hold more of it).
void ReadSwapAreas(double& swapTotal, std::string& swapFile) {
    std::ifstream in(fs::path(gProcRoot) / "swaps");
    std::string line;
    std::getline(in, line); // the column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, type;
        unsigned long long kb = 0;
        if (!(fields >> name >> type >> kb))
            continue;
        swapTotal += double(kb) * 1024.0;
        if (type == "file" && swapFile.empty())
            swapFile = name;
    }
}

} // namespace

bool ZepGetMemoryStatus(double& totalPhysical, double& availPhysical, double& totalVirtual,
                        double& availVirtual, int32_t& load) {
    totalPhysical = availPhysical = totalVirtual = availVirtual = 0;
    load = 0;
    std::ifstream in(fs::path(gProcRoot) / "meminfo");
    std::string line;
    long long total = -1, freeKB = 0, activeKB = 0, inactiveKB = 0;
    while (std::getline(in, line)) {
        char key[64] = {};
        long long kb = 0;
        if (sscanf(line.c_str(), "%63[^:]: %lld", key, &kb) != 2 || kb < 0)
            continue;
        std::string name = key;
        if (name == "MemTotal")
            total = kb;
        else if (name == "MemFree")
            freeKB = kb;
        else if (name == "Active")
            activeKB = kb;
        else if (name == "Inactive")
            inactiveKB = kb;
    }
    if (total <= 0)
        return false;
    // Memory the kernel keeps for itself (its tables, buffers that cannot be
    // paged out) is the rest of the total: the wired part.
    long long wiredKB = std::max(0LL, total - freeKB - activeKB - inactiveKB);
    totalPhysical = double((freeKB + activeKB + inactiveKB + wiredKB) * 1024LL);
    availPhysical = double((freeKB + inactiveKB) * 1024LL);

    long long now = (long long)time(nullptr);
    if (gVirtualMemory.expiry == 0 || gVirtualMemory.expiry < now) {
        double swapTotal = 0;
        std::string swapFile;
        ReadSwapAreas(swapTotal, swapFile);
        double available = 0;
        struct statvfs vfs;
        if (!swapFile.empty() && statvfs(swapFile.c_str(), &vfs) == 0)
            available = double(vfs.f_bavail) * double(vfs.f_frsize);
        gVirtualMemory.available = available;
        gVirtualMemory.total = swapTotal + totalPhysical + available;
        gVirtualMemory.expiry = now + 10;
    }
    totalVirtual = gVirtualMemory.total;
    availVirtual = gVirtualMemory.available;
    double used = 100.0 - std::trunc(availPhysical / totalPhysical * 100.0);
    load = int32_t(std::clamp(used, 0.0, 100.0));
    return true;
}

namespace ZepPlatform {

ZFString GetPlatformName() {
    return ZFString("linux");
}

bool IsDesktop() {
    // SMBIOS chassis types of portable machines: portable, laptop, notebook,
    // hand held, sub notebook, tablet, convertible, detachable.
    long long type = 0;
    if (!ReadNumber(fs::path(gSysRoot) / "class" / "dmi" / "id" / "chassis_type", type))
        return true;
    static const int kPortable[] = {8, 9, 10, 11, 14, 30, 31, 32};
    return std::find(std::begin(kPortable), std::end(kPortable), int(type)) == std::end(kPortable);
}

int CountPowerSourceRecords() {
    return int(std::min<size_t>(PowerSourceFolders().size(), 5));
}

void FindSystemFolder(FolderType type, ZFPath& path) {
    switch (type) {
    case kDocumentsFolderType:
        path = SpecialFolder(G_USER_DIRECTORY_DOCUMENTS, "Documents");
        return;
    case kPictureDocumentsFolderType:
        path = SpecialFolder(G_USER_DIRECTORY_PICTURES, "Pictures");
        return;
    case kMovieDocumentsFolderType:
        path = SpecialFolder(G_USER_DIRECTORY_VIDEOS, "Videos");
        return;
    case kMusicDocumentsFolderType:
        path = SpecialFolder(G_USER_DIRECTORY_MUSIC, "Music");
        return;
    case kApplicationsFolderType:
        path = MadeFolder(fs::path(g_get_user_data_dir()) / "applications");
        return;
    case kTrashFolderType:
        path = MadeFolder(fs::path(g_get_user_data_dir()) / "Trash" / "files");
        return;
    case kDesktopFolderType:
        path = SpecialFolder(G_USER_DIRECTORY_DESKTOP, "Desktop");
        return;
    case kApplicationSupportFolderType:
        path = MadeFolder(g_get_user_data_dir());
        return;
    }
    path = ZFPath();
}

void GetFolderPath(int id, ZFPath& path) {
    static const FolderType kTypes[] = {
        kDocumentsFolderType,      kPictureDocumentsFolderType, kMovieDocumentsFolderType,
        kMusicDocumentsFolderType, kApplicationsFolderType,
    };
    if (id >= 0 && id <= 4) {
        FindSystemFolder(kTypes[id], path);
        return;
    }
    switch (id) {
    case 5:
        path = ZFPath(ZFString(g_get_tmp_dir()));
        return;
    case 6:
        FindSystemFolder(kTrashFolderType, path);
        return;
    case 7:
    case 8:
        FindSystemFolder(kDesktopFolderType, path);
        return;
    case 9:
    case 10:
        path = MadeFolder(fs::path(ZepGetWidgetsFolderPath().c_str()));
        return;
    case 11:
        FindSystemFolder(kApplicationSupportFolderType, path);
        return;
    case 13:
        path = MadeFolder(SupportFolder());
        return;
    case 14:
        path = MadeFolder(SupportFolder() / "Unzipped");
        return;
    case 15:
        path = MadeFolder(SupportFolder() / "Main");
        return;
    default:
        path = ZFPath();
        return;
    }
}

ZFPath GetWidgetDataFolder(const ZFString& widgetName) {
    if (widgetName.empty())
        return ZFPath();
    // A name is one folder: separators and dot names cannot lead elsewhere.
    std::string leaf = widgetName.c_str();
    std::replace(leaf.begin(), leaf.end(), '/', '_');
    if (leaf == "." || leaf == "..")
        leaf = "_";
    fs::path folder = SupportFolder() / "Widgets" / leaf;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        return ZFPath(ZFString(g_get_tmp_dir()));
    return ZFPath(ZFString(folder.string().c_str()));
}

bool GetPreferredLanguages(std::vector<ZFString>& languages) {
    static const char* const kNames[][2] = {
        {"English", "en"}, {"Japanese", "ja"}, {"French", "fr"}, {"German", "de"},
        {"Spanish", "es"}, {"Italian", "it"},  {"Dutch", "nl"},
    };
    languages.clear();
    ZepGetPreferredLanguages(languages);
    for (ZFString& language : languages)
        for (const auto& name : kNames)
            if (language == name[0])
                language = ZFString(name[1]);
    return true;
}

} // namespace ZepPlatform
