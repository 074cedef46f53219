// Widget windows: levels, lock and opacity preferences, focus events, mouse
// and key handlers, and placement and saved geometry over fake displays.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ZFDisplay.h"
#include "ZFWidgetWindow.h"

namespace {

// A preference store in memory.
struct MemoryPrefs : ZFWindowPrefs {
    // A getter returns false for a missing key and leaves the out parameter alone, so an absent
    // value can be told apart from a stored empty one.
    bool GetStringPairs(const ZFString& key, StringPairs& pairs) override {
        auto it = dictionaries.find(key.c_str());
        if (it == dictionaries.end())
            return false;
        pairs = it->second;
        return true;
    }
    void SetStringPairs(const ZFString& key, const StringPairs& pairs) override {
        dictionaries[key.c_str()] = pairs;
    }
    bool GetData(const ZFString& key, std::string& bytes) override {
        auto it = data.find(key.c_str());
        if (it == data.end())
            return false;
        bytes = it->second;
        return true;
    }
    void SetData(const ZFString& key, const std::string& bytes) override {
        data[key.c_str()] = bytes;
    }
    bool GetString(const ZFString& key, ZFString& value) override {
        auto it = strings.find(key.c_str());
        if (it == strings.end())
            return false;
        value = ZFString(it->second.c_str());
        return true;
    }
    void SetBool(const ZFString& key, bool value) override { bools[key.c_str()] = value; }
    // The four kinds of value live in separate maps, so one key can exist in several at once;
    // removal has to clear it from every map to make the key fully absent.
    void Remove(const ZFString& key) override {
        dictionaries.erase(key.c_str());
        data.erase(key.c_str());
        strings.erase(key.c_str());
        bools.erase(key.c_str());
    }

    std::map<std::string, StringPairs> dictionaries;
    std::map<std::string, std::string> data;
    std::map<std::string, std::string> strings;
    std::map<std::string, bool> bools;
};

struct FakeHost : ZFWidgetWindowHost {
    // A test switches a handler on by putting its name in the set. RunWindowHandler logs whatever
    // name it receives without consulting the set, so a run of a handler that was never switched
    // on shows up in the log.
    bool HasWindowHandler(const char* name) override { return handlers.count(name) != 0; }
    bool RunWindowHandler(const char* name, ZFEvent*, bool) override {
        log += std::string(name) + " ";
        return true;
    }
    bool HasWidgetHandler(const char* name) override { return widgetHandlers.count(name) != 0; }
    // The prefix separates a widget event from the window handler of the same name. Every log
    // entry ends in a space, so the order and number of calls can be compared as a single string,
    // trailing space included.
    void FireWidgetEvent(const char* name) override { log += std::string("widget:") + name + " "; }
    bool IsScriptWindowVisible() override { return scriptVisible; }
    bool IsWidgetVisible() override { return widgetVisible; }
    bool GetPreferenceField(const char* key, ZFString& value) override {
        auto it = fields.find(key);
        if (it == fields.end())
            return false;
        value = ZFString(it->second.c_str());
        return true;
    }
    bool RemembersWindowPosition() override { return remembers; }
    // An empty launchPosition means that there is none: the call returns false and leaves name as
    // it was.
    bool GetLaunchPosition(ZFString& name) override {
        if (launchPosition.empty())
            return false;
        name = ZFString(launchPosition.c_str());
        return true;
    }
    bool HasDisplayHistory() override {
        // Only the presence of a key counts, not its value: FirstDisplay stored as false would
        // still be history.
        return prefs.bools.count("FirstDisplay") || prefs.dictionaries.count("WindowGeometries");
    }
    ZFWindowPrefs* GetWindowPrefs() override { return &prefs; }
    uint32_t GetCompatibilityFlags() override { return 0x800; }

