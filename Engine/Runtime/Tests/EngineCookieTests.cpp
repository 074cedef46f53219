// The engine's cookie jar against a loopback server: which cookies it keeps
// and sends, how a changed "B" cookie travels, the stored list and its
// reloads; and the engine's small relays (dock-state message, reload and
// close-dock actions).
#include "LoopbackServer.h"
#include "RuntimeTestSupport.h"

#include "ZFEngine.h"
#include "ZFWebRequest.h"
#include "ZFWidgetCookieJar.h"
#include "ZepPelmoHosts.h"
#include "ZepUserDefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string>* sMessages = nullptr;

void RecordRefresh() {
    sMessages->push_back("refresh");
}
void RecordBCookie(const ZFString& cookie) {
    sMessages->push_back("B cookie " + Text(cookie));
}
void RecordCloseDock() {
    sMessages->push_back("close dock");
}

class EngineCookieTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        fSavedDomains = ZepGetPelmoDomains();
        ZepSetPelmoDomains({ZFString("127.0.0.1")});
        sMessages = &fMessages;
        ZFEngine::SetMessages({&RecordRefresh, &RecordBCookie, &RecordCloseDock});
    }
    void TearDown() override {
        ZFEngine::Destroy();
        ZFEngine::SetMessages({nullptr, nullptr, nullptr});
        sMessages = nullptr;
        ZepSetPelmoDomains(fSavedDomains);
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
    }
    // Fetches the path with the jar; the answer's body.
    std::string Fetch(ZFCookieJar* jar, const char* path) {
        auto* request = new ZFWebRequest;
        request->SetURL(ZFString(fServer.URL(path).c_str()));
        request->SetCookieJar(jar);
        request->Send();
        std::string body = Text(request->GetResult());
        request->Release();
        return body;
    }
    std::string Stored(const char* key) {
        ZFString value;
        if (!ZFEngine::Get()->GetPrefs()->GetString(ZFString(key), value, ZFString()))
            return "(none)";
        return Text(value);
    }

    ScratchFolder fDir;
    LoopbackServer fServer;
    std::vector<ZFString> fSavedDomains;
    std::vector<std::string> fMessages;
};

TEST_F(EngineCookieTest, EngineJarKeepsTheMakersCookiesAndSharesB) {
    ZFEngine* engine = ZFEngine::Get();
    engine->SetWidgetProcess(false);
    EXPECT_EQ(engine->GetCookieJar(false), nullptr);
    ZFCookieJar* jar = engine->GetCookieJar(true);
    ASSERT_NE(jar, nullptr);
    EXPECT_EQ(engine->GetCookieJar(false), jar);

    EXPECT_EQ(Fetch(jar, "/setcookies"), "set");
    // The session id is no cookie of the engine's; "B" is kept and sent.
    EXPECT_EQ(Fetch(jar, "/cookies"), "B=browser");
    // The changed "B" was written at once and every widget process told.
    EXPECT_NE(Stored("Cookies").find("B=browser"), std::string::npos) << Stored("Cookies");
    std::vector<std::string> told = {"refresh"};
    EXPECT_EQ(fMessages, told);

    // A new engine reads the stored list back.
    ZFEngine::Destroy();
    ZFCookieJar* again = ZFEngine::Get()->GetCookieJar(true);
    EXPECT_EQ(Fetch(again, "/cookies"), "B=browser");
    EXPECT_EQ(fMessages.size(), 1u);
}

TEST_F(EngineCookieTest, WidgetJarHandsBToTheEngine) {
    ZFEngine::Get()->SetWidgetProcess(true);
    // The jar of a widget for the 4.0 engine keeps every cookie.
    ZFWidgetCookieJar jar(nullptr);
    jar.SetAcceptAll(true);
    jar.Load();
    EXPECT_EQ(Fetch(&jar, "/setcookies"), "set");
    EXPECT_EQ(Fetch(&jar, "/cookies"), "sid=42; B=browser");
    ASSERT_EQ(fMessages.size(), 1u);
    EXPECT_EQ(fMessages[0].rfind("B cookie B=browser", 0), 0u) << fMessages[0];
    // Only the engine writes the stored list.
    EXPECT_EQ(Stored("Cookies"), "(none)");

    // An older widget's jar keeps only the maker's three.
    ZFWidgetCookieJar older(nullptr);
    EXPECT_EQ(Fetch(&older, "/setcookies"), "set");
    EXPECT_EQ(Fetch(&older, "/cookies"), "B=browser");
}

