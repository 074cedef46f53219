/*
 * Asks the web service about newer versions of the open widgets, downloads them and installs or
 * skips them as the user decides. A check posts ids and versions; the answer is weighed against
 * the updates pending in memory and the records in update.db, and what is new is fetched by a
 * ZFUpdateRequest. When the last download has ended, a notice leads the user to the dock. The
 * pending map lives for one run, while the database carries finished downloads and skipped
 * versions into the next. ZepShutdownUpdates cancels the downloads still running.
 */
#include "ZepWidgetUpdates.h"

#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFLinkTracker.h"
#include "ZFPrefs.h"
#include "ZFSQLiteFile.h"
#include "ZFTimer.h"
#include "ZFWidget.h"
#include "ZFXMLParser.h"
#include "ZFXPath.h"
#include "ZepAlerts.h"
#include "ZepLocalizedStrings.h"
#include "ZepSystemInfo.h"
#include "ZepUtils.h"
#include "ZepWebServices.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

const char kCreateStatement[] =
    "CREATE TABLE updates (widget_id TEXT(255) PRIMARY KEY,version TEXT(20),skipped INTEGER );";

// Updates on offer by widget id, at most one for each. An entry stays here after its download has
// ended, until it is installed, skipped, replaced by a newer version or dropped at shutdown.
std::map<ZFString, ZRK::SmartPtr<ZFWidgetUpdate>> sPending;
ZRK::SmartPtr<ZFTimer> sTimer;
// Set only while a check gathers its widgets and sends the request, to turn away a nested call; it
// is clear again before the answer is awaited.
bool sBuilding = false;
int sCheckTimeout = 60;
int sDownloadTimeout = 20;
ZepWidgetUpdateDockHooks sDock;
std::function<void(const ZFString&)> sLogObserver;

// The check's completion context; only the automatic flag is read.
struct CheckContext {
    bool automatic = false;
};

ZFString L(const char* key) {
    return ZepGetLocalizedString(ZFString(key));
}

bool DockOpen() {
    return sDock.isDockOpen && sDock.isDockOpen();
}

void MarkDockItem(const ZRK::SmartPtr<ZFWidgetUpdate>& update) {
    // With the dock closed nothing is passed on; the update remains in sPending, where
    // ZepGetWidgetUpdate finds it.
    if (DockOpen() && sDock.setItemUpdate)
        sDock.setItemUpdate(update->widget, update);
}

void ClearDockItem(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (DockOpen() && sDock.clearItemUpdate)
        sDock.clearItemUpdate(widget);
}

// Attribute values of the request body: the identifiers and versions come
// from the widgets' own files and must not change the document's shape.
std::string XMLEscaped(const ZFString& text) {
    std::string out;
    for (const char* p = text.c_str(); *p; ++p) {
        // One pass over the characters, so the "&" of a replacement is not escaped again: A&"B
        // becomes A&amp;&quot;B. The quote matters because the request puts the values between
        // double quotes.
        switch (*p) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += *p;
        }
    }
    return out;
}

ZFString WidgetsFolder() {
    return ZFPath(ZepGetWidgetsFolderPath()).native_string();
}

bool LiesInWidgetsFolder(const ZRK::SmartPtr<ZFWidget>& widget) {
    // Only widgets directly in the folder count, not those in a subfolder. Both sides are the
    // native text of a ZFPath, so like is compared with like.
    return widget && widget->GetWidgetPath().branch_path().native_string() == WidgetsFolder();
}

// ---------------------------------------------------------------- update.db

// The table in a transaction of its own, so that a failure leaves no half.
bool CreateUpdatesTable(sqlite3* db) {
    char* error = nullptr;
    std::string script = std::string("BEGIN IMMEDIATE;") + kCreateStatement + "COMMIT;";
    // sqlite3_exec stops at the first statement that fails. COMMIT is then not reached and the
    // transaction is still open, which is why the failure path rolls back.
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    sqlite3_free(error);
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    return false;
}

