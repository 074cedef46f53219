// The helper driver.
#include "Installer.h"
#include "Comm.h"
#include "PluginLog.h"
#include "Linux/PluginPlatform.h"

#include <glib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

std::string& HelperPathOverride() {
    static std::string path;
    return path;
}

std::set<Installer*>& LiveDrivers() {
    static std::set<Installer*> drivers;
    return drivers;
}

void CloseEnd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// The child watch reaps the helper whenever it ends, whether or not its
// driver still lives; its callback is GLib's own, so no code of the plug-in
// runs then, even after the plug-in file has been unloaded.
GChildWatchFunc ReapHelper() {
    return reinterpret_cast<GChildWatchFunc>(reinterpret_cast<void (*)()>(&g_spawn_close_pid));
}

// Runs `write` with the broken-pipe signal blocked on this thread, and takes
// back a signal the write raised, so a helper that has gone makes the write
// fail instead of ending the browser.
template <class Fn> bool WithoutBrokenPipe(Fn write) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    bool ok = write();
    if (!wasPending) {
        struct timespec none = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

} // namespace

const char Installer::kHelperNotStarted[] = "The installer helper could not be started";
const char Installer::kHelperEnded[] = "The installer helper ended before it answered";
const char Installer::kRefused[] = "The administrator's permission was refused";

bool ParseResponseStatus(const std::string& field, const std::string& word) {
    return field + ":" == word;
}

// --- MInstaller ---

MInstaller::~MInstaller() {
    StopTimer();
}

void MInstaller::StartTimer() {
    StopTimer();
    fTimer = g_timeout_add(1000, reinterpret_cast<GSourceFunc>(&MInstaller::TimerCallback), this);
}

void MInstaller::StopTimer() {
    if (fTimer)
        g_source_remove(fTimer);
    fTimer = 0;
}

int MInstaller::TimerCallback(void* data) {
    auto* self = static_cast<MInstaller*>(data);
    self->fTimer = 0; // this source ends with the callback
    // A poll that returns false may have freed the driver and this object.
    if (self->theInstance && self->theInstance->Poll())
        self->StartTimer();
    return G_SOURCE_REMOVE;
}

// --- Installer ---

Installer::Installer() {
    PLOG("Installer\n");
    LiveDrivers().insert(this);
}

Installer::~Installer() {
    PLOG("~%s\n", "Installer");
    LiveDrivers().erase(this);
    if (fTimer)
        fTimer->StopTimer();
    fTimer.reset();
    ClosePipes();
}

std::string Installer::GetHelperPath() {
    if (!HelperPathOverride().empty())
        return HelperPathOverride();
    return PluginLibraryFolder() + "/PelmoInstallerAgent";
}

void Installer::SetHelperPath(const std::string& path) {
    HelperPathOverride() = path;
}

void Installer::DestroyAll() {
    while (!LiveDrivers().empty())
        delete *LiveDrivers().begin();
}

size_t Installer::LiveCount() {
    return LiveDrivers().size();
}

