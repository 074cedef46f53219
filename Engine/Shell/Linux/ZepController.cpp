// The controller's wiring: the program's entry, the application's signals,
// the start-up of both roles and the end. Each service the controller uses
// lives in a room of its own and is only wired here: messaging
// (ZepControllerMessaging.cpp), the widget processes
// (ZepControllerProcesses.cpp over ZepWidgetProcessTable), the quit and its
// signal (ZepControllerQuit.cpp), the C entry points (ZepAppController) and
// the login items (ZepLoginItems).
#include "ZepController.h"
#include "ZepEnginePrefsShell.h"
#include "ProxyAuthController.h"

#include "ZFEngine.h"
#include "ZFEnginePrefsDlg.h"
#include "ZFFileUtils.h"
#include "ZFImageLoader.h"
#include "ZFLoginSession.h"
#include "ZFPrefs.h"
#include "ZFWidgetContext.h"
#include "ZFDockCallout.h"
#include "ZFWidgetDockMenus.h"
#include "ZFWidgetDock.h"
#include "ZFWidgetDockView.h"
#include "ZFWidgetDockWindow.h"
#include "ZepStatusItem.h"
#include "ZepAlerts.h"
#include "ZepAppController.h"
#include "ZepAppMessaging.h"
#include "ZepControllerSupport.h"
#include "ZepDesktopServices.h"
#include "ZepEngineAboutBox.h"
#include "ZepFocusWatch.h"
#include "ZepGtkWindow.h"
#include "ZepHotKeys.h"
#include "ZepLocalizedStrings.h"
#include "ZepLoginItems.h"
#include "ZepLoginPermission.h"
#include "ZepLoginRelays.h"
#include "ZepManifestLaunch.h"
#include "ZepMemoryBudget.h"
#include "ZepMessagePort.h"
#include "ZepNotifications.h"
#include "ZepOpenChecks.h"
#include "ZepPanel.h"
#include "ZepResolvePath.h"
#include "ZepSystemInfo.h"
#include "ZepSystemServices.h"
#include "ZepUtils.h"
#include "ZepWidgetUpdates.h"
#include "ZepWidgetsFolderIcon.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

using ZepControllerSupport::Guarded;
using ZepControllerSupport::HandleException;
using ZepControllerSupport::PathOf;

