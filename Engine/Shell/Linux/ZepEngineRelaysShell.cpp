/*
 * Builds the table of callbacks through which the engine object reaches the controller, the
 * alerts, the browser and the widget catalogue, and installs it in one step. The callbacks that
 * need the controller look it up when they are called, so the table can be installed before a
 * controller exists; a call made without one does nothing.
 */
#include "ZepEngineRelaysShell.h"

#include "ZepEngineAboutBox.h"

#include "ZFWidgetDB.h"
#include "ZepAlerts.h"
#include "ZepAppController.h"
#include "ZepController.h"
#include "ZepEngineRelays.h"
#include "ZepEngineUpdates.h"
#include "ZepMessagePort.h"
#include "ZepSystemServices.h"

namespace {

// The controller's method for the widget, when there is a controller.
template <class Method> ZepEngineRelayServices::WidgetCall Relay(Method method) {
    // Only the method pointer is captured, not a controller, so the callback cannot hold on to one
    // that has gone.
    return [method](const ZRK::SmartPtr<ZFWidget>& widget) {
        if (ZepController* controller = ZepController::Get())
            (controller->*method)(widget);
    };
}

} // namespace

void ZepInstallEngineRelays() {
    ZepEngineRelayServices services;
    services.openWidget = [](const ZRK::SmartPtr<ZFWidget>& widget) {
        ZepAppControllerOpenWidget(widget, false);
    };
    services.closeWidget = Relay(&ZepController::closeWidget);
    services.showWidget = Relay(&ZepController::showWidget);
    services.showPreferences = Relay(&ZepController::showPreferencesForWidget);
    services.reloadWidget = Relay(&ZepController::reloadWidget);
    services.setVisibility = [](const ZRK::SmartPtr<ZFWidget>& widget, bool visible) {
        // Relay takes methods with the widget as sole argument; this one also passes the flag, so
        // it repeats the null check itself.
        if (ZepController* controller = ZepController::Get())
            controller->setWidgetVisibility(widget, visible);
    };
    services.toggleHeadsUp = [] { ZepAppControllerToggleHeadsUpMode(); };
    services.isInHeadsUp = [] { return ZepAppControllerIsInHeadsUpMode(); };
    services.terminate = [] { ZepAppControllerTerminate(); };
    services.checkForEngineUpdate = [](bool automatic) { ZepCheckForEngineUpdate(automatic); };
    services.showAlert = [](const ZFString& title, const ZFString& message, const ZFString& yes,
                            const ZFString& no) {
        return ZepShowAlert(title, message, yes, no, ZFString());
    };
    services.chooseFile = [](const std::vector<ZFString>& types) { return ZepChooseFile(types); };
    services.openURL = [](const ZFString& url) { ZepOpenURLInBrowser(url, ZepURLOrigin::kEngine); };
    services.pathForWidgetID = [](const ZFString& identifier, ZFString& path) {
        ZFPath found;
        // On failure the caller's path is left untouched; it is written only once the catalogue
        // has an answer.
        if (!ZFWidgetDB::Get()->GetPathForWidgetID(identifier, found))
            return false;
        path = found.native_string();
        return true;
    };
    services.sendPortMessage = [](int processID, int32_t message, uint32_t word0, uint32_t word1) {
        // The argument order differs: the process comes first in the relay but second here.
        ZepAppControllerSendPortMessage(message, pid_t(processID), word0, word1);
    };
    services.closeAboutBox = &ZepCloseEngineAboutBox;
    ZepSetEngineRelayServices(services);
}
