// The `tessellar` program as a user and a run script meet it: the engine of the
// session, one process per widget, a second invocation handing its path over,
// widget processes that crash or ignore the close, and the quit. Each test
// runs the real program with its own home, configuration and runtime folders,
// on the test run's display and session bus.
#include <gtest/gtest.h>

#include "BusTestSupport.h"
#include "EngineRunHarness.h"
#include "EngineTrustFixture.h"
#include "SoupLoopback.h"
#include "ZepProcessWindows.h"

#include <gio/gio.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The X headers last: their macros clash with engine names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kEngineName = "org.tessellar.Engine";

std::string ReadAll(const std::string& path) {
    // Reading a /proc file of a process that ends meanwhile fails (ESRCH),
    // which the file buffer throws; through a stream it only ends the text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process's parent, state letter and nice value from /proc; false when it is gone.
bool ProcessStat(pid_t pid, pid_t& parent, char& state, int& nice) {
    std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    std::vector<std::string> values;
    while (fields >> field)
        values.push_back(field);
    if (values.size() < 17)
        return false;
    state = values[0][0];
    parent = pid_t(std::stol(values[1]));
    nice = std::stoi(values[16]);
    return true;
}

std::vector<std::string> CommandLine(pid_t pid) {
    std::string raw = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    std::string current;
    for (char c : raw) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return arguments;
}

// The live (not zombie) children of a process.
std::set<pid_t> Children(pid_t parent) {
    std::set<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = pid_t(std::stol(name));
        pid_t ppid = 0;
        char state = 0;
        int nice = 0;
        if (ProcessStat(pid, ppid, state, nice) && ppid == parent && state != 'Z')
            children.insert(pid);
    }
    return children;
}

// Makes a running process fault as a real fault in its code would: it is
// stopped, its next instruction is moved to address 0 and it is let go, so
// the processor raises the SIGSEGV itself. A signal sent with kill() is not
// that: the script engine's fault handler takes it for one it need not
// handle, and the process goes on. Empty on success, else why it failed.
std::string FaultAtAddressZero(pid_t pid) {
    if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0)
        return std::string("cannot trace the process: ") + std::strerror(errno);
    std::string problem;
    int status = 0;
    user_regs_struct registers = {};
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 ||
        waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status))
        problem = "the process did not stop";
    else if (ptrace(PTRACE_GETREGS, pid, nullptr, &registers) != 0)
        problem = std::string("cannot read its registers: ") + std::strerror(errno);
    else {
#if defined(__x86_64__)
        registers.rip = 0;
        // Stopped inside a system call, it would restart the call from the
        // new address less the call's length: no restart.
        registers.orig_rax = ~0ull;
#else
#error "the instruction pointer of this processor is not known here"
#endif
        if (ptrace(PTRACE_SETREGS, pid, nullptr, &registers) != 0)
            problem = std::string("cannot set its registers: ") + std::strerror(errno);
    }
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return problem;
}

bool Alive(pid_t pid) {
    pid_t parent = 0;
    char state = 0;
    int nice = 0;
    return ProcessStat(pid, parent, state, nice) && state != 'Z';
}

template <class Test>
bool WaitUntil(Test test, double seconds,
               std::chrono::milliseconds step = std::chrono::milliseconds(25)) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (test())
            return true;
        std::this_thread::sleep_for(step);
    }
    return test();
}

// The engine's close request to every widget process, which it broadcasts
// once its quit has begun: seeing it is how a test knows the quit is under way.
class CloseBroadcast {
public:
    explicit CloseBroadcast(GDBusConnection* bus) : fBus(bus) {
        fSubscription = g_dbus_connection_signal_subscribe(
            fBus, nullptr, "org.tessellar.Notifications", "Notify", "/org/tessellar/Notifications",
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, this, nullptr);
    }
    ~CloseBroadcast() { g_dbus_connection_signal_unsubscribe(fBus, fSubscription); }
    CloseBroadcast(const CloseBroadcast&) = delete;
    CloseBroadcast& operator=(const CloseBroadcast&) = delete;

    // Runs this thread's main context until the broadcast arrived.
    bool Wait(double seconds) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!fSeen && Clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (!fSeen)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return fSeen;
    }

private:
    static void OnSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}b)")))
            return;
        const char* name = nullptr;
        GVariant* info = nullptr;
        gboolean immediate = FALSE;
        g_variant_get(parameters, "(&s@a{sv}b)", &name, &info, &immediate);
        gint32 target = 0;
        g_variant_lookup(info, "processID", "i", &target);
        g_variant_unref(info);
        if (std::string(name) == "9kZC2" && target == -1)
            static_cast<CloseBroadcast*>(data)->fSeen = true;
    }

    GDBusConnection* fBus;
    unsigned fSubscription = 0;
    bool fSeen = false;
};

// Every notification of one name on the bus, with the process that sent it as
// the bus names it.
class NotificationWatch {
public:
    NotificationWatch(GDBusConnection* bus, std::string name) : fBus(bus), fName(std::move(name)) {
        fSubscription = g_dbus_connection_signal_subscribe(
            fBus, nullptr, "org.tessellar.Notifications", "Notify", "/org/tessellar/Notifications",
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, this, nullptr);
    }
    ~NotificationWatch() { g_dbus_connection_signal_unsubscribe(fBus, fSubscription); }
    NotificationWatch(const NotificationWatch&) = delete;
    NotificationWatch& operator=(const NotificationWatch&) = delete;

