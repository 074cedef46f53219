// Load on the engine: how the engine process holds up when many widgets open
// at once and when widgets open and close over and over.
//
// In a scratch home of its own, with small widgets recorded as accepted:
//   1. starts the engine without widgets and notes its resident memory, its
//      open descriptors and its child processes;
//   2. opens 50 widgets in one OpenWidget call and times it until the
//      fiftieth has loaded (its process carries the widget's name), then
//      closes them all;
//   3. opens and closes widgets 500 times, a batch at a time;
//   4. notes the same three figures again once every widget has ended, and
//      checks that no widget process is left.
//
//   bench_engine_stress [--engine PATH] [--widgets N] [--opens N] [--batch N]
// Needs an X display and a session bus of its own, for example
//   xvfb-run -a dbus-run-session -- bench_engine_stress
#include "EngineTrustFixture.h"
#include "ScratchEngine.h"

#include <gio/gio.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads to the end of the stream instead of asking for a size first, since files in /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls every 5 ms and returns as soon as the test holds, without calling it again; Quit depends
// on that, because a child can be reaped only once. The last call after the deadline catches a
// change during the final sleep. A slow test can stretch the wait beyond the given seconds.
template <class Test> bool WaitUntil(Test test, double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (test())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return test();
}

struct Figures {
    double residentMB = 0;
    int descriptors = 0;
    int children = 0;
};

std::vector<pid_t> Children(pid_t parent) {
    return ChildProcesses(parent);
}

// Takes the three figures from /proc one after another, so they are not a single instant's
// picture. What cannot be read stays at 0.
Figures Measure(pid_t engine) {
    Figures figures;
    std::istringstream status(ReadAll("/proc/" + std::to_string(engine) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives this line in kB: "VmRSS:   51200 kB" is read from after the colon and
        // becomes 50.0 MB.
        if (line.rfind("VmRSS:", 0) == 0)
            figures.residentMB = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(engine) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error))
        ++figures.descriptors;
    figures.children = int(Children(engine).size());
    return figures;
}

// Owns the scratch folder, the bus connection and the engine process. SetUp comes first, then
// StartEngine, then any number of Open and Close pairs, then Quit; the destructor cleans up
// wherever that sequence stops.
class Bench {
public:
    ~Bench() {
        if (fEngine > 0) {
            // The children go first: they are found by their parent id, which changes once the
            // engine is dead.
            for (pid_t child : Children(fEngine))
                kill(child, SIGKILL);
            kill(fEngine, SIGKILL);
            int status = 0;
            waitpid(fEngine, &status, 0);
        }
        if (fBus)
            g_object_unref(fBus);
        std::error_code error;
        // Removed after the processes are gone, so they can't write into it meanwhile. The error
        // code keeps a failed removal from throwing out of the destructor, and the name is empty
        // when SetUp stopped early.
        if (!fDir.empty())
            fs::remove_all(fDir, error);
    }

