// The script functions' desktop services as the application shell provides
// them: on top of the dialogs and panels of the script library, the widget
// sounds, speech, forms and prompts, the colon-separated paths and the gear
// menu's position. A process installs them once at launch.
#pragma once

#include "ZepNotifications.h"
#include "ZepShellServices.h"

class ZepDesktopServices : public ZepShellServices {
public:
    // The dialogs go through the shell's alert and panel hooks, so that the
    // modal flag and a close request from the engine apply to them too.
    int RunAlert(const ZFString& title, const ZFString& message, const ZFString& button1,
                 const ZFString& button2, const ZFString& button3) override;
    bool ChooseColor(const ZFColor& start, ZFColor& chosen) override;
    bool ChooseFiles(const std::vector<ZFString>& extensions, bool multiple, bool folders,
                     std::vector<ZFString>& chosen) override;
    bool ChooseSaveAs(const std::vector<ZFString>& extensions, ZFString& chosen) override;
    // Addresses from widgets open only as web or mail addresses.
    bool OpenURL(const ZFString& url) override;
    void Beep() override;
    void Sleep(int milliseconds) override;
    SoundResult PlaySound(ZepJSHost* host, const ZFString& path, bool truncate) override;
    void Speak(const ZFString& text) override;
    bool RunForm(const std::vector<ZRK::SmartPtr<ZFFormField>>& fields, const ZFString& title,
                 const ZFString& okLabel, const ZFString& cancelLabel) override;
    bool Prompt(const ZFString& title, const ZFString& text, const ZFString& okLabel,
                const ZFString& cancelLabel, ZFString& value) override;
    ZFString ConvertPathToHFS(const ZFString& path, bool displayNames) override;
    int GetLocationOfGearMenu() override;
    ZFString ExecuteAppleScript(const ZFString& script, int timeoutSeconds,
                                ZFLogger* logger) override;
};

// Makes the shell's services the ones the script functions use.
void ZepInstallDesktopServices();
// Everything a widget process shows its user through: the services above,
// the widget's alerts, its about box and its preferences dialog.
void ZepInstallWidgetProcessServices();

// The gear menu's point as the engine last announced it (or as the widget
// process's command line gave it).
void ZepSetGearMenuPosition(float x, float y);
void ZepGetLocationOfGearMenu(int& x, int& y);
// The engine's gear-position notification: its value is the point, x then
// y; any other value is ignored.
void ZepHandleGearMenuPosNotification(const ZepNotifyInfo& info);
// The widget process's argument "--zo{x,y}"; false, and nothing set, for any
// other text.
bool ZepSetGearMenuPositionFromArgument(const char* argument);

// The widget sounds: every sound stays in a process-wide list while it
// plays. With `truncate` or an empty path all of them stop first, otherwise
// the finished ones are dropped. A relative path is read from the widget's
// package into a temporary file, which is gone once the sound is loaded.
ZepShellServices::SoundResult ZepPlayWidgetSound(ZepJSHost* host, const ZFString& path,
                                                 bool truncate);
// How many sounds the list holds (finished ones included until dropped).
size_t ZepCountWidgetSounds();
