/*
 * Keeps a catalogue of widget packages in an SQLite table, one row per package path, with a folder
 * of cached dock images beside it. UpdateWidget rewrites a row from its package and asks a web
 * service for the image if the package has none. It runs in the caller's thread or on a single
 * worker fed by a job queue. Changed widgets reach a pending list, and an action posted to the
 * engine tells the listeners. Opening, rewriting and the pending list each have their own lock;
 * database work uses short-lived connections.
 */
#include "ZFWidgetDB.h"

#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFImage.h"
#include "ZFSQLiteFile.h"
#include "ZepUtils.h"
#include "ZepSystemInfo.h"
#include "ZepWebServices.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <pthread.h>

namespace {

// Atomic because the worker, the hooks and Get read it without taking sCreateLock.
std::atomic<ZFWidgetDB*> sWidgetDB{nullptr};
std::mutex sCreateLock;

// The table first, then its two indexes, in one script.
const char kCreateScript[] =
    "CREATE TABLE widgets (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT(255), "
    "widget_id TEXT(255), version TEXT(20), minVersion TEXT(20), author TEXT(255), "
    "organization TEXT(255), copyright TEXT(255), md5 TEXT(32), path TEXT(1024) UNIQUE, "
    "icon TEXT(255));"
    "CREATE INDEX widget_id ON widgets(widget_id);"
    "CREATE INDEX md5 ON widgets(md5);";

// Unlocks on every way out of a scope, including the early returns and an exception thrown while a
// package is read.
class StLock {
public:
    explicit StLock(ZFMutex& mutex) : fMutex(mutex) { fMutex.Lock(); }
    ~StLock() { fMutex.Unlock(); }
    StLock(const StLock&) = delete;
    StLock& operator=(const StLock&) = delete;

private:
    ZFMutex& fMutex;
};

// A statement text from sqlite3_mprintf, freed with sqlite3_free.
class StStatementText {
public:
    // Takes over the text. sqlite3_mprintf gives null when memory runs out, so Get is tested
    // before use; freeing null does nothing.
    explicit StStatementText(char* text) : fText(text) {}
    ~StStatementText() { sqlite3_free(fText); }
    StStatementText(const StStatementText&) = delete;
    StStatementText& operator=(const StStatementText&) = delete;
    const char* Get() const { return fText; }
    char* Release() {
        char* text = fText;
        fText = nullptr;
        return text;
    }

private:
    char* fText;
};

// The text form that keys the rows. Storing and looking up both use it, so they agree on the
// spelling of a path. The widget must not be null.
ZFString PathOf(const ZRK::SmartPtr<ZFWidget>& widget) {
    return widget->GetWidgetPath().native_string();
}

} // namespace

// ---------------------------------------------------------------- job queue

void ZFJobQueue::Push(const Job& job) {
    fCondition.Lock();
    fJobs.push_back(job);
    fCondition.Signal();
    fCondition.Unlock();
}

// Waits in a loop because a wake-up does not promise a job: the queue is looked at again each
// time. The lock is held from that look until the job is taken out, so no two callers get the same
// one. A nonzero result of the wait ends the call with false and leaves the job untouched.
bool ZFJobQueue::Pop(Job& job, int timeout) {
    fCondition.Lock();
    for (;;) {
        if (!fJobs.empty()) {
            job = fJobs.front();
            fJobs.pop_front();
            fCondition.Unlock();
            return true;
        }
        if (fCondition.Wait(timeout) != 0) {
            fCondition.Unlock();
            return false;
        }
    }
}

// ---------------------------------------------------------------- connection

ZFWidgetDBConnection::ZFWidgetDBConnection() : fDB(ZFWidgetDB::Get()->Open()) {}

ZFWidgetDBConnection::~ZFWidgetDBConnection() {
    // The pointer is null when Open failed; users of a connection test for that.
    if (fDB)
        sqlite3_close(fDB);
}

// ---------------------------------------------------------------- the catalogue

