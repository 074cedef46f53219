/*
 * Carries messages between the engine and its widget processes, and offers the engine's scripting
 * commands on D-Bus. ZepAppMessenger turns each call into a posted notification with named fields.
 * ZepScriptingService registers an object whose calls all arrive in OnCall, which answers the
 * caller first and leaves slow work, such as opening widgets, to the main loop. A tell for a
 * widget that is not running passes through OpenToTell, a timed wait and TellOpened, with fTells
 * holding it until Finish frees it. ZepTellWidget is the calling side of the same TellWidget
 * command.
 */
#include "ZepAppMessaging.h"

#include "ZepPlatformPaths.h"
#include "ZepShellUtilities.h"
#include "ZepSystemServices.h"
#include "ZepUtils.h"

#include <gio/gio.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

// GDBus checks incoming arguments against these signatures, so the format strings in OnCall and
// the replies it builds must change together with them. TellWidget has no out argument and is
// therefore answered with an empty reply.
const char* const kIntrospection = "<node>"
                                   " <interface name='org.tessellar.Engine'>"
                                   "  <method name='OpenWidget'>"
                                   "   <arg type='as' name='paths' direction='in'/>"
                                   "   <arg type='b' name='result' direction='out'/>"
                                   "  </method>"
                                   "  <method name='CloseWidget'>"
                                   "   <arg type='as' name='widgets' direction='in'/>"
                                   "   <arg type='b' name='result' direction='out'/>"
                                   "  </method>"
                                   "  <method name='TellWidget'>"
                                   "   <arg type='s' name='message' direction='in'/>"
                                   "   <arg type='s' name='widget' direction='in'/>"
                                   "  </method>"
                                   "  <method name='ReloadWidget'>"
                                   "   <arg type='as' name='widgets' direction='in'/>"
                                   "   <arg type='b' name='result' direction='out'/>"
                                   "  </method>"
                                   "  <method name='RunningWidgets'>"
                                   "   <arg type='a(is)' name='widgets' direction='out'/>"
                                   "  </method>"
                                   " </interface>"
                                   "</node>";

// The time-out of the widget side's tell-widget call, in milliseconds.
constexpr int kTellWidgetTimeoutMs = 20000;

const char kOpenFailedError[] = "org.tessellar.Engine.Error.OpenFailed";

// Opens that wait for the main loop: the caller has its answer first, and an
// alert about a path that cannot be opened does not hold the answer back.
struct PendingOpens {
    std::function<void(const ZFString& path)> open;
    std::vector<ZFString> paths;
};

// Runs once and opens the paths in the order given. It does not free its data: the destroy
// function passed to g_idle_add_full does that after the return.
gboolean RunPendingOpens(gpointer data) {
    auto* pending = static_cast<PendingOpens*>(data);
    for (const ZFString& path : pending->paths)
        pending->open(path);
    return G_SOURCE_REMOVE;
}

} // namespace

// The receiver is named by the process id field inside the message; no bus name is passed along.
bool ZepAppMessenger::SendToChild(const std::string& name, int32_t processID, bool immediate) {
    return ZepPostNotification(fBus, name, {{kZepKeyProcessID, processID}}, immediate);
}

// The state is told by which of the two messages is sent, so there are no fields to read.
bool ZepAppMessenger::SetAlertShowing(bool showing) {
    return ZepPostNotification(fBus, showing ? kZepNoteAlertShowing : kZepNoteAlertNotShowing, {},
                               true);
}

bool ZepAppMessenger::NotifyLoginChanged() {
    // No real process has the id -1, so the message singles out no widget process.
    return ZepPostNotification(fBus, kZepNoteLoginChanged,
                               {{kZepKeyProcessID, int32_t(-1)}, {"token", std::string()}}, false);
}

bool ZepAppMessenger::NotifyRefreshCookies() {
    return ZepPostNotification(fBus, kZepNoteRefreshCookies, {{kZepKeyProcessID, int32_t(-1)}},
                               true);
}

bool ZepAppMessenger::SetBCookie(const std::string& cookie) {
    // The cookie is posted only together with the engine's name. Without one it is dropped and the
    // caller gets false, rather than being posted with no receiver named.
    if (fEngineName.empty()) {
        ZepLog("No engine to hand the login cookie to");
        return false;
    }
    return ZepPostNotification(fBus, kZepNoteSetBCookie, {{kZepKeyCookie, cookie}}, true,
                               fEngineName.c_str());
}

