// The account login session against two loopback login services (worldwide
// and Japanese): the password login and its answers, the token login and its
// cookies, what widgets ask (check, login, logout, the repeat within five
// seconds, the region switch), the engine's sign-out and the engine's wiring.
// The trust store and the shell's messages are recorded fakes; the engine's
// preferences live in a scratch folder.
#include "LoopbackServer.h"
#include "RuntimeTestSupport.h"

#include "ZFEngine.h"
#include "ZFLoginSession.h"
#include "ZFWebRequest.h"
#include "ZFWidgetContext.h"
#include "ZepPelmoHosts.h"
#include "ZepPlatformPaths.h"
#include "ZepUserDefaults.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime calls these on every allocation and release.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace {

// A login service on 127.0.0.1: each path answers with what the test set
// (status, body, Set-Cookie values); every request's path and query is kept.
class LoginServer : public LoopbackServer {
public:
    // The defaults stand for an empty success. Tests fill this by position (status, body,
    // cookies), so the order of the fields matters.
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::string> cookies;
    };
    // Tests call this again for the same path to change the answer between steps, so the newest
    // answer has to win.
    void Set(const std::string& path, const Answer& answer) {
        Respond(path, answer.status, "text/plain", answer.body, answer.cookies);
    }
};

const char* const kTokenGet = "/config/pwtoken_get";
const char* const kTokenLogin = "/config/pwtoken_login";
// A session counts as having its cookies only with both P and T. Their path is /config, which is
// also the path the tests search the jar with.
const char* const kGoodCookies[] = {"P=pp; path=/config", "T=tt; path=/config"};

// What the fakes heard, in order.
std::vector<std::string>* sEvents = nullptr;
// The trust store's answers.
bool sPermission = false;
// Empty means that no token is remembered. The tests set this directly, since the fake's own
// "trust" entry records a token without storing it here.
std::string sStoredToken;
// Milliseconds, moved only by hand. The five-second rule is tested by adding 4999 or 5000 to it,
// so no test has to wait.
int64_t sNow = 1000000;

// The null check drops whatever is reported outside a running test, when there is no list to write
// to.
void Event(const std::string& text) {
    if (sEvents)
        sEvents->push_back(text);
}

// The entries are positional: remember a token, forget it, ask for permission, read the token.
// Reading records nothing, so an expected list that ends in "ask" says nothing about whether the
// token was then read.
const ZepLoginTrust kFakeTrust = {
    [](const ZFString& token) { Event("trust " + Text(token)); },
    [](bool force) { Event(force ? "forget forced" : "forget"); },
    [](const ZRK::SmartPtr<ZFWidget>&) {
        Event("ask");
        return sPermission;
    },
    [](const ZRK::SmartPtr<ZFWidget>&, ZFString& token) {
        // Both the permission and a remembered token are needed. On failure the caller's token is
        // left as it was.
        if (!sPermission || sStoredToken.empty())
            return false;
        token = ZFString(sStoredToken.c_str());
        return true;
    },
};

// Allocations of the thread that counts, while it counts.
[[maybe_unused]] thread_local bool tCounting = false;
std::atomic<long> sAllocations{0};

// Keeps each result twice: as an event, which shows its place among the other calls, and as a
// count, which a test can wait for and which clearing the events does not reset.
class RecordingHook : public ZFLoginHook {
public:
    void Hook(int result) override {
        Event("hook " + std::to_string(result));
        ++fCalls;
    }
    int fCalls = 0;
};

