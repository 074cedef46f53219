#include "ZepBackgroundShell.h"

#include "ZFEvent.h"
#include "ZFWindow.h"
#include "ZepAlerts.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"
#include "ZepJSObject.h"
#include "ZepModalLoop.h"
#include "ZepShellServices.h"
#include "ZepTextEncoding.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The streams of ZepPopen that are still open, newest first.
struct PipeEntry {
    FILE* stream;
    bool inUse;
    pid_t pid;
};

std::mutex* gListLock = nullptr;
std::list<PipeEntry>* gPipes = nullptr;

std::mutex& ListLock() {
    ZepPopenInitialize();
    return *gListLock;
}

// Commands accepted and not yet completed; the main thread alone touches it.
int gPending = 0;

// The slots of running shells: at most 5 at once.
struct Slots {
    std::mutex lock;
    std::condition_variable freed;
    int running = 0;
};

Slots& RunningShells() {
    static Slots* slots = new Slots;
    return *slots;
}

constexpr int kMaxRunning = 5;
constexpr int kMaxPending = 100;
constexpr size_t kOutputStep = 102400;

// One finished command on its way to the main thread. The worker waits until
// the main thread has completed it.
struct HandOver {
    std::shared_ptr<ZepJSContext*> context;
    std::string tag;
    std::string result;
    std::mutex lock;
    std::condition_variable doneSignal;
    bool done = false;
    bool waitingOutModal = false;
};

void Complete(HandOver& job) {
    if (ZepJSContext* context = job.context ? *job.context : nullptr) {
        ZFString tag(job.tag.c_str());
        context->SetGlobalString(job.tag.c_str(), ZFString(job.result.data(), job.result.size()));
        if (ZepJSHost* host = context->GetOwner()) {
            ZRK::SmartPtr<ZFEvent> event(new ZFEvent(int(ZFEvent::kRunCommandInBgComplete), tag));
            ZepJSObject::RunHandlerWithEvent(host->GetWidgetObject(),
                                             ZFString("onRunCommandInBgComplete"), event, false);
            // The handler may have changed what lies under the pointer.
            if (ZFWindow* window = host->GetMainWindowView())
                window->UpdateCursorSoon();
        }
    }
    --gPending;
}

// Main thread. While an alert, a form or a picker runs its own loop the
// completion waits, polling at a calm pace rather than spinning an idle
// source. The source
// holds its own reference, so the worker may end as soon as it is told.
gboolean Deliver(void* data) {
    auto* held = static_cast<std::shared_ptr<HandOver>*>(data);
    HandOver& job = **held;
    if (ZepAppControllerIsAlertShowing() || ZepIsModalDialogRunning()) {
        if (job.waitingOutModal)
            return G_SOURCE_CONTINUE;
        job.waitingOutModal = true;
        g_timeout_add(50, Deliver, held);
        return G_SOURCE_REMOVE;
    }
    try {
        Complete(job);
    } catch (...) {
        --gPending;
    }
    {
        std::lock_guard<std::mutex> hold(job.lock);
        job.done = true;
        job.doneSignal.notify_all();
    }
    delete held;
    return G_SOURCE_REMOVE;
}

// Standard output and error of the command, decoded; the failure text when
// its shell cannot be started.
std::string RunCommandOutput(const std::string& command) {
    FILE* stream = ZepPopen(command.c_str(), "r");
    if (!stream) {
        int error = errno;
        std::string text = "Failed to run command '";
        text += command;
        text += "' in background (";
        text += g_strerror(error);
        text += ")";
        return text;
    }
    std::string output;
    output.reserve(kOutputStep);
    char piece[1024];
    while (fgets(piece, sizeof piece, stream)) {
        size_t n = strlen(piece);
        if (output.size() + n >= output.capacity())
            output.reserve(output.capacity() + std::max(kOutputStep, n));
        output.append(piece, n);
    }
    ZepPclose(stream);
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    if (output.empty())
        return output;
    ZFBuffer bytes;
    bytes.SetLength(output.size());
    memcpy(bytes.GetBytes(), output.data(), output.size());
    unsigned encoding = kZepEncodingUTF8;
    ZFString text = ZepHandleCharacterEncodings(bytes, encoding);
    return std::string(text.c_str(), text.size());
}

