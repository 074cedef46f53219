// ZFEngine: the one process-wide object of the widget runtime, in the engine
// process and in every widget process. It knows the role of its process, owns
// the engine preference store and the settings kept there, the listeners of
// widget life events, the first-run callout, and the delayed-action queue:
// work any thread posts for the main thread, run on the GLib default main
// context. In a widget process it loads the process's one widget.
#pragma once

#include "ZFCookieJar.h"
#include "ZFLoginHook.h"
#include "ZFLogger.h"
#include "ZFPath.h"
#include "ZFPrefs.h"
#include "ZFString.h"
#include "ZFWebRequest.h"
#include "ZFWidget.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class ZFLoginSession;
class ZFWidgetContext;
enum class ZFWidgetStartResult : int;
class ZepScreenWatcher;

// Work for the main thread. Actions are posted from worker threads while the
// main thread may already run and release them, so their count is thread-safe.
class ZFAction : public ZRK::TSRetainable {
public:
    virtual void Run() = 0;
};

// Reloads a widget context after the script that asked for it has returned
// (a reload tears down the running script engine). A context that is gone
// by then is not reloaded.
class ZFReloadAction : public ZFAction {
public:
    static ZRK::SmartPtr<ZFAction> Make(ZFWidgetContext* context);
    void Run() override;

private:
    explicit ZFReloadAction(ZFWidgetContext* context) : fContext(context) {}
    ZFWidgetContext* fContext;
};

// Closes the engine's dock (the dock's menu posts it).
class ZFCloseDockAction : public ZFAction {
public:
    static ZRK::SmartPtr<ZFAction> Make();
    void Run() override;
};

// Calls a function with its context; a null function does nothing.
class ZFHookAction : public ZFAction {
public:
    using Function = void (*)(void* context);
    static ZRK::SmartPtr<ZFAction> Make(Function function, void* context);
    void Run() override;

private:
    ZFHookAction(Function function, void* context) : fFunction(function), fContext(context) {}
    Function fFunction;
    void* fContext;
};

// A web request that carries the widget it concerns and one text (the
// package digest when the catalogue fetches a dock image).
class ZFChitRequest : public ZFWebRequest {
public:
    ZFChitRequest(const ZRK::SmartPtr<ZFWidget>& widget, const ZFString& text)
        : fWidget(widget), fText(text) {}
    ZRK::SmartPtr<ZFWidget> GetWidget() const { return fWidget; }
    ZFString GetText() const { return fText; }

private:
    ZRK::SmartPtr<ZFWidget> fWidget;
    ZFString fText;
};

// What loading a widget needs of the application shell. Each function may be
// replaced; the defaults write alerts to standard error.
struct ZepEngineShell {
    // The alert of a package that cannot be opened.
    void (*showWidgetOpenError)(const ZFString& path, const ZFString& detail,
                                const ZFString& operation, const ZFString& error);
    // A modal alert; 1, 2 or 3 for the button chosen.
    int (*showAlert)(const ZFString& title, const ZFString& message, const ZFString& defaultButton,
                     const ZFString& alternateButton, const ZFString& otherButton);
    // Ends the application of this process.
    void (*terminate)();
    // The name under which the system shows this process.
    void (*setProcessName)(const ZFString& name);
    // Plays a sound file once; false when it cannot be loaded. None by
    // default: without a player no sound is played.
    bool (*playAudioFile)(const ZFString& path);
};

// The messages the engine object sends through the shell: the engine asks
// every widget process to reload its cookies; a widget process hands a
// changed "B" cookie to the engine; the dock is closed. Null members send
// nothing.
struct ZepEngineMessages {
    void (*notifyRefreshCookies)();
    void (*setBCookie)(const ZFString& cookie);
    void (*closeDock)();
};

// The widget context's own life cycle as the engine uses it: start (kStarted
// on success, kNotLoaded when the description could not be loaded), unload,
// and firing a named event at the widget.
struct ZepContextLifeCycle {
    ZFWidgetStartResult (*start)(ZFWidgetContext* context);
    void (*unload)(ZFWidgetContext* context);
    void (*fireEvent)(ZFWidgetContext* context, const ZFString& name);
};

// The widget context of this process, or null.
ZFWidgetContext* ZepGetCurrentWidgetContext();