// The region given to ZepAppControllerRequestLogin arrives here as loginDB and travels in that
// field.
bool ZepAppMessenger::RequestLogin(const std::string& widgetPath, const std::string& loginDB) {
    return ZepPostNotification(fBus, kZepNoteLoginRequest,
                               {{kZepKeyWidgetPath, widgetPath}, {kZepKeyLoginDB, loginDB}}, true);
}

bool ZepAppMessenger::RequestLogout(const std::string& widgetPath) {
    return ZepPostNotification(fBus, kZepNoteLogoutRequest, {{kZepKeyWidgetPath, widgetPath}},
                               true);
}

bool ZepAppMessenger::SetVitality(const std::string& vitality, const std::string& transition) {
    // Packs two strings into one byte field, each ended by a zero: "ab" and "c" become a b 0 c 0,
    // five bytes. ZepSplitVitality undoes this, so a zero byte inside the first string would shift
    // the split.
    std::vector<uint8_t> data(vitality.begin(), vitality.end());
    data.push_back(0);
    data.insert(data.end(), transition.begin(), transition.end());
    data.push_back(0);
    return ZepPostNotification(
        fBus, kZepNoteSetVitality,
        {{kZepKeyProcessID, int32_t(getpid())}, {kZepKeyVitality, std::move(data)}}, true);
}

bool ZepAppMessenger::VisibilityChanged(bool visible) {
    // The process id is the sender's own here, as in SetVitality, while SendToChild and
    // TellWidgetProcess put the receiver's id under the same key.
    return ZepPostNotification(fBus, kZepNoteVisibilityChanged,
                               {{kZepKeyProcessID, int32_t(getpid())}, {kZepKeyVisible, visible}},
                               true);
}

bool ZepAppMessenger::TellWidgetProcess(int32_t processID, const std::string& message) {
    return ZepPostNotification(fBus, kZepNoteTellWidget,
                               {{kZepKeyProcessID, processID}, {kZepKeyTellWidgetMessage, message}},
                               false);
}

bool ZepSplitVitality(const std::vector<uint8_t>& data, std::string& vitality,
                      std::string& transition) {
    // For a b 0 c 0 the zeros are found at 2 and 4, giving "ab" and "c"; bytes after the second
    // zero are ignored. If either zero is missing the result is false and both outputs keep their
    // old values, as they are assigned only after both searches succeed.
    auto first = std::find(data.begin(), data.end(), uint8_t(0));
    if (first == data.end())
        return false;
    auto second = std::find(first + 1, data.end(), uint8_t(0));
    if (second == data.end())
        return false;
    vitality.assign(data.begin(), first);
    transition.assign(first + 1, second);
    return true;
}

// Looks for a running process twice: under the text as given, then under a completed path. When
// neither lookup finds one, the returned path is the completed one, which OnCall goes on to check
// and open.
ZepTellTarget ZepFindWidgetToTell(const ZepWidgetOperations& widgets, const ZFString& widget) {
    ZepTellTarget target;
    target.path = widget;
    if (!widgets.findProcess)
        return target;
    target.pid = widgets.findProcess(widget);
    if (target.pid > 0)
        return target;
    std::string text = widget.c_str();
    std::string ext = ZepLeafExtension(text);
    if (ext != "widget" && ext != "zep")
        text += ".widget";
    // "Clock" has become "Clock.widget" by now; a relative name is tested against the working
    // directory. If nothing is there, only the last path component is kept and placed in the
    // widgets folder, so "/old/Clock.widget" also ends up as Clock.widget in that folder. Without
    // a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
    if (!g_file_test(text.c_str(), G_FILE_TEST_EXISTS)) {
        std::string leaf = text.substr(text.rfind('/') + 1);
        text = std::string(ZepGetWidgetsFolderPath().c_str()) + "/" + leaf;
    }
    target.path = ZFString(text.c_str());
    target.pid = widgets.findProcess(target.path);
    return target;
}

bool ZepAppControllerTellWidget(ZepAppMessenger& messenger, const ZepWidgetOperations& widgets,
                                const ZFString& message, const ZFString& widget) {
    // Reaches running widgets only and starts none. True means a process was found and the message
    // handed over; the result of the post is not looked at.
    pid_t pid = ZepFindWidgetToTell(widgets, widget).pid;
    if (pid <= 0)
        return false;
    messenger.TellWidgetProcess(int32_t(pid), message.c_str());
    return true;
}

