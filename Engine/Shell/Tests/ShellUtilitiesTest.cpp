// The shell's rules without a display: the command line of both roles, the
// widget process's arguments, the version checks of the launch, the colours.
#include <gtest/gtest.h>

#include "ZFEngine.h"
#include "ZepShellUtilities.h"
#include "ZepUserDefaults.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Both flags are matched as whole words, wherever they stand: "--children" does not count as
// "--child". Every argument in these cases that begins with two dashes stays out of the paths,
// known or not, and the remaining ones keep their order.
TEST(ShellUtilitiesTest, TheRoleAndTheDockFlagCountAnywhereOnTheCommandLine) {
    struct Case {
        Args args;
        bool child;
        bool dock;
        Args paths;
    } cases[] = {
        {{}, false, false, {}},
        {{"Clock.widget"}, false, false, {"Clock.widget"}},
        {{"/w/A.widget", "--mode=normal", "--zo{1,2}", "--child", "--dock"},
         true,
         true,
         {"/w/A.widget"}},
        {{"--dock", "/w/A.widget", "--child"}, true, true, {"/w/A.widget"}},
        {{"--children", "a", "b"}, false, false, {"a", "b"}},
    };
    for (const Case& c : cases) {
        ZepLaunchArguments parsed = ZepParseLaunchArguments(c.args);
        EXPECT_EQ(parsed.child, c.child);
        EXPECT_EQ(parsed.dock, c.dock);
        EXPECT_EQ(parsed.paths, c.paths);
    }
}

// The optional position and debug arguments go between the gear point and "--child", and "--dock"
// comes last. The same launch object serves both calls, so the point 115,22 set for the first
// appears again in the second.
TEST(ShellUtilitiesTest, WidgetProcessArgumentsComeInTheirFixedOrder) {
    ZepWidgetLaunch launch;
    launch.mode = "startup";
    launch.gearX = 115;
    launch.gearY = 22;
    EXPECT_EQ(ZepWidgetProcessArguments("/w/A.widget", launch),
              (Args{"/w/A.widget", "--mode=startup", "--zo{115,22}", "--child"}));
    launch.mode = "normal";
    launch.position = "topLeft";
    launch.debug = true;
    launch.dock = true;
    EXPECT_EQ(ZepWidgetProcessArguments("/w/A.widget", launch),
              (Args{"/w/A.widget", "--mode=normal", "--zo{115,22}", "--pos-topLeft", "--debug",
                    "--child", "--dock"}));

    int x = 0, y = 0;
    // The x result fits 100 plus half the distance from 100 to 131: 31 / 2 truncates to 15, which
    // gives 115. The y value comes back unchanged.
    ZepGearMenuPoint(0, 100, 22, 131, x, y);
    EXPECT_EQ(x, 115);
    EXPECT_EQ(y, 22);
    ZepGearMenuPoint(0, 100, 22, 69, x, y); // -31 / 2 truncates to -15
    EXPECT_EQ(x, 85);
}

TEST(ShellUtilitiesTest, AWidgetProcessReadsItsOwnOptions) {
    ZepWidgetOptions o = ZepParseWidgetOptions(
        {"/w/A.widget", "--mode=organizer", "--zo{115,22}", "--pos-", "--debug", "--child"});
    EXPECT_TRUE(o.hasGearPoint);
    EXPECT_EQ(o.gearX, 115);
    EXPECT_EQ(o.gearY, 22);
    EXPECT_FALSE(o.position); // "--pos-" alone names nothing
    EXPECT_TRUE(o.debug);
    EXPECT_EQ(o.mode, "organizer");
    // The one character after "--pos" is skipped whatever it is, so "XY" leaves "Y" just as
    // "-center" leaves "center".
    EXPECT_EQ(ZepParseWidgetOptions({"--posXY"}).position, std::optional<std::string>("Y"));
    EXPECT_EQ(ZepParseWidgetOptions({"--pos-center"}).position,
              std::optional<std::string>("center"));
    // A point whose numbers cannot be read counts as no point at all.
    EXPECT_FALSE(ZepParseWidgetOptions({"--zo{oops}"}).hasGearPoint);
}

