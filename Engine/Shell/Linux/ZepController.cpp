#include "ZepController.h"

#include "DebugWindowController.h"

#include "ZFEngine.h"
#include "ZFEvent.h"
#include "ZFFileUtils.h"
#include "ZFPrefs.h"
#include "ZFWidgetContext.h"
#include "ZepAlerts.h"
#include "ZepAppMessaging.h"
#include "ZepDesktopServices.h"
#include "ZepFocusWatch.h"
#include "ZepGtkWindow.h"
#include "ZFImageLoader.h"
#include "ZFLoginSession.h"
#include "ZepLoginPermission.h"
#include "ZepLoginRelays.h"
#include "ZepManifestLaunch.h"
#include "ZepPanel.h"
#include "ZepHotKeys.h"
#include "ZepLocalizedStrings.h"
#include "ZepMessagePort.h"
#include "ZepNotifications.h"
#include "ZepOpenChecks.h"
#include "ZepResolvePath.h"
#include "ZepSystemInfo.h"
#include "ZepSystemServices.h"
#include "ZepUtils.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>

namespace {

const char kEngineApplicationID[] = "org.tessellar.Engine";
const char kWidgetApplicationID[] = "org.tessellar.Widget";
const char kManifestExtension[] = "zrkmanifest";

ZepController* sController = nullptr;

// Read by the signal handler: set once a quit is under way.
volatile sig_atomic_t sQuitting = 0;
int sTermFd = -1;

void OnTermSignal(int) {
    if (sQuitting)
        _exit(0);
    // The interrupted code may be about to read errno; the write must not change it.
    int saved = errno;
    uint64_t one = 1;
    ssize_t written = write(sTermFd, &one, sizeof one);
    (void)written;
    errno = saved;
}

void HandleException(const char* what) {
    if (sController && !sController->isZepController()) {
        ZepLog("Exception raised to main; restarting Widget: %s", what);
        return;
    }
    ZepLog("Unexpected exception in the engine: %s", what);
    ZFString message = ZepGetLocalizedString(
        "Pelmo Tessellar encountered an unexpected error condition and will terminate.");
    ZepRunAlertPanel(nullptr, &message, nullptr, nullptr, nullptr);
    std::exit(1);
}

// Runs one callback's work; no exception leaves it.
template <class Work> void Guarded(Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        HandleException(e.what());
    } catch (...) {
        HandleException("unknown exception");
    }
}

// Runs the work once after the delay, on the main context.
void After(unsigned milliseconds, std::function<void()> work) {
    auto* held = new std::function<void()>(std::move(work));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds,
        [](gpointer data) -> gboolean {
            Guarded([data] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string OwnExecutable(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return self.string();
    return argv0 ? argv0 : "tessellar";
}

ZFString OpenErrorDetail(int code) {
    switch (code) {
    case 1:
        return ZepGetLocalizedString("Path is invalid");
    case 2:
        return ZepGetLocalizedString("Unable to locate .zep file");
    case 4:
        return ZepGetLocalizedString("Unable to open .widget as zip");
    case 5:
        return ZepGetLocalizedString("Error unzipping widget");
    case 6:
        return ZepGetLocalizedString("no_widget_in_zip");
    default: {
        ZFString text;
        text.format("Unknown error %d", code);
        return text;
    }
    }
}

ZFString PathOf(const ZRK::SmartPtr<ZFWidget>& record) {
    return record->GetWidgetPath().native_string();
}

ZFString LastUpdateWidget() {
    ZFString stored;
    ZFEngine::Get()->GetPrefs()->GetString("lastUpdateWidget", stored, ZFString());
    return stored;
}

bool FirstLaunchKeysHeld() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return false;
    guint state = gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(display));
    return (state & GDK_SUPER_MASK) && (state & GDK_CONTROL_MASK);
}

bool sHotKeyGuard = false;

// Hot keys back off while a modal alert runs: a press is dropped, a release
// beeps. A hot key's own handling never runs inside another's.
void HotKeyEvent(uint32_t registration, int kind) {
    if (sHotKeyGuard)
        return;
    if (ZepAppControllerIsAlertShowing()) {
        if (kind == kZepHotKeyReleased)
            ZepBeep();
        return;
    }
    sHotKeyGuard = true;
    Guarded([registration, kind] {
        if (ZFWidgetContext* context = ZepGetCurrentWidgetContext())
            context->DispatchHotKey(registration, kind);
    });
    sHotKeyGuard = false;
}

void DefaultHooks(ZepOpenHooks& hooks) {
    ZepInstallOpenChecks(hooks);
    hooks.addMenuItem = [](const ZFString&, pid_t) {};
    hooks.removeMenuItem = [](pid_t) {};
    hooks.addRecentWidget = [](const ZFString&) {};
    hooks.removeRecentWidget = [](const ZFString&) {};
    hooks.scheduleWidgetUpdateCheck = [] {};
    hooks.showPreferences = [](ZFWidgetContext* context) { context->ShowPreferences(); };
    hooks.setWidgetVitality = [](const ZRK::SmartPtr<ZFWidget>&, const ZFString&, const ZFString&) {
    };
}

// Makes this process the active one, ignoring the others: its windows come
// forward and the first of them takes the keyboard. A window's own
// presentation waits for the user's last input in this process and loses to
// a later one elsewhere; an activation asked for by the engine must not.
bool ActivateIgnoringOtherApps() {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* key = nullptr;
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (gtk_widget_get_mapped(GTK_WIDGET(window)) &&
            gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && !key)
            key = window;
    }
    g_list_free(windows);
    GdkWindow* native = key ? gtk_widget_get_window(GTK_WIDGET(key)) : nullptr;
    if (!native)
        return false;
    gdk_window_focus(native, GDK_CURRENT_TIME);
    return true;
}