void RunBackgroundShellProcess(std::shared_ptr<HandOver> job, std::string command) {
    Slots& slots = RunningShells();
    {
        std::unique_lock<std::mutex> hold(slots.lock);
        slots.freed.wait(hold, [&] { return slots.running < kMaxRunning; });
        ++slots.running;
    }
    job->result = RunCommandOutput(command);
    {
        std::lock_guard<std::mutex> hold(slots.lock);
        --slots.running;
    }
    slots.freed.notify_one();
    g_idle_add(Deliver, new std::shared_ptr<HandOver>(job));
    std::unique_lock<std::mutex> hold(job->lock);
    job->doneSignal.wait(hold, [&] { return job->done; });
}

bool RunFromScript(const std::shared_ptr<ZepJSContext*>& context, const ZFString& command,
                   const ZFString& tag) {
    return ZepAppControllerRunBackgroundShellProcess(context, command, tag);
}

} // namespace

void ZepPopenInitialize() {
    static std::once_flag once;
    std::call_once(once, [] {
        gListLock = new std::mutex;
        gPipes = new std::list<PipeEntry>;
    });
}

FILE* ZepPopen(const char* command, const char* mode) {
    ZepPopenInitialize();
    if (!command || !mode)
        return nullptr;
    bool reading = mode[0] == 'r';
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    int parentEnd = reading ? fds[0] : fds[1];
    int childEnd = reading ? fds[1] : fds[0];
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        close(fds[0]);
        close(fds[1]);
        errno = error;
        return nullptr;
    }
    if (pid == 0) {
        if (reading) {
            dup2(childEnd, 1);
            dup2(childEnd, 2);
        } else {
            dup2(childEnd, 0);
        }
        // The command gets its pipe and nothing else of the engine: no
        // display, bus or network connection, no open file.
        close_range(3, ~0U, 0);
        signal(SIGINT, SIG_IGN);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl("/bin/sh", "/bin/sh", "-c", command, static_cast<char*>(nullptr));
        _exit(1);
    }
    close(childEnd);
    FILE* stream = fdopen(parentEnd, reading ? "r" : "w");
    if (!stream) {
        int error = errno;
        close(parentEnd);
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = error;
        return nullptr;
    }
    try {
        std::lock_guard<std::mutex> hold(ListLock());
        gPipes->push_front(PipeEntry{stream, true, pid});
    } catch (const std::bad_alloc&) {
        // The stream still works; ZepPclose will not know it.
    }
    return stream;
}

int ZepPclose(FILE* stream) {
    if (!stream)
        return -1;
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> hold(ListLock());
        auto entry = std::find_if(gPipes->begin(), gPipes->end(),
                                  [&](const PipeEntry& e) { return e.stream == stream; });
        if (entry == gPipes->end() || entry->pid == -1)
            return -1;
        pid = entry->pid;
        gPipes->erase(entry);
    }
    fclose(stream);

    sigset_t hupInt, beforeHupInt, withChild, beforeChild;
    sigemptyset(&hupInt);
    sigaddset(&hupInt, SIGHUP);
    sigaddset(&hupInt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &hupInt, &beforeHupInt);
    sigemptyset(&withChild);
    sigaddset(&withChild, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &withChild, &beforeChild);

    // Only this command's own process is waited for: reaping any child would
    // take the exit status of processes that others started and watch.
    int status = 0;
    bool ended = false;
    for (;;) {
        pid_t got = waitpid(pid, &status, 0);
        if (got == pid) {
            ended = true;
            break;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }

    pthread_sigmask(SIG_SETMASK, &beforeChild, nullptr);
    pthread_sigmask(SIG_SETMASK, &beforeHupInt, nullptr);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) != 0 ? -1 : 0;
}

bool ZepAppControllerRunBackgroundShellProcess(const std::shared_ptr<ZepJSContext*>& context,
                                               const ZFString& command, const ZFString& tag) {
    if (gPending > kMaxPending)
        return false;
    auto job = std::make_shared<HandOver>();
    job->context = context;
    job->tag = tag.c_str();
    std::thread(RunBackgroundShellProcess, job, std::string(command.c_str(), command.size()))
        .detach();
    ++gPending;
    return true;
}

int ZepCountPendingBackgroundShellProcesses() {
    return gPending;
}

void ZepInstallBackgroundShellProcesses() {
    ZepPopenInitialize();
    ZepSetBackgroundCommandHook(&RunFromScript);
}
