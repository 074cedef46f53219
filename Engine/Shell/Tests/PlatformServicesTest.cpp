// The platform services through their hooks: alerts and their result codes,
// the quit-after-modal path, panels and extensions, the colour panel, opening
// URLs, the path conversions, versions, running programs, the sleep, and
// sound and speech on a desktop without either.
#include <gtest/gtest.h>

#include "ZepAlerts.h"
#include "ZepSystemServices.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Each alert goes to a hook that records the request and takes its answer from the front of
// fAnswers. With no answers left it returns kZepAlertDefault, so a test that queues nothing still
// sees its alert end. Both hooks capture the fixture, so TearDown must take them out before it is
// destroyed.
class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepResetAlertState();
        ZepSetAlertHook([this](const ZepAlertRequest& request) {
            fShown.push_back(request);
            // Read from inside the hook, the one moment at which the alert counts as up; the tests
            // compare it with the state after the call.
            fShowingDuringRun = ZepAppControllerIsAlertShowing();
            // The answer is copied before its entry is erased, as erasing shifts the later answers
            // to the front.
            int answer = fAnswers.empty() ? kZepAlertDefault : fAnswers.front();
            if (!fAnswers.empty())
                fAnswers.erase(fAnswers.begin());
            return answer;
        });
        ZepSetTerminateHook([this] { ++fTerminated; });
    }
    void TearDown() override {
        ZepSetAlertHook({});
        ZepSetTerminateHook({});
        ZepResetAlertState();
    }

    std::vector<ZepAlertRequest> fShown;
    std::vector<int> fAnswers;
    // Holds the state seen by the latest run, not a sum over all runs.
    bool fShowingDuringRun = false;
    int fTerminated = 0;
};

// Answers 1, 2, 3 and -1 end the alert at once with a result of their own. Other answers run the
// same alert again: for 0, 7, 2 the first two are passed over and the third gives
// kZepAlertAlternate, hence three recorded runs.
TEST_F(AlertTest, ButtonsMapToResultCodesAndAbortedRunsRepeat) {
    struct Case {
        std::vector<int> answers;
        int result;
        size_t runs;
    } cases[] = {
        {{1}, kZepAlertDefault, 1}, {{2}, kZepAlertAlternate, 1},       {{3}, kZepAlertOther, 1},
        {{-1}, kZepAlertError, 1},  {{0, 7, 2}, kZepAlertAlternate, 3},
    };
    for (const Case& c : cases) {
        // The run count is per case, so requests from the case before must go first.
        fShown.clear();
        fAnswers = c.answers;
        ZFString title("T"), message("M"), ok("Yes");
        EXPECT_EQ(ZepRunAlertPanel(&title, &message, &ok, nullptr, nullptr), c.result);
        EXPECT_EQ(fShown.size(), c.runs);
        EXPECT_TRUE(fShowingDuringRun);
        EXPECT_FALSE(ZepAppControllerIsAlertShowing());
    }
    // Repeated runs alone never reach the terminate hook; that takes a quit request, as a later
    // test shows.
    EXPECT_EQ(fTerminated, 0);
}

// The percent signs would be eaten or read missing arguments if the message were used as a format,
// so it has to arrive unchanged. An empty title and default button get stock texts, while the two
// optional buttons stay empty, meaning not shown.
TEST_F(AlertTest, TextsShowAsTheyStandWithDefaults) {
    ZepShowAlert(ZFString(), ZFString("Loaded 50% of %s %d"), ZFString(), ZFString(), ZFString());
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_STREQ(fShown[0].message.c_str(), "Loaded 50% of %s %d");
    EXPECT_STREQ(fShown[0].title.c_str(), "Pelmo Tessellar");
    EXPECT_STREQ(fShown[0].defaultButton.c_str(), "OK");
    EXPECT_TRUE(fShown[0].alternateButton.empty());
    EXPECT_TRUE(fShown[0].otherButton.empty());

    ZepShowAlert(ZFString("Title"), ZFString("m"), ZFString("Go"), ZFString("Back"),
                 ZFString("Other"));
    // Index 1, because fShown keeps the first alert of this test too.
    EXPECT_STREQ(fShown[1].title.c_str(), "Title");
    EXPECT_STREQ(fShown[1].defaultButton.c_str(), "Go");
    EXPECT_STREQ(fShown[1].alternateButton.c_str(), "Back");
    EXPECT_STREQ(fShown[1].otherButton.c_str(), "Other");
}

