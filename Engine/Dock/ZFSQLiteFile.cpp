/*
 * Opens an SQLite file and sorts the outcome into ready, failed or damaged, making the missing
 * table on the way. An existing file is probed with a query on its schema, because opening alone
 * does not read it. The caller owns the handle only when the state is kReady.
 */
#include "ZFSQLiteFile.h"

#include "ZFFileUtils.h"

#include <sqlite3.h>

ZFSQLiteFileState ZFOpenSQLiteFile(const ZFPath& file, bool isNew, const char* table,
                                   bool (*createTable)(sqlite3* db), int busyMilliseconds,
                                   sqlite3*& db) {
    db = nullptr;
    if (sqlite3_open(file.native_string().c_str(), &db) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must still be closed.
        sqlite3_close(db);
        db = nullptr;
        return ZFSQLiteFileState::kFailed;
    }
    if (busyMilliseconds > 0)
        sqlite3_busy_timeout(db, busyMilliseconds);
    bool needsTable = isNew;
    if (!isNew) {
        // A file that is not a database (or a damaged one) would make every
        // operation fail from now on; one without the table likewise.
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(
            db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
            &statement, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
            needsTable = sqlite3_column_int(statement, 0) == 0;
        // Comes before any close, which SQLite refuses while a statement is unfinished.
        sqlite3_finalize(statement);
        // The low byte is the primary code: an extended code such as 267 (11 + 256) reduces to 11,
        // SQLITE_CORRUPT.
        int code = rc & 0xFF;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            sqlite3_close(db);
            db = nullptr;
            return ZFSQLiteFileState::kDamaged;
        }
        // Anything else (a busy database) is for the operation to meet.
    }
    if (needsTable && !createTable(db)) {
        sqlite3_close(db);
        db = nullptr;
        return isNew ? ZFSQLiteFileState::kDamaged : ZFSQLiteFileState::kFailed;
    }
    return ZFSQLiteFileState::kReady;
}

void ZFDeleteSQLiteFiles(const ZFPath& file) {
    ZFFileUtils::DeleteFile(file);
    // SQLite appends these to the whole file name, as in "widgets.db-journal".
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        ZFString side = file.native_string();
        side += ZFString(suffix);
        ZFFileUtils::DeleteFile(ZFPath(side));
    }
}