// Stored versions are compared number by number with the engine's 4.0.1, and the text from the "x"
// on plays no part. The refresh flag accompanies stored texts that read as 2.1.0 or lower,
// including the empty one, but not 3.1.2 or higher.
TEST(ShellUtilitiesTest, TheUpdateWidgetRunsForANewerEngineOnly) {
    struct Case {
        const char* stored;
        bool needed;
        bool refresh;
    } cases[] = {{"4.0.1", false, false},
                 {"4.0.0", true, false},
                 {"4.1.0", false, false},
                 {"3.1.2", true, false},
                 {"2.1.0", true, true},
                 {"4", true, false},
                 {"", true, true},
                 {"4.0.1x7", false, false},
                 // Numbers not read count as 0, but a text with fewer than
                 // two numbers always runs the update widget, even one that
                 // reads higher, so a damaged value heals itself.
                 {"5", true, false},
                 {"5.0", false, false},
                 {"4.0", true, false},
                 {"2", true, true},
                 {"abc", true, true},
                 {"4.0.1.9", false, false}};
    for (const Case& c : cases) {
        // Reset for each row, so that one row's result cannot pass for the next one's.
        bool refresh = false;
        EXPECT_EQ(ZepUpdateWidgetDecision("4.0.1x12", c.stored, refresh), c.needed) << c.stored;
        EXPECT_EQ(refresh, c.refresh) << c.stored;
    }
    // The same holds for the engine's own text.
    bool refresh = false;
    EXPECT_TRUE(ZepUpdateWidgetDecision("4", "3.0", refresh));
    // A missing third number reads as 0, so 4.0 equals 4.0.0 and nothing needs to run.
    EXPECT_FALSE(ZepUpdateWidgetDecision("4.0", "4.0.0", refresh));
    EXPECT_EQ(ZepGetOSVersion(), 0x1049);
}

// At namespace scope the reader's lambda needs no capture, and the test can change the answer
// after installing it.
bool sKeysHeld = false;

TEST(ShellUtilitiesTest, AFirstLaunchIsAMissingPreferenceFileOrTheKeysHeld) {
    // The process id keeps simultaneous runs apart; the folder must not hold preferences yet, or
    // the first check below would fail.
    std::string folder =
        (std::filesystem::temp_directory_path() / ("tessellar-first-" + std::to_string(getpid())))
            .string();
    ZepUserDefaults::SetFolder(folder);
    ZepSetFirstLaunchKeysReader([] { return sKeysHeld; });
    // The call does more than answer: it also stores the current version as the last update
    // widget's, which is read back below.
    EXPECT_TRUE(ZepIsFirstLaunch());
    ZFString stored;
    ZFEngine::Get()->GetPrefs()->GetString("lastUpdateWidget", stored, ZFString());
    EXPECT_EQ(std::string(stored.c_str()), std::string(ZepGetCurrentVersion().c_str()));
    EXPECT_FALSE(ZepIsFirstLaunch()); // the file now exists
    sKeysHeld = true;
    EXPECT_TRUE(ZepIsFirstLaunch());
    // The reader, the engine object and the folder are shared by the whole process, so they are
    // reset here for the tests that follow.
    ZepSetFirstLaunchKeysReader(nullptr);
    ZFEngine::Destroy();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    ZepUserDefaults::SetFolder(folder + "-gone");
}

TEST(ShellUtilitiesTest, ColoursConvertToAndFromHexTexts) {
    EXPECT_FALSE(ZepColorFromHexString(ZFString("")));
    auto abc = ZepColorFromHexString(ZFString("#abc"));
    ASSERT_TRUE(abc);
    // Digits are taken in pairs from the left: "ab" is red, the lone "c" is green as 0x0c, and
    // blue is left with 0.
    EXPECT_DOUBLE_EQ(abc->red, 0xab / 255.0);
    EXPECT_DOUBLE_EQ(abc->green, 0x0c / 255.0);
    EXPECT_DOUBLE_EQ(abc->blue, 0);
    // Unreadable text still yields a colour, with red 0; only the empty text above yields none.
    EXPECT_DOUBLE_EQ(ZepColorFromHexString(ZFString("junk"))->red, 0);
    ZepRGBColor color;
    color.red = 0.999;
    color.green = 1;
    color.blue = 0;
    // Channels truncate: 0.999 * 255 is 254.745, which becomes fe, where rounding would give ff.
    EXPECT_STREQ(ZepHexStringFromColor(color).c_str(), "#feff00");
    // With truncation, a tiny loss in dividing by 255 and multiplying back could lower a channel
    // by one; 18, 160 and 255 must survive the round trip.
    auto back = ZepColorFromHexString(ZFString("#12a0ff"));
    EXPECT_STREQ(ZepHexStringFromColor(*back).c_str(), "#12a0ff");
}

} // namespace
