// The machine's figures as the script objects "system", "system.battery",
// "system.cpu", "system.memory" and "system.airport" of a widget read them:
// the runtime's system information, the sound server's volume, the desktop's
// clipboard and the widget's own data folder.
#pragma once

#include "ZepJSSystemServices.h"

class ZFWidgetContext;

class ZepWidgetSystemServices : public ZepJSSystemServices {
public:
    explicit ZepWidgetSystemServices(ZFWidgetContext& context) : fContext(context) {}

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
    ZFWidgetContext& fContext;
};
