// The dock model and its items, headless: a scratch home with its own
// preferences and Widgets folder, fixture packages, the engine's real open
// widget list, a recording stand-in for the dock window, and the desktop's
// real trash.
#include "ScratchFolder.h"
#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWidgetDB.h"
#include "ZFWidgetDock.h"
#include "ZepEngineRelays.h"
#include "ZepWindow.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It hands the test's own environment to the process
// started in the trash test.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The documents folder (where the Widgets folder lies) inside the home too.
struct DocumentsHome : ScratchHome {
    DocumentsHome() : ScratchHome("tessellar-dockmodel") {
        // The folder must exist before the stream below opens its file, since a stream does not
        // create folders.
        fs::create_directories(Path() + "/config");
        std::ofstream(Path() + "/config/user-dirs.dirs")
            << "XDG_DOCUMENTS_DIR=\"" << Path() << "/Documents\"\n";
        g_reload_user_special_dirs_cache();
    }
};
// Constructed before the tests run, so the engine they reach through ZFEngine::Get() meets the
// scratch home and not the user's.
DocumentsHome sHome;

std::string WidgetsFolder() {
    return sHome.Path() + "/Documents/Widgets";
}

std::string Text(const ZFString& s) {
    // Takes the length from the string itself instead of stopping at a zero byte.
    return std::string(s.c_str(), s.size());
}

std::string PathOf(const ZRK::SmartPtr<ZFWidget>& widget) {
    return Text(widget->GetWidgetPath().native_string());
}

// A folder package with its description file (and, for the catalogue, its
// metadata with an identifier).
std::string MakePackage(const std::string& folder, const std::string& name,
                        const std::string& identifier = "") {
    std::string bundle = folder + "/" + name + ".widget";
    fs::create_directories(bundle + "/Contents");
    std::ofstream(bundle + "/Contents/" + name + ".zep")
        << "<widget><name>" << name << "</name></widget>";
    // Without an identifier no metadata file is written. The tests that put a package into
    // ZFWidgetDB pass one; the rest need just the folder and its description.
    if (!identifier.empty())
        std::ofstream(bundle + "/Contents/widget.xml")
            << "<metadata><name>" << name << "</name><identifier>" << identifier
            << "</identifier><version>1.0</version></metadata>";
    return bundle;
}

// With the default pid of -1 the widget counts as not running. The other pids in these tests are
// plain numbers, except in the trash test, where a real process is behind it.
ZRK::SmartPtr<ZFWidget> Widget(const std::string& path, int pid = -1) {
    ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(ZFString(path.c_str()));
    widget->SetProcessID(pid);
    return widget;
}

// What a listener of the model heard.
struct Heard {
    uint32_t event;
    std::string path; // empty for events without an item
};
std::vector<Heard> sHeard;
// A plain function has no fixture to write to, so what it hears goes into the list above, which
// SetUp empties. The null check covers events about the dock as a whole, such as a changed
// setting.
void Listen(uint32_t event, ZRK::SmartPtr<ZFWidgetDockItem> item, void*) {
    sHeard.push_back({event, item ? PathOf(item->widget) : std::string()});
}

// The dock window's stand-in: records what the model asks of it.
std::vector<std::string> sWindowCalls;
// Created by the factory with new and ended by Close, which deletes it, so nobody may use the
// pointer after that. The calls go into a list outside the object and can still be read once it is
// gone.
class FakeDockWindow : public ZFWidgetDockWindowHost {
public:
    void Show() override { sWindowCalls.push_back("show"); }
    // A fixed frame, which the callout test expects to get back unchanged through the callout
    // hook.
    ZFRect GetFrame() const override { return ZFRect(0, 100, 90, 400); }
    void SetDockWindow(bool dock) override { sWindowCalls.push_back(dock ? "dock" : "undock"); }
    void SetGroupLevel(int32_t level) override {
        sWindowCalls.push_back("level " + std::to_string(level));
    }
    void BringIntoView() override { sWindowCalls.push_back("bring"); }
    void RefreshOverlay() override { sWindowCalls.push_back("overlay"); }
    void Close() override {
        sWindowCalls.push_back("close");
        delete this;
    }
};

struct Callout {
    uint32_t side;
    ZFRect frame;
};
std::vector<Callout> sCallouts;

// Port messages the engine sends to widget processes: (pid, dock state).
std::vector<std::pair<int, uint32_t>> sPortMessages;

