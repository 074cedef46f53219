/*
 * Supplies the controller's failure and timing plumbing: a delayed call runs its work through
 * Guarded, which hands whatever is thrown to HandleException, and that spares or ends the process
 * depending on its role.
 */
#include "ZepControllerSupport.h"

#include "ZepAlerts.h"
#include "ZepController.h"
#include "ZepLocalizedStrings.h"
#include "ZepUtils.h"

#include <glib.h>

#include <cstdlib>
#include <filesystem>

namespace ZepControllerSupport {

void HandleException(const char* what) {
    ZepController* controller = ZepController::Get();
    // A process without a controller is treated like the engine, so an exception before one exists
    // ends in the alert and exit status 1.
    if (controller && !controller->isZepController()) {
        ZepLog("Exception raised to main; restarting Widget: %s", what);
        return;
    }
    ZepLog("Unexpected exception in the engine: %s", what);
    ZFString message = ZepGetLocalizedString(
        "Pelmo Tessellar encountered an unexpected error condition and will terminate.");
    ZepRunAlertPanel(nullptr, &message, nullptr, nullptr, nullptr);
    std::exit(1);
}

void After(unsigned milliseconds, std::function<void()> work) {
    // The heap copy outlives this call. The destroy notify is the one place that deletes it, and
    // GLib runs that whenever the source goes, after G_SOURCE_REMOVE or if it is removed before it
    // fires.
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

ZFString PathOf(const ZRK::SmartPtr<ZFWidget>& record) {
    return record->GetWidgetPath().native_string();
}

ZepAppMessenger* Messenger() {
    ZepController* controller = ZepController::Get();
    return controller ? controller->GetMessenger() : nullptr;
}

} // namespace ZepControllerSupport
