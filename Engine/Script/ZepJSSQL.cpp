/*
 * Gives scripts SQLite databases: a connection object that opens a file and runs SQL, and a cursor
 * object that walks the rows of one query. SQLite is loaded at run time, so calls to it go through
 * a table of function pointers that is filled when a script first opens a database. A query
 * compiles its SQL into a statement and hands it to a new cursor, which owns it, already stands on
 * the first row and turns columns into script values. The connection must be open before a query
 * or exec, and a script can close it only once its statements are finalized. SQLite failures that
 * are reported reach the script as thrown objects with errCode and errMsg.
 */
#include "ZepJSSQL.h"

#include <cstring>
#include <string>

#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
// Types only: the library is loaded when a widget first opens a database.
#include <sqlite3.h>

#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepOptionalLibrary.h"

namespace {

// The types are taken from the header's declarations without calling the functions, so nothing
// here has to be linked. A function added here also needs its Bind line in SQLite(), or its
// pointer stays null.
struct SQLiteFunctions {
    decltype(&::sqlite3_changes64) changes64;
    decltype(&::sqlite3_close_v2) close_v2;
    decltype(&::sqlite3_column_bytes) column_bytes;
    decltype(&::sqlite3_column_count) column_count;
    decltype(&::sqlite3_column_double) column_double;
    decltype(&::sqlite3_column_int64) column_int64;
    decltype(&::sqlite3_column_name) column_name;
    decltype(&::sqlite3_column_text) column_text;
    decltype(&::sqlite3_column_type) column_type;
    decltype(&::sqlite3_errmsg) errmsg;
    decltype(&::sqlite3_errstr) errstr;
    decltype(&::sqlite3_exec) exec;
    decltype(&::sqlite3_finalize) finalize;
    decltype(&::sqlite3_free) free;
    decltype(&::sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&::sqlite3_next_stmt) next_stmt;
    decltype(&::sqlite3_open_v2) open_v2;
    decltype(&::sqlite3_prepare_v2) prepare_v2;
    decltype(&::sqlite3_reset) reset;
    decltype(&::sqlite3_step) step;
};

// Written only when the load fails, and read by Open for its error message.
std::string sSQLiteFailure;

// The library's functions, or null (with the reason in sSQLiteFailure) when
// it cannot be loaded.
const SQLiteFunctions* SQLite() {
    static SQLiteFunctions table;
    // A static initializer runs once, so a failed load is not tried again: each later open reports
    // the same reason.
    static const bool loaded = [] {
        // The pointers in the table are used long after this local object is gone, so the library
        // has to stay loaded without it.
        ZepOptionalLibrary library("libsqlite3.so.0");
        // The chain stops at the first function that is missing, and one missing function makes
        // the whole library count as unavailable. The rest of the code can therefore call any
        // entry without a test.
        bool ok = library.Bind(table.changes64, "sqlite3_changes64") &&
                  library.Bind(table.close_v2, "sqlite3_close_v2") &&
                  library.Bind(table.column_bytes, "sqlite3_column_bytes") &&
                  library.Bind(table.column_count, "sqlite3_column_count") &&
                  library.Bind(table.column_double, "sqlite3_column_double") &&
                  library.Bind(table.column_int64, "sqlite3_column_int64") &&
                  library.Bind(table.column_name, "sqlite3_column_name") &&
                  library.Bind(table.column_text, "sqlite3_column_text") &&
                  library.Bind(table.column_type, "sqlite3_column_type") &&
                  library.Bind(table.errmsg, "sqlite3_errmsg") &&
                  library.Bind(table.errstr, "sqlite3_errstr") &&
                  library.Bind(table.exec, "sqlite3_exec") &&
                  library.Bind(table.finalize, "sqlite3_finalize") &&
                  library.Bind(table.free, "sqlite3_free") &&
                  library.Bind(table.last_insert_rowid, "sqlite3_last_insert_rowid") &&
                  library.Bind(table.next_stmt, "sqlite3_next_stmt") &&
                  library.Bind(table.open_v2, "sqlite3_open_v2") &&
                  library.Bind(table.prepare_v2, "sqlite3_prepare_v2") &&
                  library.Bind(table.reset, "sqlite3_reset") &&
                  library.Bind(table.step, "sqlite3_step");
        if (!ok)
            sSQLiteFailure = library.Error();
        return ok;
    }();
    return loaded ? &table : nullptr;
}

// The functions, where a database or a statement exists that only they
// could have made.
const SQLiteFunctions& Loaded() {
    return *SQLite();
}
constexpr uint8_t kFixed = kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent;

// Objects of this class have no wrapper: their data are the two properties defined when one is
// thrown. The class also serves as the key under which the context keeps the prototype.
const JSClass kSQLiteErrorClass = {"SQLiteError", 0, nullptr, nullptr, nullptr, nullptr};

// Databases hold whatever bytes were written to them: text that is not valid
// UTF-8 has each offending byte replaced by U+FFFD.
std::string RepairUTF8(const unsigned char* p, size_t n) {
    std::string out;
    out.reserve(n + 8);
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        // The lead byte gives the length of the sequence: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3
        // and 0xF0 gives 4. A continuation byte such as 0x80 cannot start a character and gives 0.
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        // A sequence cut off by the end of the text fails here, before the loop below could read
        // past the last byte.
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k)
            ok = (p[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            // Keeps the payload bits of the lead byte; each continuation byte then adds six. For
            // 0xC3 0xA9 the mask is 0x1F, which leaves 3, and 3 << 6 | 0x29 is 0xE9.
            uint32_t cp = c & (0xFF >> (len + 1));
            for (size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (p[i + k] & 0x3F);
            // The smallest code point that needs each length, indexed by length. It refuses
            // overlong forms: 0xC0 0xAF decodes to 0x2F, below the 0x80 that two bytes must reach.
            // Surrogates and values above 0x10FFFF are refused too.
            static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(p + i), len);
            i += len;
        } else {
            // Only one byte is skipped, so a good character right after a bad byte survives: 0xC3
            // 0x41 becomes U+FFFD followed by A. A surrogate in three bytes, such as 0xED 0xA0
            // 0x80, becomes three U+FFFD.
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

// Makes a script string from SQLite's bytes. Null text gives the empty string, whatever the
// length. The repair pass runs only after the engine has turned the bytes down, so valid text is
// not scanned twice here. A null result means failure, and callers pass it on as false.
JSString* NewTextString(JSContext* cx, const unsigned char* text, size_t length) {
    if (!text)
        return JS_GetEmptyString(cx);
    JSString* str =
        JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(reinterpret_cast<const char*>(text), length));
    if (str)
        return str;
    // Malformed text: the engine refused it; give the repaired text instead.
    ZepJSClearException(cx, "malformed text: the engine refused it; the repaired text is given "
                            "instead");
    std::string repaired = RepairUTF8(text, length);
    return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(repaired.data(), repaired.size()));
}

// The SQL text of a method's only argument, a strict string, in UTF-8. A
// string is encoded once, straight from the engine; other values go through
// the usual conversion.
class SQLText {
public:
    // False leaves the text unset, so c_str() is to be used only after this has returned true, and
    // only while this object lives.
    bool Get(JSContext* cx, const JS::CallArgs& args, const char* name) {
        if (!ZepJSCheckArgCount(cx, args.length(), 1, name))
            return false;
        if (args[0].isString()) {
            JS::RootedString str(cx, args[0].toString());
            fEncoded = JS_EncodeStringToUTF8(cx, str);
            return bool(fEncoded);
        }
        return ZepJSGetStringArg(cx, args[0], 1, name, fConverted);
    }
    // fEncoded is set only for an argument that was already a string; otherwise the converted text
    // is the one that counts.
    const char* c_str() const { return fEncoded ? fEncoded.get() : fConverted.c_str(); }

private:
    JS::UniqueChars fEncoded;
    ZFString fConverted;
};

// Null means that a method was called on something else. The methods then return true with the
// undefined they have already set, so such a call does nothing and throws nothing.
ZepJSSQL* SQLFromThis(const JS::CallArgs& args) {
    return args.thisv().isObject() ? ZepJSSQL::FromObject(&args.thisv().toObject()) : nullptr;
}

ZepJSSQLResult* ResultFromThis(const JS::CallArgs& args) {
    return args.thisv().isObject() ? ZepJSSQLResult::FromObject(&args.thisv().toObject()) : nullptr;
}

// An error made by a script with this constructor has neither errCode nor errMsg;
// ZepJSThrowSQLiteError defines those on the objects it throws.
bool ConstructSQLiteError(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSObject* obj = JS_NewObjectForConstructor(cx, &kSQLiteErrorClass, args);
    if (!obj)
        return false;
    args.rval().setObject(*obj);
    return true;
}
} // namespace

