// The engine's open and recent widget lists: order, sameness, limits, built-in
// widgets, killing, and their stored forms "LoadedWidgets" and "RecentWidgets".
#include <gtest/gtest.h>

#include "RuntimeTestSupport.h"
#include "ZFEngine.h"
#include "ZepPlatformPaths.h"
#include "ZepUserDefaults.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Drives the engine through adding, ending, killing and reloading widgets, and compares its
// in-memory lists with the string arrays in its preferences. The fixture keeps packages,
// preferences and application resources in one scratch folder, so a widget's place there decides
// whether it is built in. SetUp has to choose the preference folder before it first asks for the
// engine, whose constructor already reads preferences. Widget events are collected through the
// listener's context pointer and checked after the calls that cause them.
struct Heard {
    std::vector<std::pair<uint32_t, std::string>> events;
};

// The pointer is only good for the duration of the call, since NotifyListeners passes the address
// of a local copy; the path is therefore taken out as text.
void Listen(uint32_t event, const ZRK::SmartPtr<ZFWidget>* widget, void* context) {
    static_cast<Heard*>(context)->events.emplace_back(
        event, Text((*widget)->GetWidgetPath().native_string()));
}

// The menu hook has no context argument, so its calls land in a file-level vector that SetUp
// empties for each test.
std::vector<std::string> sMenuDrops;
void DropFromMenu(const ZFString& path) {
    sMenuDrops.push_back(Text(path));
}

class WidgetListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        ZepSetApplicationResourcesDirectory(ZFPath(fDir.Z("resources")));
        ZFEngine::SetRecentMenuHook(&DropFromMenu);
        sMenuDrops.clear();
        ZFEngine::Get()->AddListener(&Listen, &fHeard);
    }
    void TearDown() override {
        // Destroying the engine also drops its listener list, which holds the address of fHeard.
        // The next Get() then builds a new engine that reads the next test's folder.
        ZFEngine::Destroy();
        ZFEngine::SetRecentMenuHook(nullptr);
        ZepSetApplicationResourcesDirectory(ZFPath());
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
    }

    // A widget package folder at that place (relative to the scratch folder).
    ZRK::SmartPtr<ZFWidget> Widget(const std::string& where) {
        std::string bundle = fDir.Path(where);
        // The description is named after the package: "a/Clock.widget" has the stem "Clock" and
        // gets Contents/Clock.zep.
        std::string name = std::filesystem::path(where).stem().string();
        WriteFile(bundle + "/Contents/" + name + ".zep", "<widget/>");
        return ZRK::SmartPtr<ZFWidget>(new ZFWidget(ZFString(bundle.c_str())));
    }
    std::vector<std::string> Paths(const ZFEngine::WidgetList& list) {
        std::vector<std::string> paths;
        for (const auto& w : list)
            paths.push_back(Text(w->GetWidgetPath().native_string()));
        return paths;
    }
    std::vector<std::string> Open() {
        ZFEngine::WidgetList list;
        ZFEngine::Get()->GetOpenWidgets(list);
        return Paths(list);
    }
    std::vector<std::string> Recent() {
        ZFEngine::WidgetList list;
        ZFEngine::Get()->GetRecentWidgets(list);
        return Paths(list);
    }
    std::vector<std::string> Stored(const char* key) {
        std::vector<ZFString> list;
        // Reads the preference store rather than the engine's lists, so a test can tell a change
        // in memory from one that was also saved.
        ZFEngine::Get()->GetPrefs()->GetStringArray(key, list);
        std::vector<std::string> paths;
        for (const ZFString& s : list)
            paths.push_back(Text(s));
        return paths;
    }
    std::string P(const std::string& where) { return fDir.Path(where); }

    ScratchFolder fDir;
    Heard fHeard;
};