// An answer of 0 would normally run the alert again. Here a quit was accepted while it was up, so
// the same answer ends it with kZepAlertQuit after a single run, and the terminate hook is called
// once.
TEST_F(AlertTest, CloseRequestWhileUpEndsTheAlertAndThenTheProcess) {
    EXPECT_FALSE(ZepAppControllerRequestQuitAfterModal()) << "no alert is up";
    // Replaces the hook of the fixture, so fAnswers and fShowingDuringRun play no part in this
    // test.
    ZepSetAlertHook([this](const ZepAlertRequest& request) {
        fShown.push_back(request);
        EXPECT_TRUE(ZepAppControllerRequestQuitAfterModal());
        return 0; // the aborted modal run
    });
    EXPECT_EQ(ZepShowAlert(ZFString(), ZFString("m"), ZFString(), ZFString(), ZFString()),
              kZepAlertQuit);
    EXPECT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fTerminated, 1);
    EXPECT_FALSE(ZepAppControllerIsAlertShowing());
}

// Without any detail the body is a stock sentence. Otherwise operation and code follow the detail
// in brackets, joined by a colon when both are given, and an empty one leaves no stray colon or
// space.
TEST_F(AlertTest, WidgetOpenErrorBodies) {
    struct Case {
        const char* detail;
        const char* operation;
        const char* code;
        const char* body;
    } cases[] = {
        {"", "", "", "It either isn't a Widget or you don't have access to that file."},
        {"Bad 100%", "OpenWidget", "-43", "Bad 100% (OpenWidget: -43)"},
        {"Bad", "OpenWidget", "", "Bad (OpenWidget)"},
        {"Bad", "", "-43", "Bad (-43)"},
    };
    for (const Case& c : cases) {
        fShown.clear();
        // The path holds a placeholder of its own, which must survive into the message: a
        // filled-in value is not filled again.
        ZepShowWidgetOpenError(ZFString("/w/%s.widget"), ZFString(c.detail), ZFString(c.operation),
                               ZFString(c.code));
        ASSERT_EQ(fShown.size(), 1u);
        EXPECT_EQ(std::string(fShown[0].message.c_str()),
                  std::string("Could not open Widget /w/%s.widget.\n\n") + c.body);
        EXPECT_STREQ(fShown[0].title.c_str(), "Zephyrantine");
        EXPECT_STREQ(fShown[0].defaultButton.c_str(), "OK");
    }
}

// Values go in as plain text and are not scanned again, so the third value stays as the text %s.
// In the second template the percent sign after 50 is no placeholder, x fills the first %s, and
// the second one stays because no value is left for it.
TEST(TemplateTest, FillsOnlyPlaceholdersWithPlainText) {
    EXPECT_STREQ(
        ZepFillTemplate(ZFString("%s (%s: %s)"), {ZFString("a%d"), ZFString("b"), ZFString("%s")})
            .c_str(),
        "a%d (b: %s)");
    EXPECT_STREQ(ZepFillTemplate(ZFString("50% %s %s"), {ZFString("x")}).c_str(), "50% x %s");
}

// Stands in for the file panels: it records each request, hands over fChosen and returns fAccept
// as the user's OK or Cancel.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepSetPanelHook([this](const ZepPanelRequest& request, std::vector<ZFString>& paths) {
            fRequests.push_back(request);
            // Adds behind whatever the list holds, so entries already there are kept.
            paths.insert(paths.end(), fChosen.begin(), fChosen.end());
            return fAccept;
        });
    }
    void TearDown() override { ZepSetPanelHook({}); }

    std::vector<ZepPanelRequest> fRequests;
    std::vector<ZFString> fChosen;
    bool fAccept = true;
};

