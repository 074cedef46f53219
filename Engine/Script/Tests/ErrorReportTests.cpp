/*
 * Pins the exact text that error reports take in the log, first with hand-filled error records and
 * then with scripts that fail in a real engine. Format passes a record through ZepJSLogErrorReport
 * into a recording logger and hands back the entries, so a test reads the log as data. A report
 * with a file is expected as two entries: a short sentence naming file and line, then a block with
 * the source line and a caret. The engine tests evaluate text with a file name and starting line
 * and expect the same two shapes.
 */
#include "ScriptTestSupport.h"

#include "ZepJSErrorReport.h"

namespace {

std::vector<LogEntry> Format(const ZepJSErrorInfo& info) {
    ZRK::SmartPtr<RecordingLogger> logger(new RecordingLogger);
    ZepJSLogErrorReport(logger.get(), info.message, &info);
    return logger->entries;
}

ZepJSErrorInfo Info(const char* message, const char* file, unsigned line) {
    ZepJSErrorInfo info;
    info.message = ZFString(message);
    info.file = ZFString(file);
    info.line = line;
    return info;
}

// The caret line has one dot for each column before the token: offset 4 in "if (x)" is the x, so
// four dots come before the caret. The path is cut to its last component in both entries.
TEST(ErrorReportFormat, WorkedExampleWithCaret) {
    ZepJSErrorInfo info = Info("x is not defined", "/Users/a/w.widget/main.js", 12);
    info.source = u"if (x)";
    info.hasSource = true;
    info.tokenOffset = 4;
    auto entries = Format(info);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, "error");
    EXPECT_EQ(entries[0].text, "x is not defined (main.js: Line 12)");
    EXPECT_EQ(entries[1].kind, "error");
    EXPECT_EQ(entries[1].text, "[main.js:12] x is not defined:\n[main.js:12] if (x)\n"
                               "[main.js:12] ....^");
}

// A line of 0 drops the number but keeps the file, and an empty file drops the bracket altogether.
// "about:" has no slash, so the whole string serves as the name, while "about:/" ends in one and
// leaves no name to put in a bracket.
TEST(ErrorReportFormat, PrefixesByFileLineSchemeAndWarning) {
    struct Case {
        const char* file;
        unsigned line;
        bool warning, strict;
        const char* prefix;
    } cases[] = {
        {"main.js", 3, true, true, "[main.js:3] strict warning: "},
        {"main.js", 3, true, false, "[main.js:3] warning: "},
        {"", 0, true, false, "warning: "},
        {"", 0, false, false, ""},
        {"dir/main.js", 0, false, false, "[main.js] "},
        {"file:///w/main.js", 7, false, false, "file [main.js:7] "},
        {"about:", 0, false, false, "about [about:] "},
        {"about:/", 0, false, false, "about: "},
    };
    for (const Case& c : cases) {
        ZepJSErrorInfo info = Info("m", c.file, c.line);
        info.warning = c.warning;
        info.strict = c.strict;
        EXPECT_STREQ(ZepJSErrorPrefix(info).c_str(), c.prefix) << c.file;
    }
}

TEST(ErrorReportFormat, NoFileGivesOneComposedEntryAndNewlinesGoFromIt) {
    ZepJSErrorInfo info = Info("line one\nline two", "", 0);
    info.warning = true;
    auto entries = Format(info);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, "error");
    // The newline is taken out without a space in its place, hence "oneline".
    EXPECT_EQ(entries[0].text, "warning: line oneline two");

    info = Info("a\nb", "x.js", 2);
    info.source = u"ab";
    info.hasSource = true;
    entries = Format(info);
    ASSERT_EQ(entries.size(), 2u);
    // The short entry keeps the newline that the composed block loses.
    EXPECT_EQ(entries[0].text, "a\nb (x.js: Line 2)");
    EXPECT_EQ(entries[1].text, "[x.js:2] ab:\n[x.js:2] ab\n[x.js:2] ^");

    ZRK::SmartPtr<RecordingLogger> logger(new RecordingLogger);
    // Without a record the message is logged as it stands, and "%s" shows that it is not used as a
    // format.
    ZepJSLogErrorReport(logger.get(), ZFString("%s plain"), nullptr);
    ASSERT_EQ(logger->entries.size(), 1u);
    EXPECT_EQ(logger->entries[0].text, "%s plain");
}