ZFWidgetDB* ZFWidgetDB::Get() {
    // The usual case, once the object exists, costs no lock.
    if (ZFWidgetDB* db = sWidgetDB.load())
        return db;
    std::lock_guard<std::mutex> lock(sCreateLock);
    // Another thread may have made the object while this one waited for the lock.
    if (ZFWidgetDB* db = sWidgetDB.load())
        return db;
    ZFWidgetDB* db = new ZFWidgetDB;
    // Published before the first Open, so another thread may use the object from here on; Open has
    // its own lock for that.
    sWidgetDB.store(db);
    // The folder, the file and the table exist from the first use on.
    if (sqlite3* connection = db->Open())
        sqlite3_close(connection);
    return db;
}

ZFPath ZFWidgetDB::GetDatabaseFolder() const {
    ZFPath support;
    ZepPlatform::GetFolderPath(13, support);
    return support / ZFPath(ZFString("Widgets DB"));
}

// For code about to write a picture. Lookups use GetIconCacheFolder, which creates nothing.
ZFPath ZFWidgetDB::IconCacheFolderMade() const {
    ZFPath cache = GetIconCacheFolder();
    if (!ZFFileUtils::Exists(cache))
        ZFFileUtils::CreateDirectory(cache);
    return cache;
}

ZFPath ZFWidgetDB::GetIconCacheFolder() const {
    return GetDatabaseFolder() / ZFPath(ZFString("IconCache"));
}

sqlite3* ZFWidgetDB::Open() {
    // Covers the test for the file as well as its creation: two threads that both found it missing
    // would both run the create script, and the second would fail on the existing table.
    StLock lock(fOpenLock);
    ZFPath folder = GetDatabaseFolder();
    ZFPath file = folder / ZFPath(ZFString("widgets.db"));
    bool isNew = !ZFFileUtils::Exists(file);
    if (isNew && !ZFFileUtils::Exists(folder))
        ZFFileUtils::CreateDirectory(folder);
    sqlite3* db = nullptr;
    auto createTable = [](sqlite3* connection) { return Exec(connection, kCreateScript); };
    // The plus sign turns the lambda into the plain function pointer that is asked for. With 0
    // milliseconds no busy time-out is set, so a file locked by another connection makes a
    // statement fail at once instead of waiting.
    ZFSQLiteFileState state = ZFOpenSQLiteFile(file, isNew, "widgets", +createTable, 0, db);
    if (state == ZFSQLiteFileState::kDamaged && !isNew) {
        // The catalogue only mirrors the packages: a file SQLite cannot read is
        // replaced by a new, empty one, and records are rebuilt as widgets are
        // looked at again.
        ZFDeleteSQLiteFiles(file);
        // Passing true skips the probe of the schema and goes straight to making the table.
        state = ZFOpenSQLiteFile(file, true, "widgets", +createTable, 0, db);
    }
    if (state == ZFSQLiteFileState::kDamaged) {
        // A new file whose table could not be made: the next open tries again.
        ZFDeleteSQLiteFiles(file);
        return nullptr;
    }
    return state == ZFSQLiteFileState::kReady ? db : nullptr;
}

// Runs the statements of a script one after the other and stops at the first that fails, which is
// how kCreateScript makes a table and two indexes in one call. Result rows are dropped.
bool ZFWidgetDB::Exec(sqlite3* db, const char* statement) {
    if (!db || !statement)
        return false;
    return sqlite3_exec(db, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The path is UNIQUE, so REPLACE removes the row that has it and inserts a new one, which also
// gets a new id. The path argument is what is stored; record.path is not read. %q doubles single
// quotes, turning O'Neil into O''Neil, so a value cannot end its literal early.
bool ZFWidgetDB::StoreRecord(sqlite3* db, const ZFString& path, const ZFWidgetDBRecord& record) {
    if (!db)
        return false;
    StStatementText sql(sqlite3_mprintf(
        "REPLACE INTO widgets (name, widget_id, version, minVersion, author, organization, "
        "copyright, md5, path, icon) VALUES ('%q', '%q', '%q', '%q', '%q', '%q', '%q', '%q', "
        "'%q', '%q')",
        record.name.c_str(), record.widget_id.c_str(), record.version.c_str(),
        record.minVersion.c_str(), record.author.c_str(), record.organization.c_str(),
        record.copyright.c_str(), record.md5.c_str(), path.c_str(), record.icon.c_str()));
    return sql.Get() && Exec(db, sql.Get());
}

// SQLite types each value and not just the column, so a text column may still hold something else:
// the integer 7 reads as "7" and the float 1.50 as "1.5". NULL reads as an empty string.
void ZFWidgetDB::ReadColumnText(sqlite3_stmt* statement, int column, ZFString& value) {
    value.clear();
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        value.format("%d", sqlite3_column_int(statement, column));
        break;
    case SQLITE_FLOAT:
        value.format("%g", sqlite3_column_double(statement, column));
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // Asked for after the text: fetching the text may convert the value, and the length must
        // be that of the converted bytes.
        int length = sqlite3_column_bytes(statement, column);
        if (!text)
            break;
        try {
            value = ZFString(text, static_cast<unsigned long>(length));
        } catch (const ZFString::InvalidEncoding&) {
            // Bytes that are not UTF-8 (a file edited by hand) read as nothing.
            value.clear();
        }
        break;
    }
    default:
        break;
    }
}

