// Manifests: what a well-formed one installs, marks and opens, where a
// replaced installed widget goes, and hostile ones (names that leave their
// folder, links, missing files) that are refused whole and change nothing.
#include <gtest/gtest.h>

#include "DocumentsFolderOverride.h"
#include "RuntimeTestSupport.h"
#include "ZFManifest.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepWidgetInstall.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test lays out a download folder "dl" and a Widgets folder inside one scratch directory,
// writes a manifest beside the packages and runs ZFManifest::Process on it. The outcome is read
// back from the disk, from the manifest object and from the two vectors here. SetUp installs
// services whose callbacks push into these vectors instead of opening anything, so a test sees
// what was asked for, in call order. The vectors are globals that outlive a test, so SetUp clears
// them first. Opening is a step of its own: LaunchMarkedWidgets is called after Process.
std::vector<std::string> sOpened;  // widgets opened, as "path" or "path@position"
std::vector<std::string> sUpdated; // catalogue records rewritten

class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        fDocuments.emplace(fDir.Path("xdg"), fDir.Path("Docs"));
        fWidgets = fDir.Path("Docs/Widgets");
        // A fatal failure in SetUp keeps the test body from running, so no manifest is processed
        // when the override does not lead to the scratch folder.
        ASSERT_EQ(Text(ZepGetWidgetsFolderPath()), fWidgets);
        sOpened.clear();
        sUpdated.clear();
        ZepManifestServices services;
        services.openWidgetPath = [](const ZFString& path, bool) { sOpened.push_back(Text(path)); };
        services.openWidget = [](const ZRK::SmartPtr<ZFWidget>& w) {
            // An entry with a launch position ends in "@top" or the like, one without is the path
            // alone, so a single string comparison covers both the widget and where it opens.
            std::string entry = Text(w->GetWidgetPath().native_string());
            if (!w->GetLaunchPosition().empty())
                entry += "@" + Text(w->GetLaunchPosition());
            sOpened.push_back(entry);
        };
        services.updateRecord = [](const ZRK::SmartPtr<ZFWidget>& w) {
            sUpdated.push_back(Text(w->GetWidgetPath().native_string()));
        };
        // The answer is fixed, so that it does not vary with the machine that runs the tests.
        services.isDesktop = [] { return true; };
        ZepSetManifestServices(services);
    }
    void TearDown() override {
        // Default services replace the recording ones, so that no callback of this fixture stays
        // installed for later tests.
        ZepSetManifestServices(ZepManifestServices());
        fDocuments.reset();
    }
    // Returns the package folder, not the description inside it: "Clock" in dl gives
    // dl/Clock.widget, holding Contents/Clock.zep. No folder is made beforehand, so this relies on
    // WriteFile to create the missing parents.
    std::string Bundle(const std::string& folder, const std::string& name,
                       const std::string& zep = "<widget/>") {
        std::string bundle = folder + "/" + name + ".widget";
        WriteFile(bundle + "/Contents/" + name + ".zep", zep);
        return bundle;
    }
    // The manifest lands in dl, the folder its relative names start from. The path is the same on
    // every call, so a second manifest in one test replaces the first.
    std::string Manifest(const std::string& body) {
        std::string path = fDir.Path("dl/list.zrkmanifest");
        WriteFile(path, "<manifest bundle-name=\"Pack\">" + body + "</manifest>");
        return path;
    }

    // Declared before fDocuments, so it is destroyed after it: the override names folders inside
    // this one.
    ScratchFolder fDir;
    std::string fWidgets;
    // Optional, so that the override begins in SetUp and ends in TearDown rather than living as
    // long as the fixture object.
    std::optional<DocumentsFolderOverride> fDocuments;
};