class LoginSessionTest : public ::testing::Test {
protected:
    // The services, trust store, clock and messages are static settings. They are put in place
    // before the engine is asked for on the last line, so an engine made there already finds the
    // fakes and the scratch preferences.
    void SetUp() override {
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        // The list of domains belongs to the process, so the old one is kept here and put back in
        // TearDown.
        fSavedDomains = ZepGetPelmoDomains();
        // The engine's jar keeps the maker's cookies only.
        ZepSetPelmoDomains({ZFString("127.0.0.1")});
        ZFLoginSession::SetSchemeForTesting(ZFString("http"));
        // Each host carries its port. The third value is the source name sent to the Japanese
        // service; the worldwide one is sent "zephra".
        ZFLoginSession::SetService(
            {ZFString(fWorld.Host().c_str()), ZFString(fJapan.Host().c_str()), ZFString("jpsrc")});
        ZFLoginSession::SetTrustForTesting(&kFakeTrust);
        // The function reads sNow at each call, so a test moves the session's time simply by
        // assigning to it.
        ZFLoginSession::SetClockForTesting([] { return sNow; });
        ZFLoginSession::SetMessages(
            {[](const ZFString& region) { Event("request login " + Text(region)); },
             [] { Event("request logout"); }, [] { Event("broadcast"); }});
        sEvents = &fEvents;
        sPermission = false;
        sStoredToken.clear();
        sNow = 1000000;
        // The default role is the engine. Tests of widget behaviour switch this on themselves, and
        // the next SetUp switches it off again.
        ZFEngine::Get()->SetWidgetProcess(false);
    }
    void TearDown() override {
        // The engine goes first, while the fakes, the event list and its preferences folder still
        // exist, so that anything it does on its way out still meets them.
        ZFEngine::Destroy();
        ZFLoginSession::SetMessages({nullptr, nullptr, nullptr});
        ZFLoginSession::SetTrustForTesting(nullptr);
        ZFLoginSession::SetClockForTesting(nullptr);
        ZFLoginSession::SetSchemeForTesting(ZFString());
        // The chosen service is static too. Without this, the test that ends up on the Japanese
        // service would pass its choice on to the next one.
        ZFLoginSession::SelectService(ZFString());
        // The list is a member of the fixture, so the pointer must be cleared before the fixture
        // is destroyed.
        sEvents = nullptr;
        ZepSetPelmoDomains(fSavedDomains);
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
    }

