// Menus, levels, wheel deltas, drag clamping and drop data without a display.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <glib.h>

#include "ZFEvent.h"
#include "ZepMenuModel.h"
#include "ZepWindow.h"

namespace {

ZRK::SmartPtr<ZFMenuItem> Item(const char* title, bool enabled = true, bool checked = false) {
    ZRK::SmartPtr<ZFMenuItem> item = ZFMenuItem::Make();
    item->SetTitle(title);
    item->SetEnabled(enabled);
    item->SetChecked(checked);
    return item;
}

std::string Titles(const ZepMenuEntries& entries) {
    std::string out;
    for (const ZepMenuEntry& e : entries) {
        if (!out.empty())
            out += "|";
        out += e.kind == ZepMenuEntry::kSeparator ? "-" : e.title.c_str();
        if (e.tag == kZepDynamicMenuTag)
            out += "*";
    }
    return out;
}

// The widget runtime as the context menu sees it.
class FakeServices : public ZepWidgetServices {
public:
    bool HasWidgetContext() override { return true; }
    bool IsController() override { return controller; }
    bool IsInHeadsUpMode() override { return headsUp; }
    ZFString GetLocalizedString(const ZFString& key) override {
        auto it = strings.find(key.c_str());
        return it == strings.end() ? key : ZFString(it->second.c_str());
    }
    bool HasAboutBox() override { return aboutBox; }
    ZFString GetMainWindowTitle() override { return ZFString(mainTitle.c_str()); }
    int32_t CountVisiblePreferenceFields() override { return prefFields; }
    ZFString GetBundleName() override { return ZFString(bundle.c_str()); }
    bool GetBoolDefault(const ZFString& key) override { return key == defaultKey.c_str(); }
    bool RunWindowHandler(const char* name) override {
        handlers.push_back(name);
        return true;
    }
    bool RunKeyHandler(const char*, const ZFEvent&) override { return true; }
    std::vector<ZRK::SmartPtr<ZFMenuItem>> GetWindowContextMenuItems() override {
        return scriptItems;
    }
    void ShowAboutBox() override {}
    void CloseAboutBox() override {}
    void ShowWidgetPreferences() override {}
    void HideWidget() override {}
    void Terminate() override {}

    bool controller = false;
    bool headsUp = false;
    bool aboutBox = false;
    std::string mainTitle;
    int32_t prefFields = 0;
    std::string bundle = "Tessellar";
    std::string defaultKey;
    std::map<std::string, std::string> strings;
    std::vector<std::string> handlers;
    std::vector<ZRK::SmartPtr<ZFMenuItem>> scriptItems;
};

void CountUpdate(ZFMenuItem* item, void* context) {
    ++*static_cast<int*>(context);
    item->SetTitle("Updated");
}

} // namespace

TEST(MenuModel, ItemsBecomeEntriesSeparatorsAndSubmenus) {
    int updates = 0;
    auto updated = Item("Before");
    updated->SetUpdateHandler(&CountUpdate, &updates);
    auto parent = Item("More", false, true);
    parent->AppendChild(Item("-"));
    parent->AppendChild(Item("Deep", false, true));
    std::vector<ZRK::SmartPtr<ZFMenuItem>> items{Item("Plain"), Item("-"), Item("(-"),
                                                 Item(""),      updated,   parent};
    ZepMenuEntries entries = ZepDescribeMenuItems(items);
    EXPECT_EQ(Titles(entries), "Plain|-|-|Updated|More");
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(entries[0].action, ZepMenuEntry::kMenuItem);
    EXPECT_EQ(entries[0].item.get(), items[0].get());
    // A submenu entry takes neither checked nor enabled state; its children do.
    const ZepMenuEntry& sub = entries[4];
    EXPECT_EQ(sub.kind, ZepMenuEntry::kSubmenu);
    EXPECT_TRUE(sub.enabled);
    EXPECT_FALSE(sub.checked);
    EXPECT_EQ(sub.action, ZepMenuEntry::kNoAction);
    ASSERT_EQ(sub.submenu.size(), 2u);
    EXPECT_EQ(sub.submenu[0].kind, ZepMenuEntry::kSeparator);
    EXPECT_FALSE(sub.submenu[1].enabled);
    EXPECT_TRUE(sub.submenu[1].checked);
}