// Returns false on every path, with an exception pending, so that a method can end with "return
// ZepJSThrowSQLiteError(...)".
bool ZepJSThrowSQLiteError(JSContext* cx, int code, const ZFString& message) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    // Without a context or a registered prototype the error object simply has no prototype; it
    // still carries its two properties.
    JS::RootedObject proto(cx, context ? context->FindPrototype(&kSQLiteErrorClass) : nullptr);
    JS::RootedObject error(cx, JS_NewObjectWithGivenProto(cx, &kSQLiteErrorClass, proto));
    JS::RootedString text(cx, error ? ZepJSNewString(cx, message) : nullptr);
    // When the error object or its text cannot be made, the script gets a thrown null instead, so
    // the failure still interrupts it.
    if (!error || !text) {
        ZepJSClearException(cx, "replaced by the null thrown below");
        JS_SetPendingException(cx, JS::NullHandleValue);
        return false;
    }
    const unsigned attrs = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;
    if (!JS_DefineProperty(cx, error, "errCode", code, attrs) ||
        !JS_DefineProperty(cx, error, "errMsg", text, attrs))
        return false;
    JS::RootedValue v(cx, JS::ObjectValue(*error));
    JS_SetPendingException(cx, v);
    return false;
}

// The connection.

const JSClass ZepJSSQL::kClass = ZepJSClass<ZepJSSQL, ZepJSBase>::ClassRecord("SQLite");

