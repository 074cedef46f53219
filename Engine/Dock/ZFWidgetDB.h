// ZFWidgetDB: the engine's catalogue of the widget packages it has looked at,
// one row per package file in the SQLite database "widgets.db" (in "Widgets
// DB" of the engine's support folder): the package's metadata, its MD5 text
// and the file name of its dock image in the "IconCache" folder beside the
// database. The dock image comes from the package's own "dock" metadata image,
// rendered to PNG, or else from the maker's dock-image service, asked by MD5.
//
// Every operation opens its own connection (ZFWidgetDBConnection) and closes
// it before it returns, so no two threads ever share one. Rewrites of a record
// run under one lock; lookups take none and rely on SQLite's own locking. A
// worker thread, fed by a blocking job queue, rewrites records in the
// background; listeners (the dock tiles) hear of rewritten records on the main
// thread through the engine's delayed-action queue.
//
// Every statement is built with sqlite3_mprintf, each text value inserted with
// %q inside single quotes, so no value can change what a statement does.
#pragma once

#include "ZFMutex.h"
#include "ZFPath.h"
#include "ZFString.h"
#include "ZFWidget.h"
#include "ZFWidgetRecord.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <deque>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class ZFWebRequest;

// One row of the catalogue in memory; the field names are the column names.
using ZFWidgetDBRecord = ZFWidgetRecord;

// A blocking queue of catalogue jobs, in arrival order.
class ZFJobQueue {
public:
    struct Job {
        int32_t code = 0; // 0 rewrite always, 1 rewrite when not current
        ZRK::SmartPtr<ZFWidget> widget;
        void Clear() {
            code = 0;
            widget = nullptr;
        }
    };

    void Push(const Job& job);
    // Waits for a job: -1 without limit, otherwise at most that many
    // milliseconds. False when the wait failed or timed out.
    bool Pop(Job& job, int timeout);

private:
    // The condition's own mutex guards the list, so a job pushed between the
    // check and the wait always wakes the waiter.
    ZFCondition fCondition;
    std::deque<Job> fJobs;
};

class ZFWidgetDB {
public:
    // The only event: 0, the widget's record was rewritten.
    using ListenerCallback = void (*)(uint32_t event, const ZRK::SmartPtr<ZFWidget>& widget,
                                      void* context);

    // The process-wide catalogue, made on first use (which also creates the
    // database folder, file and table); never destroyed.
    static ZFWidgetDB* Get();

    // A new connection, with the database and its table created when the file
    // is missing (or replaced when it is not a database); null on failure.
    sqlite3* Open();
    ZFPath GetDatabaseFolder() const;
    ZFPath GetIconCacheFolder() const;

    // ---- lookups (no lock)
    // The first row whose widget_id or md5 equals the key.
    bool FindRecord(const ZFString& key, ZFWidgetDBRecord& record);
    bool FindRecordByPath(const ZRK::SmartPtr<ZFWidget>& widget, ZFWidgetDBRecord& record);
    // Whether the package has a record; `path` is its dock image file, empty
    // without a record or an image. `noRecord` is the opposite of the result.
    bool GetIconPath(const ZRK::SmartPtr<ZFWidget>& widget, ZFPath& path, bool& noRecord);
    bool GetPathForWidgetID(const ZFString& identifier, ZFPath& path);
    // The stored md5 equals the package's, with case.
    bool IsRecordCurrent(const ZRK::SmartPtr<ZFWidget>& widget);

    // ---- rewrites
    // Rebuilds the record from the package on the calling thread, then (when
    // the package has no dock image) fetches one from the dock-image service.
    // False when the package file is missing or the row could not be written.
    bool UpdateWidget(const ZRK::SmartPtr<ZFWidget>& widget);
    // Async: queues a rewrite for when the record is not current. Otherwise
    // rewrites it at once when it is not current (listeners are not told).
    void RefreshWidget(const ZRK::SmartPtr<ZFWidget>& widget, bool async);
    // Queues an unconditional rewrite.
    void QueueUpdate(const ZRK::SmartPtr<ZFWidget>& widget);
    // Queues a job for the worker thread, which the first call starts.
    void QueueJob(int32_t code, const ZRK::SmartPtr<ZFWidget>& widget);
    // Drops the widget's row and its dock image file.
    void DeleteRecord(const ZRK::SmartPtr<ZFWidget>& widget);

