// The helper as the plug-in drives it: commands written into its standard
// input, replies read from its standard output, byte for byte. Run as root the
// helper serves at once; run as an unprivileged user it goes through a
// stand-in pkexec that refuses or starts the serving child.
#include "Comm.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <pwd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// The account that stands for an ordinary user when the suite runs as root: AgentRun switches to
// it before exec, and the owner and session tests give files to it.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool IsRoot() {
    return geteuid() == 0;
}

// A file that cannot be opened gives an empty text rather than an error, which lets a caller poll
// for content and makes a missing file fail a comparison.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Builds a whole reply line: "EXISTS:", false, "x" and 9 give "-EXISTS:FAIL:x:9" and a line end.
// The message goes in unescaped, so this suits only messages without a colon, a percent sign or a
// line break; the escaping test puts its lines together itself.
std::string Reply(const char* word, bool ok, const std::string& message, int context) {
    return std::string("-") + word + (ok ? "OK:" : "FAIL:") + message + ":" +
           std::to_string(context) + "\n";
}

// Waits until the file exists, for programs the helper does not wait for.
bool Eventually(const fs::path& p) {
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(p))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct RunOptions {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment; // NAME=VALUE, added to a small base
    bool asNobody = false;                // needs root
    bool inputIsPipe = true;
    bool readerGone = false; // the plug-in closed its reading end at once
    fs::path errorLog;
};

// One helper process with the plug-in's two pipes.
class AgentRun {
public:
    // The descriptors are opened close-on-exec, and only the copies that dup2 places on 0, 1 and 2
    // survive into the program. Without that the helper would hold the writing end of its own
    // input and never see it end. The argument and environment vectors are filled before the fork
    // and point into strings that live until the constructor returns.
    explicit AgentRun(const RunOptions& options) : fErrorLog(options.errorLog) {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = getenv(name))
                env.push_back(std::string(name) + "=" + value);
        env.insert(env.end(), options.environment.begin(), options.environment.end());
        std::vector<std::string> argv = {options.program};
        argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
        std::vector<char*> av, ev;
        for (std::string& s : argv)
            av.push_back(s.data());
        av.push_back(nullptr);
        for (std::string& s : env)
            ev.push_back(s.data());
        ev.push_back(nullptr);
        int err = open(fErrorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);