TEST(MenuModel, ItemAttributesAndSelection) {
    auto item = ZFMenuItem::Make();
    item->SetAttribute("Title", "Reload");
    item->SetAttribute("checked", "YES");
    item->SetAttribute("enabled", "off");
    item->SetAttribute("other", "x");
    EXPECT_EQ(std::string(item->GetTitle().c_str()), "Reload");
    EXPECT_TRUE(item->IsChecked());
    EXPECT_FALSE(item->IsEnabled());
    int selected = 0;
    item->SetHandler(&CountUpdate, &selected);
    item->Selected();
    EXPECT_EQ(selected, 1);
    // Only menu items (and comments) go below a menu item.
    EXPECT_EQ(item->AppendChild(ZFXMLElementNode::Make("div")) == 0, false);
    EXPECT_FALSE(item->HasChildItems());
    EXPECT_TRUE(ZFMenuItem::MakeSeparator()->IsSeparator());
}

TEST(MenuModel, WidgetMenuFixedItems) {
    FakeServices s;
    s.strings = {{"About %s", "About %s (%s)"}};
    EXPECT_EQ(Titles(ZepDescribeWidgetMenu(s)), "-|Hide Widget|Close Widget");

    s.aboutBox = true;
    s.mainTitle = "Clock";
    s.prefFields = 2;
    s.defaultKey = "Tesseous"; // "Tessellar" without its last four characters, then "ous"
    ZepMenuEntries menu = ZepDescribeWidgetMenu(s);
    EXPECT_EQ(
        Titles(menu),
        "About Clock (Clock)|-|Widget Preferences...|Snapshot Widget|-|Hide Widget|Close Widget");
    EXPECT_EQ(menu[0].action, ZepMenuEntry::kAbout);
    EXPECT_EQ(menu[3].action, ZepMenuEntry::kSnapshot);

    // Heads-up mode has no hide item; an empty title leaves the placeholder empty.
    s.headsUp = true;
    s.mainTitle = "";
    EXPECT_EQ(Titles(ZepDescribeWidgetMenu(s)),
              "About  ()|-|Widget Preferences...|Snapshot Widget|-|Close Widget");

    s.controller = true;
    EXPECT_TRUE(ZepDescribeWidgetMenu(s).empty());
}

TEST(MenuModel, SnapshotKeyNeedsMoreThanFourCharacters) {
    EXPECT_EQ(std::string(ZepSnapshotDefaultKey("Tessellar").c_str()), "Tesseous");
    EXPECT_EQ(std::string(ZepSnapshotDefaultKey("Abcd").c_str()), "");
    EXPECT_EQ(std::string(ZepSnapshotDefaultKey("Ab").c_str()), "");
    EXPECT_EQ(std::string(ZepSnapshotDefaultKey("Zéphyr").c_str()), "Zéous");
}

TEST(MenuModel, DynamicItemsReplacedOnEveryOpening) {
    FakeServices s;
    ZepMenuEntries menu = ZepDescribeWidgetMenu(s);
    auto sub = Item("Sub");
    sub->AppendChild(Item("Child"));
    ZepInsertDynamicMenuItems(menu, s, {Item("View"), sub});
    EXPECT_EQ(Titles(menu), "-|View*|Sub*|-*|Hide Widget|Close Widget");
    EXPECT_EQ(menu[2].submenu[0].tag, kZepDynamicMenuTag);
    // Opening again does not pile items up.
    ZepInsertDynamicMenuItems(menu, s, {Item("Other")});
    EXPECT_EQ(Titles(menu), "-|Other*|-*|Hide Widget|Close Widget");
    ZepInsertDynamicMenuItems(menu, s, {});
    EXPECT_EQ(Titles(menu), "-|Hide Widget|Close Widget");

    s.headsUp = true;
    menu = ZepDescribeWidgetMenu(s);
    ZepInsertDynamicMenuItems(menu, s, {Item("View")});
    EXPECT_EQ(Titles(menu), "-|View*|-*|Close Widget");
}