// The engine object's messages, sent by this process's messenger.
ZepAppMessenger* Messenger() {
    return sController ? sController->GetMessenger() : nullptr;
}

void SendRefreshCookies() {
    if (ZepAppMessenger* messenger = Messenger())
        messenger->NotifyRefreshCookies();
}

void SendBCookie(const ZFString& cookie) {
    if (ZepAppMessenger* messenger = Messenger())
        messenger->SetBCookie(cookie.c_str());
}

// What automatic login at launch does with the remembered token.
void StartSessionWithToken(const ZFString& token) {
    ZFEngine::Get()->GetLoginSession()->SetToken(token);
    ZepAppControllerNotifyLoginChanged();
}

void SendVisibility(bool visible) {
    if (ZepAppMessenger* messenger = Messenger())
        messenger->VisibilityChanged(visible);
}

void SendVitality(const ZFString& vitality, const ZFString& transition) {
    if (ZepAppMessenger* messenger = Messenger())
        messenger->SetVitality(vitality.c_str(), transition.c_str());
}

GDBusConnection* sTellWidgetBus = nullptr;

void TellWidgetThroughEngine(const ZFString& widget, const ZFString& message) {
    ZepTellWidget(sTellWidgetBus, widget, message);
}

// The engine's unique name on the bus, whose reveal-mode signal the panels
// of a widget process follow; empty when no engine runs.
std::string EngineBusOwner(GDBusConnection* bus) {
    if (!bus)
        return std::string();
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", kZepEngineBusName), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply)
        return std::string();
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string name = owner ? owner : "";
    g_variant_unref(reply);
    return name;
}

} // namespace

ZepController* ZepController::Get() {
    return sController;
}

ZepController::ZepController(bool isController, std::vector<std::string> arguments)
    : fIsController(isController), fArguments(std::move(arguments)) {
    DefaultHooks(fHooks);
}

ZepController::~ZepController() {
    if (fUpdateTimer)
        g_source_remove(fUpdateTimer);
    if (fTermSource)
        g_source_remove(fTermSource);
    for (const Task& task : fTasks) {
        if (task.watch && !task.ended)
            g_source_remove(task.watch);
    }
    fFocus.reset();
    fScripting.reset();
    fReceiver.reset();
    fPort.reset();
    fMessenger.reset();
    if (sTellWidgetBus == fBus)
        sTellWidgetBus = nullptr;
    if (fBus)
        g_object_unref(fBus);
    if (fApp)
        g_object_unref(fApp);
}

int ZepController::Main(int argc, char** argv) {
    if (ZepGetOSVersion() < 0x1030) {
        std::fprintf(stderr, "Pelmo Tessellar requires at least Mac OS X 10.3 to run.\n");
        return 1;
    }
    // Every process draws with cairo on X11; GTK's GL probe only costs memory.
    setenv("GDK_BACKEND", "x11", 0);
    setenv("GDK_GL", "disable", 0);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    ZepLaunchArguments launch = ZepParseLaunchArguments(arguments);
    auto* controller = new ZepController(!launch.child, arguments);
    sController = controller;
    controller->fDockOpen = launch.dock;
    controller->fExecutable = OwnExecutable(argv[0]);

    GApplicationFlags flags = launch.child ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_HANDLES_OPEN;
    controller->fApp =
        gtk_application_new(launch.child ? kWidgetApplicationID : kEngineApplicationID, flags);
    g_signal_connect(controller->fApp, "startup", G_CALLBACK(&ZepController::OnStartup),
                     controller);
    g_signal_connect(controller->fApp, "activate", G_CALLBACK(&ZepController::OnActivate),
                     controller);
    g_signal_connect(controller->fApp, "open", G_CALLBACK(&ZepController::OnOpen), controller);
    g_signal_connect(controller->fApp, "shutdown", G_CALLBACK(&ZepController::OnShutdown),
                     controller);

    // The application sees the executable and, in the engine, the widget
    // paths; the options are this program's own.
    std::vector<char*> passed;
    passed.push_back(argv[0]);
    std::vector<std::string> paths = launch.child ? std::vector<std::string>() : launch.paths;
    for (std::string& path : paths)
        passed.push_back(path.data());
    passed.push_back(nullptr);

    int status = 0;
    try {
        if (!launch.child)
            controller->OfferScripting();
        status = g_application_run(G_APPLICATION(controller->fApp), int(passed.size() - 1),
                                   passed.data());
    } catch (const std::exception& e) {
        HandleException(e.what());
    } catch (...) {
        HandleException("unknown exception");
    }
    sController = nullptr;
    delete controller;
    return status;
}

bool ZepController::terminateRequested() const {
    return sQuitting != 0;
}

void ZepController::setTerminateRequested(bool requested) {
    sQuitting = requested ? 1 : 0;
}

// ---- GApplication signals

void ZepController::OnStartup(GApplication* app, void* data) {
    auto* self = static_cast<ZepController*>(data);
    // Windows come and go; the application lives until it is told to quit.
    g_application_hold(app);
    Guarded([self] { self->applicationWillFinishLaunching(); });
}

void ZepController::OnActivate(GApplication*, void* data) {
    auto* self = static_cast<ZepController*>(data);
    Guarded([self] {
        if (!self->fLaunched)
            self->applicationDidFinishLaunching();
    });
}

void ZepController::OnOpen(GApplication*, GFile** files, int count, const char*, void* data) {
    auto* self = static_cast<ZepController*>(data);
    Guarded([self, files, count] {
        for (int i = 0; i < count; ++i) {
            char* path = g_file_get_path(files[i]);
            if (path)
                self->applicationOpenFile(ZFString(path));
            g_free(path);
        }
        if (!self->fLaunched)
            self->applicationDidFinishLaunching();
    });
}

