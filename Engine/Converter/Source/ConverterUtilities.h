// The converter's path and platform functions: path texts, the current
// folder, text and digest shortcuts over the file utilities, and the facts
// about this system and its user folders.
#pragma once

#include "ZFString.h"

// What ZepGetPlatformInfo answers.
enum ZEP_PLATFORM_INFO {
    kZepPlatformName = 0, // the platform's name; extra: its version number
    kZepDocumentsFolder = 1,
    kZepPicturesFolder = 2,
    kZepMoviesFolder = 3,
    kZepMusicFolder = 4,
    kZepApplicationsFolder = 5,
    kZepTemporaryFolder = 6,
    kZepTrashFolder = 7,
    kZepDesktopFolder = 8,
    kZepUserDesktopFolder = 9, // the desktop as well
    kZepWidgetsFolder = 10,
};

// The path without its last component.
ZFString ZepGetPathParent(const ZFString& path);
// The last component of the path.
ZFString ZepGetPathTerminal(const ZFString& path);

// Both outputs start empty; an unknown selector leaves them so. The widgets
// folder and the folders above it are created when missing.
void ZepGetPlatformInfo(ZEP_PLATFORM_INFO which, ZFString& value, ZFString& extra);

ZFString ZepGetCurrentDirectory();
void ZepSetCurrentDirectory(const ZFString& path);

// Replaces the file's contents by the text.
bool ZepWriteTextFile(const ZFString& path, const ZFString& text);
// The MD5 of the file's bytes as hexadecimal text; empty when unreadable.
ZFString ZepGetMD5ForFile(const ZFString& path);

// The widgets folder: "Widgets" in the engine's folder inside `support` (the
// user's application-data folder; empty when there is none), each created
// when missing. When the engine's folder cannot be had, "Widgets" in
// `temporary`; when "Widgets" cannot be had either, `temporary` itself.
ZFString ConverterWidgetsFolder(const ZFString& support, const ZFString& temporary);
// The same with the user's application-data folder.
ZFString ConverterWidgetsFolder(const ZFString& temporary);
