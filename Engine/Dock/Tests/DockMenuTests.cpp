// The dock's menus as menu models, headless: the rows in their order, the
// rows that come and go, and what choosing a row does to the dock model, the
// engine and a real package in a scratch Widgets folder.
#include "ScratchFolder.h"

#include "ZFEngine.h"
#include "ZFEvent.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZFWidgetDock.h"
#include "ZFWidgetDockItem.h"
#include "ZFWidgetDockMenus.h"
#include "ZepEngineRelays.h"
#include "ZepPlatformPaths.h"
#include "ZepShellServices.h"
#include "ZepSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ZFDockMenus::MenuList;

namespace {

// The documents folder (where the Widgets folder lies) inside the home too.
struct DocumentsHome : ScratchHome {
    // The base class is built first, so Path() is usable here. The documents folder is named in a
    // user-dirs.dirs file under the scratch home's config folder.
    DocumentsHome() : ScratchHome("tessellar-dockmenu") {
        fs::create_directories(Path() + "/config");
        std::ofstream(Path() + "/config/user-dirs.dirs")
            << "XDG_DOCUMENTS_DIR=\"" << Path() << "/Documents\"\n";
        // GLib keeps the special folders it has once read, so the new file counts only after a
        // reload.
        g_reload_user_special_dirs_cache();
    }
};
// Built at namespace scope, so the home and its documents folder are in place before the first
// test body runs.
DocumentsHome sHome;

const std::string kResources = TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources";

// Must agree with the documents path written by DocumentsHome, or the packages made here would lie
// outside the folder the tests mean.
std::string WidgetsFolder() {
    return sHome.Path() + "/Documents/Widgets";
}

// The name serves as folder name, description file name and title: "Clock" gives
// Clock.widget/Contents/Clock.zep with the name Clock inside. The stream is a temporary, so the
// file is closed and complete before the path is returned.
std::string MakePackage(const std::string& name) {
    std::string bundle = WidgetsFolder() + "/" + name + ".widget";
    fs::create_directories(bundle + "/Contents");
    std::ofstream(bundle + "/Contents/" + name + ".zep")
        << "<widget><name>" << name << "</name></widget>";
    return bundle;
}

// Answers alerts as told and records them; counts the addresses opened.
class Desktop : public ZepShellServices {
public:
    int RunAlert(const ZFString& title, const ZFString& message, const ZFString& b1,
                 const ZFString& b2, const ZFString& b3) override {
        // The five texts are joined with bars. A missing third button is an empty text and leaves
        // a bar at the end, which the expected string in the trash test has too.
        alerts.push_back(std::string(title.c_str()) + "|" + message.c_str() + "|" + b1.c_str() +
                         "|" + b2.c_str() + "|" + b3.c_str());
        return answer;
    }
    bool OpenURL(const ZFString& url) override {
        opened.push_back(url.c_str());
        return true;
    }
    // The button RunAlert reports, counted from 1. In the trash alert 2 is Cancel, so a test that
    // sets nothing refuses the move.
    int answer = 2;
    std::vector<std::string> alerts;
    std::vector<std::string> opened;
};

std::vector<std::string> sRelayed;
int sPreferences = 0;

// The row with that command, searched through the submenus.
ZFMenuItem* Find(const MenuList& menu, int32_t code) {
    for (const auto& row : menu) {
        if (row->GetCommandTag() == code)
            return row.get();
        // Depth first: a row is tested before its children, and the first match wins. The pointer
        // is borrowed from the list's rows, so the menu has to outlive it. Code 0 is no use here,
        // since several rows share it.
        if (ZFMenuItem* found = Find(row->GetChildItems(), code))
            return found;
    }
    return nullptr;
}

// The rows as text: the title, or "-" for a separator.
std::vector<std::string> Titles(const MenuList& menu) {
    std::vector<std::string> titles;
    for (const auto& row : menu)
        titles.push_back(row->IsSeparator() ? "-" : row->GetTitle().c_str());
    return titles;
}

// Top level only. A separator gives 0, but so does the row that holds the anchor submenu, so a 0
// alone does not prove a separator.
std::vector<int32_t> Codes(const MenuList& menu) {
    std::vector<int32_t> codes;
    for (const auto& row : menu)
        codes.push_back(row->GetCommandTag());
    return codes;
}

class DockMenuTest : public ::testing::Test {
protected:
    // The engine, the preferences and the support strings outlive a single test, so all are put
    // back to a known state here. The resources folder is set again because the first test points
    // it at an empty one.
    void SetUp() override {
        ZepSetApplicationResourcesDirectory(ZFPath(ZFString(kResources.c_str())));
        ZepResetSupportStrings();
        ZFEngine* engine = ZFEngine::Get();
        engine->ClearOpenWidgets();
        engine->ClearRecentWidgets();
        for (const char* key : {"DockOpen", "DockAnchor", "DockOrient", "DockAutoHide",
                                "DockAlwaysOnTop", "DockDisplayID"})
            engine->GetPrefs()->Remove(ZFString(key));
        // With an error code the removal does not throw. The folder is then made anew, so packages
        // of an earlier test cannot show up.
        std::error_code ec;
        fs::remove_all(WidgetsFolder(), ec);
        fs::create_directories(WidgetsFolder());
        fPrevious = ZepSetShellServices(&fDesktop);
        sRelayed.clear();
        sPreferences = 0;
        ZepEngineRelayServices relays;
        // Makes one relay per verb. The captured pointer is to a string literal, so it stays valid
        // after SetUp returns. Opening the Clock package is recorded as "open Clock".
        auto record = [](const char* what) {
            return [what](const ZRK::SmartPtr<ZFWidget>& widget) {
                sRelayed.push_back(std::string(what) + " " + widget->GetWidgetName(false).c_str());
            };
        };
        relays.openWidget = record("open");
        relays.closeWidget = record("close");
        relays.setVisibility = [](const ZRK::SmartPtr<ZFWidget>& widget, bool visible) {
            sRelayed.push_back(std::string(visible ? "show " : "hide ") +
                               widget->GetWidgetName(false).c_str());
        };
        ZepSetEngineRelayServices(relays);
        ZFDockMenus::Services services;
        services.showEnginePreferences = [] { ++sPreferences; };
        // Reads the field at the time of the call, so a test can switch fHeadsUp between two
        // menus. It holds the fixture's address and therefore has to be taken out in TearDown.
        services.isInHeadsUp = [this] { return fHeadsUp; };
        ZFDockMenus::SetServices(services);
    }
    // The dock goes first, while the recording services are still in place. The shell services
    // must be put back because fDesktop dies with the fixture.
    void TearDown() override {
        ZFWidgetDock::Destroy();
        ZFDockMenus::SetServices({});
        ZepSetEngineRelayServices({});
        ZepSetShellServices(fPrevious);
        ZFEngine::Get()->ClearOpenWidgets();
        ZFEngine::Get()->ClearRecentWidgets();
        ZepResetSupportStrings();
    }