// Opens the database for one operation and hands it to the caller, who must close it. Null means
// that it is not available now; callers then go on without the records.
sqlite3* OpenUpdateDB() {
    ZFPath folder = ZepGetUpdateDBFolder();
    ZFPath file = folder / ZFPath(ZFString("update.db"));
    // Decided before anything is created, because it also chooses the way out below: a file that
    // was new and still reads as damaged is deleted, while an existing one is first moved aside.
    bool isNew = !ZFFileUtils::Exists(file);
    if (isNew && !ZFFileUtils::Exists(folder))
        ZFFileUtils::CreateDirectory(folder);
    sqlite3* db = nullptr;
    ZFSQLiteFileState state =
        ZFOpenSQLiteFile(file, isNew, "updates", &CreateUpdatesTable, 2000, db);
    if (state == ZFSQLiteFileState::kDamaged) {
        if (isNew) {
            ZFDeleteSQLiteFiles(file);
            return nullptr;
        }
        // The bookkeeping only remembers downloads and skipped versions: a file
        // SQLite cannot read is kept aside for a look and made anew.
        ZFString aside = file.native_string();
        aside += ZFString(".damaged");
        // Removes the copy kept from an earlier damage, so only the latest one remains.
        ZFFileUtils::DeleteFile(ZFPath(aside));
        // If the file cannot be moved it is deleted, since the path must be free before a new
        // database is made there.
        if (std::rename(file.native_string().c_str(), aside.c_str()) != 0)
            ZFFileUtils::DeleteFile(file);
        // SQLite may keep a journal beside its database. One left from the old file would not fit
        // the new contents, so the path is cleared first.
        ZFDeleteSQLiteFiles(file);
        ZepUpdateLog(ZFString("The update database was damaged; it was kept aside and made anew"));
        state = ZFOpenSQLiteFile(file, true, "updates", &CreateUpdatesTable, 2000, db);
        if (state != ZFSQLiteFileState::kReady) {
            ZFDeleteSQLiteFiles(file);
            return nullptr;
        }
    }
    return state == ZFSQLiteFileState::kReady ? db : nullptr;
}

// Expects a finished statement whose values are already quoted. Failures are logged but not
// reported to the caller.
void ExecInTransaction(const char* statement) {
    sqlite3* db = OpenUpdateDB();
    if (!db)
        return;
    // The chain ends at the first step that fails, so COMMIT runs only after the statement has
    // succeeded.
    bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, statement, nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        ZepUpdateLog(
            ZFString().format("The update database could not be changed: %s", sqlite3_errmsg(db)));
    }
    sqlite3_close(db);
}

// ---------------------------------------------------------------- the check

void DiscardPending(const ZFString& id) {
    auto found = sPending.find(id);
    if (found == sPending.end())
        return;
    // Keeps the record alive through the clean-up. The dock item, the database row and the file
    // all go, so the id starts afresh when a newer version arrives.
    ZRK::SmartPtr<ZFWidgetUpdate> old = found->second;
    ClearDockItem(old->widget);
    ZepUpdateDBRemove(id);
    if (!old->downloadPath.empty())
        ZFFileUtils::DeleteFile(ZFPath(old->downloadPath));
    sPending.erase(found);
}