// Whatever the stored type, the value is set: a float loses its fraction, text is parsed, and NULL
// gives 0.
void ZFWidgetDB::ReadColumnInt(sqlite3_stmt* statement, int column, int32_t& value) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        value = sqlite3_column_int(statement, column);
        break;
    case SQLITE_FLOAT:
        value = static_cast<int32_t>(sqlite3_column_double(statement, column));
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        ZFString text;
        ReadColumnText(statement, column, text);
        value = text.to_int();
        break;
    }
    default:
        value = 0;
        break;
    }
}

// Takes over the statement text and frees it on each way out, so callers can pass the result of
// sqlite3_mprintf directly, even a null one. Reads the first row only. Columns are matched by
// name: their order does not matter, unknown ones are skipped, and a field without a column keeps
// its value.
bool ZFWidgetDB::SelectRecord(sqlite3* db, char* text, ZFWidgetDBRecord& record) {
    StStatementText sql(text);
    if (!db || !sql.Get())
        return false;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.Get(), -1, &statement, nullptr) != SQLITE_OK) {
        // After a failed prepare the pointer is null, which finalizing accepts.
        sqlite3_finalize(statement);
        return false;
    }
    bool found = false;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        int columns = sqlite3_column_count(statement);
        found = columns > 0;
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            if (!name)
                continue;
            ZFString* field = nullptr;
            if (std::strcmp(name, "id") == 0) {
                ReadColumnInt(statement, i, record.id);
                continue;
            }
            if (std::strcmp(name, "path") == 0)
                field = &record.path;
            else if (std::strcmp(name, "md5") == 0)
                field = &record.md5;
            else if (std::strcmp(name, "icon") == 0)
                field = &record.icon;
            else if (std::strcmp(name, "author") == 0)
                field = &record.author;
            else if (std::strcmp(name, "organization") == 0)
                field = &record.organization;
            else if (std::strcmp(name, "copyright") == 0)
                field = &record.copyright;
            else if (std::strcmp(name, "version") == 0)
                field = &record.version;
            else if (std::strcmp(name, "minVersion") == 0)
                field = &record.minVersion;
            else if (std::strcmp(name, "name") == 0)
                field = &record.name;
            else if (std::strcmp(name, "widget_id") == 0)
                field = &record.widget_id;
            if (field)
                ReadColumnText(statement, i, *field);
        }
    }
    sqlite3_finalize(statement);
    return found;
}

// One key is tried as an identifier and as a digest. Copies of a package at several paths can all
// match; the first row SQLite returns is the one used.
bool ZFWidgetDB::SelectRecordByKey(sqlite3* db, const ZFString& key, ZFWidgetDBRecord& record) {
    if (!db)
        return false;
    return SelectRecord(
        db,
        sqlite3_mprintf("SELECT * FROM widgets WHERE widget_id = '%q' OR md5 = '%q' ", key.c_str(),
                        key.c_str()),
        record);
}

bool ZFWidgetDB::SelectRecordByPath(sqlite3* db, const ZFString& path, ZFWidgetDBRecord& record) {
    if (!db)
        return false;
    return SelectRecord(
        db, sqlite3_mprintf("SELECT * FROM widgets WHERE path = '%q'", path.c_str()), record);
}