// What the update lookup answers; null means that no update is pending. It must be set before the
// dock opens, because the lookup for a running widget is made then.
ZRK::SmartPtr<ZFWidgetUpdate> sPendingUpdate;
std::string sUpdateAskedFor;

class DockModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZFEngine* engine = ZFEngine::Get();
        engine->ClearOpenWidgets();
        engine->ClearRecentWidgets();
        engine->SetFirstRunCallout(0, ZFString());
        // Without these keys the dock starts from its defaults: anchor 3, vertical, screen 1, and
        // neither hidden automatically nor on top. A missing "DockOpen" also makes
        // RestoreOpenState treat the start as a first launch.
        for (const char* key : {"DockOpen", "DockAnchor", "DockOrient", "DockAutoHide",
                                "DockAlwaysOnTop", "DockDisplayID"})
            Prefs()->Remove(ZFString(key));
        std::error_code ec;
        fs::remove_all(WidgetsFolder(), ec);
        fs::create_directories(WidgetsFolder());
        sHeard.clear();
        sWindowCalls.clear();
        sCallouts.clear();
        sPortMessages.clear();
        sPendingUpdate = nullptr;
        sUpdateAskedFor.clear();
        // The hooks must be in place before a test opens the dock, since the window, the callout
        // and the update lookup are all asked for while it opens.
        ZFWidgetDock::SetWindowFactory(
            [](ZFWidgetDock*) -> ZFWidgetDockWindowHost* { return new FakeDockWindow; });
        ZFWidgetDock::SetCalloutHook([](ZFWidgetDock*, uint32_t side, const ZFRect& frame) {
            sCallouts.push_back({side, frame});
        });
        ZFWidgetDock::SetUpdateLookup([](const ZFString& id) {
            sUpdateAskedFor = Text(id);
            return sPendingUpdate;
        });
        ZepEngineRelayServices relays;
        relays.sendPortMessage = [](int pid, int32_t message, uint32_t word0, uint32_t) {
            // Other messages are left out, so the list holds dock states alone: 0 when the dock
            // opens and 1 when it closes.
            if (message == 1)
                sPortMessages.emplace_back(pid, word0);
        };
        ZepSetEngineRelayServices(relays);
    }
    void TearDown() override {
        ZFWidgetDock::Destroy();
        ZFWidgetDock::SetWindowFactory(nullptr);
        ZFWidgetDock::SetCalloutHook(nullptr);
        ZFWidgetDock::SetUpdateLookup(nullptr);
        ZepSetEngineRelayServices({});
        ZFEngine::Get()->ClearOpenWidgets();
        sPendingUpdate = nullptr;
    }

    static ZRK::SmartPtr<ZFPrefs> Prefs() { return ZFEngine::Get()->GetPrefs(); }

    // The listener is added once the dock is open, so the items listed during opening are not in
    // sHeard. Null when no dock came up, which the callers test.
    static ZFWidgetDock* OpenWithListener() {
        ZFWidgetDock::OpenDock();
        ZFWidgetDock* dock = ZFWidgetDock::Get();
        if (dock)
            dock->AddListener(&Listen, nullptr);
        return dock;
    }

    // Needs an open dock, as the pointer is not tested here.
    static std::vector<std::string> ItemPaths() {
        std::vector<std::string> paths;
        for (const auto& item : ZFWidgetDock::Get()->GetItems())
            paths.push_back(PathOf(item->widget));
        return paths;
    }
};

} // namespace

// ---------------------------------------------------------------- the item

