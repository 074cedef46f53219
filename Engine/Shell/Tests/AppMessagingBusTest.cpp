// The senders' payloads, the tell-widget lookup, and the scripting commands
// as D-Bus methods, on a private session bus.
#include <gtest/gtest.h>

#include "ZepAppMessaging.h"
#include "BusTestSupport.h"
#include "ZepPanel.h"
#include "ZepPlatformPaths.h"

#include <gio/gio.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two connections of this process play the two ends: fEngineBus sends and serves the scripting
// methods, fListenBus receives and makes most of the calls. What arrives is filed in fGot in order
// of arrival, which lets the tests compare by index.
class AppMessagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        fEngineBus = NewConnection();
        fListenBus = NewConnection();
        // TearDown runs after a skip too, which is why it tests both connections for null.
        if (!fEngineBus || !fListenBus)
            GTEST_SKIP() << "no session bus";
        // Both connections belong to this process, so a filter that accepts its own process id
        // lets the tests' notifications through.
        fReceiver = std::make_unique<ZepNotificationReceiver>(
            fListenBus, [](pid_t pid) { return pid == getpid(); });
        for (const char* name : {kZepNoteTellWidget, kZepNoteLoginChanged, kZepNoteRefreshCookies,
                                 kZepNoteSetBCookie, kZepNoteLoginRequest, kZepNoteLogoutRequest,
                                 kZepNoteSetVitality, kZepNoteVisibilityChanged,
                                 kZepNoteAlertShowing, kZepNoteAlertNotShowing, kZepNoteClose})
            fReceiver->Observe(
                name, [this, name](const ZepNotifyInfo& info) { fGot.emplace_back(name, info); });
        // The subscriptions must have reached the bus before a test sends, or its first
        // notifications would be missed.
        SyncWithBus(fListenBus);
    }
    void TearDown() override {
        // The receiver was built on fListenBus and its handlers write to fGot, so it goes before
        // the connection is released.
        fReceiver.reset();
        if (fListenBus)
            g_object_unref(fListenBus);
        if (fEngineBus)
            g_object_unref(fEngineBus);
    }
    // Whether `count` notifications arrived in time.
    bool WaitFor(size_t count) {
        // Pushes out what the sending connection still has queued before the wait starts. More
        // arrivals than asked for also count as success, so a test that needs an exact number
        // checks the size itself.
        g_dbus_connection_flush_sync(fEngineBus, nullptr, nullptr);
        return IterateUntil([&] { return fGot.size() >= count; }, 60);
    }
    GVariant* Call(const char* method, GVariant* args) {
        // Addresses the engine side by its unique name, so no well-known name has to be owned. The
        // call blocks its thread while the service answers from the main loop, so it must run on a
        // helper thread. An error comes back as null; a reply belongs to the caller.
        return g_dbus_connection_call_sync(fListenBus,
                                           g_dbus_connection_get_unique_name(fEngineBus),
                                           kZepEngineObjectPath, kZepEngineInterface, method, args,
                                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    }

    GDBusConnection* fEngineBus = nullptr;
    GDBusConnection* fListenBus = nullptr;
    std::unique_ptr<ZepNotificationReceiver> fReceiver;
    std::vector<std::pair<std::string, ZepNotifyInfo>> fGot;
};