// Takes over the request and the context that ZepCheckForWidgetUpdates made and gives both up at
// the end. Without a request there is only the context to free.
void OnWidgetUpdateResponse(ZFWebRequest* request, void* refcon) {
    auto* context = static_cast<CheckContext*>(refcon);
    if (!request) {
        delete context;
        return;
    }
    bool automatic = context && context->automatic;
    std::vector<ZRK::SmartPtr<ZFWidgetUpdate>> list;
    if (request->GetStatus() == 200) {
        ZepParseWidgetUpdateList(request->GetResult(), list);
    } else {
        ZepUpdateLog(ZFString().format(
            "The widget update check failed: %s",
            request->GetErrorText().empty()
                ? ZFString().format("HTTP status %d", request->GetStatus()).c_str()
                : request->GetErrorText().c_str()));
        // Only a check the user asked for shows the failure; an automatic one leaves it in the
        // log. The list stays empty in both cases, so the loop below does nothing.
        if (!automatic)
            ZepShowAlert(L("product_name"), L("check_update_connect_error"), L("OK"), ZFString(),
                         ZFString());
    }

    bool enabled = true;
    // The preference governs automatic checks only, and its absence means that updates are wanted.
    if (automatic && !list.empty()) {
        bool value = true;
        ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
        if (prefs && prefs->GetBool(ZFString("AutoWidgetUpdateEnabled"), value, true))
            enabled = value;
    }
    bool downloaded = false;
    bool offered = false;
    for (size_t i = 0; enabled && i < list.size(); ++i) {
        const ZRK::SmartPtr<ZFWidgetUpdate>& update = list[i];
        const ZFString& id = update->id;
        auto pending = sPending.find(id);
        if (pending != sPending.end()) {
            // The same or a newer version is already on offer. With 1.2 pending, an answer of 1.2
            // is passed over, while 1.3 replaces it.
            if (ZepCompareVersionNumbers(update->version, pending->second->version) <= 0)
                continue;
            DiscardPending(id);
        }
        ZFString recorded;
        bool skipped = false;
        bool found = ZepUpdateDBFind(id, recorded, skipped);
        // Without a record, or with one older than the answer, the package is fetched. This also
        // ends a skip: if 1.3 was skipped, 1.4 is offered again.
        if (!found || ZepCompareVersionNumbers(update->version, recorded) > 0) {
            // The entry must be in the map first, because ZepDownloadWidgetUpdate looks the update
            // up there by its id.
            sPending[id] = update;
            ZepDownloadWidgetUpdate(id);
            // Passes over a skipped version and an answer that differs from the record without
            // being newer. What remains is a version downloaded before, possibly in an earlier
            // run.
            downloaded = offered = true;
        } else if (skipped || !(update->version == recorded)) {
            continue;
        } else {
            ZFPath file = ZepGetUpdateDownloadPath(id);
            sPending[id] = update;
            // The record may outlive its file, in which case the package is downloaded again.
            // Otherwise the file on disk is offered at once.
            if (!ZFFileUtils::Exists(file)) {
                ZepDownloadWidgetUpdate(id);
                downloaded = true;
            } else {
                update->downloadPath = file.native_string();
                MarkDockItem(update);
            }
            offered = true;
        }
    }
    // When a download was started its completion shows the notice, so it is shown here only if
    // everything on offer was already on disk.
    if (offered && !downloaded)
        ZepShowWidgetUpdateDockNotice();
    request->Release();
    delete context;
}

void OnWidgetUpdateTimer(const ZRK::SmartPtr<ZFTimer>& timer, void*) {
    // Stopping the timer when it first fires makes one schedule lead to one check.
    if (timer)
        timer->Stop();
    ZepCheckForWidgetUpdates(true);
}

} // namespace

// ---------------------------------------------------------------- records

// A running download holds its record, so a record never outlives its
// download: there is nothing to release here.
ZFUpdateRequest::ZFUpdateRequest(const ZRK::SmartPtr<ZFWidgetUpdate>& update) : fUpdate(update) {
    // A plain pointer back to the request, while the request holds the record by a counted one. A
    // set pointer marks a running download: the notice waits for it and the shutdown cancels it.
    fUpdate->request = this;
    SetURL(ZepWebServiceURL("/gallery/dl_r.php?widget=") + update->webID +
           ZFString("&platform=mac"));
    SetTimeout(sDownloadTimeout);
    ZFPath path = ZepGetUpdateDownloadPath(update->id);
    ZFPath folder = path.branch_path();
    // An older package of the same widget is removed before the new one is written. If the folder
    // is missing there is no such file, and the folder is made instead.
    if (ZFFileUtils::Exists(folder))
        ZFFileUtils::DeleteFile(path);
    else
        ZFFileUtils::CreateDirectory(folder);
    SetOutputFile(path.native_string());
    // Recorded when the download is set up, so a path here does not by itself mean that the file
    // is complete.
    fUpdate->downloadPath = path.native_string();
}

ZFUpdateRequest::~ZFUpdateRequest() {
    // Clears the pointer only if it still means this request; another download of the same record
    // may have replaced it.
    if (fUpdate && fUpdate->request == this)
        fUpdate->request = nullptr;
}

void ZFUpdateRequest::OnComplete() {
    // Holds the record in a local, because fUpdate is dropped below and Release may destroy this
    // object. Nothing after Release may touch a member.
    ZRK::SmartPtr<ZFWidgetUpdate> update = fUpdate;
    if (GetStatus() == 200) {
        // The row is written only after a complete answer, so a later check can rely on it to
        // offer the file without fetching it again.
        ZepUpdateDBStore(update->id, update->version, false);
        MarkDockItem(update);
    } else {
        ZepUpdateLog(ZFString().format(
            "The download of the update of %s failed: %s", update->id.c_str(),
            GetErrorText().empty() ? ZFString().format("HTTP status %d", GetStatus()).c_str()
                                   : GetErrorText().c_str()));
        // What a failed exchange left in the file is no package.
        if (!update->downloadPath.empty())
            ZFFileUtils::DeleteFile(ZFPath(update->downloadPath));
    }
    // Must come before the notice, which stays silent while any pending update still has a
    // request.
    update->request = nullptr;
    fUpdate = nullptr;
    Release();
    ZepShowWidgetUpdateDockNotice();
}