    // A fatal assertion leaves just this helper, so a row that is not found fails the test without
    // a null call, and the test body goes on.
    static void Choose(ZFMenuItem* row) {
        ASSERT_NE(row, nullptr);
        row->Selected();
    }

    Desktop fDesktop;
    ZepShellServices* fPrevious = nullptr;
    bool fHeadsUp = false;
};

} // namespace

TEST_F(DockMenuTest, TheDockMenuInOrderWithTheSupportSitesRows) {
    MenuList menu = ZFDockMenus::BuildDockMenu(nullptr);
    // The 0 at index 8 is the anchor submenu's own row, not a separator; the lines below look into
    // it.
    EXPECT_EQ(Codes(menu), (std::vector<int32_t>{21, 0,  26, 22, 23, 0,  16, 17, 0, 29, 0,
                                                 20, 37, 0,  30, 31, 32, 0,  19, 0, 18}));
    // Titles from the string table; the anchor submenu's four rows in order.
    EXPECT_EQ(Titles(menu)[6], "Hide Automatically");
    EXPECT_EQ(Codes(menu[8]->GetChildItems()), (std::vector<int32_t>{3, 4, 5, 6}));
    EXPECT_EQ(menu[8]->GetTitle(), "Dock Position");

    // Without support addresses the three rows go, their separators stay.
    ScratchFolder empty("tessellar-dockmenu-res");
    // An empty resources folder has no support addresses. The strings must be reset after the
    // change, and the menu built again, for the rows to follow.
    ZepSetApplicationResourcesDirectory(ZFPath(ZFString(empty.Path().c_str())));
    ZepResetSupportStrings();
    menu = ZFDockMenus::BuildDockMenu(nullptr);
    // Rows 30, 31 and 32 are gone, so the separators before and after them now meet at indexes 13
    // and 14.
    EXPECT_EQ(Codes(menu), (std::vector<int32_t>{21, 0, 26, 22, 23, 0, 16, 17, 0, 29, 0, 20, 37, 0,
                                                 0, 19, 0, 18}));
    EXPECT_TRUE(menu[13]->IsSeparator() && menu[14]->IsSeparator());
}

