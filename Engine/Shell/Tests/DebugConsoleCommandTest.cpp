// The debug console's commands run against a real script context; what they
// write is read back from its logger.
#include <gtest/gtest.h>

#include "ZFLogger.h"
#include "ZepDebugConsoleCommands.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSNullHost.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Line = std::pair<int, std::string>; // log type, text

// Sits on the null host and passes the text the script context logs to the fixture's logger, so it
// can be read back like the rest of the console's output.
class LoggingHost : public ZepJSNullHost {
public:
    void Log(const ZFString& text) override {
        // The pointer stays null until SetUp fills it in; text logged before that is dropped.
        if (fLogger)
            fLogger->LogIfEnabled(ZFLogger::kMessage, text);
    }
    ZFLogger* fLogger = nullptr;
};

// Output travels from Run through the command and the logger to Collect, which appends it to
// lines. The logger and command callbacks are plain functions, so the fixture passes itself as
// their user pointer.
class DebugCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        logger = ZFLogger::Make();
        logger->fLevel = 1;
        logger->SetLogReporter(&Collect, this);
        // The host gets its logger before the context is built, so text logged during construction
        // has somewhere to go.
        host.fLogger = logger.get();
        script = std::make_unique<ZepJSContext>(&host);
        script->SetLogger(logger);
    }
    // lines and codes are declared after script and would be destroyed before it. Ending the
    // context here keeps them alive for anything it still writes on its way out.
    void TearDown() override { script.reset(); }

    static void NoteCode(int code, void* self) {
        static_cast<DebugCommandTest*>(self)->codes.push_back(code);
    }
    // The type is stored as a plain int and the text is copied, so expectations can compare whole
    // lines with literals.
    static void Collect(ZFLogger::LogType type, const ZFString& text, void* self) {
        static_cast<DebugCommandTest*>(self)->lines.emplace_back(int(type), text.c_str());
    }
    // Runs the line and answers what it wrote.
    std::vector<Line> Run(const std::string& line, bool* result = nullptr) {
        // Without this, output from an earlier Run or Eval would be counted as this command's.
        lines.clear();
        bool ok = ZepDebugConsoleRunCommand(script.get(), ZFString(line.c_str()), callback, this);
        if (result)
            *result = ok;
        return lines;
    }
    // Evaluates in the same context but bypasses the command parser and hands the value straight
    // back, so it works even while the logger is off. A failed script gives "<error>".
    std::string Eval(const char* text) {
        // Rooting keeps the garbage collector from freeing the result before it is turned into
        // text.
        JS::RootedValue v(script->GetContext());
        if (!script->EvaluateScript(ZFString(text), "test.js", 1, &v))
            return "<error>";
        return ZepJSValueToString(script->GetContext(), v).c_str();
    }

    LoggingHost host;
    ZRK::SmartPtr<ZFLogger> logger;
    std::unique_ptr<ZepJSContext> script;
    std::vector<Line> lines;
    ZepDebugConsoleCallback callback = nullptr;
    std::vector<int> codes;
};

// Used where the start of a line is left open. The size check must come first: for "ab" and "abc"
// the unsigned 2 - 3 would wrap and compare would throw.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(DebugCommandTest, CommandsMatchByPrefixAndUnknownOnesAreRefused) {
    std::vector<Line> help = Run("/helpme");
    // Fatal on a mismatch, because fixed indexes up to 8 are read next.
    ASSERT_EQ(help.size(), 9u);
    EXPECT_EQ(help[0], Line(0, "Tessellar Debugging Commands:"));
    EXPECT_EQ(help[5].second, "   /tracethrow [on|off]\t\tturns on/off messages whenever an "
                              "exception is thrown (on by default)");
    EXPECT_EQ(help[8].second, "   /help                     this list of commands");

    bool ok = true;
    // The %s must come back untouched, which shows that typed text is not used as a format.
    EXPECT_EQ(Run("/foo %s", &ok),
              std::vector<Line>({{1, "Unrecognized debugger command: /foo %s"}}));
    EXPECT_FALSE(ok);

    std::vector<Line> gc = Run("/gcx");
    ASSERT_EQ(gc.size(), 1u);
    EXPECT_EQ(gc[0].second.rfind("GC Bytes: ", 0), 0u);
    // "GC Bytes: " is ten characters long, so the number starts at index 10.
    EXPECT_GT(std::stol(gc[0].second.substr(10)), 0);
    EXPECT_EQ(Run("/mem").size(), 1u);

    std::vector<Line> stats = Run("/stats");
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_EQ(stats[0].second.rfind("Images: ", 0), 0u);
    EXPECT_EQ(stats[1].second.rfind("Views: ", 0), 0u);
    EXPECT_EQ(stats[2].second.rfind("View Bytes: ", 0), 0u);
}