    // Runs the main loop until the condition holds; false after 10 seconds.
    static bool RunUntil(const std::function<bool()>& done) {
        // The steady clock is used because the session's own clock is the fake one and stands
        // still. The condition is tested before the deadline and before the loop runs, so one that
        // already holds returns true without delivering anything.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Lets asynchronous answers that might come arrive.
    static void Settle() {
        // Used before checking that something did not happen. It runs the full 300 milliseconds
        // each time, so it shows absence only within that span.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Compares whole strings. A login request without a region is therefore "request login " with
    // its trailing space.
    bool Saw(const std::string& event) const {
        for (const std::string& e : fEvents)
            if (e == event)
                return true;
        return false;
    }
    // A missing key yields the fallback. Callers pass the opposite of what they expect, so a value
    // that was not stored fails the test instead of passing by luck.
    bool StoredBool(const char* key, bool fallback) {
        bool value = fallback;
        ZFEngine::Get()->GetPrefs()->GetBool(ZFString(key), value, fallback);
        return value;
    }
    void ServeTokenLogin(LoginServer& server, std::vector<std::string> cookies,
                         const std::string& body = "0\n") {
        server.Set(kTokenLogin, {200, body, std::move(cookies)});
    }
    std::vector<std::string> Both() { return {kGoodCookies[0], kGoodCookies[1]}; }

    ScratchFolder fDir;
    LoginServer fWorld;
    LoginServer fJapan;
    std::vector<ZFString> fSavedDomains;
    std::vector<std::string> fEvents;
};

TEST_F(LoginSessionTest, PasswordLoginSucceedsWithAndWithoutSourcePrefix) {
    // The token line may come as "zephra=tok123" or bare with blanks and a carriage return around
    // it. The second body is "0\n tok123 \r\n", and both must give "tok123".
    for (const char* line : {"zephra=tok123", " tok123 \r"}) {
        SCOPED_TRACE(line);
        fEvents.clear();
        fWorld.ClearRequests();
        fWorld.Set(kTokenGet, {200, std::string("0\n") + line + "\n", {}});
        ServeTokenLogin(fWorld, Both());
        ZFEngine* engine = ZFEngine::Get();
        // Starts as off, so finding it on at the end proves that the login stored it.
        engine->GetPrefs()->SetBool("AutoLogin", false);
        ZFLoginSession* session = engine->GetLoginSession();
        ZRK::SmartPtr<RecordingHook> hook(new RecordingHook);
        session->Login(ZFString("ann@example.com"), ZFString("p&ss w=rd"), true, hook);

        // The cookies come from the second request, after the hook has been called, so waiting for
        // the hook alone would be too early for the checks below.
        ASSERT_TRUE(RunUntil([&] { return session->HasSessionCookies(); }));
        EXPECT_EQ(Text(session->GetToken()), "tok123");
        // The token reaches the trust store before anyone is told. A widget that rereads it on the
        // broadcast then finds the new one.
        std::vector<std::string> order = {"trust tok123", "hook 0", "broadcast"};
        EXPECT_EQ(fEvents, order);
        EXPECT_TRUE(StoredBool("AutoLogin", false));
        ZFString name;
        ASSERT_TRUE(engine->GetPrefs()->GetScrambledString(ZFString("PLID"), name));
        EXPECT_EQ(Text(name), "ann@example.com");
        // (The server's URI parser shows unreserved characters plainly.)
        std::vector<std::string> requests = fWorld.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // The password has to be escaped: & becomes %26, the space %20 and = becomes %3D. A bare &
        // would end the passwd parameter after "p".
        EXPECT_EQ(requests[0], std::string(kTokenGet) +
                                   "?src=zephra&login=ann%40example.com&passwd=p%26ss%20w%3Drd");
        EXPECT_EQ(requests[1], std::string(kTokenLogin) + "?src=zephra&token=tok123");
        EXPECT_EQ(hook->fCalls, 1);
        // The second turn needs a new engine. With the old one the cookies would still be there,
        // and the wait above would end before the new login had done anything.
        ZFEngine::Destroy();
    }
}

TEST_F(LoginSessionTest, PasswordNeverReachesThePreferenceFiles) {
    // The token, like the password below, is an unusual string, so a match in a file cannot be
    // chance.
    fWorld.Set(kTokenGet, {200, "0\nTk9Z7q\n", {}});
    ServeTokenLogin(fWorld, Both());
    ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
    ZRK::SmartPtr<RecordingHook> hook(new RecordingHook);
    session->Login(ZFString("ann"), ZFString("Sekr1tPhrase"), true, hook);
    ASSERT_TRUE(RunUntil([&] { return session->HasSessionCookies(); }));
    // Writes pending preferences out first; otherwise the search could miss values that are still
    // only in memory.
    ZFEngine::Get()->GetPrefs()->Synchronize();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fDir.Path())) {
        if (!entry.is_regular_file())
            continue;
        std::string bytes = ReadFile(entry.path());
        EXPECT_EQ(bytes.find("Sekr1tPhrase"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("Tk9Z7q"), std::string::npos) << entry.path();
    }
}

TEST_F(LoginSessionTest, ServiceCodeReachesTheHookAndChangesNothing) {
    fWorld.Set(kTokenGet, {200, "7\n", {}});
    // AutoLogin is on while the login asks for it to be off. That it stays on shows that a refusal
    // by code leaves the preference alone.
    ZFEngine::Get()->GetPrefs()->SetBool("AutoLogin", true);
    ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
    ZRK::SmartPtr<RecordingHook> hook(new RecordingHook);
    session->Login(ZFString("ann"), ZFString("wrong"), false, hook);
    ASSERT_TRUE(RunUntil([&] { return hook->fCalls == 1; }));
    Settle();
    std::vector<std::string> only = {"hook 7"};
    EXPECT_EQ(fEvents, only);
    EXPECT_FALSE(session->IsSignedIn());
    EXPECT_TRUE(StoredBool("AutoLogin", false));
    // One request means that no token login followed the refusal.
    EXPECT_EQ(fWorld.Requests().size(), 1u);
}

TEST_F(LoginSessionTest, UnusableAnswersReportMinusOneAndTurnAutoLoginOff) {
    struct Case {
        int status;
        const char* body;
    } cases[] = {
        {500, "0\ntok\n"},          // the service failed
        {200, ""},                  // nothing at all
        {200, "<html>busy</html>"}, // a page that is no answer
        {200, "0\n"},               // success without a token
        {200, "4294967296\ntok\n"}, // a code too long to be one
    };
    // The first body would be a success but for its status 500. The last code is 2 to the power of
    // 32: cut to 32 bits it would become 0 and pass as a success with the token "tok", so its
    // length must be checked before its value is used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        fEvents.clear();
        fWorld.ClearRequests();
        fWorld.Set(kTokenGet, {c.status, c.body, {}});
        // Set again in each turn because the same engine serves all the cases and the turn before
        // has switched it off.
        ZFEngine::Get()->GetPrefs()->SetBool("AutoLogin", true);
        ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
        // An old token is put in place so that IsSignedIn can show that the failure removed it.
        session->SetToken(ZFString("old"));
        ZRK::SmartPtr<RecordingHook> hook(new RecordingHook);
        session->Login(ZFString("ann"), ZFString("pw"), true, hook);
        ASSERT_TRUE(RunUntil([&] { return hook->fCalls == 1; }));
        Settle();
        std::vector<std::string> only = {"hook -1"};
        EXPECT_EQ(fEvents, only);
        EXPECT_FALSE(session->IsSignedIn());
        EXPECT_FALSE(StoredBool("AutoLogin", true));
        EXPECT_EQ(fWorld.Requests().size(), 1u);
    }
}