// ---------------------------------------------------------------- operations

ZFString ZepWebServiceURL(const char* path) {
    // The path must begin with "/", since nothing is put between it and the host.
    return ZFString("https://") + ZepGetWebServiceHost() + ZFString(path);
}

void ZepSetWidgetUpdateTimeouts(int checkSeconds, int downloadSeconds) {
    // Zero or a negative value restores the default: (0, 30) sets 60 seconds for the check and 30
    // for the download. Requests already made keep their timeouts.
    sCheckTimeout = checkSeconds > 0 ? checkSeconds : 60;
    sDownloadTimeout = downloadSeconds > 0 ? downloadSeconds : 20;
}

void ZepSetUpdateLogObserver(std::function<void(const ZFString&)> observer) {
    sLogObserver = std::move(observer);
}

void ZepUpdateLog(const ZFString& line) {
    ZepLog("%s", line.c_str());
    if (sLogObserver)
        sLogObserver(line);
}

void ZepSetWidgetUpdateDockHooks(const ZepWidgetUpdateDockHooks& hooks) {
    sDock = hooks;
}

ZFPath ZepGetUpdateDBFolder() {
    ZFPath support;
    ZepPlatform::GetFolderPath(13, support);
    return support / ZFPath(ZFString("Update DB"));
}

ZFPath ZepGetUpdateDownloadPath(const ZFString& id) {
    // Dots become "_" as the service's files are named; anything else that is
    // not a plain name character too, so no identifier leaves the folder.
    std::string leaf;
    // "com.example.clock" becomes "com_example_clock" and "../x" becomes "___x". Bytes from 0x80
    // up are kept, so UTF-8 names survive.
    for (const char* p = id.c_str(); *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c >= 0x80;
        leaf += plain ? *p : '_';
    }
    // An empty id would otherwise give the path of the folder itself.
    if (leaf.empty())
        leaf = "_";
    return ZepGetUpdateDBFolder() / ZFPath(ZFString("Updates")) / ZFPath(ZFString(leaf.c_str()));
}

// False means either that there is no record or that the database could not be read; version and
// skipped are then left as they were.
bool ZepUpdateDBFind(const ZFString& id, ZFString& version, bool& skipped) {
    sqlite3* db = OpenUpdateDB();
    if (!db)
        return false;
    // %q doubles single quotes, so an id such as it's stays inside its literal.
    char* sql = sqlite3_mprintf("SELECT * FROM updates WHERE widget_id = '%q'", id.c_str());
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    // The columns are read by position, 1 for the version and 2 for the skip flag, as the CREATE
    // statement orders them. A table with another number of columns counts as holding no record.
    if (sql && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_count(statement) == 3) {
        const unsigned char* text = sqlite3_column_text(statement, 1);
        version = ZFString(text ? reinterpret_cast<const char*>(text) : "");
        skipped = sqlite3_column_int(statement, 2) != 0;
        found = true;
    }
    // The statement must be finalized before the close, because sqlite3_close refuses a connection
    // that still has one open. Finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_free(sql);
    sqlite3_close(db);
    return found;
}

void ZepUpdateDBStore(const ZFString& id, const ZFString& version, bool skipped) {
    // widget_id is the primary key, so REPLACE keeps one row for each widget: a new version
    // overwrites the old one together with its skip flag.
    char* sql = sqlite3_mprintf(
        "REPLACE INTO updates (widget_id, version, skipped)VALUES( '%q', '%q', %d )", id.c_str(),
        version.c_str(), skipped ? 1 : 0);
    if (sql)
        ExecInTransaction(sql);
    sqlite3_free(sql);
}

void ZepUpdateDBRemove(const ZFString& id) {
    char* sql = sqlite3_mprintf("DELETE FROM updates WHERE widget_id='%q'", id.c_str());
    if (sql)
        ExecInTransaction(sql);
    sqlite3_free(sql);
}

void ZepScheduleWidgetUpdateCheck() {
    // Stops the timer of an earlier schedule, so that calling this twice does not lead to two
    // checks.
    if (sTimer)
        sTimer->Stop();
    sTimer = ZFTimer::Make(10.0, true, &OnWidgetUpdateTimer, nullptr);
}

