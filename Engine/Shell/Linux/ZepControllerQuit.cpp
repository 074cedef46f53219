// The controller's quit: the terminate and interrupt signals, which the main
// loop turns into the quit, and the quit itself (the engine closes its widget
// processes first).
#include "ZepController.h"

#include "ZepAlerts.h"
#include "ZepAppMessaging.h"
#include "ZepControllerSupport.h"
#include "ZepModalLoop.h"
#include "ZepNotifications.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

using ZepControllerSupport::After;

namespace {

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
} // namespace

bool ZepController::terminateRequested() const {
    return sQuitting != 0;
}

void ZepController::setTerminateRequested(bool requested) {
    sQuitting = requested ? 1 : 0;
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
    // Ctrl-C in the terminal that started the engine reaches the engine and
    // every widget process: it quits them as SIGTERM does, so that widgets
    // unload and keep their preferences and places.
    sigaction(SIGINT, &action, nullptr);
}

int ZepController::OnTermSignal(int fd, GIOCondition, void* data) {
    uint64_t count = 0;
    ssize_t got = read(fd, &count, sizeof count);
    (void)got;
    auto* self = static_cast<ZepController*>(data);
    // The terminal's interrupt reaches the widget processes too, and they
    // may end before the quit below begins: from the signal on, a widget
    // that ends is one the quit closes, and the lists keep it.
    if (self->fIsController && !self->terminateRequested())
        self->fObservingTasks = false;
    After(100, [self] { self->terminateZephyrantine(); });
    return G_SOURCE_CONTINUE;
}

void ZepController::terminateZephyrantine() {
    if (terminateRequested())
        return;
    setTerminateRequested(true);
    // A modal alert or dialog runs a loop of its own, which would keep the
    // process after the application's loop has been told to quit: it is
    // ended now, and its code finds the quit under way once it returns.
    ZepAppControllerRequestQuitAfterModal();
    ZepStopAllModalLoops();
    if (fIsController) {
        fObservingTasks = false;
        SaveWidgetLists();
        sendNotificationToChild(kZepNoteClose, -1, true);
        if (!fProcesses.IsEmpty()) {
            // Widgets get the wait to close themselves; those still running
            // afterwards are killed. Every task that has ended by then ends
            // the wait early. The table keeps its rows while the quit runs.
            gint64 deadline = g_get_monotonic_time() + gint64(kQuitWaitMs) * 1000;
            for (pid_t pid : fProcesses.GetProcessIDs()) {
                gint64 left = (deadline - g_get_monotonic_time()) / 1000;
                if (left > 0)
                    waitForProcess(pid, int(left));
            }
            fProcesses.KillRunning();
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
