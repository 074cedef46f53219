/*
 * Builds the status menu as a tree of rows from a snapshot of the engine's state, and maps key
 * combinations and held modifiers to what the menu needs. Each row gets a number as it is made,
 * and ZepFindStatusRow leads from such a number back to the row with its command, path and
 * process. The functions keep no state between calls, so a changed engine state needs a newly
 * built menu.
 */
#include "ZepStatusMenu.h"

#include "ZFKeyCombo.h"

#include <algorithm>
#include <strings.h>

std::string ZepStatusWidgetName(const std::string& path) {
    std::string name = path;
    // Trailing slashes would leave an empty last component. "/w/Clock.widget/" becomes
    // "/w/Clock.widget" here and "Clock" in the end.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A dot in first place is part of the name, so ".clock" stays whole. Only the last extension
    // goes: "a.b.c" becomes "a.b".
    if (dot != std::string::npos && dot > 0)
        name = name.substr(0, dot);
    return name;
}

std::vector<ZepStatusRow> ZepBuildStatusMenu(const ZepStatusState& state,
                                             std::string (*translate)(const char* key)) {
    // One counter serves the top level and the submenus, separators included, so an id is unique
    // in the whole menu. Counting starts at 1, which leaves the default 0 of a row unused. Ids
    // follow the order of creation and can differ from one build to the next when the state
    // changes.
    int next = 1;
    auto row = [&](const char* key, ZepStatusCommand command) {
        ZepStatusRow r;
        r.id = next++;
        r.label = translate(key);
        r.command = command;
        return r;
    };
    auto separator = [&] {
        ZepStatusRow r;
        r.id = next++;
        r.separator = true;
        return r;
    };
    // Running widgets by name, without case.
    std::vector<ZepStatusState::Running> running = state.running;
    // The stable sort keeps widgets of the same name in the order the state gave them. The sorted
    // copy serves both the running rows and the "Widget Preferences" submenu.
    std::stable_sort(running.begin(), running.end(), [](const auto& a, const auto& b) {
        return strcasecmp(ZepStatusWidgetName(a.path).c_str(),
                          ZepStatusWidgetName(b.path).c_str()) < 0;
    });

    std::vector<ZepStatusRow> rows;
    rows.push_back(row("About Zephyrantine", ZepStatusCommand::kAbout));
    rows.push_back(separator());
    rows.push_back(row("Open Widget...", ZepStatusCommand::kOpen));
    ZepStatusRow recent = row("Recent Widgets", ZepStatusCommand::kNone);
    int shown = 0;
    for (const std::string& path : state.recent) {
        // The limit counts rows shown, not entries looked at. With a limit of 2 and the recent
        // widgets A, B and C, of which A is running, the submenu shows B and C.
        if (shown >= state.recentLimit)
            break;
        bool isRunning = std::any_of(running.begin(), running.end(),
                                     [&](const auto& r) { return r.path == path; });
        if (isRunning)
            continue;
        ZepStatusRow entry;
        entry.id = next++;
        entry.label = ZepStatusWidgetName(path);
        entry.command = ZepStatusCommand::kRecentWidget;
        entry.path = path;
        recent.children.push_back(entry);
        ++shown;
    }
    // "Clear Menu" appears only when there is something to clear; otherwise the submenu stays in
    // place, disabled and without children.
    if (recent.children.empty()) {
        recent.enabled = false;
    } else {
        recent.children.push_back(separator());
        recent.children.push_back(row("Clear Menu", ZepStatusCommand::kClearRecent));
    }
    // The push stores a copy, so the children and the enabled flag must be complete by now.
    rows.push_back(recent);
    rows.push_back(row("Get More Widgets...", ZepStatusCommand::kGallery));
    rows.push_back(separator());
    // The separator after the running rows is added inside this branch, so no second one follows
    // the separator above when there are no such rows.
    if (!state.dockOpen && !running.empty()) {
        for (const auto& r : running) {
            ZepStatusRow entry;
            entry.id = next++;
            entry.label = ZepStatusWidgetName(r.path);
            entry.command = ZepStatusCommand::kRunningWidget;
            entry.path = r.path;
            entry.pid = r.pid;
            rows.push_back(entry);
        }
        rows.push_back(separator());
    }
    rows.push_back(
        row(state.dockOpen ? "menu_close_dock" : "menu_open_dock", ZepStatusCommand::kDock));
    ZepStatusRow reveal = row("Reveal Widgets", ZepStatusCommand::kReveal);
    reveal.shortcut = state.revealShortcut;
    rows.push_back(reveal);
    rows.push_back(separator());
    rows.push_back(row("Preferences...", ZepStatusCommand::kPreferences));
    // With the dock open the whole submenu is left out; with it closed and no widget running it is
    // shown disabled.
    if (!state.dockOpen) {
        ZepStatusRow prefs = row("Widget Preferences", ZepStatusCommand::kNone);
        for (const auto& r : running) {
            ZepStatusRow entry;
            entry.id = next++;
            entry.label = ZepStatusWidgetName(r.path);
            entry.command = ZepStatusCommand::kWidgetPreferences;
            entry.path = r.path;
            entry.pid = r.pid;
            prefs.children.push_back(entry);
        }
        prefs.enabled = !prefs.children.empty();
        rows.push_back(prefs);
    }
    rows.push_back(row("Check for Updates...", ZepStatusCommand::kCheckForUpdates));
    rows.push_back(separator());
    if (state.help)
        rows.push_back(row("menu_help", ZepStatusCommand::kHelp));
    if (state.feedback)
        rows.push_back(row("menu_feedback", ZepStatusCommand::kFeedback));
    if (state.tour)
        rows.push_back(row("menu_tour", ZepStatusCommand::kTour));
    rows.push_back(separator());
    rows.push_back(
        row(state.signedIn ? "menu_sign_out" : "menu_sign_in", ZepStatusCommand::kSignIn));
    rows.push_back(separator());
    if (state.debugRow) {
        ZepStatusRow debug = row("Debug Mode", ZepStatusCommand::kDebugMode);
        debug.toggle = state.debugOn ? 1 : 0;
        rows.push_back(debug);
    }
    rows.push_back(row("Quit Zephyrantine", ZepStatusCommand::kQuit));
    return rows;
}