// True means that the row exists, even if the value is empty; SetIcon relies on this. The column
// name goes into the statement unquoted, so it must be a fixed name, as the callers' "md5" and
// "icon" are.
bool ZFWidgetDB::GetColumnForPath(sqlite3* db, const char* column, const ZFString& path,
                                  ZFString& value) {
    if (!db)
        return false;
    StStatementText sql(
        sqlite3_mprintf("SELECT %s FROM widgets WHERE path = '%q'", column, path.c_str()));
    if (!sql.Get())
        return false;
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, sql.Get(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_count(statement) == 1) {
        ReadColumnText(statement, 0, value);
        found = true;
    }
    sqlite3_finalize(statement);
    return found;
}

// ---------------------------------------------------------------- lookups

bool ZFWidgetDB::FindRecord(const ZFString& key, ZFWidgetDBRecord& record) {
    // A connection that could not be opened gives null, which the select turns into "not found".
    ZFWidgetDBConnection connection;
    return SelectRecordByKey(connection.Get(), key, record);
}

bool ZFWidgetDB::FindRecordByPath(const ZRK::SmartPtr<ZFWidget>& widget, ZFWidgetDBRecord& record) {
    if (!widget)
        return false;
    ZFWidgetDBConnection connection;
    return SelectRecordByPath(connection.Get(), PathOf(widget), record);
}

// Separates three cases: no row gives false with noRecord set, a row without a picture gives true
// with an empty path, and a row with one gives its path in the cache. A database that cannot be
// opened counts as no row. The picture file itself is not looked for.
bool ZFWidgetDB::GetIconPath(const ZRK::SmartPtr<ZFWidget>& widget, ZFPath& path, bool& noRecord) {
    noRecord = true;
    path = ZFPath();
    ZFWidgetDBRecord record;
    if (!FindRecordByPath(widget, record))
        return false;
    noRecord = false;
    if (!record.icon.empty())
        path = GetIconCacheFolder() / ZFPath(record.icon);
    return true;
}

