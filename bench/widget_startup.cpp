// Start-up cost of the sample widgets against the floor, a minimal program
// that embeds the script engine the same way, opens a window and draws a
// clock face once a second (floor_clock), and against the same clock written
// for GJS (gjs_clock.js, when gjs is installed).
//
// For each subject, over several cold starts (a new process each time):
//   first frame   launch of the process -> its window on the X server shows
//                 drawn content (polled from the server's side: the window is
//                 found by its _NET_WM_PID on map, then read back until it
//                 holds at least three distinct pixel values) and, with a
//                 compositing manager, is at full opacity;
//   CPU to frame  processor time the process used until then;
//   resident      VmRSS of the process one second after its first frame;
//   idle CPU      processor time of the process (all its threads) over the
//                 idle period that follows, as a percentage of one core.
// Then four at once: the four samples (four floors, four GJS clocks) started
// together, their proportional set sizes added one second after the last
// first frame. The samples are opened by one engine of their own (in a
// scratch home, with the samples recorded as accepted), and the engine's own
// proportional set size is added to its four widget processes'.
// Everything is measured without and then with a compositing manager
// (xcompmgr, when installed), subjects in turn within each round, so that a
// machine's load falls on all of them alike. Reports min / median / max of
// each figure, the medians against the floor's, and the targets met.
//
//   bench_widget_startup [--runs N] [--idle SECONDS] [--engine PATH]
//                        [--baseline PATH] [--samples DIR] [--only A,B]
//                        [--compositor none|xcompmgr|both] [--floor-only]
// --baseline adds the samples run by a second engine build (named "A@base"),
// to compare two builds in one run. Needs an X display (xvfb-run) and, for
// the widgets, a session bus.
#include "EngineTrustFixture.h"
#include "ScratchEngine.h"
#include "ZepProcessWindows.h"
#include <gio/gio.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    bool ok = false;
    std::string error;
    double firstFrameMs = 0;
    double cpuToFrameMs = 0;
    double rssMB = 0;
    double idleCpuPercent = 0;
};

struct Subject {
    std::string name;
    std::string group; // subjects of one group are started four at once
    std::vector<std::string> argv;
    std::string engine, bundle;                           // for a sample: the engine and its widget
    std::map<std::string, std::vector<Sample>> samples;   // by compositor mode
    std::map<std::string, std::vector<double>> fourPssMB; // group total, first of group only
};

// Whether the window shows drawn content: at least three distinct pixels.
bool HasContent(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width < 2 || attributes.height < 2)
        return false;
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    std::set<unsigned long> seen;
    for (int y = 0; y < image->height && seen.size() < 3; y += 2) {
        for (int x = 0; x < image->width && seen.size() < 3; x += 2)
            seen.insert(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    XDestroyImage(image);
    return seen.size() >= 3;
}

// Whether a compositing manager would show the window at full opacity: no
// opacity property, or the opaque value.
bool IsOpaque(Display* display, Window window) {
    static Atom opacity = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, opacity, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        !data)
        return true;
    unsigned long value =
        count == 1 && format == 32 ? *reinterpret_cast<unsigned long*>(data) : 0xFFFFFFFFul;
    XFree(data);
    return (value & 0xFFFFFFFFul) == 0xFFFFFFFFul;
}

double StatusMB(pid_t pid, const char* file, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0)
            return std::atof(line.c_str() + n) / 1024.0;
    }
    return 0;
}

double RssMB(pid_t pid) {
    return StatusMB(pid, "status", "VmRSS:");
}

double PssMB(pid_t pid) {
    return StatusMB(pid, "smaps_rollup", "Pss:");
}

// Processor time of the whole process in nanoseconds, threads that have
// ended included: from its CPU-time clock, else from the scheduler's
// statistics of the threads still running, else from the tick counts of
// /proc/<pid>/stat.
double CpuNanoseconds(pid_t pid) {
    clockid_t clock;
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &used) == 0)
        return double(used.tv_sec) * 1e9 + double(used.tv_nsec);
    std::string base = "/proc/" + std::to_string(pid);
    double total = 0;
    bool any = false;
    if (DIR* tasks = opendir((base + "/task").c_str())) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(base + "/task/" + entry->d_name + "/schedstat");
            double ns = 0;
            if (in >> ns) {
                total += ns;
                any = true;
            }
        }
        closedir(tasks);
    }
    if (any)
        return total;
    std::ifstream in(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::strtoul(field.c_str(), nullptr, 10);
        else if (i == 15) {
            stime = std::strtoul(field.c_str(), nullptr, 10);
            break;
        }
    }
    return double(utime + stime) * 1e9 / double(sysconf(_SC_CLK_TCK));
}