// The debug console of the process's widget: a window of the shell with the
// widget's log and a command line. The engine object keeps the one console
// of the process and ends it with Dispose, never with delete: a console that
// is running one of its own handlers (a command that reloads the widget)
// goes once that handler returns.
class ZepDebugConsole {
public:
    virtual void LogMessage(const ZFString& text) = 0;
    virtual void LogError(const ZFString& text) = 0;
    virtual void LogDebug(const ZFString& text) = 0;
    virtual void SetTitle(const ZFString& title) = 0;
    // Takes the frame a GetFrameString gave; false when the text holds none.
    virtual bool SetFrameFromString(const ZFString& frame) = 0;
    // Puts the window's top-left corner `inset` points in from the left and
    // top edges of the main screen's visible area, keeping its size.
    virtual void PlaceAtTopLeft(int inset) = 0;
    virtual void ShowWindow() = 0;
    // Restores the recent commands (newest first); null empties them.
    virtual void SetHistory(const std::vector<ZFString>* history) = 0;
    // The recent distinct commands, newest first.
    virtual std::vector<ZFString> GetHistory() const = 0;
    // The window's position and size as text.
    virtual ZFString GetFrameString() const = 0;
    virtual void Dispose() = 0;

protected:
    virtual ~ZepDebugConsole() = default;
};

// How the shell makes the console, and the engine's information text for
// the console's first line ("<product> <version>").
struct ZepDebugConsoleShell {
    ZepDebugConsole* (*make)(ZFWidgetContext* context);
    ZFString (*infoString)();
};

class ZFEngine {
public:
    using ListenerCallback = void (*)(uint32_t event, const ZRK::SmartPtr<ZFWidget>* widget,
                                      void* context);
    enum ListenerEvent : uint32_t {
        kWidgetOpened = 0,
        kWidgetTerminated = 1,
        kVisibilityChanged = 2
    };

    // Made on the first call.
    static ZFEngine* Get();
    // The engine object when one exists; never makes one.
    static ZFEngine* Peek();
    static void Destroy();

    // ---- role and flags, set by the application shell at launch
    bool IsWidgetProcess() const { return fIsWidgetProcess; }
    void SetWidgetProcess(bool widgetProcess) { fIsWidgetProcess = widgetProcess; }
    bool IsDebug() const { return fDebug; }
    void SetDebug(bool debug) { fDebug = debug; }
    bool IsDockOpen() const { return fDockOpen; }
    void SetDockOpen(bool open) { fDockOpen = open; }

    // ---- settings
    ZRK::SmartPtr<ZFPrefs> GetPrefs();
    bool IsSoundsEnabled() const { return fSoundsEnabled; }
    bool IsAutoWidgetUpdateEnabled() const { return fAutoWidgetUpdateEnabled; }
    void SetSoundsEnabled(bool enabled);
    void SetAutoWidgetUpdateEnabled(bool enabled);
    // Plays "Dock/Sounds/<name>" of the application's resources once, when
    // sounds are enabled.
    void PlayDockSound(const ZFString& name);

    // ---- dock state (widget process): 0 opened, 1 closed; others ignored
    void OnDockEvent(int state);
    // The port message that carries the dock state: id 1 with the eight
    // bytes (state, 0); any other message changes nothing. True when it was
    // one.
    bool HandlePortMessage(int32_t id, const std::vector<uint8_t>& data);

    // ---- cookies
    // The engine's jar (a ZFWidgetCookieJar without a context, loaded from
    // the stored list when made); null when there is none and `create` is
    // false.
    ZFCookieJar* GetCookieJar(bool create);
    // Reloads the stored cookies: in a widget process into the current
    // context's jar, in the engine process into its own jar when it has one.
    void RefreshCookies();
    // The cookie messages through the shell's functions.
    static void NotifyRefreshCookies();
    static void SendBCookie(const ZFString& cookie);
    static void CloseDock();

    // ---- account login
    // The engine's session (no owner, the engine's jar), made on first use
    // with the login name last signed in with.
    ZFLoginSession* GetLoginSession();
    // The login changed: a widget process's current context's session
    // re-reads what it may use (nothing without a context); in the engine,
    // the engine's session.
    void HandleLoginChanged();
    // Engine: signs a signed-in session out, takes the Japanese service when
    // the site's locale is "JP", and opens the login widget.
    void SignIn();
    // Engine: opens the built-in login widget from the application's
    // resources (an open one is activated instead); without the package a
    // log line and nothing opens.
    void OpenVelloquin();
    // Deletes the login widget's context.
    void CloseVelloquin();

    // ---- listeners of widget life events
    void AddListener(ListenerCallback callback, void* context);
    void RemoveListener(ListenerCallback callback, void* context);
    void NotifyListeners(uint32_t event, const ZRK::SmartPtr<ZFWidget>& widget);

