// The command pipes and the background commands of widget scripts, through
// the shell's functions and through runCommandInBg of a real script context.
#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ScratchFolder.h"
#include "ScriptTestSupport.h"
#include "ZepAlerts.h"
#include "ZepBackgroundShell.h"
#include "ZepModalLoop.h"
#include "ZepShellServices.h"

namespace {

// Reads until fread returns 0. On a pipe that is the end of file, which comes only when each
// holder of the write end has closed it, so this blocks until the command has finished writing.
std::string ReadAll(FILE* stream) {
    std::string text;
    char piece[256];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, stream)) > 0)
        text.append(piece, n);
    return text;
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Runs the main loop until the condition holds or a generous deadline passes.
bool WaitFor(const std::function<bool()>& condition, int seconds = 20) {
    gint64 end = g_get_monotonic_time() + gint64(seconds) * G_USEC_PER_SEC;
    // The condition is tested before the deadline, so one that already holds returns true without
    // a turn of the loop.
    while (!condition()) {
        if (g_get_monotonic_time() > end)
            return false;
        // The turn doesn't block and a 1 ms sleep follows, so conditions that no event source
        // announces, such as a file made by a shell command, are still polled.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// Standard error arrives in the same stream as standard output. Exit 3 and the shell's own "not
// found" status both come back as -1, while a shell that kills itself with signal 9 answers 0,
// just as "exit 0" does.
TEST(CommandPipeTest, ReadsOutputAndErrorAndAnswersTheExitStatus) {
    struct Case {
        const char* command;
        const char* output;
        int result;
    } cases[] = {
        {"echo out; echo err >&2", "out\nerr\n", 0},
        {"printf partial; exit 3", "partial", -1},
        {"kill -9 $$", "", 0},
        {"exit 0", "", 0},
        {"no-such-command-here-1 2>/dev/null", "", -1},
    };
    for (const Case& c : cases) {
        FILE* stream = ZepPopen(c.command, "r");
        ASSERT_TRUE(stream) << c.command;
        EXPECT_EQ(ReadAll(stream), c.output) << c.command;
        EXPECT_EQ(ZepPclose(stream), c.result) << c.command;
    }
}

TEST(CommandPipeTest, WritesToTheCommandsInput) {
    ScratchFolder scratch("pipes");
    ASSERT_FALSE(scratch.Path().empty());
    std::string file = scratch.Path() + "/written";
    std::string command = "cat > '" + file + "'";
    FILE* stream = ZepPopen(command.c_str(), "w");
    ASSERT_TRUE(stream);
    fputs("to the command\n", stream);
    // The text may still sit in the stream's buffer before the close. The file is read straight
    // afterwards, so this relies on the close flushing the text and waiting for cat to end.
    EXPECT_EQ(ZepPclose(stream), 0);
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "to the command");
}

TEST(CommandPipeTest, ClosingLeavesOtherStreamsAndChildrenAlone) {
    EXPECT_EQ(ZepPclose(nullptr), -1);
    FILE* foreign = fopen("/dev/null", "r");
    ASSERT_TRUE(foreign);
    // A stream that ZepPopen did not make is refused with -1 and left open, which is why the
    // fclose below is still this test's to do.
    EXPECT_EQ(ZepPclose(foreign), -1);
    fclose(foreign);

    // A child that someone else started keeps its exit status for them.
    pid_t other = fork();
    ASSERT_GE(other, 0);
    // The child uses _exit, so that it neither runs the exit handlers it shares with the test
    // program nor flushes copied output buffers a second time.
    if (other == 0)
        _exit(7);
    FILE* stream = ZepPopen("echo mine", "r");
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAll(stream), "mine\n");
    EXPECT_EQ(ZepPclose(stream), 0);
    int status = 0;
    // Succeeds only if ZepPclose waited for its own child alone. Had it collected whichever child
    // ended, the status 7 would be gone and waitpid would fail.
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Gives each test a published widget whose completion handler appends to the script array "runs",
// so that Runs() counts delivered results. Commands are started with Run and their results arrive
// through the main loop, so a test has to turn it with WaitFor before it looks at a tag's
// variable.
class BackgroundShellTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ZepInstallBackgroundShellProcesses();
        widget = PublishedGadget("widget");
        host.widget = widget.get();
        host.allowCustom = true;
        // The context is handed over through a shared cell, not as a bare pointer: TearDown writes
        // null into the cell, and whoever still holds it can see that the context is gone.
        token = std::make_shared<ZepJSContext*>(context.get());
        ASSERT_TRUE(Eval("var runs = []; widget.onRunCommandInBgComplete = function() {"
                         "  runs.push(1); };"));
        ASSERT_FALSE(scratch.Path().empty());
    }
    void TearDown() override {
        // Nothing may reach the context once it is gone.
        WaitFor([] { return ZepCountPendingBackgroundShellProcesses() == 0; }, 60);
        *token = nullptr;
        ZepSetBackgroundCommandHook(nullptr);
        ZepResetAlertState();
        // Set from widget.get() in SetUp, so it is cleared before the fixture gives up its own
        // reference.
        host.widget = nullptr;
        widget = nullptr;
        ScriptTest::TearDown();
    }
    // True means that the command was accepted, not that it has run: one that cannot start also
    // answers true and reports its failure as the tag's value.
    bool Run(const std::string& command, const char* tag) {
        return ZepAppControllerRunBackgroundShellProcess(token, ZFString(command.c_str()),
                                                         ZFString(tag));
    }
    int Runs() { return std::stoi(EvalToString("runs.length")); }

    ScratchFolder scratch{"background"};
    ZRK::SmartPtr<ZepJSGadget> widget;
    std::shared_ptr<ZepJSContext*> token;
};

