// Widget processes and the engine that started them end together. A widget
// process quits when its engine is gone (the engine's bus name leaves the
// bus; the parent-death signal set at start covers an engine that is killed
// before its widgets hear of it). Each widget process holds a bus name of its
// widget's own, so that an engine started while processes of an earlier one
// still end does not start a second copy of a widget: it waits for the
// earlier process to end first.
#include "ZepController.h"

#include "ZepAppMessaging.h"
#include "ZepControllerSupport.h"
#include "ZepShellUtilities.h"
#include "ZepUtils.h"

#include <gio/gio.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using ZepControllerSupport::After;

namespace {

// The bus name of the process that runs the widget at the path: a digest of
// the path, as a path holds characters a bus name cannot.
std::string WidgetBusName(const std::string& path) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, path.c_str(), -1);
    std::string name = std::string("org.tessellar.Widget.w") + std::string(digest).substr(0, 32);
    g_free(digest);
    return name;
}

// The process that owns the name on the bus; 0 when no one does.
pid_t NameOwnerProcess(GDBusConnection* bus, const std::string& name) {
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!owner)
        return 0;
    const char* unique = nullptr;
    g_variant_get(owner, "(&s)", &unique);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", unique), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_variant_unref(owner);
    if (!reply)
        return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid_t(pid);
}

// True when the process runs this program as a widget process: only such a
// process is killed for holding a widget's name.
bool IsWidgetProcessOf(pid_t pid, const std::string& executable) {
    std::error_code error;
    std::string proc = "/proc/" + std::to_string(pid);
    auto exe = std::filesystem::read_symlink(proc + "/exe", error);
    if (error || exe != std::filesystem::canonical(executable, error) || error)
        return false;
    std::ifstream file(proc + "/cmdline");
    std::ostringstream read;
    read << file.rdbuf();
    std::string text = read.str();
    std::string argument;
    for (char c : text) {
        if (c != '\0') {
            argument += c;
            continue;
        }
        if (argument == "--child")
            return true;
        argument.clear();
    }
    return false;
}

} // namespace

void ZepController::WatchEngine() {
    if (!fBus)
        return;
    ZepLaunchArguments launch = ZepParseLaunchArguments(fArguments);
    if (!launch.paths.empty())
        fWidgetNameOwner = g_bus_own_name_on_connection(
            fBus, WidgetBusName(launch.paths[0]).c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
            nullptr, nullptr, nullptr, nullptr);
    // A widget process started without an engine (by hand, by a benchmark)
    // never sees the name and keeps running; one whose engine leaves quits.
    fEngineWatch = g_bus_watch_name_on_connection(
        fBus, kZepEngineBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, gpointer data) {
            static_cast<ZepController*>(data)->fEngineSeen = true;
        },
        [](GDBusConnection*, const char*, gpointer data) {
            auto* self = static_cast<ZepController*>(data);
            if (!self->fEngineSeen || self->terminateRequested())
                return;
            ZepLog("The engine has gone; the widget quits");
            After(100, [self] { self->terminateZephyrantine(); });
        },
        this, nullptr);
}

void ZepController::WaitForOrphanOf(const ZFString& path) {
    if (!fBus)
        return;
    std::string name = WidgetBusName(path.c_str());
    pid_t orphan = NameOwnerProcess(fBus, name);
    if (orphan <= 0 || orphan == getpid())
        return;
    std::vector<pid_t> ours = fProcesses.GetProcessIDs();
    if (std::find(ours.begin(), ours.end(), orphan) != ours.end())
        return;
    // It heard of its engine's end and is quitting: it gets the wait the
    // quit gives widgets, then it goes as they do.
    ZepLog("Waiting for the earlier process %d of %s to end", int(orphan), path.c_str());
    gint64 deadline = g_get_monotonic_time() + gint64(kQuitWaitMs + 2000) * 1000;
    unsigned tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    auto held = [&] { return NameOwnerProcess(fBus, name) == orphan; };
    while (held() && g_get_monotonic_time() < deadline && !terminateRequested())
        g_main_context_iteration(nullptr, TRUE);
    if (held() && !terminateRequested() && IsWidgetProcessOf(orphan, fExecutable)) {
        ZepLog("The earlier process %d of %s did not end; killing it", int(orphan), path.c_str());
        kill(orphan, SIGKILL);
        kill(orphan, SIGCONT);
        gint64 killed = g_get_monotonic_time() + gint64(kQuitWaitMs) * 1000;
        while (held() && g_get_monotonic_time() < killed)
            g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
}