TEST_F(AppMessagingTest, SendersCarryTheirPayloads) {
    ZepAppMessenger messenger(fEngineBus);
    // Names the listening connection as the engine, so messages addressed to the engine and
    // broadcasts end up in the same receiver.
    messenger.SetEngineName(g_dbus_connection_get_unique_name(fListenBus));
    int32_t self = getpid();
    ASSERT_TRUE(messenger.SetAlertShowing(true));
    ASSERT_TRUE(messenger.SetAlertShowing(false));
    ASSERT_TRUE(messenger.NotifyLoginChanged());
    ASSERT_TRUE(messenger.NotifyRefreshCookies());
    ASSERT_TRUE(messenger.SetBCookie("B=abc; domain=.example.com"));
    ASSERT_TRUE(messenger.RequestLogin("/w/Clock.widget", "us"));
    ASSERT_TRUE(messenger.RequestLogout("/w/Clock.widget"));
    ASSERT_TRUE(messenger.SetVitality("<dock/>", "fade"));
    ASSERT_TRUE(messenger.VisibilityChanged(true));
    ASSERT_TRUE(messenger.TellWidgetProcess(42, "hello"));
    ASSERT_TRUE(messenger.SendToChild(kZepNoteClose, 43));
    // Eleven is the number of sends above; the rows of want and names below follow the same order.
    ASSERT_TRUE(WaitFor(11)) << fGot.size() << " arrived";

    // The two alert notifications carry nothing. The vitality bytes are the two texts, each closed
    // by a zero: "<dock/>" takes 7 + 1 and "fade" 4 + 1, 13 bytes together.
    std::vector<ZepNotifyInfo> want = {
        {},
        {},
        {{kZepKeyProcessID, int32_t(-1)}, {"token", std::string()}},
        {{kZepKeyProcessID, int32_t(-1)}},
        {{kZepKeyCookie, std::string("B=abc; domain=.example.com")}},
        {{kZepKeyWidgetPath, std::string("/w/Clock.widget")}, {kZepKeyLoginDB, std::string("us")}},
        {{kZepKeyWidgetPath, std::string("/w/Clock.widget")}},
        {{kZepKeyProcessID, self},
         {kZepKeyVitality,
          std::vector<uint8_t>{'<', 'd', 'o', 'c', 'k', '/', '>', 0, 'f', 'a', 'd', 'e', 0}}},
        {{kZepKeyProcessID, self}, {kZepKeyVisible, true}},
        {{kZepKeyProcessID, int32_t(42)}, {kZepKeyTellWidgetMessage, std::string("hello")}},
        {{kZepKeyProcessID, int32_t(43)}},
    };
    std::vector<std::string> names = {kZepNoteAlertShowing,
                                      kZepNoteAlertNotShowing,
                                      kZepNoteLoginChanged,
                                      kZepNoteRefreshCookies,
                                      kZepNoteSetBCookie,
                                      kZepNoteLoginRequest,
                                      kZepNoteLogoutRequest,
                                      kZepNoteSetVitality,
                                      kZepNoteVisibilityChanged,
                                      kZepNoteTellWidget,
                                      kZepNoteClose};
    // Must stop the test on a mismatch, because the loop indexes fGot by the size of want.
    ASSERT_EQ(fGot.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(fGot[i].first, names[i]);
        EXPECT_EQ(fGot[i].second, want[i]) << names[i];
    }
    std::string vitality, transition;
    // Row 7 is the vitality notification; splitting its bytes has to give back the two texts that
    // were sent.
    ASSERT_TRUE(ZepSplitVitality(std::get<std::vector<uint8_t>>(fGot[7].second[kZepKeyVitality]),
                                 vitality, transition));
    EXPECT_EQ(vitality, "<dock/>");
    EXPECT_EQ(transition, "fade");
    // One closed text without a second one is refused.
    EXPECT_FALSE(ZepSplitVitality({'a', 0}, vitality, transition));
}

TEST_F(AppMessagingTest, TheLoginCookieReachesTheEngineAlone) {
    // Another program of the session listens to every notification.
    GDBusConnection* bystander = NewConnection();
    ASSERT_NE(bystander, nullptr);
    std::vector<std::string> overheard;
    // The null sender subscribes to the signal from whichever connection sends it, so a broadcast
    // cookie would show up here.
    unsigned subscription = g_dbus_connection_signal_subscribe(
        bystander, nullptr, kZepNotifyInterface, kZepNotifySignal, kZepNotifyObjectPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* parameters, gpointer data) {
            const char* name = nullptr;
            // "&s" borrows the text from the variant, so it is not freed here and push_back makes
            // the copy that is kept.
            g_variant_get_child(parameters, 0, "&s", &name);
            static_cast<std::vector<std::string>*>(data)->push_back(name ? name : "");
        },
        &overheard, nullptr);
    SyncWithBus(bystander);

    ZepAppMessenger messenger(fEngineBus);
    // Before SetEngineName there is no destination, and the cookie must be refused rather than
    // broadcast.
    EXPECT_FALSE(messenger.SetBCookie("B=abc")) << "sent without an engine to send it to";
    messenger.SetEngineName(g_dbus_connection_get_unique_name(fListenBus));
    ASSERT_TRUE(messenger.SetBCookie("B=abc"));
    // A broadcast after it: once the bystander has that, it would have had the cookie.
    ASSERT_TRUE(messenger.SendToChild(kZepNoteClose, 43));
    // The engine side gets both, the cookie and the close; the bystander below may have the close
    // alone.
    ASSERT_TRUE(WaitFor(2)) << fGot.size() << " arrived";
    ASSERT_TRUE(IterateUntil([&] { return !overheard.empty(); }, 60));
    EXPECT_EQ(fGot[0].first, kZepNoteSetBCookie);
    EXPECT_EQ(overheard, (std::vector<std::string>{kZepNoteClose}));
    // The callback writes into overheard, a local of this test, so the subscription ends before
    // that list goes.
    g_dbus_connection_signal_unsubscribe(bystander, subscription);
    g_object_unref(bystander);
}

