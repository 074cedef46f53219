/*
 * Gives the rest of the shell plain functions over this process's one ZepController. Calls pass a
 * null check and, where engine and widget processes differ, a role check through
 * ZepAppControllerIsController; the login calls go through RequireRole instead and on to the
 * messenger. No state is kept here: controller, engine and widget context are looked up anew at
 * each call. Opening hands the widget to the controller and then to WaitStep, while closing goes
 * by process id, with a message or a signal.
 */
#include "ZepAppController.h"

#include "ZFEngine.h"
#include "ZFWidgetContext.h"
#include "ZepAppMessaging.h"
#include "DebugWindowController.h"
#include "ZepController.h"
#include "ZepDesktopServices.h"
#include "ZepControllerSupport.h"
#include "ZepNotifications.h"
#include "ZepRevealWindows.h"
#include "ZepUtils.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using ZepControllerSupport::Messenger;
using ZepControllerSupport::PathOf;

bool ZepAppControllerIsController() {
    return ZepController::Get() && ZepController::Get()->isZepController();
}

bool ZepAppControllerIsInHeadsUpMode() {
    return ZepController::Get() && ZepController::Get()->isInHeadsUpMode();
}

bool ZepAppControllerToggleHeadsUpMode() {
    ZepController* controller = ZepController::Get();
    if (!controller || !controller->isZepController())
        return false;
    return ZepToggleHeadsUpMode();
}

void ZepAppControllerManageHeadsUpMode() {
    if (ZepController* controller = ZepController::Get())
        controller->manageHeadsUpMode();
}

void ZepAppControllerEnableHeadsUpHotKey() {
    if (ZepController* controller = ZepController::Get())
        controller->enableHeadsUpHotKey();
}

void ZepAppControllerDisableHeadsUpHotKey() {
    if (ZepController* controller = ZepController::Get())
        controller->disableHeadsUpHotKey();
}

bool ZepAppControllerHandleHotKey(uint32_t registration, int action) {
    ZepControllerSupport::HotKeyEvent(registration, action);
    return true;
}

void ZepAppControllerShowWidgetPreferences(const ZFString& group) {
    ZepController* controller = ZepController::Get();
    if (!controller || controller->isZepController())
        return;
    ZFWidgetContext* context = ZepGetCurrentWidgetContext();
    if (!context)
        return;
    // ShowPreferences takes no group, so the context has to hold it first; an empty name leaves
    // the stored group as it was.
    if (!group.empty())
        context->SetLastGroupShown(group);
    context->ShowPreferences();
}

void ZepAppControllerToggleDebugWindow() {
    ZFEngine* engine = ZFEngine::Get();
    if (!engine)
        return;
    // Only a visible console is hidden; one that is hidden or has no window goes to ShowWindow. No
    // second console is opened while one exists.
    if (DebugWindowController* console = DebugWindowController::Current()) {
        if (GtkWindow* window = console->window();
            window && gtk_widget_get_visible(GTK_WIDGET(window))) {
            gtk_widget_hide(GTK_WIDGET(window));
            return;
        }
        console->ShowWindow();
        return;
    }
    if (ZFWidgetContext* context = ZepGetCurrentWidgetContext())
        engine->OpenDebugWindow(context);
}

void ZepAppControllerGetLocationOfGearMenu(int& x, int& y) {
    ZepGetLocationOfGearMenu(x, y);
}

void ZepAppControllerTerminate() {
    if (ZepController::Get())
        ZepController::Get()->terminateZephyrantine();
}

namespace {

void WaitStep(bool wait) {
    if (!wait || !ZepController::Get())
        return;
    std::vector<pid_t> running = ZepController::Get()->getRunningWidgets();
    // With none or several running, no single process can be picked to wait for, so the ids are
    // logged and the call returns at once.
    if (running.size() == 1) {
        ZepController::Get()->waitForProcess(running[0], ZepController::kOpenWaitMs);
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
    ZepController::Get()->openWidget(widget);
    WaitStep(wait);
}

void ZepAppControllerOpenWidget(const ZFString& path, bool wait) {
    if (!ZepAppControllerIsController())
        return;
    ZFString name = ZFPath(path).leaf();
    std::string text = name.c_str();
    // Cuts the last extension for the lookup: "Clock.widget" gives "Clock", "a.b.widget" gives
    // "a.b", and ".widget" stays whole because its dot is at 0. A widget already open under that
    // name ends the call, without a wait.
    size_t dot = text.rfind('.');
    if (dot != std::string::npos && dot > 0)
        text.resize(dot);
    if (ZFEngine::Get()->FindOpenWidgetByName(ZFString(text.c_str())))
        return;
    ZepController::Get()->applicationOpenFile(path);
    WaitStep(wait);
}

void ZepAppControllerCloseWidget(pid_t processID) {
    if (!ZepController::Get())
        return;
    if (processID != 0) {
        ZepController::Get()->sendNotificationToChild(kZepNoteClose, processID, true);
        return;
    }
    if (!ZepController::Get()->isZepController()) {
        ZepAppControllerTerminate();
        return;
    }
    // The login widget closes after the event being handled now.
    g_idle_add(
        [](gpointer) -> gboolean {
            // Looks the controller up again, since it may be gone by the time the main loop gets
            // here. G_SOURCE_REMOVE makes this a single run.
            ZepAppControllerCloseVelloquin();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void ZepAppControllerCloseVelloquin() {
    if (ZepController::Get())
        ZepController::Get()->closeVelloquin();
}

namespace {

// A role-bound call made in the other role is a programming error.
void RequireRole(bool engine, const char* function) {
    // A process without a controller counts as a widget process here: widget-bound calls pass and
    // engine-bound ones abort.
    if (ZepAppControllerIsController() == engine)
        return;
    ZepLog("%s called in the %s process", function, engine ? "widget" : "engine");
    fprintf(stderr, "%s called in the %s process\n", function, engine ? "widget" : "engine");
    abort();
}

std::string OwnWidgetPath() {
    ZFWidgetContext* context = ZepGetCurrentWidgetContext();
    ZRK::SmartPtr<ZFWidget> widget = context ? context->GetWidget() : nullptr;
    // Both branches become a std::string, so the characters are copied before any temporary path
    // text ends. No context or no widget gives an empty path.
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
    pid_t pid = ZepController::Get()->widgetNameToProcessID(name);
    // Must stay ahead of kill: an id of 0 would signal this process's whole group, and -1 every
    // process it may signal.
    if (pid <= 0)
        return false;
    // SIGKILL cannot be caught, so a forced widget gets no chance to save or clean up. True means
    // the request was made, not that the process has ended.
    if (force)
        kill(pid, SIGKILL);
    else // immediate, as closeWidget
        ZepController::Get()->sendNotificationToChild(kZepNoteClose, pid, true);
    return true;
}

void ZepAppControllerKillWidget(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (widget)
        ZepAppControllerCloseWidgetByName(PathOf(widget), true);
}

void ZepSetProcessName(const char* name) {
    if (!name || !*name)
        return;
    // Names the calling thread, so the process listing changes only when the main thread calls
    // this. GLib keeps its own program name, set separately.
    prctl(PR_SET_NAME, name, 0, 0, 0);
    g_set_prgname(name);
}