const ZepStatusRow* ZepFindStatusRow(const std::vector<ZepStatusRow>& rows, int id) {
    for (const ZepStatusRow& r : rows) {
        if (r.id == id)
            return &r;
        // The search goes depth first, and the pointer it returns points into the caller's rows:
        // it is valid only while those vectors live unchanged.
        if (const ZepStatusRow* found = ZepFindStatusRow(r.children, id))
            return found;
    }
    return nullptr;
}

std::vector<std::string> ZepStatusShortcut(const ZFKeyCombo& combo) {
    std::vector<std::string> keys;
    if (!combo.isValidHotKeyCombo())
        return keys;
    const std::pair<int, const char*> kWords[] = {{ZFKeyCombo::kCommand, "Super"},
                                                  {ZFKeyCombo::kOption, "Alt"},
                                                  {ZFKeyCombo::kControl, "Control"},
                                                  {ZFKeyCombo::kShift, "Shift"}};
    // The modifiers come out in the table's order, whatever order they were pressed in, and the
    // key's name is added last.
    for (const auto& [flag, word] : kWords)
        if (combo.modifiers() & flag)
            keys.push_back(word);
    // The key by the names menu hosts know keys by.
    static const std::pair<const char*, const char*> kNames[] = {
        {"Space", "space"},        {"Backspace", "BackSpace"}, {"ESC", "Escape"},
        {"Pad Enter", "KP_Enter"}, {"LeftArrow", "Left"},      {"RightArrow", "Right"},
        {"UpArrow", "Up"},         {"DownArrow", "Down"},      {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
    };
    // A key without a name yields an empty list, dropping the modifiers already gathered, so that
    // no shortcut consists of modifiers alone.
    std::string name = combo.keyCodeString().c_str();
    if (name.empty())
        return {};
    // The loop does not stop at a match. That works because no name on the right of the table also
    // stands on the left, so a replaced name is not replaced again.
    for (const auto& [shown, known] : kNames)
        if (name == shown)
            name = known;
    // Keypad digits follow a pattern and need no table entries: "Pad 7" becomes "KP_7".
    if (name.rfind("Pad ", 0) == 0 && name.size() == 5 && name[4] >= '0' && name[4] <= '9')
        name = std::string("KP_") + name[4];
    keys.push_back(name);
    return keys;
}

// The tests run by rank: Command, Control, Option, Shift. Option changes the result of the first
// two, while Shift counts only when none of the others is held. Command with Control therefore
// relaunches, and Control with Shift closes.
ZepRunningChoice ZepChooseRunningAction(bool command, bool option, bool control, bool shift) {
    if (command)
        return option ? ZepRunningChoice::kRelaunchKill : ZepRunningChoice::kRelaunch;
    if (control)
        return option ? ZepRunningChoice::kKill : ZepRunningChoice::kClose;
    if (option)
        return ZepRunningChoice::kPreferences;
    if (shift)
        return ZepRunningChoice::kReveal;
    return ZepRunningChoice::kFront;
}