void Installer::Launch() {
    std::string path = GetHelperPath();
    PLOG("Launching: %s\n", path.c_str());
    // Close-on-exec everywhere: only the two ends made standard input and
    // output reach the helper, and no other program the browser starts.
    if (pipe2(fToHelper, O_CLOEXEC) != 0) {
        PLOG("pipeToHelper creation failure\n");
        fToHelper[0] = fToHelper[1] = -1;
        return;
    }
    if (pipe2(fFromHelper, O_CLOEXEC) != 0) {
        PLOG("pipeFromHelper creation failure\n");
        fFromHelper[0] = fFromHelper[1] = -1;
        CloseEnd(fToHelper[0]);
        CloseEnd(fToHelper[1]);
        return;
    }
    // Everything the child needs is prepared before the fork: it may only
    // make async-signal-safe calls.
    const char* argv[] = {path.c_str(), nullptr};
    // The helper gets nothing of the browser's environment but the display
    // addresses, which an authorisation dialog needs to appear.
    std::vector<std::string> environment;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"}) {
        if (const char* value = getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    std::vector<const char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(entry.c_str());
    envp.push_back(nullptr);
    long openMax = sysconf(_SC_OPEN_MAX);
    int maxDescriptor = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;
    pid_t pid = fork();
    if (pid < 0) {
        CloseEnd(fToHelper[0]);
        CloseEnd(fToHelper[1]);
        CloseEnd(fFromHelper[0]);
        CloseEnd(fFromHelper[1]);
        return;
    }
    if (pid == 0) {
        if (dup2(fToHelper[0], 0) < 0 || dup2(fFromHelper[1], 1) < 0)
            _exit(0);
        // Descriptors the browser opened without close-on-exec are not the
        // helper's either: it may go on to run with administrator rights.
        if (close_range(3, ~0U, 0) != 0) {
            for (int fd = 3; fd < maxDescriptor; ++fd)
                close(fd);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(path.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(envp.data()));
        _exit(0);
    }
    PLOG("Child Process ID: %d\n", static_cast<int>(pid));
    fChild = pid;
    g_child_watch_add(pid, ReapHelper(), nullptr);
    CloseEnd(fToHelper[0]);
    CloseEnd(fFromHelper[1]);
    if (fChannel)
        fChannel->SetDescriptors(fFromHelper[0], fToHelper[1], -1);
    else
        fChannel = std::make_unique<Comm>(fFromHelper[0], fToHelper[1], -1);
    if (!fTimer)
        fTimer = std::make_unique<MInstaller>();
    fTimer->SetInstance(this);
    fTimer->StartTimer();
    fRunning = true;
}

bool Installer::Write(const std::string& word, const std::string& argumentText, int32_t context) {
    return WithoutBrokenPipe(
        [&] { return fChannel && fChannel->SendCommand(word, argumentText, context); });
}

bool Installer::SendCommand(const std::string& word, const std::string& argumentText,
                            int32_t context) {
    if (word.find_first_of("\r\n") != std::string::npos ||
        argumentText.find_first_of("\r\n") != std::string::npos)
        return false;
    if (!fRunning)
        Launch();
    if (fToHelper[1] < 0)
        return false;
    fPendingWords.push_back(word);
    fPendingArguments.push_back(argumentText);
    fPendingContexts.push_back(context);
    if (Write(word, argumentText, context))
        return true;
    // Lost on the way: the caller reports it, so it waits for nothing.
    fPendingWords.pop_back();
    fPendingArguments.pop_back();
    fPendingContexts.pop_back();
    return false;
}

void Installer::Quit() {
    fSink = nullptr;
    fQuitRequested = true;
    if (fRunning)
        SendCommand("QUIT:", std::string(), 0);
    else if (!fPolling)
        delete this; // a poll in progress frees it on its way out
}

void Installer::ClosePipes() {
    CloseEnd(fFromHelper[0]);
    CloseEnd(fToHelper[1]);
    fRunning = false;
}

void Installer::Stopped(const char* message) {
    ClosePipes();
    std::deque<std::string> words, arguments;
    std::deque<int32_t> contexts;
    words.swap(fPendingWords);
    arguments.swap(fPendingArguments);
    contexts.swap(fPendingContexts);
    // Every command still unanswered fails, so no page waits for it; the
    // sink may quit the driver meanwhile, which then frees it later.
    bool polling = fPolling;
    fPolling = true;
    for (size_t i = 0; i < words.size(); ++i) {
        if (!fSink || words[i] == "QUIT:")
            continue;
        std::string word = words[i];
        if (!word.empty() && word.back() == ':')
            word.pop_back();
        fSink->FileResult(word, false, message, contexts[i]);
    }
    fPolling = polling;
}

void Installer::Answered(const std::string& word, int32_t context) {
    for (size_t i = 0; i < fPendingWords.size(); ++i) {
        if (fPendingContexts[i] == context && fPendingWords[i] == word + ":") {
            fPendingWords.erase(fPendingWords.begin() + static_cast<long>(i));
            fPendingArguments.erase(fPendingArguments.begin() + static_cast<long>(i));
            fPendingContexts.erase(fPendingContexts.begin() + static_cast<long>(i));
            return;
        }
    }
}

bool Installer::Poll() {
    if (!fChannel || !fRunning)
        return false;
    Comm::ReadResult read = fChannel->Read(10);
    if (read == Comm::kReadEnd) {
        // The helper ended without a word: forget it, so the next command
        // starts it again; a driver asked to quit is done.
        PLOG("Process ended.\n");
        Stopped(kHelperEnded);
        if (fQuitRequested)
            delete this;
        return false;
    }
    if (read != Comm::kReadLines)
        return true;

    bool quit = false;
    bool cancelled = false;
    fPolling = true; // the sink may quit the driver meanwhile
    std::string line;
    while (fChannel->PopCommand(line)) {
        if (Comm::HasWord(line, "RELAUNCH:")) {
            PLOG("Process needs to be relaunched\n");
            ClosePipes();
            Launch();
            if (!fRunning) {
                fPolling = false;
                Stopped(kHelperNotStarted);
                if (fQuitRequested)
                    delete this;
                return false;
            }
            std::deque<std::string> words, arguments;
            std::deque<int32_t> contexts;
            words.swap(fPendingWords);
            arguments.swap(fPendingArguments);
            contexts.swap(fPendingContexts);
            // Resent commands stay pending for a further start.
            while (!words.empty()) {
                SendCommand(words.front(), arguments.front(), contexts.front());
                words.pop_front();
                arguments.pop_front();
                contexts.pop_front();
            }
            fPolling = false;
            return false;
        }
        if (Comm::HasWord(line, "CANCEL:")) {
            PLOG("User cancelled rights escalation\n");
            std::vector<std::string> fields;
            Comm::ParseFields(line, fields);
            cancelled = true;
            if (fSink)
                fSink->FileResult(Comm::GetField(fields, 0), false, std::string(),
                                  Comm::GetContext(fields));
        } else if (Comm::HasWord(line, "QUIT:")) {
            PLOG("Process ended.\n");
            ClosePipes();
            quit = true;
        } else {
            PLOG("Unknown Command: %s@@", line.c_str());
        }
    }
    static const char* const kWords[] = {
        "DELETE:", "COPY:", "RENAME:", "EXECUTE:", "OPEN:", "REBOOT:", "EXISTS:"};
    while (fChannel && fChannel->PopResponse(line)) {
        bool known = false;
        for (const char* word : kWords)
            known = known || Comm::HasWord(line, word);
        if (!known)
            continue;
        if (!fSink) {
            std::vector<std::string> fields;
            Comm::ParseFields(line, fields);
            Answered(Comm::GetField(fields, 0), Comm::GetContext(fields));
            continue;
        }
        std::vector<std::string> fields;
        Comm::ParseFields(line, fields);
        Answered(Comm::GetField(fields, 0), Comm::GetContext(fields));
        fSink->FileResult(Comm::GetField(fields, 0),
                          ParseResponseStatus(Comm::GetField(fields, 1), "OK:"),
                          Comm::GetField(fields, 2), Comm::GetContext(fields));
    }
    // A helper that refused has ended; the commands it held fail.
    if (quit || cancelled)
        Stopped(cancelled ? kRefused : kHelperEnded);
    fPolling = false;
    if (quit || (fQuitRequested && !fRunning)) {
        delete this;
        return false;
    }
    return fRunning;
}