const ZepJSBasePropSpec ZepJSSQL::kTable[] = {
    {"numRowsAffected", kSQLIdNumRowsAffected, kFixed},
    {"lastInsertRowID", kSQLIdLastInsertRowID, kFixed},
    {nullptr, 0, 0},
};

// The numbers only set each function's length property. The engine does not enforce them, so the
// methods that take an argument check the count themselves.
const JSFunctionSpec ZepJSSQL::kMethods[] = {
    JS_FN("open", Open, 1, 0),
    JS_FN("close", Close, 0, 0),
    JS_FN("query", Query, 1, 0),
    JS_FN("exec", Exec, 1, 0),
    JS_FS_END,
};

ZepJSSQL::ZepJSSQL(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}

ZepJSSQL::~ZepJSSQL() {
    Detach();
}

bool ZepJSSQL::Constructed(const JS::CallArgs& args) {
    return ZepJSCheckArgCount(fContext, args.length(), 0, "SQLDB");
}

bool ZepJSSQL::InitClasses(JSContext* cx, JS::HandleObject global) {
    if (!InitClass(cx, global))
        return false;
    JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, &kSQLiteErrorClass,
                                            ConstructSQLiteError, 0, nullptr, nullptr, nullptr,
                                            nullptr));
    if (!proto)
        return false;
    // ZepJSThrowSQLiteError finds the prototype through this registration; without it, thrown
    // errors would not be instances of SQLiteError.
    if (ZepJSContext* context = ZepJSGetOwnerContext(cx))
        context->AddPrototype(&kSQLiteErrorClass, proto);
    return ZepJSSQLResult::InitClass(cx, global);
}

// May run more than once: the handle is cleared, so a later call does nothing, and the script's
// methods then see a database that is not open.
void ZepJSSQL::Detach() {
    // The connection's results may outlive it: closing with v2 leaves the
    // handle to SQLite until their statements are finalized.
    if (fDatabase)
        Loaded().close_v2(fDatabase);
    fDatabase = nullptr;
}

