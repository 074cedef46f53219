// ZepController: the application delegate of both roles of the `tessellar`
// program, over a GtkApplication. The engine process (no "--child") is the
// unique application of the session: a second invocation hands its widget
// paths to it and leaves. It starts one widget process per open widget (its
// own executable again, with "--child"), watches them end, keeps the lists,
// and messages them over the session bus. A widget process is a non-unique
// application that loads the one widget named first on its command line and
// acts on the engine's messages.
//
// C++ exceptions never cross a GLib callback: every callback of the controller
// catches them. A widget process logs the restart line and goes on; the engine
// shows the "will terminate" alert and exits with status 1.
//
// The class is wired in ZepController.cpp; each concern it serves is a room
// of its own: messaging (ZepControllerMessaging.cpp), the widget processes
// (ZepControllerProcesses.cpp, filed in a ZepWidgetProcessTable), the quit and
// the terminate signal (ZepControllerQuit.cpp). The C entry points that the
// rest of the shell calls are in ZepAppController.h, the autostart entry in
// ZepLoginItems.h. A new service (status item, update checks, dock) gets a
// room of its own in the same way, and the controller only wires it.
#pragma once

#include "ZFString.h"
#include "ZFWidget.h"
#include "ZRKSmartPtr.h"
#include "ZepRevealMode.h"
#include "ZepShellUtilities.h"
#include "ZepWidgetProcessTable.h"

#include <glib.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef struct _GApplication GApplication;
typedef struct _GFile GFile;
typedef struct _GDBusConnection GDBusConnection;
class ZFWidgetContext;
class ZepAppMessenger;
class ZepNotificationReceiver;
class ZepScriptingService;
class ZepMessagePort;
class ZepFocusWatch;
class ZepStatusItem;

// The engine's open path calls on checks and menus that other parts of the
// shell supply; each member may be replaced, and the defaults are plain.
struct ZepOpenHooks {
    // 1: go on with the (possibly changed) path; 2 declined; 3 replaced a
    // running copy and reopened it. Default: the location check.
    std::function<int(ZRK::SmartPtr<ZFWidget>& widget)> checkLocation;
    // Whether the widget may run. Default: the security check at open.
    std::function<bool(const ZRK::SmartPtr<ZFWidget>& widget)> checkSecurity;
    // The status-bar menu's item of a widget process and the recent menu.
    std::function<void(const ZFString& path, pid_t pid)> addMenuItem;
    std::function<void(pid_t pid)> removeMenuItem;
    std::function<void(const ZFString& path)> addRecentWidget;
    std::function<void(const ZFString& path)> removeRecentWidget;
    // Restarts the timer of the automatic widget update check.
    std::function<void()> scheduleWidgetUpdateCheck;
    // The widget's preferences dialog, in the widget process.
    std::function<void(ZFWidgetContext* context)> showPreferences;
    // The automatic engine update check of the daily timer; none by default.
    std::function<void()> checkEngineUpdate;
    // A widget process set its dock item: its description and transition;
    // the dock takes them. Nothing by default.
    std::function<void(const ZRK::SmartPtr<ZFWidget>& widget, const ZFString& vitality,
                       const ZFString& transition)>
        setWidgetVitality;
};

class ZepController {
public:
    // How long the quit waits for widget processes to close, in milliseconds.
    static constexpr int kQuitWaitMs = 4000;
    // How long ZepAppControllerOpenWidget waits for a widget it waits on.
    static constexpr int kOpenWaitMs = 10 * 60 * 1000;

    // The controller of this process; null before Main made it.
    static ZepController* Get();

    // The program: decides the role and runs the application; the exit status.
    static int Main(int argc, char** argv);

    bool isZepController() const { return fIsController; }
    bool isInHeadsUpMode() const { return fInHeadsUpMode; }
    // Flips the reveal mode of this process and tells its widget.
    void manageHeadsUpMode();
    // The engine's reveal key from its preferences, registered anew; the
    // status menu's reveal row shows it.
    void setupHeadsUpHotKey();
    // The engine's status item and its menu, on the session bus.
    void setupStatusBarMenu();
    // The status item's window moved to these bounds (top, left, bottom,
    // right): the gear-menu point follows and every widget process hears it.
    void statusItemMoved(int top, int left, int bottom, int right);
    void doGearMenuPosNotification();
    void enableHeadsUpHotKey();
    void disableHeadsUpHotKey();
    const ZFString& headsUpHotKeyText() const { return fHeadsUpKeyText; }
    // A hot-key event (5 pressed, 6 released); true when it was the engine's
    // reveal key, which it toggles the mode with.
    bool handleHotKey(uint32_t registration, int action);
    bool terminateRequested() const;
    void setTerminateRequested(bool requested);

    // ---- delegate
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationOpenFile(const ZFString& path);
    void applicationWillTerminate();
    void terminateZephyrantine();

