// Modal alerts and the file, folder and colour panels. Each dialog goes
// through a hook: the default one shows a GTK dialog and runs it modally on
// the main loop; tests put their own in its place. Texts given to an alert are
// shown as they stand, never read as a format ("50%" shows as "50%").
//
// The modal flag and the quit-after-modal flag are process-wide: a close or
// reload request from the engine while an alert is up ends the alert with
// kZepAlertQuit and then the process (through the terminate hook).
#pragma once

#include "ZFString.h"

#include <functional>
#include <vector>

enum ZepAlertResult : int {
    kZepAlertQuit = 0,
    kZepAlertDefault = 1,
    kZepAlertAlternate = 2,
    kZepAlertOther = 3,
    kZepAlertError = -1,
};

// What an alert shows; an empty alternate or other text shows no such button.
struct ZepAlertRequest {
    ZFString title;
    ZFString message;
    ZFString defaultButton;
    ZFString alternateButton;
    ZFString otherButton;
};

// One modal run of an alert: 1, 2 or 3 for the buttons, -1 for an error, any
// other answer (an aborted run) runs the alert again.
using ZepAlertHook = std::function<int(const ZepAlertRequest&)>;
// An empty hook restores the GTK dialog.
void ZepSetAlertHook(ZepAlertHook hook);

// Absent (null) texts take the defaults: the localised engine name as title,
// the localised "OK" as default button, no alternate or other button.
int ZepRunAlertPanel(const ZFString* title, const ZFString* message, const ZFString* defaultButton,
                     const ZFString* alternateButton, const ZFString* otherButton);
// An empty title reads "Pelmo Tessellar"; an empty default button the localised "OK".
int ZepShowAlert(const ZFString& title, const ZFString& message, const ZFString& defaultButton,
                 const ZFString& alternateButton, const ZFString& otherButton);
void ZepShowWidgetOpenError(const ZFString& widgetPath, const ZFString& detail,
                            const ZFString& operation, const ZFString& errorCode);

// Fills each "%s" of a (localised) template with the next argument, as plain
// text; other "%" signs stay as they are.
ZFString ZepFillTemplate(const ZFString& pattern, const std::vector<ZFString>& args);

// The modal flag: set around every alert. Notifying the engine is left to the
// notifier installed with ZepSetAlertShowingNotifier (none by default).
void ZepAppControllerSetAlertShowing(bool showing);
bool ZepAppControllerIsAlertShowing();
void ZepSetAlertShowingNotifier(std::function<void(bool)> notifier);
// A close or reload request from the engine: while an alert is up, sets the
// quit-after-modal flag and aborts the alert's modal run. False when no alert is up.
bool ZepAppControllerRequestQuitAfterModal();
bool ZepIsQuitAfterModal();
// What ends the process after an alert that a close request ended (default: exit(0)).
void ZepSetTerminateHook(std::function<void()> hook);
// Ends the process through that hook: the code that ran a modal dialog calls
// it when a close request came meanwhile.
void ZepTerminateAfterModal();
// Clears both flags (for tests).
void ZepResetAlertState();

// File and folder panels.
enum class ZepPanelKind : int { kOpen = 0, kFolder = 1, kSave = 2 };
struct ZepPanelRequest {
    ZepPanelKind kind = ZepPanelKind::kOpen;
    std::vector<ZFString> extensions; // cleaned; empty: any file
    bool multiple = false;
    bool createFolders = false;
};
// True on OK, with the chosen paths appended to `paths`.
using ZepPanelHook = std::function<bool(const ZepPanelRequest&, std::vector<ZFString>& paths)>;
void ZepSetPanelHook(ZepPanelHook hook);

// Leading and trailing "." removed from each entry (".txt" and "txt." give "txt").
std::vector<ZFString> ZepCleanExtensions(const std::vector<ZFString>& extensions);

bool ZepChooseFiles(const std::vector<ZFString>& extensions, bool multiple,
                    std::vector<ZFString>& out);
ZFString ZepChooseFile(const std::vector<ZFString>& extensions);
ZFString ZepChooseFolder();
ZFString ZepChooseFileSaveAs(const std::vector<ZFString>& extensions);

// The colour panel works on 16-bit components; true when a colour was chosen.
using ZepColorHook = std::function<bool(int& red16, int& green16, int& blue16)>;
void ZepSetColorHook(ZepColorHook hook);
// The picked colour as "#RRGGBB", or empty on cancel.
ZFString ZepChooseColor(const ZFString& initial);
