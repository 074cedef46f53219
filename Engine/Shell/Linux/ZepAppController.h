// ZepAppController: the controller's entry points for the rest of the shell
// and the runtime's hooks. Each asks this process's ZepController, and does
// nothing (or answers false) before Main has made it; the role-bound ones
// are marked. Main thread only.
#pragma once

#include "ZFString.h"
#include "ZFWidget.h"
#include "ZRKSmartPtr.h"

#include <sys/types.h>

bool ZepAppControllerIsController();
bool ZepAppControllerIsInHeadsUpMode();
void ZepAppControllerTerminate();
// Engine only: opens the widget, then with `wait` waits for the one widget
// process running; nothing in a widget process.
void ZepAppControllerOpenWidget(const ZRK::SmartPtr<ZFWidget>& widget, bool wait);
void ZepAppControllerOpenWidget(const ZFString& path, bool wait);
// Process id 0: the engine closes its login widget later, a widget process
// ends itself; otherwise the close message to that process.
void ZepAppControllerCloseWidget(pid_t processID);
bool ZepAppControllerCloseWidgetByName(const ZFString& name, bool force);
void ZepAppControllerCloseVelloquin();
// Account login messages, each bound to one role (a call in the other role
// ends the process): a widget process asks the engine to open its login
// widget for the region, or to sign out; the engine tells every widget
// process that the login changed.
void ZepAppControllerRequestLogin(const ZFString& region);
void ZepAppControllerRequestLogout();
void ZepAppControllerNotifyLoginChanged();
void ZepAppControllerKillWidget(const ZRK::SmartPtr<ZFWidget>& widget);
// Names the process as the system lists it (the kernel keeps 15 bytes).
void ZepSetProcessName(const char* name);