        fPid = fork();
        if (fPid == 0) {
            dup2(options.inputIsPipe ? in[0] : devNull, 0);
            dup2(out[1], 1);
            dup2(err, 2);
            // An ignored signal stays ignored across exec: the helper must
            // ignore the broken pipe itself, as pkexec's child starts with
            // the default.
            signal(SIGPIPE, SIG_DFL);
            // The groups go first, as setuid gives up the right to change them. Exit status 99
            // marks a failed switch and 98 a program that could not be executed, so neither passes
            // for the 0 the tests expect.
            if (options.asNobody &&
                (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0))
                _exit(99);
            execve(av[0], av.data(), ev.data());
            _exit(98);
        }
        // The parent lets go of the child's ends. If it kept the writing end of the output,
        // ReadAll would run into its deadline instead of seeing the end of the text.
        close(in[0]);
        close(out[1]);
        close(err);
        close(devNull);
        fInput = in[1];
        fOutput = out[0];
        if (options.readerGone) {
            close(fOutput);
            fOutput = -1;
        }
    }
    // Cleans up after a test that stopped early as well: a helper not yet collected is killed and
    // waited for, so it does not outlive this object. Wait sets fPid to -1 once it has the status,
    // which keeps a reused process id from being signalled.
    ~AgentRun() {
        CloseInput();
        if (fOutput >= 0)
            close(fOutput);
        if (fPid > 0) {
            kill(fPid, SIGKILL);
            waitpid(fPid, nullptr, 0);
        }
    }

    void Write(const std::string& text) {
        ASSERT_EQ(write(fInput, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseInput() {
        if (fInput >= 0)
            close(fInput);
        fInput = -1;
    }
    // Everything the helper writes until it closes its output.
    std::string ReadAll() {
        std::string text;
        char buffer[4096];
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (fOutput >= 0 && std::chrono::steady_clock::now() < until) {
            pollfd p = {fOutput, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            ssize_t n = read(fOutput, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }
    // The exit status; -1 for a process that had to be killed or crashed.
    int Wait() {
        int status = 0;
        // 3000 tries 10 ms apart give the helper about 30 seconds. On giving up it is left running
        // with fPid still set, and the destructor kills it.
        for (int i = 0; i < 3000; ++i) {
            pid_t done = waitpid(fPid, &status, WNOHANG);
            if (done == fPid) {
                fPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string Errors() const { return ReadFile(fErrorLog); }

private:
    pid_t fPid = -1;
    int fInput = -1;
    int fOutput = -1;
    fs::path fErrorLog;
};

class Agent : public ::testing::Test {
protected:
    void SetUp() override {
        // Writing to a helper that has already quit must return an error that Write can check, not
        // end the test program.
        signal(SIGPIPE, SIG_IGN);
        // A folder every user can reach, holding copies of the programs.
        std::string pattern = (fs::temp_directory_path() / "agent-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fRoot = pattern;
        // mkdtemp makes the folder accessible to its owner alone, and a helper running as nobody
        // has to pass through it to reach its program and files.
        fs::permissions(fRoot, fs::perms(0755));
        fBin = fRoot / "bin";
        fs::create_directory(fBin);
        fs::permissions(fBin, fs::perms(0755));
        fs::path fixtures = fs::path(TESSELLAR_SOURCE_DIR) / "plugins/Mac/Agent/Tests/fixtures";
        for (const char* name : {"pkexec-standin.sh", "opener-recorder.sh", "reboot-recorder.sh"})
            fs::copy_file(fixtures / name, fBin / name);
        fs::copy_file(HOOKED_AGENT_PATH, fBin / "agent");
        fs::copy_file(AGENT_PATH, fBin / "PelmoInstallerAgent");
        for (auto& entry : fs::directory_iterator(fBin))
            fs::permissions(entry.path(), fs::perms(0755));
        // Files the helper works on; open to the unprivileged user too.
        fWork = fRoot / "work";
        fs::create_directory(fWork);
        fs::permissions(fWork, fs::perms(0777));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(fRoot, ec);
    }

    RunOptions Options(const std::vector<std::string>& environment = {}) {
        RunOptions o;
        o.program = (fBin / "agent").string();
        o.environment = environment;
        // Each name once: a shell passing the environment on keeps only one.
        auto fallback = [&o](const std::string& name, const fs::path& value) {
            // An entry counts as present when it starts with the name and "=". When a test brings
            // its own restart command, that fallback returns without adding anything and the
            // test's value stands.
            for (const std::string& entry : o.environment)
                if (entry.rfind(name + "=", 0) == 0)
                    return;
            o.environment.push_back(name + "=" + value.string());
        };
        fallback("TESSELLAR_AGENT_PKEXEC", fBin / "pkexec-standin.sh");
        fallback("TESSELLAR_AGENT_REBOOT", fBin / "reboot-recorder.sh");
        o.errorLog = fRoot / ("stderr-" + std::to_string(++fRuns));
        return o;
    }

    // Writes the commands, ends the input and gives back every line the
    // helper wrote. Root serves directly; anyone else through the stand-in.
    std::string Serve(const std::string& commands, const std::vector<std::string>& env = {},
                      std::string* errors = nullptr) {
        // The whole batch is written before a reply is read. Batches must stay short, as replies
        // filling the output pipe while commands still wait to be written would stall both sides.
        // Closing the input is what ends a batch without QUIT.
        AgentRun run(Options(env));
        run.Write(commands);
        run.CloseInput();
        std::string out = run.ReadAll();
        EXPECT_EQ(run.Wait(), 0);
        if (errors)
            *errors = run.Errors();
        return out;
    }

    std::string W(const char* name) const { return (fWork / name).string(); }

    fs::path fRoot, fBin, fWork;
    int fRuns = 0;
};

} // namespace

// Commands are answered in the order sent and build on one another: 3 creates b, so 4 must fail on
// an existing destination; 8 moves b to c, so the later 9 finds nothing; 12 removes the tree that
// 7 made. The first carries context 9, so replies numbered by a counter would be noticed. The line
// without a sign and the stray reply get no answer.
TEST_F(Agent, AnswersEveryCommandExactly) {
    WriteFile(fWork / "a", "alpha");
    fs::create_directories(fWork / "tree/sub");
    WriteFile(fWork / "tree/sub/f", "deep");
    fs::create_symlink("sub/f", fWork / "tree/link");

    std::string a = W("a"), b = W("b"), c = W("c"), none = W("none");
    // The word after the script becomes $0, and printf writes each remaining argument followed by
    // a bar, so a, an empty one and b give "a||b|". The two echoes test that the program's output
    // and error streams are kept off the helper's.
    std::string script = "printf '%s|' \"$@\" > " + W("args") + "; echo +LEAK; echo -LEAK >&2";
    std::string in = "+EXISTS::9\n"
                     "+EXISTS:" +
                     a +
                     ":1\n"
                     "+EXISTS:" +
                     none +
                     ":2\n"
                     "+COPY:" +
                     a + ":" + b +
                     ":3\n"
                     "+COPY:" +
                     a + ":" + b +
                     ":4\n"
                     "+COPY:" +
                     none + ":" + c +
                     ":5\n"
                     "+COPY::" +
                     c +
                     ":6\n"
                     "+COPY:" +
                     W("tree") + ":" + W("tree2") +
                     ":7\n"
                     "+RENAME:" +
                     b + ":" + c +
                     ":8\n"
                     "+RENAME:" +
                     b + ":" + c +
                     ":9\n"
                     "+RENAME:" +
                     a + ":" +
                     ":10\n"
                     "+DELETE:/no/such/file:11\n"
                     "+DELETE:" +
                     W("tree2") +
                     ":12\n"
                     "+DELETE::13\n"
                     "+EXECUTE:/bin/sh:-c:" +
                     script +
                     ":sh:a::b:14\n"
                     "+EXECUTE:/no/such/program:15\n"
                     "+EXECUTE::16\n"
                     "+OPEN::17\n"
                     "+REBOOT::18\n"
                     "+FOO:x:19\n"
                     "zz\n"
                     "-EXISTS:OK:x:20\n"
                     "+QUIT::0\n"
                     "+EXISTS:" +
                     a + ":21\n";
    std::string errors;
    std::string out = Serve(in, {}, &errors);

    std::string expected =
        Reply("EXISTS:", false, "One or more parameters is empty", 9) +
        Reply("EXISTS:", true, "File or directory '" + a + "' exists", 1) +
        Reply("EXISTS:", false, "File or directory '" + none + "' does not exist", 2) +
        Reply("COPY:", true, "Copy '" + a + "' to '" + b + "' succeeded", 3) +
        Reply("COPY:", false, "Copy '" + a + "' to '" + b + "' failed", 4) +
        Reply("COPY:", false, "'" + none + "' does not exist", 5) +
        Reply("COPY:", false, "One or more parameters is empty", 6) +
        Reply("COPY:", true, "Copy '" + W("tree") + "' to '" + W("tree2") + "' succeeded", 7) +
        Reply("RENAME:", true, "Rename '" + b + "' to '" + c + "' succeeded", 8) +
        Reply("RENAME:", false, "'" + b + "' does not exist", 9) +
        Reply("RENAME:", false, "One or more parameters is empty", 10) +
        Reply("DELETE:", true, "Deleted '/no/such/file' or it did not exist", 11) +
        Reply("DELETE:", true, "Deleted '" + W("tree2") + "' or it did not exist", 12) +
        Reply("DELETE:", false, "One or more parameters is empty", 13) +
        Reply("EXECUTE:", true, "Launched '/bin/sh' successfully.", 14) +
        Reply("EXECUTE:", false, "Failed to launch '/no/such/program'", 15) +
        Reply("EXECUTE:", false, "One or more parameters is empty", 16) +
        Reply("OPEN:", false, "One or more parameters is empty", 17) +
        Reply("REBOOT:", true, "Reboot initiated successfully", 18) + "+QUIT::0\n";
    EXPECT_EQ(out, expected);

    EXPECT_EQ(ReadFile(fWork / "c"), "alpha");
    EXPECT_FALSE(fs::exists(fWork / "b"));
    EXPECT_FALSE(fs::exists(fWork / "tree2"));
    EXPECT_TRUE(fs::exists(fBin / "rebooted"));
    // The program got its arguments in order, the empty one included, and
    // its output went nowhere near the protocol.
    ASSERT_TRUE(Eventually(fWork / "args"));
    // The shell creates the file when it sets up the redirection, before printf has written, so
    // existing is not enough and up to a second more is allowed for the content.
    for (int i = 0; i < 100 && ReadFile(fWork / "args").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(fWork / "args"), "a||b|");
    // The helper logs the command itself, script and all, so LEAK does appear in the log. Only the
    // program's own output would have a line end right after it.
    EXPECT_EQ(errors.find("-LEAK\n"), std::string::npos);
    // The command after QUIT was never carried out.
    EXPECT_EQ(out.find(":21\n"), std::string::npos);
    EXPECT_NE(errors.find("> Exiting."), std::string::npos);
}

// The second command would copy a folder into itself and must fail without leaving a start behind.
// The third moves tree2 into tree, which is allowed as neither held the other, so what is checked
// under moved has been both copied and renamed.
TEST_F(Agent, CopiesTreesWithLinksAndRefusesLoops) {
    fs::create_directories(fWork / "tree/sub/deeper");
    WriteFile(fWork / "tree/sub/f", "deep");
    WriteFile(fWork / "tree/sub/deeper/g", "");
    fs::create_symlink("sub/f", fWork / "tree/link");
    fs::create_symlink("/no/where", fWork / "tree/dangling");
    // A mode that a newly created file would hardly get by default, so finding it on the copy
    // shows that it was carried over.
    fs::permissions(fWork / "tree/sub/f", fs::perms(0640));

    std::string t = W("tree"), t2 = W("tree2");
    std::string out = Serve("+COPY:" + t + ":" + t2 + ":1\n" +           //
                            "+COPY:" + t + ":" + t + "/sub/inside:2\n" + //
                            "+RENAME:" + t2 + ":" + t + "/sub/moved:3\n");
    EXPECT_EQ(
        out,
        Reply("COPY:", true, "Copy '" + t + "' to '" + t2 + "' succeeded", 1) +
            Reply("COPY:", false, "Copy '" + t + "' to '" + t + "/sub/inside' failed", 2) +
            Reply("RENAME:", true, "Rename '" + t2 + "' to '" + t + "/sub/moved' succeeded", 3) +
            "+QUIT::0\n");
    fs::path moved = fWork / "tree/sub/moved";
    EXPECT_EQ(ReadFile(moved / "sub/f"), "deep");
    EXPECT_TRUE(fs::exists(moved / "sub/deeper/g"));
    // The link's own text is compared, not what it leads to, so a copy that followed links would
    // fail here. For the dangling one exists would be no use, as it follows links and reports
    // false.
    EXPECT_EQ(fs::read_symlink(moved / "link"), "sub/f");
    EXPECT_EQ(fs::read_symlink(moved / "dangling"), "/no/where");
    EXPECT_EQ(fs::status(moved / "sub/f").permissions(), fs::perms(0640));
    EXPECT_FALSE(fs::exists(fWork / "tree/sub/inside"));
}

TEST_F(Agent, ExpandsTildeToTheAskingUsersHome) {
    passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // This test writes into the real home folder, so the name carries the process id to keep clear
    // of other files, and the copy is removed at the end.
    std::string name = ".tessellar-agent-test-" + std::to_string(getpid());
    fs::path home = pw->pw_dir;
    if (!fs::is_directory(home) || access(home.c_str(), W_OK) != 0)
        GTEST_SKIP() << "the home folder is not writable";
    WriteFile(fWork / "x", "x");
    std::string out = Serve("+COPY:" + W("x") + ":~/" + name + ":2\n");
    // The message shows the destination as it was sent.
    EXPECT_EQ(out, Reply("COPY:", true, "Copy '" + W("x") + "' to '~/" + name + "' succeeded", 2) +
                       "+QUIT::0\n");
    EXPECT_EQ(ReadFile(home / name), "x");
    fs::remove(home / name);
}

// JoinArguments turns the two names into a%3Ab%0Ac%25 and d%3Ae behind their folder, so the colons
// left bare are the ones between fields. EXISTS then asks for the target by its escaped name, and
// the file read at the end shows the copy went to the real one.
TEST_F(Agent, EscapedSeparatorsAndLineEndsNameTheFilesMeant) {
    // Names the plug-in escapes: a colon, a line end, a percent sign.
    const std::string source = W("a:b\nc%"), target = W("d:e");
    WriteFile(source, "s");
    std::string out = Serve("+COPY:" + Comm::JoinArguments({source, target}) + ":3\n" +
                            "+EXISTS:" + Comm::Escape(target) + ":4\n");
    EXPECT_EQ(out,
              "-COPY:OK:" + Comm::Escape("Copy '" + source + "' to '" + target + "' succeeded") +
                  ":3\n" + "-EXISTS:OK:" +
                  Comm::Escape("File or directory '" + target + "' exists") + ":4\n+QUIT::0\n");
    EXPECT_EQ(ReadFile(target), "s");
}

TEST_F(Agent, RefusesArgumentsThatSplitWrongly) {
    WriteFile(fWork / "keep", "k");
    // Each of these held a ":" inside a path: read as fields, they would name
    // other files than the sender meant.
    std::string out = Serve("+COPY:" + W("keep") + ":rel:" + W("x") + ":5\n" +   //
                            "+RENAME:" + W("keep") + ":rel:" + W("x") + ":6\n" + //
                            "+DELETE:" + W("keep") + ":x:7\n" +                  //
                            "+EXISTS:/:x:8\n" +                                  //
                            "+OPEN:/:x:9\n" +                                    //
                            "+EXISTS:10\n");
    // The first line splits into COPY, keep, rel, x and 5, one field more than two paths and a
    // context need, and the helper refuses instead of choosing. In the last line the 10 is the
    // last field and so the context, which leaves no path at all.
    EXPECT_EQ(out, Reply("COPY:", false, "Too many parameters", 5) +
                       Reply("RENAME:", false, "Too many parameters", 6) +
                       Reply("DELETE:", false, "Too many parameters", 7) +
                       Reply("EXISTS:", false, "Too many parameters", 8) +
                       Reply("OPEN:", false, "Too many parameters", 9) +
                       Reply("EXISTS:", false, "One or more parameters is empty", 10) +
                       "+QUIT::0\n");
    EXPECT_EQ(ReadFile(fWork / "keep"), "k");
    EXPECT_FALSE(fs::exists(fWork / "x"));
    EXPECT_FALSE(fs::exists("rel"));
}

TEST_F(Agent, DropsSetUserIdBitsAndNeverReplaces) {
    WriteFile(fWork / "suid", "s");
    // The mode is set after the content, as writing to a file can clear its set-user-id bit. 06755
    // holds both special bits, and the copy is expected with 0755; likewise 02775 becomes 0775 and
    // 04711 becomes 0711.
    fs::permissions(fWork / "suid", fs::perms(06755));
    fs::create_directory(fWork / "dir");
    fs::permissions(fWork / "dir", fs::perms(02775));
    WriteFile(fWork / "dir/inner", "i");
    fs::permissions(fWork / "dir/inner", fs::perms(04711));
    WriteFile(fWork / "taken", "taken");
    WriteFile(fWork / "moving", "m");
    fs::permissions(fWork / "moving", fs::perms(06700));
    // A folder renamed in place: its own bits and those of what it holds.
    fs::create_directories(fWork / "movingdir/sub");
    WriteFile(fWork / "movingdir/sub/tool", "t");
    fs::permissions(fWork / "movingdir/sub/tool", fs::perms(04755));
    fs::permissions(fWork / "movingdir/sub", fs::perms(02775));
    fs::create_symlink("sub/tool", fWork / "movingdir/link");

    std::string out =
        Serve("+COPY:" + W("suid") + ":" + W("copy") + ":1\n" + "+COPY:" + W("dir") + ":" +
              W("dircopy") + ":2\n" + "+RENAME:" + W("moving") + ":" + W("moved") + ":3\n" +
              "+COPY:" + W("suid") + ":" + W("taken") + ":4\n" + "+RENAME:" + W("suid") + ":" +
              W("taken") + ":5\n" + "+RENAME:" + W("movingdir") + ":" + W("moveddir") + ":6\n");
    EXPECT_EQ(
        out,
        Reply("COPY:", true, "Copy '" + W("suid") + "' to '" + W("copy") + "' succeeded", 1) +
            Reply("COPY:", true, "Copy '" + W("dir") + "' to '" + W("dircopy") + "' succeeded", 2) +
            Reply("RENAME:", true, "Rename '" + W("moving") + "' to '" + W("moved") + "' succeeded",
                  3) +
            Reply("COPY:", false, "Copy '" + W("suid") + "' to '" + W("taken") + "' failed", 4) +
            Reply("RENAME:", false, "Rename '" + W("suid") + "' to '" + W("taken") + "' failed",
                  5) +
            Reply("RENAME:", true,
                  "Rename '" + W("movingdir") + "' to '" + W("moveddir") + "' succeeded", 6) +
            "+QUIT::0\n");
    EXPECT_EQ(fs::status(fWork / "copy").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(fWork / "dircopy").permissions(), fs::perms(0775));
    EXPECT_EQ(fs::status(fWork / "dircopy/inner").permissions(), fs::perms(0711));
    EXPECT_EQ(fs::status(fWork / "moved").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(fWork / "moveddir/sub").permissions(), fs::perms(0775));
    EXPECT_EQ(fs::status(fWork / "moveddir/sub/tool").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::read_symlink(fWork / "moveddir/link"), "sub/tool");
    EXPECT_EQ(ReadFile(fWork / "taken"), "taken");
    EXPECT_EQ(ReadFile(fWork / "suid"), "s");
}

// Runs only as root, as an ordinary user cannot give a file away. A copy that ignored the owner
// would belong to root, so finding nobody's ids shows they were carried over. The reply is not
// examined; the stat afterwards would fail if no copy was made.
TEST_F(Agent, RootCopyKeepsTheSourceOwner) {
    if (!IsRoot())
        GTEST_SKIP() << "needs root";
    WriteFile(fWork / "theirs", "t");
    ASSERT_EQ(chown((fWork / "theirs").c_str(), kNobody, kNogroup), 0);
    Serve("+COPY:" + W("theirs") + ":" + W("copied") + ":1\n");
    struct stat st;
    ASSERT_EQ(stat((fWork / "copied").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);
}

TEST_F(Agent, OpensAsTheAskingUserInTheirSession) {
    // Root plays pkexec's child for nobody; anyone else opens for themselves.
    uid_t user = IsRoot() ? kNobody : getuid();
    gid_t group = IsRoot() ? kNogroup : getgid();
    fs::path runtime = fRoot / "run";
    fs::path session = runtime / std::to_string(user);
    fs::create_directories(session);
    fs::permissions(runtime, fs::perms(0755));
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string bus = (session / "bus").string();
    ASSERT_LT(bus.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, bus.c_str());
    // bind is enough to create the socket in the file system; nothing has to listen, as
    // FindSession looks only at its type and owner.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Folder and socket were created by the user running the test. FindSession compares the owner
    // with the asking user, so as root they must be handed to nobody first.
    ASSERT_EQ(lchown(session.c_str(), user, group), 0);
    ASSERT_EQ(lchown(bus.c_str(), user, group), 0);

    std::vector<std::string> env = {"TESSELLAR_AGENT_OPENER=" +
                                        (fBin / "opener-recorder.sh").string(),
                                    "TESSELLAR_AGENT_RUNTIME_ROOT=" + runtime.string()};
    // pkexec sets this variable to the id of the user who called it, so here it makes nobody the
    // asking user.
    if (IsRoot())
        env.push_back("PKEXEC_UID=" + std::to_string(user));
    std::string out = Serve("+OPEN:" + W("doc.txt") + ":1\n+OPEN:" + W("fail") + ":2\n", env);
    EXPECT_EQ(out, Reply("OPEN:", true, "Successfully opened '" + W("doc.txt") + "'", 1) +
                       Reply("OPEN:", false, "Failure opening '" + W("fail") + "'", 2) +
                       "+QUIT::0\n");
    std::string record = ReadFile(session / "opened");
    EXPECT_NE(record.find("uid=" + std::to_string(user) + " gid=" + std::to_string(group)),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("runtime=" + session.string() + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("bus=unix:path=" + bus + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("args=-- " + W("fail") + "\n"), std::string::npos) << record;

    // Without a session for that user nothing is opened.
    fs::remove(session / "opened");
    close(sock);
    fs::remove(bus);
    out = Serve("+OPEN:" + W("doc.txt") + ":3\n", env);
    EXPECT_EQ(out,
              Reply("OPEN:", false, "Failure opening '" + W("doc.txt") + "'", 3) + "+QUIT::0\n");
    EXPECT_FALSE(fs::exists(session / "opened"));
}

TEST_F(Agent, FailedRebootIsReported) {
    // /bin/false starts but exits with status 1, so the reply has to follow the exit status, not
    // merely the start.
    std::string out = Serve("+REBOOT::4\n", {"TESSELLAR_AGENT_REBOOT=/bin/false"});
    EXPECT_EQ(out, Reply("REBOOT:", false, "Failed to initiate reboot", 4) + "+QUIT::0\n");
}

TEST_F(Agent, EndOfInputAndAGoneReaderEndTheLoopCleanly) {
    {
        AgentRun run(Options());
        run.CloseInput();
        EXPECT_EQ(run.ReadAll(), "+QUIT::0\n");
        EXPECT_EQ(run.Wait(), 0);
    }
    {
        RunOptions o = Options();
        o.readerGone = true;
        AgentRun run(o);
        run.Write("+EXISTS:/:1\n+EXISTS:/:2\n+EXISTS:/:3\n");
        // Input stays open: only the failed reply may end the loop.
        EXPECT_EQ(run.Wait(), 0);
        std::string errors = run.Errors();
        EXPECT_NE(errors.find("> Exiting."), std::string::npos) << errors;
        // The loop ended at the first reply that could not be written.
        EXPECT_EQ(errors.find("' exists:2"), std::string::npos) << errors;
    }
}

TEST_F(Agent, UnprivilegedStartGoesThroughPkexec) {
    auto asUser = [this](const std::vector<std::string>& env) {
        RunOptions o = Options(env);
        o.asNobody = IsRoot();
        return o;
    };
    // Refused or failed authorisation: the plug-in hears CANCEL, and the
    // commands it wrote meanwhile are never carried out.
    for (const char* mode : {"refuse", "fail"}) {
        AgentRun run(asUser({std::string("AGENT_PKEXEC_STANDIN=") + mode}));
        run.Write("+COPY:/etc/hostname:" + W("stolen") + ":1\n");
        EXPECT_EQ(run.ReadAll(), "+CANCEL::0\n") << mode;
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_FALSE(fs::exists(fWork / "stolen"));
    }
    {
        AgentRun run(asUser({"TESSELLAR_AGENT_PKEXEC=/no/such/pkexec"}));
        EXPECT_EQ(run.ReadAll(), "+CANCEL::0\n");
        EXPECT_EQ(run.Wait(), 0);
    }
    // Authorised: the child serves the commands already written on the same
    // pipes, with no second start.
    {
        WriteFile(fWork / "mine", "m");
        AgentRun run(asUser({"AGENT_PKEXEC_STANDIN=run"}));
        run.Write("+COPY:" + W("mine") + ":" + W("theirs") + ":1\n+EXISTS:" + W("theirs") + ":2\n");
        run.CloseInput();
        EXPECT_EQ(
            run.ReadAll(),
            Reply("COPY:", true, "Copy '" + W("mine") + "' to '" + W("theirs") + "' succeeded", 1) +
                Reply("EXISTS:", true, "File or directory '" + W("theirs") + "' exists", 2) +
                "+QUIT::0\n");
        EXPECT_EQ(run.Wait(), 0);
        // Two processes: the one the plug-in started and pkexec's child.
        std::string errors = run.Errors();
        size_t first = errors.find("> Testing: ");
        ASSERT_NE(first, std::string::npos);
        EXPECT_NE(errors.find("> Testing: ", first + 1), std::string::npos) << errors;
    }
}

TEST_F(Agent, PkexecGetsOnlyTheDisplayAddresses) {
    fs::path record = fWork / "pkexec-environment";
    RunOptions o = Options({"AGENT_PKEXEC_STANDIN=record", "AGENT_PKEXEC_RECORD=" + record.string(),
                            "DISPLAY=:42", "XAUTHORITY=/x/.Xauthority", "BROWSER_SECRET=kept"});
    o.asNobody = IsRoot();
    AgentRun run(o);
    EXPECT_EQ(run.ReadAll(), "+CANCEL::0\n");
    EXPECT_EQ(run.Wait(), 0);
    std::string env = ReadFile(record);
    EXPECT_NE(env.find("DISPLAY=:42\n"), std::string::npos) << env;
    EXPECT_NE(env.find("XAUTHORITY=/x/.Xauthority\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("BROWSER_SECRET"), std::string::npos) << env;
    EXPECT_EQ(env.find("TESSELLAR_AGENT_PKEXEC"), std::string::npos) << env;
}

TEST_F(Agent, ServesOnlyThroughAPipeAndUnderPkexec) {
    {
        RunOptions o = Options();
        o.inputIsPipe = false;
        AgentRun run(o);
        EXPECT_EQ(run.ReadAll(), "");
        EXPECT_EQ(run.Wait(), 0);
    }
    {
        // Asked to serve without pkexec by a user: nothing happens.
        RunOptions o = Options();
        o.asNobody = IsRoot();
        o.arguments = {"--serve"};
        AgentRun run(o);
        run.Write("+EXISTS:/:1\n");
        run.CloseInput();
        EXPECT_EQ(run.ReadAll(), "");
        EXPECT_EQ(run.Wait(), 0);
    }
    {
        // "-t" repairs nothing: nothing is ever set-user-id.
        RunOptions o = Options();
        o.arguments = {"-t"};
        AgentRun run(o);
        EXPECT_EQ(run.ReadAll(), "");
        EXPECT_EQ(run.Wait(), 0);
        std::string errors = run.Errors();
        EXPECT_NE(errors.find("> Got -t flag!"), std::string::npos) << errors;
        EXPECT_NE(errors.find("> Testing: " + (fBin / "agent").string()), std::string::npos);
    }
}

// Checks the program without the test hooks, which as an ordinary user would reach for the real
// privilege prompt, hence the root condition. The input stays open, so the QUIT command has to end
// the loop.
TEST_F(Agent, ShippedHelperServesAsRoot) {
    if (!IsRoot())
        GTEST_SKIP() << "needs root";
    RunOptions o = Options();
    o.program = (fBin / "PelmoInstallerAgent").string();
    AgentRun run(o);
    run.Write("+EXISTS:/:1\n+QUIT::0\n");
    EXPECT_EQ(run.ReadAll(),
              Reply("EXISTS:", true, "File or directory '/' exists", 1) + "+QUIT::0\n");
    EXPECT_EQ(run.Wait(), 0);
    std::string errors = run.Errors();
    EXPECT_NE(errors.find("Effective UID: 0\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("> Process is Root"), std::string::npos) << errors;
}

TEST_F(Agent, MovesAcrossFileSystemsAndRefusesSpecialFiles) {
    ASSERT_EQ(mkfifo((fWork / "fifo").c_str(), 0644), 0);
    // The second pipe sits inside a folder, which would otherwise copy without trouble; one entry
    // that cannot be copied must fail the whole tree and leave no dircopy behind.
    fs::create_directory(fWork / "withfifo");
    ASSERT_EQ(mkfifo((fWork / "withfifo/fifo").c_str(), 0644), 0);
    // Opening a pipe to copy it would wait for a writer forever.
    std::string out = Serve("+COPY:" + W("fifo") + ":" + W("fifocopy") + ":1\n" +
                            "+COPY:" + W("withfifo") + ":" + W("dircopy") + ":2\n");
    EXPECT_EQ(out, Reply("COPY:", false,
                         "Copy '" + W("fifo") + "' to '" + W("fifocopy") + "' failed", 1) +
                       Reply("COPY:", false,
                             "Copy '" + W("withfifo") + "' to '" + W("dircopy") + "' failed", 2) +
                       "+QUIT::0\n");
    EXPECT_FALSE(fs::exists(fWork / "fifocopy"));
    EXPECT_FALSE(fs::exists(fWork / "dircopy"));

    // A rename into another file system copies, then removes the source.
    fs::path other = "/dev/shm";
    struct stat a, b;
    // Equal device numbers mean one file system, where a plain rename would do and the copying
    // path would not be exercised. The pipe checks above have run by then, skipped or not.
    if (stat(other.c_str(), &a) != 0 || stat(fWork.c_str(), &b) != 0 || a.st_dev == b.st_dev ||
        access(other.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    fs::create_directories(fWork / "tomove/sub");
    WriteFile(fWork / "tomove/sub/f", "far");
    fs::permissions(fWork / "tomove/sub/f", fs::perms(04755));
    // Lies outside the test's own folder, which TearDown removes, so it carries the process id and
    // is deleted at the end.
    std::string target = (other / ("agent-test-" + std::to_string(getpid()))).string();
    out = Serve("+RENAME:" + W("tomove") + ":" + target + ":3\n");
    EXPECT_EQ(out, Reply("RENAME:", true,
                         "Rename '" + W("tomove") + "' to '" + target + "' succeeded", 3) +
                       "+QUIT::0\n");
    EXPECT_FALSE(fs::exists(fWork / "tomove"));
    EXPECT_EQ(ReadFile(target + "/sub/f"), "far");
    EXPECT_EQ(fs::status(target + "/sub/f").permissions(), fs::perms(0755));
    fs::remove_all(target);
}