TEST_F(DockMenuTest, DockRowsChangeTheModelAndReachTheEngine) {
    ZFWidgetDock::OpenDock();
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_NE(dock, nullptr);
    MenuList menu = ZFDockMenus::BuildDockMenu(nullptr);

    struct Case {
        int32_t code;
        uint32_t anchor;
        // The command code is not the anchor: row 5 sets anchor 1 and makes the dock horizontal.
        // The order of the rows switches the orientation from one case to the next, so a choice
        // that left it alone would be noticed.
        bool horizontal;
    } anchors[] = {{3, 3, false}, {5, 1, true}, {4, 4, false}, {6, 6, true}};
    for (const Case& c : anchors) {
        Choose(Find(menu, c.code));
        EXPECT_EQ(dock->GetAnchor(), c.anchor) << c.code;
        EXPECT_EQ(dock->IsHorizontal(), c.horizontal) << c.code;
    }

    // The toggles invert the model's flags; the check marks follow on update.
    ZFMenuItem* autoHide = Find(menu, 16);
    ZFMenuItem* onTop = Find(menu, 17);
    bool wasAutoHide = dock->IsAutoHide(), wasOnTop = dock->IsAlwaysOnTop();
    Choose(autoHide);
    Choose(onTop);
    EXPECT_EQ(dock->IsAutoHide(), !wasAutoHide);
    EXPECT_EQ(dock->IsAlwaysOnTop(), !wasOnTop);
    autoHide->Update();
    onTop->Update();
    EXPECT_EQ(autoHide->IsChecked(), dock->IsAutoHide());
    EXPECT_EQ(onTop->IsChecked(), dock->IsAlwaysOnTop());

    // Signed out, the sign-in row says so.
    ZFMenuItem* signIn = Find(menu, 19);
    signIn->Update();
    EXPECT_EQ(signIn->GetTitle(), "Sign In...");

    Choose(Find(menu, 20));
    EXPECT_EQ(sPreferences, 1);
    Choose(Find(menu, 30));
    Choose(Find(menu, 32));
    ASSERT_EQ(fDesktop.opened.size(), 2u);
    // Two empty strings would be equal as well, so the address must first be shown to exist.
    EXPECT_FALSE(ZepGetSupportString(ZFString("url_help_dock")).empty());
    EXPECT_EQ(fDesktop.opened[0], ZepGetSupportString(ZFString("url_help_dock")).c_str());
    EXPECT_EQ(fDesktop.opened[1], ZepGetSupportString(ZFString("url_tour_dock")).c_str());
}

TEST_F(DockMenuTest, TheRecentWidgetsSubmenuIsFilledEachTimeItOpens) {
    MenuList menu = ZFDockMenus::BuildDockMenu(nullptr);
    ZFMenuItem* recent = Find(menu, 22);
    ASSERT_NE(recent, nullptr);
    recent->Update();
    // A copy of the list, which does not follow the submenu. It has to be fetched again after
    // Update has filled the submenu anew.
    MenuList rows = recent->GetChildItems();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->GetTitle(), "None");
    EXPECT_FALSE(rows[0]->IsEnabled());

    auto clock = ZFWidget::Make(ZFString(MakePackage("Clock").c_str()));
    // A widget that was open and has ended is a recent one.
    ZFEngine::Get()->AddOpenWidget(clock);
    ZFEngine::Get()->WidgetTerminated(clock);
    recent->Update();
    rows = recent->GetChildItems();
    ASSERT_EQ(Titles(rows), (std::vector<std::string>{"Clock", "-", "Clear Menu"}));
    Choose(rows[0].get());
    EXPECT_EQ(sRelayed, (std::vector<std::string>{"open Clock"}));
    Choose(rows[2].get());
    recent->Update();
    EXPECT_EQ(Titles(recent->GetChildItems()), (std::vector<std::string>{"None"}));
}

