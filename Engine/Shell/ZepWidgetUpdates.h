// The widget update check: the engine asks the maker's web service which of
// the widgets it runs from the Widgets folder have newer versions, downloads
// each into a private folder, keeps what it downloaded or what the user
// skipped in the SQLite file "update.db", and installs an update when the user
// asks (through the engine's installation path, the old copy archived).
//
// Engine process, main thread.
#pragma once

#include "ZFPath.h"
#include "ZFString.h"
#include "ZFWebRequest.h"
#include "ZFWidgetUpdate.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

#include <functional>

class ZFWidget;
class ZFUpdateRequest;

// The download of one update, straight into its file of the Updates folder.
class ZFUpdateRequest : public ZFWebRequest {
public:
    explicit ZFUpdateRequest(const ZRK::SmartPtr<ZFWidgetUpdate>& update);
    ~ZFUpdateRequest() override;

protected:
    void OnComplete() override;

private:
    ZRK::SmartPtr<ZFWidgetUpdate> fUpdate;
};

// Restarts the 10-second timer of the automatic check (after each widget
// launch: a burst of launches gives one check).
void ZepScheduleWidgetUpdateCheck();
// Builds and posts the check of the open widgets.
void ZepCheckForWidgetUpdates(bool automatic);
// Reads an answer into new records, one per element naming an open widget.
void ZepParseWidgetUpdateList(const ZFString& text,
                              std::vector<ZRK::SmartPtr<ZFWidgetUpdate>>& list);
// Starts the download of the pending update of a widget; false when none.
bool ZepDownloadWidgetUpdate(const ZFString& id);
// Tells the user that updates are ready, once no download is running.
void ZepShowWidgetUpdateDockNotice();
// The pending update of a widget, null when none.
ZRK::SmartPtr<ZFWidgetUpdate> ZepGetWidgetUpdate(const ZFString& id);
// The dock's request to install: 0 when nothing is pending, else the result
// of ZepAskInstallWidgetUpdate.
int ZepInstallWidgetUpdate(const ZFString& id);
// The install dialog: -1 no downloaded file, 0 cancelled, 1 Install chosen
// (whether or not it succeeded), 2 skipped.
int ZepAskInstallWidgetUpdate(const ZRK::SmartPtr<ZFWidgetUpdate>& update);
// Records the version as skipped, deletes the file, empties the download path.
void ZepSkipWidgetUpdate(const ZRK::SmartPtr<ZFWidgetUpdate>& update);
// Drops the timer and the pending updates (the engine terminates).
void ZepShutdownUpdates();

// Support folder + "Update DB", and a widget's download file in its
// "Updates" folder (the identifier, every character that could leave the
// folder or name another one made "_").
ZFPath ZepGetUpdateDBFolder();
ZFPath ZepGetUpdateDownloadPath(const ZFString& id);

// update.db: one row per widget (version, skipped). Each call opens the
// file, runs one statement in a transaction and closes it again; a file
// SQLite cannot read is kept aside as "update.db.damaged" and made anew.
bool ZepUpdateDBFind(const ZFString& id, ZFString& version, bool& skipped);
void ZepUpdateDBStore(const ZFString& id, const ZFString& version, bool skipped);
void ZepUpdateDBRemove(const ZFString& id);

// What the updates need of the dock; the program connects them to the dock at
// start. Unset, there is no dock (closed, nothing to mark, nothing to open).
struct ZepWidgetUpdateDockHooks {
    std::function<bool()> isDockOpen;
    std::function<void(const ZRK::SmartPtr<ZFWidget>& widget,
                       const ZRK::SmartPtr<ZFWidgetUpdate>& update)>
        setItemUpdate;
    std::function<void(const ZRK::SmartPtr<ZFWidget>& widget)> clearItemUpdate;
    std::function<void()> openDock;
};
void ZepSetWidgetUpdateDockHooks(const ZepWidgetUpdateDockHooks& hooks);

// The time-outs of the check and of a download, in seconds (60 and 20; tests
// shorten them), and the delay of the automatic check after a launch.
void ZepSetWidgetUpdateTimeouts(int checkSeconds, int downloadSeconds);
// Where the updates' log lines go besides the system log (tests watch them);
// empty for none.
void ZepSetUpdateLogObserver(std::function<void(const ZFString& line)> observer);
void ZepUpdateLog(const ZFString& line);

// "https://" + the service host + path.
ZFString ZepWebServiceURL(const char* path);