    // ---- listeners (main thread only)
    void AddListener(ListenerCallback callback, const ZRK::SmartPtr<ZFWidget>& widget,
                     void* context);
    // Removes the first entry with the same callback and context whose widget
    // has the same package path.
    void RemoveListener(ListenerCallback callback, const ZRK::SmartPtr<ZFWidget>& widget,
                        void* context);

    // Judges a finished dock-image download and releases the request: a PNG or
    // JPEG answer becomes the widget's dock image; the downloaded file never
    // stays in the temporary folder.
    static void OnDockImageResponse(ZFWebRequest* request);
    // The delayed action's function: tells listeners of pending widgets.
    static void DeliverPendingHook(void* context);

private:
    struct Listener {
        ListenerCallback callback;
        void* context;
        ZRK::SmartPtr<ZFWidget> widget;
    };

    ZFWidgetDB() = default;
    ZFWidgetDB(const ZFWidgetDB&) = delete;
    ZFWidgetDB& operator=(const ZFWidgetDB&) = delete;

    static bool Exec(sqlite3* db, const char* statement);
    static bool StoreRecord(sqlite3* db, const ZFString& path, const ZFWidgetDBRecord& record);
    static bool GetColumnForPath(sqlite3* db, const char* column, const ZFString& path,
                                 ZFString& value);
    static bool SelectRecordByKey(sqlite3* db, const ZFString& key, ZFWidgetDBRecord& record);
    static bool SelectRecordByPath(sqlite3* db, const ZFString& path, ZFWidgetDBRecord& record);
    static bool SelectRecord(sqlite3* db, char* statement, ZFWidgetDBRecord& record);
    static void ReadColumnText(sqlite3_stmt* statement, int column, ZFString& value);
    static void ReadColumnInt(sqlite3_stmt* statement, int column, int32_t& value);
    // Opens the file and gives it the table when it has none; false when the
    // file is not a usable database.
    static bool OpenFile(const ZFPath& file, bool isNew, sqlite3*& db);

    // Moves the downloaded picture into the icon cache as `icon` and names it
    // in the widget's row. False, with the download left where it was or
    // dropped and the cache and row as they were, when the widget has no row
    // or the picture or the row cannot be written.
    bool SetIcon(const ZRK::SmartPtr<ZFWidget>& widget, const ZFString& download,
                 const ZFString& icon);
    // The icon cache folder, made first when it is missing.
    ZFPath IconCacheFolderMade() const;
    void AddPending(const ZRK::SmartPtr<ZFWidget>& widget);
    void NotifyListeners(uint32_t event, const ZRK::SmartPtr<ZFWidget>& widget);
    void DeliverPending();
    static void* WorkerThread(void* unused);
    void RunJobs();

    std::vector<ZRK::SmartPtr<ZFWidget>> fPending;
    std::vector<Listener> fListeners;
    ZFMutex fDBLock;      // serialises UpdateWidget, SetIcon and DeleteRecord
    ZFMutex fPendingLock; // guards fPending
    ZFMutex fOpenLock;    // one connection at a time creates or repairs the file
    ZFJobQueue* fQueue = nullptr;
};

// One connection to the catalogue for the span of a scope.
class ZFWidgetDBConnection {
public:
    ZFWidgetDBConnection();
    ~ZFWidgetDBConnection();
    ZFWidgetDBConnection(const ZFWidgetDBConnection&) = delete;
    ZFWidgetDBConnection& operator=(const ZFWidgetDBConnection&) = delete;

    sqlite3* Get() const { return fDB; }
    explicit operator bool() const { return fDB != nullptr; }

private:
    sqlite3* fDB = nullptr;
};
