// The desktop services that the global script functions reach: dialogs, the
// browser, the beep and waiting on the main loop. One process-wide instance;
// tests replace it with a double.
#pragma once

#include <memory>
#include <vector>

#include "ZFFormField.h"
#include "ZFGeometry.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"

class ZFLogger;
class ZepJSContext;
class ZepJSHost;

class ZepShellServices {
public:
    virtual ~ZepShellServices() = default;

    // A modal alert with up to three buttons (empty labels are left out; the
    // first defaults to "OK"). 1, 2 or 3 for the button pressed, -1 when no
    // alert can be shown.
    virtual int RunAlert(const ZFString& title, const ZFString& message, const ZFString& button1,
                         const ZFString& button2, const ZFString& button3);
    // Hands the address to the desktop's default application.
    virtual bool OpenURL(const ZFString& url);
    virtual void Beep();
    // Runs the main loop for the duration, serving timers and other events.
    virtual void Sleep(int milliseconds);
    // The colour picker, starting at `start`; false when cancelled.
    virtual bool ChooseColor(const ZFColor& start, ZFColor& chosen);
    // The open panel for files (or folders), limited to the extensions when
    // there are any (leading and trailing dots ignored); false when cancelled.
    virtual bool ChooseFiles(const std::vector<ZFString>& extensions, bool multiple, bool folders,
                             std::vector<ZFString>& chosen);
    // A form with one text field titled `text` holding `value`; empty title
    // and labels keep the form's own. The entered text, or false when cancelled.
    virtual bool Prompt(const ZFString& title, const ZFString& text, const ZFString& okLabel,
                        const ZFString& cancelLabel, ZFString& value);
    // The save panel, which may create folders; false when cancelled.
    virtual bool ChooseSaveAs(const std::vector<ZFString>& extensions, ZFString& chosen);

    // What playing a sound came to.
    enum SoundResult { kSoundPlaying = 0, kSoundNotFound = 1, kSoundNotPlayable = 2 };
    // Plays the sound file once; it plays on after the call. With `truncate`
    // or an empty path every playing sound stops first. A relative path is
    // read from the widget's package. Without a sound player nothing plays.
    virtual SoundResult PlaySound(ZepJSHost* host, const ZFString& path, bool truncate);
    // Stops the speech in progress and starts saying the text; returns at
    // once. Without a speech service nothing is said.
    virtual void Speak(const ZFString& text);
    // Shows the fields as a modal form; true when confirmed, and the fields
    // then hold the values entered. Empty title and labels keep the form's
    // own. Without a form dialog every form counts as cancelled.
    virtual bool RunForm(const std::vector<ZRK::SmartPtr<ZFFormField>>& fields,
                         const ZFString& title, const ZFString& okLabel,
                         const ZFString& cancelLabel);
    // The colon-separated form of a path, with each part's display name when
    // asked; empty when the path has none.
    virtual ZFString ConvertPathToHFS(const ZFString& path, bool displayNames);
    // The horizontal position of the engine's gear menu as this process
    // knows it (0 before it is told).
    virtual int GetLocationOfGearMenu();
    // Runs a script that drives other applications, waiting up to the
    // time-out for their answers (-1: not at all); its result as text, or a
    // text beginning "AppleScript Error:". Errors are logged to the logger
    // when one is given. Without a scripting engine every script fails.
    virtual ZFString ExecuteAppleScript(const ZFString& script, int timeoutSeconds,
                                        ZFLogger* logger);
};

// The engine's tell-widget command: sends a message to the widget named by
// name or path, which gets it as its onTellWidget event. The messages layer
// installs it; without one, messages go nowhere.
using ZepTellWidgetHook = void (*)(const ZFString& widget, const ZFString& message);
void ZepSetTellWidgetHook(ZepTellWidgetHook hook);
void ZepTellWidget(const ZFString& widget, const ZFString& message);

// The engine's background commands (runCommandInBg): runs the command for
// the script context that the token names and delivers its output to the tag.
// False when the command is refused. The shell installs it; without one,
// every background command is refused.
using ZepBackgroundCommandHook = bool (*)(const std::shared_ptr<ZepJSContext*>& context,
                                          const ZFString& command, const ZFString& tag);
void ZepSetBackgroundCommandHook(ZepBackgroundCommandHook hook);
bool ZepRunBackgroundCommand(const std::shared_ptr<ZepJSContext*>& context, const ZFString& command,
                             const ZFString& tag);

// The player's status text while no player runs (also without the hooks).
inline constexpr char kZepITunesNotRunning[] = "iTunes is not running";

// The music player as the script object iTunes reaches it: the player's
// commands, setters and getters (each getter refreshes the player's cached
// state first). The shell installs them; without them no player runs.
struct ZepITunesHooks {
    bool (*isRunning)();
    void (*play)();
    void (*pause)();
    void (*playPause)();
    void (*backTrack)();
    void (*nextTrack)();
    void (*fastForward)();
    void (*rewind)();
    void (*resume)();
    void (*stop)();
    void (*setRepeatMode)(const ZFString& mode);
    void (*setShuffle)(bool shuffle);
    void (*setVolume)(long volume);
    void (*setTrackRating)(long rating);
    void (*setPlayerPosition)(long seconds);
    ZFString (*getPlayerStatus)();
    long (*getVolume)();
    long (*getPlayerPosition)();
    long (*getTrackLength)();
    long (*getTrackRating)();
    ZFString (*getTrackArtist)();
    ZFString (*getTrackAlbum)();
    ZFString (*getTrackTitle)();
    ZFString (*getTrackType)();
    ZFString (*getStreamURL)();
    ZFString (*getRepeatMode)();
    bool (*getShuffle)();
    ZFString (*getVersion)();
};
// The hooks live as long as the process; null removes them.
void ZepSetITunesHooks(const ZepITunesHooks* hooks);
// The hooks in use, or null.
const ZepITunesHooks* ZepGetITunesHooks();

// The services in use; never null.
ZepShellServices* ZepGetShellServices();
// Replaces the services (null restores the desktop's); returns the previous.
ZepShellServices* ZepSetShellServices(ZepShellServices* services);