// One trailing newline is dropped and no more: "two\n\n" is delivered as "two\n". Error output
// counts as output, and bytes 303 251 (octal) reach the script as one UTF-8 character.
TEST_F(BackgroundShellTest, DeliversTheOutputToTheTagAndRunsTheHandler) {
    struct Case {
        const char* command;
        const char* tag;
        const char* value;
    } cases[] = {
        {"echo hi; echo there", "a", "hi\nthere"},
        {"printf 'two\\n\\n'", "b", "two\n"},
        {"true", "c", ""},
        {"printf 'caf\\303\\251'", "d", "caf\xC3\xA9"},
        {"echo oops >&2", "e", "oops"},
    };
    // Only "a" exists beforehand, so the cases cover both replacing a variable's value and
    // creating the variable.
    ASSERT_TRUE(Eval("var a = 'old';"));
    int expected = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.command, c.tag)) << c.command;
        ++expected;
        // Each command is awaited before the next starts, so that the current event examined below
        // belongs to this case.
        ASSERT_TRUE(WaitFor([&] { return Runs() == expected; })) << c.command;
        EXPECT_EQ(EvalToString(c.tag), c.value) << c.command;
        ASSERT_TRUE(host.currentEvent);
        EXPECT_EQ(host.currentEvent->fKind, int(ZFEvent::kRunCommandInBgComplete));
        EXPECT_STREQ(host.currentEvent->GetData().c_str(), c.tag);
    }
    EXPECT_EQ(ZepCountPendingBackgroundShellProcesses(), 0);

    // Two completions of one tag: the handler of the later sees its own result.
    std::string gate = scratch.Path() + "/gate";
    // The handler reads the global "same" at the moment it runs, so "first,second" shows that the
    // variable is assigned before the handler is called.
    ASSERT_TRUE(Eval("var seen = []; widget.onRunCommandInBgComplete = function() {"
                     "  seen.push(same); };"));
    ASSERT_TRUE(Run("echo first", "same"));
    ASSERT_TRUE(WaitFor([&] { return EvalToString("seen.length") == "1"; }));
    ASSERT_TRUE(Run("echo second", "same"));
    ASSERT_TRUE(WaitFor([&] { return EvalToString("seen.length") == "2"; }));
    EXPECT_EQ(EvalToString("seen.join()"), "first,second");
}

TEST_F(BackgroundShellTest, ThroughTheScriptFunction) {
    ASSERT_TRUE(Eval("var out = 'old'; runCommandInBg('echo hi; echo there', 'out');"));
    // The main loop has not turned since the call, so the old value must still be there even if
    // the command has already ended.
    EXPECT_EQ(EvalToString("out"), "old");
    ASSERT_TRUE(WaitFor([&] { return Runs() == 1; }));
    EXPECT_EQ(EvalToString("out"), "hi\nthere");

    // A tag must be a variable name that is not one of the engine's globals.
    for (const char* tag : {"widget", "a b", "x;y", "print", "Math", "9lives", ""}) {
        // The assignment follows the call in the same script, so "reached" stays undefined only if
        // a refused tag raises an error that stops the script.
        std::string call =
            std::string("runCommandInBg('echo no', '") + tag + "'); var reached = 1;";
        EXPECT_FALSE(Eval(call.c_str())) << tag;
    }
    EXPECT_EQ(EvalToString("typeof reached + typeof print + typeof Math.max"),
              "undefinedfunctionfunction");
}