TEST_F(DockMenuTest, TheWidgetMenuFollowsTheWidgetsStateAndTheKeys) {
    auto widget = ZFWidget::Make(ZFString(MakePackage("Clock").c_str()));
    auto item = ZFWidgetDockItem::Make(widget);
    // Pid -1 stands for a widget that is not running and gets row 27; a running one gets 28 with
    // 33 or 34, depending on its visibility. In heads-up mode 33 and 34 both go, and the Option
    // key adds 38.
    struct Case {
        int pid;
        bool visible;
        bool headsUp;
        unsigned long modifiers;
        bool filled;
        std::vector<int32_t> codes;
    } cases[] = {
        {-1, true, false, 0, false, {27, 0, 35, 0, 15}},
        {4242, true, false, 0, false, {33, 28, 0, 35, 0, 15}},
        {4242, false, false, 0, false, {34, 28, 0, 35, 0, 15}},
        {4242, true, true, 0, false, {28, 0, 35, 0, 15}},
        {-1, true, false, ZFEvent::kOptionKey, false, {27, 0, 38, 0, 35, 0, 15}},
        {-1, true, false, 0, true, {7, 0, 27, 0, 35, 0, 15}},
    };
    for (const Case& c : cases) {
        widget->SetProcessID(c.pid);
        widget->SetVisible(c.visible);
        fHeadsUp = c.headsUp;
        MenuList menu;
        // A menu that already has rows gets a separator before the widget's own, as in 7, 0, 27.
        // An empty one starts with the widget's first row.
        if (c.filled) {
            auto other = ZFMenuItem::Make();
            other->SetCommandTag(7);
            menu.push_back(other);
        }
        ZFDockMenus::AppendWidgetMenu(item, c.modifiers, nullptr, menu);
        EXPECT_EQ(Codes(menu), c.codes) << c.pid << " " << c.headsUp << " " << c.modifiers;
    }
    widget->SetProcessID(-1);

    // The rows act on the tile's widget.
    MenuList menu;
    ZFDockMenus::AppendWidgetMenu(item, 0, nullptr, menu);
    Choose(Find(menu, 27));
    // The last case left the widget visible, so as a running one it is offered row 33, which hides
    // it.
    widget->SetProcessID(4242);
    // The rows are appended, and they are chosen when the menu is built, so the old menu is
    // emptied and built again for the new state.
    menu.clear();
    ZFDockMenus::AppendWidgetMenu(item, 0, nullptr, menu);
    Choose(Find(menu, 33));
    Choose(Find(menu, 28));
    widget->SetProcessID(-1);
    EXPECT_EQ(sRelayed, (std::vector<std::string>{"open Clock", "hide Clock", "close Clock"}));
}

TEST_F(DockMenuTest, MoveToTrashAsksFirstAndOnlyTheDefaultButtonTrashes) {
    std::string bundle = MakePackage("Doomed");
    ZFWidgetDock::OpenDock();
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    ASSERT_NE(dock, nullptr);
    auto widget = ZFWidget::Make(ZFString(bundle.c_str()));
    ZRK::SmartPtr<ZFWidgetDockItem> item = dock->GetItem(widget);
    // The package is not running, and a dock that lists running widgets may have no item for it.
    // The menu needs just an item, listed or not.
    if (!item)
        item = ZFWidgetDockItem::Make(widget);
    MenuList menu;
    ZFDockMenus::AppendWidgetMenu(item, 0, nullptr, menu);

    fDesktop.answer = 2;
    Choose(Find(menu, 15));
    ASSERT_EQ(fDesktop.alerts.size(), 1u);
    EXPECT_EQ(fDesktop.alerts[0], "Pelmo Tessellar|Move Doomed to the Trash?|OK|Cancel|");
    EXPECT_TRUE(fs::exists(bundle));

    fDesktop.answer = 1;
    // The same row is chosen a second time: a refused alert must leave it usable.
    Choose(Find(menu, 15));
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_TRUE(fs::exists(sHome.Path() + "/data/Trash/files/Doomed.widget/Contents/Doomed.zep"));
}