void ZepCheckForWidgetUpdates(bool automatic) {
    if (automatic)
        sTimer = nullptr;
    if (sBuilding)
        return;
    ZFEngine* engine = ZFEngine::Get();
    ZFEngine::WidgetList open;
    engine->GetOpenWidgets(open);
    if (open.empty())
        return;
    sBuilding = true;
    std::string lines;
    for (const ZRK::SmartPtr<ZFWidget>& widget : open) {
        // Widgets outside the folder are not asked about, and neither are those without an id or a
        // version. If none is left, no request is sent.
        if (!LiesInWidgetsFolder(widget))
            continue;
        ZFString id = widget->GetID();
        ZFString version = widget->GetVersion();
        if (id.empty() || version.empty())
            continue;
        lines += "   <update-request id=\"" + XMLEscaped(id) + "\" version=\"" +
                 XMLEscaped(version) + "\"/>\n";
    }
    if (!lines.empty()) {
        std::string body =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<update-request-list guid=\"" +
            XMLEscaped(ZepGetMachineID()) + "\" automatic=\"" + (automatic ? "1" : "0") + "\" >\n" +
            lines + "</update-request-list>";
        auto* request = new ZFWebRequest;
        request->SetURL(ZepWebServiceURL("/engine/check-widget-update.php"));
        request->SetMethod(ZFString("POST"));
        request->SetRequestHeader(ZFString("Content-type"), ZFString("text/xml"));
        request->SetCookieJar(engine->GetCookieJar(true));
        request->SetTimeout(sCheckTimeout);
        request->SetPostData(ZFString(body.c_str()));
        auto* context = new CheckContext;
        context->automatic = automatic;
        // From here the request and its context belong to OnWidgetUpdateResponse.
        request->SendAsync(&OnWidgetUpdateResponse, context);
    }
    sBuilding = false;
}

void ZepParseWidgetUpdateList(const ZFString& text,
                              std::vector<ZRK::SmartPtr<ZFWidgetUpdate>>& list) {
    // Emptied first, so the early returns leave the caller an empty list and not old entries.
    list.clear();
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXPath::Value value;
    try {
        ZFXMLParser parser;
        if (parser.Parse(text, doc).code != ZFXMLError::kNoError) {
            ZepUpdateLog(ZFString("The widget update answer is not XML"));
            return;
        }
        value = ZFXPath::Evaluate(doc, ZFString("/update-list/update"));
    } catch (...) {
        ZepUpdateLog(ZFString("The widget update answer is not XML"));
        return;
    }
    // Taken anew, because widgets may have been opened or closed while the answer was on its way.
    // An update whose widget is not open is dropped.
    ZFEngine::WidgetList open;
    ZFEngine::Get()->GetOpenWidgets(open);
    for (unsigned long i = 0; i < value.nodes.size(); ++i) {
        ZRK::SmartPtr<ZFXMLNode> node = value.GetNode(i);
        ZFString id = node->GetAttribute(ZFString("id"));
        if (id.empty())
            continue;
        for (const ZRK::SmartPtr<ZFWidget>& widget : open) {
            if (!(widget->GetID() == id))
                continue;
            ZRK::SmartPtr<ZFWidgetUpdate> update = ZFWidgetUpdate::Make();
            // The web id and the new version come from the answer, the name and the installed
            // version from the widget. The break below makes one record for each node even if
            // several open widgets share the id.
            update->webID = node->GetAttribute(ZFString("web_id"));
            update->version = node->GetAttribute(ZFString("version"));
            update->widget = widget;
            update->id = id;
            update->name = widget->GetWidgetName(true);
            update->installedVersion = widget->GetVersion();
            list.push_back(update);
            break;
        }
    }
}

bool ZepDownloadWidgetUpdate(const ZFString& id) {
    auto found = sPending.find(id);
    if (found == sPending.end())
        return false;
    // The pointer need not be kept: a completed request releases itself in OnComplete, and a
    // running one is reached through its record.
    auto* request = new ZFUpdateRequest(found->second);
    request->SendAsync();
    return true;
}

void ZepShowWidgetUpdateDockNotice() {
    // Makes one notice serve a whole batch. Of three downloads, the first two to end return here
    // and the third shows it.
    for (const auto& entry : sPending)
        if (entry.second->request)
            return;
    if (DockOpen()) {
        // With the dock open a plain notice is enough. With it closed the first button, answer 1,
        // opens the dock.
        ZepShowAlert(L("product_name"), L("widget_update_dock_open"), L("OK"), ZFString(),
                     ZFString());
    } else if (ZepShowAlert(L("product_name"), L("widget_update_dock_closed_mac"), L("Open Dock"),
                            L("Cancel"), ZFString()) == 1 &&
               sDock.openDock) {
        sDock.openDock();
    }
}