TEST_F(EngineCookieTest, StoredListMigratesAndReloadsWithoutEchoes) {
    ZFEngine* engine = ZFEngine::Get();
    engine->SetWidgetProcess(false);
    ZRK::SmartPtr<ZFPrefs> prefs = engine->GetPrefs();
    // An older engine kept only "B", under its own preference.
    prefs->SetString(ZFString("B"),
                     ZFString("B=old; path=/; domain=127.0.0.1; expires=Fri, 01 Jan 2100 "
                              "00:00:00 GMT"));
    ZFCookieJar* jar = engine->GetCookieJar(true);
    EXPECT_EQ(Fetch(jar, "/cookies"), "B=old");
    EXPECT_TRUE(fMessages.empty());
    EXPECT_EQ(Fetch(jar, "/setcookies"), "set");
    EXPECT_EQ(Stored("B"), "(none)");
    EXPECT_NE(Stored("Cookies").find("B=browser"), std::string::npos);

    // A reload replaces stored cookies and keeps the others.
    jar->SetCookieFromHeader(ZFString("P=pass; path=/"), ZFString("127.0.0.1"), ZFString("/"));
    ZFWidgetCookieJar other(nullptr);
    other.SetCookieFromHeader(ZFString("B=newer; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT"),
                              ZFString("127.0.0.1"), ZFString("/"));
    fMessages.clear();
    engine->RefreshCookies();
    EXPECT_EQ(Fetch(jar, "/cookies"), "B=newer; P=pass");
    EXPECT_TRUE(fMessages.empty());
}

TEST_F(EngineCookieTest, RefreshCreatesNoEngineJar) {
    ZFEngine* engine = ZFEngine::Get();
    engine->SetWidgetProcess(false);
    engine->RefreshCookies();
    EXPECT_EQ(engine->GetCookieJar(false), nullptr);
    // In a widget process without a widget there is nothing to reload.
    engine->SetWidgetProcess(true);
    engine->RefreshCookies();
    EXPECT_EQ(engine->GetCookieJar(false), nullptr);
}

TEST_F(EngineCookieTest, LoginCookiesGoToEveryMakerHostFromTheEngine) {
    ZFWidgetCookieJar jar(nullptr);
    ZFCookieJar::Cookie login;
    login.name = ZFString("P");
    login.value = ZFString("pass");
    login.domain = ZFString("127.0.0.1");
    EXPECT_TRUE(jar.MaySendCookie(ZFString("127.0.0.1"), login));
    EXPECT_TRUE(jar.MaySendCookie(ZFString("example.org"), login));
    EXPECT_TRUE(jar.IsSharedCookie(login));
    login.domain = ZFString("example.org");
    EXPECT_FALSE(jar.IsSharedCookie(login));
}

TEST_F(EngineCookieTest, DockMessageAndActions) {
    ZFEngine* engine = ZFEngine::Get();
    std::vector<uint8_t> open(8, 0), closed(8, 0);
    uint32_t one = 1;
    memcpy(closed.data(), &one, sizeof one);
    EXPECT_TRUE(engine->HandlePortMessage(1, open));
    EXPECT_TRUE(engine->IsDockOpen());
    EXPECT_TRUE(engine->HandlePortMessage(1, closed));
    EXPECT_FALSE(engine->IsDockOpen());
    EXPECT_FALSE(engine->HandlePortMessage(1, std::vector<uint8_t>(4, 0)));
    EXPECT_FALSE(engine->HandlePortMessage(2, open));
    EXPECT_FALSE(engine->IsDockOpen());

    ZFCloseDockAction::Make()->Run();
    std::vector<std::string> closedDock = {"close dock"};
    EXPECT_EQ(fMessages, closedDock);
    // A context that is not loaded (any more) is not reloaded: its address
    // is only compared, never followed.
    alignas(void*) char gone[64] = {};
    ZFReloadAction::Make(reinterpret_cast<ZFWidgetContext*>(gone))->Run();
    ZFReloadAction::Make(nullptr)->Run();
}

} // namespace