    // Runs this thread's main context until one came from that process.
    bool WaitFrom(pid_t pid, double seconds) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            for (const std::string& sender : fSenders)
                if (SenderPid(sender) == pid)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    pid_t SenderPid(const std::string& sender) {
        auto known = fPids.find(sender);
        if (known != fPids.end())
            return known->second;
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", sender.c_str()),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        pid_t pid = 0;
        if (reply) {
            guint32 value = 0;
            g_variant_get(reply, "(u)", &value);
            pid = pid_t(value);
            g_variant_unref(reply);
        }
        fPids[sender] = pid;
        return pid;
    }
    static void OnSignal(GDBusConnection*, const char* sender, const char*, const char*,
                         const char*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<NotificationWatch*>(data);
        if (!sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}b)")))
            return;
        const char* name = nullptr;
        g_variant_get_child(parameters, 0, "&s", &name);
        if (name && self->fName == name) {
            self->fSenders.push_back(sender);
            // Ask now: a sender that has left can no longer be named.
            self->SenderPid(sender);
        }
    }

    GDBusConnection* fBus;
    std::string fName;
    unsigned fSubscription = 0;
    std::vector<std::string> fSenders;
    std::map<std::string, pid_t> fPids;
};

class EngineProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fDir = engine_run::MakeScratch("tessellar-engine");
        ASSERT_FALSE(fDir.empty());
        fBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!fBus)
            GTEST_SKIP() << "no session bus";
        // Another engine on this bus would take our paths.
        ASSERT_FALSE(EngineOnBus());
    }
    void TearDown() override {
        // A widget process that ended during the test has left its pid free
        // for any other process: only what still runs this program is killed.
        for (pid_t pid : fStarted) {
            std::error_code error;
            fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            std::vector<std::string> args = CommandLine(pid);
            if (error || exe != fs::canonical(TESSELLAR_PROGRAM, error) ||
                std::find(args.begin(), args.end(), "--child") == args.end())
                continue;
            kill(pid, SIGKILL);
            kill(pid, SIGCONT);
        }
        if (fEngine > 0) {
            kill(fEngine, SIGKILL);
            int status = 0;
            waitpid(fEngine, &status, 0);
        }
        for (pid_t pid : fStarted)
            WaitUntil([pid] { return !Alive(pid); }, 5);
        if (fBus)
            g_object_unref(fBus);
        std::error_code error;
        fs::remove_all(fDir, error);
    }

    std::string Widget(const std::string& name, const std::string& description = "<widget/>") {
        std::string bundle = fDir + "/" + name + ".widget";
        fs::create_directories(bundle + "/Contents");
        std::ofstream(bundle + "/Contents/" + name + ".zep") << description << "\n";
        // These tests are about processes: their widgets open as accepted ones.
        AcceptWidgetsForEngine(fDir + "/config", {bundle});
        return bundle;
    }

    // A widget without windows named "Quiet" that notes in `notes` that it
    // loaded and each message it is told.
    std::string QuietWidget(const std::string& notes) {
        return Widget("Quiet", "<widget minimumVersion=\"4.0\">\n"
                               "<action trigger=\"onLoad\">runCommand('echo loaded >> " +
                                   notes +
                                   "');</action>\n"
                                   "<action trigger=\"onTellWidget\">runCommand('echo "
                                   "told ' + system.event.data + ' >> " +
                                   notes + "');</action>\n</widget>");
    }

    // Starts `tessellar` with the arguments, in the scratch folder.
    pid_t Run(const std::vector<std::string>& arguments) {
        GError* error = nullptr;
        pid_t pid = engine_run::SpawnEngine(fDir, arguments, &error);
        EXPECT_GT(pid, 0) << (error ? error->message : "");
        g_clear_error(&error);
        return pid;
    }

    void StartEngine(const std::vector<std::string>& arguments) {
        fEngine = Run(arguments);
        ASSERT_GT(fEngine, 0);
        ASSERT_TRUE(WaitUntil([this] { return EngineOnBus(); }, 15)) << "the engine never came up";
    }

    // Waits for the process to end; its exit status, or -1 on the time-out.
    static int WaitExit(pid_t pid, double seconds) {
        int status = 0;
        bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        if (!ended)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int WaitEngineExit(double seconds) {
        int status = WaitExit(fEngine, seconds);
        if (status != -1)
            fEngine = 0;
        return status;
    }

    bool EngineOnBus() {
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", kEngineName), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply)
            return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    // The engine's task list: process id and widget path of each running widget.
    std::vector<std::pair<pid_t, std::string>> RunningWidgets() {
        std::vector<std::pair<pid_t, std::string>> running;
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, kEngineName, "/org/tessellar/Engine", "org.tessellar.Engine", "RunningWidgets",
            nullptr, G_VARIANT_TYPE("(a(is))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return running;
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(a(is))", &iter);
        gint32 pid = 0;
        const char* path = nullptr;
        while (g_variant_iter_loop(iter, "(i&s)", &pid, &path))
            running.emplace_back(pid, path);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return running;
    }

    bool CallEngine(const char* method, const std::string& widget) {
        const char* items[] = {widget.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, kEngineName, "/org/tessellar/Engine", "org.tessellar.Engine", method,
            g_variant_new("(^as)", items), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, nullptr);
        if (!reply)
            return false;
        gboolean result = FALSE;
        g_variant_get(reply, "(b)", &result);
        g_variant_unref(reply);
        return result;
    }

    // The texts of a string list of the engine's preference file.
    std::vector<std::string> StoredList(const std::string& key) {
        std::string text = ReadAll(fDir + "/config/tessellar/com.pelmo.tessellar.plist");
        std::vector<std::string> list;
        size_t at = text.find("<key>" + key + "</key>");
        if (at == std::string::npos)
            return list;
        size_t end = text.find("</array>", at);
        size_t empty = text.find("<array/>", at);
        if (empty != std::string::npos && (end == std::string::npos || empty < end))
            end = empty;
        for (size_t s = text.find("<string>", at); s != std::string::npos && s < end;
             s = text.find("<string>", s + 1)) {
            size_t e = text.find("</string>", s);
            list.push_back(text.substr(s + 8, e - s - 8));
        }
        return list;
    }

    // Waits until the engine runs exactly these widgets and each process has
    // loaded its widget (it then carries the widget's name); their processes by path.
    std::map<std::string, pid_t> WaitForWidgets(const std::set<std::string>& paths) {
        std::map<std::string, pid_t> found;
        WaitUntil(
            [&] {
                found.clear();
                for (const auto& [pid, path] : RunningWidgets())
                    found[path] = pid;
                std::set<std::string> names;
                for (const auto& [path, pid] : found) {
                    std::string leaf = fs::path(path).stem().string();
                    if (ReadAll("/proc/" + std::to_string(pid) + "/comm") != leaf + "\n")
                        return false;
                    names.insert(path);
                }
                return names == paths;
            },
            15);
        for (const auto& entry : found)
            fStarted.push_back(entry.second);
        return found;
    }

    // A widget that notes its load and its unload in files of the scratch
    // folder ("<name>-loaded.txt", "<name>-closed.txt") and keeps the
    // preference "mark": "loaded" once loaded, "unloaded" as it unloads.
    std::string NotingWidget(const std::string& name) {
        return Widget(name, "<widget minimumVersion=\"4.0\">\n"
                            "<preference name=\"mark\" type=\"text\" defaultValue=\"none\"/>\n"
                            "<action trigger=\"onLoad\">preferences.mark.value = 'loaded';"
                            " savePreferences(); runCommand('echo loaded > " +
                                fDir + "/" + name +
                                "-loaded.txt');</action>\n"
                                "<action trigger=\"onUnload\">preferences.mark.value = 'unloaded';"
                                "runCommand('echo closed > " +
                                fDir + "/" + name + "-closed.txt');</action>\n</widget>");
    }
    bool WaitLoaded(const std::string& name) {
        return WaitUntil([&] { return ReadAll(fDir + "/" + name + "-loaded.txt") == "loaded\n"; },
                         90);
    }
    // The preference "mark" as the widget's own preference file holds it.
    std::string SavedMark(const std::string& widget) {
        std::string text =
            ReadAll(fDir + "/config/tessellar/Pelmo Tessellar/" + widget + ".widget.plist");
        size_t key = text.find("<key>Pref-mark</key>");
        size_t value = text.find("<string>", key);
        if (key == std::string::npos || value == std::string::npos)
            return std::string();
        return text.substr(value + 8, text.find("</string>", value) - value - 8);
    }

    std::string fDir;
    GDBusConnection* fBus = nullptr;
    pid_t fEngine = 0;
    std::vector<pid_t> fStarted;
};

TEST_F(EngineProcessTest, EachWidgetRunsInItsOwnProcessAndASecondInvocationHandsItsPathOver) {
    std::string alpha = Widget("Alpha");
    std::string beta = Widget("Beta");
    // As a user types it: a path relative to the current folder.
    StartEngine({"Alpha.widget"});
    auto running = WaitForWidgets({alpha});
    ASSERT_EQ(running.size(), 1u);

    pid_t second = Run({"Beta.widget"});
    EXPECT_EQ(WaitExit(second, 15), 0) << "the second invocation should hand over and leave";
    running = WaitForWidgets({alpha, beta});
    ASSERT_EQ(running.size(), 2u);

    std::set<pid_t> listed = {running[alpha], running[beta]};
    EXPECT_EQ(Children(fEngine), listed);
    pid_t engineParent = 0;
    char engineState = 0;
    int engineNice = 0;
    ASSERT_TRUE(ProcessStat(fEngine, engineParent, engineState, engineNice));
    int screenWidth = 0;
    if (Display* display = XOpenDisplay(nullptr)) {
        screenWidth = DisplayWidth(display, DefaultScreen(display));
        XCloseDisplay(display);
    }
    struct Expect {
        std::string path;
        std::string name;
    } expects[] = {{alpha, "Alpha"}, {beta, "Beta"}};
    for (const Expect& e : expects) {
        pid_t pid = running[e.path];
        std::vector<std::string> args = CommandLine(pid);
        ASSERT_GE(args.size(), 6u);
        EXPECT_EQ(args[1], e.path);
        // Before the status item has a place, its gear-menu point is the work
        // area's top-right corner: the screen's, as no panel runs.
        EXPECT_EQ(args[3], "--zo{" + std::to_string(screenWidth) + ",0}");
        // The dock opens at the first launch, and the widgets are told so.
        EXPECT_EQ(args[args.size() - 2], "--child");
        EXPECT_EQ(args.back(), "--dock");
        EXPECT_EQ(ReadAll("/proc/" + std::to_string(pid) + "/comm"), e.name + "\n");
        pid_t parent = 0;
        char state = 0;
        int nice = 0;
        ASSERT_TRUE(ProcessStat(pid, parent, state, nice));
        // Five below the engine's priority, as far as the scale goes: the
        // suite itself may run under nice.
        EXPECT_EQ(nice, std::min(engineNice + 5, 19));
    }
    // The widget named at start-up opens in the background, the later one normally.
    EXPECT_EQ(CommandLine(running[alpha])[2], "--mode=startup");
    EXPECT_EQ(CommandLine(running[beta])[2], "--mode=normal");
    EXPECT_EQ(StoredList("LoadedWidgets"), (std::vector<std::string>{alpha, beta}));

    // Opening a running widget again starts nothing.
    EXPECT_TRUE(CallEngine("OpenWidget", alpha));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(RunningWidgets().size(), 2u);
    EXPECT_EQ(Children(fEngine).size(), 2u);
}

// A client that sees the engine's name calls it at once; the methods must
// already be there, not answer "no such interface".
TEST_F(EngineProcessTest, TheMethodsAnswerAsSoonAsTheNameIsTaken) {
    fEngine = Run({});
    ASSERT_GT(fEngine, 0);
    ASSERT_TRUE(WaitUntil([this] { return EngineOnBus(); }, 15, std::chrono::milliseconds(1)));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        fBus, kEngineName, "/org/tessellar/Engine", "org.tessellar.Engine", "RunningWidgets",
        nullptr, G_VARIANT_TYPE("(a(is))"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    if (reply)
        g_variant_unref(reply);
}

TEST_F(EngineProcessTest, AWidgetProcessThatCrashesOrClosesLeavesTheListsAndBecomesRecent) {
    std::string alpha = Widget("Alpha");
    std::string beta = Widget("Beta");
    StartEngine({alpha, beta});
    auto running = WaitForWidgets({alpha, beta});
    ASSERT_EQ(running.size(), 2u);

    std::string problem = FaultAtAddressZero(running[alpha]);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(WaitForWidgets({beta}).size(), 1u);
    // Reaped, not left a zombie.
    EXPECT_TRUE(
        WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(running[alpha])); }, 60));
    EXPECT_TRUE(WaitUntil([&] { return StoredList("LoadedWidgets").size() == 1; }, 60));
    EXPECT_EQ(StoredList("LoadedWidgets"), (std::vector<std::string>{beta}));
    EXPECT_EQ(StoredList("RecentWidgets"), (std::vector<std::string>{alpha}));

    // A reload is asked of a running widget only; the process goes on.
    EXPECT_TRUE(CallEngine("ReloadWidget", beta));
    EXPECT_FALSE(CallEngine("ReloadWidget", alpha));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Alive(running[beta]));

    // A close asked of the widget by name ends its process by itself.
    EXPECT_TRUE(CallEngine("CloseWidget", "Beta"));
    EXPECT_EQ(WaitExit(running[beta], 0.01), -1); // not our child: look through /proc
    EXPECT_TRUE(WaitUntil([&] { return !Alive(running[beta]); }, 60));
    EXPECT_TRUE(WaitUntil([&] { return RunningWidgets().empty(); }, 60));
    EXPECT_TRUE(StoredList("LoadedWidgets").empty());
    EXPECT_EQ(StoredList("RecentWidgets"), (std::vector<std::string>{beta, alpha}));
}

