// The site lock: rule matching, the signed list in the preferences folders
// and its updates over the web.
#include "SigningSupport.h"
#include "TestServer.h"

#include "PluginFiles.h"
#include "SiteLock.h"
#include "StatusCheck.h"

namespace {

// A signed list allowing "*.<allowed>" and refusing `refused`, for http only.
std::string ListText(const std::string& version, const std::string& allowed,
                     const std::string& refused, Signer signer = Signer::kMaker) {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        "<key>Version</key><string>" +
        version +
        "</string>\n<key>Http</key><dict>\n"
        "<key>Order</key><array><string>deny</string><string>Allow</string></array>\n"
        "<key>deny</key><dict><key>Sites</key><array><string>" +
        refused +
        "</string><integer>7</integer></array></dict>\n"
        "<key>Allow</key><dict><key>Sites</key><array><string>*." +
        allowed + "</string></array></dict>\n</dict></dict></plist>\n";
    return TestKeys::SignedFileText(TestKeys::Get().SignSMIME(plist, signer));
}

class SiteLockTest : public PluginFolders {
protected:
    void SetUp() override {
        PluginFolders::SetUp();
        TestKeys::Pin();
        StatusCheck::Destroy();
    }
    void TearDown() override {
        StatusCheck::Destroy();
        PluginFolders::TearDown();
    }
    fs::path UserList() const { return SiteLockParser::UserListPath(); }
    fs::path LocalList() const { return SiteLockParser::LocalListPath(); }
    static bool Allowed(const std::string& address) {
        return SiteLock(nullptr).SiteIsAllowed(address);
    }
};

TEST_F(SiteLockTest, BuiltInTableMatchesSchemeAndHostFirstRuleWins) {
    std::vector<SiteLockEntry> entries = SiteLock::BuiltInEntries();
    ASSERT_EQ(entries.size(), 30u);
    EXPECT_EQ(entries[13].host, "*.pelmo.com");
    EXPECT_EQ(entries[29].scheme, "https");

    const std::pair<const char*, bool> pages[] = {
        {"http://www.pelmo.com/install.html", true},
        {"https://a.b.pelmo.com:8443/x?y#z", true},
        {"HTTP://WWW.PELMO.COM/", true},
        {"http://pelmoimg.com/pic", true},
        {"http://www.pelmoimg.com/pic", false},  // an exact host, no subdomains
        {"http://pelmo.com/", false},            // "*." needs a subdomain
        {"http://people.pelmo.com/page", false}, // user content comes first and wins
        {"https://shared.pelmo.com/", false},
        {"http://evilpelmo.com/", false},
        {"http://evil.example/?.pelmo.com", false},
        {"http://www.pelmo.com@evil.example/", false},
        {"http://www.pelmo.com:80@evil.example/", false},
        {"http://user:secret@www.pelmo.com:8080/", true},
        {"http://www.pelmo.com./", false},
        {"http://evil.example\\@www.pelmo.com/", false},
        {"http://evil.example#.pelmo.com", false},
        {"ftp://www.pelmo.com/", false},
        {"file:///www.pelmo.com/", false},
        {"www.pelmo.com", false},
        {"", false},
    };
    for (const auto& [page, allowed] : pages)
        EXPECT_EQ(Allowed(page), allowed) << page;
}

TEST_F(SiteLockTest, SignedListDecidesAndAForgedOneFallsBackToTheBuiltInTable) {
    WriteFile(LocalList(), ListText("1", "example.org", "bad.example.org"));
    SiteLock lock(nullptr);
    EXPECT_EQ(lock.GetEntries().size(), 2u); // the number in "Sites" is skipped
    EXPECT_FALSE(lock.SiteIsAllowed("http://bad.example.org/"));
    EXPECT_TRUE(lock.SiteIsAllowed("http://good.example.org/"));
    EXPECT_FALSE(lock.SiteIsAllowed("https://good.example.org/")); // no "Https" rules
    EXPECT_FALSE(lock.SiteIsAllowed("http://www.pelmo.com/"));

    // Signed by a stranger that carries the pinned certificates: not a list.
    WriteFile(LocalList(), ListText("1", "example.org", "bad.example.org", Signer::kStranger));
    SiteLock forged(nullptr);
    EXPECT_EQ(forged.GetEntries().size(), 30u);
    EXPECT_FALSE(forged.SiteIsAllowed("http://good.example.org/"));
    EXPECT_TRUE(forged.SiteIsAllowed("http://www.pelmo.com/"));

    // Damaged text is no list either.
    WriteFile(LocalList(), "not base64 at all");
    EXPECT_EQ(SiteLock(nullptr).GetEntries().size(), 30u);
}

TEST_F(SiteLockTest, StaleListIsReplacedOnlyByAVerifiedDownload) {
    const std::string installed = ListText("1", "example.org", "bad.example.org");
    const std::string newer = ListText("2", "example.net", "bad.example.net");
    const std::string forged = ListText("2", "evil.example", "none", Signer::kStranger);
    std::string reply;
    TestServer server([&reply](const ServerRequest&) {
        ServerResponse response;
        response.body = reply;
        return response;
    });
    WriteFile(LocalList(), installed);

    struct Case {
        const char* what;
        std::string reply;
    } bad[] = {{"forged list", forged}, {"garbage", "<html>busy</html>"}, {"nothing", ""}};
    for (const Case& c : bad) {
        reply = c.reply;
        StatusCheck::Instance()->ReadReply("1 2 " + server.URL("/list"));
        SiteLock lock(nullptr);
        EXPECT_TRUE(lock.SiteIsAllowed("http://www.example.org/")) << c.what;
        EXPECT_FALSE(FileExists(UserList())) << c.what;
        EXPECT_EQ(ReadFile(LocalList()), installed) << c.what;
    }
    EXPECT_EQ(server.Requests().size(), 3u);

    // A verified newer list goes to the user's folder and is used at once;
    // the machine's copy stays as the administrator left it.
    server.Clear();
    reply = newer;
    StatusCheck::Instance()->ReadReply("1 2 " + server.URL("/list"));
    {
        SiteLock lock(nullptr);
        EXPECT_TRUE(lock.SiteIsAllowed("http://www.example.net/"));
        EXPECT_FALSE(lock.SiteIsAllowed("http://www.example.org/"));
    }
    EXPECT_EQ(ReadFile(UserList()), newer);
    EXPECT_EQ(ReadFile(LocalList()), installed);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_FALSE(FileExists(fs::path(GetDownloadsFolder()) / ".sitelock.plist"));

    // The next instance reads the newer user copy and downloads nothing.
    server.Clear();
    EXPECT_TRUE(SiteLock(nullptr).SiteIsAllowed("http://www.example.net/"));
    EXPECT_TRUE(server.Requests().empty());
    // A status naming the installed version downloads nothing either.
    StatusCheck::Instance()->ReadReply("1 1 " + server.URL("/list"));
    fs::remove(UserList());
    EXPECT_TRUE(SiteLock(nullptr).SiteIsAllowed("http://www.example.org/"));
    EXPECT_TRUE(server.Requests().empty());
}

TEST(SignedFileText, LineBreaksAreDroppedBeforeDecoding) {
    EXPECT_EQ(DecodeSignedFileText("Zm9v\r\nYmFy\n"), "foobar");
    EXPECT_EQ(DecodeSignedFileText(""), "");
}

} // namespace