TEST_F(LoginSessionTest, AHugeAnswerIsReadByItsFirstLinesOnly) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "counts allocations through the address sanitizer's hooks";
#else
    // A static initializer runs once per process, so repeating the test does not install the hooks
    // again. A result other than zero means success.
    static const bool installed = [] {
        return __sanitizer_install_malloc_and_free_hooks(
                   [](const volatile void*, size_t) {
                       // The flag belongs to one thread. Allocations on other threads see their
                       // own copy, which stays false, and are not counted.
                       if (tCounting)
                           ++sAllocations;
                   },
                   [](const volatile void*) {}) != 0;
    }();
    ASSERT_TRUE(installed);
    // The answer ends up as 100002 lines in 200006 bytes, of which only the first two lines carry
    // meaning.
    std::string body = "0\ntok\n";
    for (int i = 0; i < 100000; ++i)
        body += "x\n";
    fWorld.Set(kTokenGet, {200, body, {}});
    ServeTokenLogin(fWorld, Both());
    ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
    ZRK::SmartPtr<RecordingHook> hook(new RecordingHook);
    session->Login(ZFString("ann"), ZFString("pw"), false, hook);
    // Counting starts after the request has been issued and stops as soon as the wait ends, so it
    // covers receiving and reading the answer but not the checks below.
    sAllocations = 0;
    tCounting = true;
    bool answered = RunUntil([&] { return hook->fCalls == 1; });
    tCounting = false;
    ASSERT_TRUE(answered);
    EXPECT_TRUE(Saw("hook 0"));
    EXPECT_EQ(Text(session->GetToken()), "tok");
    // Cutting the answer into its 100000 lines takes at least as many
    // allocations; reading it takes a handful per chunk that arrives.
    EXPECT_LT(sAllocations.load(), 20000);
#endif
}

