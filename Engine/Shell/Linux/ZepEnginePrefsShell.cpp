/*
 * Connects the engine preferences dialog to the controller and the login items through a set of
 * callbacks, installed before the shared dialog is created.
 */
#include "ZepEnginePrefsShell.h"

#include "ZFEnginePrefsDlg.h"
#include "ZepAppController.h"
#include "ZepController.h"
#include "ZepLoginItems.h"

void ZepInstallEnginePreferences() {
    ZFEnginePrefsServices services;
    // Turns a controller method into a callback that looks the controller up on each call, so it
    // holds no pointer that could go stale and does nothing while there is no controller.
    auto controller = [](void (ZepController::*method)()) {
        return [method] {
            if (ZepController* c = ZepController::Get())
                (c->*method)();
        };
    };
    services.disableHeadsUpHotKey = controller(&ZepController::disableHeadsUpHotKey);
    services.enableHeadsUpHotKey = controller(&ZepController::enableHeadsUpHotKey);
    services.setupHeadsUpHotKey = controller(&ZepController::setupHeadsUpHotKey);
    services.isInHeadsUpMode = &ZepAppControllerIsInHeadsUpMode;
    services.isTerminating = [] {
        ZepController* c = ZepController::Get();
        return c && c->terminateRequested();
    };
    services.addToLoginItems = &ZepAddToLoginItems;
    services.removeFromLoginItems = &ZepRemoveFromLoginItems;
    ZFEnginePrefsDlg::SetServices(std::move(services));
    ZFEnginePrefsDlg::Create();
}