TEST_F(EngineProcessTest, QuitClosesEveryWidgetKillsTheOneThatIgnoresItAndReopensThemNextTime) {
    // The widget that hears the close notes it as it unloads: how long its
    // exit takes afterwards (its windows fade out first) does not matter. It
    // notes its load too, so that the quit finds it ready to listen.
    std::string loaded = fDir + "/alpha-loaded.txt";
    std::string closed = fDir + "/alpha-closed.txt";
    std::string alpha = Widget(
        "Alpha", "<widget minimumVersion=\"4.0\">\n<action trigger=\"onLoad\">runCommand('echo "
                 "loaded > " +
                     loaded +
                     "');</action>\n<action trigger=\"onUnload\">runCommand('echo closed > " +
                     closed + "');</action>\n</widget>");
    std::string beta = Widget("Beta");
    StartEngine({alpha, beta});
    auto running = WaitForWidgets({alpha, beta});
    ASSERT_EQ(running.size(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(loaded) == "loaded\n"; }, 90));

    // A widget process that ends by itself removes its message port on the
    // way out; one that is killed leaves it behind.
    auto portOf = [&](pid_t pid) {
        return fDir + "/runtime/tessellar/Zephyrantine-" + std::to_string(pid);
    };
    ASSERT_TRUE(fs::exists(portOf(running[alpha])));
    ASSERT_TRUE(fs::exists(portOf(running[beta])));

    // A stopped process hears no close message; only SIGKILL ends it.
    ASSERT_EQ(kill(running[beta], SIGSTOP), 0);
    CloseBroadcast broadcast(fBus);
    auto start = Clock::now();
    kill(fEngine, SIGTERM);
    ASSERT_TRUE(broadcast.Wait(15)) << "the quit never began";
    EXPECT_EQ(WaitEngineExit(20), 0);
    double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(waited, 3.5) << "the engine did not wait for the stopped widget";
    EXPECT_TRUE(WaitUntil([&] { return !Alive(running[beta]); }, 60)) << "never killed";
    EXPECT_TRUE(WaitUntil([&] { return !Alive(running[alpha]); }, 60));
    EXPECT_EQ(ReadAll(closed), "closed\n") << "the close was ignored";
    EXPECT_TRUE(fs::exists(portOf(running[beta]))) << "the stopped widget was not killed";
    // The quit keeps the list of what was open.
    EXPECT_EQ(StoredList("LoadedWidgets"), (std::vector<std::string>{alpha, beta}));

    // Started without a widget, the engine opens the widgets open at the last quit.
    StartEngine({});
    EXPECT_EQ(WaitForWidgets({alpha, beta}).size(), 2u);
    kill(fEngine, SIGTERM);
    EXPECT_EQ(WaitEngineExit(15), 0);
}