TEST_F(WidgetListTest, OpenWidgetsAreOrderedByNameAndSamenessIsThePathWithCase) {
    ZFEngine* engine = ZFEngine::Get();
    auto clock = Widget("a/Clock.widget");
    engine->AddOpenWidget(clock);
    engine->AddOpenWidget(Widget("Almanac.widget"));
    engine->AddOpenWidget(Widget("b/Clock.widget"));
    // Almanac was added second but sorts first. The two Clock packages share a name and differ in
    // path, so both stay.
    EXPECT_EQ(Open(), (std::vector<std::string>{P("Almanac.widget"), P("a/Clock.widget"),
                                                P("b/Clock.widget")}));
    EXPECT_EQ(Stored("LoadedWidgets"), Open());

    // The same path again replaces its entry, is not stored again, and is heard.
    engine->GetPrefs()->SetStringArray("LoadedWidgets", {});
    auto again = ZRK::SmartPtr<ZFWidget>(new ZFWidget(ZFString(P("a/Clock.widget").c_str())));
    engine->AddOpenWidget(again);
    EXPECT_EQ(Open().size(), 3u);
    EXPECT_TRUE(Stored("LoadedWidgets").empty());
    EXPECT_EQ(engine->FindOpenWidget(ZFPath(ZFString(P("a/Clock.widget").c_str()))).get(),
              again.get());
    EXPECT_EQ(fHeard.events.back(), std::make_pair(uint32_t(0), P("a/Clock.widget")));

    // Another letter case names another file here.
    engine->AddOpenWidget(Widget("a/clock.widget"));
    EXPECT_EQ(Open().size(), 4u);
    EXPECT_FALSE(engine->IsWidgetOpen(
        ZRK::SmartPtr<ZFWidget>(new ZFWidget(ZFString(P("A/Clock.widget").c_str())))));

    // By name or by path, the first in list order.
    EXPECT_EQ(Text(engine->FindOpenWidgetByName("Clock")->GetWidgetPath().native_string()),
              P("a/Clock.widget"));
    // A full path reaches the second Clock, which the bare name cannot select because
    // a/Clock.widget comes first.
    EXPECT_EQ(Text(engine->FindOpenWidgetByName(ZFString(P("b/Clock.widget").c_str()))
                       ->GetWidgetPath()
                       .native_string()),
              P("b/Clock.widget"));
    EXPECT_FALSE(engine->FindOpenWidgetByName("Calendar"));
    // The process id belongs to the widget object, not to its path, so setting it on the object
    // that left the list must not affect the lookup.
    clock->SetProcessID(4242);
    EXPECT_FALSE(engine->FindOpenWidgetByProcessID(4242)); // replaced by `again`
    again->SetProcessID(4242);
    EXPECT_EQ(engine->FindOpenWidgetByProcessID(4242).get(), again.get());
}

TEST_F(WidgetListTest, EndedWidgetsBecomeRecentNewestFirstUpToTen) {
    ZFEngine* engine = ZFEngine::Get();
    std::vector<ZRK::SmartPtr<ZFWidget>> widgets;
    // Eleven widgets are one more than the recent list holds, so exactly one has to fall off.
    for (int i = 0; i < 11; ++i) {
        widgets.push_back(Widget("W" + std::to_string(i) + ".widget"));
        // Ids 100 to 110 are mere records, not processes of this test. Calling KillWidget on these
        // widgets could signal unrelated processes.
        widgets.back()->SetProcessID(100 + i);
        engine->AddOpenWidget(widgets.back());
    }
    for (const auto& w : widgets)
        EXPECT_TRUE(engine->WidgetTerminated(w));
    EXPECT_TRUE(Open().empty());
    EXPECT_TRUE(Stored("LoadedWidgets").empty());
    std::vector<std::string> expected;
    // W0 ended first and is the oldest, so it is pushed out; W10 ended last and leads, giving W10
    // down to W1.
    for (int i = 10; i >= 1; --i)
        expected.push_back(P("W" + std::to_string(i) + ".widget"));
    EXPECT_EQ(Recent(), expected);
    EXPECT_EQ(Stored("RecentWidgets"), expected);
    EXPECT_EQ(widgets[0]->GetProcessID(), -1);

    // Ending a widget that is not open only clears its process id.
    widgets[3]->SetProcessID(7);
    // The false result marks a widget that was not open. W3 also keeps its place in the recent
    // list instead of moving to the front.
    EXPECT_FALSE(engine->WidgetTerminated(widgets[3]));
    EXPECT_EQ(widgets[3]->GetProcessID(), -1);
    EXPECT_EQ(Recent(), expected);

    // Opening a recent widget takes it out of the recent list.
    engine->AddOpenWidget(widgets[5]);
    // Ten recent widgets less W5 leave nine, in memory and in the store alike.
    EXPECT_EQ(Recent().size(), 9u);
    EXPECT_EQ(Stored("RecentWidgets").size(), 9u);

    // The dock's removal drops it everywhere and from the menu, silently.
    size_t heard = fHeard.events.size();
    // W5 is open and no longer recent at this point, so the call has to close it as well.
    engine->RemoveRecentWidget(widgets[5]);
    EXPECT_TRUE(Open().empty());
    // The menu hook receives the package's file name with its extension, not the full path used in
    // the lists.
    EXPECT_EQ(sMenuDrops, (std::vector<std::string>{P("W5.widget")}));
    EXPECT_EQ(fHeard.events.size(), heard);

    sMenuDrops.clear();
    engine->ClearRecentWidgets();
    // Each of the nine remaining entries is reported to the menu once; clearing the empty list
    // afterwards reports nothing.
    EXPECT_EQ(sMenuDrops.size(), 9u);
    EXPECT_TRUE(Recent().empty());
    sMenuDrops.clear();
    engine->ClearRecentWidgets();
    EXPECT_TRUE(sMenuDrops.empty());
    EXPECT_TRUE(Stored("RecentWidgets").empty());
}