// The replaced service lasts for this test only, as the next SetUp sets both hosts again. A
// refused connection has the same effect as an unusable answer: -1 to the hook and AutoLogin off.
TEST_F(LoginSessionTest, TransportFailureReportsMinusOne) {
    // Nothing listens on port 1: the connection is refused.
    ZFLoginSession::SetService(
        {ZFString("127.0.0.1:1"), ZFString(fJapan.Host().c_str()), ZFString("jpsrc")});
    ZFEngine::Get()->GetPrefs()->SetBool("AutoLogin", true);
    ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
    ZRK::SmartPtr<RecordingHook> hook(new RecordingHook);
    session->Login(ZFString("ann"), ZFString("pw"), true, hook);
    ASSERT_TRUE(RunUntil([&] { return hook->fCalls == 1; }));
    EXPECT_TRUE(Saw("hook -1"));
    EXPECT_FALSE(StoredBool("AutoLogin", true));
}

TEST_F(LoginSessionTest, AsynchronousTokenLoginTakesOnlyBothCookies) {
    // The two results are separate. With code 0 but only P, the token stays and the lone cookie is
    // not taken. With a code other than 0, or none that can be read, the token goes even though
    // both cookies came.
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> cookies;
        bool cookiesKept;
        bool tokenKept;
    } cases[] = {
        {"both", "0\n", {kGoodCookies[0], "X=other", kGoodCookies[1]}, true, true},
        {"only P", "0\n", {kGoodCookies[0]}, false, true},
        {"refused", "3\n", {kGoodCookies[0], kGoodCookies[1]}, false, false},
        {"empty", "", {kGoodCookies[0], kGoodCookies[1]}, false, false},
        {"code too long", "4294967296\n", {kGoodCookies[0], kGoodCookies[1]}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new jar for each case keeps the cookies of an earlier one from counting. It is
        // declared before the session that points to it, so it is destroyed after it.
        ZFCookieJar jar;
        ZFLoginSession session(nullptr, &jar);
        session.SetToken(ZFString("tok"));
        ServeTokenLogin(fWorld, c.cookies, c.body);
        fWorld.ClearRequests();
        session.LoginWithToken(false);
        // This shows only that the server has seen the request. The answer is handled later in the
        // main loop, which Settle gives time to run.
        ASSERT_TRUE(RunUntil([&] { return fWorld.Requests().size() == 1; }));
        Settle();
        EXPECT_EQ(session.HasSessionCookies(), c.cookiesKept);
        EXPECT_EQ(session.IsSignedIn(), c.tokenKept);
        // Nothing but the pair is taken from the answer.
        EXPECT_FALSE(
            jar.FindCookie(ZFString("X"), ZFString("127.0.0.1"), ZFString("/config"), true));
    }
}

TEST_F(LoginSessionTest, ASessionGoneBeforeItsAnswerHearsNothing) {
    // The answer still on its way, and the answer already in but not yet
    // delivered, when the session goes.
    ServeTokenLogin(fWorld, Both());
    // With false the session goes right after sending. With true the loop is run one step at a
    // time until an answer is waiting, and the session goes before the next step could deliver it.
    for (bool arrived : {false, true}) {
        SCOPED_TRACE(arrived);
        fWorld.ClearRequests();
        ZFCookieJar jar;
        auto session = std::make_unique<ZFLoginSession>(nullptr, &jar);
        session->SetToken(ZFString("tok"));
        session->LoginWithToken(false);
        if (arrived) {
            ASSERT_TRUE(RunUntil([&] { return ZFWebRequest::GetPendingCount() == 1; }));
        }
        session.reset();
        // The jar outlives the session, so an answer that was handled after all would show up as a
        // P cookie.
        Settle();
        EXPECT_EQ(ZFWebRequest::GetPendingCount(), 0u);
        EXPECT_FALSE(
            jar.FindCookie(ZFString("P"), ZFString("127.0.0.1"), ZFString("/config"), true));
    }
}