ZRK::SmartPtr<ZFWidgetUpdate> ZepGetWidgetUpdate(const ZFString& id) {
    auto found = sPending.find(id);
    return found == sPending.end() ? ZRK::SmartPtr<ZFWidgetUpdate>() : found->second;
}

int ZepInstallWidgetUpdate(const ZFString& id) {
    ZRK::SmartPtr<ZFWidgetUpdate> update = ZepGetWidgetUpdate(id);
    return update ? ZepAskInstallWidgetUpdate(update) : 0;
}

void ZepSkipWidgetUpdate(const ZRK::SmartPtr<ZFWidgetUpdate>& update) {
    // The row stays with its flag set although the file goes: it is what keeps later checks from
    // offering this version again.
    ZepUpdateDBStore(update->id, update->version, true);
    if (!update->downloadPath.empty())
        ZFFileUtils::DeleteFile(ZFPath(update->downloadPath));
    update->downloadPath.clear();
}

// Returns -1 when there is nothing to install, 0 when the user cancels, 2 when the version is
// skipped, and 1 once Install was chosen, whether or not it succeeded.
int ZepAskInstallWidgetUpdate(const ZRK::SmartPtr<ZFWidgetUpdate>& update) {
    if (!update || update->downloadPath.empty())
        return -1;
    ZFString message = ZepFillTemplate(L("install_widget_update"), {update->name, update->version});
    int answer = ZepShowAlert(L("product_name"), message, L("Install"), L("Cancel"), L("Skip"));
    if (answer == 3) {
        // The argument may refer to the pointer inside sPending, which the erase destroys; this
        // copy keeps the record and its id alive until then.
        ZRK::SmartPtr<ZFWidgetUpdate> keep = update;
        ZepSkipWidgetUpdate(keep);
        sPending.erase(keep->id);
        return 2;
    }
    if (answer != 1)
        return 0;

    ZRK::SmartPtr<ZFWidgetUpdate> keep = update;
    ZFString id = keep->id;
    ZFEngine* engine = ZFEngine::Get();
    // Read after the alert, because the set of open widgets may have changed while the user was
    // deciding.
    ZFEngine::WidgetList open;
    engine->GetOpenWidgets(open);
    ZRK::SmartPtr<ZFWidget> installed;
    for (const ZRK::SmartPtr<ZFWidget>& widget : open)
        if (widget->GetID() == id && LiesInWidgetsFolder(widget)) {
            installed = widget;
            break;
        }
    if (!installed)
        return 1;
    // Only a package that opens and names the same widget takes the installed
    // one's place; anything else the service sent is thrown away.
    bool valid = false;
    {
        ZRK::SmartPtr<ZFWidgetFile> file = ZFWidgetFile::Make(keep->downloadPath);
        // The package is opened only to compare its id and is closed again before the installation
        // uses the file.
        if (file->Open() == 0) {
            valid = file->GetID() == id;
            file->Close();
        }
    }
    bool done = false;
    if (!valid) {
        ZepUpdateLog(ZFString().format(
            "The downloaded update of %s is not a package of that widget", id.c_str()));
        ZFFileUtils::DeleteFile(ZFPath(keep->downloadPath));
        // With the row gone, a later run finds no record and fetches the package again.
        ZepUpdateDBRemove(id);
    } else {
        done = engine->InstallWidgetFile(installed, keep->downloadPath, true);
    }
    if (done) {
        ZepUpdateDBRemove(id);
        sPending.erase(id);
    } else {
        // The entry stays pending but without a path, so asking to install it again returns -1.
        keep->downloadPath.clear();
    }
    return 1;
}

void ZepShutdownUpdates() {
    sTimer = nullptr;
    std::map<ZFString, ZRK::SmartPtr<ZFWidgetUpdate>> pending;
    // Empties the shared map before any cancel, so code that runs during the loop finds no pending
    // updates. The local map keeps the records alive until every request has been released.
    pending.swap(sPending);
    for (auto& entry : pending)
        if (ZFUpdateRequest* request = entry.second->request) {
            // No completion follows a cancel: the download's own reference
            // is dropped here.
            request->Cancel();
            request->Release();
        }
}
