// The controller's messaging: the engine's and the widget processes' bus
// handlers, the senders the engine and login layers call, and the port of
// each process.
#include "ZepController.h"

#include "DebugWindowController.h"
#include "PreferencesWindow.h"

#include "ZFEngine.h"
#include "ZFEvent.h"
#include "ZFLoginSession.h"
#include "ZFPrefs.h"
#include "ZFWidgetContext.h"
#include "ZFWidgetDock.h"
#include "ZepAlerts.h"
#include "ZepAppController.h"
#include "ZepAppMessaging.h"
#include "ZepControllerSupport.h"
#include "ZepDesktopServices.h"
#include "ZepFocusWatch.h"
#include "ZepLoginPermission.h"
#include "ZepLoginRelays.h"
#include "ZepMessagePort.h"
#include "ZepNotifications.h"
#include "ZepPanel.h"
#include "ZepSystemServices.h"
#include "ZepUtils.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <unistd.h>

using ZepControllerSupport::After;
using ZepControllerSupport::Guarded;
using ZepControllerSupport::Messenger;
using ZepControllerSupport::PathOf;

namespace {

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

void ZepController::ForgetTellWidgetBus() {
    if (sTellWidgetBus == fBus)
        sTellWidgetBus = nullptr;
}

void ZepController::SetUpMessaging() {
    if (!fBus)
        fBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!fMessenger)
        fMessenger = std::make_unique<ZepAppMessenger>(fBus);
    ZepSetAlertShowingNotifier([this](bool showing) { fMessenger->SetAlertShowing(showing); });
    // The engine's request to close the dock closes the dock's model.
    ZFEngine::SetMessages({&SendRefreshCookies, &SendBCookie, &ZFWidgetDock::CloseDock});
    ZFLoginSession::SetMessages({&ZepAppControllerRequestLogin, &ZepAppControllerRequestLogout,
                                 &ZepAppControllerNotifyLoginChanged});
    if (fIsController)
        ZepSetAutoLoginHook(&StartSessionWithToken);
    if (fIsController) {
        fReceiver = std::make_unique<ZepNotificationReceiver>(
            fBus, [this](pid_t pid) { return fProcesses.IndexOfProcess(pid) >= 0; });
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
                PreferencesWindow::NotifyHeadsUp();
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

void ZepController::sendNotificationToChild(const char* name, int32_t pid, bool immediate) {
    if (fMessenger)
        fMessenger->SendToChild(name, pid, immediate);
}
