// The script classes SQLite (a database connection), SQLiteResult (the cursor
// over the rows of one statement) and SQLiteError (what both throw). Results
// do not keep their connection alive: a connection finalized first becomes a
// zombie that SQLite frees with its last statement.
#pragma once

#include <vector>

#include <jsapi.h>

#include "ZFString.h"
#include "ZepJSBase.h"
#include "ZepJSClass.h"

struct sqlite3;
struct sqlite3_stmt;

// Sets a new SQLiteError object (errCode, errMsg) as the pending exception;
// always false, so that the calling native can return it.
[[nodiscard]] bool ZepJSThrowSQLiteError(JSContext* cx, int code, const ZFString& message);

class ZepJSSQL final : public ZepJSClass<ZepJSSQL, ZepJSBase> {
public:
    enum SQLRowId : int8_t {
        kSQLIdNumRowsAffected = 1,
        kSQLIdLastInsertRowID = 2,
    };
    static constexpr int kMaxRowId = kSQLIdLastInsertRowID;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSSQL(JSContext* cx, JS::HandleObject obj);
    ~ZepJSSQL() override;
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    // SQLite, SQLiteError and SQLiteResult, in that order.
    [[nodiscard]] static bool InitClasses(JSContext* cx, JS::HandleObject global);

    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    void Detach() override;

private:
    static bool Open(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Close(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Query(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Exec(JSContext* cx, unsigned argc, JS::Value* vp);

    sqlite3* fDatabase = nullptr;
};

class ZepJSSQLResult final : public ZepJSClass<ZepJSSQLResult, ZepJSBase> {
public:
    enum SQLResultRowId : int8_t {
        kSQLResultIdNumColumns = 1,
    };
    static constexpr int kMaxRowId = kSQLResultIdNumColumns;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSSQLResult(JSContext* cx, JS::HandleObject obj);
    ~ZepJSSQLResult() override;
    // Results come only from query: scripts' `new SQLiteResult()` fails silently.
    [[nodiscard]] bool Constructed(const JS::CallArgs&) { return false; }

    // A result owning stmt, positioned on its first row (the statement's
    // first step is taken here). Null when the object cannot be made; the
    // statement is then finalized.
    [[nodiscard]] static JSObject* MakeFor(JSContext* cx, sqlite3_stmt* stmt);

    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    void Detach() override;
    void Trace(JSTracer* trc) override;

private:
    static bool GetColumn(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetRow(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetAll(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetColumnName(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Current(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Next(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Rewind(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Dispose(JSContext* cx, unsigned argc, JS::Value* vp);

    // One sqlite3_step: true when a row is current afterwards.
    bool Step();
    int ColumnCount();
    // The current row as a new array object carrying one property per
    // column, or null when there is none. False with an exception pending.
    [[nodiscard]] bool MakeRow(JSContext* cx, JS::MutableHandleValue out);
    [[nodiscard]] bool ColumnValue(JSContext* cx, int column, JS::MutableHandleValue out);
    // The property keys of the columns' names, made with the first row.
    [[nodiscard]] bool ColumnIds(JSContext* cx, int columns);

    sqlite3_stmt* fStatement = nullptr;
    bool fDone = false;
    int fColumnCount = -1; // read on first need
    std::vector<JS::Heap<JS::PropertyKey>> fColumnIds;
};
