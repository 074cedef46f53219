#include "ZepOpenChecks.h"

#include "ZFWidgetDB.h"
#include "ZepAlerts.h"
#include "ZepAppController.h"
#include "ZepController.h"
#include "ZepEngineRelaysShell.h"
#include "ZepGtkWindow.h"
#include "ZepManifestLaunch.h"
#include "ZepTrustStore.h"
#include "ZepWidgetInstall.h"
#include "ZepWidgetSecurity.h"

namespace {

void InstallServices() {
    ZepInstallServices services;
    services.showAlert = [](const ZFString& title, const ZFString& message, const ZFString& yes,
                            const ZFString& no) {
        return ZepShowAlert(title, message, yes, no, ZFString());
    };
    services.findRecord = [](const ZFString& key, ZFString& path, ZFString& version) {
        ZFWidgetDBRecord record;
        if (!ZFWidgetDB::Get()->FindRecord(key, record))
            return false;
        path = record.path;
        version = record.version;
        return true;
    };
    services.refreshRecord = [](const ZRK::SmartPtr<ZFWidget>& widget) {
        ZFWidgetDB::Get()->RefreshWidget(widget, true);
    };
    services.closeWidget = [](const ZRK::SmartPtr<ZFWidget>& widget) {
        if (ZepController* controller = ZepController::Get())
            controller->closeWidget(widget);
    };
    services.openWidget = [](const ZRK::SmartPtr<ZFWidget>& widget) {
        ZepAppControllerOpenWidget(widget, false);
    };
    // The dock's item marks come with the dock; until then there is none.
    ZepSetInstallServices(services);
}

} // namespace

void ZepInstallOpenChecks(ZepOpenHooks& hooks) {
    hooks.checkLocation = [](ZRK::SmartPtr<ZFWidget>& widget) {
        // Moved in (0): the pointer names the new place, and the open goes on.
        int result = ZepCheckWidgetLocation(widget);
        return result == kLocationMoved ? int(kLocationUnchanged) : result;
    };
    hooks.checkSecurity = [](const ZRK::SmartPtr<ZFWidget>& widget) {
        return ZepCheckWidgetSecurity(widget);
    };
    ZepSetRevocationRecheckHook(&ZepRecheckRevokedWidgets);
    // The security prompt is an engine window on the desktop.
    ZepGtkWindow::Install();
    InstallServices();
    ZepInstallManifestServices();
    ZepInstallEngineRelays();
}
