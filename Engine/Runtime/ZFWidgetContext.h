// ZFWidgetContext: the one running widget of a widget process. It is the
// widget's program (ZepProgram), owns the logger that the widget's debug output
// listens to, keeps the debug mode and the settings that the description
// gives, and reaches the widget's package and its script context. The script
// context is reached through ZepWidgetScripting, which the script bindings
// implement; without one, scripts do not run. Main thread only.
//
// The class is split by concern: the life cycle, windows and events in
// ZFWidgetContext.cpp; the script bindings' view of it in its Host
// (ZFWidgetContextHost.h); preferences and the preferences dialog, the about
// box and alerts, sleep and hot keys, and the debug modes with the one log
// routine each in a ZFWidgetContext<Concern>.cpp of their own.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <utility>

#include <memory>
#include <vector>

#include "ZFCookieJar.h"
#include "ZFEvent.h"
#include "ZFFormField.h"
#include "ZFLogger.h"
#include "ZFPath.h"
#include "ZFWidget.h"
#include "ZFString.h"
#include "ZFPrefs.h"
#include "ZFTimer.h"
#include "ZRKSmartPtr.h"
#include "ZepJSHost.h"
#include "ZepLocalizedStrings.h"
#include "ZepProgram.h"

struct JSContext;
class ZFLoginSession;
class ZepObjAboutBox;
class ZepPowerWatcher;

// What the loader needs of the widget's script context.
class ZepWidgetScripting {
public:
    virtual ~ZepWidgetScripting() = default;
    // Runs the text at once; errors go to the context's error reporter with
    // the file name and first line.
    virtual void EvaluateScript(const ZFString& text, const ZFString& fileName, int line) = 0;
    // The global "widget" script object, made once per load; null on failure.
    virtual ZRK::SmartPtr<ZepProgramObject> MakeWidgetObject() = 0;
    // The script engine's context that the builders make objects in; null
    // when objects cannot be made.
    virtual JSContext* GetJSContext() { return nullptr; }
};

// What ZFWidgetContext::Start, Load and Reload answer, and the engine's start
// hook with them. The numbers are fixed: logs and older callers know them.
enum class ZFWidgetStartResult : int {
    kStarted = 0,         // the widget runs (also when it already ran)
    kNoScriptRuntime = 1, // no script runtime, or it could not be made
    kNotLoaded = 2,       // the package or its description could not be loaded
    kLoadThrew = 3,       // loading threw (a bad string encoding, say)
    kNeverStarted = 4,    // Reload of a context that was never started
};

class ZFWidgetContext : public ZepProgram {
public:
    enum DebugMode : int { kDebugOff = 1, kDebugOn = 2, kDebugErrors = 3, kDebugVerbose = 4 };
    enum AntiAlias : int { kAntiAliasSystem = 0, kAntiAliasSmooth = 1 };
    // Event codes sent to the event callback.
    enum EventCode : int {
        kEventStarted = 0,
        kEventUnloaded = 1,
        kEventDebugModeChanged = 3,
        kEventVisibilityChanged = 4,
        kEventFocused = 5,
    };
    // The kind of the event record that "onTimer" handlers see.
    static constexpr int kTimerEventKind = 18;
    // Seconds between two "onIdle" calls.
    static constexpr double kIdleInterval = 0.2;
    using EventCallback = void (*)(ZFWidgetContext* context, int code, void* refcon);

    // Attaches itself to the widget (when given), whose package then logs here.
    // `debug`: the process runs in debug mode.
    ZFWidgetContext(const ZRK::SmartPtr<ZFWidget>& widget, bool debug);
    ~ZFWidgetContext();

    // Lets script elements of widget documents run in their context: files
    // come from the context's package, texts go to its script context. The
    // constructor installs it.
    static void InstallScriptElementHost();

    // What the script bindings reach the widget through; the owner of the
    // widget's script context. Its script objects refer to it, so the order
    // at the end is: Unload (which still runs "onUnload"), delete the script
    // context, delete this context.
    ZepJSHost* GetScriptHost();
    // The context behind a host that GetScriptHost gave; null for any other.
    static ZFWidgetContext* FromScriptHost(ZepJSHost* host);