TEST_F(EngineProcessTest, ASecondSigtermDuringTheQuitEndsTheEngineAtOnce) {
    std::string alpha = Widget("Alpha");
    StartEngine({alpha});
    auto running = WaitForWidgets({alpha});
    ASSERT_EQ(running.size(), 1u);
    ASSERT_EQ(kill(running[alpha], SIGSTOP), 0);

    // The second signal goes once the quit has begun, not after a guessed delay.
    CloseBroadcast broadcast(fBus);
    kill(fEngine, SIGTERM);
    ASSERT_TRUE(broadcast.Wait(15)) << "the quit never began";
    kill(fEngine, SIGTERM);
    EXPECT_EQ(WaitEngineExit(15), 0);
    // The engine left before the end of its wait: nothing killed the widget it
    // was still waiting for.
    EXPECT_TRUE(Alive(running[alpha]));
}

// A terminal's Ctrl-C reaches the engine and every widget process (one
// process group): each takes it as a quit request, so the widget unloads
// and saves its preferences, and the engine keeps its list of open widgets.
TEST_F(EngineProcessTest, SigintQuitsTheEngineAndItsWidgetsAsSigtermDoes) {
    std::string alpha = NotingWidget("Alpha");
    std::string beta = NotingWidget("Beta");
    StartEngine({alpha, beta});
    auto running = WaitForWidgets({alpha, beta});
    ASSERT_EQ(running.size(), 2u);
    for (const char* name : {"Alpha", "Beta"})
        ASSERT_TRUE(WaitLoaded(name));

    // One widget alone: it unloads as a closed widget does.
    kill(running[alpha], SIGINT);
    EXPECT_TRUE(WaitUntil([&] { return !Alive(running[alpha]); }, 60));
    EXPECT_EQ(ReadAll(fDir + "/Alpha-closed.txt"), "closed\n") << "onUnload did not run";
    EXPECT_EQ(SavedMark("Alpha"), "unloaded");
    EXPECT_TRUE(WaitUntil([&] { return RunningWidgets().size() == 1; }, 60));

    // The engine and its widget together, as the terminal sends it.
    CloseBroadcast broadcast(fBus);
    kill(fEngine, SIGINT);
    kill(running[beta], SIGINT);
    EXPECT_EQ(WaitEngineExit(30), 0);
    EXPECT_TRUE(WaitUntil([&] { return !Alive(running[beta]); }, 60));
    EXPECT_EQ(ReadAll(fDir + "/Beta-closed.txt"), "closed\n") << "onUnload did not run";
    EXPECT_EQ(SavedMark("Beta"), "unloaded");
    EXPECT_EQ(StoredList("LoadedWidgets"), (std::vector<std::string>{beta}));
}

