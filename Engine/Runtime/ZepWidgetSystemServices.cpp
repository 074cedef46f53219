/*
 * Answers a widget script's questions about the machine by handing each one to ZepPlatform, to a
 * free function of the runtime or to the widget's own context. Where the runtime and the script
 * side use different structures, as for power sources and wireless, the fields are copied across
 * one by one, so a field added to one side must be added here too. Nothing is cached: every call
 * asks again. The only state is the context reference, which must stay valid as long as this
 * object is used.
 */
#include "ZepWidgetSystemServices.h"

#include <cstring>

#include "ZFWidgetContext.h"
#include "ZepClipboard.h"
#include "ZepSystemInfo.h"

int ZepWidgetSystemServices::CountPowerSourceRecords() {
    return ZepPlatform::CountPowerSourceRecords();
}

// Replaces whatever the caller's list held. The result is true even when no source was found, so a
// machine without a battery shows up as an empty list and not as a failure.
bool ZepWidgetSystemServices::GetPowerSources(std::vector<ZepJSPowerSource>& sources) {
    std::vector<ZepPowerSourceInfo> found;
    ZepGetPowerSourceInfo(found);
    sources.clear();
    for (const ZepPowerSourceInfo& info : found) {
        ZepJSPowerSource source;
        source.name = info.name;
        source.powerSourceState = info.powerSourceState;
        source.transportType = info.transportType;
        source.isPresent = info.isPresent;
        source.isCharging = info.isCharging;
        source.currentCapacity = info.currentCapacity;
        source.maxCapacity = info.maxCapacity;
        source.timeToEmpty = info.timeToEmpty;
        source.timeToFullCharge = info.timeToFullCharge;
        sources.push_back(source);
    }
    return true;
}

int ZepWidgetSystemServices::GetCPULoad(double& user, double& sys, double& idle, double& nice) {
    return ZepGetCPULoad(user, sys, idle, nice);
}

int ZepWidgetSystemServices::GetNumberOfCPUs() {
    return ZepGetNumberOfCPUs();
}

bool ZepWidgetSystemServices::GetMemoryStatus(ZepJSMemory& memory) {
    return ZepGetMemoryStatus(memory.totalPhysical, memory.availPhysical, memory.totalVirtual,
                              memory.availVirtual, memory.load);
}

void ZepWidgetSystemServices::GetWireless(ZepJSWireless& wireless) {
    ZepAirPortInfo info;
    std::vector<ZepAirPortNetwork> networks;
    ZFString status;
    ZepGetAirPortInfo(info, networks, status);
    wireless.available = info.available;
    wireless.powered = info.powered;
    // The script structure holds 32-bit integers, hence the explicit casts of signal and noise.
    wireless.signal = static_cast<int32_t>(info.signal);
    wireless.noise = static_cast<int32_t>(info.noise);
    // The length is bounded by the size of the field, so a network name that fills it without a
    // terminating null is not read past its end.
    wireless.network =
        ZFString(info.networkName, strnlen(info.networkName, sizeof info.networkName));
    wireless.status = status;
}

bool ZepWidgetSystemServices::GetVolume(double& volume) {
    return ZepPlatform::GetVolume(volume);
}

bool ZepWidgetSystemServices::SetVolume(double volume) {
    return ZepPlatform::SetVolume(volume);
}

bool ZepWidgetSystemServices::IsMuted(bool& muted) {
    return ZepPlatform::IsMuted(muted);
}

bool ZepWidgetSystemServices::SetMuted(bool muted) {
    return ZepPlatform::SetMuted(muted);
}

bool ZepWidgetSystemServices::GetClipboardText(ZFString& text) {
    return ZepGetClipboardText(text);
}

void ZepWidgetSystemServices::SetClipboardText(const ZFString& text) {
    ZepSetClipboardText(text);
}

ZFString ZepWidgetSystemServices::GetPlatformName() {
    return ZepPlatform::GetPlatformName();
}

void ZepWidgetSystemServices::GetPreferredLanguages(std::vector<ZFString>& languages) {
    ZepPlatform::GetPreferredLanguages(languages);
}

// The platform call fills a path object, which is then turned into text. An id for which it sets
// nothing gives the text of a default-constructed path.
ZFString ZepWidgetSystemServices::GetFolderPath(int id) {
    ZFPath path;
    ZepPlatform::GetFolderPath(id, path);
    return path.native_string();
}

ZFString ZepWidgetSystemServices::GetWidgetDataFolder() {
    return fContext.GetDataFolder().native_string();
}
