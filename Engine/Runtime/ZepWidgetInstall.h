// Widgets live in the Widgets folder: a package opened from elsewhere is
// offered (once, the answer kept) a move there before it opens, with a check
// for an installed copy of the same widget, found in the widget catalogue by
// the package's MD5 or by its identifier and version. Installing a package in
// place of an installed one (a duplicate the user replaces, a downloaded
// update) closes the old one, puts the new file in its place, reopens it and
// has the catalogue refresh its record.
//
// The user's old copy is never deleted: it goes into a dated folder of the
// Widgets folder ("Widgets From <date>"), or into the desktop's trash.
//
// Engine process, main thread.
#pragma once

#include "ZFString.h"
#include "ZRKSmartPtr.h"

#include <functional>

class ZFWidget;

// What these operations need of the shell, the catalogue and the dock; each
// member may be left empty, and the plain default is then used.
struct ZepInstallServices {
    // A modal alert: 1 for the default button, 2 for the alternate. Default:
    // the alternate (nothing moves without the user).
    std::function<int(const ZFString& title, const ZFString& message, const ZFString& yes,
                      const ZFString& no)>
        showAlert;
    // The catalogue row whose identifier or MD5 equals the key: its package
    // path and version. Default: no catalogue.
    std::function<bool(const ZFString& key, ZFString& path, ZFString& version)> findRecord;
    // Queues a refresh of the widget's catalogue row. Default: nothing.
    std::function<void(const ZRK::SmartPtr<ZFWidget>& widget)> refreshRecord;
    // Whether the dock is open, and the mark that keeps a widget's dock item
    // while it is closed (1 set, 0 clear). Default: no dock.
    std::function<bool()> isDockOpen;
    std::function<void(const ZRK::SmartPtr<ZFWidget>& widget, int flag)> setDockItemFlag;
    // Closes a running widget's process, and opens a widget (through the
    // location and security checks). Default: nothing.
    std::function<void(const ZRK::SmartPtr<ZFWidget>& widget)> closeWidget;
    std::function<void(const ZRK::SmartPtr<ZFWidget>& widget)> openWidget;
};
void ZepSetInstallServices(const ZepInstallServices& services);
ZepInstallServices& ZepGetInstallServices();

// Results of the location check.
enum ZepLocationResult : int {
    kLocationMoved = 0, // moved or copied in; `widget` names the new place
    kLocationUnchanged = 1,
    kLocationCancelled = 2, // the user cancelled at the duplicate alert
    kLocationReplaced = 3,  // a running copy was replaced and reopened
};
// The check itself is ZFEngine::CheckWidgetLocation, the installation
// ZFEngine::InstallWidgetFile.

// The dated folder's name for today ("Widgets From Dec 19"), and the first
// free path in it for a package named `leaf`.
ZFString ZepDatedFolderName();
ZFString ZepArchivePath(const ZFString& folder, const ZFString& leaf);
// Moves a package into today's dated folder of the Widgets folder; false when
// it could not.
bool ZepArchiveWidget(const ZFString& path);

// How long a failed clearing of the old place waits before the next of its
// three tries, in milliseconds (tests shorten it).
void ZepSetInstallRetryDelay(unsigned milliseconds);