TEST_F(LoginSessionTest, WidgetCheckUsesCookiesThenAPermittedToken) {
    // In a widget process CheckLogin goes by cookies and the trust store; in the engine it only
    // looks for a token.
    ZFEngine::Get()->SetWidgetProcess(true);
    ZFWidgetContext context(ZFWidget::Make(fDir.Z("Clock.widget")), false);
    ZFCookieJar jar;
    ZFLoginSession session(&context, &jar);
    ServeTokenLogin(fWorld, Both());

    // Not permitted: no traffic.
    EXPECT_FALSE(session.CheckLogin(ZFString()));
    EXPECT_TRUE(fWorld.Requests().empty());

    // Permitted with no token remembered.
    sPermission = true;
    EXPECT_FALSE(session.CheckLogin(ZFString()));
    EXPECT_TRUE(fWorld.Requests().empty());

    // Permitted with the engine's token: a synchronous token login.
    sStoredToken = "tok";
    // The login is complete when the call returns, so the cookies and the request count can be
    // checked without running the loop.
    EXPECT_TRUE(session.CheckLogin(ZFString()));
    EXPECT_EQ(fWorld.Requests().size(), 1u);
    // The cookies answer by themselves now.
    EXPECT_TRUE(session.CheckLogin(ZFString()));
    EXPECT_EQ(fWorld.Requests().size(), 1u);

    // A refused token login leaves the cookies missing, so the check fails.
    ZFCookieJar otherJar;
    // It has the same owner and permission but an empty jar, so the cookies of the first session
    // cannot answer for it.
    ZFLoginSession other(&context, &otherJar);
    ServeTokenLogin(fWorld, {}, "5\n");
    EXPECT_FALSE(other.CheckLogin(ZFString()));
    EXPECT_EQ(fWorld.Requests().size(), 2u);
}

TEST_F(LoginSessionTest, EngineCheckAnswersWhetherSignedIn) {
    ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
    // The engine's check neither contacts a service nor takes over the region it is given, which
    // is why GetLoginDB is still empty at the end.
    EXPECT_FALSE(session->CheckLogin(ZFString("JP")));
    session->SetToken(ZFString("tok"));
    EXPECT_TRUE(session->CheckLogin(ZFString("JP")));
    EXPECT_TRUE(fWorld.Requests().empty());
    EXPECT_TRUE(fJapan.Requests().empty());
    EXPECT_EQ(Text(session->GetLoginDB()), "");
}

TEST_F(LoginSessionTest, WidgetLoginRequestAsksTheEngineOrUsesThePermittedToken) {
    ZFEngine::Get()->SetWidgetProcess(true);
    ZFWidgetContext context(ZFWidget::Make(fDir.Z("Clock.widget")), false);
    ZFCookieJar jar;
    ZFLoginSession session(&context, &jar);
    ServeTokenLogin(fWorld, Both());

    // Refused: false at once, nothing asked of the engine.
    EXPECT_FALSE(session.LoginFromWidget(ZFString()));
    EXPECT_FALSE(Saw("request login "));

    // Permitted, no token yet: the engine opens its login widget.
    sPermission = true;
    // Steps beyond the five seconds, so that the call before does not turn this one into a repeat.
    sNow += 10000;
    EXPECT_FALSE(session.LoginFromWidget(ZFString()));
    EXPECT_TRUE(Saw("request login "));
    EXPECT_TRUE(fWorld.Requests().empty());

    // With the token: a token login, still answered false.
    sStoredToken = "tok";
    sNow += 10000;
    // The answer is false although the login worked. A caller learns the state from the cookies or
    // from CheckLogin, not from this result.
    EXPECT_FALSE(session.LoginFromWidget(ZFString()));
    EXPECT_TRUE(session.HasSessionCookies());
    EXPECT_EQ(fWorld.Requests().size(), 1u);
    EXPECT_FALSE(Saw("request logout"));

    // Again within five seconds: signs out first, then logs in afresh.
    sNow += 4999;
    fEvents.clear();
    EXPECT_FALSE(session.LoginFromWidget(ZFString()));
    std::vector<std::string> again = {"request logout", "ask"};
    EXPECT_EQ(fEvents, again);
    EXPECT_EQ(fWorld.Requests().size(), 2u);
    EXPECT_TRUE(session.HasSessionCookies());

    // Five seconds later: no sign-out.
    sNow += 5000;
    fEvents.clear();
    EXPECT_FALSE(session.LoginFromWidget(ZFString()));
    EXPECT_FALSE(Saw("request logout"));
    EXPECT_EQ(fWorld.Requests().size(), 3u);
}