TEST(WindowLevels, CodesMapToLevelsAndDesktopState) {
    int32_t normal = ZepWindowLevelForKey(kZepNormalWindowLevelKey);
    struct Case {
        int32_t code;
        bool below, above, skip;
    } cases[] = {
        {1, true, false, true},   // desktop
        {2, true, false, false},  // below
        {3, false, false, false}, // normal
        {4, false, true, false},  // topmost
        {9, false, false, false}, // unknown: normal
    };
    for (const Case& c : cases) {
        int32_t level = ZepLevelForLevelCode(c.code);
        ZepLevelState state = ZepLevelStateFor(level);
        EXPECT_EQ(state.keepBelow, c.below) << c.code;
        EXPECT_EQ(state.keepAbove, c.above) << c.code;
        EXPECT_EQ(state.skipTaskbar, c.skip) << c.code;
        EXPECT_FALSE(state.raise) << c.code;
    }
    EXPECT_EQ(ZepLevelForLevelCode(3), normal);
    EXPECT_LT(ZepLevelForLevelCode(1), ZepLevelForLevelCode(2));
    // The reveal-all mode lifts every ordinary level above the rest.
    EXPECT_EQ(ZepHeadsUpLevel(3, true), 96);
    EXPECT_EQ(ZepHeadsUpLevel(100, true), 100);
    EXPECT_EQ(ZepHeadsUpLevel(3, false), 3);
    EXPECT_TRUE(ZepLevelStateFor(ZepHeadsUpLevel(normal, true)).raise);
    EXPECT_TRUE(ZepLevelStateFor(kZepHeadsUpPanelLevel).keepAbove);
}

TEST(WindowInput, WheelDeltasTruncateTowardZero) {
    EXPECT_EQ(ZepWheelDelta(0.9), 0);
    EXPECT_EQ(ZepWheelDelta(0.5), 0);
    EXPECT_EQ(ZepWheelDelta(-3.7), -3);
    EXPECT_EQ(ZepWheelDelta(2.0), 2);
    EXPECT_EQ(ZepWheelDelta(1e9), 32767);
    EXPECT_EQ(ZepWheelDelta(-1e9), -32768);
}

TEST(WindowDrag, ClampKeepsAnEdgeInsideTheInsetWorkArea) {
    // One 1280x1024 screen with a 24-point panel at the top and 40 at the bottom.
    std::vector<ZepScreenArea> one{{ZFRect(0, 0, 1280, 1024), ZFRect(0, 24, 1280, 960)}};
    ZFRect work = one[0].workArea;
    ZFSize size(100, 80);
    ZFPoint delta(10, 10);
    struct Case {
        ZFPoint mouse;
        ZFPoint origin;
    } cases[] = {
        {ZFPoint(500, 500), ZFPoint(490, 490)},   // inside: no clamp
        {ZFPoint(1279, 500), ZFPoint(1269, 490)}, // partly off the right: still meets
        {ZFPoint(20, 20), ZFPoint(10, 10)},       // over the top panel, still meets
        {ZFPoint(1279, 1023),
         ZFPoint(1269, 1013)}, // past the work area, but the first screen reaches its frame bottom
    };
    for (const Case& c : cases) {
        ZFPoint o = ZepClampDragOrigin(c.mouse, delta, size, work, one);
        EXPECT_EQ(o.x, c.origin.x) << c.mouse.x << "," << c.mouse.y;
        EXPECT_EQ(o.y, c.origin.y) << c.mouse.x << "," << c.mouse.y;
    }
    // Entirely off to the left and above, a big delta: an edge stays inside.
    ZFPoint o = ZepClampDragOrigin(ZFPoint(2, 20), ZFPoint(99, 79), size, work, one);
    EXPECT_EQ(o.x, 5 - 100); // right edge on the inset left edge
    EXPECT_EQ(o.y, 29 - 80); // bottom edge on the inset top edge
    // Entirely off to the right.
    o = ZepClampDragOrigin(ZFPoint(1279, 500), ZFPoint(-10, 10), size, work, one);
    EXPECT_EQ(o.x, 1275);

    // A second screen that is not the first keeps the bottom of its work area.
    std::vector<ZepScreenArea> two{one[0], {ZFRect(1280, 0, 800, 600), ZFRect(1280, 0, 800, 560)}};
    o = ZepClampDragOrigin(ZFPoint(1500, 590), ZFPoint(10, -300), size, two[1].workArea, two);
    EXPECT_EQ(o.y, 555);
    // A pointer on no screen leaves the origin alone.
    o = ZepClampDragOrigin(ZFPoint(-500, -500), delta, size, work, one);
    EXPECT_EQ(o.x, -510);
}

