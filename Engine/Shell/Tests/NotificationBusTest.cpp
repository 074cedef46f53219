// Notifications on a private session bus: payloads both ways, the target
// filter, immediate and coalesced delivery with the flush on focus, and
// senders checked against the task list, one of them another process.
#include <gtest/gtest.h>

#include "ZepNotifications.h"
#include "BusTestSupport.h"

#include <gio/gio.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Tests notifications from the payload up to delivery between processes. The first tests need no
// bus: they convert a payload to a GVariant and back, filter by target, and call Receive directly
// to check holding and coalescing. The bus tests post on one connection and observe on another,
// with a predicate that records the pids it is asked about and decides whether they are accepted.
// For a foreign sender the test binary starts itself again, filtered to the one test that posts
// and then waits on its input.
TEST(NotifyInfoTest, ValuesSurviveTheBusForm) {
    ZepNotifyInfo info{{kZepKeyProcessID, int32_t(-1)},
                       {kZepKeyVisible, true},
                       {kZepKeyTellWidgetMessage, std::string("hello")},
                       {kZepKeyVitality, std::vector<uint8_t>{'a', 0, 'b', 0}},
                       {"9kZC7", std::vector<double>{10.5, 20}}};
    // ref_sink takes ownership of a floating variant; the unref comes before the comparison, so
    // back must hold its own copies.
    GVariant* v = g_variant_ref_sink(ZepNotifyInfoToVariant(info));
    ZepNotifyInfo back = ZepNotifyInfoFromVariant(v);
    g_variant_unref(v);
    EXPECT_EQ(back, info);
    EXPECT_EQ(ZepNotifyInt(back, kZepKeyProcessID), -1);
    EXPECT_TRUE(ZepNotifyBool(back, kZepKeyVisible));
    EXPECT_EQ(ZepNotifyText(back, kZepKeyTellWidgetMessage), "hello");
    // Missing and mistyped values read as 0, false, empty.
    EXPECT_EQ(ZepNotifyInt(back, kZepKeyTellWidgetMessage), 0);
    EXPECT_FALSE(ZepNotifyBool(back, "none"));
    EXPECT_EQ(ZepNotifyText(back, kZepKeyProcessID), "");
}

TEST(NotifyInfoTest, TargetFilter) {
    // Seen from process 77, target -1 reaches everyone and 77 is a direct hit, while 78, 0 and a
    // payload without the key are refused.
    struct Case {
        bool hasTarget;
        int32_t target;
        bool taken;
    } cases[] = {
        {true, -1, true}, {true, 77, true}, {true, 78, false}, {false, 0, false}, {true, 0, false}};
    for (const Case& c : cases) {
        ZepNotifyInfo info;
        if (c.hasTarget)
            info[kZepKeyProcessID] = c.target;
        EXPECT_EQ(ZepNotifyIsForProcess(info, 77), c.taken) << c.target;
    }
}

TEST(NotifyDeliveryTest, InactiveReceiverKeepsTheLastOfEachNameUntilFocus) {
    // There is no bus here: Receive is handed the sender's pid directly, and the predicate accepts
    // only pid 10.
    ZepNotificationReceiver receiver(nullptr, [](pid_t pid) { return pid == 10; });
    std::vector<std::string> got;
    auto record = [&](const char* name) {
        return [&got, name](const ZepNotifyInfo& info) {
            got.push_back(std::string(name) + ":" + ZepNotifyText(info, kZepKeyTellWidgetMessage));
        };
    };
    receiver.Observe("9kZC8", record("tell"));
    receiver.Observe("9kZC9", record("login"));
    receiver.Observe("9kZC1", record("reveal"), true);
    receiver.Observe("9kZC2", record("close"));

    receiver.SetActive(false);
    receiver.Receive(10, "9kZC8", {{kZepKeyTellWidgetMessage, std::string("one")}}, false);
    receiver.Receive(10, "9kZC9", {}, false);
    receiver.Receive(10, "9kZC8", {{kZepKeyTellWidgetMessage, std::string("two")}}, false);
    receiver.Receive(10, "9kZC1", {}, false); // registered immediate
    receiver.Receive(10, "9kZC2", {}, true);  // sent immediate
    receiver.Receive(11, "9kZC8", {{kZepKeyTellWidgetMessage, std::string("x")}}, true);
    receiver.Receive(10, "unknown", {}, true);
    EXPECT_EQ(got, (std::vector<std::string>{"reveal:", "close:"}));
    // Two names are held: "two" replaced "one", and neither pid 11 nor the name without an
    // observer added anything.
    EXPECT_EQ(receiver.PendingCount(), 2u);

    got.clear();
    receiver.SetActive(true);
    // The order follows the last arrival: "one" came before the login, but "two" came after it, so
    // login is delivered first.
    EXPECT_EQ(got, (std::vector<std::string>{"login:", "tell:two"}));
    EXPECT_EQ(receiver.PendingCount(), 0u);
    receiver.Receive(10, "9kZC8", {{kZepKeyTellWidgetMessage, std::string("now")}}, false);
    EXPECT_EQ(got.back(), "tell:now");
}

class NotifyBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        fReceiverBus = NewConnection();
        fSenderBus = NewConnection();
        if (!fReceiverBus || !fSenderBus)
            GTEST_SKIP() << "no session bus";
    }
    // googletest runs TearDown even after a skip in SetUp, so either connection may still be null.
    void TearDown() override {
        if (fSenderBus)
            g_object_unref(fSenderBus);
        if (fReceiverBus)
            g_object_unref(fReceiverBus);
    }

    GDBusConnection* fReceiverBus = nullptr;
    GDBusConnection* fSenderBus = nullptr;
};

