// The helper driver against stand-in helpers (small shell scripts that play
// the helper's side of the line protocol) and the real helper.
#include "PluginTestHost.h"
#include "PluginTestSupport.h"

#include "Installer.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

namespace {

struct Result {
    std::string word;
    bool success;
    std::string message;
    int32_t context;
};

class RecordingSink : public FileResultNotification {
public:
    void FileResult(const std::string& word, bool success, const std::string& message,
                    int32_t context) override {
        results.push_back({word, success, message, context});
    }
    std::vector<Result> results;
};

bool IsZombie(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class InstallerDriver : public PluginFolders {
protected:
    void SetUp() override {
        PluginFolders::SetUp();
        // The browser's own disposition: a stray broken-pipe signal ends the test.
        fOldPipe = signal(SIGPIPE, SIG_DFL);
    }
    void TearDown() override {
        Installer::DestroyAll();
        Installer::SetHelperPath(std::string());
        signal(SIGPIPE, fOldPipe);
        PluginFolders::TearDown();
    }
    // A stand-in helper: a shell script run with an empty environment; every
    // start appends a line to "starts".
    void StandIn(const std::string& body) {
        fs::path script = Root() / "helper.sh";
        WriteFile(script,
                  "#!/bin/sh\necho started >> '" + (Root() / "starts").string() + "'\n" + body);
        fs::permissions(script, fs::perms::owner_all);
        Installer::SetHelperPath(script.string());
    }
    int Starts() {
        std::string text = ReadFile(Root() / "starts");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    bool WaitFor(size_t results, double seconds = 5) {
        return PluginTestHost::RunUntil([&] { return fSink.results.size() >= results; }, seconds);
    }

    RecordingSink fSink;
    void (*fOldPipe)(int) = SIG_DFL;
};

TEST(InstallerStatus, OnlyTheWordFollowedByItsColonMatches) {
    const struct {
        const char* field;
        bool ok;
    } cases[] = {{"OK", true}, {"FAIL", false}, {"ok", false}, {"OK:", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseResponseStatus(c.field, "OK:"), c.ok) << c.field;
}

TEST_F(InstallerDriver, RepliesReachTheSinkWithTheirContextAndUnknownLinesAreDropped) {
    StandIn("read line\n"
            "echo \"-OPEN:OK:Successfully opened '/a:b':4\"\n"
            "echo '-BOGUS:OK:nothing:5'\n"
            "echo '+WHAT::0'\n"
            "echo '-EXISTS:FAIL:File does not exist:6'\n"
            "read line\n");
    auto* driver = new Installer;
    driver->SetSink(&fSink);
    EXPECT_FALSE(driver->IsRunning());
    ASSERT_TRUE(driver->SendCommand("OPEN:", "/a", 4));
    EXPECT_TRUE(driver->IsRunning());
    ASSERT_TRUE(WaitFor(2));
    PluginTestHost::RunFor(1.2);
    ASSERT_EQ(fSink.results.size(), 2u);
    EXPECT_EQ(fSink.results[0].word, "OPEN");
    EXPECT_TRUE(fSink.results[0].success);
    EXPECT_EQ(fSink.results[0].message, "Successfully opened '/a");
    EXPECT_EQ(fSink.results[0].context, 4);
    EXPECT_EQ(fSink.results[1].word, "EXISTS");
    EXPECT_FALSE(fSink.results[1].success);
    EXPECT_EQ(fSink.results[1].context, 6);
    // A line break cannot travel: refused, nothing written.
    EXPECT_FALSE(driver->SendCommand("DELETE:", "/a\n+REBOOT:", 1));
    EXPECT_EQ(driver->GetPendingCount(), 0u) << "the answered command is no longer pending";
}

TEST_F(InstallerDriver, RelaunchResendsThePendingCommandsInTheirOrder) {
    fs::path received = Root() / "received";
    fs::path marker = Root() / "privileged";
    StandIn("if [ ! -e '" + marker.string() + "' ]; then\n" + "  : > '" + marker.string() + "'\n" +
            "  read a; read b; echo '+RELAUNCH::0'; exit 0\n" + "fi\n" + "while read line; do\n" +
            "  echo \"$line\" >> '" + received.string() + "'\n" + "  ctx=${line##*:}\n" +
            "  echo \"-COPY:OK:done:$ctx\"\n" + "done\n");
    auto* driver = new Installer;
    driver->SetSink(&fSink);
    ASSERT_TRUE(driver->SendCommand("COPY:", "/s1:/d1", 1));
    ASSERT_TRUE(driver->SendCommand("COPY:", "/s2:/d2", 2));
    ASSERT_TRUE(WaitFor(2, 6));
    EXPECT_EQ(Starts(), 2);
    EXPECT_EQ(ReadFile(received), "+COPY:/s1:/d1:1\n+COPY:/s2:/d2:2\n");
    ASSERT_EQ(fSink.results.size(), 2u);
    EXPECT_EQ(fSink.results[0].context, 1);
    EXPECT_EQ(fSink.results[1].context, 2);
}

TEST_F(InstallerDriver, CancelReachesTheSinkAndTheNextCommandAsksAgain) {
    StandIn("read line\necho '+CANCEL::0'\n");
    auto* driver = new Installer;
    driver->SetSink(&fSink);
    ASSERT_TRUE(driver->SendCommand("COPY:", "/a:/b", 7));
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(fSink.results[0].word, "CANCEL");
    EXPECT_FALSE(fSink.results[0].success);
    EXPECT_EQ(fSink.results[0].message, "");
    EXPECT_EQ(fSink.results[0].context, 0);
    // The command the refusal stopped fails too, so its page waits for nothing.
    EXPECT_EQ(fSink.results[1].word, "COPY");
    EXPECT_FALSE(fSink.results[1].success);
    EXPECT_EQ(fSink.results[1].message, Installer::kRefused);
    EXPECT_EQ(fSink.results[1].context, 7);
    EXPECT_FALSE(driver->IsRunning());
    EXPECT_EQ(driver->GetPendingCount(), 0u);
    ASSERT_TRUE(driver->SendCommand("COPY:", "/a:/b", 8));
    EXPECT_TRUE(PluginTestHost::RunUntil([&] { return Starts() == 2; }));
    ASSERT_TRUE(WaitFor(4));
    EXPECT_EQ(fSink.results[2].word, "CANCEL");
    EXPECT_EQ(fSink.results[3].context, 8);
}

TEST_F(InstallerDriver, AKilledHelperLeavesTheHostAliveAndIsStartedAgain) {
    StandIn("while read line; do :; done\n");
    auto* driver = new Installer;
    driver->SetSink(&fSink);
    ASSERT_TRUE(driver->SendCommand("EXISTS:", "/x", 1));
    pid_t helper = driver->GetHelperProcess();
    ASSERT_GT(helper, 0);
    ASSERT_TRUE(PluginTestHost::RunUntil([&] { return Starts() == 1; }));
    PluginTestHost::RunFor(0.2);
    ASSERT_EQ(kill(helper, SIGKILL), 0);
    // Gone (a zombie holds no pipe), without turning the main loop.
    for (int i = 0; i < 500 && !IsZombie(helper); ++i)
        usleep(10000);
    ASSERT_TRUE(IsZombie(helper));
    // Written into the dead pipe before any poll noticed: the write fails,
    // the process lives on.
    EXPECT_FALSE(driver->SendCommand("EXISTS:", "/y", 2));
    EXPECT_TRUE(PluginTestHost::RunUntil([&] { return !driver->IsRunning(); }));
    // Reaped by the child watch, not left behind.
    EXPECT_TRUE(PluginTestHost::RunUntil([&] { return kill(helper, 0) != 0; }));
    // The command the helper took with it fails; the lost write was the
    // caller's to report.
    ASSERT_EQ(fSink.results.size(), 1u);
    EXPECT_EQ(fSink.results[0].word, "EXISTS");
    EXPECT_FALSE(fSink.results[0].success);
    EXPECT_EQ(fSink.results[0].message, Installer::kHelperEnded);
    EXPECT_EQ(fSink.results[0].context, 1);
    ASSERT_TRUE(driver->SendCommand("EXISTS:", "/z", 3));
    EXPECT_TRUE(PluginTestHost::RunUntil([&] { return Starts() == 2; }));
}

TEST_F(InstallerDriver, QuitEndsTheDriverAndNoReplyReachesTheFormerSink) {
    StandIn("while read line; do\n"
            "  case \"$line\" in\n"
            "    +QUIT:*) echo '-EXISTS:OK:late:1'; echo '+QUIT::0'; exit 0;;\n"
            "  esac\n"
            "done\n");
    auto* driver = new Installer;
    driver->SetSink(&fSink);
    ASSERT_TRUE(driver->SendCommand("EXISTS:", "/x", 1));
    driver->Quit();
    EXPECT_TRUE(PluginTestHost::RunUntil([] { return Installer::LiveCount() == 0; }));
    EXPECT_TRUE(fSink.results.empty());

    // A driver whose helper never started frees itself at once.
    (new Installer)->Quit();
    EXPECT_EQ(Installer::LiveCount(), 0u);
}

TEST_F(InstallerDriver, TheHelperGetsNoOtherDescriptorOfTheBrowser) {
    // A descriptor the browser opened without close-on-exec, far above the
    // ones a shell uses for itself.
    int null = open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    int stray = fcntl(null, F_DUPFD, 150);
    close(null);
    ASSERT_GE(stray, 150);
    StandIn("read line\n"
            "if [ -e /proc/$$/fd/" +
            std::to_string(stray) +
            " ]; then echo '-EXISTS:OK:inherited:1'; else echo '-EXISTS:FAIL:closed:1'; fi\n"
            "read line\n");
    auto* driver = new Installer;
    driver->SetSink(&fSink);
    ASSERT_TRUE(driver->SendCommand("EXISTS:", "/", 1));
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(fSink.results[0].message, "closed");
    close(stray);
}

TEST_F(InstallerDriver, TheRealHelperAnswersWithAnEmptyEnvironment) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the helper serves without asking only as root";
    Installer::SetHelperPath(AGENT_PROGRAM);
    fs::path file = Root() / "here";
    WriteFile(file, "x");
    auto* driver = new Installer;
    driver->SetSink(&fSink);
    ASSERT_TRUE(driver->SendCommand("EXISTS:", file.string(), 3));
    ASSERT_TRUE(driver->SendCommand("EXISTS:", (Root() / "nothing").string(), 4));
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(fSink.results[0].word, "EXISTS");
    EXPECT_TRUE(fSink.results[0].success);
    EXPECT_EQ(fSink.results[0].context, 3);
    EXPECT_FALSE(fSink.results[1].success);
    driver->Quit();
    EXPECT_TRUE(PluginTestHost::RunUntil([] { return Installer::LiveCount() == 0; }));
}

} // namespace