// The quit's second request ends the engine at once, whichever of the two
// signals brings it.
TEST_F(EngineProcessTest, ASecondSigintDuringTheQuitEndsTheEngineAtOnce) {
    std::string alpha = Widget("Alpha");
    StartEngine({alpha});
    auto running = WaitForWidgets({alpha});
    ASSERT_EQ(running.size(), 1u);
    ASSERT_EQ(kill(running[alpha], SIGSTOP), 0);
    CloseBroadcast broadcast(fBus);
    kill(fEngine, SIGINT);
    ASSERT_TRUE(broadcast.Wait(15)) << "the quit never began";
    kill(fEngine, SIGINT);
    EXPECT_EQ(WaitEngineExit(15), 0);
    EXPECT_TRUE(Alive(running[alpha]));
}

// An alert's nested loop does not keep the engine: one SIGTERM ends the
// alert and the engine.
TEST_F(EngineProcessTest, OneSigtermEndsTheEnginesAlertAndTheEngine) {
    NotificationWatch showing(fBus, "9kZW1");
    StartEngine({fDir + "/Missing.widget"});
    ASSERT_TRUE(showing.WaitFrom(fEngine, 30)) << "the engine showed no alert";
    kill(fEngine, SIGTERM);
    EXPECT_EQ(WaitEngineExit(30), 0) << "the alert kept the engine";
}

// The OpenWidget method's answer: the error's name and text when it failed,
// "answered" false when no answer came within the time-out.
struct OpenAnswer {
    bool answered = false;
    std::string error;
    std::string message;
};

OpenAnswer AnswerOf(GVariant* reply, GError* error) {
    OpenAnswer answer;
    if (reply) {
        answer.answered = true;
        g_variant_unref(reply);
    } else if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        answer.answered = true;
        ReadRemoteError(error, answer.error, answer.message);
    }
    g_clear_error(&error);
    return answer;
}

OpenAnswer CallOpenWidget(GDBusConnection* bus, const std::string& path, int timeoutMs) {
    const char* items[] = {path.c_str(), nullptr};
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kEngineName, "/org/tessellar/Engine", "org.tessellar.Engine", "OpenWidget",
        g_variant_new("(^as)", items), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs,
        nullptr, &error);
    return AnswerOf(reply, error);
}

// The same for the TellWidget method, which answers nothing but its errors.
OpenAnswer CallTellWidget(GDBusConnection* bus, const std::string& message,
                          const std::string& widget, int timeoutMs) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kEngineName, "/org/tessellar/Engine", "org.tessellar.Engine", "TellWidget",
        g_variant_new("(ss)", message.c_str(), widget.c_str()), G_VARIANT_TYPE("()"),
        G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    return AnswerOf(reply, error);
}

// A FIFO named like a widget would hold the engine in its open until someone
// wrote to it: it is refused with an alert, and the engine goes on answering
// its bus, its second invocations and its signals.
TEST_F(EngineProcessTest, AFifoNamedLikeAWidgetIsRefusedWithoutHoldingTheEngine) {
    std::string pipe = fDir + "/Pipe.widget";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    NotificationWatch showing(fBus, "9kZW1");
    StartEngine({pipe});
    ASSERT_TRUE(showing.WaitFrom(fEngine, 30)) << "no alert: the engine is held in the open";

    // While that alert is up: the bus method refuses a FIFO at once.
    OpenAnswer answer = CallOpenWidget(fBus, pipe, 10000);
    EXPECT_TRUE(answer.answered) << "the open method did not answer";
    EXPECT_EQ(answer.error, "org.tessellar.Engine.Error.OpenFailed");
    EXPECT_NE(answer.message.find("Pipe.widget"), std::string::npos) << answer.message;
    EXPECT_TRUE(RunningWidgets().empty());
    // A second invocation hands its FIFO over and leaves.
    pid_t second = Run({"Pipe.widget"});
    EXPECT_EQ(WaitExit(second, 30), 0);

    kill(fEngine, SIGTERM);
    EXPECT_EQ(WaitEngineExit(30), 0);
}

// The open method answers before the alert about a path it cannot open, and
// the engine answers its other methods while that alert is up.
TEST_F(EngineProcessTest, TheOpenMethodAnswersAtOnceAndItsAlertFollows) {
    std::string alpha = Widget("Alpha");
    StartEngine({});
    NotificationWatch showing(fBus, "9kZW1");
    OpenAnswer answer = CallOpenWidget(fBus, fDir + "/Missing.widget", 10000);
    EXPECT_TRUE(answer.answered) << "the answer waited for the alert";
    EXPECT_EQ(answer.error, "org.tessellar.Engine.Error.OpenFailed");
    EXPECT_NE(answer.message.find("Missing.widget"), std::string::npos) << answer.message;
    ASSERT_TRUE(showing.WaitFrom(fEngine, 30)) << "the engine showed no alert";

    // With the alert up, a widget that can be opened is, and answered true.
    answer = CallOpenWidget(fBus, alpha, 10000);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.error, "");
    EXPECT_EQ(WaitForWidgets({alpha}).size(), 1u);

    kill(fEngine, SIGTERM);
    EXPECT_EQ(WaitEngineExit(30), 0);
}