TEST_F(ManifestTest, AManifestInstallsItsWidgetsAndOpensTheMarkedOnes) {
    Bundle(fDir.Path("dl"), "Clock");
    Bundle(fDir.Path("dl"), "Notes");
    // Two of the four entries count. The http address and the entry for locale "xx" are passed
    // over without an error, even though Other.widget does not exist; a missing file that does
    // apply gets the whole manifest refused, as a later test shows.
    std::string path = Manifest("<install-list><widget file=\"Clock.widget\"/>"
                                "<widget url=\"Notes.widget\"/>"
                                "<widget url=\"http://example.invalid/Web.widget\"/>"
                                "<widget file=\"Other.widget\" locale=\"xx\"/></install-list>"
                                "<launch-list><launch name=\"Clock.widget\" position=\"top\"/>"
                                "<launch name=\"Notes.widget\" type=\"DESKTOP\"/>"
                                "<launch name=\"Notes.widget\" type=\"Portable\"/></launch-list>");
    ZRK::SmartPtr<ZFManifest> manifest = ZFManifest::Make();
    ASSERT_TRUE(manifest->Process(ZFPath(ZFString(path.c_str())), true));
    EXPECT_FALSE(manifest->IsRefused());
    EXPECT_EQ(Text(manifest->GetBundleName()), "Pack");
    // Success uses up the download: the manifest is gone, and below so is the source package.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(fWidgets + "/Clock.widget/Contents/Clock.zep"));
    EXPECT_TRUE(fs::exists(fWidgets + "/Notes.widget/Contents/Notes.zep"));
    EXPECT_FALSE(fs::exists(fDir.Path("dl/Clock.widget")));
    // Records are rewritten in the order of the install list.
    EXPECT_EQ(sUpdated,
              (std::vector<std::string>{fWidgets + "/Clock.widget", fWidgets + "/Notes.widget"}));
    ASSERT_EQ(manifest->GetInstallList().size(), 2u);
    EXPECT_TRUE(manifest->LaunchMarkedWidgets());
    // Clock takes its position from its launch entry. Notes is named by two entries, DESKTOP and
    // Portable, yet opens once.
    EXPECT_EQ(sOpened, (std::vector<std::string>{fWidgets + "/Clock.widget@top",
                                                 fWidgets + "/Notes.widget"}));
    EXPECT_FALSE(manifest->LaunchMarkedWidgets()); // the marks were cleared
}

TEST_F(ManifestTest, AReplacedWidgetIsKeptAndAnIdenticalOneIsNotCopied) {
    // The comment inside each description tells the two copies of Clock apart after the swap.
    Bundle(fWidgets, "Clock", "<widget><!-- installed --></widget>");
    Bundle(fDir.Path("dl"), "Clock", "<widget><!-- new --></widget>");
    WriteFile(fWidgets + "/Same.wgt", "same bytes");
    WriteFile(fDir.Path("dl/Same.wgt"), "same bytes");
    // With no-delete set to "No" the sources may be removed, which the check on dl/Same.wgt
    // depends on.
    std::string path = Manifest("<install-list><widget file=\"Clock.widget\"/>"
                                "<widget file=\"Same.wgt\"/></install-list>"
                                "<settings><option name=\"no-delete\" value=\"No\"/></settings>");
    ZRK::SmartPtr<ZFManifest> manifest = ZFManifest::Make();
    ASSERT_TRUE(manifest->Process(ZFPath(ZFString(path.c_str())), true));
    // The replaced package is moved whole into a dated folder within Widgets, under its own name.
    const std::string dated = fWidgets + "/" + Text(ZepDatedFolderName());
    EXPECT_EQ(ReadFile(dated + "/Clock.widget/Contents/Clock.zep"),
              "<widget><!-- installed --></widget>");
    EXPECT_EQ(ReadFile(fWidgets + "/Clock.widget/Contents/Clock.zep"),
              "<widget><!-- new --></widget>");
    EXPECT_FALSE(fs::exists(fDir.Path("dl/Same.wgt"))); // already installed: the source goes
    // Only Clock has its record rewritten; the identical Same.wgt leaves its record alone.
    EXPECT_EQ(sUpdated, std::vector<std::string>{fWidgets + "/Clock.widget"});
}