TEST(DragData, FilesUrlsAndText) {
    ZFString text("hello");
    ZepFillDragData({"file:///home/user/a%20b.txt", "file:///home/user/c"}, &text);
    ZFDragData& d = ZFDragData::Get();
    EXPECT_EQ(d.kind, ZFDragData::kFileNames);
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(std::string(d.items[0].c_str()), "/home/user/a b.txt");
    EXPECT_EQ(std::string(d.items[1].c_str()), "/home/user/c");

    ZepFillDragData({"https://example.org/one", "https://example.org/two"}, nullptr);
    EXPECT_EQ(d.kind, ZFDragData::kURLs);
    ASSERT_EQ(d.items.size(), 1u);
    EXPECT_EQ(std::string(d.items[0].c_str()), "https://example.org/one");

    ZepFillDragData({}, &text);
    EXPECT_EQ(d.kind, ZFDragData::kText);
    EXPECT_EQ(std::string(d.items[0].c_str()), "hello");

    ZepFillDragData({}, nullptr);
    EXPECT_EQ(d.kind, ZFDragData::kNone);
    EXPECT_TRUE(d.items.empty());
}

TEST(DragData, OnlyFilesOfThisMachineAreFileNames) {
    std::string here = std::string("file://") + g_get_host_name() + "/home/user/mine";
    struct Case {
        std::vector<std::string> uris;
        int kind;
        std::string first;
    } cases[] = {
        {{"file://localhost/home/user/a", "file:///home/user/b"},
         ZFDragData::kFileNames,
         "/home/user/a"},
        {{here}, ZFDragData::kFileNames, "/home/user/mine"},
        // Another host's file is not the local file of the same path.
        {{"file://elsewhere.example/etc/passwd"},
         ZFDragData::kURLs,
         "file://elsewhere.example/etc/passwd"},
        {{"file:///home/user/a", "file://elsewhere.example/home/user/b"},
         ZFDragData::kURLs,
         "file:///home/user/a"},
        // A name that is not UTF-8 cannot be a file name here: the URI stays.
        {{"file:///home/user/%FF%FE"}, ZFDragData::kURLs, "file:///home/user/%FF%FE"},
        {{"file:///home/user/%C3%A9t%C3%A9"},
         ZFDragData::kFileNames,
         "/home/user/\xc3\xa9t\xc3\xa9"},
        {{"file:relative"}, ZFDragData::kURLs, "file:relative"},
    };
    for (const Case& c : cases) {
        std::vector<ZFString> uris;
        for (const std::string& u : c.uris)
            uris.emplace_back(u.c_str());
        ZepFillDragData(uris, nullptr);
        ZFDragData& d = ZFDragData::Get();
        EXPECT_EQ(d.kind, c.kind) << c.uris[0];
        ASSERT_FALSE(d.items.empty()) << c.uris[0];
        EXPECT_EQ(std::string(d.items[0].c_str()), c.first) << c.uris[0];
    }
}

TEST(DragData, UriListsFromOtherProgramsAreTakenApartSafely) {
    // Comments, blank lines and CR LF endings; bytes left unescaped by the
    // sender (not UTF-8 either) come out escaped instead of breaking the drop.
    std::vector<ZFString> uris = ZepURIsFromList(
        "# a comment\r\nfile:///home/user/one\r\n\r\nfile:///home/user/t\xffo w\r\n");
    ASSERT_EQ(uris.size(), 2u);
    EXPECT_EQ(std::string(uris[0].c_str()), "file:///home/user/one");
    EXPECT_EQ(std::string(uris[1].c_str()), "file:///home/user/t%FFo%20w");
    EXPECT_TRUE(ZepURIsFromList("").empty());
    EXPECT_TRUE(ZepURIsFromList(nullptr).empty());

    // A long list stays whole and in order.
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "file:///home/user/f" + std::to_string(i) + "\r\n";
    uris = ZepURIsFromList(many.c_str());
    ASSERT_EQ(uris.size(), 5000u);
    ZepFillDragData(uris, nullptr);
    ZFDragData& d = ZFDragData::Get();
    EXPECT_EQ(d.kind, ZFDragData::kFileNames);
    ASSERT_EQ(d.items.size(), 5000u);
    EXPECT_EQ(std::string(d.items[4999].c_str()), "/home/user/f4999");
    d.Clear();
}
