/*
 * Takes a manifest from its file to opened widgets, with sPending as the one slot its steps share.
 * At launch the startup manifest is processed in the slot, the callout is chosen from it, and
 * ZepTakePendingManifestLaunches moves its marked widgets to the caller's queue and empties the
 * slot. The callout must therefore be chosen before the queue is filled.
 */
#include "ZepManifestLaunch.h"

#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFManifest.h"
#include "ZFWidgetDB.h"
#include "ZepAlerts.h"
#include "ZepAppController.h"
#include "ZepController.h"
#include "ZepLocalizedStrings.h"
#include "ZepSystemInfo.h"
#include "ZepUtils.h"

namespace {

ZRK::SmartPtr<ZFManifest> sPending;

void ReportRefused(const ZFString& path, const ZRK::SmartPtr<ZFManifest>& manifest) {
    // The name is put in by hand, so a translation is not used as a format string: for
    // /tmp/a.zrkmanifest the first "%s" becomes a.zrkmanifest, and a text without one stays as it
    // is.
    ZFString message = ZepGetLocalizedString(ZFString("manifest_refused"));
    std::string text = message.c_str();
    size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, ZFPath(path).leaf().c_str());
    text += "\n\n";
    text += manifest->GetError().c_str();
    ZepLog("Manifest %s refused: %s", path.c_str(), manifest->GetError().c_str());
    ZepShowAlert(ZFString(), ZFString(text.c_str()), ZFString(), ZFString(), ZFString());
}

} // namespace

void ZepInstallManifestServices() {
    ZepManifestServices services;
    services.openWidgetPath = [](const ZFString& path, bool wait) {
        ZepAppControllerOpenWidget(path, wait);
    };
    services.openWidget = [](const ZRK::SmartPtr<ZFWidget>& widget) {
        ZepAppControllerOpenWidget(widget, false);
    };
    services.updateRecord = [](const ZRK::SmartPtr<ZFWidget>& widget) {
        ZFWidgetDB::Get()->UpdateWidget(widget);
    };
    services.isDesktop = [] { return ZepPlatform::IsDesktop(); };
    ZepSetManifestServices(services);
}

void ZepProcessStartupManifest() {
    // A manifest opened as a document earlier keeps the slot; the startup file and its folder then
    // stay on disk.
    if (sPending)
        return;
    ZFPath path = ZFManifest::GetManifestPath();
    if (!ZFFileUtils::Exists(path))
        return;
    sPending = ZFManifest::Make();
    sPending->Process(path, true);
    if (sPending->IsRefused())
        ReportRefused(path.native_string(), sPending);
    // The folder the installer left goes, whatever the manifest asked.
    ZFFileUtils::DeletePath(path.branch_path());
}

void ZepChooseFirstRunCallout(bool firstRun) {
    ZFEngine* engine = ZFEngine::Get();
    if (sPending) {
        ZRK::SmartPtr<ZFWidget> installer = sPending->GetInstallerWidget();
        // A lone widget is named only when there is also an installer widget, else the bundle name
        // is tried. On a first run these give 1 and 3, on a later run 2 and 4.
        if (sPending->GetInstallList().size() == 1 && installer) {
            engine->SetFirstRunCallout(firstRun ? 1 : 2, installer->GetWidgetName(false));
            return;
        }
        if (!sPending->GetBundleName().empty()) {
            engine->SetFirstRunCallout(firstRun ? 3 : 4, sPending->GetBundleName());
            return;
        }
    }
    engine->SetFirstRunCallout(5, ZFString());
}

void ZepTakePendingManifestLaunches(std::vector<ZRK::SmartPtr<ZFWidget>>& queue) {
    if (sPending) {
        for (const ZRK::SmartPtr<ZFWidget>& widget : sPending->GetInstallList()) {
            if (widget->IsMarkedForLaunch())
                queue.push_back(widget);
        }
    }
    sPending = nullptr;
}

bool ZepOpenManifestFile(const ZFString& path, bool launchComplete) {
    ZRK::SmartPtr<ZFManifest> manifest = ZFManifest::Make();
    bool processed = manifest->Process(ZFPath(path), true);
    // Refusal is tested before the result, so a refused manifest raises the alert, while any other
    // failure only returns false.
    if (manifest->IsRefused()) {
        ReportRefused(path, manifest);
        return false;
    }
    if (!processed)
        return false;
    if (launchComplete)
        manifest->LaunchMarkedWidgets();
    else
        sPending = manifest;
    return true;
}

void ZepForgetPendingManifest() {
    sPending = nullptr;
}
