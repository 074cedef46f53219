// ZepLoginItems: the engine's entry in the user's autostart folder, a desktop
// entry that starts the engine program with no arguments when the session
// starts. The entry is written whole each time and taken out by removing the
// file.
#pragma once

#include <string>

// The engine in the user's autostart folder, and out again.
bool ZepAddToLoginItems();
bool ZepRemoveFromLoginItems();
// The Exec value of a desktop entry that runs `executable` with no arguments.
std::string ZepDesktopExecValue(const std::string& executable);
// The autostart entry's file ("$XDG_CONFIG_HOME/autostart/tessellar.desktop").
std::string ZepLoginItemPath();