    // ---- widget processes
    bool openWidget(const ZRK::SmartPtr<ZFWidget>& record);
    void cleanUpTask(pid_t pid);
    void widgetTerminated(pid_t pid);
    pid_t widgetNameToProcessID(const ZFString& nameOrPath);
    std::vector<pid_t> getRunningWidgets() const;
    const std::vector<ZFString>& getRunningWidgetPaths() const { return fProcesses.GetPaths(); }
    bool closeWidget(const ZRK::SmartPtr<ZFWidget>& record);
    bool setWidgetVisibility(const ZRK::SmartPtr<ZFWidget>& record, bool visible);
    bool reloadWidget(const ZRK::SmartPtr<ZFWidget>& record);
    bool showPreferencesForWidget(const ZRK::SmartPtr<ZFWidget>& record);
    void showWidget(const ZRK::SmartPtr<ZFWidget>& record);
    // The built-in login widget, inside the engine process.
    void openVelloquin();
    void closeVelloquin();
    void sendNotificationToChild(const char* name, int32_t pid, bool immediate = true);
    // Runs the main context until the process ends or the time-out passes;
    // false on the time-out.
    bool waitForProcess(pid_t pid, int timeoutMs);
    bool isDoneInitializing() const { return fDoneInitializing; }

    ZepOpenHooks& GetHooks() { return fHooks; }
    GtkApplication* GetApplication() const { return fApp; }
    ZepAppMessenger* GetMessenger() const { return fMessenger.get(); }

    ~ZepController();

private:
    ZepController(bool isController, std::vector<std::string> arguments);
    static void OnStartup(GApplication* app, void* data);
    static void OnActivate(GApplication* app, void* data);
    static void OnOpen(GApplication* app, GFile** files, int count, const char* hint, void* data);
    static void OnShutdown(GApplication* app, void* data);
    static void OnChildExited(int pid, int status, void* data);
    static int OnTermSignal(int fd, GIOCondition condition, void* data);

    void MigratePreferences();
    void OfferScripting();
    void SetUpMessaging();
    void SetUpWidgetHandlers();
    void SetUpEngineHandlers();
    void InstallTermHandler();
    // A widget process: holds its widget's name on the bus and quits when
    // the engine's name leaves it (the engine is gone).
    void WatchEngine();
    // The engine: waits for a process of an earlier engine that still runs
    // the widget to end, and kills one that does not end in the quit's wait.
    void WaitForOrphanOf(const ZFString& path);
    void StartUpdateTimer();
    bool LaunchWidgetProcess(const ZRK::SmartPtr<ZFWidget>& record);
    bool LoadOwnWidget(const ZRK::SmartPtr<ZFWidget>& record);
    // The engine's reload request, run from the main loop itself: a handler
    // that waits in a loop of its own (a script's sleep(), a panel) still
    // runs in the script context that the reload replaces.
    void ReloadOwnWidget();
    // The widget process stops telling widgets through this controller's bus.
    void ForgetTellWidgetBus();
    void SaveWidgetLists();
    // Sends the notification to the process of the widget; false when the
    // table has no process for its path.
    bool NotifyWidgetProcess(const ZRK::SmartPtr<ZFWidget>& record, const char* name);
    void Quit();

    bool fIsController;
    std::vector<std::string> fArguments; // argv without the executable
    std::string fExecutable;
    GtkApplication* fApp = nullptr;
    GDBusConnection* fBus = nullptr;
    ZepWidgetProcessTable fProcesses; // the engine's widget processes
    std::vector<ZRK::SmartPtr<ZFWidget>> fLaunchQueue;
    bool fDoneInitializing = false;
    bool fLaunched = false;
    bool fOpeningLaunchQueue = false;
    bool fObservingTasks = true;
    bool fDockOpen = false;
    bool fFirstRun = false;
    bool fDisplayOOBE = false;
    bool fInHeadsUpMode = false;
    int fWindowBounds[4] = {0, 0, 0, 0}; // top, left, bottom, right
    unsigned fUpdateTimer = 0;
    int fTermFd = -1;
    unsigned fTermSource = 0;
    unsigned fEngineWatch = 0;
    unsigned fWidgetNameOwner = 0;
    bool fEngineSeen = false;
    ZFWidgetContext* fContext = nullptr;
    std::unique_ptr<ZepAppMessenger> fMessenger;
    std::unique_ptr<ZepNotificationReceiver> fReceiver;
    std::unique_ptr<ZepScriptingService> fScripting;
    std::unique_ptr<ZepMessagePort> fPort;
    std::unique_ptr<ZepFocusWatch> fFocus;
    std::unique_ptr<ZepStatusItem> fStatusItem; // the engine's status item
    ZepOpenHooks fHooks;
    // The reveal key: its text, its registration (0 while not registered)
    // and the timing of its presses.
    ZFString fHeadsUpKeyText;
    ZFString fHeadsUpKeyPart; // the key as it was grabbed
    uint32_t fHeadsUpRegistration = 0;
    std::unique_ptr<ZepRevealKeyTimer> fRevealTimer;
};