// The tell method answers before it opens a widget that does not run: a
// path it cannot open (a FIFO, which would hold the engine in its open) is
// refused at once, and a widget it can open is opened and told once it runs.
TEST_F(EngineProcessTest, TheTellMethodAnswersAtOnceAndTellsTheWidgetItOpens) {
    std::string pipe = fDir + "/Pipe.widget";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string notes = fDir + "/Quiet.txt";
    std::string quiet = QuietWidget(notes);
    StartEngine({});
    OpenAnswer answer = CallTellWidget(fBus, "hello", pipe, 10000);
    EXPECT_TRUE(answer.answered) << "the tell method did not answer";
    EXPECT_EQ(answer.error, "org.tessellar.Engine.Error.OpenFailed");
    EXPECT_NE(answer.message.find("Pipe.widget"), std::string::npos) << answer.message;
    EXPECT_TRUE(RunningWidgets().empty());

    NotificationWatch told(fBus, "9kZC8");
    answer = CallTellWidget(fBus, "hello", quiet, 10000);
    EXPECT_TRUE(answer.answered) << "the answer waited for the open";
    EXPECT_EQ(answer.error, "");
    ASSERT_EQ(WaitForWidgets({quiet}).size(), 1u);
    ASSERT_TRUE(told.WaitFrom(fEngine, 60)) << "the widget it opened was never told";
    // Brought forward, it takes what waited for it.
    EXPECT_EQ(WaitExit(Run({quiet}), 15), 0);
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(notes) == "loaded\ntold hello\n"; }, 60))
        << ReadAll(notes);

    kill(fEngine, SIGTERM);
    EXPECT_EQ(WaitEngineExit(30), 0);
}

// The processes running this program as the widget at the path, whoever
// their parent is.
std::vector<pid_t> CopiesOf(const std::string& path) {
    std::vector<pid_t> copies;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = pid_t(std::stol(name));
        std::vector<std::string> args = CommandLine(pid);
        char state = 0;
        pid_t parent = 0;
        int nice = 0;
        if (args.size() > 1 && args[1] == path &&
            std::find(args.begin(), args.end(), "--child") != args.end() &&
            ProcessStat(pid, parent, state, nice) && state != 'Z')
            copies.push_back(pid);
    }
    return copies;
}

// A killed engine takes its widgets with it: each quits as if closed, with
// its unload and its preferences. An engine started while one of them still
// runs (here one that is stopped and cannot end) waits for it, ends it, and
// runs one copy of each widget.
TEST_F(EngineProcessTest, WidgetsEndWithAKilledEngineAndARestartRunsOneCopyOfEach) {
    std::string alpha = NotingWidget("Alpha");
    std::string beta = NotingWidget("Beta");
    StartEngine({alpha, beta});
    auto running = WaitForWidgets({alpha, beta});
    ASSERT_EQ(running.size(), 2u);
    ASSERT_TRUE(WaitLoaded("Alpha"));
    ASSERT_TRUE(WaitLoaded("Beta"));
    ASSERT_EQ(kill(running[beta], SIGSTOP), 0);

    kill(fEngine, SIGKILL);
    int status = 0;
    waitpid(fEngine, &status, 0);
    fEngine = 0;
    EXPECT_TRUE(WaitUntil([&] { return !Alive(running[alpha]); }, 60)) << "the widget went on";
    EXPECT_EQ(ReadAll(fDir + "/Alpha-closed.txt"), "closed\n") << "onUnload did not run";
    EXPECT_EQ(SavedMark("Alpha"), "unloaded");
    ASSERT_TRUE(Alive(running[beta]));

    StartEngine({});
    auto again = WaitForWidgets({alpha, beta});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_FALSE(Alive(running[beta])) << "the earlier copy still runs";
    EXPECT_EQ(CopiesOf(alpha), (std::vector<pid_t>{again[alpha]}));
    EXPECT_EQ(CopiesOf(beta), (std::vector<pid_t>{again[beta]}));
    kill(fEngine, SIGTERM);
    EXPECT_EQ(WaitEngineExit(30), 0);
}

// Preferences survive a crash: a widget process that saves its preferences
// over and over is killed at many points of a save. The preference file it
// leaves is always a whole version, old or new, and no partial file stays
// beside it once the widget has saved again.
TEST_F(EngineProcessTest, AWidgetKilledWhileItSavesLeavesWholePreferenceFiles) {
    // Each save writes "n:<131072 times the last digit of n>:n": a file
    // large enough that many kills land inside its write.
    std::string saver = Widget(
        "Saver",
        "<widget minimumVersion=\"4.0\">\n"
        "<preference name=\"mark\" type=\"text\" defaultValue=\"none\"/>\n"
        "<script><![CDATA[var n = 0;\n"
        "function save() { for (var k = 0; k < 10; ++k) { ++n;"
        " var body = String(n % 10); for (var j = 0; j < 17; ++j) body += body;"
        " preferences.mark.value = n + ':' + body + ':' + n; savePreferences(); } }\n"
        "]]></script>\n"
        "<timer name=\"saver\" interval=\"0.05\" ticking=\"true\" onTimerFired=\"save();\"/>\n"
        "</widget>");
    std::string folder = fDir + "/config/tessellar/Pelmo Tessellar";
    std::string file = folder + "/Saver.widget.plist";
    // "" for a whole file, else what is wrong with it.
    auto fault = [](const std::string& text) -> std::string {
        if (text.find("</plist>") == std::string::npos)
            return "cut short";
        // The first save of a run may come before the widget's own.
        size_t key = text.find("<key>Pref-mark</key>");
        if (key == std::string::npos)
            return "";
        size_t begin = text.find("<string>", key) + 8;
        std::string mark = text.substr(begin, text.find("</string>", begin) - begin);
        size_t first = mark.find(':'), last = mark.rfind(':');
        if (first == std::string::npos || last - first != 131073 ||
            mark.substr(0, first) != mark.substr(last + 1))
            return "a mark of mixed versions";
        char digit = mark[first - 1];
        if (mark.find_first_not_of(digit, first + 1) != last)
            return "a mark of mixed versions";
        return "";
    };
    auto start = [&] { return Run({saver, "--mode=normal", "--zo{0,0}", "--child"}); };
    std::mt19937 random(20261228);
    for (int round = 0; round < 12; ++round) {
        std::string before = ReadAll(file);
        pid_t widget = start();
        ASSERT_GT(widget, 0);
        fStarted.push_back(widget);
        // Once this process has saved, it is killed somewhere in its loop.
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::string now = ReadAll(file);
                return !now.empty() && now != before;
            },
            60))
            << "round " << round << ": the widget never saved";
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
        kill(widget, SIGKILL);
        ASSERT_NE(WaitExit(widget, 30), -1);
        EXPECT_EQ(fault(ReadAll(file)), "") << "round " << round;
    }
    // The next run saves and quits; what the killed ones left is gone.
    std::string before = ReadAll(file);
    pid_t widget = start();
    fStarted.push_back(widget);
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(file) != before; }, 60));
    kill(widget, SIGTERM);
    EXPECT_EQ(WaitExit(widget, 60), 0);
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename();
        if (name.rfind("Saver.widget", 0) == 0 && name != "Saver.widget.plist.lock") {
            EXPECT_EQ(fault(ReadAll(entry.path())), "") << name;
        }
    }
}