TEST_F(NotifyBusTest, DeliveredWithPayloadFromAnAcceptedSender) {
    std::vector<pid_t> asked;
    std::set<pid_t> tasks{getpid()};
    ZepNotificationReceiver receiver(fReceiverBus, [&](pid_t pid) {
        asked.push_back(pid);
        return tasks.count(pid) > 0;
    });
    std::vector<ZepNotifyInfo> got;
    receiver.Observe("9kZW7", [&](const ZepNotifyInfo& info) { got.push_back(info); });
    // Syncing after Observe and before the post lets the subscription reach the bus first; a
    // message posted earlier could be missed.
    SyncWithBus(fReceiverBus);
    ZepNotifyInfo sent{{kZepKeyProcessID, int32_t(getpid())},
                       {kZepKeyVitality, std::vector<uint8_t>{'u', 'p', 0, 0}}};
    ASSERT_TRUE(ZepPostNotification(fSenderBus, "9kZW7", sent, true));
    g_dbus_connection_flush_sync(fSenderBus, nullptr, nullptr);
    ASSERT_TRUE(IterateUntil([&] { return !got.empty(); }, 60));
    EXPECT_EQ(got[0], sent);
    EXPECT_EQ(asked.back(), getpid());

    // Out of the task list: asked, refused, not delivered.
    tasks.clear();
    // A refused message leaves no trace in got, so the test waits on asked, which must start
    // empty.
    asked.clear();
    ASSERT_TRUE(ZepPostNotification(fSenderBus, "9kZW7", sent, true));
    g_dbus_connection_flush_sync(fSenderBus, nullptr, nullptr);
    ASSERT_TRUE(IterateUntil([&] { return !asked.empty(); }, 60));
    EXPECT_EQ(got.size(), 1u);
}

// Runs as the child of SenderInAnotherProcess: posts once, then waits for its
// parent to close its input, so that the bus can still name its process.
TEST(NotifyChild, PostAndWait) {
    if (!getenv("TESSELLAR_NOTIFY_CHILD"))
        GTEST_SKIP() << "runs only as a child";
    GDBusConnection* bus = NewConnection();
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(ZepPostNotification(
        bus, "9kZW8", {{kZepKeyProcessID, int32_t(getpid())}, {kZepKeyVisible, true}}, true));
    // A report that claims to come from another process (its parent).
    ASSERT_TRUE(ZepPostNotification(
        bus, "9kZW7", {{kZepKeyProcessID, int32_t(getppid())}, {kZepKeyVisible, false}}, true));
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    g_object_unref(bus);
}

TEST_F(NotifyBusTest, SenderInAnotherProcessIsCheckedByItsPid) {
    for (bool listed : {true, false}) {
        std::vector<pid_t> asked;
        // The predicate reads this by reference; it is set after the spawn but before the loop
        // that dispatches messages is turned, so the check compares against the real pid.
        pid_t child = 0;
        ZepNotificationReceiver receiver(fReceiverBus, [&](pid_t pid) {
            asked.push_back(pid);
            return listed && pid == child;
        });
        std::vector<ZepNotifyInfo> got;
        receiver.Observe("9kZW8", [&](const ZepNotifyInfo& info) { got.push_back(info); });
        std::vector<std::pair<ZepNotifyInfo, pid_t>> claimed;
        receiver.ObserveWithSender("9kZW7", [&](const ZepNotifyInfo& info, pid_t sender) {
            claimed.emplace_back(info, sender);
        });
        SyncWithBus(fReceiverBus);

        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        ASSERT_GT(n, 0);
        // readlink does not terminate its result, hence the byte kept free above and the zero set
        // here.
        self[n] = 0;
        char filter[] = "--gtest_filter=NotifyChild.PostAndWait";
        char* argv[] = {self, filter, nullptr};
        // The variable goes into a copy of the environment, so this process's own is unchanged and
        // its NotifyChild test still skips.
        gchar** env = g_environ_setenv(g_get_environ(), "TESSELLAR_NOTIFY_CHILD", "1", TRUE);
        int input = -1;
        GPid pid = 0;
        // The do-not-reap flag leaves the child's exit status for waitpid below; only the child's
        // input is piped.
        ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                             nullptr, &pid, &input, nullptr, nullptr, nullptr));
        g_strfreev(env);
        child = pid;
        // Both posts must be judged before the checks; in the refused run the predicate's calls
        // are the only sign that they arrived.
        ASSERT_TRUE(IterateUntil([&] { return asked.size() >= 2; }, 60));
        EXPECT_EQ(asked[0], child);
        EXPECT_EQ(asked[1], child) << "the claimed process was believed";
        if (listed) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(ZepNotifyInt(got[0], kZepKeyProcessID), child);
            EXPECT_TRUE(ZepNotifyBool(got[0], kZepKeyVisible));
            // The handler hears the sender the bus names, whatever the payload says.
            ASSERT_EQ(claimed.size(), 1u);
            // getpid() here is what the child sent as getppid(): the payload names this process
            // while the sender argument names the child.
            EXPECT_EQ(ZepNotifyInt(claimed[0].first, kZepKeyProcessID), getpid());
            EXPECT_EQ(claimed[0].second, child);
        } else {
            EXPECT_TRUE(got.empty());
            EXPECT_TRUE(claimed.empty());
        }
        // This ends the child's read loop; waiting first would leave both processes blocked on
        // each other.
        close(input);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace
