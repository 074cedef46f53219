// Inserts 100,000 rows into a fresh in-memory database and reads them back,
// once through the script class SQLite (one exec per insert, getAll for the
// read) and once through the SQLite C API doing the same work (one
// sqlite3_exec per insert of the same text, a prepared select whose rows are
// copied out). An in-memory database keeps the disk out of the comparison.
// The two cases alternate for several rounds; min, median and max are printed
// with the ratio of the medians. Argument: the number of rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "ZepJSContext.h"
#include "ZepJSNullHost.h"

namespace {

constexpr int kRows = 100000;

using Clock = std::chrono::steady_clock;

const char kScript[] = R"(
(function() {
    var db = new SQLite();
    db.open(':memory:');
    db.exec('create table t(n integer, s text)');
    db.exec('begin');
    for (var i = 0; i < 100000; i++)
        db.exec('insert into t values(' + i + ', \'row ' + i + '\')');
    db.exec('commit');
    var r = db.query('select n, s from t');
    var rows = r.getAll();
    var sum = 0, chars = 0;
    for (var j = 0; j < rows.length; j++) {
        sum += rows[j].n;
        chars += rows[j].s.length;
    }
    r.dispose();
    db.close();
    return rows.length + ':' + sum + ':' + chars;
})()
)";

double RunScript(ZepJSContext& context, std::string& check) {
    JS::RootedValue result(context.GetContext());
    auto start = Clock::now();
    if (!context.EvaluateScript(ZFString(kScript), "bench.js", 1, &result)) {
        fprintf(stderr, "script failed\n");
        exit(1);
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    JSString* str = result.isString() ? result.toString() : nullptr;
    JS::UniqueChars text = str ? JS_EncodeStringToUTF8(context.GetContext(),
                                                       JS::RootedString(context.GetContext(), str))
                               : nullptr;
    check = text ? text.get() : "?";
    return ms;
}

struct Row {
    long long n;
    std::string s;
};

double RunC(std::string& check) {
    auto start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "create table t(n integer, s text)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    char sql[96];
    for (int i = 0; i < kRows; ++i) {
        snprintf(sql, sizeof sql, "insert into t values(%d, 'row %d')", i, i);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "select n, s from t", -1, &stmt, nullptr);
    std::vector<Row> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int64(stmt, 0),
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                    size_t(sqlite3_column_bytes(stmt, 1)))});
    long long sum = 0;
    size_t chars = 0;
    for (const Row& row : rows) {
        sum += row.n;
        chars += row.s.size();
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    check = std::to_string(rows.size()) + ":" + std::to_string(sum) + ":" + std::to_string(chars);
    return ms;
}

void Print(const char* label, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    printf("%-22s min %8.1f ms  median %8.1f ms  max %8.1f ms\n", label, times.front(),
           times[times.size() / 2], times.back());
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    ZepJSNullHost host(stderr);
    ZepJSContext context(&host);
    std::vector<double> script, native;
    std::string scriptCheck, nativeCheck;
    for (int round = 0; round < rounds; ++round) {
        script.push_back(RunScript(context, scriptCheck));
        native.push_back(RunC(nativeCheck));
        JS_GC(context.GetContext());
    }
    if (scriptCheck != nativeCheck) {
        fprintf(stderr, "results differ: %s against %s\n", scriptCheck.c_str(),
                nativeCheck.c_str());
        return 1;
    }
    printf("%d rows inserted and read back, %d rounds (%s)\n", kRows, rounds, nativeCheck.c_str());
    Print("script SQLite class", script);
    Print("SQLite C API", native);
    printf("ratio of medians: %.2fx\n", Median(script) / Median(native));
    return 0;
}