TEST_F(EngineProcessTest, ATellWidgetMessageWaitsForTheWidgetsFocusAndOnlyTheLastArrives) {
    // Each widget notes its load and every message it is told in a file of
    // its own: one line each.
    auto noting = [&](const std::string& name) {
        std::string notes = fDir + "/" + name + ".txt";
        return Widget(name, "<widget minimumVersion=\"4.0\">\n"
                            "<window name=\"w\" width=\"60\" height=\"60\" visible=\"true\">"
                            "<text name=\"t\" data=\"" +
                                name +
                                "\" hOffset=\"5\" vOffset=\"20\"/></window>\n"
                                "<action trigger=\"onLoad\">runCommand('echo loaded >> " +
                                notes +
                                "'); widget.onTellWidget = function() { runCommand('echo told ' "
                                "+ system.event.data + ' >> " +
                                notes + "'); };</action>\n</widget>");
    };
    std::string teller = noting("Teller");
    std::string other = noting("Other");
    std::string notes = fDir + "/Teller.txt";
    StartEngine({teller});
    ASSERT_EQ(WaitForWidgets({teller}).size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(notes) == "loaded\n"; }, 60));
    // Another widget takes the focus: no window of the first widget's
    // process has it any more.
    ASSERT_TRUE(CallEngine("OpenWidget", other));
    ASSERT_EQ(WaitForWidgets({teller, other}).size(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(fDir + "/Other.txt") == "loaded\n"; }, 60));
    // Opened again as a user does, it comes forward, whichever window
    // showed last.
    ASSERT_EQ(WaitExit(Run({other}), 15), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    auto tell = [&](const char* message) {
        GVariant* reply = g_dbus_connection_call_sync(
            fBus, kEngineName, "/org/tessellar/Engine", "org.tessellar.Engine", "TellWidget",
            g_variant_new("(ss)", message, "Teller"), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
            nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    };
    tell("first");
    tell("second");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(ReadAll(notes), "loaded\n") << "delivered to a widget without focus";

    // Opening the running widget again brings it forward: its window takes the
    // focus and what was kept arrives, the last message only.
    EXPECT_EQ(WaitExit(Run({teller}), 15), 0);
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(notes) != "loaded\n"; }, 60)) << "never delivered";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ReadAll(notes), "loaded\ntold second\n");

    // While it has the focus, a message arrives at once.
    tell("third");
    EXPECT_TRUE(
        WaitUntil([&] { return ReadAll(notes) == "loaded\ntold second\ntold third\n"; }, 60))
        << ReadAll(notes);
}

TEST_F(EngineProcessTest, AWidgetWithoutWindowsGetsWhatWaitedWhenItIsBroughtForward) {
    std::string notes = fDir + "/Quiet.txt";
    std::string quiet = QuietWidget(notes);
    StartEngine({quiet});
    ASSERT_EQ(WaitForWidgets({quiet}).size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(notes) == "loaded\n"; }, 60));
    GVariant* reply = g_dbus_connection_call_sync(fBus, kEngineName, "/org/tessellar/Engine",
                                                  "org.tessellar.Engine", "TellWidget",
                                                  g_variant_new("(ss)", "hello", "Quiet"), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(ReadAll(notes), "loaded\n");

    // The handler reads the message as its event's data.
    EXPECT_EQ(WaitExit(Run({quiet}), 15), 0);
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(notes) == "loaded\ntold hello\n"; }, 60))
        << ReadAll(notes);
}

TEST_F(EngineProcessTest, AReloadWaitsWhileAScriptSleeps) {
    // A timer's script sleeps once per load; sleep() serves events meanwhile,
    // so the engine's reload request arrives while that script still runs.
    std::string notes = fDir + "/Sleeper.txt";
    std::string sleeper =
        Widget("Sleeper", "<widget minimumVersion=\"4.0\">\n"
                          "<action trigger=\"onLoad\">var slept = false;"
                          "runCommand('echo loaded >> " +
                              notes +
                              "');</action>\n"
                              "<timer name=\"nap\" interval=\"0.2\" ticking=\"true\">"
                              "if (!slept) { slept = true; runCommand('echo sleeping >> " +
                              notes + "'); sleep(2000); runCommand('echo woke >> " + notes +
                              "'); }</timer>\n</widget>");
    StartEngine({sleeper});
    std::map<std::string, pid_t> running = WaitForWidgets({sleeper});
    ASSERT_EQ(running.size(), 1u);
    pid_t widget = running[sleeper];
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(notes) == "loaded\nsleeping\n"; }, 60));
    EXPECT_TRUE(CallEngine("ReloadWidget", sleeper));
    // The sleeping script ends first; then the widget loads anew.
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(notes).size() >= 37; }, 60)) << ReadAll(notes);
    EXPECT_EQ(ReadAll(notes).substr(0, 37), "loaded\nsleeping\nwoke\nloaded\nsleeping\n");
    EXPECT_TRUE(Alive(widget)) << "the reload took the script away under its sleep";
}