// Dots are taken off both ends and inner ones stay, so ..tar.gz.. becomes tar.gz. A lone dot
// becomes an empty entry but is not dropped, which keeps four results for four inputs. The panel
// request then shows that ZepChooseFile cleans its extensions the same way.
TEST_F(PanelTest, ExtensionsLoseTheirDots) {
    auto cleaned = ZepCleanExtensions(
        {ZFString(".txt"), ZFString("png."), ZFString("."), ZFString("..tar.gz..")});
    ASSERT_EQ(cleaned.size(), 4u);
    EXPECT_STREQ(cleaned[0].c_str(), "txt");
    EXPECT_STREQ(cleaned[1].c_str(), "png");
    EXPECT_STREQ(cleaned[2].c_str(), "");
    EXPECT_STREQ(cleaned[3].c_str(), "tar.gz");

    fChosen = {ZFString("/home/ann/a.txt")};
    EXPECT_STREQ(ZepChooseFile({ZFString(".txt")}).c_str(), "/home/ann/a.txt");
    ASSERT_EQ(fRequests.size(), 1u);
    EXPECT_EQ(fRequests[0].kind, ZepPanelKind::kOpen);
    EXPECT_FALSE(fRequests[0].multiple);
    ASSERT_EQ(fRequests[0].extensions.size(), 1u);
    EXPECT_STREQ(fRequests[0].extensions[0].c_str(), "txt");
}