TEST_F(AppMessagingTest, TellWidgetFindsTheWidgetsProcess) {
    ZepAppMessenger messenger(fEngineBus);
    std::vector<std::string> asked;
    ZepWidgetOperations widgets;
    widgets.findProcess = [&](const ZFString& text) {
        asked.push_back(text.c_str());
        // Process 0 stands for not running; a text with "/Clock.zep" in it is found as process 99.
        return pid_t(std::string(text.c_str()).find("/Clock.zep") != std::string::npos ? 99 : 0);
    };

    // Not running: nothing is posted; the name is looked up as itself, then
    // as a package of the widgets folder.
    EXPECT_FALSE(
        ZepAppControllerTellWidget(messenger, widgets, ZFString("m"), ZFString("No Such Clock")));
    std::string inFolder = std::string(ZepGetWidgetsFolderPath().c_str()) + "/No Such Clock.widget";
    EXPECT_EQ(asked, (std::vector<std::string>{"No Such Clock", inFolder}));
    // The lookup still gives a path when no process was found: the package in the widgets folder,
    // which is what could be opened.
    EXPECT_EQ(ZepFindWidgetToTell(widgets, ZFString("No Such Clock")).path.c_str(), inFolder);

    // Running: the message goes to its process.
    EXPECT_TRUE(
        ZepAppControllerTellWidget(messenger, widgets, ZFString("wake"), ZFString("/w/Clock.zep")));
    // The failed tell above posted nothing, so the first arrival has to be "wake".
    ASSERT_TRUE(WaitFor(1)) << fGot.size() << " arrived";
    EXPECT_EQ(fGot[0].first, kZepNoteTellWidget);
    EXPECT_EQ(ZepNotifyInt(fGot[0].second, kZepKeyProcessID), 99);
    EXPECT_EQ(ZepNotifyText(fGot[0].second, kZepKeyTellWidgetMessage), "wake");
}