void ZepController::OnShutdown(GApplication*, void* data) {
    auto* self = static_cast<ZepController*>(data);
    Guarded([self] { self->applicationWillTerminate(); });
}

// ---- start-up

void ZepController::applicationWillFinishLaunching() {
    ZFEngine* engine = ZFEngine::Get();
    setTerminateRequested(false);
    fDoneInitializing = false;
    engine->SetWidgetProcess(!fIsController);
    if (fIsController)
        MigratePreferences();

    ZFEngine::SetShell({&ZepShowWidgetOpenError, &ZepShowAlert, &ZepAppControllerTerminate,
                        [](const ZFString& name) { ZepSetProcessName(name.c_str()); },
                        [](const ZFString& path) { return ZepPlayAudioFile(ZFPath(path)); }});
    ZepSetTerminateHook([] { ZepAppControllerTerminate(); });
    ZepInstallWidgetProcessServices();
    if (fIsController)
        ZepForgetLoginAccount(false);
    SetUpMessaging();
    if (!fIsController) {
        // A widget's windows are windows on the desktop, not drawings kept
        // in memory.
        ZepGtkWindow::Install();
        engine->SetDockOpen(fDockOpen);
        ZepLaunchArguments launch = ZepParseLaunchArguments(fArguments);
        if (!launch.paths.empty())
            applicationOpenFile(ZFString(launch.paths[0].c_str()));
        return;
    }

    ZFString lastUpdate = LastUpdateWidget();
    if (ZepCompareVersionNumbers(lastUpdate, "3.0.0") < 0) {
        ZFPrefs::MigrateOpenWidgetList(*engine->GetPrefs(), "RecentWidgets");
        ZFPrefs::MigrateOpenWidgetList(*engine->GetPrefs(), "LoadedWidgets");
    }
    engine->LoadWidgetLists();
    ZFEngine::WidgetList open;
    engine->GetOpenWidgets(open);
    fLaunchQueue.insert(fLaunchQueue.end(), open.begin(), open.end());
    engine->ClearOpenWidgets();
    ZepStartAutoLogin();

    ZepSetFirstLaunchKeysReader(&FirstLaunchKeysHeld);
    if (ZepIsFirstLaunch()) {
        fFirstRun = true;
        fDisplayOOBE = true;
    } else if (ZepIsUpdateWidgetNeeded()) {
        if (ZepCompareVersionNumbers(lastUpdate, "4.0") < 0)
            fDisplayOOBE = true;
        engine->GetPrefs()->SetString("lastUpdateWidget", ZepGetCurrentVersion());
        engine->GetPrefs()->Synchronize();
    }

    uint32_t startupSetup = 0;
    engine->GetPrefs()->GetInt("StartupSetup", startupSetup, 0);
    if (startupSetup == 1) {
        ZFString title = ZepGetLocalizedString("Pelmo Tessellar");
        ZFString message =
            ZepGetLocalizedString("Would you like Zephyrantine to be run each time the computer "
                                  "starts?") +
            ZFString("\n\n") +
            ZepGetLocalizedString("The Widgets that are open now will be reopened.");
        ZFString yes = ZepGetLocalizedString("Yes");
        ZFString no = ZepGetLocalizedString("No");
        if (ZepRunAlertPanel(&title, &message, &yes, &no, nullptr) == 1) {
            ZepAddToLoginItems();
            engine->GetPrefs()->SetBool("LaunchAtStartup", true);
        }
        engine->GetPrefs()->SetInt("StartupSetup", 2);
        engine->GetPrefs()->Synchronize();
    }
    StartUpdateTimer();
}

void ZepController::MigratePreferences() {
    // The earlier product's settings lived in folders of another desktop
    // ("Library/Preferences", "Library/Application Support"); no Linux
    // installation has them, so there is nothing to move. The renamed entries
    // of the widget lists are migrated separately, by version.
}

// The engine's bus methods are offered before the application takes its
// name: a client that sees the name can call them at once. Calls are
// answered once the main loop runs, after the start-up.
void ZepController::OfferScripting() {
    fBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    fMessenger = std::make_unique<ZepAppMessenger>(fBus);
    ZepWidgetOperations operations;
    operations.findProcess = [this](const ZFString& name) { return widgetNameToProcessID(name); };
    operations.open = [](const ZFString& path) {
        Guarded([&path] { ZepAppControllerOpenWidget(path, false); });
    };
    operations.close = [](const ZFString& name) {
        Guarded([&name] { ZepAppControllerCloseWidgetByName(name, false); });
    };
    operations.reload = [this](const ZFString& name) {
        ZRK::SmartPtr<ZFWidget> record = ZFEngine::Get()->FindOpenWidgetByName(name);
        return record && reloadWidget(record);
    };
    operations.running = [this] {
        std::vector<std::pair<int32_t, std::string>> running;
        for (size_t i = 0; i < fTasks.size(); ++i)
            running.emplace_back(fTasks[i].pid, fTaskFiles[i].c_str());
        return running;
    };
    fScripting = std::make_unique<ZepScriptingService>(fBus, *fMessenger, operations);
}