// Both values are 64-bit counts in SQLite and become doubles, exact up to 2^53. With no open
// database they read 0, and an unknown id leaves the value as it came.
bool ZepJSSQL::GetProperty(JSContext*, JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt())
        return true;
    switch (id.toInt()) {
    case kSQLIdNumRowsAffected:
        vp.setNumber(fDatabase ? double(Loaded().changes64(fDatabase)) : 0.0);
        return true;
    case kSQLIdLastInsertRowID:
        vp.setNumber(fDatabase ? double(Loaded().last_insert_rowid(fDatabase)) : 0.0);
        return true;
    default:
        return true;
    }
}

bool ZepJSSQL::Open(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQL* self = SQLFromThis(args);
    if (!self)
        return true;
    ZFString path;
    if (!ZepJSCheckArgCount(cx, argc, 1, "open") ||
        !ZepJSGetStringArg(cx, args[0], 1, "open", path))
        return false;
    // A second open is refused before anything is touched, so the first connection stays in use.
    if (self->fDatabase)
        return ZepJSThrowSQLiteError(cx, 1, ZFString("Database already open"));
    // Has to come before the first Loaded() call below, which dereferences the table without a
    // test.
    if (!SQLite())
        return ZepJSThrowSQLiteError(
            cx, SQLITE_ERROR, ZFString(("SQLite is not available: " + sSQLiteFailure).c_str()));
    sqlite3* db = nullptr;
    // These flags create the file when it does not exist yet.
    int rc =
        Loaded().open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // The message is therefore taken first. Without a handle the text comes from the result
        // code, and closing null does nothing.
        ZFString message(db ? Loaded().errmsg(db) : Loaded().errstr(rc));
        Loaded().close_v2(db);
        return ZepJSThrowSQLiteError(cx, rc, message);
    }
    self->fDatabase = db;
    return true;
}

bool ZepJSSQL::Close(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQL* self = SQLFromThis(args);
    // Closing a database that is not open succeeds quietly.
    if (!self || !self->fDatabase)
        return true;
    // A script's close is refused while its results hold statements, so the
    // script learns to dispose them; the database then stays usable.
    if (Loaded().next_stmt(self->fDatabase, nullptr))
        return ZepJSThrowSQLiteError(
            cx, SQLITE_BUSY,
            ZFString("unable to close due to unfinalized statements or unfinished backups"));
    int rc = Loaded().close_v2(self->fDatabase);
    if (rc != SQLITE_OK)
        return ZepJSThrowSQLiteError(cx, rc, ZFString(Loaded().errmsg(self->fDatabase)));
    self->fDatabase = nullptr;
    return true;
}

bool ZepJSSQL::Query(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQL* self = SQLFromThis(args);
    if (!self)
        return true;
    SQLText sql;
    if (!sql.Get(cx, args, "query"))
        return false;
    if (!self->fDatabase)
        return ZepJSThrowSQLiteError(cx, 1, ZFString("Database not open"));
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in the text is compiled, since no pointer to the remaining text is
    // asked for; exec runs them all. Text that is empty or only a comment succeeds with a null
    // statement.
    int rc =
        Loaded().prepare_v2(self->fDatabase, sql.c_str(), int(strlen(sql.c_str())), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        Loaded().finalize(stmt);
        return ZepJSThrowSQLiteError(cx, rc, ZFString(Loaded().errmsg(self->fDatabase)));
    }
    // MakeFor takes over the statement whether it succeeds or not, so nothing is finalized here.
    // It also runs the statement up to its first row, so one that yields no rows has finished
    // before the script sees the result.
    JSObject* result = ZepJSSQLResult::MakeFor(cx, stmt);
    if (!result)
        return false;
    args.rval().setObject(*result);
    return true;
}

