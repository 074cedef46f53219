/*
 * Turns login notifications into calls on the process's ZFEngine. The two requests are registered
 * as immediate, so they run even while the receiver is inactive; a login change is left to the
 * default. Engine work runs inside Guard, which logs an exception and ends it there.
 */
#include "ZepLoginRelays.h"

#include "ZFEngine.h"
#include "ZFLoginSession.h"
#include "ZepUtils.h"

#include <exception>
#include <string>
#include <utility>

namespace {

// Nothing thrown here may cross the bus's callback.
template <typename Work> void Guard(const char* what, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        ZepLog("%s failed: %s", what, e.what());
    } catch (...) {
        ZepLog("%s failed", what);
    }
}

} // namespace

void ZepObserveLoginRequests(ZepNotificationReceiver& receiver,
                             std::function<void()> openLoginWidget) {
    receiver.Observe(
        kZepNoteLoginRequest,
        [open = std::move(openLoginWidget)](const ZepNotifyInfo& info) {
            if (info.find(kZepKeyWidgetPath) == info.end())
                return;
            Guard("Login request", [&] {
                // The region is set before the widget opens; a request without one passes an empty
                // text to SetLoginDB.
                std::string region = ZepNotifyText(info, kZepKeyLoginDB);
                ZFEngine::Get()->GetLoginSession()->SetLoginDB(ZFString(region.c_str()));
                if (open)
                    open();
            });
        },
        true);
    receiver.Observe(
        kZepNoteLogoutRequest,
        [](const ZepNotifyInfo&) {
            Guard("Logout request", [] { ZFEngine::Get()->GetLoginSession()->SignOut(); });
        },
        true);
}

void ZepObserveLoginChanges(ZepNotificationReceiver& receiver, pid_t self) {
    receiver.Observe(kZepNoteLoginChanged, [self](const ZepNotifyInfo& info) {
        // A message without a process id reads as 0 and matches no widget process.
        if (!ZepNotifyIsForProcess(info, self))
            return;
        Guard("Login change", [] { ZFEngine::Get()->HandleLoginChanged(); });
    });
}
