// Folders and languages of the desktop session that the runtime reads: the
// application's resources, the user's Widgets folder and preferred languages.
#pragma once

#include "ZFPath.h"
#include "ZFString.h"

#include <vector>

// The application's "Resources" folder: the one set for tests or by the
// program, else "Resources" beside the executable (a build tree), else
// "<prefix>/share/tessellar/Resources" for an installed executable.
ZFPath ZepGetApplicationResourcesDirectory();
// Empty restores the search above.
void ZepSetApplicationResourcesDirectory(const ZFPath& path);

// "Widgets" in the user's documents folder.
ZFString ZepGetWidgetsFolderPath();

// The user's preferred languages, most preferred first, from the session's
// locale settings: "de_DE.UTF-8" is read as "de_DE", modifiers dropped, and
// "C" and "POSIX" left out. Appends to the list; always true.
bool ZepGetPreferredLanguages(std::vector<ZFString>& languages);