TEST(DockItemTest, ListenersHearEveryChangeInOrderAndMayChangeTheList) {
    auto item = ZFWidgetDockItem::Make(Widget("/nowhere/A.widget"));
    EXPECT_EQ(item->update.get(), nullptr);
    EXPECT_TRUE(item->vitalityXML.empty());
    EXPECT_FALSE(item->keepWhenClosed);

    static std::vector<std::string> calls;
    // Static, because the member functions of the local struct cannot reach the test's ordinary
    // locals. The list is cleared by hand, since it would keep its contents if the test ran twice
    // in one process.
    static ZFWidgetDockItem* target;
    calls.clear();
    target = item.get();
    struct L {
        // A listener is known by its function together with its context, so one function can be
        // registered under several contexts; the context is put in the text to tell them apart.
        static void First(uint32_t event, void* context) {
            calls.push_back("first " + std::to_string(event) + " " +
                            static_cast<const char*>(context));
        }
        // Removes itself and the listener after it, and adds one: the removed
        // one is not called in this round, the added one only from the next.
        static void Meddler(uint32_t event, void*) {
            calls.push_back("meddler " + std::to_string(event));
            target->RemoveListener(&Meddler, nullptr);
            target->RemoveListener(&First, const_cast<char*>("b"));
            target->AddListener(&Late, nullptr);
        }
        static void Late(uint32_t event, void*) {
            calls.push_back("late " + std::to_string(event));
        }
    };
    item->AddListener(&L::First, const_cast<char*>("a"));
    item->AddListener(&L::Meddler, nullptr);
    item->AddListener(&L::First, const_cast<char*>("b"));

    auto update = ZFWidgetUpdate::Make(item->widget);
    item->SetUpdate(update);
    // Three listeners were registered when the round began. The second took off the third before
    // its turn, and the one it added stays silent until the next round. Event 0 is a changed
    // update and 1 a changed vitality.
    EXPECT_EQ(calls, (std::vector<std::string>{"first 0 a", "meddler 0"}));
    calls.clear();
    // The same record again, then a null one: both still tell.
    item->SetUpdate(update);
    item->SetUpdate(nullptr);
    EXPECT_EQ(item->update.get(), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 0 a", "late 0", "first 0 a", "late 0"}));
    calls.clear();
    item->SetVitality(ZFString("<dock-item/>"), ZFString("fade"));
    item->SetVitality(ZFString("<dock-item/>"), ZFString("fade"));
    EXPECT_EQ(Text(item->vitalityXML), "<dock-item/>");
    EXPECT_EQ(Text(item->vitalityTransition), "fade");
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1 a", "late 1", "first 1 a", "late 1"}));

    // A pair registered twice loses only its first registration.
    calls.clear();
    // The second test round already left one registration of Late, so this makes two. Removing
    // takes off one, and Notify reaches the other once. Removing a pair that was not registered
    // changes nothing.
    item->AddListener(&L::Late, nullptr);
    item->RemoveListener(&L::Late, nullptr);
    item->RemoveListener(&L::First, const_cast<char*>("nobody"));
    item->Notify(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 0 a", "late 0"}));
}

// ---------------------------------------------------------------- preferences

TEST_F(DockModelTest, PreferencesFallBackAsTheirRulesSay) {
    struct Case {
        const char* key;
        ZepPlistValue stored; // none: absent
        uint32_t expected;
    };
    // A missing value and one of the wrong type can end differently: anchor 3 when absent or out
    // of range (8), but 0 for the text "left". Orientation accepts just the number 1, while the
    // switches understand texts such as "YES" as well.
    const std::vector<Case> cases = {
        {"DockAnchor", ZepPlistValue(), 3},
        {"DockAnchor", ZepPlistValue::Integer(8), 3},
        {"DockAnchor", ZepPlistValue::Integer(7), 7},
        {"DockAnchor", ZepPlistValue::String(ZFString("left")), 0},
        {"DockOrient", ZepPlistValue(), 0},
        {"DockOrient", ZepPlistValue::Integer(1), 1},
        {"DockOrient", ZepPlistValue::Integer(2), 0},
        {"DockOrient", ZepPlistValue::String(ZFString("1")), 0},
        {"DockDisplayID", ZepPlistValue(), 1},
        {"DockDisplayID", ZepPlistValue::Integer(0), 0},
        {"DockDisplayID", ZepPlistValue::Integer(2), 2},
        {"DockAutoHide", ZepPlistValue(), 0},
        {"DockAutoHide", ZepPlistValue::String(ZFString("YES")), 1},
        {"DockAutoHide", ZepPlistValue::String(ZFString("maybe")), 0},
        {"DockAlwaysOnTop", ZepPlistValue::Boolean(true), 1},
        {"DockAlwaysOnTop", ZepPlistValue::String(ZFString("no")), 0},
    };
    for (const Case& c : cases) {
        if (c.stored.IsNone())
            Prefs()->Remove(ZFString(c.key));
        else
            Prefs()->SetObject(ZFString(c.key), c.stored);
        std::string key = c.key;
        // The results are brought to one type so that a single column can hold them. The last
        // branch takes whatever key is left, so a new key in the table needs a branch of its own
        // before it.
        uint32_t got = key == "DockAnchor"      ? ZFWidgetDock::ReadAnchorPref()
                       : key == "DockOrient"    ? uint32_t(ZFWidgetDock::ReadOrientPref())
                       : key == "DockDisplayID" ? ZFWidgetDock::ReadDisplayIDPref()
                       : key == "DockAutoHide"  ? uint32_t(ZFWidgetDock::ReadAutoHidePref())
                                                : uint32_t(ZFWidgetDock::ReadAlwaysOnTopPref());
        EXPECT_EQ(got, c.expected) << c.key;
    }

    // The open dock takes them, a stored screen 0 as 1.
    Prefs()->SetObject(ZFString("DockDisplayID"), ZepPlistValue::Integer(0));
    Prefs()->SetObject(ZFString("DockAnchor"), ZepPlistValue::Integer(5));
    Prefs()->SetObject(ZFString("DockOrient"), ZepPlistValue::Integer(1));
    Prefs()->SetBool(ZFString("DockAlwaysOnTop"), true);
    ZFWidgetDock::OpenDock();
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->GetDisplayID(), 1u);
    EXPECT_EQ(dock->GetAnchor(), 5u);
    EXPECT_TRUE(dock->IsHorizontal());
    EXPECT_FALSE(dock->IsAutoHide());
    EXPECT_TRUE(dock->IsAlwaysOnTop());
}

TEST_F(DockModelTest, SideFollowsOrientationAndAnchor) {
    ZFWidgetDock::OpenDock();
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_NE(dock, nullptr);
    // The expected side by anchor. Vertical docks use just 1 and 3; horizontal ones use 0 for
    // anchors 0 to 2, 3 for anchors 3 and 4, and 2 for anchors 5 to 7. Anchor 3 thus gives side 1
    // when vertical and 3 when horizontal.
    const uint32_t vertical[8] = {1, 3, 3, 1, 3, 1, 3, 3};
    const uint32_t horizontal[8] = {0, 0, 0, 3, 3, 2, 2, 2};
    for (uint32_t anchor = 0; anchor < 8; ++anchor) {
        // The second argument is the orientation, 0 for vertical and 1 for horizontal. Both are
        // set in one call, so the side is read with a matching pair.
        dock->SetAnchor(anchor, 0);
        EXPECT_EQ(dock->GetSide(), vertical[anchor]) << "vertical " << anchor;
        dock->SetAnchor(anchor, 1);
        EXPECT_EQ(dock->GetSide(), horizontal[anchor]) << "horizontal " << anchor;
    }
}

// ---------------------------------------------------------------- open, close

TEST_F(DockModelTest, OpensAtFirstLaunchAndClosesWithTheWidgetsTold) {
    // Not running, so it must be missing from the items in mode 0, although it lies in the folder.
    MakePackage(WidgetsFolder(), "Idle");
    auto running = Widget(MakePackage(WidgetsFolder(), "Clock"), 4242);
    ZFEngine::Get()->AddOpenWidget(running);

    // No "DockOpen" yet: the dock opens, in the running-widgets mode.
    ZFWidgetDock::RestoreOpenState();
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->GetDisplayMode(), 0u);
    EXPECT_EQ(ItemPaths(), std::vector<std::string>{PathOf(running)});
    bool open = false;
    // The last argument is the opposite of the expected value, so a value merely handed back would
    // fail the check. The other preference checks in this test do the same.
    EXPECT_TRUE(Prefs()->GetBool(ZFString("DockOpen"), open, false) && open);
    EXPECT_EQ(sPortMessages, (std::vector<std::pair<int, uint32_t>>{{4242, 0}}));
    EXPECT_EQ(sWindowCalls, std::vector<std::string>{"show"});
    EXPECT_TRUE(sCallouts.empty());

    // Opening an open dock does nothing.
    ZFWidgetDock::OpenDock();
    EXPECT_EQ(ZFWidgetDock::Get(), dock);
    EXPECT_EQ(sPortMessages.size(), 1u);

    ZFWidgetDock::CloseDock();
    EXPECT_EQ(ZFWidgetDock::Get(), nullptr);
    // The window has to be told that it is no longer a dock before Close, because Close deletes
    // it.
    EXPECT_EQ(sWindowCalls, (std::vector<std::string>{"show", "undock", "close"}));
    EXPECT_TRUE(Prefs()->GetBool(ZFString("DockOpen"), open, true) && !open);
    EXPECT_EQ(sPortMessages.back(), (std::pair<int, uint32_t>{4242, 1}));
    // The closed dock no longer follows the engine.
    ZFEngine::Get()->WidgetTerminated(running);
    EXPECT_TRUE(sHeard.empty());

    // Closing a closed dock writes nothing and tells nobody.
    Prefs()->Remove(ZFString("DockOpen"));
    sPortMessages.clear();
    ZFWidgetDock::CloseDock();
    EXPECT_TRUE(Prefs()->GetObject(ZFString("DockOpen")).IsNone());
    EXPECT_TRUE(sPortMessages.empty());

    // "DockOpen" false: the launch leaves it closed. Destroy keeps it true.
    Prefs()->SetBool(ZFString("DockOpen"), false);
    ZFWidgetDock::RestoreOpenState();
    EXPECT_EQ(ZFWidgetDock::Get(), nullptr);
    ZFWidgetDock::OpenDock();
    // CloseDock records that the dock was closed, whereas Destroy leaves the stored value alone,
    // so a dock that was open when the program ended opens again at the next launch.
    ZFWidgetDock::Destroy();
    EXPECT_EQ(ZFWidgetDock::Get(), nullptr);
    EXPECT_TRUE(Prefs()->GetBool(ZFString("DockOpen"), open, false) && open);
}

