// The desktop services that the global script functions reach: dialogs, the
// browser, the beep and waiting on the main loop. One process-wide instance;
// tests replace it with a double.
#pragma once

#include <vector>

#include "ZFGeometry.h"
#include "ZFString.h"

class ZepShellServices {
public:
    virtual ~ZepShellServices() = default;

    // A modal alert with up to three buttons (empty labels are left out; the
    // first defaults to "OK"). 1, 2 or 3 for the button pressed, -1 when no
    // alert can be shown.
    virtual int RunAlert(const ZFString& title, const ZFString& message, const ZFString& button1,
                         const ZFString& button2, const ZFString& button3);
    // Hands the address to the desktop's default application.
    virtual bool OpenURL(const ZFString& url);
    virtual void Beep();
    // Runs the main loop for the duration, serving timers and other events.
    virtual void Sleep(int milliseconds);
    // The colour picker, starting at `start`; false when cancelled.
    virtual bool ChooseColor(const ZFColor& start, ZFColor& chosen);
    // The open panel for files (or folders), limited to the extensions when
    // there are any (leading and trailing dots ignored); false when cancelled.
    virtual bool ChooseFiles(const std::vector<ZFString>& extensions, bool multiple, bool folders,
                             std::vector<ZFString>& chosen);
    // A form with one text field titled `text` holding `value`; empty title
    // and labels keep the form's own. The entered text, or false when cancelled.
    virtual bool Prompt(const ZFString& title, const ZFString& text, const ZFString& okLabel,
                        const ZFString& cancelLabel, ZFString& value);
    // The save panel, which may create folders; false when cancelled.
    virtual bool ChooseSaveAs(const std::vector<ZFString>& extensions, ZFString& chosen);
};

// The engine's tell-widget command: sends a message to the widget named by
// name or path, which gets it as its onTellWidget event. The messages layer
// installs it; without one, messages go nowhere.
using ZepTellWidgetHook = void (*)(const ZFString& widget, const ZFString& message);
void ZepSetTellWidgetHook(ZepTellWidgetHook hook);
void ZepTellWidget(const ZFString& widget, const ZFString& message);

// The services in use; never null.
ZepShellServices* ZepGetShellServices();
// Replaces the services (null restores the desktop's); returns the previous.
ZepShellServices* ZepSetShellServices(ZepShellServices* services);
