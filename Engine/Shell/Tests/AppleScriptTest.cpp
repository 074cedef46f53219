// Scripts that drive other applications: the cache of compiled scripts, the
// wrappers and the error texts, run against an executor of the test's own;
// and the desktop's answer, which has no scripting engine.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ZFLogger.h"
#include "ZepAppleScript.h"
#include "ZepDesktopServices.h"

namespace {

// Understands a few one-line scripts (after any wrapper's first line):
// "count" returns a counter kept in the compiled script, "say X" the text X,
// "number N" the number N, "nothing" no value, "fail" and "fail quietly" a run
// error with and without a brief message; "oops" does not compile, "absent"
// does not compile because its application is missing.
class FakeExecutor : public ZepAppleScriptExecutor {
public:
    class Script : public ZepCompiledAppleScript {
    public:
        explicit Script(std::string body) : fBody(std::move(body)) {}
        bool Execute(ZepAppleScriptValue& value, ZepAppleScriptError& error) override {
            if (fBody == "count") {
                value.hasInteger = true;
                value.integer = ++fCounter;
            } else if (fBody.rfind("say ", 0) == 0) {
                value.hasString = true;
                value.utf8 = fBody.substr(4);
            } else if (fBody.rfind("number ", 0) == 0) {
                value.hasInteger = true;
                value.integer = std::stoi(fBody.substr(7));
            } else if (fBody == "fail" || fBody == "fail quietly") {
                error.number = -1712;
                error.description = "{NSAppleScriptErrorNumber = -1712}";
                if (fBody == "fail")
                    error.brief = "AppleEvent timed out.";
                return false;
            }
            return true;
        }

    private:
        std::string fBody;
        int fCounter = 0;
    };

    std::shared_ptr<ZepCompiledAppleScript> Compile(const std::string& source,
                                                    ZepAppleScriptError& error) override {
        sources.push_back(source);
        std::string body = source;
        size_t firstLine = body.find('\n');
        if (body.rfind("with timeout", 0) == 0 || body.rfind("ignoring", 0) == 0)
            body = body.substr(firstLine + 1, body.find('\n', firstLine + 1) - firstLine - 1);
        if (body == "oops" || body == "absent") {
            error.number = body == "oops" ? -2741 : -1713;
            error.description = "{NSAppleScriptErrorNumber = " + std::to_string(error.number) + "}";
            error.brief = body == "oops" ? "Expected end of line." : "";
            return nullptr;
        }
        return std::make_shared<Script>(body);
    }

    std::vector<std::string> sources;
};

void Record(ZFLogger::LogType type, const ZFString& text, void* refcon) {
    static_cast<std::vector<std::string>*>(refcon)->push_back(std::to_string(int(type)) + " " +
                                                              text.c_str());
}

class AppleScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = ZepSetAppleScriptExecutor(&executor);
        logger = ZFLogger::Make();
        logger->fLevel = 1;
        logger->SetLogReporter(&Record, &lines);
    }
    void TearDown() override { ZepSetAppleScriptExecutor(previous); }
    std::string Do(const char* source, bool log = true) {
        return ZepDoAppleScript(ZFString(source), log ? logger.get() : nullptr).c_str();
    }

    FakeExecutor executor;
    ZepAppleScriptExecutor* previous = nullptr;
    ZRK::SmartPtr<ZFLogger> logger;
    std::vector<std::string> lines;
};

TEST_F(AppleScriptTest, ResultsAndErrorsAreTexts) {
    struct Case {
        const char* source;
        const char* result;
    } cases[] = {
        {"say hello", "hello"},
        {"say caf\xC3\xA9", "caf\xC3\xA9"},
        {"number 42", "42"},
        {"number -7", "-7"},
        {"nothing", "0"},
        {"oops", "AppleScript Error: Expected end of line."},
        {"fail", "AppleScript Error: AppleEvent timed out."},
        {"fail quietly", "AppleScript Error: Could not determine AppleScript error message"},
        {"absent", "AppleScript Error: Could not determine AppleScript error message"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Do(c.source), c.result) << c.source;
    std::vector<std::string> expected = {
        "2 AppleScript Compile Error: {NSAppleScriptErrorNumber = -2741}",
        "2 AppleScript Execution Error: {NSAppleScriptErrorNumber = -1712}",
        "2 AppleScript Execution Error: {NSAppleScriptErrorNumber = -1712}",
        "2 AppleScript Compile Error: {NSAppleScriptErrorNumber = -1713}",
        "2 AppleScript Compile Error: targeted application may not be available",
    };
    EXPECT_EQ(lines, expected);

    // Without a logger nothing is logged, and the text is the same.
    lines.clear();
    EXPECT_EQ(Do("oops", false), "AppleScript Error: Expected end of line.");
    EXPECT_TRUE(lines.empty());
}

TEST_F(AppleScriptTest, ACompiledScriptIsKeptAndRunAgain) {
    EXPECT_EQ(Do("count"), "1");
    EXPECT_EQ(Do("count"), "2");
    EXPECT_EQ(executor.sources.size(), 1u);
    // A script that did not compile is compiled again next time.
    Do("oops");
    Do("oops");
    EXPECT_EQ(executor.sources.size(), 3u);
    // The cache goes with the executor whose scripts it holds.
    FakeExecutor other;
    ZepSetAppleScriptExecutor(&other);
    EXPECT_EQ(Do("count"), "1");
    ZepSetAppleScriptExecutor(&executor);
}

TEST_F(AppleScriptTest, TheTimeOutChoosesTheWrapper) {
    EXPECT_EQ(std::string(ZepExecuteAppleScript(ZFString("say waited"), 5, nullptr).c_str()),
              "waited");
    EXPECT_EQ(std::string(ZepExecuteAppleScript(ZFString("say sent"), -1, nullptr).c_str()),
              "sent");
    EXPECT_EQ(std::string(ZepExecuteAppleScript(ZFString("count"), 0, nullptr).c_str()), "1");
    std::vector<std::string> expected = {
        "with timeout of 5 seconds\nsay waited\nend timeout\n",
        "ignoring application responses\nsay sent\nend ignoring\n",
        "with timeout of 0 seconds\ncount\nend timeout\n",
    };
    EXPECT_EQ(executor.sources, expected);
    // The same script with another time-out is another source text.
    EXPECT_EQ(std::string(ZepExecuteAppleScript(ZFString("count"), 0, nullptr).c_str()), "2");
    EXPECT_EQ(std::string(ZepExecuteAppleScript(ZFString("count"), 3, nullptr).c_str()), "1");
}

TEST(DesktopAppleScriptTest, EveryScriptFailsWithTheErrorText) {
    ZepDesktopServices services;
    ZRK::SmartPtr<ZFLogger> logger = ZFLogger::Make();
    std::vector<std::string> lines;
    logger->fLevel = 1;
    logger->SetLogReporter(&Record, &lines);
    EXPECT_EQ(
        std::string(services.ExecuteAppleScript(ZFString("return 1"), 2, logger.get()).c_str()),
        "AppleScript Error: not available on this platform");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("2 AppleScript Compile Error: ", 0), 0u) << lines[0];
}

} // namespace
