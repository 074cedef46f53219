/*
 * Runs script snippets against the SQLite binding and compares the text of each result with an
 * expected string. The fixture opens an in-memory database as the script global db and defines
 * e(f), so a thrown error can be checked as text like an ordinary result. Script globals last for
 * the whole test, so later snippets build on the variables, rows and cursor positions that earlier
 * ones left, and their order matters. The last test uses a database on disk and reads it back
 * through the SQLite C library, apart from the binding.
 */
#include "ScriptTestSupport.h"

#include <filesystem>

#include <sqlite3.h>

namespace {

class SQLTest : public ScriptTest {
protected:
    void SetUp() override {
        // The base fixture creates the context that Eval runs in, so it has to come before the
        // script below.
        ScriptTest::SetUp();
        // e(f): what f threw, as "code:message" for SQLite errors.
        ASSERT_TRUE(Eval("function e(f) { try { f(); return 'none'; } catch (x) {"
                         " return x instanceof SQLiteError ? x.errCode + ':' + x.errMsg"
                         " : String(x); } }"
                         "var db = new SQLite(); db.open(':memory:');"));
    }
};

// Expected texts with a number in front come from SQLiteError objects; those without one, such as
// the parameter count messages, were thrown as something else and went through String(x). The row
// expecting "<error>" is different again: EvalToString gives that when the evaluation itself
// fails, so there e returned no text. In the last row the first insert takes key 1 and the second
// breaks the primary key, which SQLite reports as code 19.
TEST_F(SQLTest, ConnectionStatesAndMessages) {
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"e(function() { db.open(':memory:'); })", "1:Database already open"},
        {"e(function() { new SQLite().query('select 1'); })", "1:Database not open"},
        {"e(function() { new SQLite().exec('select 1'); })", "1:Database not open"},
        {"e(function() { new SQLite(1); })",
         "SQLDB(): Wrong number of parameters. Got 1, expected 0"},
        {"e(function() { db.query(); })", "query(): Wrong number of parameters. Got 0, expected 1"},
        {"e(function() { db.open(null); })", "open(): Expected string for parameter 1, got null"},
        {"e(function() { db.query('selec 1'); })", "1:near \"selec\": syntax error"},
        {"e(function() { db.exec('create table t(a); bogus'); })",
         "1:near \"bogus\": syntax error"},
        {"e(function() { db.exec('insert into nothere values(1)'); })", "1:no such table: nothere"},
        {"new SQLite().close(); e(function() { new SQLiteResult(); })", "<error>"},
        {"var x = new SQLiteError(); 'errCode' in x", "false"},
        {"new SQLite().numRowsAffected + ':' + new SQLite().lastInsertRowID", "0:0"},
        {"SQLite.prototype.open.call({}, 'x') === undefined", "true"},
        {"e(function() { db.exec('create table u(k integer primary key, v text not null);"
         " insert into u values(1, \"a\"); insert into u values(1, \"b\")'); })",
         "19:UNIQUE constraint failed: u.k"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the script text
    // is printed to tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
    // The error object's members cannot be changed or removed.
    EXPECT_EQ(EvalToString("var x; try { db.query('nonsense'); } catch (err) { x = err; }"
                           " x.errCode = 5; delete x.errMsg; Object.keys(x).join() + ':' +"
                           " x.errCode"),
              "errCode,errMsg:1");
}

TEST_F(SQLTest, ExecAndQueryRunStatements) {
    // exec runs every statement; query only the first, and at once.
    EXPECT_EQ(EvalToString("db.exec('create table a(x); create table b(x)')"), "true");
    // An insert has no result columns, so numColumns is 0 and getRow gives null, while
    // numRowsAffected still reports the one row.
    EXPECT_EQ(EvalToString("var r = db.query('insert into a values(1); insert into b values(2)');"
                           " r.numColumns + ':' + r.getRow() + ':' + db.numRowsAffected"),
              "0:null:1");
    // The count of 0 shows that the insert into b, after the semicolon in the query above, did not
    // run.
    EXPECT_EQ(EvalToString("r.dispose(); db.query('select count(*) from b').getColumn(0)"), "0");
    // A statement without rows still yields a usable result object: current gives null and next
    // gives false instead of throwing.
    EXPECT_EQ(EvalToString("var c = db.query('create table c(y)'); c.numColumns + ':' +"
                           " c.getRow() + ':' + c.current() + ':' + c.next()"),
              "0:null:null:false");
    // The keys are given explicitly, so the last inserted row is 44. The update then matches rows
    // 42 and 43, whose n is 1, and the comma operator runs it before the count of 2 is read.
    EXPECT_EQ(EvalToString("c.dispose(); db.exec('create table p(id integer primary key, n);"
                           " insert into p(id, n) values(42, 1), (43, 1), (44, 2)');"
                           " db.lastInsertRowID + ':' + (db.exec('update p set n = 3 where n ="
                           " 1'), db.numRowsAffected)"),
              "44:2");
}

// All rows up to the dispose call share the one cursor r, so a row added or moved changes what the
// later ones see. The cursor starts on row 1; getRow returns the row it is on and then advances,
// so after the first getRow current().n is 2, and the next three calls give 2, 3 and null. After
// rewind and next it stands on row 2, which is why getColumn(0) gives 2.
TEST_F(SQLTest, CursorMoves) {
    // The alias Label shows that rows are keyed by the result's column name: a.Label works and
    // current().s is undefined.
    ASSERT_TRUE(Eval("db.exec('create table t(n integer, s text);"
                     " insert into t values(1, \"one\"), (2, \"two\"), (3, \"three\")');"
                     "var r = db.query('select n, s as Label from t order by n');"));
    // getAll starts from the first row even though the cursor is on the second, and leaves it past
    // the end. Column lookup by name ignores case, and of two columns with the same name the later
    // value wins. In the dispose row, join turns null and undefined alike into empty text, so the
    // four leading commas stand for four such values.
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"r.numColumns", "2"},
        {"var a = r.getRow(); a.n + a.Label + ':' + a.length + ':' + Object.keys(a).join()",
         "1one:0:n,Label"},
        {"r.current().n", "2"},
        {"r.getRow().n + ':' + r.getRow().n + ':' + r.getRow()", "2:3:null"},
        {"r.next() + ':' + r.current()", "false:null"},
        {"r.rewind() + ':' + r.next() + ':' + r.current().s", "true:true:undefined"},
        {"r.getColumn('label') + ':' + r.getColumn('LABEL') + ':' + r.getColumn(0)", "two:two:2"},
        {"e(function() { r.getColumn('nope'); })", "1:Invalid column specifier"},
        {"e(function() { r.getColumn(2); })", "1:Invalid column specifier"},
        {"r.getColumnName(1)", "Label"},
        {"e(function() { r.getColumnName(-1); })", "1:Invalid column index"},
        {"e(function() { r.getColumnName(r.numColumns); })", "1:Invalid column index"},
        {"e(function() { r.getColumnName({ valueOf: function() { throw 'no'; } }); })", "no"},
        {"r.getAll().map(function(x) { return x.n; }).join() + ':' + r.current()", "1,2,3:null"},
        {"var ro = r.rewind() && r.current(); ro.n = 9; ro.n", "1"},
        {"r.dispose(); r.dispose(); [r.getColumn(0), r.getColumnName(0), r.current(),"
         " r.getRow(), r.next(), r.rewind(), r.getAll().length].join()",
         ",,,,false,false,0"},
        {"db.query('select 1 as a, 2 as a').current().a", "2"},
        {"var q = db.query('select * from t where n > 5'); q.getAll().length + ':' +"
         " q.getRow(); ",
         "0:null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
}

TEST_F(SQLTest, ValuesByStorageClass) {
    // Column x has no declared type, so SQLite keeps each literal in its own storage class.
    // value() empties the table first, which makes column 0 of the first row the value just
    // inserted.
    ASSERT_TRUE(Eval("db.exec('create table v(x)');"
                     "function value(sql) { db.exec('delete from v; insert into v values(' + sql +"
                     " ')'); var r = db.query('select x from v'); var x = r.getColumn(0);"
                     " r.dispose(); return x; }"));
    // Integers reach the script as doubles: -9007199254740992 is -2^53 and exact, while
    // 9223372036854775807 rounds to 2^63 and prints as 9223372036854776000. Blobs are read as
    // UTF-8 text, with U+FFFD for each bad byte here. The expected string for x'41ff42' is split
    // in two because a B straight after \xbd would be read as another hex digit.
    struct Case {
        const char* literal;
        const char* expected;
    } cases[] = {
        {"2147483647", "2147483647"},
        {"-2147483648", "-2147483648"},
        {"4294967296", "4294967296"}, // read whole, not cut to 32 bits
        {"-9007199254740992", "-9007199254740992"},
        {"9223372036854775807", "9223372036854776000"},
        {"2.5", "2.5"},
        {"null", "null"},
        {"'text'", "text"},
        {"'caf\xc3\xa9'", "caf\xc3\xa9"},
        {"x'414243'", "ABC"},
        {"x'41ff42'", "A\xef\xbf\xbd"
                      "B"},                      // invalid UTF-8 repaired, never fatal
        {"x'c0af'", "\xef\xbf\xbd\xef\xbf\xbd"}, // overlong form refused
        {"x''", ""},
    };
    for (const Case& c : cases) {
        // The literal goes into a double-quoted script string since it may hold single quotes
        // itself: 'text' becomes String(value("'text'")).
        std::string script = std::string("String(value(\"") + c.literal + "\"))";
        EXPECT_EQ(EvalToString(script.c_str()), c.expected) << c.literal;
    }
    // String() above hides the type, so it is checked here; typeof null is "object" in JavaScript.
    EXPECT_EQ(EvalToString("typeof value('null') + typeof value('1') + typeof value('1.5')"),
              "objectnumbernumber");
}

TEST_F(SQLTest, CloseWaitsForResultsAndFilesPersist) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sqltest-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "data.db").string();
    // Passing the path as a global avoids quoting it inside the script text.
    context->SetGlobalString("file", ZFString(file.c_str()));
    EXPECT_EQ(EvalToString("var f = new SQLite(); f.open(file); f.exec('create table t(a);"
                           " insert into t values(7)'); var r = f.query('select a from t');"
                           " e(function() { f.close(); })"),
              "5:unable to close due to unfinalized statements or unfinished backups");
    // The refused close left the connection working: the open result can still be read.
    EXPECT_EQ(EvalToString("r.getColumn(0)"), "7");
    // With the result disposed the close succeeds, a second close does nothing, and the same
    // object can be opened again.
    EXPECT_EQ(EvalToString("r.dispose(); f.close(); f.close(); f.open(file);"
                           " var v = f.query('select a from t').getColumn('A'); v"),
              "7");
    // The data reached the file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select a from t", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 7);
    // The statement has to be finalized first, since sqlite3_close refuses a connection that still
    // has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // SQLite creates a missing file but not missing directories, so this open fails with code 14.
    EXPECT_EQ(EvalToString("e(function() { new SQLite().open(file + '.missing/x/y.db'); })"),
              "14:unable to open database file");
    // Connections and results left open are closed by the collector, in
    // either order (the sanitizer build checks nothing leaks).
    EXPECT_TRUE(Eval("var g = new SQLite(); g.open(file); var h = g.query('select a from t');"
                     " g = null; h = null; f = null; r = null;"));
    // With the globals set to null nothing in the script refers to the wrappers any more, so they
    // can be collected here, before the directory holding their file is removed.
    JS_GC(cx);
    std::filesystem::remove_all(dir);
}

} // namespace