bool ZFWidgetDB::GetPathForWidgetID(const ZFString& identifier, ZFPath& path) {
    ZFWidgetDBConnection connection;
    if (!connection)
        return false;
    StStatementText sql(
        sqlite3_mprintf("SELECT path FROM widgets WHERE widget_id = '%q'", identifier.c_str()));
    if (!sql.Get())
        return false;
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(connection.Get(), sql.Get(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_count(statement) == 1) {
        ZFString text;
        ReadColumnText(statement, 0, text);
        // Written only when a row was found; otherwise the caller's path is left alone.
        path = ZFPath(text);
        found = true;
    }
    sqlite3_finalize(statement);
    return found;
}

// Compares the stored digest with the package's own. No row, or no connection, counts as not
// current, which leads the callers to an update.
bool ZFWidgetDB::IsRecordCurrent(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return false;
    ZFWidgetDBConnection connection;
    ZFString stored;
    if (!GetColumnForPath(connection.Get(), "md5", PathOf(widget), stored))
        return false;
    return stored.compare(widget->GetMD5(), ZFString::kCaseSensitive) == 0;
}

// ---------------------------------------------------------------- rewrites

bool ZFWidgetDB::UpdateWidget(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return false;
    ZFString path = PathOf(widget);
    ZFString md5;
    bool askService = true; // the package has no dock image of its own
    {
        // The block ends before the download, so a slow service holds up no other rewrite, and
        // SetIcon, which takes fDBLock itself, finds it free.
        ZFWidgetDBConnection connection;
        if (!connection)
            return false;
        StLock lock(fDBLock);
        // A package that is gone from the disk leaves its row as it is; removing rows is the work
        // of DeleteRecord.
        if (!ZFFileUtils::Exists(widget->GetWidgetPath()))
            return false;

        ZFWidgetDBRecord old;
        if (SelectRecordByPath(connection.Get(), path, old) && !old.icon.empty())
            ZFFileUtils::DeleteFile(GetIconCacheFolder() / ZFPath(old.icon));

        // Remembered so that Close answers only an Open that worked. The record is taken from the
        // widget in both cases.
        bool opened = widget->Open() == ZFWidgetFile::kOpenOK;
        ZFWidgetDBRecord record = ZFWidgetDBRecord::FromWidgetFile(*widget);
        record.path = path;
        // From here on the field names a picture in the cache, or nothing if none gets written
        // below.
        record.icon.clear();
        md5 = record.md5;

        // The dock image is named after the package's digest: without one
        // there is no name of its own to give it (packages without a digest
        // would share one file) and nothing to ask the service for.
        if (md5.empty()) {
            askService = false;
        } else if (ZRK::SmartPtr<ZFImage> image = widget->GetIconImage()) {
            askService = false;
            ZFPath cache = IconCacheFolderMade();
            // A digest of ab12 gives the file name ab12.png.
            ZFString icon = md5;
            icon += ZFString(".png");
            // The record names only a picture that was written.
            if (image->SaveToFile((cache / ZFPath(icon)).native_string(), 0))
                record.icon = icon;
        }

        bool stored = StoreRecord(connection.Get(), path, record);
        if (opened)
            widget->Close();
        // A new picture with the same name as the old one is kept, because the unchanged row still
        // names it.
        if (!stored) {
            // The row stays as it was (another connection held the file): no
            // listener may hear of a rewrite, and no picture stays in the
            // cache that no row names.
            if (!record.icon.empty() && !(record.icon == old.icon))
                ZFFileUtils::DeleteFile(GetIconCacheFolder() / ZFPath(record.icon));
            return false;
        }
    }

    if (askService) {
        // The reference from new is given back by OnDockImageResponse, or below when no request is
        // sent.
        auto* request = new ZFChitRequest(widget, md5);
        request->SetURL(ZepDockImageURL(md5));
        ZFString temp = ZepGetNewTempFilePath();
        if (temp.empty()) {
            // Without a file to download into there is nothing to fetch.
            request->Release();
            return true;
        }
        request->SetOutputFile(temp);
        request->Send();
        // Called directly after Send, in the same thread. It also removes the temporary file and
        // releases the request, so the request must not be touched afterwards.
        OnDockImageResponse(request);
    }
    // The row has been written by now, so the result is true whether or not a picture arrived.
    return true;
}

// Stores the downloaded picture under the request's text plus an extension derived from the
// content type, and reports the widget as changed only if that worked. Takes over the caller's
// reference to the request.
void ZFWidgetDB::OnDockImageResponse(ZFWebRequest* request) {
    if (!request)
        return;
    ZFString temp = request->GetOutputFile();
    ZFWidgetDB* db = sWidgetDB.load();
    auto* chit = dynamic_cast<ZFChitRequest*>(request);
    if (db && chit && request->GetStatus() == 200 && !temp.empty()) {
        ZFString extension =
            ZepDockImageExtension(request->GetResponseHeader(ZFString("Content-type")));
        // An empty extension means the answer was not a picture type that is known.
        if (!extension.empty()) {
            ZRK::SmartPtr<ZFWidget> widget = chit->GetWidget();
            // On the worker, RunJobs reports the same widget again after the update, so its
            // listeners can be told twice: for the picture and for the row.
            if (db->SetIcon(widget, temp, chit->GetText() + extension))
                db->AddPending(widget);
        }
    }
    // Whatever became of the answer (another status, not a picture, a picture
    // that could not be stored), the download never stays behind in the
    // temporary folder.
    if (!temp.empty() && ZFFileUtils::Exists(ZFPath(temp)))
        ZFFileUtils::DeleteFile(ZFPath(temp));
    request->Release();
}

// Puts a downloaded picture into the cache and its name into the row, in three steps that can each
// be taken back: move the file in beside its place, write the row, then move the file to its final
// name. It returns true only when all three worked.
bool ZFWidgetDB::SetIcon(const ZRK::SmartPtr<ZFWidget>& widget, const ZFString& download,
                         const ZFString& icon) {
    if (!widget)
        return false;
    ZFWidgetDBConnection connection;
    if (!connection)
        return false;
    StLock lock(fDBLock);
    const ZFString path = PathOf(widget);
    // Kept to restore the row if the last step fails.
    ZFString previous;
    // A picture for a widget without a row would stay in the cache unnamed.
    if (!GetColumnForPath(connection.Get(), "icon", path, previous))
        return false;
    auto nameIcon = [&connection, &path](const ZFString& name) {
        StStatementText update(sqlite3_mprintf("UPDATE widgets SET icon = '%q' WHERE path = '%q'",
                                               name.c_str(), path.c_str()));
        // An UPDATE that matches no row still succeeds, so the count of changed rows shows whether
        // the widget was there. It cannot exceed 1, because the path is unique.
        return update.Get() && Exec(connection.Get(), update.Get()) &&
               sqlite3_changes(connection.Get()) == 1;
    };

    // The picture waits beside its place until the row names it: the file it
    // replaces (the row's own picture under the same name, or one that another
    // copy of the package names) stays as it was when the row cannot be written.
    ZFPath cache = IconCacheFolderMade();
    // For ab12.png this is ab12.png.part in the same folder, so the last move never leaves the
    // cache.
    ZFPath staged = cache / ZFPath(icon + ZFString(".part"));
    ZFPath target = cache / ZFPath(icon);
    if (!ZepMoveFile(download, staged.native_string(), kFileConflictReplace)) {
        // A move that failed halfway may have left part of a file behind.
        ZFFileUtils::DeleteFile(staged);
        return false;
    }
    if (!nameIcon(icon)) {
        ZFFileUtils::DeleteFile(staged);
        return false;
    }
    if (!ZepMoveFile(staged.native_string(), target.native_string(), kFileConflictReplace)) {
        // The row goes back to the picture it named before.
        nameIcon(previous);
        ZFFileUtils::DeleteFile(staged);
        return false;
    }
    return true;
}

void ZFWidgetDB::DeleteRecord(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return;
    // Lives outside the block because the name must be read before the row goes, while the file is
    // deleted only after the lock and the connection are released.
    ZFString icon;
    {
        ZFWidgetDBConnection connection;
        if (!connection)
            return;
        StLock lock(fDBLock);
        ZFString path = PathOf(widget);
        StStatementText sql(
            sqlite3_mprintf("SELECT icon FROM widgets WHERE path = '%q'", path.c_str()));
        if (!sql.Get())
            return;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection.Get(), sql.Get(), -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return;
        }
        // No row, or a row without a picture, leaves the name empty, and then no file is deleted.
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_count(statement) >= 1)
            ReadColumnText(statement, 0, icon);
        sqlite3_finalize(statement);
        StStatementText remove(
            sqlite3_mprintf("DELETE FROM widgets WHERE path = '%q'", path.c_str()));
        if (remove.Get())
            Exec(connection.Get(), remove.Get());
    }
    if (!icon.empty())
        ZFFileUtils::DeleteFile(GetIconCacheFolder() / ZFPath(icon));
}