// For ZepChooseFiles the result tells whether the list holds anything afterwards, not whether the
// user accepted: after a cancel it is true with /kept in the list and false with an empty one.
TEST_F(PanelTest, CancelGivesEmptyResultsAndKeepsTheList) {
    fAccept = false;
    EXPECT_TRUE(ZepChooseFile({}).empty());
    EXPECT_TRUE(ZepChooseFolder().empty());
    EXPECT_TRUE(ZepChooseFileSaveAs({ZFString("txt")}).empty());
    std::vector<ZFString> out{ZFString("/kept")};
    EXPECT_TRUE(ZepChooseFiles({}, true, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_STREQ(out[0].c_str(), "/kept");
    std::vector<ZFString> none;
    EXPECT_FALSE(ZepChooseFiles({}, true, none));
}

// The two chosen paths land behind /kept, giving three. The folder and save panels return one
// path, so of the same two choices they give the first.
TEST_F(PanelTest, MultipleSelectionAppendsAndOtherKindsAsk) {
    fChosen = {ZFString("/a"), ZFString("/b")};
    std::vector<ZFString> out{ZFString("/kept")};
    EXPECT_TRUE(ZepChooseFiles({}, true, out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_STREQ(out[2].c_str(), "/b");
    EXPECT_TRUE(fRequests.back().multiple);

    EXPECT_STREQ(ZepChooseFolder().c_str(), "/a");
    EXPECT_EQ(fRequests.back().kind, ZepPanelKind::kFolder);
    EXPECT_STREQ(ZepChooseFileSaveAs({ZFString(".txt")}).c_str(), "/a");
    EXPECT_EQ(fRequests.back().kind, ZepPanelKind::kSave);
    EXPECT_TRUE(fRequests.back().createFolders);
    // Uses at, so an empty extension list fails the test with an exception in place of undefined
    // behaviour.
    EXPECT_STREQ(fRequests.back().extensions.at(0).c_str(), "txt");
}

// Each 8-bit part moves into the high byte, so 0x10 becomes 0x1000 and not 0x1010. On the way back
// the low byte is cut, not rounded: 0x12ff gives 12 and 0x0001 gives 00, in capital letters.
TEST(ColorPanelTest, WidensToSixteenBitsAndReturnsHexText) {
    int seen[3] = {0, 0, 0};
    ZepSetColorHook([&](int& r, int& g, int& b) {
        seen[0] = r, seen[1] = g, seen[2] = b;
        r = 0x12ff, g = 0xab00, b = 0x0001;
        return true;
    });
    EXPECT_STREQ(ZepChooseColor(ZFString("#102030")).c_str(), "#12AB00");
    EXPECT_EQ(seen[0], 0x1000);
    EXPECT_EQ(seen[1], 0x2000);
    EXPECT_EQ(seen[2], 0x3000);
    // A cancelled panel gives an empty text, even when the starting colour is a word and not a hex
    // value.
    ZepSetColorHook([](int&, int&, int&) { return false; });
    EXPECT_TRUE(ZepChooseColor(ZFString("red")).empty());
    ZepSetColorHook({});
}

TEST(OpenURLTest, SchemesAndPrefix) {
    std::vector<std::string> opened;
    ZepSetURLOpenHook([&](const ZFString& url) {
        opened.push_back(url.c_str());
        return true;
    });
    struct Case {
        const char* text;
        ZepURLOrigin origin;
        const char* opens; // null: refused
    } cases[] = {
        {"", ZepURLOrigin::kOutside, nullptr},
        {"www.example.com/a?b=1", ZepURLOrigin::kOutside, "http://www.example.com/a?b=1"},
        {"https://example.com/", ZepURLOrigin::kOutside, "https://example.com/"},
        {"HTTP://example.com/", ZepURLOrigin::kOutside, "HTTP://example.com/"},
        {"mailto:a@example.com", ZepURLOrigin::kOutside, "mailto:a@example.com"},
        {"file:///etc/passwd", ZepURLOrigin::kOutside, nullptr},
        {"javascript:alert(1)", ZepURLOrigin::kOutside, nullptr},
        {"file:///srv/readme.txt", ZepURLOrigin::kEngine, "file:///srv/readme.txt"},
    };
    for (const Case& c : cases) {
        opened.clear();
        // The result and the hook must agree: a refused address returns false and also never
        // reaches the hook.
        EXPECT_EQ(ZepOpenURLInBrowser(ZFString(c.text), c.origin), c.opens != nullptr) << c.text;
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u) << c.text;
            EXPECT_EQ(opened[0], c.opens);
        } else {
            EXPECT_TRUE(opened.empty()) << c.text;
        }
    }
    // An allowed address still gives false when the opener itself fails.
    ZepSetURLOpenHook([](const ZFString&) { return false; });
    EXPECT_FALSE(ZepOpenURLInBrowser(ZFString("http://example.com/")));
    ZepSetURLOpenHook({});
}

// The two separators trade places, so a colon inside a POSIX name becomes a slash: /a/x:y/c turns
// into Tessellar HD:a:x/y:c. Absolute paths start with the volume name, relative ones with a
// colon. Each row is checked in both directions.
TEST(HFSPathTest, ConversionsAreAnExactInversePair) {
    struct Case {
        const char* posix;
        const char* hfs;
    } cases[] = {
        {"/", "Tessellar HD:"},
        {"/Users/ann/Widgets/Clock.widget", "Tessellar HD:Users:ann:Widgets:Clock.widget"},
        {"/a/b/", "Tessellar HD:a:b:"},
        {"/a/x:y/c", "Tessellar HD:a:x/y:c"},
        {"rel/file.txt", ":rel:file.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ZepConvertUNIXPathToHFS(ZFString(c.posix), false).c_str(), c.hfs);
        EXPECT_STREQ(ZepConvertHFSPathToUNIX(ZFString(c.hfs)).c_str(), c.posix);
    }
    EXPECT_TRUE(ZepConvertUNIXPathToHFS(ZFString(), false).empty());
    EXPECT_TRUE(ZepConvertHFSPathToUNIX(ZFString()).empty());
    // Without a colon the text is not taken for an HFS path and comes back as it is, slash
    // included.
    EXPECT_STREQ(ZepConvertHFSPathToUNIX(ZFString("no colon/here")).c_str(), "no colon/here");
    std::string home = g_get_home_dir();
    // The tilde is expanded on the way to HFS, so the way back gives the full home path and not
    // ~/x.
    EXPECT_STREQ(ZepConvertHFSPathToUNIX(ZepConvertUNIXPathToHFS(ZFString("~/x"), false)).c_str(),
                 (home + "/x").c_str());
    // A name of 1100 characters is too long to convert and gives an empty result, not a shortened
    // one.
    EXPECT_TRUE(ZepConvertUNIXPathToHFS(ZFString(std::string(1100, 'a').c_str()), false).empty());
}

// With the second argument true the path is looked up on disk, so a missing file gives an empty
// result; with false, as above, the text alone is converted.
TEST(HFSPathTest, DisplayNamesNeedAnExistingPath) {
    EXPECT_TRUE(ZepConvertUNIXPathToHFS(ZFString("/no/such/path/here.txt"), true).empty());
    char* dir = g_dir_make_tmp("shell-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    std::string file = std::string(dir) + "/note.txt";
    std::ofstream(file) << "x";
    // Copied into a string because the returned object, and the text it owns, ends with this
    // statement.
    std::string hfs = ZepConvertUNIXPathToHFS(ZFString(file.c_str()), true).c_str();
    EXPECT_EQ(hfs, ZepConvertUNIXPathToHFS(ZFString(file.c_str()), false).c_str());
    EXPECT_STREQ(ZepConvertHFSPathToUNIX(ZFString(hfs.c_str())).c_str(), file.c_str());
    // The file goes first, as g_rmdir removes empty folders only.
    g_remove(file.c_str());
    g_rmdir(dir);
    g_free(dir);
}

// 4.5x12 gives 4.5, a version without an x stays whole, and an x in first place leaves nothing.
TEST(VersionTest, BuildIsCutAtTheFirstX) {
    EXPECT_STREQ(ZepVersionBeforeBuild(ZFString("4.5x12")).c_str(), "4.5");
    EXPECT_STREQ(ZepVersionBeforeBuild(ZFString("4.5")).c_str(), "4.5");
    EXPECT_STREQ(ZepVersionBeforeBuild(ZFString("x1")).c_str(), "");
    std::string whole = ZepGetCurrentVersionAndBuild().c_str();
    EXPECT_FALSE(whole.empty());
    // Searching backwards from position 0 can match at the very start only, so this tests that the
    // full text begins with the version.
    EXPECT_EQ(whole.rfind(ZepGetCurrentVersion().c_str(), 0), 0u);
}

// Builds a small process table in a temporary folder, so the result does not depend on what runs
// on the machine.
TEST(RunningApplicationTest, ReadsTheProcessTable) {
    char* root = g_dir_make_tmp("proc-XXXXXX", nullptr);
    ASSERT_NE(root, nullptr);
    std::string pid = std::string(root) + "/4242";
    g_mkdir(pid.c_str(), 0700);
    std::ofstream(pid + "/comm") << "Music Player\n";
    // The length is given because the text holds null bytes and would otherwise end at the first:
    // 15 characters of path, a null, 3 of argument and a null make 20.
    std::ofstream(pid + "/cmdline") << std::string("/usr/bin/musicd\0--x\0", 20);
    // A folder whose name is not a number must be passed over, though its comm file looks like
    // that of a process.
    std::string other = std::string(root) + "/self";
    g_mkdir(other.c_str(), 0700);
    std::ofstream(other + "/comm") << "Hidden\n";
    ZepSetProcessTableRoot(ZFString(root));
    EXPECT_TRUE(ZepIsApplicationRunning(ZFString("Music Player")));
    // The comm file says Music Player, so this name can match only through the last part of the
    // program path in cmdline.
    EXPECT_TRUE(ZepIsApplicationRunning(ZFString("musicd")));
    EXPECT_FALSE(ZepIsApplicationRunning(ZFString("music player"))) << "case-sensitive";
    EXPECT_FALSE(ZepIsApplicationRunning(ZFString("Hidden"))) << "not a process folder";
    EXPECT_FALSE(ZepIsApplicationRunning(ZFString()));
    // Reset before the folder is removed, so later lookups do not use a root that is gone.
    ZepSetProcessTableRoot(ZFString());
    for (const char* f : {"/4242/comm", "/4242/cmdline", "/self/comm"})
        g_remove((std::string(root) + f).c_str());
    g_rmdir(pid.c_str());
    g_rmdir(other.c_str());
    g_rmdir(root);
    g_free(root);
}

// The idle callback runs only when the main loop is turned, so served stays false if the sleep
// merely blocks the thread. The callback removes itself after one call, which matters because it
// points at a local variable.
TEST(SleepTest, KeepsServingTheMainLoop) {
    bool served = false;
    g_idle_add(
        [](gpointer data) {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &served);
    ZepSleep(nullptr, 20);
    EXPECT_TRUE(served);
    // Zero and negative times must return, not wait for ever.
    ZepSleep(nullptr, 0);
    ZepSleep(nullptr, -5);
}

// No sound server or speech daemon runs here: the calls return quietly.
TEST(SoundAndSpeechTest, FailQuietlyWithoutAService) {
    EXPECT_FALSE(ZepPlayAudioFile(ZFPath(ZFString("/no/such/sound.wav"))));
    char* dir = g_dir_make_tmp("sound-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    std::string notSound = std::string(dir) + "/noise.wav";
    // The name ends in .wav but the content is text, so an existing file with the right ending
    // must still be refused.
    std::ofstream(notSound) << "this is not a sound";
    EXPECT_FALSE(ZepPlayAudioFile(ZFPath(ZFString(notSound.c_str()))));
    g_remove(notSound.c_str());
    g_rmdir(dir);
    g_free(dir);
    // These calls return nothing to check; the test is that they come back, the second one also
    // after a first attempt at speech.
    ZepSpeakString(ZFString("hello"));
    ZepSpeakString(ZFString("again"));
    ZepBeep();
    EXPECT_STREQ(ZepGetAppearance().c_str(), "other");
}

} // namespace