// No argument means on, and case is ignored. In "/tracethrowing" the letters after the command
// name are not taken as an argument.
TEST_F(DebugCommandTest, ThrowTraceSwitchesWithItsArgument) {
    struct Case {
        const char* line;
        Line written;
    } cases[] = {
        {"/tracethrow", {2, "throw() trace enabled"}},
        {"/tracethrow off", {2, "throw() trace disabled"}},
        {"/tracethrow ON", {2, "throw() trace enabled"}},
        {"/tracethrowing", {2, "throw() trace enabled"}},
        {"/tracethrow maybe", {2, "Invalid parameter: maybe"}},
    };
    // The cases share one context, so the switch carries over. The refused "maybe" leaves tracing
    // on, which the next check relies on.
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), std::vector<Line>({c.written})) << c.line;
    // On: a thrown exception is traced and goes on to its handler.
    std::vector<Line> traced = Run("try { throw 'boom'; } catch (e) { 'caught ' + e }");
    // The number of trace lines is left open, so just the first line and the final result are
    // checked.
    ASSERT_GE(traced.size(), 2u);
    EXPECT_EQ(traced.front().first, 2);
    EXPECT_NE(traced.front().second.find("Exception thrown from line"), std::string::npos);
    EXPECT_EQ(traced.back(), Line(0, "caught boom"));
    Run("/tracethrow off");
    EXPECT_EQ(Run("try { throw 'boom'; } catch (e) { 1 }"), std::vector<Line>({{0, "1"}}));
}