// ---------------------------------------------------------------- jobs

void ZFWidgetDB::RefreshWidget(const ZRK::SmartPtr<ZFWidget>& widget, bool async) {
    // The asynchronous form leaves the digest test to the worker. The direct form blocks the
    // caller, possibly for a download, and reports to listeners only when a downloaded picture was
    // stored.
    if (async)
        QueueJob(1, widget);
    else if (!IsRecordCurrent(widget))
        UpdateWidget(widget);
}

void ZFWidgetDB::QueueUpdate(const ZRK::SmartPtr<ZFWidget>& widget) {
    // Code 0 makes the worker rewrite the row without comparing digests; code 1 rewrites only a
    // stale one.
    QueueJob(0, widget);
}

void ZFWidgetDB::QueueJob(int32_t code, const ZRK::SmartPtr<ZFWidget>& widget) {
    static std::once_flag started;
    // The first job starts the worker. The queue is made before the thread so that RunJobs never
    // finds it null, and call_once makes other callers wait until it is there.
    std::call_once(started, [this] {
        fQueue = new ZFJobQueue;
        pthread_t thread;
        if (pthread_create(&thread, nullptr, &ZFWidgetDB::WorkerThread, nullptr) == 0)
            pthread_detach(thread);
    });
    ZFJobQueue::Job job;
    job.code = code;
    // Keeps the widget referenced while the job waits in the queue.
    job.widget = widget;
    fQueue->Push(job);
}

void* ZFWidgetDB::WorkerThread(void*) {
    if (ZFWidgetDB* db = sWidgetDB.load())
        db->RunJobs();
    return nullptr;
}

