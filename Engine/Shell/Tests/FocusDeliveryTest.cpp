// The engine's coalescing notifications reach a widget process only while
// one of its windows has the focus: a real window on the test display takes
// and loses it, and the notifications come over the session bus.
#include <gtest/gtest.h>

#include "ZepFocusWatch.h"
#include "BusTestSupport.h"
#include "ZepNotifications.h"

#include <gtk/gtk.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <class Test> bool Spin(Test test, double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!test() && Clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (!test())
            g_usleep(5000);
    }
    return test();
}

TEST(FocusDeliveryTest, KeptWhileNoWindowHasTheFocusAndTheLastFlushedWhenOneTakesIt) {
    if (!gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "no display";
    GDBusConnection* receiverBus = NewConnection();
    GDBusConnection* senderBus = NewConnection();
    if (!receiverBus || !senderBus)
        GTEST_SKIP() << "no session bus";

    // The sender is this process on its own connection, as the engine is for
    // a widget process.
    ZepNotificationReceiver receiver(receiverBus, [](pid_t pid) { return pid == getpid(); });
    std::vector<std::string> told;
    int focused = 0;
    receiver.Observe("9kZC8", [&](const ZepNotifyInfo& info) {
        told.push_back(ZepNotifyText(info, kZepKeyTellWidgetMessage));
    });
    receiver.Observe("9kZC3", [&](const ZepNotifyInfo&) { ++focused; });
    ZepFocusWatch watch([&](bool active) { receiver.SetActive(active); });
    receiver.SetActive(watch.IsActive());
    ASSERT_FALSE(watch.IsActive());

    auto tell = [&](const char* message, bool immediate) {
        ASSERT_TRUE(ZepPostNotification(
            senderBus, "9kZC8",
            {{kZepKeyProcessID, int32_t(-1)}, {kZepKeyTellWidgetMessage, std::string(message)}},
            immediate));
    };
    // A marker sent immediately after the others: once it is here, so are they.
    auto marker = [&] {
        int before = focused;
        ASSERT_TRUE(
            ZepPostNotification(senderBus, "9kZC3", {{kZepKeyProcessID, int32_t(-1)}}, true));
        ASSERT_TRUE(Spin([&] { return focused > before; }, 10));
    };

    tell("one", false);
    tell("two", false);
    tell("now", true);
    marker();
    EXPECT_EQ(told, (std::vector<std::string>{"now"}));
    EXPECT_EQ(receiver.PendingCount(), 1u);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 80, 60);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(Spin([&] { return watch.IsActive(); }, 10)) << "the window never took the focus";
    EXPECT_EQ(told, (std::vector<std::string>{"now", "two"}));
    EXPECT_EQ(receiver.PendingCount(), 0u);

    // With the focus, nothing waits.
    tell("three", false);
    marker();
    EXPECT_EQ(told.back(), "three");

    // Without a window there is no focus; messages wait again.
    gtk_widget_destroy(window);
    ASSERT_TRUE(Spin([&] { return !watch.IsActive(); }, 10));
    tell("four", false);
    marker();
    EXPECT_EQ(told.back(), "three");
    EXPECT_EQ(receiver.PendingCount(), 1u);

    g_object_unref(senderBus);
    g_object_unref(receiverBus);
}

} // namespace