// The tell method of a widget that does not run answers before it opens the
// widget (an open may block, or show an alert), refuses a path that cannot
// be opened, and tells the widget once it runs.
TEST_F(AppMessagingTest, TellWidgetAnswersAtOnceAndTellsTheWidgetItStarts) {
    ZepAppMessenger messenger(fEngineBus);
    std::vector<std::string> asked, opened;
    // Set by the caller's thread and read by the open on the main thread, hence atomic.
    std::atomic<bool> answered{false};
    bool openedBeforeTheAnswer = false;
    // starts says whether an open will succeed in starting the widget; started is what findProcess
    // reports, 99 or 0.
    bool starts = true;
    bool started = false;
    ZepWidgetOperations widgets;
    widgets.findProcess = [&](const ZFString& text) {
        asked.push_back(text.c_str());
        return pid_t(started ? 99 : 0);
    };
    widgets.check = [](const ZFString& path) {
        std::string text = path.c_str();
        return text.find("Broken") == std::string::npos ? ZFString()
                                                        : ZFString(("Cannot open " + text).c_str());
    };
    // An open that holds the main thread until the caller has its answer (or
    // for long): an answer that waited for it would come too late.
    widgets.open = [&](const ZFString& path) {
        opened.push_back(path.c_str());
        // The limit turns a service that opens before it answers into a failed expectation instead
        // of a hang: the caller would be waiting for the answer and this loop for the caller.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!answered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Once true it stays true, so a later open in good order can't hide an early one.
        openedBeforeTheAnswer = openedBeforeTheAnswer || !answered;
        started = starts;
    };
    // Shortens both waits to 50 ms so that the lookup after an open comes soon.
    widgets.startWaitMs[0] = widgets.startWaitMs[1] = 50;
    ZepScriptingService service(fEngineBus, messenger, widgets);
    ASSERT_TRUE(service.IsRegistered());

    struct Answer {
        bool ok = false;
        std::string error, message;
    };
    // Makes the blocking call on a helper thread while this thread runs the main loop that serves
    // it; called directly here, it would wait for an answer its own thread has to give.
    auto tell = [&](const char* message, const char* widget) {
        answered = false;
        Answer answer;
        std::atomic<bool> done{false};
        std::thread caller([&] {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                fListenBus, g_dbus_connection_get_unique_name(fEngineBus), kZepEngineObjectPath,
                kZepEngineInterface, "TellWidget", g_variant_new("(ss)", message, widget), nullptr,
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            answer.ok = reply != nullptr;
            if (reply)
                g_variant_unref(reply);
            if (error) {
                ReadRemoteError(error, answer.error, answer.message);
                g_clear_error(&error);
            }
            // The main thread may be inside the open at this point, waiting for this flag, so it
            // is set as soon as the reply or error has been read.
            answered = true;
            done = true;
            // The main loop may be blocked with nothing to dispatch; without the wakeup it might
            // not look at done again.
            g_main_context_wakeup(nullptr);
        });
        while (!done)
            g_main_context_iteration(nullptr, TRUE);
        // The thread writes to answer and done by reference, so it must have ended before they go
        // out of scope.
        caller.join();
        return answer;
    };
    std::string inFolder = std::string(ZepGetWidgetsFolderPath().c_str()) + "/Clock.widget";

    // Opened after the answer, told once it runs.
    Answer answer = tell("wake", "Clock");
    EXPECT_TRUE(answer.ok) << answer.error;
    ASSERT_TRUE(WaitFor(1)) << fGot.size() << " arrived";
    EXPECT_FALSE(openedBeforeTheAnswer) << "the answer waited for the open";
    EXPECT_EQ(opened, (std::vector<std::string>{inFolder}));
    // Three lookups: the name as given and the folder's package before the answer, both finding 0,
    // then the package again after the open, which now finds 99.
    EXPECT_EQ(asked, (std::vector<std::string>{"Clock", inFolder, inFolder}));
    EXPECT_EQ(fGot[0].first, kZepNoteTellWidget);
    EXPECT_EQ(ZepNotifyInt(fGot[0].second, kZepKeyProcessID), 99);
    EXPECT_EQ(ZepNotifyText(fGot[0].second, kZepKeyTellWidgetMessage), "wake");

    // A path that cannot be opened is refused in the answer and not tried.
    started = false;
    opened.clear();
    // The check gives a text for a path with "Broken" in it, and that text becomes the message of
    // the D-Bus error.
    answer = tell("wake", "/w/Broken.widget");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "org.tessellar.Engine.Error.OpenFailed");
    EXPECT_NE(answer.message.find("Broken.widget"), std::string::npos) << answer.message;

    // A widget that never starts is looked up once more after the wait and
    // told nothing: the notification after that lookup is the first to come.
    starts = false;
    asked.clear();
    fGot.clear();
    answer = tell("lost", "/w/Never.widget");
    EXPECT_TRUE(answer.ok) << answer.error;
    // Nothing is found under "/w", so the open expected below is for the package of the same file
    // name in the widgets folder.
    std::string never = std::string(ZepGetWidgetsFolderPath().c_str()) + "/Never.widget";
    // The third lookup is the one after the wait; it finds 0 again because starts is false.
    ASSERT_TRUE(IterateUntil([&] { return asked.size() >= 3; }, 60));
    // The list was last cleared before the Broken call, so a single entry also shows that the
    // broken path was not opened.
    EXPECT_EQ(opened, (std::vector<std::string>{never}));
    // Sent as a marker: had "lost" been posted at that lookup, it would come before this close.
    ASSERT_TRUE(messenger.SendToChild(kZepNoteClose, 43));
    ASSERT_TRUE(WaitFor(1)) << fGot.size() << " arrived";
    EXPECT_EQ(fGot[0].first, kZepNoteClose);
}