    ZRK::SmartPtr<ZFWidget> GetWidget() const { return fWidget; }
    ZRK::SmartPtr<ZFLogger> GetLogger() const { return fLogger; }
    bool IsDebug() const { return fDebug; }
    void SetEventCallback(EventCallback callback, void* refcon);
    // Not owned; null stops scripts from running.
    void SetScripting(ZepWidgetScripting* scripting) { fScripting = scripting; }
    ZepWidgetScripting* GetScripting() const { return fScripting; }
    // Makes the widget's own script runtime (a script context hosted here,
    // with the "widget" object) and uses it from now on; Unload deletes it
    // and the next Start makes a fresh one. False after the alert "Unable to
    // start Javascript!" when the script engine fails.
    bool MakeScriptRuntime();
    // Whether the own script runtime is collecting garbage now.
    bool IsScriptCollecting() const;

    // ---- debug modes
    int GetDebugMode() const { return fDebugMode; }
    // "off", "on", "errors", "verbose", or empty for any other value.
    ZFString GetDebugModeName() const;
    // Stores any value; off, on and verbose set the logger's level.
    void SetDebugMode(DebugMode mode);
    // "off", "errors", "on" or "verbose", exactly; any other text does nothing.
    void SetDebugModeByName(const ZFString& name);

    // ---- log lines; nothing is formatted while the line's kind is not logged
    // The kind of a line: the logger's message, error and debug types, and
    // the loader's trace, a message logged only in verbose mode.
    enum class LogKind : int { kMessage = 0, kError = 1, kDebug = 2, kTrace = 3 };
    // What a line is: a kind alone gives a plain line; Source gives
    // "[<widget>] <source> (<text>)" as a message, At gives
    // "[<widget>] <text> (<file>: Line <n>)" as an error. It refers to the
    // texts it names: make it in the call that logs it.
    struct LogLine {
        LogLine(LogKind lineKind) : kind(lineKind) {} // a kind is a plain line
        static LogLine Source(const ZFString& source);
        static LogLine At(const ZFString& file, int lineNumber);
        LogKind kind;
        const ZFString* source = nullptr;
        const ZFString* file = nullptr;
        int lineNumber = 0;
    };
    // The one routine behind every log line of the widget.
    void Log(const LogLine& line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The same for a text already made; the text is no format.
    void LogText(const LogLine& line, const ZFString& text);
    // The name is valid and, when asked, unused; a refused name is logged with
    // the file and line. The name is not registered here.
    bool CheckObjectName(const ZFString& name, const ZFString& file, int line,
                         bool checkDuplicates);

    // ---- settings of the description
    ZFString GetWidgetName() const { return fWidgetName; }
    void SetWidgetName(const ZFString& name) { fWidgetName = name; }
    bool IsStrictXML() const { return fStrictXML; }
    void SetStrictXML(bool strict) { fStrictXML = strict; }
    bool AllowCustomObjectAttributes() const { return fAllowCustomAttributes; }
    void SetAllowCustomObjectAttributes(bool allow) { fAllowCustomAttributes = allow; }
    bool DontRememberWindowPosition() const { return fDontRememberWindowPosition; }
    void SetDontRememberWindowPosition(bool dont) { fDontRememberWindowPosition = dont; }
    AntiAlias GetAntiAliasMode() const { return fAntiAlias; }
    void SetAntiAliasMode(AntiAlias mode) { fAntiAlias = mode; }
    // The folder that extracted package files go to; empty until set.
    ZFPath GetDataFolder() const { return fDataFolder; }
    void SetDataFolder(const ZFPath& folder) { fDataFolder = folder; }

    // ---- life cycle
    // kStarted when the widget runs (also when it already ran);
    // kNoScriptRuntime without a script runtime; else the failure of Load.
    // Sends kEventStarted.
    ZFWidgetStartResult Start();
    // Loads the description, reads the preferences, runs "onLoad" and
    // resumes the timers: kStarted (also when "onLoad" failed), kNotLoaded
    // when the package cannot be loaded, kLoadThrew when loading threw.
    ZFWidgetStartResult Load();
    // Fires "onLoad"; when that fails with debugging off the user is told and
    // the process ends through the terminate hook.
    bool RunOnLoad();
    // A script run ran out of memory: an error line naming the widget and,
    // when its handlers can no longer run, the alert that says so and the end
    // of the process through the terminate hook.
    void HandleScriptOutOfMemory(bool canGoOn);
    // kNeverStarted when not started; else unloads, reopens the package and
    // starts.
    ZFWidgetStartResult Reload();
    bool IsStarted() const { return fStarted; }
    bool GetAutoUpdates() const { return fAutoUpdates; }
    void SetAutoUpdates(bool on) { fAutoUpdates = on; }
    // Closes the windows waiting to be closed, gives the views made without
    // a window to the main window and, when auto updates are on or forced,
    // redraws the windows and shows them.
    void UpdateNow(bool force);
    // Hidden widget: every window on screen fades out. Visible widget: every
    // window the script marked visible and not on screen fades in.
    void ShowWindows();
    // Fades out every window the script marked visible.
    void HideWindows();
    // Fades the windows together, 350 ms, linear; returns when done.
    // `show` true fades a window in from 0 to its opacity.
    void FadeWindows(const std::vector<std::pair<ZepJSWindow*, bool>>& windows);
    // Ends the process after a widget failed to load; tests replace it.
    using TerminateHook = void (*)();
    static void SetTerminateHook(TerminateHook hook);

    // ---- visibility
    bool IsVisible() const { return fVisible; }
    // A change sends kEventVisibilityChanged, fires "onVisibilityChanged" and
    // stores "zephyrantineHidden".
    void SetVisible(bool visible);
    // Brings the windows on screen to the front as key windows, then sends
    // kEventFocused.
    void Focus();
    // The widget was activated from outside (the engine asked it forward):
    // a hidden widget shows, a main window the script hid comes back, the
    // windows come to the front and the main window takes the focus; then
    // kEventFocused.
    void HandleActivation();

    // ---- about box and alerts
    // The about box the description gave; null when it gave none.
    ZRK::SmartPtr<ZepObjAboutBox> GetAboutBoxRecord() const;
    // The window that shows an about box. Open makes one for the context
    // (false when it cannot), Front brings an open one forward, Close closes
    // it. Installed by the about-box window; without it the box is not shown.
    struct AboutBoxPresenter {
        bool (*open)(ZFWidgetContext* context, const ZRK::SmartPtr<ZepObjAboutBox>& box);
        void (*front)(ZFWidgetContext* context);
        void (*close)(ZFWidgetContext* context);
    };
    static void SetAboutBoxPresenter(const AboutBoxPresenter& presenter);
    void ShowAboutBox();
    void CloseAboutBox();
    // The about-box window closed by itself.
    void OnAboutBoxClosed() { fAboutBoxOpen = false; }
    bool IsAboutBoxOpen() const { return fAboutBoxOpen; }
    // A modal alert: 1, 2 or 3 for the default, alternate and other button.
    using AlertRunner = int (*)(const ZFString& title, const ZFString& message,
                                const ZFString& defaultButton, const ZFString& alternateButton,
                                const ZFString& otherButton);
    // Null restores the default, which shows the widget alert and answers 1.
    static void SetAlertRunner(AlertRunner runner);
    int RunAlert(const ZFString& title, const ZFString& message, const ZFString& defaultButton,
                 const ZFString& alternateButton, const ZFString& otherButton);

    // ---- sleep and wake
    // Pauses the program's timers before the system sleeps; fires
    // "onWakeFromSleep" and resumes them after it wakes. Load registers when
    // the widget has an "onWakeFromSleep" handler; Unload deregisters.
    bool RegisterForSystemPowerNotifications();
    void UnregisterForSystemPowerNotifications();
    bool IsRegisteredForPower() const { return fPower != nullptr; }
    void OnSystemPower(bool sleeping);

    // ---- widget events and timers
    // Runs the widget object's handler; false without a widget object or
    // when the handler failed. A missing handler is no failure.
    bool FireEvent(const ZFString& name);
    // Makes the record the current event, then fires.
    bool DispatchEventRecord(const ZFString& name, const ZFEvent& event);
    const ZRK::SmartPtr<ZFEvent>& GetCurrentEvent() const { return fCurrentEvent; }
    void SetCurrentEvent(const ZRK::SmartPtr<ZFEvent>& event);
    // "onTimer" every program timer interval (none for an interval of 0 or
    // less); a new call replaces the running timer.
    void SetTimerRunning(bool on);
    // "onIdle" every kIdleInterval seconds.
    void SetIdleRunning(bool on);
    const ZRK::SmartPtr<ZFTimer>& GetWidgetTimer() const { return fWidgetTimer; }
    const ZRK::SmartPtr<ZFTimer>& GetIdleTimer() const { return fIdleTimer; }
    void RefreshAfterEvent();
    // The main window shows, shortly, the cursor of what is under the
    // pointer (after a handler that may have changed it).
    void UpdateMainWindowCursor();
    // The reveal-all-widgets mode began (true) or ended: "onZepsposeActivated"
    // and "onZepsposeDeactivated"; a hidden widget shows for the duration.
    void SetZepsposeActive(bool active);
    // The screen layout changed: every window is placed again for the new
    // screens, then "onScreenChanged" fires.
    void OnScreenChanged();
    // Only when started: stops both timers, fires "onUnload", saves the
    // preferences and the cookies, turns debugging off, empties the program,
    // closes the package and sends kEventUnloaded.
    void Unload();

    // ---- preferences: the store named after the program, and the form
    void SetPreferences(const ZRK::SmartPtr<ZFPrefs>& prefs);
    const ZRK::SmartPtr<ZFPrefs>& GetPreferences() const { return fPrefs; }
    // The form's view of the store; null without a store.
    ZRK::SmartPtr<ZFFormPrefs> GetFormPrefs() const { return fFormPrefs; }
    // Fields in the order they were added; a field replaces one of its name.
    const std::vector<ZRK::SmartPtr<ZFFormField>>& GetFormFields() const { return fFields; }
    ZRK::SmartPtr<ZFFormField> FindFormField(const ZFString& name) const;
    const std::vector<ZRK::SmartPtr<ZFFormGroup>>& GetFormGroups() const { return fGroups; }
    ZRK::SmartPtr<ZFFormGroup> FindFormGroup(const ZFString& id) const;
    const ZFString& GetLastGroupShown() const { return fLastGroupShown; }
    void SetLastGroupShown(const ZFString& id) { fLastGroupShown = id; }
    // LoadPreferences, then ApplyWindowPrefs.
    void LoadPrefs();
    // Reads the stored values into the form: each field gets its stored
    // value, or its default when none (or the empty marker) is stored.
    void LoadPreferences();
    // Applies the window level, opacity, lock and ignore-mouse fields that
    // the form has to every window.
    void ApplyWindowPrefs();
    // The preferences dialog: fires "onWillChangePreferences", runs the
    // dialog modally and, when it is confirmed (kPreferencesConfirmed),
    // applies the window settings, saves and fires "onPreferencesChanged".
    // A call while it runs only brings it to the front.
    static constexpr int kPreferencesConfirmed = 101;
    struct PreferencesDialog {
        int (*run)(ZFWidgetContext* context);
        void (*front)(ZFWidgetContext* context);
    };
    static void SetPreferencesDialog(const PreferencesDialog& dialog);
    void ShowPreferences();
    // The window positions (unless the description asked not to remember
    // them), then SavePreferences.
    void SavePrefs();
    // Writes every saved field's value, then the store to disk, and
    // remembers the domain and the last group shown for SaveEngineDebugPrefs.
    void SavePreferences();
    // At process end: writes the remembered last group shown into the
    // remembered domain. The store of the live context of that domain is
    // written first, so that neither write loses the other's keys.
    static void SaveEngineDebugPrefs();
    // The widget's cookie jar, made on first use when `create` is true and
    // loaded with the engine's shared cookies; null otherwise. It is kept
    // until the context goes and never saved.
    ZFCookieJar* GetCookieJar(bool create);
    // The widget's login session over its cookie jar, made on first use;
    // Unload and the end of the context delete it.
    ZFLoginSession* GetLoginSession();
    // The built-in login widget of the engine process, marked before its
    // scripts start; the login natives that only it may use read the mark.
    void SetLoginWidget(bool mark) { fLoginWidget = mark; }
    bool IsLoginWidget() const { return fLoginWidget; }

    // ---- hot keys made by scripts, ordered by name
    void AddScriptHotKey(ZepJSHotKey* hotKey);
    void RemoveScriptHotKey(const ZFString& name);
    size_t GetScriptHotKeyCount() const { return fScriptHotKeys.size(); }
    // Hands a system hot-key event to the script hot key registered under
    // that number; false when none is.
    bool DispatchHotKey(uint32_t registration, int kind);

    // ---- the widget's localised strings, loaded on first use
    const ZepStringTable& GetStringTable();
    ZFString GetLocale();
    // The key itself when no string is stored under it.
    ZFString GetLocalizedString(const ZFString& key);

private:
    // What the script bindings see of the widget (ZFWidgetContextHost.h).
    class Host;
    static void PowerEvent(bool sleeping, void* refcon);
    static void OnTimer(const ZRK::SmartPtr<ZFTimer>& timer, void* refcon);
    static void OnIdle(const ZRK::SmartPtr<ZFTimer>& timer, void* refcon);
    static void HotKeyEvent(uint32_t registration, int kind);
    void SendEvent(int code);
    void LoadStrings();

    // The name in prefixed lines: the package's, else the widget name.
    ZFString PrefixName() const;
    // Whether lines of the kind are logged at the current level.
    bool Logs(LogKind kind) const;
    static ZFLogger::LogType LoggerType(LogKind kind);
    // Log with the arguments taken.
    void LogV(const LogLine& line, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
    // The script window of a program window; null for none or another kind.
    static ZepJSWindow* ScriptWindow(const ZRK::SmartPtr<ZepProgramWindow>& window);
    // This context receives the system's hot-key events from now on (the
    // newest context does); the end of the context gives them up.
    void TakeHotKeys();
    void ReleaseHotKeys();
    // The end of the context: SaveEngineDebugPrefs no longer writes its store.
    void ForgetRememberedPrefs();

    ZRK::SmartPtr<ZFWidget> fWidget;
    ZRK::SmartPtr<ZFLogger> fLogger;
    bool fDebug;
    int fDebugMode = kDebugOff;
    EventCallback fEventCallback = nullptr;
    void* fEventRefcon = nullptr;
    ZepWidgetScripting* fScripting = nullptr;
    std::unique_ptr<ZepWidgetScripting> fOwnedScripting;
    bool fMakesScriptRuntime = false;
    std::unique_ptr<ZepPowerWatcher> fPower;
    bool fAboutBoxOpen = false;
    bool fPreferencesOpen = false;
    ZFString fWidgetName;
    bool fStrictXML = false;
    bool fAllowCustomAttributes = false;
    bool fDontRememberWindowPosition = false;
    AntiAlias fAntiAlias = kAntiAliasSmooth;
    ZFPath fDataFolder;
    std::unique_ptr<Host> fHost;
    bool fStarted = false;
    bool fEndedOutOfMemory = false;
    bool fAutoUpdates = true;
    bool fVisible = true;
    bool fHiddenBeforeReveal = false;
    ZRK::SmartPtr<ZFEvent> fCurrentEvent;
    ZRK::SmartPtr<ZFTimer> fWidgetTimer;
    ZRK::SmartPtr<ZFTimer> fIdleTimer;
    ZRK::SmartPtr<ZFPrefs> fPrefs;
    ZRK::SmartPtr<ZFFormPrefs> fFormPrefs;
    std::vector<ZRK::SmartPtr<ZFFormField>> fFields;
    std::vector<ZRK::SmartPtr<ZFFormGroup>> fGroups;
    ZFString fLastGroupShown;
    std::unique_ptr<ZFCookieJar> fCookieJar;
    std::unique_ptr<ZFLoginSession> fLoginSession;
    bool fLoginWidget = false;
    std::map<ZFString, ZepJSHotKey*> fScriptHotKeys;
    ZepStringTable fStrings;
    bool fStringsLoaded = false;
    ZFString fStringsLocale;
};