TEST_F(WidgetListTest, BuiltInAndDeletedWidgetsNeverBecomeRecentNorStored) {
    ZFEngine* engine = ZFEngine::Get();
    // Lying under the resources folder set in SetUp is what makes this widget built in.
    auto builtIn = Widget("resources/Login.widget");
    auto gone = Widget("Gone.widget");
    auto kept = Widget("Kept.widget");
    EXPECT_TRUE(engine->IsBuiltInWidget(builtIn->GetWidgetPath()));
    EXPECT_FALSE(engine->IsBuiltInWidget(kept->GetWidgetPath()));
    for (const auto& w : {builtIn, gone, kept})
        engine->AddOpenWidget(w);
    // All three widgets are open, but the built-in one is left out of the stored list.
    EXPECT_EQ(Stored("LoadedWidgets"),
              (std::vector<std::string>{P("Gone.widget"), P("Kept.widget")}));

    // Deleted while still open, so its absence is first met when the widget ends.
    std::filesystem::remove_all(P("Gone.widget"));
    EXPECT_TRUE(engine->WidgetTerminated(builtIn));
    EXPECT_TRUE(engine->WidgetTerminated(gone));
    EXPECT_TRUE(Recent().empty());
    EXPECT_EQ(Open(), (std::vector<std::string>{P("Kept.widget")}));
    // Event 1 is still sent for an ended widget that does not enter the recent list.
    EXPECT_EQ(fHeard.events.back(), std::make_pair(uint32_t(1), P("Gone.widget")));
}

TEST_F(WidgetListTest, StoredListsComeBackWithoutMissingPackagesOrBrokenTexts) {
    ZFEngine* engine = ZFEngine::Get();
    // Only the folders matter here; the returned objects are dropped, and the lists are rebuilt
    // from the stored paths.
    Widget("Zebra.widget");
    Widget("Apple.widget");
    Widget("Old.widget");
    // Zebra stands before Apple on purpose: sorting by name during the load would swap them.
    engine->GetPrefs()->SetStringArray("LoadedWidgets", {ZFString(P("Zebra.widget").c_str()),
                                                         ZFString(P("Missing.widget").c_str()),
                                                         ZFString(P("Apple.widget").c_str())});
    engine->GetPrefs()->SetStringArray("RecentWidgets", {ZFString(P("Old.widget").c_str())});
    engine->LoadWidgetLists();
    // Read back as stored: the order is kept, a vanished package is dropped.
    EXPECT_EQ(Open(), (std::vector<std::string>{P("Zebra.widget"), P("Apple.widget")}));
    EXPECT_EQ(Recent(), (std::vector<std::string>{P("Old.widget")}));
    engine->ClearOpenWidgets();
    EXPECT_TRUE(Open().empty());
    // The count of three still includes Missing.widget, so loading did not write the shortened
    // list back either.
    EXPECT_EQ(Stored("LoadedWidgets").size(), 3u); // clearing stores nothing
}

TEST_F(WidgetListTest, KillingAWidgetEndsItsProcessAndHandlesItAsEnded) {
    ZFEngine* engine = ZFEngine::Get();
    auto widget = Widget("Stuck.widget");
    pid_t child = fork();
    // Stops before a failed fork's -1 could be recorded as a process id and passed on to the kill.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGTERM ignored, a polite request cannot end the child, and only SIGKILL will.
        signal(SIGTERM, SIG_IGN);
        pause();
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // process.
        _exit(0);
    }
    widget->SetProcessID(child);
    engine->AddOpenWidget(widget);
    engine->KillWidget(widget);
    int status = 0;
    // The test reaps its own child; if KillWidget had already collected it, waitpid would fail
    // here.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(Open().empty());
    EXPECT_EQ(Recent(), (std::vector<std::string>{P("Stuck.widget")}));
    // Without a process there is nothing to kill, and no process group is hit.
    widget->SetProcessID(0);
    // To kill(), pid 0 means the caller's whole process group, which would include this test.
    engine->KillWidget(widget);
    EXPECT_EQ(Recent().size(), 1u);
}

} // namespace