void ZepController::SetUpMessaging() {
    if (!fBus)
        fBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!fMessenger)
        fMessenger = std::make_unique<ZepAppMessenger>(fBus);
    ZepSetAlertShowingNotifier([this](bool showing) { fMessenger->SetAlertShowing(showing); });
    // The dock is not a neighbour of this process; closing it sends nothing.
    ZFEngine::SetMessages({&SendRefreshCookies, &SendBCookie, nullptr});
    ZFLoginSession::SetMessages({&ZepAppControllerRequestLogin, &ZepAppControllerRequestLogout,
                                 &ZepAppControllerNotifyLoginChanged});
    if (fIsController)
        ZepSetAutoLoginHook(&StartSessionWithToken);
    if (fIsController) {
        fReceiver = std::make_unique<ZepNotificationReceiver>(
            fBus, [this](pid_t pid) { return TaskIndex(pid) >= 0; });
        SetUpEngineHandlers();
        fPort =
            ZepMessagePort::Create(kZepEnginePortName, [](int32_t, const std::vector<uint8_t>&) {});
        if (!fScripting)
            OfferScripting();
        return;
    }
    pid_t engine = getppid();
    ZFEngine::SetVisibilityReporter(&SendVisibility);
    ZFEngine::SetVitalityReporter(&SendVitality);
    // Only a widget's own process shows its debug console.
    DebugWindowController::Install();
    sTellWidgetBus = fBus;
    ZepSetTellWidgetHook(&TellWidgetThroughEngine);
    fReceiver = std::make_unique<ZepNotificationReceiver>(
        fBus, [engine](pid_t pid) { return pid == engine; });
    SetUpWidgetHandlers();
    // The engine's notifications that do not ask for immediate delivery wait
    // while no window of this process has the focus; the last of each name
    // arrives once one has it.
    fFocus = std::make_unique<ZepFocusWatch>([this](bool active) {
        if (fReceiver)
            fReceiver->SetActive(active);
    });
    fReceiver->SetActive(fFocus->IsActive());
    // Panels follow the reveal mode of this process, as the engine announces it.
    ZepPanel::SetHeadsUpQuery(&ZepAppControllerIsInHeadsUpMode);
    std::string engineName = EngineBusOwner(fBus);
    fMessenger->SetEngineName(engineName);
    if (!engineName.empty())
        ZepPanel::SetNotificationSender(engineName.c_str());
    fPort = ZepMessagePort::Create(
        ZepWidgetPortName(getpid()),
        [](int32_t id, const std::vector<uint8_t>& data) {
            Guarded([id, &data] { ZFEngine::Get()->HandlePortMessage(id, data); });
        },
        [engine](pid_t pid) { return pid == engine; });
}

void ZepController::SetUpEngineHandlers() {
    // Each report names its widget by the sending process as the bus knows
    // it; the receiver has already refused processes that are not ours.
    fReceiver->ObserveWithSender(
        kZepNoteVisibilityChanged,
        [](const ZepNotifyInfo& info, pid_t sender) {
            Guarded([&info, sender] {
                ZFEngine* engine = ZFEngine::Get();
                auto record = engine->FindOpenWidgetByProcessID(sender);
                if (!record)
                    return;
                record->SetVisible(ZepNotifyBool(info, kZepKeyVisible));
                engine->NotifyListeners(ZFEngine::kVisibilityChanged, record);
            });
        },
        true);
    fReceiver->ObserveWithSender(
        kZepNoteSetVitality,
        [this](const ZepNotifyInfo& info, pid_t sender) {
            Guarded([this, &info, sender] {
                auto record = ZFEngine::Get()->FindOpenWidgetByProcessID(sender);
                auto data = info.find(kZepKeyVitality);
                if (!record || data == info.end())
                    return;
                const auto* bytes = std::get_if<std::vector<uint8_t>>(&data->second);
                std::string vitality, transition;
                if (!bytes || !ZepSplitVitality(*bytes, vitality, transition))
                    return;
                fHooks.setWidgetVitality(record, ZFString(vitality.c_str()),
                                         ZFString(transition.c_str()));
            });
        },
        true);
    fReceiver->Observe(
        kZepNoteSetBCookie,
        [](const ZepNotifyInfo& info) {
            Guarded([&info] {
                std::string cookie = ZepNotifyText(info, kZepKeyCookie);
                if (cookie.empty())
                    return;
                // The jar's change hook saves the cookies and tells every
                // widget process to reload them.
                ZFEngine::Get()->GetCookieJar(true)->SetCookieFromHeader(ZFString(cookie.c_str()),
                                                                         ZFString(), ZFString());
            });
        },
        true);
    ZepObserveLoginRequests(*fReceiver, [this] { openVelloquin(); });
}

