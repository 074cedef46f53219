#include "ZepWidgetSystemServices.h"

#include "ZepClipboard.h"
#include "ZepSystemInfo.h"

ZepWidgetSystemServices::ZepWidgetSystemServices(std::function<ZFString()> widgetName)
    : fWidgetName(std::move(widgetName)) {}

int ZepWidgetSystemServices::CountPowerSourceRecords() {
    return ZepPlatform::CountPowerSourceRecords();
}

bool ZepWidgetSystemServices::GetPowerSources(std::vector<ZepJSPowerSource>& out) {
    std::vector<ZepPowerSourceInfo> sources;
    ZepGetPowerSourceInfo(sources);
    for (const ZepPowerSourceInfo& s : sources)
        out.push_back({s.name, s.powerSourceState, s.transportType, s.isPresent, s.isCharging,
                       s.currentCapacity, s.maxCapacity, s.timeToEmpty, s.timeToFullCharge});
    return true;
}

int ZepWidgetSystemServices::GetCPULoad(double& user, double& sys, double& idle, double& nice) {
    return ZepGetCPULoad(user, sys, idle, nice);
}

int ZepWidgetSystemServices::GetNumberOfCPUs() {
    return ZepGetNumberOfCPUs();
}

bool ZepWidgetSystemServices::GetMemoryStatus(ZepJSMemory& m) {
    return ZepGetMemoryStatus(m.totalPhysical, m.availPhysical, m.totalVirtual, m.availVirtual,
                              m.load);
}

void ZepWidgetSystemServices::GetWireless(ZepJSWireless& w) {
    ZepAirPortInfo info;
    std::vector<ZepAirPortNetwork> networks;
    ZepGetAirPortInfo(info, networks, w.status);
    w.available = info.available;
    w.powered = info.powered;
    w.signal = int32_t(info.signal);
    w.noise = int32_t(info.noise);
    w.network = ZFString(info.networkName);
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

ZFString ZepWidgetSystemServices::GetFolderPath(int id) {
    ZFPath path;
    ZepPlatform::GetFolderPath(id, path);
    return path.native_string();
}

ZFString ZepWidgetSystemServices::GetWidgetDataFolder() {
    return ZepPlatform::GetWidgetDataFolder(fWidgetName ? fWidgetName() : ZFString())
        .native_string();
}