    bool SetUp(const std::string& engine, int widgets) {
        fProgram = engine;
        fBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!fBus) {
            std::fprintf(stderr, "no session bus\n");
            return false;
        }
        // StartEngine takes the bus name being owned as the sign that its engine is up. With
        // another engine on the bus that would hold at once, and the calls would reach the wrong
        // process.
        if (EngineOnBus()) {
            std::fprintf(stderr,
                         "an engine already runs on this bus: run under a bus of its own\n");
            return false;
        }
        fDir = MakeScratchHome("tessellar-stress");
        if (fDir.empty())
            return false;
        // Numbering starts at 1, so index 0 of fWidgets is Load01. The windows form rows 60 apart:
        // widget 23 sits at hOffset 180, vOffset 120.
        for (int i = 1; i <= widgets; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "Load%02d", i);
            std::string bundle = fDir + "/" + name + ".widget";
            fs::create_directories(bundle + "/Contents");
            std::ofstream(bundle + "/Contents/" + name + ".zep")
                << "<widget minimumVersion=\"4.0\">\n"
                << "<window name=\"main\" title=\"" << name << "\" hOffset=\"" << (i % 10) * 60
                << "\" vOffset=\"" << (i / 10) * 60 << "\" width=\"120\" height=\"50\""
                << " visible=\"true\">\n"
                << "<text name=\"label\" data=\"" << name << "\" hOffset=\"10\" vOffset=\"30\"/>\n"
                << "</window>\n"
                << "<timer name=\"tick\" interval=\"1\" ticking=\"true\""
                << " onTimerFired=\"label.data = String(new Date().getSeconds());\"/>\n"
                << "</widget>\n";
            // Both halves are needed later: OpenWidget and RunningWidgets deal in bundle paths,
            // while CloseWidget and the process name use the short name.
            fWidgets.push_back({name, bundle});
        }
        std::vector<std::string> paths;
        for (const auto& widget : fWidgets)
            paths.push_back(widget.second);
        // Both calls get the folder that StartEngine passes to the engine as XDG_CONFIG_HOME.
        AcceptWidgetsForEngine(fDir + "/config", paths);
        CloseDockForEngine(fDir + "/config");
        return true;
    }

    bool StartEngine() {
        std::vector<std::string> env = ScratchEnvironment(fDir, environ);
        // These pointers lead into the strings of env, which must stay alive and unchanged until
        // the process has been spawned.
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv = {fProgram.data(), nullptr};
        GPid pid = 0;
        // The flag leaves the engine for this process to wait on, which Quit and the destructor do
        // with waitpid. The program is not searched for in PATH, so it must be given as a path.
        if (!g_spawn_async(fDir.c_str(), argv.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD,
                           nullptr, nullptr, &pid, nullptr))
            return false;
        // Stored before the wait, so that an engine that never takes its bus name is still killed
        // by the destructor.
        fEngine = pid;
        return WaitUntil([this] { return EngineOnBus(); }, 30);
    }

    // Opens the widgets in one call and waits until each has loaded; the
    // seconds until the last one had, or -1.
    double Open(const std::vector<size_t>& which) {
        // The clock starts before the call, so the time includes the engine's answer as well as
        // the loading, to within one polling step.
        auto start = Clock::now();
        std::vector<const char*> items;
        for (size_t i : which)
            items.push_back(fWidgets[i].second.c_str());
        items.push_back(nullptr);
        if (!Call("OpenWidget", items.data()))
            return -1;
        bool loaded = WaitUntil(
            [&] {
                std::map<std::string, pid_t> running = Running();
                // A widget counts as loaded once the engine lists it and its process is named
                // after it. The comm file ends in a newline, hence the one added here, and holds
                // at most 15 characters, which names such as Load01 fit.
                for (size_t i : which) {
                    auto found = running.find(fWidgets[i].second);
                    if (found == running.end() || ReadAll("/proc/" + std::to_string(found->second) +
                                                          "/comm") != fWidgets[i].first + "\n")
                        return false;
                }
                return true;
            },
            120);
        return loaded ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
    }

    // Closes the widgets and waits until their processes have ended.
    bool Close(const std::vector<size_t>& which) {
        std::vector<const char*> items;
        for (size_t i : which)
            items.push_back(fWidgets[i].first.c_str());
        items.push_back(nullptr);
        if (!Call("CloseWidget", items.data()))
            return false;
        // Waits for every widget to end, not just the ones named, so nothing else may be open at
        // this point. Running also gives an empty map when its call fails, so the check for
        // children has to hold as well.
        return WaitUntil([&] { return Running().empty() && Children(fEngine).empty(); }, 120);
    }

    // Asks the engine to end with SIGTERM and gives it 60 seconds. True only for a normal exit
    // with status 0, not for death by a signal.
    bool Quit() {
        kill(fEngine, SIGTERM);
        int status = 0;
        bool ended = WaitUntil([&] { return waitpid(fEngine, &status, WNOHANG) == fEngine; }, 60);
        // The process id is free for reuse after the wait, so it is cleared to keep the destructor
        // from killing a stranger.
        if (ended)
            fEngine = 0;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    pid_t Engine() const { return fEngine; }
    size_t Count() const { return fWidgets.size(); }

private:
    // The leading colons pick the function from ScratchEngine.h; without them the name would find
    // this member.
    bool EngineOnBus() { return ::EngineOnBus(fBus); }

    // Sends a null-terminated list of strings and waits up to 30 seconds. True means that the
    // engine answered; Open and Close judge the outcome by watching the processes.
    bool Call(const char* method, const char** items) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, kEngineName, kEnginePath, kEngineName, method, g_variant_new("(^as)", items),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
        if (!reply) {
            std::fprintf(stderr, "%s: %s\n", method, error ? error->message : "no answer");
            g_clear_error(&error);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

    // Maps each running widget's bundle path to its process id; empty also when the engine does
    // not answer.
    std::map<std::string, pid_t> Running() {
        std::map<std::string, pid_t> running;
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, kEngineName, kEnginePath, kEngineName, "RunningWidgets", nullptr,
            G_VARIANT_TYPE("(a(is))"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
        if (!reply)
            return running;
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(a(is))", &iter);
        gint32 pid = 0;
        const char* path = nullptr;
        // The & borrows the path from the reply without copying. The map makes its own copy as the
        // key, so the reply can be released afterwards.
        while (g_variant_iter_loop(iter, "(i&s)", &pid, &path))
            running[path] = pid;
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return running;
    }

    std::string fProgram;
    std::string fDir;
    GDBusConnection* fBus = nullptr;
    pid_t fEngine = 0;
    std::vector<std::pair<std::string, std::string>> fWidgets; // name, bundle
};

void Print(const char* when, const Figures& figures) {
    std::printf("  %-28s resident %7.1f MB   descriptors %4d   child processes %3d\n", when,
                figures.residentMB, figures.descriptors, figures.children);
}

} // namespace

int main(int argc, char** argv) {
#ifdef TESSELLAR_ENGINE_PATH
    std::string engine = TESSELLAR_ENGINE_PATH;
#else
    std::string engine;
#endif
    int widgets = 50, opens = 500, batch = 10;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the following argument as the value and steps past it. Anything below 1 or not a
        // number becomes 1, and an option at the very end keeps its default.
        auto next = [&](int& value) {
            if (i + 1 < argc)
                value = std::max(1, std::atoi(argv[++i]));
        };
        if (arg == "--engine" && i + 1 < argc)
            engine = argv[++i];
        else if (arg == "--widgets")
            next(widgets);
        else if (arg == "--opens")
            next(opens);
        else if (arg == "--batch")
            next(batch);
        else {
            std::fprintf(stderr,
                         "usage: %s [--engine PATH] [--widgets N] [--opens N] [--batch N]\n",
                         argv[0]);
            return 2;
        }
    }
    if (engine.empty()) {
        std::fprintf(stderr, "no engine program: pass --engine PATH\n");
        return 2;
    }
    // A batch takes consecutive widgets, wrapping at the end, so a batch larger than the number of
    // widgets would name one twice.
    batch = std::min(batch, widgets);

    Bench bench;
    if (!bench.SetUp(engine, widgets) || !bench.StartEngine()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    // The engine settles (status item, update bookkeeping) before the first figures.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Figures before = Measure(bench.Engine());

    std::vector<size_t> all;
    for (size_t i = 0; i < bench.Count(); ++i)
        all.push_back(i);
    double fiftieth = bench.Open(all);
    if (fiftieth < 0) {
        std::fprintf(stderr, "the %d widgets did not all load\n", widgets);
        return 1;
    }
    // Taken while all the widgets are still open; the time to open them has already been fixed.
    Figures loaded = Measure(bench.Engine());
    if (!bench.Close(all)) {
        std::fprintf(stderr, "the %d widgets did not all end\n", widgets);
        return 1;
    }

    auto start = Clock::now();
    int done = 0;
    size_t next = 0;
    std::vector<double> batchTimes;
    while (done < opens) {
        std::vector<size_t> which;
        // The last batch is cut to fit: 25 opens in batches of 10 run as 10, 10 and 5. The
        // position carries on between batches, so with 12 widgets the second batch takes indices
        // 10, 11 and then 0 to 7.
        for (int k = 0; k < batch && done + int(which.size()) < opens; ++k)
            which.push_back(next++ % bench.Count());
        double took = bench.Open(which);
        if (took < 0 || !bench.Close(which)) {
            std::fprintf(stderr, "open/close %d failed\n", done);
            return 1;
        }
        // Holds the opening time alone, whereas the total for the cycle includes the closing.
        batchTimes.push_back(took);
        done += int(which.size());
    }
    double cycling = std::chrono::duration<double>(Clock::now() - start).count();
    // The same pause as before the first figures, so both are taken from a rested engine. It comes
    // after the cycle time is fixed and does not count in it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Figures after = Measure(bench.Engine());
    // Sorted for the report, which takes the median from the middle and the slowest from the end.
    // There is at least one entry, as opens is never below 1.
    std::sort(batchTimes.begin(), batchTimes.end());

    std::printf("Engine under load (%d widgets at once, then %d opens and closes in batches of "
                "%d)\n",
                widgets, opens, batch);
    Print("before:", before);
    Print("with all widgets open:", loaded);
    Print("after:", after);
    std::printf("  time to open the widget number %d (one call, all at once): %.2f s\n", widgets,
                fiftieth);
    std::printf("  %d opens and closes: %.1f s; a batch of %d loaded in %.2f s (median), %.2f s "
                "(slowest)\n",
                opens, cycling, batch, batchTimes[batchTimes.size() / 2], batchTimes.back());
    std::printf("  growth: resident %+.1f MB, descriptors %+d, child processes %+d\n",
                after.residentMB - before.residentMB, after.descriptors - before.descriptors,
                after.children - before.children);
    bool quit = bench.Quit();
    std::printf("  engine quit cleanly: %s\n", quit ? "yes" : "no");
    // Success needs no child process left and a clean exit; growth in memory or descriptors is
    // reported but does not change the exit status.
    return after.children == 0 && quit ? 0 : 1;
}