    // ---- relays to the engine's controller, prompts, special widgets
    // (ZepEngineRelays.h); each does nothing in a widget process.
    void OpenWidget(const ZRK::SmartPtr<ZFWidget>& widget);
    void CloseWidget(const ZRK::SmartPtr<ZFWidget>& widget);
    void ShowWidget(const ZRK::SmartPtr<ZFWidget>& widget);
    void ShowWidgetPreferences(const ZRK::SmartPtr<ZFWidget>& widget);
    void SetWidgetVisibility(const ZRK::SmartPtr<ZFWidget>& widget, bool visible);
    // Reloads the open widget of the same path; nothing when none is open.
    void ReloadWidget(const ZRK::SmartPtr<ZFWidget>& widget);
    void ToggleHeadsUp();
    void LeaveHeadsUp();
    void RecheckRevokedWidgets();
    // True when no widget is open or the user confirmed.
    bool ConfirmQuit();
    void Quit();
    void CheckForUpdates();
    void OpenGalleryWidget();
    void ChooseWidgetFile();
    // The dock opened (0) or closed (1): every open widget's process is told.
    void TellWidgetsDockState(int state);

    // ---- the Widgets folder (ZepWidgetInstall.h)
    // Before a widget that is not open yet opens: offers to move a package
    // from elsewhere into the Widgets folder, with the check for an installed
    // copy. A ZepLocationResult; on kLocationMoved `widget` names the new place.
    int CheckWidgetLocation(ZRK::SmartPtr<ZFWidget>& widget);
    // Replaces the installed widget's package by the file at `newPath`; with
    // `keepOld` the old one goes into the dated folder, else to the trash.
    // True when the new file is in place and the widget was opened again.
    bool InstallWidgetFile(const ZRK::SmartPtr<ZFWidget>& installed, const ZFString& newPath,
                           bool keepOld);

    // ---- first-run callout; kind 0 is none
    void SetFirstRunCallout(int kind, const ZFString& name);
    bool GetFirstRunCallout(int& kind, ZFString& name) const;

    // ---- delayed actions
    // From any thread: queues the action and asks the main loop for one run.
    void PostAction(const ZRK::SmartPtr<ZFAction>& action);
    // Main thread: runs what was queued before the call, in posting order. An
    // action that throws is logged; the rest of the batch still runs.
    void DoDelayedActions();

    // ---- the widget of the process
    // Opens the package, names the process, creates the context, gives it its
    // preference store and starts it. Null after an alert when any step fails.
    // The caller owns the context.
    ZFWidgetContext* LoadWidget(const ZRK::SmartPtr<ZFWidget>& widget, bool debug,
                                bool isLoginWidget);
    void UnloadWidgetContexts();
    // The screen layout changed: the current widget context, and the login
    // widget's when that is another one, re-place their windows and tell
    // their widgets. Loading a widget starts watching the screen for it.
    void HandleScreenParametersChanged();
    // The engine asked this process's widget to come forward: the current
    // context handles the activation; nothing without one.
    void HandleFocusNotification();
    // A widget's script closed its widget: the login widget of the engine
    // process closes after the event being handled; any other widget ends
    // its process, as the shell ends it.
    void CloseWidgetOf(ZFWidgetContext* context);
    // The login widget's context while it runs in this process; owned.
    ZFWidgetContext* GetLoginContext() const { return fLoginContext; }
    void SetLoginContext(ZFWidgetContext* context) { fLoginContext = context; }
    // The preference store of the loaded widget.
    ZRK::SmartPtr<ZFPrefs> GetWidgetPrefs() const { return fWidgetPrefs; }
    // Whether the loaded widget's package carries the maker's valid signature.
    bool IsWidgetPelmoSigned() const { return fWidgetPelmoSigned; }