void ZepController::SetUpWidgetHandlers() {
    pid_t self = getpid();
    auto filtered = [self](std::function<void(const ZepNotifyInfo&)> work) {
        return [self, work](const ZepNotifyInfo& info) {
            if (!ZepNotifyIsForProcess(info, self))
                return;
            Guarded([&] { work(info); });
        };
    };
    fReceiver->Observe(kZepNoteClose, filtered([this](const ZepNotifyInfo&) {
                           if (ZepAppControllerRequestQuitAfterModal())
                               return;
                           After(100, [this] { terminateZephyrantine(); });
                       }));
    fReceiver->Observe(kZepNoteReload, filtered([this](const ZepNotifyInfo&) {
                           if (ZepAppControllerRequestQuitAfterModal())
                               return;
                           After(100, [this] { ReloadOwnWidget(); });
                       }));
    fReceiver->Observe(kZepNoteFocus, filtered([this](const ZepNotifyInfo&) {
                           // The activation also shows a hidden widget and
                           // its main window before bringing it forward.
                           if (fContext)
                               ZFEngine::Get()->HandleFocusNotification();
                           // A widget without a window on screen cannot take
                           // the focus; being activated, it still gets what
                           // waited for it.
                           if (!ActivateIgnoringOtherApps() && fReceiver && fFocus) {
                               fReceiver->SetActive(true);
                               fReceiver->SetActive(fFocus->IsActive());
                           }
                       }));
    fReceiver->Observe(kZepNoteShowPrefs, filtered([this](const ZepNotifyInfo&) {
                           ActivateIgnoringOtherApps();
                           if (ZepAppControllerIsAlertShowing()) {
                               ZepBeep();
                               return;
                           }
                           After(100, [this] {
                               if (fContext)
                                   fHooks.showPreferences(fContext);
                           });
                       }));
    fReceiver->Observe(kZepNoteGearMenuPos, [](const ZepNotifyInfo& info) {
        Guarded([&info] { ZepHandleGearMenuPosNotification(info); });
    });
    // Every widget process takes the reveal mode's toggle, whatever its target.
    fReceiver->Observe(
        kZepNoteHeadsUp,
        [this](const ZepNotifyInfo&) {
            Guarded([this] {
                manageHeadsUpMode();
                DebugWindowController::NotifyHeadsUp();
            });
        },
        true);
    fReceiver->Observe(kZepNoteTellWidget, filtered([this](const ZepNotifyInfo& info) {
                           if (!fContext)
                               return;
                           ZFString message(ZepNotifyText(info, kZepKeyTellWidgetMessage).c_str());
                           fContext->DispatchEventRecord("onTellWidget",
                                                         ZFEvent(ZFEvent::kMessage, message));
                           // The handler may have changed what lies under
                           // the pointer.
                           if (fContext)
                               fContext->UpdateMainWindowCursor();
                       }));
    fReceiver->Observe(kZepNoteRefreshCookies, filtered([](const ZepNotifyInfo&) {
                           ZFEngine* engine = ZFEngine::Get();
                           engine->GetPrefs()->Synchronize();
                           engine->RefreshCookies();
                       }));
    fReceiver->Observe(kZepNoteSetVisibility, filtered([this](const ZepNotifyInfo& info) {
                           if (fContext)
                               fContext->SetVisible(ZepNotifyBool(info, kZepKeyVisible));
                       }));
    ZepObserveLoginChanges(*fReceiver, self);
}

void ZepController::openVelloquin() {
    Guarded([] { ZFEngine::Get()->OpenVelloquin(); });
}

void ZepController::closeVelloquin() {
    Guarded([] { ZFEngine::Get()->CloseVelloquin(); });
}

void ZepController::ReloadOwnWidget() {
    // The main loop runs its sources at depth 1; deeper, some handler is
    // still waiting further up the stack.
    if (g_main_depth() > 1) {
        After(100, [this] { ReloadOwnWidget(); });
        return;
    }
    if (fContext)
        fContext->Reload();
}

void ZepController::StartUpdateTimer() {
    // The first check 10 seconds after start-up, then daily. Modal loops run
    // on the same main context, so a tick during one waits for the next day.
    fUpdateTimer = g_timeout_add_seconds(
        10,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ZepController*>(data);
            Guarded([self] {
                if (!ZepAppControllerIsAlertShowing() && self->fHooks.checkEngineUpdate)
                    self->fHooks.checkEngineUpdate();
            });
            self->fUpdateTimer = g_timeout_add_seconds(
                86400,
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<ZepController*>(data);
                    Guarded([self] {
                        if (!ZepAppControllerIsAlertShowing() && self->fHooks.checkEngineUpdate)
                            self->fHooks.checkEngineUpdate();
                    });
                    return G_SOURCE_CONTINUE;
                },
                self);
            return G_SOURCE_REMOVE;
        },
        this);
}

void ZepController::InstallTermHandler() {
    fTermFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fTermFd < 0)
        return;
    sTermFd = fTermFd;
    fTermSource = g_unix_fd_add(fTermFd, G_IO_IN, &ZepController::OnTermSignal, this);
    struct sigaction action = {};
    action.sa_handler = &::OnTermSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

int ZepController::OnTermSignal(int fd, GIOCondition, void* data) {
    uint64_t count = 0;
    ssize_t got = read(fd, &count, sizeof count);
    (void)got;
    auto* self = static_cast<ZepController*>(data);
    After(100, [self] { self->terminateZephyrantine(); });
    return G_SOURCE_CONTINUE;
}

void ZepController::applicationDidFinishLaunching() {
    fLaunched = true;
    InstallTermHandler();
    if (!fIsController) {
        ZFPath unzipped;
        ZepPlatform::GetFolderPath(14, unzipped);
        ZFWidgetFile::SetUnzipDirectory(unzipped);
    } else {
        ZepProcessStartupManifest();
        if (fDisplayOOBE)
            ZepChooseFirstRunCallout(fFirstRun);
        fDoneInitializing = true;
        ZFPath main;
        ZepPlatform::GetFolderPath(15, main);
        ZFWidgetFile::SetUnzipDirectory(main);
    }
    // The widgets of the launch start in the background, as "startup".
    if (fIsController)
        ZepTakePendingManifestLaunches(fLaunchQueue);
    std::vector<ZRK::SmartPtr<ZFWidget>> queue;
    queue.swap(fLaunchQueue);
    fOpeningLaunchQueue = true;
    for (const auto& record : queue)
        openWidget(record);
    fOpeningLaunchQueue = false;
}

bool ZepController::applicationOpenFile(const ZFString& path) {
    if (ZepLeafExtension(path.c_str()) == kManifestExtension)
        return fIsController && ZepOpenManifestFile(path, fDoneInitializing);
    ZRK::SmartPtr<ZFWidget> record = ZFWidget::Make(ZepResolvePath(path));
    if (fDoneInitializing)
        openWidget(record);
    else
        fLaunchQueue.push_back(record);
    return true;
}

// ---- widget processes