// Starts the command while no descriptor is free, so that its pipe cannot be
// made, and gives the descriptors back once its result waits for the main
// loop. Nothing here may call through a virtual table: the sanitizer's check
// of one needs descriptors too.
bool RunWithoutDescriptors(const std::shared_ptr<ZepJSContext*>& token, const char* command,
                           const char* tag) {
    // Empties the loop of work that is already due, so that a pending source seen further down can
    // be taken for the command's result.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    struct rlimit saved;
    if (getrlimit(RLIMIT_NOFILE, &saved) != 0)
        return false;
    // dup returns the lowest free number, and the soft limit is then set to it. If 0 to 11 are in
    // use it returns 12, and a limit of 12 allows nothing above 11, so the next descriptor fails
    // while the open ones keep working.
    int lowestFree = dup(0);
    if (lowestFree < 0)
        return false;
    close(lowestFree);
    struct rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);
    if (setrlimit(RLIMIT_NOFILE, &tight) != 0)
        return false;
    bool started =
        ZepAppControllerRunBackgroundShellProcess(token, ZFString(command), ZFString(tag));
    gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    // Only asks whether something is pending and does not dispatch it: the completion must run in
    // the caller's WaitFor, after the limit has been restored.
    while (started && !g_main_context_pending(nullptr) && g_get_monotonic_time() < end)
        g_usleep(1000);
    setrlimit(RLIMIT_NOFILE, &saved);
    return started;
}

TEST_F(BackgroundShellTest, ACommandThatCannotStartReportsWhy) {
    // One command first, so that the sanitizer has checked the virtual tables
    // of the path once while it still had descriptors.
    ASSERT_TRUE(Run("echo warm", "warm"));
    ASSERT_TRUE(WaitFor([&] { return Runs() == 1; }));
    ASSERT_TRUE(RunWithoutDescriptors(token, "echo hi", "failed"));
    // The failure arrives as an ordinary completion: it runs the handler, and the message takes
    // the place of the output.
    ASSERT_TRUE(WaitFor([&] { return Runs() == 2; }));
    EXPECT_EQ(EvalToString("failed"),
              "Failed to run command 'echo hi' in background (Too many open files)");
}

TEST_F(BackgroundShellTest, AtMostFiveRunAtOnce) {
    std::string dir = scratch.Path();
    // Each command marks its start with a file and then spins until its own "go" file appears, so
    // the test decides when each one ends. Start marks are never deleted, so their count can only
    // grow.
    for (int i = 1; i <= 6; ++i) {
        std::string command = "touch '" + dir + "/started" + std::to_string(i) +
                              "'; while [ ! -e '" + dir + "/go" + std::to_string(i) +
                              "' ]; do sleep 0.02; done; echo " + std::to_string(i);
        ASSERT_TRUE(Run(command, ("r" + std::to_string(i)).c_str()));
    }
    auto started = [&] {
        int n = 0;
        for (int i = 1; i <= 6; ++i)
            n += Exists(dir + "/started" + std::to_string(i));
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return started() == 5; }));
    EXPECT_EQ(started(), 5);
    // Which of the six has to wait is not assumed; it is the one whose start mark is missing.
    int waiting = 0;
    for (int i = 1; i <= 6; ++i)
        if (!Exists(dir + "/started" + std::to_string(i)))
            waiting = i;
    ASSERT_NE(waiting, 0);
    // One finishes, and the one that waited gets its slot.
    int first = waiting == 1 ? 2 : 1;
    std::ofstream(dir + "/go" + std::to_string(first)).put('x');
    ASSERT_TRUE(WaitFor([&] { return started() == 6; }));
    for (int i = 1; i <= 6; ++i)
        std::ofstream(dir + "/go" + std::to_string(i)).put('x');
    ASSERT_TRUE(WaitFor([&] { return Runs() == 6; }));
    // Each tag holds its own command's number, whatever the order in which they completed.
    EXPECT_EQ(EvalToString("[r1, r2, r3, r4, r5, r6].join()"), "1,2,3,4,5,6");
}

