#include "ZepOpenChecks.h"

#include "ZFEngine.h"
#include "ZFWidgetDB.h"
#include "ZFWidgetDock.h"
#include "ZepAlerts.h"
#include "ZepAppController.h"
#include "ZepController.h"
#include "ZepEngineUpdates.h"
#include "ZepEngineRelaysShell.h"
#include "ZepGtkWindow.h"
#include "ZepManifestLaunch.h"
#include "ZepTrustStore.h"
#include "ZepWidgetInstall.h"
#include "ZepWidgetSecurity.h"

namespace {

// The catalogue learns of a widget as it opens, as a dock tile asks it the
// first time the tile is drawn: the move into the Widgets folder then finds
// the installed copy of a widget that was opened before. The worker thread
// rewrites only a record that is missing or out of date. The dock's tiles
// ask the same once the dock exists; asking twice costs nothing.
void RecordOpenedWidgetInCatalogue(uint32_t event, const ZRK::SmartPtr<ZFWidget>* widget, void*) {
    // The worker reads the package through an object of its own, not the
    // open widget's, which the main thread goes on using.
    if (event == ZFEngine::kWidgetOpened && widget && *widget)
        ZFWidgetDB::Get()->RefreshWidget(ZFWidget::Make((*widget)->GetWidgetPath().native_string()),
                                         true);
}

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
    services.isDockOpen = [] { return ZFWidgetDock::Get() != nullptr; };
    services.setDockItemFlag = [](const ZRK::SmartPtr<ZFWidget>& widget, int flag) {
        if (ZFWidgetDock* dock = ZFWidgetDock::Get())
            dock->SetItemFlag(widget, flag != 0);
    };
    ZepSetInstallServices(services);
    ZFEngine* engine = ZFEngine::Get();
    engine->RemoveListener(&RecordOpenedWidgetInCatalogue, nullptr);
    engine->AddListener(&RecordOpenedWidgetInCatalogue, nullptr);
}

} // namespace

void ZepInstallOpenChecks(ZepOpenHooks& hooks) {
    hooks.checkLocation = [](ZRK::SmartPtr<ZFWidget>& widget) {
        // Moved in (0): the pointer names the new place, and the open goes on.
        int result = ZFEngine::Get()->CheckWidgetLocation(widget);
        return result == kLocationMoved ? int(kLocationUnchanged) : result;
    };
    hooks.checkSecurity = [](const ZRK::SmartPtr<ZFWidget>& widget) {
        return ZepCheckWidgetSecurity(widget);
    };
    ZepSetRevocationRecheckHook(&ZepRecheckRevokedWidgets);
    hooks.checkEngineUpdate = [] { ZepCheckForEngineUpdate(true); };
    // The security prompt is an engine window on the desktop.
    ZepGtkWindow::Install();
    InstallServices();
    ZepInstallManifestServices();
    ZepInstallEngineRelays();
}