bool ZepController::openWidget(const ZRK::SmartPtr<ZFWidget>& record) {
    if (!record)
        return false;
    if (!fIsController)
        return LoadOwnWidget(record);
    // Nothing new starts while the quit closes what runs.
    if (terminateRequested())
        return true;

    ZFEngine* engine = ZFEngine::Get();
    ZRK::SmartPtr<ZFWidget> widget = record;
    ZFString path = PathOf(widget);
    if (PathIndex(path) >= 0 && engine->IsWidgetOpen(widget)) {
        if (ZRK::SmartPtr<ZFWidget> open = engine->FindOpenWidget(widget->GetWidgetPath()))
            showWidget(open);
        return true;
    }
    int location = fHooks.checkLocation(widget);
    if (location == 2 || location == 3)
        return true;

    int opened = widget->Open();
    if (opened != ZFWidgetFile::kOpenOK) {
        ZepShowWidgetOpenError(PathOf(widget), ZFString(), ZFString("OpenWidget"),
                               OpenErrorDetail(opened));
        return true;
    }
    bool accepted = fHooks.checkSecurity(widget);
    widget->Close();
    if (!accepted)
        return true;
    LaunchWidgetProcess(widget);
    return true;
}

bool ZepController::LaunchWidgetProcess(const ZRK::SmartPtr<ZFWidget>& record) {
    ZFEngine* engine = ZFEngine::Get();
    ZFString path = PathOf(record);
    ZepWidgetLaunch launch;
    launch.mode = fDoneInitializing && !fOpeningLaunchQueue ? "normal" : "startup";
    ZepGearMenuPoint(fWindowBounds[0], fWindowBounds[1], fWindowBounds[2], fWindowBounds[3],
                     launch.gearX, launch.gearY);
    if (record->IsMarkedForLaunch())
        launch.position = record->GetLaunchPosition().c_str();
    launch.debug = engine->IsDebug();
    launch.dock = false; // the engine has no dock open

    std::vector<std::string> arguments = ZepWidgetProcessArguments(path.c_str(), launch);
    std::vector<char*> argv;
    argv.push_back(fExecutable.data());
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                       &pid, &error)) {
        ZepLog("Could not start the process of %s: %s", path.c_str(),
               error ? error->message : "unknown error");
        g_clear_error(&error);
        return false;
    }
    Task task;
    task.pid = pid;
    task.watch = g_child_watch_add(pid, &ZepController::OnChildExited, this);

    fHooks.addMenuItem(path, pid);
    fTasks.push_back(task);
    fTaskFiles.push_back(path);
    fHooks.removeRecentWidget(path);
    record->SetProcessID(pid);
    engine->AddOpenWidget(record);
    SaveWidgetLists();
    fHooks.scheduleWidgetUpdateCheck();
    return true;
}

bool ZepController::LoadOwnWidget(const ZRK::SmartPtr<ZFWidget>& record) {
    if (fContext)
        return false;
    // nice() may answer -1 as the new value; only errno tells a failure.
    errno = 0;
    if (nice(5) == -1 && errno != 0)
        ZepLog("Could not lower the priority: %s", std::strerror(errno));
    ZepWidgetOptions options = ZepParseWidgetOptions(fArguments);
    for (const std::string& argument : fArguments) {
        if (argument.rfind("--zo", 0) == 0)
            ZepSetGearMenuPositionFromArgument(argument.c_str());
    }
    if (options.position)
        record->SetLaunchPosition(ZFString(options.position->c_str()));
    ZFEngine* engine = ZFEngine::Get();
    if (options.debug)
        engine->SetDebug(true);
    // A widget opened at the engine's start-up stays in the background: the
    // windows its load shows leave the focus alone.
    bool background = options.mode == "startup";
    if (background)
        ZepGtkWindow::SetActivateOnShow(false);
    fContext = engine->LoadWidget(record, engine->IsDebug(), false);
    if (background)
        ZepGtkWindow::SetActivateOnShow(true);
    if (!fContext) {
        // A widget that cannot be loaded ends its process.
        ZepAppControllerTerminate();
        return false;
    }
    ZepSetHotKeyHandler(&HotKeyEvent);
    if (!background) {
        for (GList* w = gtk_application_get_windows(fApp); w; w = w->next)
            gtk_window_present(GTK_WINDOW(w->data));
    }
    // Opened while the reveal mode is on: it joins the mode.
    if (options.mode == "organizer")
        manageHeadsUpMode();
    return true;
}

void ZepController::OnChildExited(int pid, int, void* data) {
    auto* self = static_cast<ZepController*>(data);
    g_spawn_close_pid(pid);
    int index = self->TaskIndex(pid);
    if (index >= 0) {
        self->fTasks[size_t(index)].ended = true;
        self->fTasks[size_t(index)].watch = 0;
    }
    // Once the quit has begun the lists keep the widgets it closes.
    if (!self->fObservingTasks)
        return;
    Guarded([self, pid] {
        self->cleanUpTask(pid);
        self->widgetTerminated(pid);
    });
}

void ZepController::cleanUpTask(pid_t pid) {
    ZFEngine* engine = ZFEngine::Get();
    ZRK::SmartPtr<ZFWidget> record = engine->FindOpenWidgetByProcessID(pid);
    int index = TaskIndex(pid);
    ZFString path;
    if (index >= 0) {
        path = fTaskFiles[size_t(index)];
        fTasks.erase(fTasks.begin() + index);
        fTaskFiles.erase(fTaskFiles.begin() + index);
    }
    fHooks.removeMenuItem(pid);
    if (!path.empty() && ZFFileUtils::Exists(ZFPath(path)))
        fHooks.addRecentWidget(path);
    if (record)
        engine->WidgetTerminated(record);
    SaveWidgetLists();
}

void ZepController::widgetTerminated(pid_t pid) {
    ZFEngine* engine = ZFEngine::Get();
    if (ZRK::SmartPtr<ZFWidget> record = engine->FindOpenWidgetByProcessID(pid))
        engine->WidgetTerminated(record);
}

int ZepController::TaskIndex(pid_t pid) const {
    for (size_t i = 0; i < fTasks.size(); ++i) {
        if (fTasks[i].pid == pid)
            return int(i);
    }
    return -1;
}

