// The login messages on a private session bus: a widget process's login and
// logout requests reach the engine's session, the engine's login change
// reaches a process's session, and the role-bound senders end a process that
// calls them in the wrong role.
#include <gtest/gtest.h>

#include "BusTestSupport.h"
#include "ZFEngine.h"
#include "ZFLoginSession.h"
#include "ZepAppMessaging.h"
#include "ZepAppController.h"
#include "ZepLoginRelays.h"
#include "ZepUserDefaults.h"

#include <gio/gio.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string>* sEvents = nullptr;

void Event(const std::string& text) {
    if (sEvents)
        sEvents->push_back(text);
}

const ZepLoginTrust kFakeTrust = {
    [](const ZFString&) {},
    [](bool) { Event("forget"); },
    [](const ZRK::SmartPtr<ZFWidget>&) { return false; },
    [](const ZRK::SmartPtr<ZFWidget>&, ZFString&) { return false; },
};

class LoginRelaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        fHome = std::filesystem::temp_directory_path() /
                ("tessellar-login-" + std::to_string(getpid()));
        ZepUserDefaults::SetFolder(fHome.string());
        sEvents = &fEvents;
        ZFLoginSession::SetTrustForTesting(&kFakeTrust);
        ZFLoginSession::SetMessages({nullptr, nullptr, [] { Event("broadcast"); }});
        fSender = NewConnection();
        fListener = NewConnection();
        if (!fSender || !fListener)
            GTEST_SKIP() << "no session bus";
        pid_t self = getpid();
        fReceiver = std::make_unique<ZepNotificationReceiver>(
            fListener, [self](pid_t pid) { return pid == self; });
    }
    void TearDown() override {
        fReceiver.reset();
        if (fListener)
            g_object_unref(fListener);
        if (fSender)
            g_object_unref(fSender);
        ZFEngine::Destroy();
        ZFLoginSession::SetMessages({nullptr, nullptr, nullptr});
        ZFLoginSession::SetTrustForTesting(nullptr);
        sEvents = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(fHome, ec);
    }
    // Runs the main loop until the condition holds; false after 5 seconds.
    bool RunUntil(const std::function<bool()>& done) {
        g_dbus_connection_flush_sync(fSender, nullptr, nullptr);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::filesystem::path fHome;
    GDBusConnection* fSender = nullptr;
    GDBusConnection* fListener = nullptr;
    std::unique_ptr<ZepNotificationReceiver> fReceiver;
    std::vector<std::string> fEvents;
};

TEST_F(LoginRelaysTest, WidgetRequestsReachTheEnginesSession) {
    ZFEngine::Get()->SetWidgetProcess(false);
    int opened = 0;
    ZepObserveLoginRequests(*fReceiver, [&opened] { ++opened; });
    ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
    session->SetToken(ZFString("tok"));
    ZepAppMessenger widget(fSender);

    // A request that names no widget is no request.
    ASSERT_TRUE(ZepPostNotification(fSender, kZepNoteLoginRequest, {{kZepKeyLoginDB, "JP"}}, true));
    // The region changes: the engine signs out, takes it, opens its widget.
    ASSERT_TRUE(widget.RequestLogin("/w/Clock.widget", "JP"));
    ASSERT_TRUE(RunUntil([&] { return opened == 1; }));
    EXPECT_EQ(std::string(session->GetLoginDB().c_str()), "JP");
    EXPECT_FALSE(session->IsSignedIn());
    std::vector<std::string> signedOut = {"forget", "broadcast"};
    EXPECT_EQ(fEvents, signedOut);

    // A logout request signs out; with a token it broadcasts.
    session->SetToken(ZFString("tok"));
    fEvents.clear();
    ASSERT_TRUE(widget.RequestLogout("/w/Clock.widget"));
    ASSERT_TRUE(RunUntil([&] { return !session->IsSignedIn(); }));
    EXPECT_EQ(fEvents, signedOut);
    EXPECT_EQ(std::string(session->GetLoginDB().c_str()), "");
    EXPECT_EQ(opened, 1);
}

TEST_F(LoginRelaysTest, LoginChangeReachesTheSessionOfItsTarget) {
    ZFEngine::Get()->SetWidgetProcess(false);
    ZepObserveLoginChanges(*fReceiver, getpid());
    ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
    session->SetToken(ZFString("tok"));

    // Meant for another process: ignored.
    ASSERT_TRUE(ZepPostNotification(fSender, kZepNoteLoginChanged,
                                    {{kZepKeyProcessID, int32_t(getpid() + 1)}}, true));
    g_dbus_connection_flush_sync(fSender, nullptr, nullptr);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(session->IsSignedIn());

    // The engine's broadcast: the old token no longer counts.
    ZepAppMessenger engine(fSender);
    ASSERT_TRUE(engine.NotifyLoginChanged());
    ASSERT_TRUE(RunUntil([&] { return !session->IsSignedIn(); }));
}

TEST(LoginRoleDeathTest, EngineOnlySenderEndsAWidgetProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the engine's controller this process is no engine.
    EXPECT_DEATH(ZepAppControllerNotifyLoginChanged(),
                 "ZepAppControllerNotifyLoginChanged called in the widget process");
}

} // namespace