TEST_F(LoginSessionTest, RegionSwitchToJapanClearsAndUsesTheJapaneseService) {
    ZFEngine::Get()->SetWidgetProcess(true);
    ZFWidgetContext context(ZFWidget::Make(fDir.Z("Clock.widget")), false);
    ZFCookieJar jar;
    ZFLoginSession session(&context, &jar);
    ServeTokenLogin(fWorld, Both());
    ServeTokenLogin(fJapan, Both());
    sPermission = true;
    sStoredToken = "tok";
    EXPECT_TRUE(session.CheckLogin(ZFString()));
    EXPECT_EQ(fWorld.Requests().size(), 1u);

    // The region changes: token and cookies go, the Japanese pair is taken.
    sStoredToken.clear();
    EXPECT_FALSE(session.CheckLogin(ZFString("JP")));
    EXPECT_FALSE(session.IsSignedIn());
    EXPECT_FALSE(session.HasSessionCookies());
    EXPECT_EQ(Text(session.GetLoginDB()), "JP");
    EXPECT_EQ(Text(ZFLoginSession::GetCurrentHost()), fJapan.Host());
    EXPECT_EQ(Text(ZFLoginSession::GetCurrentSource()), "jpsrc");

    sStoredToken = "jptok";
    EXPECT_TRUE(session.CheckLogin(ZFString("JP")));
    std::vector<std::string> japan = {std::string(kTokenLogin) + "?src=jpsrc&token=jptok"};
    EXPECT_EQ(fJapan.Requests(), japan);
    // The worldwide count is still 1, so the new token went to the Japanese service alone.
    EXPECT_EQ(fWorld.Requests().size(), 1u);

    // Back to the worldwide service.
    EXPECT_FALSE(session.LoginFromWidget(ZFString()));
    EXPECT_EQ(Text(ZFLoginSession::GetCurrentSource()), "zephra");
}

TEST_F(LoginSessionTest, WidgetLogoutClearsAndAsksTheEngine) {
    ZFEngine::Get()->SetWidgetProcess(true);
    ZFCookieJar jar;
    ZFLoginSession session(nullptr, &jar);
    // With nothing to sign out of, the answer is false, yet the engine is still asked. That is why
    // two requests are expected at the end.
    EXPECT_FALSE(session.Logout());
    session.SetToken(ZFString("tok"));
    ServeTokenLogin(fWorld, Both());
    // The argument true makes the login wait for its answer, so the cookies can be checked on the
    // next line.
    session.LoginWithToken(true);
    ASSERT_TRUE(session.HasSessionCookies());
    EXPECT_TRUE(session.Logout());
    EXPECT_FALSE(session.HasSessionCookies());
    EXPECT_FALSE(session.IsSignedIn());
    std::vector<std::string> asked = {"request logout", "request logout"};
    EXPECT_EQ(fEvents, asked);
}

