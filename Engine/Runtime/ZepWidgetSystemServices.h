// What a widget's script objects system, system.cpu, system.memory,
// system.battery and system.airport read of the machine: the runtime's
// system information, the sound server, the desktop's clipboard and folders,
// and the widget's own data folder.
#pragma once

#include <functional>

#include "ZepJSSystemServices.h"

class ZepWidgetSystemServices : public ZepJSSystemServices {
public:
    // `widgetName` gives the name whose data folder the widget gets.
    explicit ZepWidgetSystemServices(std::function<ZFString()> widgetName);

    int CountPowerSourceRecords() override;
    bool GetPowerSources(std::vector<ZepJSPowerSource>& sources) override;
    int GetCPULoad(double& user, double& sys, double& idle, double& nice) override;
    int GetNumberOfCPUs() override;
    bool GetMemoryStatus(ZepJSMemory& memory) override;
    void GetWireless(ZepJSWireless& wireless) override;
    bool GetVolume(double& volume) override;
    bool SetVolume(double volume) override;
    bool IsMuted(bool& muted) override;
    bool SetMuted(bool muted) override;
    bool GetClipboardText(ZFString& text) override;
    void SetClipboardText(const ZFString& text) override;
    ZFString GetPlatformName() override;
    void GetPreferredLanguages(std::vector<ZFString>& languages) override;
    ZFString GetFolderPath(int id) override;
    ZFString GetWidgetDataFolder() override;

private:
    std::function<ZFString()> fWidgetName;
};
