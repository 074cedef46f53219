// The security check as a user meets it: the real engine, started on a new
// widget, shows its prompt, and the prompt's buttons are clicked with XTest.
// Closing leaves no widget process; using it once is remembered; editing a
// script asks again; a revoked widget is refused and disabled. Manifests
// opened as files install and open their widgets, or are refused whole.
#include <gtest/gtest.h>

#include "EngineRunHarness.h"
#include "EngineTrustFixture.h"
#include "ZepWidgetInstall.h"
#include "ZepProcessWindows.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gio/gio.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using engine_run::WaitUntil;
using engine_run::WidgetChildren;

class SecurityPromptProcessTest : public engine_run::DisplayTest {
protected:
    void SetUp() override {
        SetUpRun("tessellar-security");
        if (IsSkipped() || HasFatalFailure())
            return;
        fWidget = fWidgets + "/Some.widget";
        fs::create_directories(fWidget + "/Contents");
        std::ofstream(fWidget + "/Contents/Some.zep")
            << "<widget><script src=\"main.js\"/></widget>\n";
        std::ofstream(fWidget + "/Contents/main.js") << "var a = 1;\n";
        // The widget lies in the Widgets folder: no move is offered.
        AcceptWidgetsForEngine(fDir + "/config", {});
        // The prompt is the engine's one window.
        CloseDockForEngine(fDir + "/config");
    }
    pid_t Run(const std::string& path) {
        pid_t pid = engine_run::SpawnEngine(fDir, {path});
        EXPECT_GT(pid, 0);
        return pid;
    }
    void StartEngine() {
        fEngine = Run(fWidget);
        ASSERT_GT(fEngine, 0);
    }

    // Whether the engine's widget catalogue (a file somewhere in its data
    // folders) holds a record of the package.
    bool Catalogued(const std::string& package) {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(fDir, error)) {
            if (entry.path().filename() != "widgets.db")
                continue;
            sqlite3* db = nullptr;
            bool found = false;
            if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                SQLITE_OK) {
                sqlite3_busy_timeout(db, 1000);
                sqlite3_stmt* query = nullptr;
                const std::string resolved = fs::weakly_canonical(package, error).string();
                if (sqlite3_prepare_v2(db, "SELECT 1 FROM widgets WHERE path IN (?, ?)", -1, &query,
                                       nullptr) == SQLITE_OK) {
                    sqlite3_bind_text(query, 1, package.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(query, 2, resolved.c_str(), -1, SQLITE_TRANSIENT);
                    found = sqlite3_step(query) == SQLITE_ROW;
                }
                sqlite3_finalize(query);
            }
            sqlite3_close(db);
            if (found)
                return true;
        }
        return false;
    }

    // The engine's prompt window, once it is on screen; 0 when none came.
    Window Prompt(double seconds) {
        Window found = 0;
        WaitUntil(
            [&] {
                std::vector<Window> windows = ZepViewableWindowsOf(fDisplay, fEngine);
                found = windows.empty() ? 0 : windows.back();
                return found != 0;
            },
            seconds);
        return found;
    }

    // Clicks a button of the prompt: 0 the rightmost (the first button), 1
    // the one left of it. The buttons sit on one row 36 points above the
    // prompt's bottom edge, where nothing else differs from the panel.
    bool Click(Window window, int which) {
        // Settle: the window is drawn a moment after it is mapped.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(fDisplay, window, &attributes))
            return false;
        const int width = attributes.width;
        const int y = attributes.height - 36;
        if (y < 0 || width < 100)
            return false;
        XImage* image = XGetImage(fDisplay, window, 0, y, unsigned(width), 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        const unsigned long panel = XGetPixel(image, 60, 0);
        std::vector<std::pair<int, int>> segments; // right to left
        int end = -1;
        for (int x = width - 1; x >= 40; --x) {
            bool differs = XGetPixel(image, x, 0) != panel;
            if (differs && end < 0)
                end = x;
            if ((!differs || x == 40) && end >= 0) {
                if (end - x >= 8) // the panel's edge is narrower than a button
                    segments.push_back({x + 1, end});
                end = -1;
            }
        }
        XDestroyImage(image);
        if (size_t(which) >= segments.size())
            return false;
        int x = (segments[size_t(which)].first + segments[size_t(which)].second) / 2;
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, window, DefaultRootWindow(fDisplay), x, y, &rootX, &rootY,
                              &child);
        XTestFakeMotionEvent(fDisplay, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(fDisplay, 1, True, 30);
        XTestFakeButtonEvent(fDisplay, 1, False, 60);
        XFlush(fDisplay);
        return true;
    }
    bool PromptGone(Window window) {
        return WaitUntil(
            [&] {
                for (Window w : ZepViewableWindowsOf(fDisplay, fEngine))
                    if (w == window)
                        return false;
                return true;
            },
            10);
    }

    std::string fWidget;
};