// A tab fills up to the next multiple of four columns. In "ab\tc" the letters take columns 1 and 2
// and the tab ends at 4, giving four dots, not six.
TEST(ErrorReportFormat, TabsAdvanceDotsToMultiplesOfFour) {
    EXPECT_STREQ(ZepJSCaretDots(u"\t\tx", 2).c_str(), "........");
    EXPECT_STREQ(ZepJSCaretDots(u" \tx", 2).c_str(), "....");
    EXPECT_STREQ(ZepJSCaretDots(u"ab\tc", 3).c_str(), "....");
    EXPECT_STREQ(ZepJSCaretDots(u"abc", 0).c_str(), "");
}

using EngineReportTest = ScriptTest;

TEST_F(EngineReportTest, SyntaxErrorCarriesSourceLineAndCaret) {
    EXPECT_FALSE(Eval("var a = 1;\n\tvar b = = 2;", "/w/syn.js", 10));
    ASSERT_EQ(logger->entries.size(), 2u);
    EXPECT_EQ(logger->entries[0].text, "expected expression, got '=' (syn.js: Line 11)");
    EXPECT_EQ(logger->entries[1].text,
              "[syn.js:11] expected expression, got '=':\n[syn.js:11] \tvar b = = 2;\n"
              "[syn.js:11] ............^");
}

TEST_F(EngineReportTest, RuntimeErrorFindsItsLineInTheEvaluatedText) {
    EXPECT_FALSE(Eval("var ok = 1;\n\nif (x) {}", "/Users/a/main.js", 10));
    ASSERT_EQ(logger->entries.size(), 2u);
    EXPECT_EQ(logger->entries[0].text, "x is not defined (main.js: Line 12)");
    EXPECT_EQ(logger->entries[1].text,
              "[main.js:12] x is not defined:\n[main.js:12] if (x) {}\n[main.js:12] ....^");
}

TEST_F(EngineReportTest, UncaughtThrowsAndCaughtOnes) {
    // A thrown value that is no error object still gets a report, with its text after "uncaught
    // exception: ".
    EXPECT_FALSE(Eval("throw 'str'", "thr.js", 5));
    ASSERT_FALSE(logger->entries.empty());
    EXPECT_EQ(logger->entries[0].text, "uncaught exception: str (thr.js: Line 5)");
    // Cleared so that the last check sees just what the caught error leaves behind.
    logger->entries.clear();
    EXPECT_TRUE(Eval("try { null.x; } catch (e) {}"));
    EXPECT_TRUE(logger->entries.empty());
}

TEST_F(EngineReportTest, WarningsAreMarked) {
    // A warning does not fail the evaluation. It is logged with the kind "error" all the same, and
    // the word "warning" shows up in the second entry alone.
    EXPECT_TRUE(Eval("function f() { return 1; 2; }", "/w/warn.js", 3));
    ASSERT_EQ(logger->entries.size(), 2u);
    EXPECT_EQ(logger->entries[0].kind, "error");
    EXPECT_EQ(logger->entries[0].text, "unreachable code after return statement (warn.js: Line 3)");
    // With a start position of 0, rfind can match nowhere but at the beginning, so this is a
    // prefix test that leaves the source and caret lines open.
    EXPECT_EQ(logger->entries[1].text.rfind("[warn.js:3] warning: unreachable code after return "
                                            "statement:\n",
                                            0),
              0u)
        << logger->entries[1].text;
}

} // namespace
