// The controller's widget processes: the engine starts one process per
// open widget and files it in its process table; a widget process loads its
// one widget. The engine's messages to a widget's process start here too.
#include "ZepController.h"

#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFPrefs.h"
#include "ZFWidgetContext.h"
#include "ZFWidgetDock.h"
#include "ZepAlerts.h"
#include "ZepAppController.h"
#include "ZepAppMessaging.h"
#include "ZepControllerSupport.h"
#include "ZepDesktopServices.h"
#include "ZepGtkWindow.h"
#include "ZepHotKeys.h"
#include "ZepLocalizedStrings.h"
#include "ZepMemoryBudget.h"
#include "ZepNotifications.h"
#include "ZepSystemServices.h"
#include "ZepUtils.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using ZepControllerSupport::After;
using ZepControllerSupport::Guarded;
using ZepControllerSupport::Messenger;
using ZepControllerSupport::PathOf;

namespace {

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

} // namespace

namespace {
bool sHotKeyGuard = false;
} // namespace

// Hot keys back off while a modal alert runs: a press is dropped, a release
// beeps. A hot key's own handling never runs inside another's.
void ZepControllerSupport::HotKeyEvent(uint32_t registration, int kind) {
    if (sHotKeyGuard)
        return;
    if (ZepAppControllerIsAlertShowing()) {
        if (kind == kZepHotKeyReleased)
            ZepBeep();
        return;
    }
    sHotKeyGuard = true;
    Guarded([registration, kind] {
        ZepController* controller = ZepController::Get();
        if (controller && controller->handleHotKey(registration, kind))
            return;
        if (ZFWidgetContext* context = ZepGetCurrentWidgetContext())
            context->DispatchHotKey(registration, kind);
    });
    sHotKeyGuard = false;
}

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
    if (fProcesses.IndexOfPath(path) >= 0 && engine->IsWidgetOpen(widget)) {
        if (ZRK::SmartPtr<ZFWidget> open = engine->FindOpenWidget(widget->GetWidgetPath()))
            showWidget(open);
        return true;
    }
    // What is not a folder or a regular file is refused before anything reads
    // it: the location check reads the package's digest, and a FIFO would
    // hold the engine in that read until someone wrote to it.
    if (!ZFWidgetFile::IsFolderOrRegularFile(widget->GetWidgetPath())) {
        ZepShowWidgetOpenError(path, ZFString(), ZFString("OpenWidget"),
                               OpenErrorDetail(ZFWidgetFile::kOpenNotFound));
        return true;
    }
    int location = fHooks.checkLocation(widget);
    if (location == 2 || location == 3)
        return true;

    WaitForOrphanOf(PathOf(widget));
    if (terminateRequested())
        return true;
    int opened = widget->Open();
    if (opened != ZFWidgetFile::kOpenOK) {
        ZepShowWidgetOpenError(PathOf(widget), ZFString(), ZFString("OpenWidget"),
                               OpenErrorDetail(opened));
        return true;
    }
    bool accepted = fHooks.checkSecurity(widget);
    widget->Close();
    // A quit that began while the security prompt was up ended the prompt.
    if (!accepted || terminateRequested())
        return true;
    LaunchWidgetProcess(widget);
    return true;
}

bool ZepController::LaunchWidgetProcess(const ZRK::SmartPtr<ZFWidget>& record) {
    ZFEngine* engine = ZFEngine::Get();
    ZFString path = PathOf(record);
    ZepWidgetLaunch launch;
    // A widget opened while the reveal mode is on joins it from its start.
    launch.mode = !fDoneInitializing || fOpeningLaunchQueue ? "startup"
                  : fInHeadsUpMode                          ? "organizer"
                                                            : "normal";
    ZepGearMenuPoint(fWindowBounds[0], fWindowBounds[1], fWindowBounds[2], fWindowBounds[3],
                     launch.gearX, launch.gearY);
    if (record->IsMarkedForLaunch())
        launch.position = record->GetLaunchPosition().c_str();
    launch.debug = engine->IsDebug();
    launch.dock = ZFWidgetDock::Get() != nullptr;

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
    unsigned watch = g_child_watch_add(pid, &ZepController::OnChildExited, this);

    fHooks.addMenuItem(path, pid);
    fProcesses.Add(pid, watch, path);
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
    ZepSetHotKeyHandler(&ZepControllerSupport::HotKeyEvent);
    if (!background) {
        for (GList* w = gtk_application_get_windows(fApp); w; w = w->next)
            gtk_window_present(GTK_WINDOW(w->data));
    }
    // Opened while the reveal mode is on: it joins the mode.
    if (options.mode == "organizer")
        manageHeadsUpMode();
    return true;
}