TEST_F(BackgroundShellTest, TheHundredAndSecondPendingCommandIsRefused) {
    std::string go = scratch.Path() + "/go";
    std::string command = "while [ ! -e '" + go + "' ]; do sleep 0.05; done";
    for (int i = 0; i < 101; ++i)
        ASSERT_TRUE(Run(command, "held")) << i;
    // Commands waiting for a slot count as pending along with the running ones, so 101 are
    // accepted and the next is refused, both directly and from a script.
    EXPECT_EQ(ZepCountPendingBackgroundShellProcesses(), 101);
    EXPECT_FALSE(Run("echo refused", "held"));
    EXPECT_FALSE(Eval("runCommandInBg('echo refused', 'held'); var after = 1;"));
    std::ofstream(go).put('x');
    // One file releases all of them, but they still pass through the limited slots, hence the
    // longer deadline.
    ASSERT_TRUE(WaitFor([&] { return Runs() == 101; }, 120));
    EXPECT_EQ(ZepCountPendingBackgroundShellProcesses(), 0);
    EXPECT_TRUE(Run("echo again", "held"));
}

TEST_F(BackgroundShellTest, CompletionsWaitWhileAModalDialogRuns) {
    std::string done = scratch.Path() + "/done";
    // Only the flag is set and no dialog is opened, so the test can go on turning the main loop
    // itself.
    ZepAppControllerSetAlertShowing(true);
    ASSERT_TRUE(Run("echo later; touch '" + done + "'", "later"));
    ASSERT_TRUE(WaitFor([&] { return Exists(done); }));
    // The command has ended; its result stays back for as long as the dialog
    // is up.
    EXPECT_FALSE(WaitFor([&] { return Runs() > 0; }, 1));
    // A held result still counts as pending although its process has ended.
    EXPECT_EQ(ZepCountPendingBackgroundShellProcesses(), 1);
    ZepAppControllerSetAlertShowing(false);
    ASSERT_TRUE(WaitFor([&] { return Runs() == 1; }));
    EXPECT_EQ(EvalToString("later"), "later");
}

// A picker runs its own loop as an alert does: a result that comes meanwhile
// waits for it to close.
TEST_F(BackgroundShellTest, CompletionsWaitWhileAPickerRuns) {
    if (!gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "needs an X server for the picker";
    std::string done = scratch.Path() + "/done";
    GtkWidget* picker = gtk_color_chooser_dialog_new("Colour", nullptr);
    // The timer callback captures nothing and gets all it needs through this struct, which lives
    // on the test's stack and so must outlast the timer. The -1 values mean that the measurement
    // was never made.
    struct Probe {
        std::function<bool()> start;
        std::function<int()> runs;
        std::string done;
        GtkWidget* picker;
        bool started = false;
        gint64 endedAt = 0;
        int runsWhileUp = -1;
        int pendingWhileUp = -1;
    } probe{[&] { return Run("echo later; touch '" + done + "'", "later"); },
            [&] { return Runs(); }, done, picker};
    guint timer = g_timeout_add(
        20,
        [](void* data) -> gboolean {
            auto* p = static_cast<Probe*>(data);
            // The command is started from the first tick, inside the picker's own loop. If it is
            // refused the picker is cancelled, as otherwise the modal call would not return.
            if (!p->started) {
                p->started = true;
                if (!p->start())
                    gtk_dialog_response(GTK_DIALOG(p->picker), GTK_RESPONSE_CANCEL);
                return G_SOURCE_CONTINUE;
            }
            if (!p->endedAt) {
                if (Exists(p->done))
                    p->endedAt = g_get_monotonic_time();
                return G_SOURCE_CONTINUE;
            }
            // A second after the command ended its result is still held.
            if (g_get_monotonic_time() - p->endedAt < G_USEC_PER_SEC)
                return G_SOURCE_CONTINUE;
            // Both counts are taken before the response is sent, while the picker is still up.
            p->runsWhileUp = p->runs();
            p->pendingWhileUp = ZepCountPendingBackgroundShellProcesses();
            gtk_dialog_response(GTK_DIALOG(p->picker), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        },
        &probe);
    EXPECT_EQ(ZepRunModalDialog(GTK_DIALOG(picker)), GTK_RESPONSE_CANCEL);
    // The callback removes its own source once it has measured. Only if it never got that far is
    // the timer still attached, and it would then go on using the probe after the test returns.
    if (probe.runsWhileUp < 0)
        g_source_remove(timer);
    gtk_widget_destroy(picker);
    EXPECT_EQ(probe.runsWhileUp, 0);
    EXPECT_EQ(probe.pendingWhileUp, 1);
    ASSERT_TRUE(WaitFor([&] { return Runs() == 1; }));
    EXPECT_EQ(EvalToString("later"), "later");
}

} // namespace