bool ZepJSSQL::Exec(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQL* self = SQLFromThis(args);
    if (!self)
        return true;
    SQLText sql;
    if (!sql.Get(cx, args, "exec"))
        return false;
    if (!self->fDatabase)
        return ZepJSThrowSQLiteError(cx, 1, ZFString("Database not open"));
    char* error = nullptr;
    // Runs the statements in order and stops at the first that fails. With no callback, rows they
    // produce are dropped.
    int rc = Loaded().exec(self->fDatabase, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The error text is allocated by SQLite and has to be released with its own free, after
        // the message is built. When there is none, the connection's last message is used, and
        // freeing null does nothing.
        ZFString message(error ? error : Loaded().errmsg(self->fDatabase));
        Loaded().free(error);
        return ZepJSThrowSQLiteError(cx, rc, message);
    }
    args.rval().setBoolean(true);
    return true;
}

// The cursor.

const JSClass ZepJSSQLResult::kClass =
    ZepJSClass<ZepJSSQLResult, ZepJSBase>::ClassRecord("SQLiteResult");

const ZepJSBasePropSpec ZepJSSQLResult::kTable[] = {
    {"numColumns", kSQLResultIdNumColumns, kFixed},
    {nullptr, 0, 0},
};

const JSFunctionSpec ZepJSSQLResult::kMethods[] = {
    JS_FN("getColumn", GetColumn, 1, 0),
    JS_FN("getRow", GetRow, 0, 0),
    JS_FN("getAll", GetAll, 0, 0),
    JS_FN("getColumnName", GetColumnName, 1, 0),
    JS_FN("current", Current, 0, 0),
    JS_FN("next", Next, 0, 0),
    JS_FN("rewind", Rewind, 0, 0),
    JS_FN("dispose", Dispose, 0, 0),
    JS_FS_END,
};

ZepJSSQLResult::ZepJSSQLResult(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}

ZepJSSQLResult::~ZepJSSQLResult() {
    Detach();
}

// Finalizing the last statement of a connection that was already detached lets SQLite release that
// connection as well.
void ZepJSSQLResult::Detach() {
    if (fStatement)
        Loaded().finalize(fStatement);
    fStatement = nullptr;
}

// Takes ownership of stmt: until the cursor exists nothing else would finalize it, hence the call
// on failure. A null stmt gives a cursor that is done from the start and has no columns.
JSObject* ZepJSSQLResult::MakeFor(JSContext* cx, sqlite3_stmt* stmt) {
    ZRK::SmartPtr<ZepJSSQLResult> result = Make(cx);
    if (!result) {
        Loaded().finalize(stmt);
        return nullptr;
    }
    result->fStatement = stmt;
    result->fDone = !stmt;
    if (stmt)
        result->Step();
    return result->GetScriptObject();
}

// Moves to the next row. Any outcome but a row ends the cursor, and only a reset followed by
// clearing fDone starts it again.
bool ZepJSSQLResult::Step() {
    if (!fStatement || Loaded().step(fStatement) != SQLITE_ROW) {
        fDone = true;
        return false;
    }
    return true;
}

// A negative count means that it has not been asked for yet. Once known it is kept, even after
// dispose; a cursor disposed before that reports 0.
int ZepJSSQLResult::ColumnCount() {
    if (fColumnCount < 0)
        fColumnCount = fStatement ? Loaded().column_count(fStatement) : 0;
    return fColumnCount;
}

bool ZepJSSQLResult::GetProperty(JSContext*, JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && id.toInt() == kSQLResultIdNumColumns)
        vp.setInt32(ColumnCount());
    return true;
}