TEST_F(SecurityPromptProcessTest, ANewWidgetAsksUntilUsedAndAgainOnceAScriptChanged) {
    StartEngine();
    Window prompt = Prompt(20);
    ASSERT_NE(prompt, 0u) << "no prompt for a new widget";
    ASSERT_TRUE(Click(prompt, 1)); // "Close"
    ASSERT_TRUE(PromptGone(prompt));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(WidgetChildren(fEngine).empty());

    // Opened again (handed to the running engine): asked again, and used.
    Run(fWidget);
    prompt = Prompt(20);
    ASSERT_NE(prompt, 0u);
    ASSERT_TRUE(Click(prompt, 0)); // "Use"
    ASSERT_TRUE(WaitUntil([&] { return WidgetChildren(fEngine).size() == 1; }, 20));

    // Closed and opened again: no prompt.
    for (long child : WidgetChildren(fEngine))
        kill(pid_t(child), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return WidgetChildren(fEngine).empty(); }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Run(fWidget);
    ASSERT_TRUE(WaitUntil([&] { return WidgetChildren(fEngine).size() == 1; }, 20));
    EXPECT_TRUE(ZepViewableWindowsOf(fDisplay, fEngine).empty());

    // One script edited: asked again.
    for (long child : WidgetChildren(fEngine))
        kill(pid_t(child), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return WidgetChildren(fEngine).empty(); }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(fWidget + "/Contents/main.js") << "var a = 2;\n";
    Run(fWidget);
    prompt = Prompt(20);
    ASSERT_NE(prompt, 0u) << "no prompt for an altered widget";
    ASSERT_TRUE(Click(prompt, 1));
    ASSERT_TRUE(PromptGone(prompt));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(WidgetChildren(fEngine).empty());
}

TEST_F(SecurityPromptProcessTest, ARevokedWidgetIsRefusedAndDisabled) {
    {
        ZepUserDefaults::SetFolder(fDir + "/config/tessellar");
        ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(ZFString(fWidget.c_str()));
        ASSERT_EQ(widget->Open(), ZFWidgetFile::kOpenOK);
        const std::string list =
            "<rlist><rev code=\"3\">" + std::string(widget->GetMD5().c_str()) + "</rev></rlist>";
        widget->Close();
        ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
        prefs->SetScrambledData(ZFString("rlist"), ZFString(list.c_str()));
        prefs->Synchronize();
        ZFEngine::Destroy();
    }
    StartEngine();
    Window notice = Prompt(20);
    ASSERT_NE(notice, 0u) << "no notice for a revoked widget";
    ASSERT_TRUE(Click(notice, 0)); // its one button
    ASSERT_TRUE(PromptGone(notice));
    EXPECT_TRUE(WidgetChildren(fEngine).empty());
    EXPECT_FALSE(fs::exists(fWidget));
    EXPECT_TRUE(fs::exists(fWidgets + "/Disabled Widgets/Some.widget/Contents/main.js"));
}

// A companion manifest opened as a file installs its widgets into the Widgets
// folder and opens them (accepted before, in that place, so without a prompt).
TEST_F(SecurityPromptProcessTest, AManifestInstallsAndOpensItsWidgets) {
    const std::string downloads = fDir + "/home/Downloads";
    fs::create_directories(downloads);
    std::vector<std::string> installed;
    for (const char* name : {"One", "Two"}) {
        std::string bundle = fWidgets + "/" + name + ".widget";
        fs::create_directories(bundle + "/Contents");
        std::ofstream(bundle + "/Contents/" + name + ".zep") << "<widget/>\n";
        installed.push_back(bundle);
    }
    AcceptWidgetsForEngine(fDir + "/config", installed);
    for (const std::string& bundle : installed)
        fs::rename(bundle, downloads + "/" + fs::path(bundle).filename().string());
    const std::string manifest = downloads + "/pair.zrkmanifest";
    std::ofstream(manifest) << "<manifest><install-list><widget file=\"One.widget\"/>"
                               "<widget file=\"Two.widget\"/></install-list><launch-list>"
                               "<launch name=\"One.widget\"/><launch name=\"Two.widget\"/>"
                               "</launch-list></manifest>\n";
    fEngine = Run(manifest);
    ASSERT_GT(fEngine, 0);
    ASSERT_TRUE(WaitUntil([&] { return WidgetChildren(fEngine).size() == 2; }, 30));
    for (const std::string& bundle : installed)
        EXPECT_TRUE(fs::exists(bundle + "/Contents"));
    EXPECT_FALSE(fs::exists(downloads + "/One.widget"));
    EXPECT_FALSE(fs::exists(manifest));
    EXPECT_TRUE(ZepViewableWindowsOf(fDisplay, fEngine).empty()); // no prompt
}