TEST_F(LoginSessionTest, EngineSignOutBroadcastsOnlyWithAToken) {
    ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
    session->SetLoginDB(ZFString("JP"));
    EXPECT_EQ(Text(session->GetLoginDB()), "JP");
    // Without a token, signing out still resets the region but tells nobody.
    session->SignOut();
    EXPECT_EQ(Text(session->GetLoginDB()), "");
    EXPECT_TRUE(fEvents.empty());

    session->SetToken(ZFString("tok"));
    // A change of region signs out first and then sets the region. SignOut by itself would leave
    // it empty, but here it ends as "JP".
    session->SetLoginDB(ZFString("JP"));
    std::vector<std::string> signedOut = {"forget forced", "broadcast"};
    EXPECT_EQ(fEvents, signedOut);
    EXPECT_FALSE(session->IsSignedIn());
    EXPECT_EQ(Text(session->GetLoginDB()), "JP");
    // The same region again changes nothing.
    session->SetToken(ZFString("tok"));
    session->SetLoginDB(ZFString("JP"));
    EXPECT_TRUE(session->IsSignedIn());
}

TEST_F(LoginSessionTest, LoginChangeRereadsThePermittedToken) {
    ZFEngine::Get()->SetWidgetProcess(true);
    ZFWidgetContext context(ZFWidget::Make(fDir.Z("Clock.widget")), false);
    ZFCookieJar jar;
    ZFLoginSession session(&context, &jar);
    session.SetToken(ZFString("old"));
    sPermission = true;
    sStoredToken = "new";
    session.OnLoginChanged();
    EXPECT_EQ(Text(session.GetToken()), "new");

    // The stored token is still "new", so it is the missing permission that leaves the session
    // without one.
    sPermission = false;
    session.OnLoginChanged();
    EXPECT_FALSE(session.IsSignedIn());

    // Without an owner only the old token goes.
    ZFLoginSession ownerless(nullptr, &jar);
    ownerless.SetToken(ZFString("old"));
    sPermission = true;
    ownerless.OnLoginChanged();
    EXPECT_FALSE(ownerless.IsSignedIn());
}

TEST_F(LoginSessionTest, RefreshRenewsLostCookies) {
    ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
    ServeTokenLogin(fWorld, Both());
    // Without a token there is nothing to renew the cookies with, so no request is sent.
    session->RefreshSession();
    EXPECT_TRUE(fWorld.Requests().empty());
    session->SetToken(ZFString("tok"));
    session->RefreshSession();
    EXPECT_TRUE(session->HasSessionCookies());
    // The cookies are present now, so this call sends nothing and the count stays at 1.
    session->RefreshSession();
    EXPECT_EQ(fWorld.Requests().size(), 1u);
}

TEST_F(LoginSessionTest, EngineSessionKnowsTheLastNameAndSignsInWithoutALoginWidget) {
    ZFEngine* engine = ZFEngine::Get();
    // This is the key and the scrambled form that a password login leaves behind, so the name is
    // known although nobody has logged in here.
    engine->GetPrefs()->SetScrambledString(ZFString("PLID"), ZFString("ann"));
    EXPECT_EQ(Text(engine->GetLoginSession()->GetLoginName()), "ann");

    // No login widget in the resources: the sign-in signs out and opens nothing.
    ZepSetApplicationResourcesDirectory(ZFPath(fDir.Z("Resources")));
    // Signing in drops the token but must leave this preference on.
    engine->GetPrefs()->SetBool("AutoLogin", true);
    engine->GetLoginSession()->SetToken(ZFString("tok"));
    engine->SignIn();
    EXPECT_FALSE(engine->GetLoginSession()->IsSignedIn());
    EXPECT_EQ(engine->GetLoginContext(), nullptr);
    EXPECT_TRUE(StoredBool("AutoLogin", false));
    // Closing with no login widget open must be harmless.
    engine->CloseVelloquin();
    EXPECT_EQ(engine->GetLoginContext(), nullptr);

    // In the engine a login change reaches the engine's session.
    engine->GetLoginSession()->SetToken(ZFString("tok"));
    // The token is dropped and not read again, unlike in a widget that has permission.
    engine->HandleLoginChanged();
    EXPECT_FALSE(engine->GetLoginSession()->IsSignedIn());
}

} // namespace