TEST_F(DockModelTest, FirstRunCalloutOpensWithEveryWidgetOfTheFolder) {
    // Open widgets first in the engine's order, then the folder's other
    // packages; an entry without its package and a non-widget are skipped.
    auto outside = Widget(MakePackage(sHome.Path() + "/Elsewhere", "Outside"), 7001);
    auto clock = Widget(MakePackage(WidgetsFolder(), "Clock"), 7002);
    // Added in the order Outside, Clock, yet the items are expected as Clock, Outside, so the
    // order of adding does not decide.
    ZFEngine::Get()->AddOpenWidget(outside);
    ZFEngine::Get()->AddOpenWidget(clock);
    std::string idle = MakePackage(WidgetsFolder(), "Idle");
    // An entry whose package is gone (a link to nothing).
    fs::create_symlink(sHome.Path() + "/nothing", WidgetsFolder() + "/Gone.widget");
    fs::create_directories(WidgetsFolder() + "/Notes");
    // A callout that is due makes the dock open in mode 1 instead of 0, so the idle package is
    // listed without a call to SetDisplayMode.
    ZFEngine::Get()->SetFirstRunCallout(1, ZFString("Clock"));

    ZFWidgetDock* dock = OpenWithListener();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->GetDisplayMode(), 1u);
    std::vector<std::string> paths = ItemPaths();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], PathOf(clock)); // the engine keeps open widgets by name
    EXPECT_EQ(paths[1], PathOf(outside));
    EXPECT_EQ(paths[2], idle);
    EXPECT_EQ(ZFWidgetDock::ListWidgetFolder(), 3u); // Clock, Idle, Gone
    ASSERT_EQ(sCallouts.size(), 1u);
    EXPECT_EQ(sCallouts[0].side, 1u); // vertical at anchor 3: left
    EXPECT_TRUE(sCallouts[0].frame == ZFRect(0, 100, 90, 400));
    int kind = 0;
    // The callout is used up by opening the dock, so asking again finds none and it is not shown a
    // second time.
    ZFString name;
    EXPECT_FALSE(ZFEngine::Get()->GetFirstRunCallout(kind, name));
}