// A tell for a widget that did not run: opened on the main loop after the
// answer, then looked up once the start wait has passed.
struct ZepScriptingService::PendingTell {
    // The tell is owned through the service's fTells list. Its source field is the id of the GLib
    // source that will call back next, and 0 while a callback runs, so that Finish removes only a
    // source still waiting.
    ZepScriptingService* service;
    ZFString message;
    ZFString path;
    unsigned source = 0;
};

int ZepScriptingService::OpenToTell(void* data) {
    auto* tell = static_cast<PendingTell*>(data);
    ZepScriptingService* self = tell->service;
    // This idle source ends with the return below, so its id must not stay behind for Finish to
    // remove.
    tell->source = 0;
    if (self->fWidgets.open)
        self->fWidgets.open(tell->path);
    // The new process needs the time to listen before it can be told; the
    // main loop serves everything else meanwhile.
    guint wait = guint(std::max(0, self->fWidgets.startWaitMs[0]) +
                       std::max(0, self->fWidgets.startWaitMs[1]));
    // The wait is the sum of both start waits, negative ones counted as 0: 1500 and 500 give 2000
    // ms, -1 and 500 give 500 ms. Keeping the new id lets the destructor cancel the wait.
    tell->source = g_timeout_add(wait, &ZepScriptingService::TellOpened, tell);
    return G_SOURCE_REMOVE;
}

int ZepScriptingService::TellOpened(void* data) {
    auto* tell = static_cast<PendingTell*>(data);
    ZepScriptingService* self = tell->service;
    tell->source = 0;
    // The process id did not exist when the tell was made, so it is looked up now by path. If the
    // widget still does not run, the message is logged as undelivered and dropped, with no second
    // try.
    pid_t pid = self->fWidgets.findProcess ? self->fWidgets.findProcess(tell->path) : 0;
    if (pid > 0)
        self->fMessenger.TellWidgetProcess(int32_t(pid), tell->message.c_str());
    else
        ZepLog("No widget runs at %s to be told its message", tell->path.c_str());
    // Frees the tell, so nothing may use it after this line.
    self->Finish(tell);
    return G_SOURCE_REMOVE;
}

void ZepScriptingService::Finish(PendingTell* tell) {
    // The tell must be in the list: erasing the end iterator is undefined. OnCall adds it before
    // any source can call back with it.
    fTells.erase(std::find(fTells.begin(), fTells.end(), tell));
    if (tell->source)
        g_source_remove(tell->source);
    delete tell;
}

ZepScriptingService::ZepScriptingService(GDBusConnection* bus, ZepAppMessenger& messenger,
                                         ZepWidgetOperations widgets)
    : fBus(bus), fMessenger(messenger), fWidgets(std::move(widgets)) {
    if (!fBus)
        return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&OnCall, nullptr, nullptr, {}};
    GError* error = nullptr;
    // The service itself is the callback data and GDBus holds no ownership of it, which is why the
    // destructor has to unregister. On failure the id stays 0, the reason is logged and the
    // service lives on without offering commands.
    fRegistration = g_dbus_connection_register_object(
        fBus, kZepEngineObjectPath, node->interfaces[0], &vtable, this, nullptr, &error);
    if (!fRegistration) {
        ZepLog("Could not offer the scripting commands: %s", error ? error->message : "unknown");
        g_clear_error(&error);
    }
    g_dbus_node_info_unref(node);
}

ZepScriptingService::~ZepScriptingService() {
    // Unregistering comes first so that no further call can add a tell. The loop then cancels the
    // waiting sources, which would otherwise call back into a destroyed service; Finish shortens
    // the list each time.
    if (fRegistration)
        g_dbus_connection_unregister_object(fBus, fRegistration);
    while (!fTells.empty())
        Finish(fTells.back());
}

