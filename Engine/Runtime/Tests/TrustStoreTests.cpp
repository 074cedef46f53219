// Widget trust: the stored form of the trust store and how damaged values
// read, where the login token is kept, the records that decide whether a
// package is known and unchanged, the login permission with its prompts
// (answered through the security window's presenter), and the revocation list.
#include <gtest/gtest.h>

#include "RuntimeTestSupport.h"
#include "ZFBinaryData.h"
#include "ZFEngine.h"
#include "ZFWidgetContext.h"
#include "ZepLocalizedStrings.h"
#include "ZepLoginPermission.h"
#include "ZepPelmoHosts.h"
#include "ZepPlatformPaths.h"
#include "ZepScramble.h"
#include "ZepSecretStore.h"
#include "ZepSecurityWindow.h"
#include "ZepTrustStore.h"
#include "ZepUserDefaults.h"

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Prompt {
    std::string message;
    std::string first;
    std::string second;
    int nested = -1; // what a second window asked for meanwhile answered
};
std::vector<Prompt> sPrompts;
std::vector<int> sAnswers; // answers to give, in order; 1 when they run out
bool sAskAgainInside = false;

int Present(const ZFString& message, const ZRK::SmartPtr<ZFWidget>& widget, const ZFString& first,
            const ZFString& second, const ZepSignatureBadge*) {
    Prompt p{Text(message), Text(first), Text(second)};
    if (sAskAgainInside)
        p.nested = ZepRunSecurityWindow(message, widget, first, second, nullptr);
    sPrompts.push_back(p);
    if (sAnswers.empty())
        return 1;
    int answer = sAnswers.front();
    sAnswers.erase(sAnswers.begin());
    return answer;
}

std::vector<std::string> sAutoLogins;
void AutoLogin(const ZFString& token) {
    sAutoLogins.push_back(Text(token));
}

class TrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        fSavedXdg = xdg ? xdg : "";
        fHadXdg = xdg != nullptr;
        setenv("XDG_CONFIG_HOME", fDir.Path("xdg").c_str(), 1);
        const char* language = std::getenv("LANGUAGE");
        fSavedLanguage = language ? language : "";
        setenv("LANGUAGE", "en", 1);
        WriteFile(fDir.Path("Resources/en/Localizable.strings"),
                  "\"OK\" = \"Okay\";\n"
                  "\"login_not_allowed\" = \"This widget may not sign in.\";\n"
                  "\"security_login_message\" = \"{1} wants to use your account with:\\n{2}\";\n"
                  "\"security_allow_button\" = \"Allow\";\n"
                  "\"security_deny_button\" = \"Deny\";\n"
                  "\"service_mail\" = \"Maker Mail\";\n");
        ZepSetApplicationResourcesDirectory(ZFPath(fDir.Z("Resources")));
        ZepResetLocalizedStrings();
        fSavedDomains = ZepGetPelmoDomains();
        ZepSetPelmoDomains({ZFString("maker.test")});
        ZepSetSecurityWindowPresenter(&Present);
        ZepSetAutoLoginHook(&AutoLogin);
        ZepResetLoginNotice();
        ZepResetRevocationList();
        ZepSetStoredLoginToken(ZFString());
        sPrompts.clear();
        sAnswers.clear();
        sAutoLogins.clear();
        sAskAgainInside = false;
        ASSERT_FALSE(ZepSecretStore::UsesSecretService());
        // The working map is process-wide: start from this test's empty store.
        ZepLoadTrustStore();
        ASSERT_TRUE(ZepGetTrustMap().empty());
    }
    void TearDown() override {
        ZFEngine::Destroy();
        ZepSetSecurityWindowPresenter(nullptr);
        ZepSetAutoLoginHook(nullptr);
        ZepSetRevocationRecheckHook(nullptr);
        ZepSetStoredLoginToken(ZFString());
        ZepResetRevocationList();
        ZepResetLoginNotice();
        ZepSetPelmoDomains(fSavedDomains);
        ZepSetApplicationResourcesDirectory(ZFPath());
        ZepResetLocalizedStrings();
        if (fHadXdg)
            setenv("XDG_CONFIG_HOME", fSavedXdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("LANGUAGE", fSavedLanguage.c_str(), 1);
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
    }

    // An opened widget package folder with that description text.
    ZRK::SmartPtr<ZFWidget> Widget(const std::string& name, const std::string& zep = "<widget/>") {
        std::string bundle = fDir.Path(name + ".widget");
        WriteFile(bundle + "/Contents/" + name + ".zep", zep);
        ZRK::SmartPtr<ZFWidget> widget(new ZFWidget(ZFString(bundle.c_str())));
        EXPECT_EQ(widget->Open(), ZFWidgetFile::kOpenOK);
        return widget;
    }

    // The process ends and a new one starts: nothing of the old one's memory
    // is left but what the preferences and the secret store hold.
    void Relaunch() {
        ZFEngine::Destroy();
        ZepResetTrustStoreState();
        ZepResetLoginNotice();
        ZepResetRevocationList();
    }

    // The unscrambled "TrustedWidgets" value as it lies in the preferences.
    ZFBuffer StoredBlob() {
        ZFEngine::Get()->GetPrefs()->Synchronize();
        ZFBuffer stored;
        ZFEngine::Get()->GetPrefs()->GetData(ZFString("TrustedWidgets"), stored);
        return ZepScrambleData(stored, false);
    }
    void StoreBlob(const ZFBuffer& blob) {
        ZFBuffer scrambled = ZepScrambleData(blob, true);
        ZFEngine::Get()->GetPrefs()->SetData(ZFString("TrustedWidgets"), scrambled.GetBytes(),
                                             scrambled.GetLength());
        ZFEngine::Get()->GetPrefs()->Synchronize();
    }
    void SetAutoLogin(bool on) {
        ZFEngine::Get()->GetPrefs()->SetBool(ZFString("AutoLogin"), on);
        ZFEngine::Get()->GetPrefs()->Synchronize();
    }
    // Whether any file below the folder holds the text.
    bool AnyFileHolds(const std::string& folder, const std::string& text) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() &&
                ReadFile(entry.path().string()).find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    ScratchFolder fDir;
    std::string fSavedXdg;
    bool fHadXdg = false;
    std::string fSavedLanguage;
    std::vector<ZFString> fSavedDomains;
};

ZepTrustRecord Record(const char* path, int32_t date, const char* md5, uint64_t flags) {
    ZepTrustRecord r;
    r.path = ZFString(path);
    r.modDate = date;
    r.md5 = ZFString(md5);
    r.flags = flags;
    return r;
}

std::string Bytes(const ZFBuffer& b) {
    return std::string(b.GetBytes() ? b.GetBytes() : "", b.GetLength());
}

// ---- the stored form

TEST_F(TrustTest, BlobLayoutAndRoundTrip) {
    ZepTrustMap map;
    map[ZFString("/w/A.widget")] = Record("/w/A.widget", -1, "aa", 1);
    map[ZFString("/w/a.widget")] = Record("/w/a.widget", 7, "bb", 0x8000000000000002ull);
    ZFBuffer blob = ZepEncodeTrustStore(map, ZFString("tk"));

    std::string expected("\xED\xED\xED\xED\x01\x00tk\0\x02\x00\x00\x00", 13);
    expected += std::string("/w/A.widget\0", 12) + std::string(8, '\xFF') + std::string("aa\0", 3) +
                std::string("\x01\0\0\0\0\0\0\0", 8);
    expected += std::string("/w/a.widget\0", 12) + std::string("\x07\0\0\0\0\0\0\0", 8) +
                std::string("bb\0", 3) + std::string("\x02\0\0\0\0\0\0\x80", 8);
    EXPECT_EQ(Bytes(blob), expected);

    ZepTrustMap back;
    ZFString token;
    ASSERT_TRUE(ZepDecodeTrustStore(blob, back, token));
    EXPECT_EQ(Text(token), "tk");
    ASSERT_EQ(back.size(), 2u); // paths differing in case are two records
    EXPECT_EQ(back[ZFString("/w/A.widget")].modDate, -1);
    EXPECT_EQ(back[ZFString("/w/a.widget")].flags, 0x8000000000000002ull);
    EXPECT_EQ(Text(back[ZFString("/w/a.widget")].md5), "bb");
}