TEST_F(DockModelTest, AnUnreadableWidgetsFolderListsNothing) {
    fs::remove_all(WidgetsFolder());
    EXPECT_EQ(ZFWidgetDock::ListWidgetFolder(), 0u);
    // A due callout opens the dock in mode 1, so the missing folder is already read during
    // opening.
    ZFEngine::Get()->SetFirstRunCallout(5, ZFString());
    ZFWidgetDock* dock = OpenWithListener();
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->GetItems().empty());
    // The dock is in mode 1, and setting the same mode again does nothing. Going through mode 0
    // makes it list the folder a second time.
    dock->SetDisplayMode(0);
    dock->SetDisplayMode(1);
    EXPECT_TRUE(dock->GetItems().empty());
}

// ---------------------------------------------------------------- events

// A listener that removes another during a round: the removed one is not
// called in that round, and the remover goes on hearing later events.
TEST_F(DockModelTest, AListenerRemovedDuringARoundIsNotCalled) {
    ZFWidgetDock* dock = OpenWithListener();
    ASSERT_NE(dock, nullptr);
    static std::vector<std::string> calls;
    calls.clear();
    struct Pair {
        static void Remover(uint32_t, ZRK::SmartPtr<ZFWidgetDockItem>, void*) {
            calls.push_back("remover");
            ZFWidgetDock::Get()->RemoveListener(&Removed, nullptr);
        }
        static void Removed(uint32_t, ZRK::SmartPtr<ZFWidgetDockItem>, void*) {
            calls.push_back("removed");
        }
    };
    dock->AddListener(&Pair::Remover, nullptr);
    dock->AddListener(&Pair::Removed, nullptr);
    // Two changes make two rounds. In the first, Remover takes off the listener that would be
    // next, so the expected list has "remover" twice and "removed" not at all.
    dock->SetAutoHide(!dock->IsAutoHide());
    dock->SetAutoHide(!dock->IsAutoHide());
    EXPECT_EQ(calls, (std::vector<std::string>{"remover", "remover"}));
    dock->RemoveListener(&Pair::Remover, nullptr);
}