// Needs a statement standing on a row and a column within range; the callers check both.
bool ZepJSSQLResult::ColumnValue(JSContext* cx, int column, JS::MutableHandleValue out) {
    switch (Loaded().column_type(fStatement, column)) {
    case SQLITE_INTEGER: {
        // Whole 64-bit values: small ones stay integers, the rest become
        // the nearest double.
        sqlite3_int64 value = Loaded().column_int64(fStatement, column);
        // 2147483647 stays an integer and 2147483648 becomes a double. Above 2^53 precision is
        // lost: 9007199254740993 reads as 9007199254740992.
        if (value >= INT32_MIN && value <= INT32_MAX)
            out.setInt32(int32_t(value));
        else
            out.setDouble(double(value));
        return true;
    }
    case SQLITE_FLOAT:
        // The engine encodes other types of values in the bit patterns of NaNs, so a NaN with
        // foreign bits must be normalized before it is stored.
        out.setDouble(JS::CanonicalizeNaN(Loaded().column_double(fStatement, column)));
        return true;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // The text is fetched before its length: fetching may convert the value to UTF-8, and the
        // byte count has to describe the converted form. Using the count also keeps text beyond an
        // embedded zero byte. Blobs take the same path, so bytes that are not UTF-8 are replaced.
        const unsigned char* text = Loaded().column_text(fStatement, column);
        size_t length = size_t(Loaded().column_bytes(fStatement, column));
        JSString* str = NewTextString(cx, text, length);
        if (!str)
            return false;
        out.setString(str);
        return true;
    }
    default:
        out.setNull();
        return true;
    }
}

// Builds the property ids of the column names once, so that later rows need no new name strings.
// The list is rebuilt only when the number of columns differs.
bool ZepJSSQLResult::ColumnIds(JSContext* cx, int columns) {
    if (int(fColumnIds.size()) == columns)
        return true;
    fColumnIds.clear();
    JS::RootedId id(cx);
    for (int i = 0; i < columns; ++i) {
        const char* name = Loaded().column_name(fStatement, i);
        if (!name)
            name = "";
        JS::RootedString str(
            cx, NewTextString(cx, reinterpret_cast<const unsigned char*>(name), strlen(name)));
        if (!str || !JS_StringToId(cx, str, &id)) {
            // A partial list must not remain for the size test above to judge on a later call.
            fColumnIds.clear();
            return false;
        }
        fColumnIds.emplace_back(id.get());
    }
    return true;
}

// The ids refer to strings owned by the collector but are held in a C++ container, where it cannot
// find them by itself. Untraced, they could be freed between two rows.
void ZepJSSQLResult::Trace(JSTracer* trc) {
    for (auto& id : fColumnIds)
        JS::TraceEdge(trc, &id, "SQLite column name");
}

// Gives the current row without moving the cursor. Null with a true return means that there is no
// row, which is how GetRow and GetAll recognize the end; false means an exception.
bool ZepJSSQLResult::MakeRow(JSContext* cx, JS::MutableHandleValue out) {
    out.setNull();
    int columns = fStatement ? Loaded().column_count(fStatement) : 0;
    if (fDone || columns < 1)
        return true;
    if (!ColumnIds(cx, columns))
        return false;
    JS::RootedObject row(cx, JS::NewArrayObject(cx, 0));
    if (!row)
        return false;
    JS::RootedValue value(cx);
    JS::RootedId id(cx);
    for (int i = 0; i < columns; ++i) {
        if (!ColumnValue(cx, i, &value))
            return false;
        id = fColumnIds[size_t(i)];
        // The properties can be redefined, so when two columns share a name the later one wins. A
        // column whose name is a number, as in "select 1", becomes an array element.
        if (!JS_DefinePropertyById(cx, row, id, value, JSPROP_ENUMERATE | JSPROP_READONLY))
            return false;
    }
    out.setObject(*row);
    return true;
}