TEST_F(DebugCommandTest, JavaScriptResultsAreWrittenAsTheyStand) {
    struct Case {
        const char* line;
        std::vector<Line> written;
    } cases[] = {
        {"1+1", {{0, "2"}}},
        {"null", {{0, "null"}}},
        {"var q = 1", {{0, "undefined"}}},
        {"'100%s %d'", {{0, "100%s %d"}}},
        {"", {{0, "undefined"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.written) << c.line;
    // A syntax error writes only the error reporter's lines.
    std::vector<Line> error = Run("1 +* 2");
    ASSERT_FALSE(error.empty());
    // No line of type 0 may appear, so a failed script does not also write "undefined".
    for (const Line& line : error)
        EXPECT_EQ(line.first, 1) << line.second;
}

TEST_F(DebugCommandTest, WatchSplitsItsArgumentsAndReportsChanges) {
    bool ok = true;
    EXPECT_EQ(Run("/watch", &ok),
              std::vector<Line>({{1, "watch: not enough parameters specified."}}));
    EXPECT_TRUE(ok);
    // With two spaces before it, the single name is refused and the result is false, while "/watch
    // g" below is accepted. The bare command also writes an error, yet returns true.
    EXPECT_EQ(Run("/watch  x", &ok),
              std::vector<Line>({{1, "Usage: /watch objectname propertyname"}}));
    EXPECT_FALSE(ok);

    Eval("var a = {b: 1, c: 'x'}; g = 5;");
    EXPECT_EQ(Run("/watch a.b"), std::vector<Line>({{2, "Watchpoint set"}}));
    EXPECT_EQ(Run("/watch a c"), std::vector<Line>({{2, "Watchpoint set"}}));
    EXPECT_EQ(Run("/watch g"), std::vector<Line>({{2, "Watchpoint set"}}));

    // Three change lines in order of assignment, then the result: 2 + 6 = 8.
    std::vector<Line> changed = Run("a.b = 2; a.c = 'y'; g = 6; a.b + g");
    ASSERT_EQ(changed.size(), 4u);
    EXPECT_TRUE(EndsWith(changed[0].second, "Watched value changed: a.b: 1 --> 2"))
        << changed[0].second;
    EXPECT_TRUE(EndsWith(changed[1].second, "Watched value changed: a.c: \"x\" --> \"y\""))
        << changed[1].second;
    EXPECT_TRUE(EndsWith(changed[2].second, "Watched value changed: this.g: 5 --> 6"))
        << changed[2].second;
    EXPECT_EQ(changed[3], Line(0, "8"));
    // The watch method stays out of enumerations.
    EXPECT_EQ(Eval("var n = 0; for (var k in a) n++; n"), "2");

    // A missing object fails as a script: no success line.
    std::vector<Line> missing = Run("/watch nothere.b");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(missing.empty());
    for (const Line& line : missing)
        EXPECT_EQ(line.first, 1) << line.second;
}

TEST_F(DebugCommandTest, DumpTraceAndVarsRunTheirScripts) {
    bool ok = true;
    EXPECT_EQ(Run("/dump", &ok), std::vector<Line>({{1, "Usage: /dump objectname"}}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Run("/dump  o", &ok), std::vector<Line>({{1, "Usage: /dump objectname"}}));
    EXPECT_FALSE(ok);

    Eval("var o = {x: 1, y: 'two'}; function f() { return 3; }");
    // Strings are dumped without quotes, unlike in the watch reports.
    EXPECT_EQ(Run("/dump o"),
              std::vector<Line>({{0, "Object \"o\":"}, {0, "    o[x]: 1"}, {0, "    o[y]: two"}}));

    EXPECT_EQ(Run("/trace"), std::vector<Line>({{1, "No function name was specified."}}));
    EXPECT_EQ(Run("/untrace"), std::vector<Line>({{1, "No function name was specified."}}));
    EXPECT_EQ(Run("/trace f"), std::vector<Line>({{2, "Tracepoint set"}}));
    std::vector<Line> called = Run("f()");
    ASSERT_EQ(called.size(), 2u);
    EXPECT_TRUE(EndsWith(called[0].second, "Traced function called: f()")) << called[0].second;
    EXPECT_EQ(called[1], Line(0, "3"));
    EXPECT_EQ(Run("/untrace f"), std::vector<Line>({{2, "Tracepoint unset"}}));
    EXPECT_EQ(Run("f()"), std::vector<Line>({{0, "3"}}));
    std::vector<Line> misspelt = Run("/trace nofunction");
    ASSERT_FALSE(misspelt.empty());
    // The error text is left open; what matters is that the success line does not come last.
    EXPECT_NE(misspelt.back(), Line(2, "Tracepoint set"));

    std::vector<Line> vars = Run("/vars");
    ASSERT_FALSE(vars.empty());
    EXPECT_EQ(vars[0], Line(0, "Global variables:"));
    // Other globals may be listed too, so the name is searched for with its four-space indent.
    bool listed = false;
    for (const Line& line : vars)
        listed = listed || line.second == "    o";
    EXPECT_TRUE(listed);
}

TEST_F(DebugCommandTest, ClearAsksTheHostAndAnOffLoggerDropsOutputOnly) {
    EXPECT_TRUE(Run("/clear").empty()); // no callback: nothing happens
    callback = &DebugCommandTest::NoteCode;
    EXPECT_TRUE(Run("/clear").empty());
    // One entry shows that the earlier call without a callback left nothing behind.
    EXPECT_EQ(codes, std::vector<int>({0}));

    logger->fLevel = 0;
    EXPECT_TRUE(Run("var ran = 41 + 1").empty());
    EXPECT_TRUE(Run("/help").empty());
    // The script ran although its output was dropped: 41 + 1 was stored in the shared global.
    EXPECT_EQ(Eval("ran"), "42");
}

} // namespace