TEST_F(DockModelTest, ModelEventsReachTheListener) {
    auto clock = Widget(MakePackage(WidgetsFolder(), "Clock"), 5001);
    ZFEngine* engine = ZFEngine::Get();
    // Open before the dock is, so its item exists by the time the listener is added and no event 0
    // is heard for it.
    engine->AddOpenWidget(clock);
    std::string idle = MakePackage(WidgetsFolder(), "Idle");
    ZFWidgetDock* dock = OpenWithListener();
    ASSERT_NE(dock, nullptr);
    ASSERT_EQ(dock->GetItems().size(), 1u);
    std::string clockPath = PathOf(clock);

    // A widget from outside the folder starts: a new item.
    auto outside = Widget(MakePackage(sHome.Path() + "/Elsewhere", "Outside"), 5002);
    engine->AddOpenWidget(outside);
    // Its visibility changes; then it ends in mode 0 and loses its item.
    engine->NotifyListeners(ZFEngine::kVisibilityChanged, outside);
    // In mode 0 an item lasts as long as its widget runs, so the listener hears event 1 for it.
    engine->WidgetTerminated(outside);
    // An event for a widget the dock does not list changes nothing.
    engine->NotifyListeners(ZFEngine::kVisibilityChanged, Widget(idle));
    EXPECT_EQ(dock->SetItemVitality(Widget(idle), ZFString("<dock-item/>"), ZFString()), false);

    // Mode 1 adds the idle package; the clock ends and keeps its item,
    // marked as not running, and starts again.
    dock->SetDisplayMode(1);
    engine->WidgetTerminated(clock);
    EXPECT_FALSE(dock->GetItem(clock)->widget->IsRunning());
    // A new object for the same package. Asking with the old object still finds the item, now with
    // pid 5003, so items are matched by their package and not by the object.
    auto again = Widget(clockPath, 5003);
    engine->AddOpenWidget(again);
    EXPECT_EQ(dock->GetItem(clock)->widget->GetProcessID(), 5003);
    dock->SetDisplayMode(1); // unchanged: nothing

    // Settings: unchanged values send nothing.
    dock->SetAnchor(3, 0);
    dock->SetAnchor(3, 1);
    dock->SetAutoHide(false);
    dock->SetAutoHide(true);
    dock->SetAutoHide(false);
    dock->SetAlwaysOnTop(true);
    dock->SetAlwaysOnTop(true);
    dock->SetDisplayID(1);
    dock->SetDisplayID(2);
    // These two calls send a single event 11 between them and leave IsCalloutClear false, as
    // checked below.
    dock->SetCalloutShown(true);
    dock->SetCalloutShown(false);

    const std::string outsidePath = PathOf(outside);
    // By event number: 0 item added, 1 removed, 2 started again, 3 ended but kept, 4 visibility, 5
    // anchor or orientation, 6 automatic hiding, 7 on top, 8 and 9 around a change of mode, 10
    // screen, 11 callout. Event 6 comes twice because the flag went on and off again.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {0, outsidePath}, {4, outsidePath}, {1, outsidePath}, {8, ""},  {0, idle},
        {9, ""},          {3, clockPath},   {2, clockPath},   {5, ""},  {6, ""},
        {6, ""},          {7, ""},          {10, ""},         {11, ""},
    };
    // Must stop the test on a difference, since the loop indexes both lists by the expected
    // length.
    ASSERT_EQ(sHeard.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sHeard[i].event, expected[i].first) << "event " << i;
        EXPECT_EQ(sHeard[i].path, expected[i].second) << "event " << i;
    }

    // What the setters wrote, and the window told to come back into view.
    uint32_t value = 0;
    EXPECT_TRUE(Prefs()->GetInt(ZFString("DockAnchor"), value, 0));
    EXPECT_EQ(value, 3u);
    EXPECT_TRUE(Prefs()->GetInt(ZFString("DockOrient"), value, 0));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(Prefs()->GetInt(ZFString("DockDisplayID"), value, 0));
    EXPECT_EQ(value, 2u);
    bool flag = false;
    EXPECT_TRUE(Prefs()->GetBool(ZFString("DockAlwaysOnTop"), flag, false) && flag);
    EXPECT_TRUE(Prefs()->GetBool(ZFString("DockAutoHide"), flag, true) && !flag);
    // A single "bring" for all the settings above. Changing the on-top flag asks nothing of the
    // window here; the level test below shows where it takes effect.
    EXPECT_EQ(sWindowCalls, (std::vector<std::string>{"show", "bring"}));
    EXPECT_TRUE(dock->IsHorizontal());
    EXPECT_FALSE(dock->IsCalloutClear());

    // Back to mode 0: the idle item goes, a kept one stays although it is
    // not running.
    engine->WidgetTerminated(again);
    // The clock has ended and would leave with the idle item on the way back to mode 0; the flag
    // is what holds it.
    dock->SetItemFlag(clock, true);
    sHeard.clear();
    dock->SetDisplayMode(0);
    // Three events: 8, the removal of the idle item, and 9. Nothing is heard for the kept clock.
    ASSERT_EQ(sHeard.size(), 3u);
    EXPECT_EQ(sHeard[0].event, 8u);
    EXPECT_EQ(sHeard[1].event, 1u);
    EXPECT_EQ(sHeard[1].path, idle);
    EXPECT_EQ(sHeard[2].event, 9u);
    EXPECT_EQ(ItemPaths(), std::vector<std::string>{clockPath});

    // And to mode 1 again: the kept item is not listed twice.
    dock->SetDisplayMode(1);
    // The kept item stays in front and the folder's other package is added behind it.
    EXPECT_EQ(ItemPaths(), (std::vector<std::string>{clockPath, idle}));
}

