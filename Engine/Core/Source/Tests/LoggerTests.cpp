/*
 * These tests run a logger against a reporter that appends to a vector, then check which calls
 * arrive at each level and with what formatted text. The level is the field fLevel, read when a
 * call is made, so one logger serves several levels. The vector travels to the reporter as the
 * refcon pointer and has to outlive the logging calls.
 */
#include "ZFLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Line {
    ZFLogger::LogType type;
    std::string text;
};

// refcon has to point to a std::vector<Line>, since the cast is unchecked. The text is copied, so
// a line stays readable after the call.
void Collect(ZFLogger::LogType type, const ZFString& text, void* refcon) {
    static_cast<std::vector<Line>*>(refcon)->push_back({type, text.c_str()});
}

} // namespace

TEST(ZFLogger, LevelsDecideWhatReachesTheReporter) {
    std::vector<Line> lines;
    auto logger = ZFLogger::Make();
    logger->SetLogReporter(&Collect, &lines);

    // Level 0: only a direct Log gets through.
    logger->LogMessage("m %d", 1);
    logger->LogError("e");
    logger->LogDebug("d");
    logger->LogVerbose("v");
    logger->LogIfEnabled(ZFLogger::kError, "x");
    logger->LogErrorWithFileInfo("main.js", 3, "y");
    logger->Log(ZFLogger::kDebug, "direct");
    // An assertion that ends the test, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, ZFLogger::kDebug);
    EXPECT_EQ(lines[0].text, "direct");
    lines.clear();

    logger->fLevel = 1;
    logger->LogMessage("m %d", 1);
    logger->LogError("e %s", "two");
    logger->LogDebug("d");
    logger->LogVerbose("v");
    logger->LogIfEnabled(ZFLogger::kError, "x");
    // Five calls give four lines: at level 1 only LogVerbose is dropped.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].type, ZFLogger::kMessage);
    EXPECT_EQ(lines[0].text, "m 1");
    EXPECT_EQ(lines[1].type, ZFLogger::kError);
    EXPECT_EQ(lines[1].text, "e two");
    EXPECT_EQ(lines[2].type, ZFLogger::kDebug);
    EXPECT_EQ(lines[3].text, "x");
    lines.clear();

    logger->fLevel = 2;
    logger->LogVerbose("v %d", 2);
    ASSERT_EQ(lines.size(), 1u);
    // Verbose text has no type of its own here; it arrives as kMessage.
    EXPECT_EQ(lines[0].type, ZFLogger::kMessage);
    EXPECT_EQ(lines[0].text, "v 2");
}

TEST(ZFLogger, FileInfoAndReporterReset) {
    std::vector<Line> lines;
    auto logger = ZFLogger::Make();
    logger->fLevel = 1;
    logger->SetLogReporter(&Collect, &lines);
    logger->LogErrorWithFileInfo("main.js", 12, ZFString("x is not defined"));
    logger->LogErrorWithFileInfo("a.js", 4, "%s %d", "bad", 7);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].type, ZFLogger::kError);
    EXPECT_EQ(lines[0].text, "x is not defined (main.js: Line 12)");
    EXPECT_EQ(lines[1].text, "bad 7 (a.js: Line 4)");

    int marker = 0;
    // A null reporter brings back StdReporter and drops the refcon passed with it, so the getter
    // returns null and not &marker.
    logger->SetLogReporter(nullptr, &marker);
    EXPECT_EQ(logger->GetLogReporter(), &ZFLogger::StdReporter);
    EXPECT_EQ(logger->GetLogReporterRefcon(), nullptr);

    testing::internal::CaptureStdout();
    logger->LogError("to stdout");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\n");
}
