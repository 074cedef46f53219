// The icon of the user's Widgets folder, set at first launch so the folder
// stands out in the file manager.
#pragma once

#include "ZFString.h"

// Gives the Widgets folder the engine's "Widget Folder" picture as its
// custom icon, kept in the desktop's file metadata; false when the picture
// is missing or the desktop keeps no metadata for the folder.
bool ZepSetWidgetsFolderIcon();

// The same for any folder and picture (tests).
bool ZepSetFolderIcon(const ZFString& folder, const ZFString& picture);
