// The engine object's relays: what reaches the controller from which
// process, the quit question, the gallery widget's fall-backs and the dock
// state sent to every open widget.
#include <gtest/gtest.h>

#include "RuntimeTestSupport.h"
#include "ZFEngine.h"
#include "ZFWidget.h"
#include "ZepEngineRelays.h"
#include "ZepPlatformPaths.h"
#include "ZepSupport.h"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Exercises the engine's relay calls against a table of fake services, each of which writes one
// line of text to sCalls, so a test compares the whole list to see what was called, in which
// order, and that nothing else was. SetUp empties the shared records and installs the table before
// it marks the process as the engine's. TearDown puts an empty table back and destroys the engine,
// so no open widget or fake outlives its test. A test steers the quit question through sAnswers,
// used up from the front, and sControl.
std::vector<std::string> sCalls;
std::vector<int> sAnswers;
bool sControl = false;

void Note(const std::string& what, const ZRK::SmartPtr<ZFWidget>& widget) {
    sCalls.push_back(what + " " + Text(widget->GetWidgetPath().leaf()));
}

class EngineRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        sCalls.clear();
        sAnswers.clear();
        sControl = false;
        ZepEngineRelayServices services;
        services.openWidget = [](const ZRK::SmartPtr<ZFWidget>& w) { Note("open", w); };
        services.closeWidget = [](const ZRK::SmartPtr<ZFWidget>& w) { Note("close", w); };
        services.reloadWidget = [](const ZRK::SmartPtr<ZFWidget>& w) { Note("reload", w); };
        services.terminate = [] { sCalls.push_back("terminate"); };
        services.isControlDown = [] { return sControl; };
        services.showAlert = [](const ZFString&, const ZFString&, const ZFString&,
                                const ZFString&) {
            sCalls.push_back("alert");
            // With no scripted answer left the alert returns 2, the answer that keeps the
            // application running.
            int answer = sAnswers.empty() ? 2 : sAnswers.front();
            if (!sAnswers.empty())
                sAnswers.erase(sAnswers.begin());
            return answer;
        };
        services.openURL = [](const ZFString& url) { sCalls.push_back("url " + Text(url)); };
        services.pathForWidgetID = [](const ZFString&, ZFString&) { return false; };
        services.sendPortMessage = [](int pid, int32_t id, uint32_t a, uint32_t b) {
            sCalls.push_back("port " + std::to_string(pid) + " " + std::to_string(id) + " " +
                             std::to_string(a) + " " + std::to_string(b));
        };
        ZepSetEngineRelayServices(services);
        ZFEngine::Get()->SetWidgetProcess(false);
    }
    void TearDown() override {
        ZepSetEngineRelayServices(ZepEngineRelayServices());
        ZFEngine::Destroy();
    }
    // Puts the widget straight on the engine's open list, so no "open" line lands in sCalls. The
    // bundle need not exist on disk.
    ZRK::SmartPtr<ZFWidget> Open(const std::string& name, int pid) {
        ZRK::SmartPtr<ZFWidget> widget(new ZFWidget(ZFString(fDir.Path(name).c_str())));
        widget->SetProcessID(pid);
        ZFEngine::Get()->AddOpenWidget(widget);
        return widget;
    }
    ScratchFolder fDir;
};

TEST_F(EngineRelayTest, RelaysReachTheControllerOnlyFromTheEngineProcess) {
    ZFEngine* engine = ZFEngine::Get();
    ZRK::SmartPtr<ZFWidget> open = Open("Clock.widget", 4001);
    ZRK::SmartPtr<ZFWidget> other(new ZFWidget(ZFString(fDir.Path("Notes.widget").c_str())));
    engine->OpenWidget(other);
    engine->CloseWidget(open);
    engine->ReloadWidget(other); // not open: nothing
    // This is a new object that shares just its path with the open widget, so the expected reload
    // shows that open widgets are matched by path and not by pointer.
    engine->ReloadWidget(
        ZRK::SmartPtr<ZFWidget>(new ZFWidget(open->GetWidgetPath().native_string())));
    EXPECT_EQ(sCalls, (std::vector<std::string>{"open Notes.widget", "close Clock.widget",
                                                "reload Clock.widget"}));
    sCalls.clear();
    engine->SetWidgetProcess(true);
    engine->OpenWidget(other);
    engine->CloseWidget(open);
    engine->TellWidgetsDockState(1);
    EXPECT_TRUE(sCalls.empty());
}

TEST_F(EngineRelayTest, QuitAsksOnlyWithWidgetsOpenAndNotWithControlHeld) {
    ZFEngine* engine = ZFEngine::Get();
    engine->Quit();
    EXPECT_EQ(sCalls, std::vector<std::string>{"terminate"});
    Open("Clock.widget", 4001);
    sCalls.clear();
    sAnswers = {2};
    engine->Quit();
    EXPECT_EQ(sCalls, std::vector<std::string>{"alert"});
    sCalls.clear();
    sAnswers = {1};
    engine->Quit();
    EXPECT_EQ(sCalls, (std::vector<std::string>{"alert", "terminate"}));
    sCalls.clear();
    // sAnswers was used up above, so an alert here would return 2 and leave no "terminate" line.
    sControl = true;
    engine->Quit();
    EXPECT_EQ(sCalls, std::vector<std::string>{"terminate"});
}

TEST_F(EngineRelayTest, TheDockStateGoesToEveryOpenWidgetsProcess) {
    Open("Clock.widget", 4001);
    Open("Notes.widget", 4002);
    ZFEngine::Get()->TellWidgetsDockState(0);
    // A line holds process, message id and two 32-bit words: "port 4001 1 0 0" is message 1 to
    // process 4001 with both words zero. The order is that in which the widgets were opened.
    EXPECT_EQ(sCalls, (std::vector<std::string>{"port 4001 1 0 0", "port 4002 1 0 0"}));
}

TEST_F(EngineRelayTest, TheGalleryFallsBackToTheWebPage) {
    WriteFile(fDir.Path("Resources/support.xml"),
              "<support><gallery_url>https://gallery.example/</gallery_url></support>");
    ZepSetApplicationResourcesDirectory(ZFPath(fDir.Z("Resources")));
    ZFEngine::Get()->OpenGalleryWidget();
    // Reset before the assertion, because a failing ASSERT leaves the test at once and later tests
    // would inherit the scratch folder.
    ZepSetApplicationResourcesDirectory(ZFPath());
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].rfind("url ", 0), 0u);
}

} // namespace
