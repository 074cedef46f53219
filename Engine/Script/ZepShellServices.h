// The desktop services that the global script functions reach: dialogs, the
// browser, the beep and waiting on the main loop. One process-wide instance;
// tests replace it with a double.
#pragma once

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
};

// The services in use; never null.
ZepShellServices* ZepGetShellServices();
// Replaces the services (null restores the desktop's); returns the previous.
ZepShellServices* ZepSetShellServices(ZepShellServices* services);