TEST_F(AppMessagingTest, ScriptingMethodsOpenCloseAndTell) {
    ZepAppMessenger messenger(fEngineBus);
    std::vector<std::string> opened, closed;
    ZepWidgetOperations widgets;
    widgets.findProcess = [](const ZFString& text) {
        return pid_t(std::string(text.c_str()) == "Clock" ? 77 : 0);
    };
    widgets.open = [&](const ZFString& path) { opened.push_back(path.c_str()); };
    widgets.close = [&](const ZFString& name) { closed.push_back(name.c_str()); };
    std::vector<std::string> reloaded;
    widgets.reload = [&](const ZFString& name) {
        // Records the name before judging it, so the test can count the requests apart from their
        // results.
        reloaded.push_back(name.c_str());
        return std::string(name.c_str()) == "Clock";
    };
    ZepScriptingService service(fEngineBus, messenger, widgets);
    ASSERT_TRUE(service.IsRegistered());

    // Calls come from a helper thread; this thread serves the service meanwhile.
    auto call = [&](const char* method, GVariant* args) {
        std::atomic<bool> done{false};
        GVariant* reply = nullptr;
        std::thread caller([&] {
            // Written before done is set and read after the join, so the plain pointer needs no
            // lock.
            reply = Call(method, args);
            done = true;
            g_main_context_wakeup(nullptr);
        });
        while (!done)
            g_main_context_iteration(nullptr, TRUE);
        caller.join();
        return reply;
    };
    // Takes the texts by value because it appends the null that "^as" needs to find the end; an
    // empty list thus becomes an empty array.
    auto list = [](std::vector<const char*> texts) {
        texts.push_back(nullptr);
        return g_variant_new("(^as)", texts.data());
    };
    // Takes over the reply and releases it. A call that failed has no reply and reads as false.
    auto result = [](GVariant* reply) {
        gboolean value = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &value);
            g_variant_unref(reply);
        }
        return bool(value);
    };

    // The colon path must become "/w/Clock.widget" and the empty name must be dropped, so three
    // names lead to two opens.
    EXPECT_TRUE(
        result(call("OpenWidget", list({"Tessellar HD:w:Clock.widget", "", "/p/A.widget"}))));
    // The method answers first and opens on the main loop afterwards.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The iteration does not block, so the deadline is tested even when nothing arrives; the short
    // sleep keeps an idle wait from spinning.
    while (opened.size() < 2 && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    EXPECT_EQ(opened, (std::vector<std::string>{"/w/Clock.widget", "/p/A.widget"}));
    // An empty list and a list of just an empty name both leave nothing to open, and the answer is
    // false.
    EXPECT_FALSE(result(call("OpenWidget", list({}))));
    EXPECT_FALSE(result(call("OpenWidget", list({""}))));

    EXPECT_TRUE(result(call("CloseWidget", list({"Clock", "/p/A.widget"}))));
    // Compared right after the answer with no further wait: unlike an open, a close has to be done
    // before the method replies.
    EXPECT_EQ(closed, (std::vector<std::string>{"Clock", "/p/A.widget"}));
    EXPECT_FALSE(result(call("CloseWidget", list({}))));

    // A reload is true only when every widget named runs, whatever the order;
    // each is still asked.
    struct {
        std::vector<const char*> names;
        bool result;
    } reloads[] = {{{"Clock"}, true},
                   {{"Clock", "Gone"}, false},
                   {{"Gone", "Clock"}, false},
                   {{"Clock", "", "Clock"}, true},
                   {{}, false},
                   {{""}, false}};
    for (const auto& reload : reloads) {
        reloaded.clear();
        // {"Gone", "Clock"} is false although its last name runs, so a later success must not
        // cover an earlier failure.
        EXPECT_EQ(result(call("ReloadWidget", list(reload.names))), reload.result)
            << reload.names.size() << " names";
        size_t named = 0;
        // Counts the names that are not empty: {"Clock", "", "Clock"} gives 2, so a repeated name
        // is asked twice and the empty one is skipped.
        for (const char* n : reload.names)
            named += n[0] ? 1 : 0;
        EXPECT_EQ(reloaded.size(), named);
    }

    // "Clock" is found as process 77 at once, so the message is posted without an open.
    GVariant* told = call("TellWidget", g_variant_new("(ss)", "ring", "Clock"));
    ASSERT_NE(told, nullptr);
    g_variant_unref(told);
    ASSERT_TRUE(WaitFor(1)) << fGot.size() << " arrived";
    EXPECT_EQ(fGot[0].first, kZepNoteTellWidget);
    EXPECT_EQ(ZepNotifyInt(fGot[0].second, kZepKeyProcessID), 77);
    EXPECT_EQ(ZepNotifyText(fGot[0].second, kZepKeyTellWidgetMessage), "ring");
}

// The widget side calls the engine by its bus name.
TEST_F(AppMessagingTest, WidgetSideTellWidgetReachesTheEngine) {
    // ZepTellWidget is given no engine name, so the engine side has to own the well-known one on
    // this bus before the call.
    GVariant* owned = g_dbus_connection_call_sync(
        fEngineBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kZepEngineBusName, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);
    ZepAppMessenger messenger(fEngineBus);
    ZepWidgetOperations widgets;
    // Finds process 55 for whatever text is asked, so nothing has to be opened first.
    widgets.findProcess = [](const ZFString&) { return pid_t(55); };
    ZepScriptingService service(fEngineBus, messenger, widgets);

    std::atomic<bool> done{false};
    std::thread widget([&] {
        // Runs on a helper thread because this thread serves the engine side. The quotes in the
        // message check that it arrives unchanged.
        ZepTellWidget(fListenBus, ZFString("Clock"), ZFString("from a \"widget\""));
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    widget.join();
    ASSERT_TRUE(WaitFor(1)) << fGot.size() << " arrived";
    EXPECT_EQ(ZepNotifyInt(fGot[0].second, kZepKeyProcessID), 55);
    EXPECT_EQ(ZepNotifyText(fGot[0].second, kZepKeyTellWidgetMessage), "from a \"widget\"");
}

} // namespace