TEST_F(DockModelTest, AllWidgetsModeAddsTheFolderInPathOrder) {
    // Created as b, a, B, so the order of creation cannot pass for the expected one. The names
    // bWidget and BWidget differ just in case, so the test needs a file system that tells them
    // apart.
    std::string b = MakePackage(WidgetsFolder(), "bWidget");
    std::string a = MakePackage(WidgetsFolder(), "aWidget");
    std::string B = MakePackage(WidgetsFolder(), "BWidget");
    auto open = Widget(a, 6001);
    ZFEngine::Get()->AddOpenWidget(open);
    ZFWidgetDock* dock = OpenWithListener();
    ASSERT_NE(dock, nullptr);
    dock->SetDisplayMode(1);
    // aWidget comes first because it is open. The two from the folder follow by path, where the
    // capital B (66) sorts before the small b (98).
    EXPECT_EQ(ItemPaths(), (std::vector<std::string>{a, B, b}));
}

TEST_F(DockModelTest, HeadsUpLevelAndUpdates) {
    std::string bundle = MakePackage(WidgetsFolder(), "Clock", "com.example.clock");
    auto clock = Widget(bundle, 8001);
    // Puts the package's identifier into the database. The dock asks for updates by identifier, so
    // this must happen before it opens.
    ASSERT_TRUE(ZFWidgetDB::Get()->UpdateWidget(clock));
    sPendingUpdate = ZFWidgetUpdate::Make(clock);
    ZFEngine::Get()->AddOpenWidget(clock);
    ZFWidgetDock* dock = OpenWithListener();
    ASSERT_NE(dock, nullptr);
    // A running widget's item gets the update pending for its identifier.
    EXPECT_EQ(sUpdateAskedFor, "com.example.clock");
    auto item = dock->GetItem(clock);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->update.get(), sPendingUpdate.get());
    dock->ClearItemUpdate(clock);
    EXPECT_EQ(item->update.get(), nullptr);
    // Just the update is passed: the item is found through the widget the update was made for.
    // Comparing pointers shows that the item holds the same record and not a copy.
    dock->SetItemUpdate(sPendingUpdate);
    EXPECT_EQ(item->update.get(), sPendingUpdate.get());
    EXPECT_TRUE(dock->SetItemVitality(clock, ZFString("<dock-item/>"), ZFString("wipe-left")));
    EXPECT_EQ(Text(item->vitalityTransition), "wipe-left");

    sWindowCalls.clear();
    const int32_t normal = ZepWindowLevelForKey(kZepNormalWindowLevelKey);
    const int32_t floating = ZepWindowLevelForKey(kZepFloatingWindowLevelKey);
    // Heads-up gives level 92. Leaving it gives the normal level while the dock is not on top, and
    // the floating one after SetAlwaysOnTop(true), which makes no window call itself. The level is
    // set before the overlay is refreshed in all three steps.
    dock->SetHeadsUpLevel(true);
    dock->SetHeadsUpLevel(false);
    dock->SetAlwaysOnTop(true);
    dock->SetHeadsUpLevel(false);
    EXPECT_EQ(sWindowCalls, (std::vector<std::string>{
                                "level 92", "overlay", "level " + std::to_string(normal), "overlay",
                                "level " + std::to_string(floating), "overlay"}));
    // The levels must keep this order, or the heads-up dock would not lie above an always-on-top
    // one.
    EXPECT_LT(normal, floating);
    EXPECT_LT(floating, 92);
}