int ZepController::PathIndex(const ZFString& path) const {
    for (size_t i = 0; i < fTaskFiles.size(); ++i) {
        if (fTaskFiles[i].compare(path, ZFString::kCaseSensitive) == 0)
            return int(i);
    }
    return -1;
}

pid_t ZepController::widgetNameToProcessID(const ZFString& nameOrPath) {
    ZRK::SmartPtr<ZFWidget> record = ZFEngine::Get()->FindOpenWidgetByName(nameOrPath);
    if (!record || record->GetProcessID() <= 0)
        return 0;
    return record->GetProcessID();
}

std::vector<pid_t> ZepController::getRunningWidgets() const {
    std::vector<pid_t> pids;
    for (const Task& task : fTasks)
        pids.push_back(task.pid);
    return pids;
}

void ZepController::sendNotificationToChild(const char* name, int32_t pid, bool immediate) {
    if (fMessenger)
        fMessenger->SendToChild(name, pid, immediate);
}

bool ZepController::closeWidget(const ZRK::SmartPtr<ZFWidget>& record) {
    pid_t pid = widgetNameToProcessID(PathOf(record));
    if (pid == 0)
        return false;
    // Immediate: a widget in the background would otherwise keep running
    // until the user happened to focus it.
    sendNotificationToChild(kZepNoteClose, pid, true);
    return true;
}

bool ZepController::setWidgetVisibility(const ZRK::SmartPtr<ZFWidget>& record, bool visible) {
    int index = PathIndex(PathOf(record));
    if (index < 0)
        return false;
    if (fMessenger)
        ZepPostNotification(
            fBus, kZepNoteSetVisibility,
            {{kZepKeyProcessID, int32_t(fTasks[size_t(index)].pid)}, {kZepKeyVisible, visible}},
            true);
    return true;
}

bool ZepController::reloadWidget(const ZRK::SmartPtr<ZFWidget>& record) {
    int index = PathIndex(PathOf(record));
    if (index < 0)
        return false;
    sendNotificationToChild(kZepNoteReload, fTasks[size_t(index)].pid);
    return true;
}

bool ZepController::showPreferencesForWidget(const ZRK::SmartPtr<ZFWidget>& record) {
    int index = PathIndex(PathOf(record));
    if (index < 0)
        return false;
    sendNotificationToChild(kZepNoteShowPrefs, fTasks[size_t(index)].pid);
    return true;
}

void ZepController::showWidget(const ZRK::SmartPtr<ZFWidget>& record) {
    sendNotificationToChild(kZepNoteFocus, record->GetProcessID());
}