TEST_F(EngineProcessTest, AScriptsOwnReloadWaitsForItsSleepToEnd) {
    // The script asks for its reload, then sleeps: sleep() serves events
    // meanwhile, the queued reload among them.
    std::string notes = fDir + "/Restless.txt";
    std::string restless =
        Widget("Restless", "<widget minimumVersion=\"4.0\">\n"
                           "<action trigger=\"onLoad\">var asked = false;"
                           "runCommand('echo loaded >> " +
                               notes +
                               "');</action>\n"
                               "<timer name=\"nap\" interval=\"0.2\" ticking=\"true\">"
                               "if (!asked) { asked = true; reloadWidget(); runCommand('echo "
                               "sleeping >> " +
                               notes + "'); sleep(1500); runCommand('echo woke >> " + notes +
                               "'); }</timer>\n</widget>");
    StartEngine({restless});
    std::map<std::string, pid_t> running = WaitForWidgets({restless});
    ASSERT_EQ(running.size(), 1u);
    pid_t widget = running[restless];
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(notes).size() >= 37; }, 20)) << ReadAll(notes);
    EXPECT_EQ(ReadAll(notes).substr(0, 37), "loaded\nsleeping\nwoke\nloaded\nsleeping\n");
    EXPECT_TRUE(Alive(widget)) << "the reload took the script away under its sleep";
}

TEST_F(EngineProcessTest, AWidgetReportsItsVisibilityAndItsModalAlertWhichACloseRequestEnds) {
    // The widget hides itself, which its process reports to the engine; its
    // alert goes through the shell's alerts: it tells the engine that a modal
    // alert is up, and a close request ends it and the process.
    std::string alerter = Widget("Alerter", "<widget>\n<action trigger=\"onLoad\">"
                                            "widget.visible = false; alert('50% done');"
                                            "</action>\n</widget>");
    NotificationWatch hidden(fBus, "9kZW8");
    NotificationWatch showing(fBus, "9kZW1");
    StartEngine({alerter});
    std::vector<std::pair<pid_t, std::string>> running;
    ASSERT_TRUE(WaitUntil(
        [&] {
            running = RunningWidgets();
            return running.size() == 1;
        },
        15));
    pid_t widget = running[0].first;
    fStarted.push_back(widget);
    ASSERT_TRUE(showing.WaitFrom(widget, 15)) << "no modal alert from the widget process";
    EXPECT_TRUE(hidden.WaitFrom(widget, 1)) << "the widget's visibility was not reported";
    EXPECT_TRUE(Alive(widget));

    EXPECT_TRUE(CallEngine("CloseWidget", "Alerter"));
    EXPECT_TRUE(WaitUntil([&] { return !Alive(widget); }, 60)) << "the process went on";
    EXPECT_TRUE(WaitUntil([&] { return RunningWidgets().empty(); }, 60));
}

// A widget's request to a server that asks for a password brings up the
// name and password dialog in the widget's process; what is typed there gets
// the request in.
std::atomic<int> gAuthorised{0};

void AnswerAuthorised(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                      gpointer) {
    if (std::string(path) == "/auth")
        ++gAuthorised;
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "inside", 6);
}

TEST_F(EngineProcessTest, AWidgetsRequestToAServerThatAsksForAPasswordAsksTheUser) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";
    struct Close {
        Display* display;
        ~Close() { XCloseDisplay(display); }
    } closeDisplay{display};
    XSetErrorHandler(&ZepIgnoreXErrors);
    gAuthorised = 0;
    SoupLoopback::Options options;
    options.authRealm = "Loopback";
    SoupLoopback server(&AnswerAuthorised, nullptr, options);
    // The address proposes the name: the dialog opens with the focus in the
    // password field.
    std::string url = "http://ann@127.0.0.1:" + std::to_string(server.Port()) + "/auth";
    std::string asker = Widget("Asker", "<widget>\n<action trigger=\"onLoad\">"
                                        "var r = new XMLHttpRequest(); r.open('GET', '" +
                                            url +
                                            "', true); r.send();"
                                            "</action>\n</widget>");
    NotificationWatch showing(fBus, "9kZW1");
    StartEngine({asker});
    std::vector<std::pair<pid_t, std::string>> running;
    ASSERT_TRUE(WaitUntil(
        [&] {
            running = RunningWidgets();
            return running.size() == 1;
        },
        15));
    pid_t widget = running[0].first;
    fStarted.push_back(widget);
    ASSERT_TRUE(showing.WaitFrom(widget, 30)) << "no dialog in the widget process";
    Window dialog = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (Window w : ZepViewableWindowsOf(display, widget)) {
                char* name = nullptr;
                if (XFetchName(display, w, &name) && name) {
                    bool found = std::string(name) == "Log In";
                    XFree(name);
                    if (found)
                        dialog = w;
                }
            }
            return dialog != 0;
        },
        30))
        << "the dialog never showed";
    // No window manager runs on the test display: the dialog is given the
    // focus as one would give it, then the password is typed and Return
    // pressed.
    XSetInputFocus(display, dialog, RevertToParent, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(WaitUntil(
        [&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            return focus == dialog;
        },
        10));
    for (char c : std::string("secret"))
        xtest_input::PressKeyOn(display, KeySym(c));
    xtest_input::PressKeyOn(display, XK_Return);
    EXPECT_TRUE(WaitUntil([&] { return gAuthorised.load() == 1; }, 30))
        << "the request did not get in";
    EXPECT_TRUE(Alive(widget));
}

} // namespace