namespace {

const char kEngineApplicationID[] = "org.tessellar.Engine";
const char kWidgetApplicationID[] = "org.tessellar.Widget";
const char kManifestExtension[] = "zrkmanifest";

ZepController* sController = nullptr;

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

void DefaultHooks(ZepOpenHooks& hooks) {
    ZepInstallOpenChecks(hooks);
    hooks.addMenuItem = [](const ZFString&, pid_t) {};
    hooks.removeMenuItem = [](pid_t) {};
    hooks.addRecentWidget = [](const ZFString&) {};
    hooks.removeRecentWidget = [](const ZFString&) {};
    hooks.scheduleWidgetUpdateCheck = [] { ZepScheduleWidgetUpdateCheck(); };
    hooks.showPreferences = [](ZFWidgetContext* context) { context->ShowPreferences(); };
    hooks.setWidgetVitality = [](const ZRK::SmartPtr<ZFWidget>& widget, const ZFString& vitality,
                                 const ZFString& transition) {
        if (ZFWidgetDock* dock = ZFWidgetDock::Get())
            dock->SetItemVitality(widget, vitality, transition);
    };
    // The dock shows the pending updates on its tiles; it exists while it is
    // open, and the update notice may open it.
    ZFWidgetDock::SetUpdateLookup(&ZepGetWidgetUpdate);
    // The update button over a tile installs through the updates.
    ZFWidgetDockView::SetUpdateInstaller(&ZepInstallWidgetUpdate);
    ZepWidgetUpdateDockHooks updateHooks;
    updateHooks.isDockOpen = [] { return ZFWidgetDock::Get() != nullptr; };
    updateHooks.setItemUpdate = [](const ZRK::SmartPtr<ZFWidget>&,
                                   const ZRK::SmartPtr<ZFWidgetUpdate>& update) {
        if (ZFWidgetDock* dock = ZFWidgetDock::Get())
            dock->SetItemUpdate(update);
    };
    updateHooks.clearItemUpdate = [](const ZRK::SmartPtr<ZFWidget>& widget) {
        if (ZFWidgetDock* dock = ZFWidgetDock::Get())
            dock->ClearItemUpdate(widget);
    };
    updateHooks.openDock = [] { ZFWidgetDock::OpenDock(); };
    ZepSetWidgetUpdateDockHooks(updateHooks);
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
    if (fEngineWatch)
        g_bus_unwatch_name(fEngineWatch);
    if (fWidgetNameOwner)
        g_bus_unown_name(fWidgetNameOwner);
    fProcesses.RemoveWatches();
    fFocus.reset();
    fStatusItem.reset();
    fScripting.reset();
    fReceiver.reset();
    fPort.reset();
    fMessenger.reset();
    ForgetTellWidgetBus();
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
    if (launch.child) {
        // A widget process ends with the process that started it, as a
        // quit: a killed engine leaves no widget running on its own. A
        // parent that is already gone is not waited for.
        pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
    auto* controller = new ZepController(!launch.child, arguments);
    sController = controller;
    controller->fDockOpen = launch.dock;
    controller->fExecutable = ZepControllerSupport::OwnExecutable(argv[0]);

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
    // A widget that fails ends the application as a quit does, not with an
    // exit from inside its handler while the script engine still runs.
    ZFWidgetContext::SetTerminateHook(&ZepAppControllerTerminate);
    ZepInstallWidgetProcessServices();
    // Servers and proxies that ask for a password, from either role, ask
    // the user through the dialog.
    ProxyAuthController::Install();
    if (fIsController)
        ZepForgetLoginAccount(false);
    // Windows that lose the focus while the process quits keep it from
    // their scripts.
    ZepGtkWindow::SetQuitPendingQuery(
        [] { return ZepController::Get() && ZepController::Get()->terminateRequested(); });
    SetUpMessaging();
    if (!fIsController) {
        // One widget cannot take the machine's memory: its process keeps to
        // the budget of the settings.
        ZepMemoryBudget::ApplyDataBudget();
        // An allocation that fails outside the scripts ends the widget with
        // an error line and a status the engine tells the user of, not with
        // an abort.
        ZepMemoryBudget::InstallOutOfMemoryEnd();
        WatchEngine();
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
        ZepSetWidgetsFolderIcon();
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
    operations.check = [this](const ZFString& path) {
        // A running widget named by its name or path is brought forward.
        if (widgetNameToProcessID(path) > 0)
            return ZFString();
        ZFString resolved = ZepResolvePath(path);
        ZFPath target = ZepLeafExtension(resolved.c_str()) == kManifestExtension
                            ? ZFPath(resolved)
                            : ZFWidget::Make(resolved)->GetWidgetPath();
        if (ZFWidgetFile::IsFolderOrRegularFile(target))
            return ZFString();
        std::string failure =
            ZepFillTemplate(ZepGetLocalizedString("Could not open Widget %s."), {path}).c_str();
        failure += std::string(" ") + ZepGetLocalizedString("Path is invalid").c_str();
        return ZFString(failure.c_str());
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
        for (size_t i = 0; i < fProcesses.GetCount(); ++i)
            running.emplace_back(fProcesses.GetProcessAt(i), fProcesses.GetPathAt(i).c_str());
        return running;
    };
    fScripting = std::make_unique<ZepScriptingService>(fBus, *fMessenger, operations);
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
        // The dock comes back as it was left, before the widgets of the
        // launch start, so that they are told it is open.
        ZFWidgetDockWindow::SetHeadsUpQuery(&ZepAppControllerIsInHeadsUpMode);
        ZFWidgetDock::SetWindowFactory(&ZFWidgetDockWindow::Factory);
        ZFWidgetDock::SetCalloutHook(&ZFDockCallout::ShowForDock);
        ZFDockMenus::Services menuServices;
        menuServices.showEnginePreferences = [] { ZepShowEnginePreferences(); };
        menuServices.showAboutBox = [] { ZepShowEngineAboutBox(); };
        menuServices.isInHeadsUp = [] { return ZepAppControllerIsInHeadsUpMode(); };
        ZFDockMenus::SetServices(menuServices);
        ZFWidgetDock::RestoreOpenState();
        fDoneInitializing = true;
        setupHeadsUpHotKey();
        ZepInstallEnginePreferences();
        setupStatusBarMenu();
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

void ZepController::applicationWillTerminate() {
    ZFEngine* engine = ZFEngine::Get();
    if (fIsController) {
        ZFPath main;
        ZepPlatform::GetFolderPath(15, main);
        std::error_code error;
        if (!main.native_string().empty())
            std::filesystem::remove_all(main.native_string().c_str(), error);
        SaveWidgetLists();
        ZFWidgetDock::Destroy();
        ZepShutdownUpdates();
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

void ZepController::manageHeadsUpMode() {
    fInHeadsUpMode = !fInHeadsUpMode;
    if (fIsController)
        ZepPostNotification(fBus, kZepNoteHeadsUp, {}, false);
    if (ZFWidgetContext* context = ZepGetCurrentWidgetContext())
        context->SetZepsposeActive(fInHeadsUpMode);
    if (ZFWidgetDock* dock = ZFWidgetDock::Get())
        dock->SetHeadsUpLevel(fInHeadsUpMode);
}