bool ZepJSSQLResult::GetColumn(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQLResult* self = ResultFromThis(args);
    if (!self)
        return true;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getColumn"))
        return false;
    int32_t index = -1;
    // A string is always a name, compared without regard to case, and the first match wins; "1" is
    // not column 1. No match leaves -1, which fails the range test below. Other values convert to
    // an integer, so 1.7 means column 1.
    if (args[0].isString()) {
        ZFString name = ZepJSStringToZFString(cx, args[0].toString());
        for (int i = 0; self->fStatement && i < self->ColumnCount(); ++i) {
            const char* columnName = Loaded().column_name(self->fStatement, i);
            if (columnName && name.compare(columnName, ZFString::kCaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
    } else if (!JS::ToInt32(cx, args[0], &index)) {
        return false;
    }
    args.rval().setNull();
    // Tested after the conversion above, which can run a script's valueOf, and that may dispose
    // this very cursor.
    if (!self->fStatement)
        return true;
    if (index < 0 || index >= self->ColumnCount())
        return ZepJSThrowSQLiteError(cx, 1, ZFString("Invalid column specifier"));
    // The range test comes first, so a bad column throws even after the last row, while a good one
    // then reads null.
    if (self->fDone)
        return true;
    return self->ColumnValue(cx, index, args.rval());
}

bool ZepJSSQLResult::GetColumnName(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQLResult* self = ResultFromThis(args);
    if (!self)
        return true;
    int32_t index = 0;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getColumnName") || !JS::ToInt32(cx, args[0], &index))
        return false;
    args.rval().setNull();
    // As in GetColumn, the conversion may have disposed the cursor. There is no test of fDone,
    // because names belong to the statement and can be read without a row.
    if (!self->fStatement)
        return true;
    if (index < 0 || index >= self->ColumnCount())
        return ZepJSThrowSQLiteError(cx, 1, ZFString("Invalid column index"));
    const char* name = Loaded().column_name(self->fStatement, index);
    JSString* str = NewTextString(cx, reinterpret_cast<const unsigned char*>(name ? name : ""),
                                  name ? strlen(name) : 0);
    if (!str)
        return false;
    args.rval().setString(str);
    return true;
}

bool ZepJSSQLResult::Current(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQLResult* self = ResultFromThis(args);
    return !self || self->MakeRow(cx, args.rval());
}

// Returns the current row and then advances. Because the cursor already stands on the first row
// when it is made, the first call gives that row and repeated calls give them all, then null.
bool ZepJSSQLResult::GetRow(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQLResult* self = ResultFromThis(args);
    if (!self)
        return true;
    if (!self->MakeRow(cx, args.rval()))
        return false;
    if (!args.rval().isNull())
        self->Step();
    return true;
}

// Starts over from the first row wherever the cursor stood, and leaves it at the end: next then
// gives false until a rewind. A disposed cursor gives an empty array.
bool ZepJSSQLResult::GetAll(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQLResult* self = ResultFromThis(args);
    if (!self)
        return true;
    JS::RootedObject all(cx, JS::NewArrayObject(cx, 0));
    if (!all)
        return false;
    if (self->fStatement) {
        Loaded().reset(self->fStatement);
        // Step only ever sets fDone, so it has to be cleared after the reset, or MakeRow would
        // report the end at once.
        self->fDone = false;
        self->Step();
        JS::RootedValue row(cx);
        // Ends when a Step finds no further row, since MakeRow then gives null. A statement
        // without columns ends on the first pass.
        for (uint32_t i = 0;; ++i) {
            if (!self->MakeRow(cx, &row))
                return false;
            if (row.isNull())
                break;
            if (!JS_SetElement(cx, all, i, row))
                return false;
            self->Step();
        }
    }
    args.rval().setObject(*all);
    return true;
}

bool ZepJSSQLResult::Next(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQLResult* self = ResultFromThis(args);
    if (!self)
        return true;
    // A finished cursor is not stepped again, because SQLite would run the statement from the
    // beginning.
    args.rval().setBoolean(self->fStatement && !self->fDone && self->Step());
    return true;
}

bool ZepJSSQLResult::Rewind(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSSQLResult* self = ResultFromThis(args);
    if (!self)
        return true;
    bool row = false;
    if (self->fStatement) {
        Loaded().reset(self->fStatement);
        self->fDone = false;
        // True when there is a first row, on which the cursor now stands.
        row = self->Step();
    }
    args.rval().setBoolean(row);
    return true;
}

// Releases the statement now instead of when the wrapper is destroyed, so that the connection's
// close is no longer refused because of it. Disposing twice does nothing more, and the cursor then
// answers as one without rows.
bool ZepJSSQLResult::Dispose(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (ZepJSSQLResult* self = ResultFromThis(args)) {
        self->Detach();
        self->fDone = true;
    }
    return true;
}
