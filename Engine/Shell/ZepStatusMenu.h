// The engine's status menu as a model: its rows (commands, the recent
// widgets with their limit, the running widgets while the dock is closed)
// built from the engine's state, and what choosing a running widget's row
// does with the modifier keys held. The status item shows the rows; the
// model knows nothing of how.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

enum class ZepStatusCommand {
    kNone,
    kAbout,
    kOpen,
    kGallery,
    kDock,
    kReveal,
    kPreferences,
    kCheckForUpdates,
    kHelp,
    kFeedback,
    kTour,
    kSignIn,
    kQuit,
    kRecentWidget,
    kClearRecent,
    kRunningWidget,
    kWidgetPreferences,
    kDebugMode,
};

struct ZepStatusRow {
    int id = 0;
    bool separator = false;
    std::string label;
    bool enabled = true;
    ZepStatusCommand command = ZepStatusCommand::kNone;
    std::string path; // the widget of a recent or running row
    pid_t pid = 0;    // the process of a running row
    // The key equivalent: its modifier words ("Super", "Alt", "Control",
    // "Shift") and then the key's name, as menu hosts read them.
    std::vector<std::string> shortcut;
    int toggle = -1; // a check mark: -1 none, 0 off, 1 on
    std::vector<ZepStatusRow> children;
};

struct ZepStatusState {
    struct Running {
        std::string path;
        pid_t pid = 0;
    };
    std::vector<Running> running;    // in any order
    std::vector<std::string> recent; // newest first, existing files only
    int recentLimit = 10;
    bool dockOpen = false;
    bool signedIn = false;
    bool help = false, feedback = false, tour = false; // their pages exist
    std::vector<std::string> revealShortcut;
    // The "Debug Mode" row, shown while Control and Shift toggled it in,
    // checked while the engine's debug flag is set.
    bool debugRow = false;
    bool debugOn = false;
};

// The menu's rows; labels are the string tables' keys, translated by the
// caller's lookup.
std::vector<ZepStatusRow> ZepBuildStatusMenu(const ZepStatusState& state,
                                             std::string (*translate)(const char* key));
class ZFKeyCombo;
// The key equivalent of a combination; empty for one that is no hot key.
std::vector<std::string> ZepStatusShortcut(const ZFKeyCombo& combo);
// A widget's name in the menu: the last component without its extension.
std::string ZepStatusWidgetName(const std::string& path);
// The row of the id, searched in submenus too; null when none.
const ZepStatusRow* ZepFindStatusRow(const std::vector<ZepStatusRow>& rows, int id);

// What choosing a running widget's row does, by the modifier keys held.
enum class ZepRunningChoice {
    kFront,
    kClose,
    kPreferences,
    kReveal,
    kKill,
    kRelaunch,
    kRelaunchKill
};
ZepRunningChoice ZepChooseRunningAction(bool command, bool option, bool control, bool shift);