bool ZepController::waitForProcess(pid_t pid, int timeoutMs) {
    auto running = [this, pid] {
        int index = TaskIndex(pid);
        return index >= 0 && !fTasks[size_t(index)].ended;
    };
    gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    // A tick keeps the loop waking up to look at the clock.
    unsigned tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (running() && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return !running();
}

void ZepController::SaveWidgetLists() {
    ZFEngine* engine = ZFEngine::Get();
    engine->SaveWidgetLists();
    engine->GetPrefs()->Synchronize();
}

// ---- quit

void ZepController::terminateZephyrantine() {
    if (terminateRequested())
        return;
    setTerminateRequested(true);
    if (fIsController) {
        fObservingTasks = false;
        SaveWidgetLists();
        sendNotificationToChild(kZepNoteClose, -1, true);
        if (!fTasks.empty()) {
            // Widgets get the wait to close themselves; those still running
            // afterwards are killed. Every task that has ended by then ends
            // the wait early.
            gint64 deadline = g_get_monotonic_time() + gint64(kQuitWaitMs) * 1000;
            for (const Task& task : fTasks) {
                gint64 left = (deadline - g_get_monotonic_time()) / 1000;
                if (left > 0)
                    waitForProcess(task.pid, int(left));
            }
            for (const Task& task : fTasks) {
                if (!task.ended && task.pid > 0)
                    kill(task.pid, SIGKILL);
            }
        }
    }
    Quit();
}

void ZepController::Quit() {
    if (fApp) {
        g_application_release(G_APPLICATION(fApp));
        g_application_quit(G_APPLICATION(fApp));
    }
}

void ZepController::applicationWillTerminate() {
    ZFEngine* engine = ZFEngine::Get();
    if (fIsController) {
        ZFPath main;
        ZepPlatform::GetFolderPath(15, main);
        std::error_code error;
        if (!main.native_string().empty())
            std::filesystem::remove_all(main.native_string().c_str(), error);
        SaveWidgetLists();
    }
    ZFImageLoader::ClearRegistry();
    setTerminateRequested(true);
    engine->UnloadWidgetContexts();
    fContext = nullptr;
    if (!fIsController)
        ZFWidgetContext::SaveEngineDebugPrefs();
    ZFEngine::Destroy();
    fReceiver.reset();
    fScripting.reset();
}

// ---- C entry points

bool ZepAppControllerIsController() {
    return sController && sController->isZepController();
}

bool ZepAppControllerIsInHeadsUpMode() {
    return sController && sController->isInHeadsUpMode();
}

void ZepController::manageHeadsUpMode() {
    fInHeadsUpMode = !fInHeadsUpMode;
    if (fIsController)
        ZepPostNotification(fBus, kZepNoteHeadsUp, {}, false);
    if (ZFWidgetContext* context = ZepGetCurrentWidgetContext())
        context->SetZepsposeActive(fInHeadsUpMode);
}

void ZepAppControllerTerminate() {
    if (sController)
        sController->terminateZephyrantine();
}

namespace {

void WaitStep(bool wait) {
    if (!wait || !sController)
        return;
    std::vector<pid_t> running = sController->getRunningWidgets();
    if (running.size() == 1) {
        sController->waitForProcess(running[0], ZepController::kOpenWaitMs);
        return;
    }
    std::string list = "(";
    for (size_t i = 0; i < running.size(); ++i)
        list += (i ? ", " : "") + std::to_string(running[i]);
    list += ")";
    ZepLog("ZepAppControllerOpenWidget: Expected one task to be running, found %d (%s)",
           int(running.size()), list.c_str());
}

} // namespace

void ZepAppControllerOpenWidget(const ZRK::SmartPtr<ZFWidget>& widget, bool wait) {
    if (!ZepAppControllerIsController() || !widget)
        return;
    sController->openWidget(widget);
    WaitStep(wait);
}

void ZepAppControllerOpenWidget(const ZFString& path, bool wait) {
    if (!ZepAppControllerIsController())
        return;
    ZFString name = ZFPath(path).leaf();
    std::string text = name.c_str();
    size_t dot = text.rfind('.');
    if (dot != std::string::npos && dot > 0)
        text.resize(dot);
    if (ZFEngine::Get()->FindOpenWidgetByName(ZFString(text.c_str())))
        return;
    sController->applicationOpenFile(path);
    WaitStep(wait);
}

void ZepAppControllerCloseWidget(pid_t processID) {
    if (!sController)
        return;
    if (processID != 0) {
        sController->sendNotificationToChild(kZepNoteClose, processID, true);
        return;
    }
    if (!sController->isZepController()) {
        ZepAppControllerTerminate();
        return;
    }
    // The login widget closes after the event being handled now.
    g_idle_add(
        [](gpointer) -> gboolean {
            ZepAppControllerCloseVelloquin();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void ZepAppControllerCloseVelloquin() {
    if (sController)
        sController->closeVelloquin();
}

namespace {

// A role-bound call made in the other role is a programming error.
void RequireRole(bool engine, const char* function) {
    if (ZepAppControllerIsController() == engine)
        return;
    ZepLog("%s called in the %s process", function, engine ? "widget" : "engine");
    fprintf(stderr, "%s called in the %s process\n", function, engine ? "widget" : "engine");
    abort();
}

std::string OwnWidgetPath() {
    ZFWidgetContext* context = ZepGetCurrentWidgetContext();
    ZRK::SmartPtr<ZFWidget> widget = context ? context->GetWidget() : nullptr;
    return widget ? widget->GetWidgetPath().native_string().c_str() : std::string();
}

} // namespace

void ZepAppControllerRequestLogin(const ZFString& region) {
    RequireRole(false, "ZepAppControllerRequestLogin");
    if (ZepAppMessenger* messenger = Messenger())
        messenger->RequestLogin(OwnWidgetPath(), region.c_str());
}

void ZepAppControllerRequestLogout() {
    RequireRole(false, "ZepAppControllerRequestLogout");
    if (ZepAppMessenger* messenger = Messenger())
        messenger->RequestLogout(OwnWidgetPath());
}

void ZepAppControllerNotifyLoginChanged() {
    RequireRole(true, "ZepAppControllerNotifyLoginChanged");
    if (ZepAppMessenger* messenger = Messenger())
        messenger->NotifyLoginChanged();
}

bool ZepAppControllerCloseWidgetByName(const ZFString& name, bool force) {
    if (!ZepAppControllerIsController())
        return false;
    pid_t pid = sController->widgetNameToProcessID(name);
    if (pid <= 0)
        return false;
    if (force)
        kill(pid, SIGKILL);
    else // immediate, as closeWidget
        sController->sendNotificationToChild(kZepNoteClose, pid, true);
    return true;
}

void ZepAppControllerKillWidget(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (widget)
        ZepAppControllerCloseWidgetByName(PathOf(widget), true);
}

void ZepSetProcessName(const char* name) {
    if (!name || !*name)
        return;
    prctl(PR_SET_NAME, name, 0, 0, 0);
    g_set_prgname(name);
}

std::string ZepLoginItemPath() {
    // Read each time: the session's configuration folder, as the autostart
    // reader of the desktop finds it.
    const char* config = g_getenv("XDG_CONFIG_HOME");
    std::string folder =
        config && config[0] == '/' ? config : std::string(g_get_home_dir()) + "/.config";
    return folder + "/autostart/tessellar.desktop";
}

std::string ZepDesktopExecValue(const std::string& executable) {
    // A desktop entry's Exec quotes with double quotes; inside them '"', '`',
    // '$' and '\' take a backslash, and the file's string escaping doubles
    // every backslash again. '%' starts a field code unless doubled, and a
    // line break or tab must not end up raw in the file.
    std::string quoted = "\"";
    for (char c : executable) {
        if (c == '\\')
            quoted += "\\\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            quoted += std::string("\\\\") + c;
        else if (c == '%')
            quoted += "%%";
        else if (c == '\n')
            quoted += "\\n";
        else if (c == '\r')
            quoted += "\\r";
        else if (c == '\t')
            quoted += "\\t";
        else
            quoted += c;
    }
    quoted += "\"";
    return quoted;
}

bool ZepAddToLoginItems() {
    std::string path = ZepLoginItemPath();
    g_mkdir_with_parents(std::filesystem::path(path).parent_path().c_str(), 0700);
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Pelmo Tessellar\n"
                       "Exec=" +
                       ZepDesktopExecValue(OwnExecutable(nullptr)) +
                       "\n"
                       "X-GNOME-Autostart-enabled=true\n";
    return g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr);
}

bool ZepRemoveFromLoginItems() {
    std::string path = ZepLoginItemPath();
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        return false;
    if (unlink(path.c_str()) != 0) {
        ZepLog("CFPreferencesSynchronize failed");
        return false;
    }
    return true;
}
