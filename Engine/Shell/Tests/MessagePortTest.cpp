// Message ports between processes: the folder's mode, packets from a child
// process, the dock message's shape, refused peers and missing ports.
#include <gtest/gtest.h>

#include "ZepMessagePort.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Exercises message ports over Unix sockets, with forked children as senders and this process as
// the receiver. The fixture gives each test its own XDG_RUNTIME_DIR and puts the old setting back
// afterwards. The tests that receive create the port first, let the child send and exit, and then
// turn the main context until the packets or the question about the peer's pid show up in what the
// callbacks recorded.
class MessagePortTest : public ::testing::Test {
protected:
    void SetUp() override {
        fRuntime = g_dir_make_tmp("run-XXXXXX", nullptr);
        ASSERT_NE(fRuntime, nullptr);
        const char* old = getenv("XDG_RUNTIME_DIR");
        fOld = old ? old : "";
        setenv("XDG_RUNTIME_DIR", fRuntime, 1);
    }
    void TearDown() override {
        std::string folder = std::string(fRuntime) + "/tessellar";
        // g_rmdir removes only an empty folder, so the inner one has to go first.
        g_rmdir(folder.c_str());
        g_rmdir(fRuntime);
        g_free(fRuntime);
        if (fOld.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", fOld.c_str(), 1);
    }

    // A child process sends the packets and ends; the parent reaps it.
    void SendFromChild(const ZFString& name, int32_t id, std::vector<uint8_t> data) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so it does not run the exit handlers it inherited or the
        // rest of the test; its exit status carries the send's result.
        if (child == 0)
            _exit(ZepSendPortMessage(name, id, data) ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        fLastChild = child;
    }

    char* fRuntime = nullptr;
    std::string fOld;
    pid_t fLastChild = 0;
};

TEST_F(MessagePortTest, FolderIsPrivate) {
    std::string folder = ZepMessagePortFolder().c_str();
    // SetUp made only the runtime folder, so the call above must have created the subfolder.
    ASSERT_EQ(folder, std::string(fRuntime) + "/tessellar");
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    chmod(folder.c_str(), 0755);
    EXPECT_FALSE(ZepMessagePortFolder().empty());
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a looser folder is tightened";
}

TEST_F(MessagePortTest, DockMessagesTravelBetweenProcesses) {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> got;
    // The port exists before the fork, so the child finds a listener at once; its packets wait
    // until the parent iterates below, after the child has ended.
    auto port = ZepMessagePort::Create(
        ZepWidgetPortName(getpid()),
        [&](int32_t id, const std::vector<uint8_t>& data) { got.emplace_back(id, data); });
    ASSERT_TRUE(port);
    pid_t me = getpid();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = ZepAppControllerSendPortMessage(kZepPortMessageDockState, me, kZepDockClosed, 0);
        // The middle packet is no dock message: it shows that another id reaches the handler in
        // order and with its bytes unchanged.
        ok = ok && ZepSendPortMessage(ZepWidgetPortName(me), 9, {1, 2, 3});
        ok = ok && ZepAppControllerSendPortMessage(kZepPortMessageDockState, me, kZepDockOpen, 0);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    while (got.size() < 3)
        g_main_context_iteration(nullptr, TRUE);

    uint32_t word0 = 99;
    ASSERT_TRUE(ZepParseDockMessage(got[0].first, got[0].second, word0));
    EXPECT_EQ(word0, uint32_t(kZepDockClosed));
    EXPECT_FALSE(ZepParseDockMessage(got[1].first, got[1].second, word0));
    EXPECT_EQ(got[1].second, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(ZepParseDockMessage(got[2].first, got[2].second, word0));
    EXPECT_EQ(word0, uint32_t(kZepDockOpen));
}

TEST_F(MessagePortTest, DockMessageShape) {
    // Starts at 7 so that the 0 read from eight zero bytes proves the parser wrote it; id 1 with 7
    // or 9 bytes and id 2 with 8 are refused.
    uint32_t word0 = 7;
    std::vector<uint8_t> eight(8, 0), seven(7, 0), nine(9, 0);
    EXPECT_TRUE(ZepParseDockMessage(1, eight, word0));
    EXPECT_EQ(word0, 0u);
    EXPECT_FALSE(ZepParseDockMessage(1, seven, word0));
    EXPECT_FALSE(ZepParseDockMessage(1, nine, word0));
    EXPECT_FALSE(ZepParseDockMessage(2, eight, word0));
}

TEST_F(MessagePortTest, RefusedPeersAreNotHeard) {
    int received = 0;
    std::vector<pid_t> asked;
    // A widget process hears only its engine: here, a pid no child has.
    auto port = ZepMessagePort::Create(
        ZFString("Zephyrantine-test"), [&](int32_t, const std::vector<uint8_t>&) { ++received; },
        [&](pid_t pid) {
            asked.push_back(pid);
            // getppid() is the test process's own parent, while the sender is its child, so the
            // answer is false here.
            return pid == getppid();
        });
    ASSERT_TRUE(port);
    SendFromChild(ZFString("Zephyrantine-test"), 1, std::vector<uint8_t>(8, 0));
    while (asked.empty())
        g_main_context_iteration(nullptr, TRUE);
    // The peer has been asked about by now; draining what is still ready gives a wrongly accepted
    // packet the chance to be counted.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(asked[0], fLastChild);
    EXPECT_EQ(received, 0);
}

TEST_F(MessagePortTest, MissingPortsAndBadNamesSendNothing) {
    EXPECT_FALSE(ZepSendPortMessage(ZFString("Zephyrantine-1"), 1, std::vector<uint8_t>(8, 0)));
    EXPECT_FALSE(ZepAppControllerSendPortMessage(1, 0, 0, 0)) << "no engine port";
    EXPECT_FALSE(ZepSendPortMessage(ZFString("../escape"), 1, {}));
    EXPECT_FALSE(ZepMessagePort::Create(ZFString("a/b"), {}));
    // A port that ended leaves no socket behind; a new one takes the name.
    {
        auto port = ZepMessagePort::Create(ZFString(kZepEnginePortName), {});
        ASSERT_TRUE(port);
        EXPECT_TRUE(g_file_test(port->GetPath().c_str(), G_FILE_TEST_EXISTS));
    }
    // The port went out of scope above, so a send to the engine's name must fail again.
    EXPECT_FALSE(ZepAppControllerSendPortMessage(1, 0, 0, 0));
}

TEST_F(MessagePortTest, ALivePortKeepsItsNameAndALeftOverSocketIsReplaced) {
    int heard = 0;
    auto port = ZepMessagePort::Create(ZFString(kZepEnginePortName),
                                       [&](int32_t, const std::vector<uint8_t>&) { ++heard; });
    ASSERT_TRUE(port);
    // A second owner of the name would leave the first deaf.
    EXPECT_FALSE(ZepMessagePort::Create(ZFString(kZepEnginePortName), {}));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    SendFromChild(ZFString(kZepEnginePortName), 1, std::vector<uint8_t>(8, 0));
    while (heard == 0)
        g_main_context_iteration(nullptr, TRUE);
    // The path is copied first, because reset destroys the port that knows it.
    std::string path = port->GetPath().c_str();
    port.reset();

    // A socket whose process ended without removing it.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Closing the descriptor leaves the bound file on disk, so the path exists with nobody
    // listening; Create must tell this from the live port it refused to replace above.
    close(fd);
    auto again = ZepMessagePort::Create(ZFString(kZepEnginePortName), {});
    EXPECT_TRUE(again);
}

} // namespace