// A manifest naming a file outside its folder is refused whole: nothing is
// installed or opened, the files stay, and the user is told.
TEST_F(SecurityPromptProcessTest, AHostileManifestChangesNothing) {
    const std::string downloads = fDir + "/home/Downloads";
    fs::create_directories(downloads + "/Good.widget/Contents");
    std::ofstream(downloads + "/Good.widget/Contents/Good.zep") << "<widget/>\n";
    const std::string manifest = downloads + "/bad.zrkmanifest";
    std::ofstream(manifest) << "<manifest><install-list><widget file=\"Good.widget\"/>"
                               "<widget file=\"../../home/Documents/Widgets/Some.widget\"/>"
                               "</install-list><launch-list><launch name=\"Good.widget\"/>"
                               "</launch-list></manifest>\n";
    fEngine = Run(manifest);
    ASSERT_GT(fEngine, 0);
    EXPECT_NE(Prompt(20), 0u) << "the refusal is not shown";
    EXPECT_TRUE(fs::exists(manifest));
    EXPECT_TRUE(fs::exists(downloads + "/Good.widget/Contents/Good.zep"));
    EXPECT_FALSE(fs::exists(fWidgets + "/Good.widget"));
    EXPECT_TRUE(fs::exists(fWidget + "/Contents/main.js"));
    EXPECT_TRUE(WidgetChildren(fEngine).empty());
}

// The catalogue records a widget as it opens; the same widget downloaded
// later and opened with moving on is offered as a duplicate, and "Yes"
// (clicked) replaces the running copy, which is kept in the dated folder,
// and reopens the widget from the Widgets folder.
TEST_F(SecurityPromptProcessTest, ADownloadedCopyOfAnOpenWidgetReplacesItAndTheOldOneIsKept) {
    const std::string downloads = fDir + "/home/Downloads";
    const std::string copy = downloads + "/Some.widget";
    fs::create_directories(downloads);
    fs::copy(fWidget, copy, fs::copy_options::recursive);
    AcceptWidgetsForEngine(fDir + "/config", {fWidget});
    {
        ZepUserDefaults::SetFolder(fDir + "/config/tessellar");
        ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
        prefs->SetBool(ZFString("AutoMoveWidgets"), true);
        prefs->Synchronize();
        ZFEngine::Destroy();
    }
    StartEngine();
    const long first = engine_run::OnlyWidget(fEngine, 20);
    ASSERT_NE(first, 0) << "no widget process";
    // The catalogue's worker writes the record in the background.
    ASSERT_TRUE(WaitUntil([&] { return Catalogued(fWidget); }, 60))
        << "the open widget never reached the catalogue";

    Run(copy);
    Window alert = Prompt(20);
    ASSERT_NE(alert, 0u) << "no duplicate alert";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(fDisplay, alert, &attributes));
    // "Yes", the default button, is the rightmost of the bottom row.
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(fDisplay, alert, DefaultRootWindow(fDisplay), attributes.width - 25,
                          attributes.height - 20, &rootX, &rootY, &child);
    XTestFakeMotionEvent(fDisplay, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(fDisplay, 1, True, 30);
    XTestFakeButtonEvent(fDisplay, 1, False, 60);
    XFlush(fDisplay);
    ASSERT_TRUE(PromptGone(alert));

    const std::string kept =
        fWidgets + "/" + std::string(ZepDatedFolderName().c_str()) + "/Some.widget";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(kept + "/Contents/main.js"); }, 20))
        << "the replaced copy was not kept";
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(fWidget + "/Contents/main.js"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::vector<long> children = WidgetChildren(fEngine);
            return children.size() == 1 && children.front() != first;
        },
        20))
        << "the widget was not reopened";
    EXPECT_TRUE(ZepViewableWindowsOf(fDisplay, fEngine).empty()); // no prompt
}

} // namespace
