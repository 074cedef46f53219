// The desktop services the rest of the engine calls that are not dialogs:
// speech, one-shot sounds, the beep, the appearance, running applications,
// the version texts, opening URLs, a sleep that keeps the main loop serving,
// and the colon-separated ("volume:a:b") path form that scripts may use.
// Sound and speech are optional on a desktop: without a sound server or a
// speech daemon the calls log one line and do nothing.
//
// Reused from the other subsystems rather than repeated here: the resources
// folder (ZepGetApplicationResourcesDirectory), file icons (ZepGetFileIcon),
// the font finder (ZepFindFontCalledSomethingLike), ZepLog and ZepPostMessage.
#pragma once

#include "ZFPath.h"
#include "ZFString.h"

#include <functional>

class ZFWidgetContext;

// Stops what is being said and starts saying the text; returns at once.
void ZepSpeakString(const ZFString& text);
// Starts playing the file once; false when it cannot be played.
bool ZepPlayAudioFile(const ZFPath& path);
void ZepBeep();

// "Blue", "Graphite" or "other"; this desktop has no control tint: "other".
ZFString ZepGetAppearance();

// True when a process of this user runs a program of exactly that name.
bool ZepIsApplicationRunning(const ZFString& name);
// The process table's folder ("/proc" unless a test set another; empty restores).
void ZepSetProcessTableRoot(const ZFString& root);

// The version without its build ("4.5x12" gives "4.5"); the runtime defines it.
ZFString ZepGetCurrentVersion();
ZFString ZepGetCurrentVersionAndBuild();
// The text before the first "x", or all of it.
ZFString ZepVersionBeforeBuild(const ZFString& versionAndBuild);

// Where a URL comes from: addresses from servers and widgets may only open
// web and mail addresses; the engine's own may use any scheme.
enum class ZepURLOrigin : int { kOutside = 0, kEngine = 1 };
// True when the browser took the URL. A text without a scheme gets "http://".
bool ZepOpenURLInBrowser(const ZFString& url, ZepURLOrigin origin = ZepURLOrigin::kOutside);
// What hands a URL to the desktop (default: the desktop's default handler).
void ZepSetURLOpenHook(std::function<bool(const ZFString& url)> hook);

// Runs the calling thread's main context for that many milliseconds.
void ZepSleep(ZFWidgetContext* context, int milliseconds);

// The name this desktop gives the root in colon-separated paths.
extern const char* const kZepHFSVolumeName;
// "/a/b" <-> "Tessellar HD:a:b"; ":" inside a name shows as "/" and back; a
// relative path starts with ":". With displayNames the path must exist (else
// empty) and each part is shown as the file system displays it.
ZFString ZepConvertUNIXPathToHFS(const ZFString& path, bool displayNames);
ZFString ZepConvertHFSPathToUNIX(const ZFString& path);
