/*
 * Ties widget processes to the engine's life from both sides. A widget process binds itself to its
 * parent through the kernel and also watches the engine's bus name. For leftovers, the engine
 * first collects matching processes from /proc and then ends that list, politely at first and by
 * force after a wait. The /proc helpers answer empty or false when a process has vanished, so the
 * scan can skip it.
 */
#include "ZepEngineLifeline.h"

#include "ZepAppMessaging.h"

#include <gio/gio.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace {

std::string ReadProcFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ExecutableOf(pid_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminating zero, so the string is built from the returned length.
    return std::string(buffer, size_t(n));
}

// The parent and the state letter; false when the process is gone.
bool StatOf(pid_t pid, pid_t& parent, char& state) {
    std::string stat = ReadProcFile(pid, "stat");
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is searched for. In "42 (a) b) S 7 1" the state 'S' is two characters after it and the
    // parent 7 starts at four.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size())
        return false;
    state = stat[close + 2];
    parent = pid_t(std::atol(stat.c_str() + close + 4));
    return true;
}

bool Running(pid_t pid) {
    pid_t parent = 0;
    char state = 0;
    // A zombie still has its /proc entry but runs no more code, so it counts as ended; otherwise
    // the waits would last until its parent collects it.
    return StatOf(pid, parent, state) && state != 'Z' && state != 'X';
}

std::vector<std::string> ArgumentsOf(pid_t pid) {
    std::string raw = ReadProcFile(pid, "cmdline");
    std::vector<std::string> arguments;
    size_t start = 0;
    // Each argument ends with a zero byte, so "prog\0/w/a\0--child\0" gives three entries and the
    // last zero adds no empty fourth.
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

struct EngineWatch {
    std::function<void()> gone;
    bool seen = false;
    bool fired = false;
};

} // namespace

void ZepBindToEngine(pid_t engine) {
    // The request comes before the parent check; in the other order an engine ending in between
    // would go unnoticed. The setting survives exec. Linux ties it to the thread that forked, so
    // that thread has to live as long as the engine.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The engine may have ended before the request was made: the process
    // then already has another parent.
    if (getppid() != engine)
        _exit(0);
}

unsigned ZepWatchEngine(GDBusConnection* bus, std::function<void()> gone) {
    if (!bus)
        return 0;
    auto* watch = new EngineWatch{std::move(gone)};
    return g_bus_watch_name_on_connection(
        bus, kZepEngineBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, gpointer data) {
            static_cast<EngineWatch*>(data)->seen = true;
        },
        [](GDBusConnection*, const char*, gpointer data) {
            auto* watch = static_cast<EngineWatch*>(data);
            // GLib also reports the name as vanished at the start when nobody owns it, so a loss
            // counts only after an owner was seen. The fired flag keeps it to one call if the name
            // returns and goes again.
            if (!watch->seen || watch->fired)
                return;
            watch->fired = true;
            watch->gone();
        },
        watch, [](gpointer data) { delete static_cast<EngineWatch*>(data); });
}

void ZepUnwatchEngine(unsigned watch) {
    if (watch)
        g_bus_unwatch_name(watch);
}

std::vector<pid_t> ZepFindOrphanWidgetProcesses(const std::string& executable,
                                                const std::set<std::string>& paths) {
    std::vector<pid_t> orphans;
    // An empty executable would equal the empty answer for processes whose link cannot be read, so
    // it must not reach the comparison below.
    if (executable.empty() || paths.empty())
        return orphans;
    DIR* proc = opendir("/proc");
    if (!proc)
        return orphans;
    uid_t self = getuid();
    pid_t own = getpid();
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long value = std::strtol(entry->d_name, &end, 10);
        // Names that are not wholly a positive number, such as "self", are not processes; this
        // process itself is passed over too.
        if (value <= 0 || *end != '\0' || pid_t(value) == own)
            continue;
        pid_t pid = pid_t(value);
        struct stat info;
        std::string folder = "/proc/" + std::to_string(pid);
        if (stat(folder.c_str(), &info) != 0 || info.st_uid != self)
            continue;
        if (ExecutableOf(pid) != executable)
            continue;
        std::vector<std::string> arguments = ArgumentsOf(pid);
        bool child = false;
        for (const std::string& argument : arguments)
            child = child || argument == "--child";
        // "--child" may stand anywhere, but the widget path has to be the first argument after the
        // program name.
        if (!child || arguments.size() < 2 || !paths.count(arguments[1]))
            continue;
        pid_t parent = 0;
        char state = 0;
        if (!StatOf(pid, parent, state) || state == 'Z' || state == 'X')
            continue;
        // Its engine still runs: the widget belongs to another session of
        // this program, which it is not this engine's to end.
        if (parent > 1 && ExecutableOf(parent) == executable)
            continue;
        orphans.push_back(pid);
    }
    closedir(proc);
    return orphans;
}

int ZepEndOrphanWidgetProcesses(const std::vector<pid_t>& pids, int waitMs) {
    using Clock = std::chrono::steady_clock;
    for (pid_t pid : pids) {
        // SIGTERM is sent first, so that a stopped process finds it pending as soon as SIGCONT
        // wakes it.
        kill(pid, SIGTERM);
        kill(pid, SIGCONT);
    }
    auto anyRunning = [&pids] {
        for (pid_t pid : pids)
            if (Running(pid))
                return true;
        return false;
    };
    // With a waitMs of 0 the loop does not sleep and SIGKILL follows at once. An empty list
    // returns 0 without waiting.
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (anyRunning() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int killed = 0;
    for (pid_t pid : pids) {
        if (Running(pid)) {
            kill(pid, SIGKILL);
            ++killed;
        }
    }
    // SIGKILL takes effect asynchronously, so up to another second is allowed; the whole call can
    // last about waitMs plus one second.
    deadline = Clock::now() + std::chrono::milliseconds(1000);
    while (anyRunning() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return killed;
}
