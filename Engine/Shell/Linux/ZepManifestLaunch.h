// The engine's side of manifests: the startup manifest read at launch, the
// companion ".zrkmanifest" files opened as documents, the widgets they mark
// for opening, and the first-run callout a pending manifest names. A
// manifest that arrives before the launch is complete waits as the pending
// one (the last one wins).
//
// Engine process, main thread.
#pragma once

#include "ZFString.h"
#include "ZFWidget.h"
#include "ZRKSmartPtr.h"

#include <vector>

// Fills the manifest's services with the controller's open calls.
void ZepInstallManifestServices();

// Launch: when no manifest is pending and the startup manifest exists, it
// becomes the pending one, is processed with installation, and the folder
// that held it is removed.
void ZepProcessStartupManifest();
// Launch: the first-run callout, chosen from the pending manifest.
void ZepChooseFirstRunCallout(bool firstRun);
// Launch complete: appends the pending manifest's marked widgets to the
// queue and drops the pending manifest.
void ZepTakePendingManifestLaunches(std::vector<ZRK::SmartPtr<ZFWidget>>& queue);

// An opened ".zrkmanifest" file: processed with installation; its marked
// widgets open at once when the launch is complete, else it waits as the
// pending manifest. False when it could not be processed (a refused one is
// reported to the user).
bool ZepOpenManifestFile(const ZFString& path, bool launchComplete);
// Drops the pending manifest (tests, and a quit before the launch ended).
void ZepForgetPendingManifest();