bool Exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void Stop(pid_t pid) {
    kill(-pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (Exited(pid))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

pid_t Launch(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (!env.empty()) {
            clearenv();
            for (const std::string& e : env)
                putenv(strdup(e.c_str()));
        }
        // Their messages would only clutter the report.
        if (FILE* null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), 1);
            dup2(fileno(null), 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

// Processes started and watched until each shows its first frame.
struct Launched {
    pid_t pid = -1;
    Clock::time_point start;
    std::vector<Window> candidates;
    bool shown = false;
    bool exited = false;
    double firstFrameMs = 0;
    double cpuToFrameMs = 0;
};

// Watches the processes until each shows its first frame, one ends, or 30 s
// pass. True when every one showed its frame.
bool WaitForFirstFrames(Display* display, std::vector<Launched>& all, bool composited) {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            long owner = ZepWindowPid(display, event.xmap.window);
            for (Launched& l : all)
                if (owner == l.pid)
                    l.candidates.push_back(event.xmap.window);
        }
        bool done = true;
        for (Launched& l : all) {
            if (l.shown)
                continue;
            for (Window w : l.candidates) {
                if (HasContent(display, w) && (!composited || IsOpaque(display, w))) {
                    l.firstFrameMs =
                        std::chrono::duration<double, std::milli>(Clock::now() - l.start).count();
                    l.cpuToFrameMs = CpuNanoseconds(l.pid) / 1e6;
                    l.shown = true;
                    break;
                }
            }
            if (!l.shown && Exited(l.pid)) {
                l.exited = true;
                return false;
            }
            done = done && l.shown;
        }
        if (done)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

Display* OpenWatchingDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    XSetErrorHandler(ZepIgnoreXErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    return display;
}

Sample Measure(const std::vector<std::string>& argv, int idleSeconds, bool composited) {
    Sample sample;
    Display* display = OpenWatchingDisplay();
    if (!display) {
        sample.error = "no X display";
        return sample;
    }
    std::vector<Launched> one(1);
    one[0].start = Clock::now();
    one[0].pid = Launch(argv);
    if (one[0].pid < 0) {
        sample.error = std::string("fork: ") + std::strerror(errno);
        XCloseDisplay(display);
        return sample;
    }
    bool shown = WaitForFirstFrames(display, one, composited);
    XCloseDisplay(display);
    pid_t pid = one[0].pid;
    if (!shown) {
        sample.error = one[0].exited ? "the process ended before it showed a window"
                                     : "no drawn window within 30 s";
        if (!one[0].exited)
            Stop(pid);
        return sample;
    }
    sample.firstFrameMs = one[0].firstFrameMs;
    sample.cpuToFrameMs = one[0].cpuToFrameMs;

    std::this_thread::sleep_for(std::chrono::seconds(1));
    sample.rssMB = RssMB(pid);
    double before = CpuNanoseconds(pid);
    Clock::time_point idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    double after = CpuNanoseconds(pid);
    double wall = std::chrono::duration<double, std::nano>(Clock::now() - idleStart).count();
    if (Exited(pid)) {
        sample.error = "the process ended while idle";
        return sample;
    }
    sample.idleCpuPercent = (after - before) / wall * 100.0;
    sample.ok = true;
    Stop(pid);
    return sample;
}

// Starts the command lines together; the sum of their proportional set
// sizes one second after the last first frame, or a negative value.
double MeasureFourAtOnce(const std::vector<std::vector<std::string>>& argvs, bool composited) {
    Display* display = OpenWatchingDisplay();
    if (!display)
        return -1;
    std::vector<Launched> all(argvs.size());
    for (size_t i = 0; i < argvs.size(); ++i) {
        all[i].start = Clock::now();
        all[i].pid = Launch(argvs[i]);
    }
    bool shown = WaitForFirstFrames(display, all, composited);
    XCloseDisplay(display);
    double total = -1;
    if (shown) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        total = 0;
        for (const Launched& l : all)
            total += PssMB(l.pid);
    }
    for (const Launched& l : all)
        if (l.pid > 0)
            Stop(l.pid);
    return total;
}

// Starts one engine in a scratch home with the widgets recorded as accepted,
// opens them in one call and waits until each widget process shows drawn
// content; the sum of the proportional set sizes of the engine and its
// widget processes one second later, or a negative value.
double MeasureEngineFourAtOnce(const std::string& engine, const std::vector<std::string>& bundles,
                               bool composited) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        std::fprintf(stderr, "four at once: no session bus\n");
        return -1;
    }
    if (EngineOnBus(bus)) {
        std::fprintf(stderr, "four at once: an engine already runs on this bus\n");
        g_object_unref(bus);
        return -1;
    }
    std::string dir = MakeScratchHome("tessellar-startup");
    if (dir.empty()) {
        g_object_unref(bus);
        return -1;
    }
    AcceptWidgetsForEngine(dir + "/config", bundles);
    CloseDockForEngine(dir + "/config");
    double total = -1;
    Display* display = OpenWatchingDisplay();
    pid_t pid = display ? Launch({engine}, ScratchEnvironment(dir, environ)) : -1;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    auto onBus = [&] {
        while (Clock::now() < deadline && !Exited(pid)) {
            if (EngineOnBus(bus))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    if (pid > 0 && onBus()) {
        std::vector<const char*> items;
        for (const std::string& b : bundles)
            items.push_back(b.c_str());
        items.push_back(nullptr);
        GVariant* reply =
            g_dbus_connection_call_sync(bus, kEngineName, kEnginePath, kEngineName, "OpenWidget",
                                        g_variant_new("(^as)", items.data()), G_VARIANT_TYPE("(b)"),
                                        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
        if (reply) {
            g_variant_unref(reply);
            // The widget processes' windows, by process; done when each of
            // the engine's children shows drawn content.
            std::map<long, std::vector<Window>> windows;
            bool drawn = false;
            deadline = Clock::now() + std::chrono::seconds(60);
            while (!drawn && Clock::now() < deadline) {
                while (XPending(display)) {
                    XEvent event;
                    XNextEvent(display, &event);
                    if (event.type == MapNotify)
                        windows[ZepWindowPid(display, event.xmap.window)].push_back(
                            event.xmap.window);
                }
                std::vector<pid_t> children = ChildProcesses(pid);
                drawn = children.size() >= bundles.size();
                for (pid_t child : children) {
                    bool shown = false;
                    for (Window w : windows[child])
                        shown = shown ||
                                (HasContent(display, w) && (!composited || IsOpaque(display, w)));
                    drawn = drawn && shown;
                }
                if (!drawn)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (drawn) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                total = PssMB(pid);
                for (pid_t child : ChildProcesses(pid))
                    total += PssMB(child);
            }
        }
    }
    if (display)
        XCloseDisplay(display);
    if (pid > 0) {
        for (pid_t child : ChildProcesses(pid))
            kill(child, SIGKILL);
        Stop(pid);
    }
    g_object_unref(bus);
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    return total;
}

// A compositing manager on the display while it lives.
class Compositor {
public:
    bool Start() {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
        fPid = Launch({"xcompmgr"});
        bool owned = false;
        for (int i = 0; i < 500 && fPid > 0 && !owned; ++i) {
            owned = XGetSelectionOwner(display, selection) != None;
            if (!owned)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XCloseDisplay(display);
        if (!owned)
            Stop();
        return owned;
    }
    void Stop() {
        if (fPid > 0)
            ::Stop(fPid);
        fPid = -1;
    }
    ~Compositor() { Stop(); }

private:
    pid_t fPid = -1;
};

struct Stats {
    double min = 0, median = 0, max = 0;
    bool any = false;
};

Stats Summarise(std::vector<double> values) {
    Stats s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.any = true;
    s.min = values.front();
    s.max = values.back();
    size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return s;
}

std::string ExecutableDir() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string Cell(const Stats& s, const char* format) {
    if (!s.any)
        return "—";
    char buffer[128];
    std::string f = std::string(format) + " / " + format + " / " + format;
    std::snprintf(buffer, sizeof buffer, f.c_str(), s.min, s.median, s.max);
    return buffer;
}

std::string Ratio(const Stats& s, const Stats& floor) {
    if (!s.any || !floor.any || floor.median <= 0)
        return "—";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f×", s.median / floor.median);
    return buffer;
}

struct Metric {
    const char* title;
    const char* format;
    double Sample::*field;
};

const Metric kMetrics[] = {
    {"first frame, ms", "%.0f", &Sample::firstFrameMs},
    {"CPU used to first frame, ms", "%.0f", &Sample::cpuToFrameMs},
    {"resident memory, MB", "%.1f", &Sample::rssMB},
    {"idle CPU, % of a core", "%.3f", &Sample::idleCpuPercent},
};

std::vector<double> Values(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> out;
    for (const Sample& s : samples)
        if (s.ok)
            out.push_back(s.*field);
    return out;
}

// The table of one compositor mode: a row per figure, a column per
// subject (min / median / max), each widget's median against the floor's.
// False when a widget misses a target.
bool Report(const std::string& mode, const std::vector<Subject>& subjects, int idleSeconds) {
    const Subject* floor = nullptr;
    for (const Subject& s : subjects)
        if (s.name == "floor")
            floor = &s;
    std::printf("\n### %s (min / median / max; idle %d s)\n\n| per widget process |", mode.c_str(),
                idleSeconds);
    for (const Subject& s : subjects)
        std::printf(" %s |%s", s.name.c_str(),
                    s.group == "floor" || s.group == "gjs" ? "" : " ÷ floor |");
    std::printf("\n|---|");
    for (const Subject& s : subjects)
        std::printf("---|%s", s.group == "floor" || s.group == "gjs" ? "" : "---|");
    std::printf("\n");
    bool met = true;
    for (const Metric& m : kMetrics) {
        Stats f = floor ? Summarise(Values(floor->samples.at(mode), m.field)) : Stats{};
        std::printf("| %s |", m.title);
        for (const Subject& s : subjects) {
            Stats st = Summarise(Values(s.samples.at(mode), m.field));
            std::printf(" %s |", Cell(st, m.format).c_str());
            if (s.group == "floor" || s.group == "gjs")
                continue;
            std::printf(" %s |", Ratio(st, f).c_str());
            if (!st.any || !f.any) {
                met = false;
                continue;
            }
            double ratio = f.median > 0 ? st.median / f.median : 0;
            if (m.field == &Sample::firstFrameMs)
                met = met && ratio <= 1.2;
            else if (m.field == &Sample::cpuToFrameMs)
                met = met && ratio <= 1.3;
            else if (m.field == &Sample::rssMB)
                met = met && ratio <= 1.15;
            else if (m.field == &Sample::idleCpuPercent &&
                     (s.name.rfind("Clock", 0) == 0 || s.name.rfind("Monitor", 0) == 0))
                met = met && st.median <= 0.10;
        }
        std::printf("\n");
    }
    // Four at once: the group's total, shown in the column of its first subject.
    std::map<std::string, Stats> groups;
    for (const Subject& s : subjects)
        if (s.fourPssMB.count(mode))
            groups[s.group] = Summarise(s.fourPssMB.at(mode));
    std::printf("| four at once, PSS (engine included), MB |");
    for (const Subject& s : subjects) {
        bool first = s.fourPssMB.count(mode) != 0;
        std::printf(" %s |", first ? Cell(groups[s.group], "%.1f").c_str() : "");
        if (s.group == "floor" || s.group == "gjs")
            continue;
        if (!first) {
            std::printf(" |");
            continue;
        }
        std::printf(" %s |", Ratio(groups[s.group], groups["floor"]).c_str());
        const Stats& g = groups[s.group];
        met = met && g.any && groups["floor"].any && g.median <= 1.2 * groups["floor"].median;
    }
    std::printf("\n\nTargets (first frame <= 1.2x, CPU to first frame <= 1.3x, resident <= 1.15x, "
                "four at once <= 1.2x the floor; idle CPU of Clock and Monitor <= 0.10 %%): %s\n",
                met ? "met" : "NOT met");
    for (const Subject& s : subjects)
        for (const Sample& sample : s.samples.at(mode))
            if (!sample.ok)
                std::printf("  %s: %s\n", s.name.c_str(), sample.error.c_str());
    return met;
}

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.push_back(item);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int idleSeconds = 20;
    std::string engine, baseline;
#ifdef TESSELLAR_ENGINE_PATH
    engine = TESSELLAR_ENGINE_PATH;
#endif
    std::string samples;
#ifdef TESSELLAR_SAMPLES_DIR
    samples = TESSELLAR_SAMPLES_DIR;
#endif
    std::string gjsScript;
#ifdef TESSELLAR_BENCH_DIR
    gjsScript = std::string(TESSELLAR_BENCH_DIR) + "/gjs_clock.js";
#endif
    std::vector<std::string> names = {"Clock", "Notes", "Monitor", "Feed"};
    std::string compositor = "both";
    bool floorOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--runs")
            runs = std::max(1, std::atoi(value("--runs").c_str()));
        else if (a == "--idle")
            idleSeconds = std::max(1, std::atoi(value("--idle").c_str()));
        else if (a == "--engine")
            engine = value("--engine");
        else if (a == "--baseline")
            baseline = value("--baseline");
        else if (a == "--samples")
            samples = value("--samples");
        else if (a == "--only")
            names = Split(value("--only"));
        else if (a == "--compositor")
            compositor = value("--compositor");
        else if (a == "--floor-only")
            floorOnly = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--idle SECONDS] [--engine PATH] [--baseline PATH] "
                         "[--samples DIR] [--only A,B] [--compositor none|xcompmgr|both] "
                         "[--floor-only]\n",
                         argv[0]);
            return 2;
        }
    }
    // As in the engine's processes, GTK's GL probe is off for every subject.
    setenv("GDK_GL", "disable", 0);
    setenv("GDK_BACKEND", "x11", 0);

    std::vector<Subject> subjects;
    subjects.push_back(
        {"floor", "floor", {ExecutableDir() + "/bench_floor_clock"}, {}, {}, {}, {}});
    if (!gjsScript.empty() && access(gjsScript.c_str(), R_OK) == 0 && OnPath("gjs"))
        subjects.push_back({"GJS clock", "gjs", {"gjs", gjsScript}, {}, {}, {}, {}});
    else
        std::printf("gjs is not installed: no GJS clock.\n");
    auto addEngine = [&](const std::string& path, const std::string& suffix) {
        if (path.empty() || access(path.c_str(), X_OK) != 0) {
            std::printf("No engine at '%s': its samples are left out.\n", path.c_str());
            return;
        }
        for (const std::string& name : names)
            subjects.push_back(
                {name + suffix,
                 "engine" + suffix,
                 {path, samples + "/" + name + ".widget", "--mode=normal", "--zo{0,0}", "--child"},
                 path,
                 samples + "/" + name + ".widget",
                 {},
                 {}});
    };
    if (!floorOnly) {
        addEngine(engine, "");
        if (!baseline.empty())
            addEngine(baseline, "@base");
    }

    std::vector<std::string> modes;
    if (compositor == "none" || compositor == "both")
        modes.push_back("no compositing manager");
    if (compositor == "xcompmgr" || compositor == "both") {
        if (OnPath("xcompmgr"))
            modes.push_back("xcompmgr");
        else
            std::printf("xcompmgr is not installed: measured without a compositing manager "
                        "only.\n");
    }

    std::printf("%d cold starts each, %d s idle; subjects run in turn, in one run.\n", runs,
                idleSeconds);
    bool allMet = true;
    for (const std::string& mode : modes) {
        Compositor manager;
        bool composited = mode == "xcompmgr";
        if (composited && !manager.Start()) {
            std::printf("xcompmgr did not start: %s left out.\n", mode.c_str());
            continue;
        }
        for (Subject& subject : subjects)
            subject.samples[mode];
        for (int r = 0; r < runs; ++r) {
            for (Subject& subject : subjects) {
                Sample s = Measure(subject.argv, idleSeconds, composited);
                if (!s.ok)
                    std::printf("  [%s] %s run %d: %s\n", mode.c_str(), subject.name.c_str(), r + 1,
                                s.error.c_str());
                else
                    std::printf("  [%s] %s run %d: first frame %.1f ms, CPU %.1f ms, resident "
                                "%.1f MB, idle CPU %.3f %%\n",
                                mode.c_str(), subject.name.c_str(), r + 1, s.firstFrameMs,
                                s.cpuToFrameMs, s.rssMB, s.idleCpuPercent);
                std::fflush(stdout);
                subject.samples[mode].push_back(s);
            }
        }
        // Four at once, a few times per group: the four samples of an
        // engine; four of the floor and of the GJS clock.
        int fourRuns = std::min(runs, 3);
        for (int r = 0; r < fourRuns; ++r) {
            std::map<std::string, std::vector<std::vector<std::string>>> groups;
            std::map<std::string, std::vector<std::string>> bundles;
            std::map<std::string, Subject*> firstOf;
            for (Subject& s : subjects) {
                if (!firstOf.count(s.group))
                    firstOf[s.group] = &s;
                groups[s.group].push_back(s.argv);
                if (!s.bundle.empty())
                    bundles[s.group].push_back(s.bundle);
            }
            for (auto& [group, argvs] : groups) {
                while (argvs.size() < 4)
                    argvs.push_back(argvs.front());
                // An engine's samples are opened by one engine, counted in.
                double pss = bundles.count(group)
                                 ? MeasureEngineFourAtOnce(firstOf[group]->engine, bundles[group],
                                                           composited)
                                 : MeasureFourAtOnce(argvs, composited);
                std::printf(
                    "  [%s] four at once, %s, run %d: %s\n", mode.c_str(), group.c_str(), r + 1,
                    pss < 0 ? "failed" : (std::to_string(pss).substr(0, 6) + " MB").c_str());
                std::fflush(stdout);
                if (pss >= 0)
                    firstOf[group]->fourPssMB[mode].push_back(pss);
            }
        }
        manager.Stop();
        allMet = Report(mode, subjects, idleSeconds) && allMet;
    }
    return allMet ? 0 : 1;
}