// ---------------------------------------------------------------- trash

TEST_F(DockModelTest, TrashingAWidgetMovesItToTheTrashAndForgetsIt) {
    std::string bundle = MakePackage(WidgetsFolder(), "Doomed", "com.example.doomed");
    // A real process stands for the widget's.
    pid_t child = -1;
    const char* argv[] = {"sleep", "60", nullptr};
    // posix_spawnp returns an error number instead of setting errno; 0 means that child holds a
    // valid pid, which the widget is given next.
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    auto widget = Widget(bundle, child);
    ASSERT_TRUE(ZFWidgetDB::Get()->UpdateWidget(widget));
    ZFEngine::Get()->AddOpenWidget(widget);
    ZFWidgetDock* dock = OpenWithListener();
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(dock->GetItem(widget));

    EXPECT_TRUE(dock->MoveWidgetToTrash(widget));
    int status = 0;
    // Blocks until the process has ended and clears it from the process table. If the move did not
    // kill it, this would wait for the sleep to finish, and the check for SIGKILL would then fail.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(fs::exists(bundle));
    // In the trash, whole, with its trash information.
    std::string trash = sHome.Path() + "/data/Trash";
    // The desktop's trash keeps the package itself under files and a note about it under info,
    // both by the package's name.
    EXPECT_TRUE(fs::exists(trash + "/files/Doomed.widget/Contents/Doomed.zep"));
    EXPECT_TRUE(fs::exists(trash + "/info/Doomed.widget.trashinfo"));
    EXPECT_FALSE(dock->GetItem(widget));
    ZFWidgetDBRecord record;
    EXPECT_FALSE(ZFWidgetDB::Get()->FindRecordByPath(widget, record));
    ZFEngine::WidgetList recent;
    ZFEngine::Get()->GetRecentWidgets(recent);
    // A widget that ends normally joins the recent ones; a trashed one must not, because its
    // package is no longer there to open.
    EXPECT_TRUE(recent.empty());

    // A package that cannot be moved is not forgotten.
    std::string gone = MakePackage(WidgetsFolder(), "Gone", "com.example.gone");
    auto missing = Widget(gone);
    ASSERT_TRUE(ZFWidgetDB::Get()->UpdateWidget(missing));
    // The widget is not running, so mode 0 would not list it by itself. The item is added by hand
    // to show that a failed move keeps it.
    dock->AddItem(missing);
    // Removed after the database record and the item were made, so the move has nothing to take
    // and returns false, while both entries must survive.
    fs::remove_all(gone);
    EXPECT_FALSE(dock->MoveWidgetToTrash(missing));
    EXPECT_TRUE(dock->GetItem(missing));
    EXPECT_TRUE(ZFWidgetDB::Get()->FindRecordByPath(missing, record));
}
