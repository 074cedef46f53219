// Opening the engine's small SQLite files (the widget catalogue, the update
// bookkeeping): a file that is not a database, or a damaged one, is told from
// one that merely failed to open, and a file without its table (left by a run
// that ended between making the file and the table) gets it.
#pragma once

#include "ZFPath.h"

struct sqlite3;

enum class ZFSQLiteFileState { kReady, kFailed, kDamaged };

// Opens `file` into `db` (null unless kReady). A new file, or one without the
// table `table`, gets it through `createTable`; a table that cannot be made
// counts as damage for a new file and as a failure for an old one. A busy
// time-out is set first when `busyMilliseconds` is above 0.
ZFSQLiteFileState ZFOpenSQLiteFile(const ZFPath& file, bool isNew, const char* table,
                                   bool (*createTable)(sqlite3* db), int busyMilliseconds,
                                   sqlite3*& db);

// The database file and whatever SQLite keeps beside it: a journal left next
// to a new file of the same name would be rolled back into it.
void ZFDeleteSQLiteFiles(const ZFPath& file);
