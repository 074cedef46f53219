/*
 * Covers version comparison, the time stamp, the path check, logging and the reading of user
 * defaults. The default readers are plain functions held in global slots, so tests that install
 * one put null back, after which reads give false or the caller's fallback. The logging tests
 * share a fixture that mirrors syslog to standard error and records which keys are asked for.
 */
#include "ZepUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <syslog.h>
#include <vector>

TEST(ZepCompareVersionNumbers, Table) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"", "", 0},
        {"", "1.0", -1},
        {"1.0", "", 1},
        {"4.0", "4.0.0", 0},
        {"10.1", "9.9.9", 1},
        {"3.1", "3.1.1", -1},
        {"beta", "1.0", 0},
        {"1.0", "beta", 0},
        {"4", "4.0.0", 0},
        {"4.1.2.7", "4.1.2", 0},
        {"4.1a.5", "4.1.0", 0},
        {"4.1a.5", "4.1.1", -1},
        {" 2.0", "1.9", 1},
        {"2.10", "2.9", 1},
        {"-1", "0", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZepCompareVersionNumbers(ZFString(c.a), ZFString(c.b)), c.expected)
            << "'" << c.a << "' vs '" << c.b << "'";
}

TEST(ZepGetTimeStampString, DateTimeAndMilliseconds) {
    // "%x %X" in the C locale, then milliseconds: "12/16/06 18:35:28.123".
    std::string stamp = ZepGetTimeStampString().c_str();
    const std::string shape = "dd/dd/dd dd:dd:dd.ddd";
    // An assertion that ends the test, because the loop below uses the shape's length to index the
    // stamp.
    ASSERT_EQ(stamp.size(), shape.size()) << stamp;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd') {
            // isdigit is undefined for negative values, which a plain char may hold.
            EXPECT_TRUE(isdigit(static_cast<unsigned char>(stamp[i]))) << stamp;
        } else {
            EXPECT_EQ(stamp[i], shape[i]) << stamp;
        }
    }
}

TEST(ZepPathLooksValid, AcceptsEveryText) {
    EXPECT_TRUE(ZepPathLooksValid(ZFString()));
    EXPECT_TRUE(ZepPathLooksValid(ZFString("/any/path")));
}

namespace {

std::vector<std::string> gAskedKeys;
bool gLoggingDisabled = false;

// The reader is a plain function without a context argument, so it reports through globals that
// SetUp puts back before each test.
bool RecordingReader(const char* key) {
    gAskedKeys.emplace_back(key);
    return gLoggingDisabled && std::string(key) == "disableLogging";
}

// Mirrors syslog output to standard error so that the test can read it.
class ZepLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // LOG_PERROR makes syslog write to standard error as well, where the capture can read it.
        openlog("core_tests", LOG_PERROR, LOG_USER);
        gAskedKeys.clear();
        gLoggingDisabled = false;
        ZepSetUserDefaultBoolReader(&RecordingReader);
    }
    void TearDown() override {
        ZepSetUserDefaultBoolReader(nullptr);
        closelog();
    }
};

} // namespace

TEST_F(ZepLogTest, WritesFormattedTextAndNeverTreatsItAsAFormat) {
    // Formatting this text a second time would act on %n and %s with no arguments to match; it has
    // to appear letter by letter.
    const char* outside = "100% sure %n%s";
    testing::internal::CaptureStderr();
    ZepLog("value %d: %s", 42, outside);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("value 42: 100% sure %n%s"), std::string::npos) << err;
    EXPECT_EQ(gAskedKeys, std::vector<std::string>{"disableLogging"});
}

TEST_F(ZepLogTest, DisableLoggingDefaultSilencesItOnEveryCall) {
    gLoggingDisabled = true;
    testing::internal::CaptureStderr();
    ZepLog("should not appear %d", 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("should not appear"), std::string::npos) << err;

    gLoggingDisabled = false; // read again on the next call, not cached
    testing::internal::CaptureStderr();
    ZepLog("now visible");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("now visible"), std::string::npos) << err;
    // Two calls, two questions: the silenced call asked as well.
    EXPECT_EQ(gAskedKeys.size(), 2u);
}

TEST(ZepReadUserDefaultBool, ReadsFalseUntilAStoreInstallsItsReader) {
    EXPECT_FALSE(ZepReadUserDefaultBool("disableLogging"));
    ZepSetUserDefaultBoolReader([](const char* key) { return std::string(key) == "on"; });
    EXPECT_TRUE(ZepReadUserDefaultBool("on"));
    EXPECT_FALSE(ZepReadUserDefaultBool("off"));
    ZepSetUserDefaultBoolReader(nullptr);
    EXPECT_FALSE(ZepReadUserDefaultBool("on"));
}

TEST(ZepReadUserDefaultInteger, ReadsTheFallbackUntilAStoreInstallsItsReader) {
    EXPECT_EQ(ZepReadUserDefaultInteger("MaxImagePixels", 17), 17);
    // The reader gets the fallback and decides itself when to return it. 5000000000 does not fit
    // in 32 bits, so the value must stay a long long all the way.
    ZepSetUserDefaultIntegerReader([](const char* key, long long fallback) {
        return std::string(key) == "set" ? 5000000000ll : fallback;
    });
    EXPECT_EQ(ZepReadUserDefaultInteger("set", 1), 5000000000ll);
    EXPECT_EQ(ZepReadUserDefaultInteger("unset", -3), -3);
    ZepSetUserDefaultIntegerReader(nullptr);
    EXPECT_EQ(ZepReadUserDefaultInteger("set", 1), 1);
}