// The worker's loop: one job at a time, in the order queued. It ends only when Pop returns false,
// that is, when the wait itself reports a nonzero result.
void ZFWidgetDB::RunJobs() {
    ZFWebRequest::Initialize();
    ZFJobQueue::Job job;
    while (fQueue->Pop(job, -1)) {
        if (job.widget) {
            // One package that cannot be read must not end the worker, nor the
            // engine with it.
            try {
                // Code 0 settles the question first, so a forced update does not open the database
                // for the comparison.
                bool stale = job.code == 0 || !IsRecordCurrent(job.widget);
                // Only a rewrite that succeeded is reported; a failed one is not tried again here.
                if (stale && UpdateWidget(job.widget))
                    AddPending(job.widget);
            } catch (const std::exception& e) {
                ZepLog("Widget catalogue: %s", e.what());
            } catch (...) {
                ZepLog("Widget catalogue: a package could not be read");
            }
        }
        // Done before the next wait, which may be long: otherwise the worker would hold on to the
        // last widget while idle.
        job.Clear();
    }
}

// ---------------------------------------------------------------- listeners

void ZFWidgetDB::AddPending(const ZRK::SmartPtr<ZFWidget>& widget) {
    {
        // The lock covers just the list and is released before the engine is called.
        StLock lock(fPendingLock);
        fPending.push_back(widget);
    }
    // One action is posted for each widget, but the first to run delivers all that are waiting;
    // the later ones then find an empty list.
    ZFEngine::Get()->PostAction(ZFHookAction::Make(&ZFWidgetDB::DeliverPendingHook, nullptr));
}

void ZFWidgetDB::DeliverPendingHook(void*) {
    // A plain static function, as the hook action takes no object; it finds the catalogue through
    // sWidgetDB.
    if (ZFWidgetDB* db = sWidgetDB.load())
        db->DeliverPending();
}

void ZFWidgetDB::DeliverPending() {
    std::vector<ZRK::SmartPtr<ZFWidget>> pending;
    {
        StLock lock(fPendingLock);
        // Empties the shared list in one step, so the callbacks run without the lock. A callback
        // may therefore lead to AddPending, and that widget waits for the next delivery.
        pending.swap(fPending);
    }
    for (const ZRK::SmartPtr<ZFWidget>& widget : pending)
        NotifyListeners(0, widget);
}

void ZFWidgetDB::NotifyListeners(uint32_t event, const ZRK::SmartPtr<ZFWidget>& widget) {
    // A listener may remove itself or another one (a dock tile going away)
    // while it is told: the entries of the widget are taken as they stand, and
    // each is told only while it is still registered.
    std::vector<Listener> entries;
    // Matches the widget object itself, not its path. The copies also keep the widget referenced
    // during the calls.
    for (const Listener& listener : fListeners)
        if (listener.widget.get() == widget.get())
            entries.push_back(listener);
    for (const Listener& listener : entries) {
        auto same = [&listener](const Listener& current) {
            return current.callback == listener.callback && current.context == listener.context &&
                   current.widget.get() == listener.widget.get();
        };
        // If the first callback removes the second listener, the second is not called, and its
        // context may already be gone. Listeners added during the round are not in the copy and
        // hear nothing yet.
        if (std::any_of(fListeners.begin(), fListeners.end(), same))
            listener.callback(event, listener.widget, listener.context);
    }
}

void ZFWidgetDB::AddListener(ListenerCallback callback, const ZRK::SmartPtr<ZFWidget>& widget,
                             void* context) {
    // No test for duplicates: a listener added twice is called twice and needs two removals.
    // fListeners has no lock, unlike fPending, so adding, removing and telling belong on one
    // thread.
    fListeners.push_back({callback, context, widget});
}

void ZFWidgetDB::RemoveListener(ListenerCallback callback, const ZRK::SmartPtr<ZFWidget>& widget,
                                void* context) {
    if (!widget)
        return;
    // Compares paths, so another widget object for the same package can be used to remove the
    // listener.
    ZFPath path = widget->GetWidgetPath();
    for (auto it = fListeners.begin(); it != fListeners.end(); ++it) {
        if (it->callback == callback && it->context == context && it->widget &&
            it->widget->GetWidgetPath() == path) {
            fListeners.erase(it);
            // Leaves at once: erasing makes the iterator invalid, and one call removes one entry.
            return;
        }
    }
}