    // ---- open, recent and loaded widget lists (engine process)
    // Open widgets are kept in order of name, recent ones newest first. Two
    // entries are the same widget when their package paths are equal, with
    // case: file names on this system are case-sensitive.
    using WidgetList = std::vector<ZRK::SmartPtr<ZFWidget>>;
    static constexpr unsigned kMaxRecentWidgets = 10;
    bool IsWidgetOpen(const ZRK::SmartPtr<ZFWidget>& widget) const;
    ZRK::SmartPtr<ZFWidget> FindOpenWidget(const ZFPath& path) const;
    // The first open widget whose path is the text, or whose name is.
    ZRK::SmartPtr<ZFWidget> FindOpenWidgetByName(const ZFString& text) const;
    ZRK::SmartPtr<ZFWidget> FindOpenWidgetByProcessID(int pid) const;
    void GetOpenWidgets(WidgetList& list) const { list = fOpenWidgets; }
    void GetRecentWidgets(WidgetList& list) const { list = fRecentWidgets; }
    // A package directly inside the application's resources folder.
    bool IsBuiltInWidget(const ZFPath& path) const;
    void AddOpenWidget(const ZRK::SmartPtr<ZFWidget>& widget);
    // The widget's process ended; false when it was not open.
    bool WidgetTerminated(const ZRK::SmartPtr<ZFWidget>& widget);
    // SIGKILL to the widget's process, then handled as ended.
    void KillWidget(const ZRK::SmartPtr<ZFWidget>& widget);
    void RemoveRecentWidget(const ZRK::SmartPtr<ZFWidget>& widget);
    void ClearRecentWidgets();
    void ClearOpenWidgets() { fOpenWidgets.clear(); }
    static bool RemoveWidgetFromList(const ZRK::SmartPtr<ZFWidget>& widget, WidgetList& list);
    // True when an entry was replaced rather than the widget inserted.
    static bool AddWidgetToList(const ZRK::SmartPtr<ZFWidget>& widget, WidgetList& list,
                                bool sorted, unsigned maximum);
    void SaveWidgetList(const WidgetList& list, const ZFString& key);
    void SaveWidgetLists();
    void LoadWidgetList(const ZFString& key, WidgetList& list);
    void LoadWidgetLists();
    // What the shell's recent-widgets menu drops a path with; none by default.
    using RecentMenuHook = void (*)(const ZFString& path);
    static void SetRecentMenuHook(RecentMenuHook hook);

    // Replace the shell's functions or the context life cycle; null members
    // keep the defaults.
    static void SetShell(const ZepEngineShell& shell);
    static void SetContextLifeCycle(const ZepContextLifeCycle& lifeCycle);
    static void SetMessages(const ZepEngineMessages& messages);

    // ---- what a widget process reports to the engine process
    // The event callback LoadWidget gives every context: in a widget process
    // a visibility change goes out through the visibility reporter; a debug
    // mode of "on" or "verbose" opens the debug console, any other mode
    // releases it; other events change nothing here.
    static void OnWidgetContextEvent(ZFWidgetContext* context, int code, void* engine);
    using VisibilityReporter = void (*)(bool visible);
    static void SetVisibilityReporter(VisibilityReporter reporter);
    // The widget's dock item (setDockItem): its description and the name of
    // the transition to it, handed to the reporter; none by default.
    using VitalityReporter = void (*)(const ZFString& vitality, const ZFString& transition);
    static void SetVitalityReporter(VitalityReporter reporter);
    static void SetWidgetVitality(const ZFString& vitality, const ZFString& transition);

    // ---- the debug console
    // Without a shell (the default) no console is ever made.
    static void SetDebugConsoleShell(const ZepDebugConsoleShell& shell);
    ZepDebugConsole* GetDebugConsole() const { return fDebugConsole; }
    ZFWidgetContext* GetDebugConsoleContext() const { return fDebugContext; }
    // Makes, places and shows the console of the context unless one exists,
    // and routes the context's log lines into it.
    void OpenDebugWindow(ZFWidgetContext* context);
    // Ends the console, first keeping its commands and frame in its widget's
    // preferences so that the next console starts from them.
    void ReleaseDebugConsole();
    // The reporter of a logger whose lines go to the console: errors,
    // debug lines and (every other type) messages.
    static void ReportLogLine(ZFLogger::LogType type, const ZFString& text, void* refcon);

private:
    ZFEngine();
    ~ZFEngine();
    ZFEngine(const ZFEngine&) = delete;
    ZFEngine& operator=(const ZFEngine&) = delete;

    bool fIsWidgetProcess = false;
    ZFWidgetContext* fLoginContext = nullptr;
    ZRK::SmartPtr<ZFPrefs> fPrefs;
    ZFString fPrefsDomain;
    std::vector<std::pair<ListenerCallback, void*>> fListeners;
    std::vector<ZRK::SmartPtr<ZFAction>> fActions;
    std::mutex fActionLock;
    bool fSoundsEnabled = false;
    bool fAutoWidgetUpdateEnabled = false;
    bool fDockOpen = false;
    int fFirstRunCalloutKind = 0;
    ZFString fFirstRunCalloutName;
    bool fDebug = false;
    ZRK::SmartPtr<ZFPrefs> fWidgetPrefs;
    bool fWidgetPelmoSigned = false;
    WidgetList fOpenWidgets;
    WidgetList fRecentWidgets;
    std::unique_ptr<ZFCookieJar> fCookieJar;
    std::unique_ptr<ZFLoginSession> fLoginSession;
    bool fOpeningLoginWidget = false;
    std::unique_ptr<ZepScreenWatcher> fScreenWatcher;
    ZepDebugConsole* fDebugConsole = nullptr;
    ZFWidgetContext* fDebugContext = nullptr;
};