    std::set<std::string> handlers, widgetHandlers;
    std::map<std::string, std::string> fields;
    std::string log;
    std::string launchPosition;
    bool scriptVisible = true, widgetVisible = true, remembers = true;
    MemoryPrefs prefs;
};

// The constructor is protected, so tests get windows through Make, which returns them named and
// 100 by 50. The expected origins below depend on that size. Tests end a window's life with Close,
// never with delete.
class TestWidgetWindow : public ZFWidgetWindow {
public:
    static TestWidgetWindow* Make(FakeHost* host, const char* name, bool main) {
        auto* w = new TestWidgetWindow(host);
        w->CreateNativeWindow();
        w->SetName(ZFString(name));
        w->SetIsMainWindow(main);
        w->SetWidth(100);
        w->SetHeight(50);
        return w;
    }
    bool controlShift = false;

protected:
    explicit TestWidgetWindow(FakeHost* host) : ZFWidgetWindow(host) {}
    // Replaces the real keyboard state, so that a test decides whether the keys are held.
    bool ControlShiftHeld() override { return controlShift; }
};

// The cast is unchecked: it holds only while the native window behind the given window is a
// ZepHeadlessWindow.
ZepHeadlessWindow* Headless(ZFWindow* window) {
    return static_cast<ZepHeadlessWindow*>(window->GetNativeWindow());
}

// The provider is set for ZFDisplay as a whole, so it applies to every window, and a test may call
// this again to change the displays in mid-run.
void UseDisplays(std::vector<ZFFixedDisplayProvider::Display> displays, const ZFRect& workArea) {
    ZFDisplay::SetProvider(
        std::make_unique<ZFFixedDisplayProvider>(std::move(displays), workArea, 20.0f));
}

struct WidgetWindowTest : ::testing::Test {
    // The default is one 1280x800 display whose work area starts 20 below its top and reaches its
    // bottom edge: 20 + 780 = 800.
    void SetUp() override { UseDisplays({{1, ZFRect(0, 0, 1280, 800)}}, ZFRect(0, 20, 1280, 780)); }
    void TearDown() override {
        // Windows are closed while the fake displays are still installed; the provider is dropped
        // afterwards so that it does not carry over into the next test.
        for (ZFWindow* w : windows)
            w->Close();
        ZFDisplay::SetProvider(nullptr);
    }
    TestWidgetWindow* Make(const char* name = "main", bool main = true) {
        auto* w = TestWidgetWindow::Make(&host, name, main);
        windows.push_back(w);
        return w;
    }
    FakeHost host;
    std::vector<ZFWindow*> windows;
};

TEST_F(WidgetWindowTest, LevelCodesSetLevelAndClickThrough) {
    TestWidgetWindow* w = Make();
    struct Case {
        int32_t code, stored, level;
        bool clickThrough;
    } cases[] = {
        {1, 1, ZepWindowLevelForKey(kZepDesktopIconWindowLevelKey) - 1, true},
        {2, 2, ZepWindowLevelForKey(kZepBackstopMenuLevelKey), false},
        {4, 4, ZepWindowLevelForKey(kZepFloatingWindowLevelKey), false},
        {0, 3, ZepWindowLevelForKey(kZepNormalWindowLevelKey), false},
        {1, 1, ZepWindowLevelForKey(kZepDesktopIconWindowLevelKey) - 1, true},
    };
    // One window goes through all the cases, so each starts from the previous level. The last case
    // repeats code 1 to check that click-through comes back after being off, and it leaves the
    // window in the state that the reveal-all checks below start from.
    for (const Case& c : cases) {
        EXPECT_EQ(w->SetWindowLevel(c.code), c.stored);
        EXPECT_EQ(w->GetLevel(), c.level) << c.code;
        EXPECT_EQ(w->IsClickThrough(), c.clickThrough) << c.code;
    }
    // Reveal-all: click-through off, above the backdrop; click-through
    // requests are ignored; leaving re-applies the desktop level.
    w->SetInHeadsUpMode(true);
    EXPECT_FALSE(w->IsClickThrough());
    EXPECT_EQ(w->GetLevel(), ZFWidgetWindow::kHeadsUpLevel);
    EXPECT_TRUE(w->IsDraggable());
    w->SetClickThrough(true);
    EXPECT_FALSE(w->IsClickThrough());
    w->SetInHeadsUpMode(false);
    EXPECT_TRUE(w->IsClickThrough());
    EXPECT_EQ(w->GetLevel(), ZepWindowLevelForKey(kZepDesktopIconWindowLevelKey) - 1);
}

TEST_F(WidgetWindowTest, LockAndOpacityFollowThePreferences) {
    TestWidgetWindow* w = Make();
    w->SetUseLockPreference(true);
    EXPECT_TRUE(w->IsDraggable()); // no field: not locked
    // The preference arrives as text. RefreshLocked follows the change so that the window takes up
    // the new value.
    host.fields["zephyrantineLockWindowPosition"] = "true";
    w->RefreshLocked();
    EXPECT_FALSE(w->IsDraggable());
    // Reveal-all overrides the lock: the window can be dragged although the field still says true.
    w->SetInHeadsUpMode(true);
    EXPECT_TRUE(w->IsDraggable());
    w->SetInHeadsUpMode(false);

    w->SetOpacity(200);
    w->SetUseOpacityPreference(true);
    EXPECT_EQ(w->GetOpacity(), 200);
    // The preference scales the window's own opacity and does not replace it: 200 * 128 / 255 is
    // about 100.4, which is reported as 100. Without the field, the 200 above stayed whole.
    host.fields["zephyrantineWindowOpacity"] = "128";
    w->RefreshOpacity();
    EXPECT_EQ(w->GetOpacity(), 100);
    // The native window takes alpha from 0 to 1, so 100 must arrive as 100 / 255, about 0.39. The
    // last recorded alpha is the one in force.
    EXPECT_FLOAT_EQ(Headless(w)->fAlphas.back(), 100 / 255.0f);

    // Reveal-all shows a window whose widget is hidden, but not one hidden by its script: the
    // final check fails to show even though reveal-all is still on.
    host.widgetVisible = false;
    EXPECT_FALSE(w->CanShow());
    w->SetInHeadsUpMode(true);
    EXPECT_TRUE(w->CanShow());
    host.scriptVisible = false;
    EXPECT_FALSE(w->CanShow());
}

TEST_F(WidgetWindowTest, WidgetSeesOneGainAndOneLossAcrossItsWindows) {
    host.handlers = {"onGainFocus", "onLoseFocus"};
    TestWidgetWindow* a = Make("a", true);
    TestWidgetWindow* b = Make("b", false);
    // The widget's gain comes before the window's own handler, and its loss comes after it, so the
    // widget's events enclose those of its windows. With a resigned before b becomes main, the
    // widget sees two full rounds.
    a->BecameMain();
    a->ResignedMain();
    // The window system may repeat a state: nothing runs twice.
    a->ResignedMain();
    b->BecameMain();
    b->BecameMain();
    b->ResignedMain();
    EXPECT_EQ(host.log, "widget:onGainFocus onGainFocus onLoseFocus widget:onLoseFocus "
                        "widget:onGainFocus onGainFocus onLoseFocus widget:onLoseFocus ");
    host.log.clear();
    // Switching while the other stays main fires no widget event.
    a->BecameMain();
    // Here b becomes main before a resigns, so the number of main windows goes 1, 2, 1, 0. The
    // widget hears only the step up from 0 and the step down to 0.
    b->BecameMain();
    a->ResignedMain();
    b->ResignedMain();
    EXPECT_EQ(host.log, "widget:onGainFocus onGainFocus onGainFocus onLoseFocus onLoseFocus "
                        "widget:onLoseFocus ");
    // The count is shared by all widget windows, so a value left above zero would suppress the
    // widget's gain event in later tests.
    EXPECT_EQ(ZFWidgetWindow::GetMainWindowCount(), 0);
}

TEST_F(WidgetWindowTest, WindowHandlersTakeWhatNoViewTakes) {
    TestWidgetWindow* w = Make();
    host.handlers = {"onMouseDown", "onKeyDown", "onTextInput", "onKeyUp"};
    EXPECT_TRUE(w->MouseDown(ZFPoint(5, 5), ZFPoint(5, 5)));
    ZFEvent key(ZFEvent::kKeyDown);
    w->HandleKeyDown(key);
    w->HandleTextInput(key);
    w->HandleKeyUp(key);
    w->MouseUp(ZFPoint(5, 5), ZFPoint(5, 5)); // no onMouseUp: nothing runs
    EXPECT_EQ(host.log, "onMouseDown onKeyDown onTextInput onKeyUp ");
    host.log.clear();
    // A multi-click handler on the widget object alone makes the window take them.
    host.widgetHandlers = {"onMultiClick"};
    host.handlers = {"onMultiClick"};
    ZFEvent press(ZFEvent::kMouseDown, ZFPoint(5, 5), ZFPoint(5, 5));
    press.fClickCount = 2;
    // A press and a release with a click count of 2 must give one onMultiClick between them, not
    // one each.
    EXPECT_TRUE(w->RouteMouse(press, ZFWindow::kRoutePress));
    ZFEvent release(ZFEvent::kMouseUp, ZFPoint(5, 5), ZFPoint(5, 5));
    release.fClickCount = 2;
    w->RouteMouse(release, ZFWindow::kRouteRelease);
    EXPECT_EQ(host.log, "onMultiClick ");
}

// Named cells keep 20 from the outer edges, while a middle cell centres the window: (426 - 100) /
// 2 = 163 across and (260 - 50) / 2 = 105 down. A column is 1280 / 3 cut to 426, so the right
// column ends at 1278, not 1280, and bottom-right starts at 1278 - 100 - 20 = 1158.
TEST_F(WidgetWindowTest, PlacementsPutTheWindowByName) {
    TestWidgetWindow* w = Make();
    // Usable area 0,20 1280x780: columns 426 wide, rows 260 high.
    struct Case {
        const char* name;
        int32_t code;
        ZFPoint origin;
    } cases[] = {
        {"top-left", 2, ZFPoint(20, 40)},
        {"Middle-Center", 6, ZFPoint(426 + 163, 20 + 260 + 105)},
        {"BOTTOM-RIGHT", 10, ZFPoint(1278 - 120, 20 + 780 - 70)},
        {"alert", 0, ZFPoint(590, 263)},
        {"nowhere", 0, ZFPoint(590, 263)},
    };
    // Names match in any letter case. An unknown name gets code 0 and the same spot as alert:
    // centred across, (1280 - 100) / 2 = 590, and a third of the free height down, 20 + (780 - 50)
    // / 3, which is 263 without its fraction.
    for (const Case& c : cases) {
        w->SetPlacement(ZFString(c.name));
        EXPECT_EQ(w->GetPlacement(), c.code) << c.name;
        w->PlaceByPlacement(ZRK::SmartPtr<ZFDisplay>());
        EXPECT_EQ(w->GetFrame().origin, c.origin) << c.name;
    }
}

// A window close to a side edge of a vanished display keeps its distance to that edge: 1290 - 1280
// = 10 on the left, and 2560 - 2550 = 10 on the right, giving 1280 - 10 - 100 = 1170. Elsewhere
// the share of the display is kept: 600 of 1000 becomes 0.6 * 1280 = 768. Vertically, 400 of 800
// becomes half of the usable 780 plus its top of 20, which is 410.
TEST_F(WidgetWindowTest, SavedPositionsFitTheDisplaysThereAreNow) {
    struct Case {
        const char* what;
        ZFRect savedDisplay, savedFrame;
        bool restored;
        ZFPoint origin;
    } cases[] = {
        {"same display", ZFRect(0, 0, 1280, 800), ZFRect(300, 200, 100, 50), true,
         ZFPoint(300, 200)},
        {"gone display, near the left edge", ZFRect(1280, 0, 1280, 800), ZFRect(1290, 400, 100, 50),
         true, ZFPoint(10, 410)},
        {"gone display, 60 % across", ZFRect(1280, 0, 1000, 800), ZFRect(1880, 400, 100, 50), true,
         ZFPoint(768, 410)},
        {"gone display, near the right edge", ZFRect(1280, 0, 1280, 800),
         ZFRect(2450, 400, 100, 50), true, ZFPoint(1170, 410)},
        {"too large to fit", ZFRect(1280, 0, 3000, 2000), ZFRect(1300, 100, 1250, 50), false,
         ZFPoint(-7, -7)},
    };
    for (const Case& c : cases) {
        FakeHost h;
        auto* w = TestWidgetWindow::Make(&h, "w", true);
        windows.push_back(w);
        if (std::string(c.what) == "too large to fit")
            w->SetWidth(1250);
        // No restored case ends at this origin, so a window still there was not moved by
        // RestorePosition.
        w->SetTopLeft(-7, -7);
        std::string data;
        // A stored rectangle is four 32-bit integers in the order top, left, bottom, right: edges,
        // not a size. A record is the display's rectangle followed by the window's, 32 bytes in
        // all.
        auto put = [&](const ZFRect& r) {
            int32_t v[4] = {static_cast<int32_t>(r.origin.y), static_cast<int32_t>(r.origin.x),
                            static_cast<int32_t>(r.origin.y + r.size.height),
                            static_cast<int32_t>(r.origin.x + r.size.width)};
            data.append(reinterpret_cast<const char*>(v), sizeof v);
        };
        put(c.savedDisplay);
        put(c.savedFrame);
        // The key ends in the window's name, so it must match the "w" given to Make.
        h.prefs.data["WindowPositions-w"] = data;
        w->RestorePosition();
        EXPECT_EQ(w->GetFrame().origin, c.origin) << c.what;
    }
}

TEST_F(WidgetWindowTest, ControlShiftSkipsSavedPositions) {
    TestWidgetWindow* w = Make("w", true);
    w->SetTopLeft(5, 5);
    host.prefs.strings["WindowFrame"] = "{{300, 200}, {100, 50}}";
    w->controlShift = true;
    w->RestorePosition();
    EXPECT_EQ(w->GetFrame().origin, ZFPoint(5, 5));
    // The second window shares the host and its saved frame but does not hold the keys. Its move
    // to 300,200 shows that the frame was usable, so the keys alone kept the first window at 5,5.
    TestWidgetWindow* v = Make("w", true);
    v->RestorePosition();
    EXPECT_EQ(v->GetFrame().origin, ZFPoint(300, 200));
}

TEST_F(WidgetWindowTest, FirstDisplayRunsOnceAndNeverLandsUnderAnEmptyKey) {
    host.handlers = {"onFirstDisplay"};
    TestWidgetWindow* w = Make("main", true);
    w->RestoreGeometry();
    EXPECT_EQ(host.log, "onFirstDisplay ");
    EXPECT_TRUE(host.prefs.bools["FirstDisplay"]);
    // Never placed: centred on the main display, one third down.
    EXPECT_EQ(w->GetFrame().origin, ZFPoint(590, 250));
    w->RestoreGeometry(); // once per window
    // A new window on the same host finds the stored FirstDisplay key, so the handler does not run
    // for it either.
    TestWidgetWindow* again = Make("main", true);
    again->RestoreGeometry();
    EXPECT_EQ(host.log, "onFirstDisplay ");

    FakeHost other;
    // Keys are built from the window's name. With an empty name nothing may be written, neither
    // the first-display mark nor, after the offset is changed, any position or geometry.
    auto* unnamed = TestWidgetWindow::Make(&other, "", false);
    windows.push_back(unnamed);
    unnamed->RestoreGeometry();
    EXPECT_TRUE(other.prefs.bools.empty());
    unnamed->SetHOffset(10);
    unnamed->SaveGeometry();
    EXPECT_TRUE(other.prefs.data.empty());
    EXPECT_TRUE(other.prefs.dictionaries.empty());
}

TEST_F(WidgetWindowTest, LaunchPositionWinsOverSavedOnes) {
    // Without a launch position this window would land at 590,250, as a first display does; 20,40
    // is the top-left placement.
    host.launchPosition = "top-left";
    TestWidgetWindow* w = Make();
    w->RestoreGeometry();
    EXPECT_EQ(w->GetFrame().origin, ZFPoint(20, 40));
}

TEST_F(WidgetWindowTest, SavingAndLoadingTwiceGivesTheSameMemory) {
    UseDisplays({{1, ZFRect(0, 0, 1280, 800)}, {2, ZFRect(1280, 0, 1024, 768)}},
                ZFRect(0, 20, 1280, 780));
    TestWidgetWindow* w = Make("w", true);
    w->RestoreGeometry();
    w->SetFrame(ZFRect(1400, 100, 100, 50)); // on the second display
    w->SetFrame(ZFRect(200, 300, 100, 50));  // and back on the first
    // The window remembers one position per display it has been on, not one per move.
    ASSERT_EQ(w->GetPositions().size(), 2u);
    // The key is the bounds of the whole desktop, 1280 + 1024 = 2304 wide and 800 high. The stored
    // frame measures y from the bottom, so 650 loads as 800 - 650 - 50 = 100 from the top.
    host.prefs.dictionaries["WindowGeometries"] = {
        {ZFString("{{0, 0}, {2304, 800}}"), ZFString("{{40, 650}, {100, 50}}")}};
    // Loading replaces what the window remembers: the two positions above were never saved, so
    // they are gone.
    w->LoadGeometry();
    ASSERT_EQ(w->GetPositions().size(), 0u); // nothing was saved yet
    ASSERT_EQ(w->GetGeometries().size(), 1u);
    EXPECT_EQ(w->GetGeometries()[0].frame, ZFRect(40, 100, 100, 50));
    // The desktop is the same: the geometry is used (and consumed).
    EXPECT_TRUE(w->RestoreSavedGeometry(ZRK::SmartPtr<ZFDisplay>()));
    EXPECT_EQ(w->GetFrame().origin, ZFPoint(40, 100));
    w->SetFrame(ZFRect(1400, 100, 100, 50));
    w->SaveGeometry();
    // These are copies, because the second SaveGeometry writes to the same maps and the comparison
    // needs the values from the first.
    auto data = host.prefs.data["WindowPositions-w"];
    auto dict = host.prefs.dictionaries;
    w->LoadGeometry();
    auto positions = w->GetPositions();
    w->SaveGeometry();
    w->LoadGeometry();
    EXPECT_EQ(host.prefs.data["WindowPositions-w"], data);
    EXPECT_EQ(host.prefs.dictionaries, dict);
    ASSERT_EQ(w->GetPositions().size(), positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        EXPECT_EQ(w->GetPositions()[i].bounds, positions[i].bounds);
        EXPECT_EQ(w->GetPositions()[i].frame, positions[i].frame);
    }
    EXPECT_EQ(positions.back().bounds, ZFRect(1280, 0, 1024, 768));
    EXPECT_EQ(positions.back().frame, ZFRect(1400, 100, 100, 50));
}

TEST_F(WidgetWindowTest, DamagedStoredValuesCountAsAbsent) {
    TestWidgetWindow* w = Make("w", true);
    // Three bytes are far short of a 32-byte record, so the whole value is ignored.
    host.prefs.data["WindowPositions-w"] = std::string("\x01\x02\x03", 3); // short record
    host.prefs.dictionaries["WindowGeometries"] = {{ZFString("{{0, 0}}"), ZFString("junk")}};
    w->LoadGeometry();
    EXPECT_TRUE(w->GetPositions().empty());
    EXPECT_TRUE(w->GetGeometries().empty());
    EXPECT_FALSE(w->RestoreSavedGeometry(ZRK::SmartPtr<ZFDisplay>()));
    ZFRect r;
    // A size with one number is refused, not filled in with zero.
    EXPECT_FALSE(ZFRectFromText(ZFString("{{1, 2}, {3}}"), r));
    // Fractions and negative coordinates must survive the trip through text.
    EXPECT_TRUE(ZFRectFromText(ZFRectToText(ZFRect(1.5f, -2, 300, 40)), r));
    EXPECT_EQ(r, ZFRect(1.5f, -2, 300, 40));
}

} // namespace
