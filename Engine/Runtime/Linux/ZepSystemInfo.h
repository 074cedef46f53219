// Figures of the machine for the script objects and the engine: processors
// and their load, the wireless network, the power sources, the platform's
// name, the desktop-or-portable test, well-known folders and languages.
// Everything is read from the kernel's /proc and /sys trees (their roots can
// be moved for tests) and the desktop session's folders.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "ZFPath.h"
#include "ZFString.h"

// Where /proc and /sys are read from; empty restores the real ones.
void ZepSetSystemInfoRoots(const ZFString& procRoot, const ZFString& sysRoot);

// The processors the kernel reports (at least 1).
int ZepGetNumberOfCPUs();

// Processor use in percent, truncated to two decimals, over the last second:
// the kernel's tick counters are sampled at most once per wall-clock second
// and the figures of the last sample are given until the next. The first
// call measures from the machine's start. Returns the busy share in whole
// percent. With no tick between two samples every figure is 0 but idle (100).
int ZepGetCPULoad(double& user, double& sys, double& idle, double& nice);
// The same at a given second (tests drive the clock).
int ZepGetCPULoadAt(time_t now, double& user, double& sys, double& idle, double& nice);

struct ZepAirPortInfo {
    bool available = false;
    bool powered = false;
    uint32_t signal = 0;
    uint32_t noise = 0;
    char networkName[36] = {};
};

struct ZepAirPortNetwork {
    uint32_t values[5] = {};
    char name[36] = {};
};

// The wireless state and a status text: "No AirPort available", "AirPort
// powered off" or "AirPort powered on". Visible networks are appended.
void ZepGetAirPortInfo(ZepAirPortInfo& info, std::vector<ZepAirPortNetwork>& networks,
                       ZFString& status);

struct ZepPowerSourceInfo {
    ZFString name;
    ZFString powerSourceState; // "AC Power" or "Battery Power"
    ZFString transportType;    // "Internal" or "USB"
    bool isPresent = false;
    bool isCharging = false;
    int32_t currentCapacity = 0;
    int32_t maxCapacity = 0;
    int32_t timeToEmpty = -1;      // minutes
    int32_t timeToFullCharge = -1; // minutes
};

// Every power source that is a battery or a UPS.
unsigned ZepCountPowerSources();
// Appends up to 5 records, in name order; returns the list's size.
size_t ZepGetPowerSourceInfo(std::vector<ZepPowerSourceInfo>& sources);

// Memory in bytes from /proc/meminfo and /proc/swaps: physical memory (free,
// active, inactive and the kernel's wired rest), what of it is available (free
// and inactive), virtual memory (the swap areas, physical memory and the free
// space of the volume holding the first swap file) and that free space; load
// is the share of physical memory in use in whole percent, 0 to 100. The
// virtual pair is reused for 10 seconds (setting the roots forgets it). False,
// and every figure 0, when the figures cannot be read.
bool ZepGetMemoryStatus(double& totalPhysical, double& availPhysical, double& totalVirtual,
                        double& availVirtual, int32_t& load);

namespace ZepPlatform {
// "linux".
ZFString GetPlatformName();
// False on a portable machine (by the firmware's chassis type); true when the
// type cannot be read.
bool IsDesktop();
// The default output device's volume (0.0 to 1.0, the channels' average)
// and mute, through the sound server. Every answer is false when there is no
// sound server or default device; the first such failure is logged once.
bool GetVolume(double& volume);
bool SetVolume(double volume);
bool IsMuted(bool& muted);
bool SetMuted(bool muted);
// How many records ZepGetPowerSourceInfo gives now (at most 5).
int CountPowerSourceRecords();
// The kinds of the user's system folders.
enum FolderType {
    kDocumentsFolderType,
    kPictureDocumentsFolderType,
    kMovieDocumentsFolderType,
    kMusicDocumentsFolderType,
    kApplicationsFolderType,
    kTrashFolderType,
    kDesktopFolderType,
    kApplicationSupportFolderType,
};
// The current user's folder of that kind, created when missing: the session's
// documents, pictures, videos, music and desktop folders (else those names in
// the home folder), the user's applications, trash and data folders.
void FindSystemFolder(FolderType type, ZFPath& path);
// The folder of an id: 0 documents, 1 pictures, 2 videos, 3 music, 4
// applications, 5 the temporary folder, 6 the trash, 7 and 8 the desktop,
// 9 and 10 the Widgets folder, 11 the data folder, 13 the engine's support
// folder, 14 its "Unzipped", 15 its "Main"; others an empty path. The user's
// folders are created when missing.
void GetFolderPath(int id, ZFPath& path);
// "<support folder>/Widgets/<widget name>", created; the temporary folder
// when it cannot be made; empty for an empty name.
ZFPath GetWidgetDataFolder(const ZFString& widgetName);
// The user's languages, most preferred first, language names read as codes
// ("German" gives "de"). Always true.
bool GetPreferredLanguages(std::vector<ZFString>& languages);
} // namespace ZepPlatform
