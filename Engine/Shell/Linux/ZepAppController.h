// ZepAppController: the controller's entry points for the rest of the shell
// and the runtime's hooks. Each asks this process's ZepController, and does
// nothing (or answers false) before Main has made it; the role-bound ones
// are marked. Main thread only.
#pragma once

#include "ZFString.h"
#include "ZFWidget.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <sys/types.h>

bool ZepAppControllerIsController();
bool ZepAppControllerIsInHeadsUpMode();
// Engine: enters or leaves the reveal mode with its backdrops; true when it
// is now on. Nothing (false) in a widget process.
bool ZepAppControllerToggleHeadsUpMode();
// Flips this process's own reveal state and tells its widget (and, in the
// engine, the widget processes).
void ZepAppControllerManageHeadsUpMode();
// The engine's reveal key: off while a dialog captures keys, on again after.
void ZepAppControllerEnableHeadsUpHotKey();
void ZepAppControllerDisableHeadsUpHotKey();
// A hot-key event of the system (5 pressed, 6 released): the reveal key,
// else the widget's hot key holding the registration. Always handled.
bool ZepAppControllerHandleHotKey(uint32_t registration, int action);
// Widget process: opens its widget's preferences dialog, at the group
// named (the last one shown when empty).
void ZepAppControllerShowWidgetPreferences(const ZFString& group);
// The debug console of this process's widget: off the screen when shown,
// else shown (made first when there is none).
void ZepAppControllerToggleDebugWindow();
// The gear-menu point known to this process, truncated to integers.
void ZepAppControllerGetLocationOfGearMenu(int& x, int& y);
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