void ZepScriptingService::OnCall(GDBusConnection*, const char*, const char*, const char*,
                                 const char* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, void* data) {
    // TellWidget and RunningWidgets have their own argument shapes and return early; the other
    // three commands share the string list read further down. Each path must answer the invocation
    // exactly once, since answering gives it up.
    auto* self = static_cast<ZepScriptingService*>(data);
    std::string name = method;
    if (name == "TellWidget") {
        const char* message = nullptr;
        const char* widget = nullptr;
        // The "&s" pointers borrow from the parameters and end with them, so a tell that waits
        // needs its own copy of the message.
        g_variant_get(parameters, "(&s&s)", &message, &widget);
        // The command answers nothing: a widget that cannot be started is
        // not reported, but a path that cannot be opened is refused before
        // anything is tried, as the open method refuses it.
        ZepTellTarget target = ZepFindWidgetToTell(self->fWidgets, ZFString(widget));
        if (target.pid > 0) {
            self->fMessenger.TellWidgetProcess(int32_t(target.pid), message);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        // An empty text from the check means the path can be opened; without a check hook, every
        // path passes.
        ZFString failure = self->fWidgets.check ? self->fWidgets.check(target.path) : ZFString();
        if (!failure.empty()) {
            g_dbus_method_invocation_return_dbus_error(invocation, kOpenFailedError,
                                                       failure.c_str());
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (!self->fWidgets.open || !self->fWidgets.findProcess)
            return;
        // Goes into fTells before its idle source is made, so the destructor can find it at any
        // later point.
        auto* tell = new PendingTell{self, ZFString(message), target.path};
        self->fTells.push_back(tell);
        tell->source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &ZepScriptingService::OpenToTell,
                                       tell, nullptr);
        return;
    }
    if (name == "RunningWidgets") {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(is)"));
        if (self->fWidgets.running) {
            // D-Bus strings must be valid UTF-8, so a path that is not is sent as an empty string;
            // its process id is still listed.
            for (const auto& [pid, path] : self->fWidgets.running())
                g_variant_builder_add(&builder, "(is)", pid,
                                      g_utf8_validate(path.c_str(), -1, nullptr) ? path.c_str()
                                                                                 : "");
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(is))", &builder));
        return;
    }
    GVariantIter* iter = nullptr;
    g_variant_get(parameters, "(as)", &iter);
    if (name == "OpenWidget") {
        auto pending = std::make_unique<PendingOpens>();
        // A copy of the hook goes along, so the queued opens do not reach back into this service.
        pending->open = self->fWidgets.open;
        std::string failures;
        const char* text = nullptr;
        while (g_variant_iter_loop(iter, "&s", &text)) {
            if (!text[0])
                continue;
            ZFString path = ZepConvertHFSPathToUNIX(ZFString(text));
            // Paths that fail the check are queued as well. With two paths of which one fails, the
            // caller gets an error naming the failure, yet both are handed to open.
            pending->paths.push_back(path);
            ZFString failure = self->fWidgets.check ? self->fWidgets.check(path) : ZFString();
            if (!failure.empty())
                failures += std::string(failures.empty() ? "" : "\n") + failure.c_str();
        }
        g_variant_iter_free(iter);
        bool any = !pending->paths.empty();
        if (!failures.empty())
            g_dbus_method_invocation_return_dbus_error(invocation, kOpenFailedError,
                                                       failures.c_str());
        else
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", any));
        // Ownership passes to the idle source, whose destroy function deletes the list. If nothing
        // is queued, the unique_ptr frees it here.
        if (any && pending->open)
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &RunPendingOpens, pending.release(),
                            [](gpointer data) { delete static_cast<PendingOpens*>(data); });
        return;
    }
    bool any = false;
    // A reload answers true only when every widget named was reloaded.
    bool reloadedAll = true;
    const char* text = nullptr;
    while (g_variant_iter_loop(iter, "&s", &text)) {
        if (!text[0])
            continue;
        // Empty entries do not count, so a list of nothing but empty texts answers false. A failed
        // reload does not stop the loop: with "a" reloaded and "b" failing, both are tried and the
        // answer is false. CloseWidget answers true once any name was given, whatever came of the
        // close.
        any = true;
        if (name == "CloseWidget" && self->fWidgets.close)
            self->fWidgets.close(ZFString(text));
        else if (name == "ReloadWidget" &&
                 !(self->fWidgets.reload && self->fWidgets.reload(ZFString(text))))
            reloadedAll = false;
    }
    g_variant_iter_free(iter);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", any && reloadedAll));
}

void ZepTellWidget(GDBusConnection* bus, const ZFString& widget, const ZFString& message) {
    if (!bus)
        return;
    GError* error = nullptr;
    // Blocks the caller until the engine answers or the time-out ends. The engine answers before
    // it opens a widget, so the start of that widget is not part of this wait.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kZepEngineBusName, kZepEngineObjectPath, kZepEngineInterface, "TellWidget",
        g_variant_new("(ss)", message.c_str(), widget.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kTellWidgetTimeoutMs, nullptr, &error);
    // A null reply means the error was set, so exactly one of the two needs freeing.
    if (reply)
        g_variant_unref(reply);
    else
        g_clear_error(&error); // delivery failures are not reported to the script
}