TEST_F(TrustTest, DamagedValuesLoadAsAnEmptyStore) {
    ZepTrustMap map;
    map[ZFString("/w/A.widget")] = Record("/w/A.widget", 3, "aa", 1);
    const std::string good = Bytes(ZepEncodeTrustStore(map, ZFString("old")));
    std::string badMagic = good;
    badMagic[0] = '\xEE';
    std::string version2 = good;
    version2[4] = '\x02';
    struct Case {
        const char* name;
        std::string bytes;
        const char* token; // what the token is afterwards ("kept" keeps the one before)
    };
    const Case cases[] = {
        {"empty", "", "kept"},
        {"bad magic", badMagic, "kept"},
        {"version 2", version2, "kept"},
        {"cut in the header", good.substr(0, 5), "kept"},
        {"cut in a record", good.substr(0, good.size() - 4), "old"},
        {"count too large",
         good.substr(0, 10) + std::string("\xFF\xFF\xFF\x7F", 4) + good.substr(14), "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZepSetStoredLoginToken(ZFString("before"));
        StoreBlob(ZFBuffer(c.bytes.data(), c.bytes.size()));
        ZepLoadTrustStore();
        EXPECT_TRUE(ZepGetTrustMap().empty());
        EXPECT_EQ(Text(ZepGetStoredLoginToken()),
                  std::string(c.token) == "kept" ? "before" : c.token);
    }

    // The next update writes a fresh version-1 value with the current records.
    ZepSetStoredLoginToken(ZFString());
    ZepUpdateTrustRecord(Record("/w/B.widget", 1, "cc", 0));
    ZepTrustMap back;
    ZFString token;
    ASSERT_TRUE(ZepDecodeTrustStore(StoredBlob(), back, token));
    EXPECT_EQ(back.size(), 1u);
}

// ---- the login token is kept as a secret

TEST_F(TrustTest, TheTokenLivesOnlyInTheSecretStore) {
    const std::string secret = "tok-9f2e7c1d-secret";
    ZepUpdateTrustRecord(Record("/w/A.widget", 1, "aa", 1));
    ZepSetTrustedLoginAccount(ZFString(secret.c_str()));

    ZepTrustMap map;
    ZFString token;
    ASSERT_TRUE(ZepDecodeTrustStore(StoredBlob(), map, token));
    EXPECT_TRUE(token.empty());
    EXPECT_EQ(map.size(), 1u);
    EXPECT_FALSE(AnyFileHolds(fDir.Path("config"), secret));
    ZFString inSecrets;
    EXPECT_TRUE(ZepSecretStore::Lookup(ZFString("engine"), ZFString("LoginToken"), inSecrets));
    EXPECT_EQ(Text(inSecrets), secret);

    Relaunch();
    ZepLoadTrustStore();
    EXPECT_EQ(Text(ZepGetStoredLoginToken()), secret);

    // A value cut in its records loses the records, not the token: the next
    // save keeps it in the secret store.
    const std::string whole = Bytes(StoredBlob());
    StoreBlob(ZFBuffer(whole.data(), whole.size() - 4));
    Relaunch();
    ZepLoadTrustStore();
    EXPECT_TRUE(ZepGetTrustMap().empty());
    EXPECT_EQ(Text(ZepGetStoredLoginToken()), secret);
    ZepUpdateTrustRecord(Record("/w/B.widget", 1, "bb", 0));
    EXPECT_TRUE(ZepSecretStore::Lookup(ZFString("engine"), ZFString("LoginToken"), inSecrets));
    EXPECT_EQ(Text(inSecrets), secret);

    // Forgetting removes it from the secret store too.
    ZepForgetLoginAccount(true);
    EXPECT_FALSE(ZepSecretStore::Lookup(ZFString("engine"), ZFString("LoginToken"), inSecrets));
}

// Only a change of the token touches the secret store: a process that merely
// records a widget's trust never brings back a token another process forgot
// (nor erases one it could not read).
TEST_F(TrustTest, ARecordSaveLeavesTheTokenItDidNotChange) {
    ZepSetTrustedLoginAccount(ZFString("tok-kept-apart"));
    // The engine signs out meanwhile.
    ZepSecretStore::Remove(ZFString("engine"), ZFString("LoginToken"));
    ZepUpdateTrustRecord(Record("/w/A.widget", 1, "aa", 1));
    ZFString inSecrets;
    EXPECT_FALSE(ZepSecretStore::Lookup(ZFString("engine"), ZFString("LoginToken"), inSecrets))
        << "a record save brought back a token that was forgotten";
}

TEST_F(TrustTest, AnOlderStoresTokenIsReadAndMovedToTheSecretStore) {
    ZepTrustMap map;
    map[ZFString("/w/A.widget")] = Record("/w/A.widget", 3, "aa", 1);
    StoreBlob(ZepEncodeTrustStore(map, ZFString("legacy-token")));
    ZepLoadTrustStore();
    EXPECT_EQ(Text(ZepGetStoredLoginToken()), "legacy-token");

    ZepSaveTrustStore();
    ZFString token;
    ASSERT_TRUE(ZepDecodeTrustStore(StoredBlob(), map, token));
    EXPECT_TRUE(token.empty());
    EXPECT_EQ(map.size(), 1u);
    EXPECT_FALSE(AnyFileHolds(fDir.Path("config"), "legacy-token"));
    Relaunch();
    ZepLoadTrustStore();
    EXPECT_EQ(Text(ZepGetStoredLoginToken()), "legacy-token");
}

// ---- records of packages

TEST_F(TrustTest, RecordsFollowTheDigestNotTheDate) {
    ZRK::SmartPtr<ZFWidget> widget = Widget("Clock");
    ZepTrustRecord record;
    bool changed = true;
    EXPECT_FALSE(ZepMakeTrustRecord(widget, record, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(Text(record.md5), Text(widget->GetSHA256()));
    EXPECT_EQ(record.flags, 0u);

    // Known and unchanged: refreshing writes nothing (the old date stays).
    record.modDate = 5;
    record.flags = 1;
    ZepUpdateTrustRecord(record);
    ZepRefreshTrust(widget);
    ZepLoadTrustStore();
    EXPECT_EQ(ZepGetTrustMap().at(record.path).modDate, 5);

    // Changed: the new digest comes in with the stored date.
    widget->Close();
    WriteFile(fDir.Path("Clock.widget/Contents/Clock.zep"), "<widget><!-- new --></widget>");
    ZRK::SmartPtr<ZFWidget> changedWidget = Widget("Clock", "<widget><!-- new --></widget>");
    ZepTrustRecord now;
    EXPECT_TRUE(ZepMakeTrustRecord(changedWidget, now, changed));
    EXPECT_TRUE(changed);
    ZepRefreshTrust(changedWidget);
    ZepLoadTrustStore();
    const ZepTrustRecord& stored = ZepGetTrustMap().at(record.path);
    EXPECT_EQ(Text(stored.md5), Text(changedWidget->GetSHA256()));
    EXPECT_NE(Text(stored.md5), Text(record.md5));
    EXPECT_EQ(stored.modDate, 5);
    // An unsigned package that changed loses the login permission.
    EXPECT_EQ(stored.flags, 0u);
}

TEST_F(TrustTest, LoadedWidgetsAreTrustedAsTheyAre) {
    ZRK::SmartPtr<ZFWidget> widget = Widget("Notes");
    const std::string md5 = Text(widget->GetSHA256());
    widget->Close();
    ZFEngine::Get()->GetPrefs()->SetStringArray(
        ZFString("LoadedWidgets"),
        {ZFString(fDir.Path("Gone.widget").c_str()), widget->GetWidgetPath().native_string()});
    ZepTrustLoadedWidgets();
    ZepLoadTrustStore();
    ASSERT_EQ(ZepGetTrustMap().size(), 1u); // the missing package is left out
    EXPECT_EQ(Text(ZepGetTrustMap().begin()->second.md5), md5);
    EXPECT_EQ(ZepGetTrustMap().begin()->second.flags, 0u);
}

// ---- the login permission

TEST_F(TrustTest, PromptListsTheServicesAndRemembersAnAllow) {
    // A name that looks like a placeholder is shown as it is.
    ZRK::SmartPtr<ZFWidget> widget = Widget("Mailer", "<widget><name>Mail {2}</name></widget>");
    ZFWidgetContext context(widget, false);
    context.AddAllowedAPIHost(ZFString("api.mail.maker.test"), ZFString("ignored"));
    context.AddAllowedAPIHost(ZFString("feeds.maker.test"), ZFString("Feeds"));
    context.AddAllowedAPIHost(ZFString("bare.maker.test"), ZFString());
    ZepSetTrustedLoginAccount(ZFString("tok"));

    sAnswers = {2};
    EXPECT_FALSE(ZepAskLoginPermission(widget));
    ASSERT_EQ(sPrompts.size(), 1u);
    EXPECT_EQ(sPrompts[0].message, "Mail {2} wants to use your account with:\n"
                                   "\xE2\x80\xA2 Maker Mail\n"
                                   "\xE2\x80\xA2 Feeds (feeds.maker.test)\n"
                                   "\xE2\x80\xA2 bare.maker.test");
    EXPECT_EQ(sPrompts[0].first, "Allow");
    EXPECT_EQ(sPrompts[0].second, "Deny");
    // A refusal stores nothing: no token, and the next request asks again.
    ZFString token("untouched");
    EXPECT_FALSE(ZepIsLoginAllowed(widget, token));
    EXPECT_EQ(Text(token), "untouched");

    sAnswers = {1};
    EXPECT_TRUE(ZepAskLoginPermission(widget));
    EXPECT_EQ(sPrompts.size(), 2u);
    EXPECT_TRUE(ZepIsLoginAllowed(widget, token));
    EXPECT_EQ(Text(token), "tok");
    // Granted once, no more prompts.
    EXPECT_TRUE(ZepAskLoginPermission(widget));
    EXPECT_EQ(sPrompts.size(), 2u);
}

TEST_F(TrustTest, WidgetsWithoutServicesAreRefusedAndToldOnce) {
    ZRK::SmartPtr<ZFWidget> widget = Widget("Plain");
    ZFWidgetContext context(widget, false);
    EXPECT_FALSE(ZepAskLoginPermission(widget));
    EXPECT_FALSE(ZepAskLoginPermission(widget));
    ASSERT_EQ(sPrompts.size(), 1u);
    EXPECT_EQ(sPrompts[0].message, "This widget may not sign in.");
    EXPECT_EQ(sPrompts[0].first, "Okay");
    EXPECT_EQ(sPrompts[0].second, "");
    ZepLoadTrustStore();
    EXPECT_TRUE(ZepGetTrustMap().empty());
}

TEST_F(TrustTest, UnknownWidgetsAndASecondWindowAreRefused) {
    ZepSetTrustedLoginAccount(ZFString("tok"));
    ZRK::SmartPtr<ZFWidget> widget = Widget("Stranger");
    ZFString token;
    EXPECT_FALSE(ZepIsLoginAllowed(widget, token));
    EXPECT_TRUE(token.empty());

    // While a window is up a second one is not shown and answers 0.
    ZFWidgetContext context(widget, false);
    context.AddAllowedAPIHost(ZFString("x.maker.test"), ZFString("X"));
    sAskAgainInside = true;
    sAnswers = {2};
    EXPECT_FALSE(ZepAskLoginPermission(widget));
    ASSERT_EQ(sPrompts.size(), 1u);
    EXPECT_EQ(sPrompts[0].nested, 0);
    EXPECT_FALSE(ZepIsSecurityWindowRunning());
}

TEST_F(TrustTest, ServiceNamesNeedATranslation) {
    ZFString name("none");
    EXPECT_TRUE(ZepGetAPIServiceNames(ZFString("mail.maker.test"), name));
    EXPECT_EQ(Text(name), "Maker Mail");
    name = ZFString("none");
    // Known host, but its name has no translation; and an unknown host.
    EXPECT_FALSE(ZepGetAPIServiceNames(ZFString("weather.maker.test"), name));
    EXPECT_FALSE(ZepGetAPIServiceNames(ZFString("mail.other.test"), name));
    EXPECT_EQ(Text(name), "none");
}

TEST_F(TrustTest, AutoLoginKeepsTheTokenAcrossALaunch) {
    struct Case {
        bool autoLogin;
        const char* tokenAfter;
        std::vector<std::string> broadcasts;
    };
    const Case cases[] = {
        {false, "", {}},
        {true, "tok", {"tok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoLogin);
        sAutoLogins.clear();
        SetAutoLogin(c.autoLogin);
        ZepSetTrustedLoginAccount(ZFString("tok"));
        ZepForgetLoginAccount(false); // quit
        Relaunch();
        ZepForgetLoginAccount(false); // launch
        ZepStartAutoLogin();
        EXPECT_EQ(sAutoLogins, c.broadcasts);
        ZepLoadTrustStore();
        EXPECT_EQ(Text(ZepGetStoredLoginToken()), c.tokenAfter);
    }

    // Signing out forgets the token even under automatic login.
    ZepForgetLoginAccount(true);
    Relaunch();
    ZepStartAutoLogin();
    EXPECT_EQ(sAutoLogins.back(), ""); // broadcast also without a token
    ZepLoadTrustStore();
    EXPECT_TRUE(ZepGetStoredLoginToken().empty());
}

// ---- the revocation list

TEST_F(TrustTest, RevocationEntriesAndCodes) {
    ZepParseRevocationList(ZFString("<rlist>"
                                    "<rev code=\"1\">M</rev>"
                                    "<rev>N</rev>"
                                    "<rev code=\"0\"/>"
                                    "<rev code=\"0\">Z</rev>"
                                    "<rev code=\"abc\"> P </rev>"
                                    "<rev code=\" -7\">Q</rev>"
                                    "<rev code=\"2\">M</rev>"
                                    "<other>O</other>"
                                    "</rlist>"));
    const std::vector<ZepRevocationEntry>& list = ZepGetRevocationList();
    std::vector<std::pair<std::string, int>> got;
    for (const ZepRevocationEntry& e : list)
        got.emplace_back(Text(e.md5), e.code);
    // The text as the parser gives it (its leading white space dropped, the
    // rest kept): the reader trims nothing.
    const std::vector<std::pair<std::string, int>> expected = {{"M", 1},  {"N", 3},  {"Z", 3},
                                                               {"P ", 3}, {"Q", -7}, {"M", 2}};
    EXPECT_EQ(got, expected);

    ZepParseRevocationList(ZFString("<rlist><rev code=\"1\">M</rev>"));
    EXPECT_TRUE(ZepGetRevocationList().empty());
}

TEST_F(TrustTest, StoredRevocationListIsReadOnceAndLookedUp) {
    static int rechecks = 0;
    rechecks = 0;
    ZepSetRevocationRecheckHook([] { ++rechecks; });
    ZRK::SmartPtr<ZFWidget> widget = Widget("Revoked");
    const std::string md5 = Text(widget->GetMD5());
    EXPECT_EQ(ZepGetRevocationCode(widget), kNotRevoked);

    ZepStoreRevocationList(ZFString("seed-4"),
                           ZFString(("<rlist><rev code=\"2\">" + md5 + "</rev><rev code=\"1\">" +
                                     md5 + "</rev></rlist>")
                                        .c_str()));
    EXPECT_EQ(rechecks, 1);
    EXPECT_EQ(ZepGetRevocationCode(widget), kRevokedPending); // the first entry wins
    ZFEngine::Get()->GetPrefs()->Synchronize();
    EXPECT_FALSE(AnyFileHolds(fDir.Path("config"), "<rlist>"));

    Relaunch();
    ZFString seed;
    EXPECT_TRUE(ZFEngine::Get()->GetPrefs()->GetString(ZFString("rseed"), seed, ZFString()));
    EXPECT_EQ(Text(seed), "seed-4");
    EXPECT_EQ(ZepGetRevocationCode(widget), kRevokedPending);
    // Read once per process: a list written behind its back is not seen.
    ZFEngine::Get()->GetPrefs()->SetScrambledData(ZFString("rlist"), ZFString("<rlist/>"));
    EXPECT_EQ(ZepGetRevocationCode(widget), kRevokedPending);
}

// ---- disabling a revoked widget

TEST_F(TrustTest, DisablingMovesThePackageOnceIntoTheDisabledFolder) {
    WriteFile(fDir.Path("xdg/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"" + fDir.Path("Docs") + "\"\n");
    g_reload_user_special_dirs_cache();
    const std::string widgets = fDir.Path("Docs/Widgets");
    ASSERT_EQ(Text(ZepGetWidgetsFolderPath()), widgets);
    const std::string disabled =
        widgets + "/" + Text(ZepGetLocalizedString(ZFString("disabled_widgets_folder")));
    auto package = [](const std::string& path) {
        return ZRK::SmartPtr<ZFWidget>(new ZFWidget(ZFString(path.c_str())));
    };
    namespace fs = std::filesystem;

    // A plain package is moved in, the folder made on the way.
    WriteFile(widgets + "/Clock.widget/Contents/Clock.zep", "<widget/>");
    EXPECT_TRUE(ZepDisableWidget(package(widgets + "/Clock.widget")));
    EXPECT_TRUE(fs::exists(disabled + "/Clock.widget/Contents/Clock.zep"));
    EXPECT_FALSE(fs::exists(widgets + "/Clock.widget"));

    // Already inside, by its own path or through a link to the folder: stays.
    fs::create_directory_symlink(disabled, widgets + "/Link");
    for (const std::string& path : {disabled + "/Clock.widget", widgets + "/Link/Clock.widget"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(ZepDisableWidget(package(path)));
        EXPECT_EQ(std::distance(fs::directory_iterator(disabled), fs::directory_iterator()), 1);
        EXPECT_TRUE(fs::exists(disabled + "/Clock.widget"));
    }

    // A path that only reads as inside the folder is moved.
    WriteFile(widgets + "/Notes.widget/Contents/Notes.zep", "<widget/>");
    EXPECT_TRUE(ZepDisableWidget(package(disabled + "/../Notes.widget")));
    EXPECT_TRUE(fs::exists(disabled + "/Notes.widget/Contents/Notes.zep"));
    EXPECT_FALSE(fs::exists(widgets + "/Notes.widget"));
}

} // namespace
