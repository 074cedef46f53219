// The status menu's rows: the recent widgets with their limit, the running
// widgets by name while the dock is closed, the help rows that exist, and
// what the modifier keys make of a running widget's row.
#include "ZepStatusMenu.h"

#include "ZFKeyCombo.h"

#include <gtest/gtest.h>

namespace {

// Checks the status menu builder by filling a state, building rows from it and comparing them with
// literal expectations. The key lookup handed to the builder returns each key unchanged, so
// expected labels are the keys themselves, whatever language table is installed. The tests change
// a few fields of one state and build again, which shows which field a row depends on. Rows are
// addressed by index, so a row added or moved in the builder shifts the indices used here as well
// as the label lists.
std::string Same(const char* key) {
    return key;
}

// Writes a separator as "-", so a comparison pins where the separators stand as well as the
// wording. Submenus are not entered; pass a row's children to check those.
std::vector<std::string> Labels(const std::vector<ZepStatusRow>& rows) {
    std::vector<std::string> labels;
    for (const ZepStatusRow& r : rows)
        labels.push_back(r.separator ? "-" : r.label);
    return labels;
}

TEST(StatusMenuTest, RunningWidgetsByNameWhileTheDockIsClosed) {
    ZepStatusState state;
    state.running = {{"/w/beta.widget", 11}, {"/w/Alpha.widget", 12}, {"/w/alpha2.widget", 13}};
    auto rows = ZepBuildStatusMenu(state, &Same);
    // The widgets go in as beta, Alpha, alpha2 and must come out sorted by name. With help off,
    // the group between two separators is empty and both separators stay, hence the two "-" in a
    // row at indices 16 and 17.
    std::vector<std::string> expected = {"About Zephyrantine",
                                         "-",
                                         "Open Widget...",
                                         "Recent Widgets",
                                         "Get More Widgets...",
                                         "-",
                                         "Alpha",
                                         "alpha2",
                                         "beta",
                                         "-",
                                         "menu_open_dock",
                                         "Reveal Widgets",
                                         "-",
                                         "Preferences...",
                                         "Widget Preferences",
                                         "Check for Updates...",
                                         "-",
                                         "-",
                                         "menu_sign_in",
                                         "-",
                                         "Quit Zephyrantine"};
    EXPECT_EQ(Labels(rows), expected);
    // Index 6 is the first running row, Alpha. Its process ID must follow the name through the
    // sort: 12, not the 11 that stood first in the input.
    EXPECT_EQ(rows[6].pid, 12);
    EXPECT_EQ(rows[6].command, ZepStatusCommand::kRunningWidget);
    EXPECT_EQ(rows[14].children.size(), 3u);
    EXPECT_FALSE(rows[3].enabled); // no recent widgets
    // Ids are unique and found again, in submenus too.
    EXPECT_EQ(ZepFindStatusRow(rows, rows[14].children[1].id)->label, "alpha2");
    // An ID that no row carries gives null, so a caller with an ID from elsewhere has to test the
    // result before using it.
    EXPECT_EQ(ZepFindStatusRow(rows, 9999), nullptr);

    // The dock open: no running rows and no widget preferences.
    state.dockOpen = true;
    state.signedIn = true;
    state.help = true;
    // The three running widgets are still in the state, so it is the open dock that removes their
    // rows.
    rows = ZepBuildStatusMenu(state, &Same);
    expected = {"About Zephyrantine",
                "-",
                "Open Widget...",
                "Recent Widgets",
                "Get More Widgets...",
                "-",
                "menu_close_dock",
                "Reveal Widgets",
                "-",
                "Preferences...",
                "Check for Updates...",
                "-",
                "menu_help",
                "-",
                "menu_sign_out",
                "-",
                "Quit Zephyrantine"};
    EXPECT_EQ(Labels(rows), expected);
}

TEST(StatusMenuTest, RecentWidgetsKeepTheirLimitAndLeaveOutRunningOnes) {
    ZepStatusState state;
    state.recent = {"/w/C.widget", "/w/B.widget", "/w/A.widget"};
    state.running = {{"/w/B.widget", 5}};
    state.recentLimit = 1;
    auto rows = ZepBuildStatusMenu(state, &Same);
    ASSERT_TRUE(rows[3].enabled);
    // B is running and the limit is 1, so C is the one widget left, followed by the separator and
    // the clearing row.
    EXPECT_EQ(Labels(rows[3].children), (std::vector<std::string>{"C", "-", "Clear Menu"}));
    EXPECT_EQ(rows[3].children[0].path, "/w/C.widget");
    state.recentLimit = 5;
    EXPECT_EQ(Labels(ZepBuildStatusMenu(state, &Same)[3].children),
              (std::vector<std::string>{"C", "A", "-", "Clear Menu"}));
    // A limit of 0 empties the submenu completely: even the separator and "Clear Menu" go, and the
    // parent row is disabled.
    state.recentLimit = 0;
    rows = ZepBuildStatusMenu(state, &Same);
    EXPECT_FALSE(rows[3].enabled);
    EXPECT_TRUE(rows[3].children.empty());
    // The trailing slash must not yield an empty name: the last path component is still found,
    // then loses its extension.
    EXPECT_EQ(ZepStatusWidgetName("/a/b/My Clock.widget/"), "My Clock");
}

TEST(StatusMenuTest, ModifierKeysPickWhatARunningRowDoes) {
    // The flags stand in the order of the call's arguments. Adding option to control turns a close
    // into a kill, and with command held, control relaunches while option relaunches with a kill.
    const struct {
        bool command, option, control, shift;
        ZepRunningChoice choice;
    } cases[] = {
        {false, false, false, false, ZepRunningChoice::kFront},
        {false, false, true, false, ZepRunningChoice::kClose},
        {false, true, true, false, ZepRunningChoice::kKill},
        {false, true, false, false, ZepRunningChoice::kPreferences},
        {false, false, false, true, ZepRunningChoice::kReveal},
        {true, false, true, false, ZepRunningChoice::kRelaunch},
        {true, true, false, false, ZepRunningChoice::kRelaunchKill},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZepChooseRunningAction(c.command, c.option, c.control, c.shift), c.choice)
            << c.command << c.option << c.control << c.shift;
}

// The "Debug Mode" row stands just before the last row, checked by the
// engine's debug flag; the reveal row carries its key.
TEST(StatusMenuTest, DebugRowBeforeQuitAndTheRevealKeyBesideItsRow) {
    ZepStatusState state;
    state.revealShortcut = {"Control", "Shift", "F8"};
    auto rows = ZepBuildStatusMenu(state, &Same);
    EXPECT_EQ(rows.back().label, "Quit Zephyrantine");
    EXPECT_NE(rows[rows.size() - 2].label, "Debug Mode");
    // Walks the top-level rows only. A shortcut on a row other than the reveal row fails here too.
    for (const ZepStatusRow& r : rows)
        if (r.command == ZepStatusCommand::kReveal)
            EXPECT_EQ(r.shortcut, state.revealShortcut);
        else
            EXPECT_TRUE(r.shortcut.empty()) << r.label;
    for (bool on : {false, true}) {
        state.debugRow = true;
        state.debugOn = on;
        rows = ZepBuildStatusMenu(state, &Same);
        // Stops the test before the subtraction below: the size is unsigned, so 1 - 2 would wrap
        // to a huge index.
        ASSERT_GE(rows.size(), 2u);
        const ZepStatusRow& debug = rows[rows.size() - 2];
        EXPECT_EQ(debug.label, "Debug Mode");
        EXPECT_EQ(debug.command, ZepStatusCommand::kDebugMode);
        // The row is there in both passes because debugRow is set; debugOn changes only its check
        // mark, 0 or 1.
        EXPECT_EQ(debug.toggle, on ? 1 : 0);
        EXPECT_EQ(rows.back().label, "Quit Zephyrantine");
    }
}

TEST(StatusMenuTest, ShortcutsOfRevealKeys) {
    using Keys = std::vector<std::string>;
    // Modifier names come first and the key name last. The 0x8000 bit adds no name of its own:
    // with F8 it gives just "F8", and 0x8800 gives "Alt" and "Up". F8 may stand without a
    // modifier, whereas the letter key 40 needs one and otherwise yields an empty list.
    const struct {
        int key, modifiers;
        Keys expected;
    } kCases[] = {
        {100, 0x8000, {"F8"}},
        {40, 0x1200, {"Control", "Shift", "K"}},
        {49, 0x0900, {"Super", "Alt", "space"}},
        {126, 0x8800, {"Alt", "Up"}},
        {83, 0x1000, {"Control", "KP_1"}},
        {40, 0, {}},  // a letter alone is no hot key
        {-1, -1, {}}, // none
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ZepStatusShortcut(ZFKeyCombo(c.key, c.modifiers)), c.expected)
            << c.key << "/" << c.modifiers;
}

} // namespace
