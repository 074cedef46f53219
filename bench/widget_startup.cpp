// Start-up cost of the sample widgets against the floor: a minimal program
// that embeds the script engine the same way, opens a window and draws a
// clock face once a second (floor_clock).
//
// For each subject, over several cold starts (a new process each time):
//   first frame   launch of the process -> its window on the X server shows
//                 drawn content (polled from the server's side: the window is
//                 found by its _NET_WM_PID on map, then read back until it
//                 holds at least three distinct pixel values);
//   resident      VmRSS of the process one second after its first frame;
//   idle CPU      processor time of the process (all its threads) over the
//                 idle period that follows, as a percentage of one core.
// Reports min / median / max of each, the widgets' medians against the
// floor's, and whether they meet the targets (first frame <= 1.5x, resident
// <= 1.3x, idle CPU < 0.1 %).
//
//   bench_widget_startup [--runs N] [--idle SECONDS] [--engine PATH]
//                        [--samples DIR] [--floor-only]
// Needs an X display (xvfb-run) and, for the widgets, a session bus.
#include "ZepProcessWindows.h"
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
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    bool ok = false;
    std::string error;
    double firstFrameMs = 0;
    double rssMB = 0;
    double idleCpuPercent = 0;
};

struct Subject {
    std::string name;
    std::vector<std::string> argv;
    std::vector<Sample> samples;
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

double RssMB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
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

Sample Measure(const std::vector<std::string>& argv, int idleSeconds) {
    Sample sample;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        sample.error = "no X display";
        return sample;
    }
    XSetErrorHandler(ZepIgnoreXErrors);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) {
        sample.error = std::string("fork: ") + std::strerror(errno);
        XCloseDisplay(display);
        return sample;
    }
    setpgid(pid, pid);

    std::vector<Window> candidates;
    bool exited = false;
    Clock::time_point deadline = start + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && ZepWindowPid(display, event.xmap.window) == pid)
                candidates.push_back(event.xmap.window);
        }
        for (Window w : candidates) {
            if (HasContent(display, w)) {
                sample.firstFrameMs =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                sample.ok = true;
                break;
            }
        }
        if (sample.ok)
            break;
        if (Exited(pid)) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    XCloseDisplay(display);
    if (!sample.ok) {
        sample.error =
            exited ? "the process ended before it showed a window" : "no drawn window within 20 s";
        if (!exited)
            Stop(pid);
        return sample;
    }

    std::this_thread::sleep_for(std::chrono::seconds(1));
    sample.rssMB = RssMB(pid);
    double before = CpuNanoseconds(pid);
    Clock::time_point idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    double after = CpuNanoseconds(pid);
    double wall = std::chrono::duration<double, std::nano>(Clock::now() - idleStart).count();
    if (Exited(pid)) {
        sample.ok = false;
        sample.error = "the process ended while idle";
        return sample;
    }
    sample.idleCpuPercent = (after - before) / wall * 100.0;
    Stop(pid);
    return sample;
}

struct Stats {
    double min = 0, median = 0, max = 0;
};

Stats Summarise(std::vector<double> values) {
    Stats s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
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

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int idleSeconds = 20;
    std::string engine;
#ifdef TESSELLAR_ENGINE_PATH
    engine = TESSELLAR_ENGINE_PATH;
#endif
    std::string samples;
#ifdef TESSELLAR_SAMPLES_DIR
    samples = TESSELLAR_SAMPLES_DIR;
#endif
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
        else if (a == "--samples")
            samples = value("--samples");
        else if (a == "--floor-only")
            floorOnly = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--idle SECONDS] [--engine PATH] [--samples DIR] "
                         "[--floor-only]\n",
                         argv[0]);
            return 2;
        }
    }

    std::vector<Subject> subjects;
    subjects.push_back({"floor", {ExecutableDir() + "/bench_floor_clock"}, {}});
    if (!floorOnly) {
        if (engine.empty() || access(engine.c_str(), X_OK) != 0) {
            std::printf("The engine is not built (no tessellar executable): measuring the floor "
                        "alone.\n");
        } else {
            for (const char* name : {"Clock", "Notes", "Monitor", "Feed"}) {
                std::string path = samples + "/" + name + ".widget";
                subjects.push_back(
                    {name, {engine, path, "--mode=normal", "--zo{0,0}", "--child"}, {}});
            }
        }
    }

    std::printf("%d cold starts each, %d s idle; subjects run in turn.\n", runs, idleSeconds);
    for (int r = 0; r < runs; ++r) {
        for (Subject& subject : subjects) {
            Sample s = Measure(subject.argv, idleSeconds);
            if (!s.ok)
                std::printf("  %s run %d: %s\n", subject.name.c_str(), r + 1, s.error.c_str());
            else
                std::printf("  %s run %d: first frame %.1f ms, resident %.1f MB, idle CPU "
                            "%.3f %%\n",
                            subject.name.c_str(), r + 1, s.firstFrameMs, s.rssMB, s.idleCpuPercent);
            std::fflush(stdout);
            subject.samples.push_back(s);
        }
    }

    std::printf("\n%-8s %26s %26s %26s\n", "", "first frame ms", "resident MB", "idle CPU %");
    std::printf("%-8s %26s %26s %26s\n", "", "min / median / max", "min / median / max",
                "min / median / max");
    Stats floorFrame, floorRss;
    bool allMet = true;
    for (const Subject& subject : subjects) {
        std::vector<double> frame, rss, cpu;
        for (const Sample& s : subject.samples) {
            if (s.ok) {
                frame.push_back(s.firstFrameMs);
                rss.push_back(s.rssMB);
                cpu.push_back(s.idleCpuPercent);
            }
        }
        if (frame.empty()) {
            std::printf("%-8s no successful run\n", subject.name.c_str());
            allMet = false;
            continue;
        }
        Stats f = Summarise(frame), m = Summarise(rss), c = Summarise(cpu);
        std::printf("%-8s %8.1f / %6.1f / %6.1f  %8.1f / %6.1f / %6.1f  %8.3f / %6.3f / %6.3f\n",
                    subject.name.c_str(), f.min, f.median, f.max, m.min, m.median, m.max, c.min,
                    c.median, c.max);
        if (subject.name == "floor") {
            floorFrame = f;
            floorRss = m;
            continue;
        }
        double frameRatio = floorFrame.median > 0 ? f.median / floorFrame.median : 0;
        double rssRatio = floorRss.median > 0 ? m.median / floorRss.median : 0;
        // Without a measured floor there is nothing to compare with.
        bool met = floorFrame.median > 0 && floorRss.median > 0 && frameRatio <= 1.5 &&
                   rssRatio <= 1.3 && c.median < 0.1 && frame.size() == subject.samples.size();
        allMet = allMet && met;
        std::printf("%-8s first frame %.2fx floor (target <= 1.5x), resident %.2fx floor "
                    "(target <= 1.3x), idle CPU %.3f %% (target < 0.1 %%): %s\n",
                    "", frameRatio, rssRatio, c.median, met ? "met" : "NOT met");
    }
    return allMet ? 0 : 1;
}
