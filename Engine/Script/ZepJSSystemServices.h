// What the script objects system, system.battery, system.cpu,
// system.memory and system.airport read of the machine. The widget side
// implements it over the runtime's system information; tests use their own.
#pragma once

#include <cstdint>
#include <vector>

#include "ZFString.h"

struct ZepJSPowerSource {
    ZFString name;
    ZFString powerSourceState;
    ZFString transportType;
    bool isPresent = false;
    bool isCharging = false;
    int32_t currentCapacity = 0;
    int32_t maxCapacity = 0;
    int32_t timeToEmpty = -1;
    int32_t timeToFullCharge = -1;
};

struct ZepJSWireless {
    bool available = false;
    bool powered = false;
    int32_t signal = 0;
    int32_t noise = 0;
    ZFString network;
    ZFString status;
};

struct ZepJSMemory {
    double totalPhysical = 0;
    double availPhysical = 0;
    double totalVirtual = 0;
    double availVirtual = 0;
    int32_t load = 0;
};

class ZepJSSystemServices {
public:
    virtual ~ZepJSSystemServices() = default;

    virtual int CountPowerSourceRecords() = 0;
    // Up to 5 records; false when the power sources cannot be read.
    virtual bool GetPowerSources(std::vector<ZepJSPowerSource>& sources) = 0;
    // The busy share in whole percent; the four shares in percent.
    virtual int GetCPULoad(double& user, double& sys, double& idle, double& nice) = 0;
    virtual int GetNumberOfCPUs() = 0;
    virtual bool GetMemoryStatus(ZepJSMemory& memory) = 0;
    virtual void GetWireless(ZepJSWireless& wireless) = 0;
    // The output volume (0.0 to 1.0) and mute of the default device; false
    // when they cannot be read or set.
    virtual bool GetVolume(double& volume) = 0;
    virtual bool SetVolume(double volume) = 0;
    virtual bool IsMuted(bool& muted) = 0;
    virtual bool SetMuted(bool muted) = 0;
    virtual bool GetClipboardText(ZFString& text) = 0;
    virtual void SetClipboardText(const ZFString& text) = 0;
    virtual ZFString GetPlatformName() = 0;
    virtual void GetPreferredLanguages(std::vector<ZFString>& languages) = 0;
    // The folder of an id (documents 0, pictures 1, movies 2, music 3,
    // applications 4, temporary 5, trash 6, desktop 7, widgets 9).
    virtual ZFString GetFolderPath(int id) = 0;
    // The widget's own data folder.
    virtual ZFString GetWidgetDataFolder() = 0;
};