TEST_F(ManifestTest, HostileManifestsAreRefusedWholeAndChangeNothing) {
    // Far.widget really exists, so the entries that lead to it are refused for the way they reach
    // it. Only the "missing" case fails for want of a file.
    Bundle(fDir.Path("outside"), "Far");
    // The folder has to exist for the is_empty check below, which throws on a missing path.
    fs::create_directories(fWidgets);
    struct Case {
        const char* what;
        std::string body;
    };
    // Each body is the one bad entry of its manifest. In the back-slash case four back-slashes in
    // the source become two in the file, and the XML keeps them as they are.
    const Case cases[] = {
        {"absolute", "<widget file=\"" + fDir.Path("outside/Far.widget") + "\"/>"},
        {"dot-dot", "<widget file=\"../outside/Far.widget\"/>"},
        {"back-slash dot-dot", "<widget file=\"..\\\\outside\\\\Far.widget\"/>"},
        {"link", "<widget file=\"Link.widget\"/>"},
        {"linked folder", "<widget file=\"sub/Far.widget\"/>"},
        {"missing", "<widget file=\"Gone.widget\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a fresh dl, since creating a symlink fails where one already
        // exists. remove_all deletes the links themselves and does not follow them, so
        // outside/Far.widget survives to the next round.
        fs::remove_all(fDir.Path("dl"));
        Bundle(fDir.Path("dl"), "Good");
        fs::create_directory_symlink(fDir.Path("outside/Far.widget"), fDir.Path("dl/Link.widget"));
        fs::create_directory_symlink(fDir.Path("outside"), fDir.Path("dl/sub"));
        Bundle(fDir.Path("dl"), "Setup");
        // A good entry first and an installer widget: neither may be acted on.
        std::string path = Manifest(
            "<installer-widget><widget file=\"Setup.widget\"/></installer-widget>"
            "<install-list><widget file=\"Good.widget\"/>" +
            c.body + "</install-list><launch-list><launch name=\"Good.widget\"/></launch-list>");
        ZRK::SmartPtr<ZFManifest> manifest = ZFManifest::Make();
        // True here means that the file was taken as a manifest, not that it was installed; the
        // refusal shows in IsRefused and GetError.
        EXPECT_TRUE(manifest->Process(ZFPath(ZFString(path.c_str())), true));
        EXPECT_TRUE(manifest->IsRefused());
        EXPECT_FALSE(manifest->GetError().empty());
        EXPECT_TRUE(manifest->GetInstallList().empty());
        EXPECT_FALSE(manifest->LaunchMarkedWidgets());
        // Unlike after a success, the manifest and the good package stay where they were.
        EXPECT_TRUE(fs::exists(path));
        EXPECT_TRUE(fs::exists(fDir.Path("dl/Good.widget")));
        EXPECT_TRUE(fs::exists(fDir.Path("outside/Far.widget")));
        // Good.widget comes before the bad entry, so an empty folder shows that nothing is
        // installed until every entry has been checked.
        EXPECT_TRUE(fs::is_empty(fWidgets));
        EXPECT_TRUE(sOpened.empty());
    }
    // A launch name of ".." is refused as well.
    std::string path = Manifest("<launch-list><launch name=\"..\"/></launch-list>");
    // There is no install list this time, so the launch name alone must cause the refusal.
    ZRK::SmartPtr<ZFManifest> manifest = ZFManifest::Make();
    EXPECT_TRUE(manifest->Process(ZFPath(ZFString(path.c_str())), true));
    EXPECT_TRUE(manifest->IsRefused());
}

TEST_F(ManifestTest, AMalformedManifestIsDroppedAndAMissingOneIsNoManifest) {
    std::string path = fDir.Path("dl/bad.zrkmanifest");
    // Both elements are left open, so the text is not well-formed XML.
    WriteFile(path, "<manifest><install-list>");
    ZRK::SmartPtr<ZFManifest> manifest = ZFManifest::Make();
    EXPECT_TRUE(manifest->Process(ZFPath(ZFString(path.c_str())), true));
    EXPECT_FALSE(manifest->GetError().empty());
    // A malformed manifest is deleted, whereas a refused one is kept.
    EXPECT_FALSE(fs::exists(path));
    // The same path again, now without a file: the answer is false, not an error.
    EXPECT_FALSE(ZFManifest::Make()->Process(ZFPath(ZFString(path.c_str())), true));

    // A FIFO is no manifest, and is not read (the read would wait for a writer).
    std::string pipe = fDir.Path("dl/pipe.zrkmanifest");
    // mkfifo creates no parent folders; dl is there because the bad manifest was written into it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(ZFManifest::Make()->Process(ZFPath(ZFString(pipe.c_str())), true));
    EXPECT_TRUE(fs::exists(pipe));
}

} // namespace
