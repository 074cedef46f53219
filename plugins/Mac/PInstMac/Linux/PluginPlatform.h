// What the plug-in needs of the system: the user's and the machine's folders,
// the folder of the plug-in file itself, work deferred to the browser's main
// loop, and URL resolution. Folder answers follow the XDG variables as they
// are when asked, so a test can point them at folders of its own.
#pragma once

#include <string>

// $XDG_CACHE_HOME, else ~/.cache.
std::string PluginUserCacheFolder();
// $XDG_STATE_HOME, else ~/.local/state.
std::string PluginUserStateFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::string PluginUserConfigFolder();
// The first folder of $XDG_CONFIG_DIRS, else /etc/xdg.
std::string PluginSystemConfigFolder();
// The user's documents folder (created when missing); empty when none is known.
std::string PluginDocumentsFolder();
// Tests: the documents folder to answer instead of the user's; empty text
// restores the user's.
void PluginSetDocumentsFolder(const std::string& path);
// The folder that holds the loaded plug-in file.
std::string PluginLibraryFolder();

// Runs fn(data) once from the main loop, after what is already queued there.
// The id cancels it until it has run.
using PluginTask = void (*)(void* data);
unsigned PluginRunLater(PluginTask fn, void* data);
void PluginCancelRunLater(unsigned id);

// `reference` (absolute or relative) resolved against the absolute `base`;
// empty when either does not parse.
std::string PluginResolveURL(const std::string& base, const std::string& reference);