namespace {

// A widget process that ran out of memory where it could not tell the user
// itself: the engine does, once the process is gone.
gboolean ShowOutOfMemoryAlert(gpointer data) {
    std::unique_ptr<std::string> name(static_cast<std::string*>(data));
    ZFString text = ZepFillTemplate(ZepGetLocalizedString("%s ran out of memory and was closed."),
                                    {ZFString(name->c_str())});
    ZepShowAlert(ZepGetLocalizedString("Zephyrantine"), text, ZFString(), ZFString(), ZFString());
    return G_SOURCE_REMOVE;
}

} // namespace

void ZepController::OnChildExited(int pid, int status, void* data) {
    auto* self = static_cast<ZepController*>(data);
    g_spawn_close_pid(pid);
    self->fProcesses.MarkEnded(pid);
    // Once the quit has begun the lists keep the widgets it closes.
    if (!self->fObservingTasks)
        return;
    Guarded([self, pid, status] {
        std::string name;
        if (WIFEXITED(status) && WEXITSTATUS(status) == ZepMemoryBudget::kOutOfMemoryExitStatus) {
            if (ZRK::SmartPtr<ZFWidget> record = ZFEngine::Get()->FindOpenWidgetByProcessID(pid))
                name = record->GetWidgetName(false).c_str();
        }
        self->cleanUpTask(pid);
        self->widgetTerminated(pid);
        // Shown after the lists no longer hold the widget, from the loop
        // rather than from inside the child watch.
        if (!name.empty())
            g_idle_add(&ShowOutOfMemoryAlert, new std::string(name));
    });
}

void ZepController::cleanUpTask(pid_t pid) {
    ZFEngine* engine = ZFEngine::Get();
    ZRK::SmartPtr<ZFWidget> record = engine->FindOpenWidgetByProcessID(pid);
    ZFString path = fProcesses.Remove(pid);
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

pid_t ZepController::widgetNameToProcessID(const ZFString& nameOrPath) {
    ZRK::SmartPtr<ZFWidget> record = ZFEngine::Get()->FindOpenWidgetByName(nameOrPath);
    if (!record || record->GetProcessID() <= 0)
        return 0;
    return record->GetProcessID();
}

std::vector<pid_t> ZepController::getRunningWidgets() const {
    return fProcesses.GetProcessIDs();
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
    int index = fProcesses.IndexOfPath(PathOf(record));
    if (index < 0)
        return false;
    if (fMessenger)
        ZepPostNotification(fBus, kZepNoteSetVisibility,
                            {{kZepKeyProcessID, int32_t(fProcesses.GetProcessAt(size_t(index)))},
                             {kZepKeyVisible, visible}},
                            true);
    return true;
}

bool ZepController::NotifyWidgetProcess(const ZRK::SmartPtr<ZFWidget>& record, const char* name) {
    int index = fProcesses.IndexOfPath(PathOf(record));
    if (index < 0)
        return false;
    sendNotificationToChild(name, fProcesses.GetProcessAt(size_t(index)));
    return true;
}

bool ZepController::reloadWidget(const ZRK::SmartPtr<ZFWidget>& record) {
    return NotifyWidgetProcess(record, kZepNoteReload);
}

bool ZepController::showPreferencesForWidget(const ZRK::SmartPtr<ZFWidget>& record) {
    return NotifyWidgetProcess(record, kZepNoteShowPrefs);
}

void ZepController::showWidget(const ZRK::SmartPtr<ZFWidget>& record) {
    sendNotificationToChild(kZepNoteFocus, record->GetProcessID());
}

bool ZepController::waitForProcess(pid_t pid, int timeoutMs) {
    auto running = [this, pid] { return fProcesses.IsRunning(pid); };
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
