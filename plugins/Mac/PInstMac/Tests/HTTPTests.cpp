// Downloads, the downloaded-file registry, synchronous fetches and the status
// check, against a loopback server of the test's own.
#include "PluginTestHost.h"
#include "PluginTestSupport.h"
#include "TestServer.h"

#include "HTTP.h"
#include "PluginFiles.h"
#include "StatusCheck.h"

#include "ZepPelmoHosts.h"

#include <unistd.h>

namespace {

std::string Content(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('A' + (i * 7) % 26);
    return s;
}

const std::string kFile = Content(1000);

// The offset of a "bytes = N-" request, -1 without one.
long RangeStart(const ServerRequest& request) {
    std::string range = request.Header("range");
    size_t eq = range.find('=');
    if (eq == std::string::npos)
        return -1;
    return std::strtol(range.c_str() + eq + 1, nullptr, 10);
}

ServerResponse Serve(const ServerRequest& request) {
    ServerResponse r;
    const std::string path = request.path.substr(0, request.path.find('?'));
    long start = RangeStart(request);
    if (path == "/files/f.bin" || path == "/cut/f.bin") {
        if (start > 0 && start < static_cast<long>(kFile.size())) {
            r.status = 206;
            r.headers.push_back({"Content-Range", "bytes " + std::to_string(start) + "-999/1000"});
            r.body = kFile.substr(start);
        } else {
            r.body = kFile;
            if (path == "/cut/f.bin")
                r.cutAfter = 300;
        }
    } else if (path == "/whole/f.bin") {
        r.body = kFile; // ignores any Range
    } else if (path == "/odd-unit/f.bin" || path == "/bare-unit/f.bin" || path == "/mid/f.bin") {
        r.status = 206;
        r.headers.push_back({"Content-Range", path == "/odd-unit/f.bin"    ? "items 5-9/10"
                                              : path == "/bare-unit/f.bin" ? "bytes"
                                                                           : "bytes 4-6/10"});
        r.body = "NEW";
    } else if (path == "/redirect") {
        r.status = 302;
        r.headers.push_back({"Location", "/files/f.bin"});
        r.body = "moved";
    } else if (path.rfind("/any/", 0) == 0) {
        r.body = "any";
    } else if (path == "/silent") {
        r.silent = true;
    } else if (path == "/status/good") {
        r.body = "1 7 http://lists.example/sitelock.xml\n";
    } else if (path == "/binary") {
        r.body = std::string("a\0b", 3);
    } else {
        r.status = 404;
        r.body = "no such page";
    }
    return r;
}

struct Notice {
    Notice(const std::string& k, const std::string& u, const std::string& m = "")
        : kind(k), url(u), message(m) {}
    std::string kind, url, message;
    int32_t code = 0;
    int64_t received = 0, expected = 0;
    double fraction = 0;
};

class Sink : public HTTPNotification {
public:
    void HTTPBegin(const std::string& url, uint32_t) override {
        fNotices.emplace_back("begin", url);
    }
    void HTTPProgress(const std::string& url, uint32_t, uint32_t, int64_t received,
                      int64_t expected, double fraction) override {
        Notice n("progress", url);
        n.received = received;
        n.expected = expected;
        n.fraction = fraction;
        fNotices.push_back(n);
        if (fCancelOnProgress && fRecord) {
            HTTP* record = fRecord;
            fRecord = nullptr;
            HTTP::Cancel(record);
        }
    }
    void HTTPFailed(const std::string& url, uint32_t, const std::string& message,
                    int32_t code) override {
        Notice n("failed", url, message);
        n.code = code;
        fNotices.push_back(n);
        fRecord = nullptr;
    }
    void HTTPComplete(const std::string& url, uint32_t) override {
        fNotices.emplace_back("complete", url);
        fRecord = nullptr;
    }
    void HTTPRedirect(const std::string& url, uint32_t) override {
        fNotices.emplace_back("redirect", url);
    }

    bool Ended() const {
        return !fNotices.empty() &&
               (fNotices.back().kind == "complete" || fNotices.back().kind == "failed");
    }
    // The kinds in order, progress notices folded into one.
    std::string Kinds() const {
        std::string out;
        for (const Notice& n : fNotices) {
            if (n.kind == "progress" && out.size() >= 8 && out.substr(out.size() - 8) == "progress")
                continue;
            out += (out.empty() ? "" : ",") + n.kind;
        }
        return out;
    }
    const Notice* Last(const std::string& kind) const {
        for (auto it = fNotices.rbegin(); it != fNotices.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }

    std::vector<Notice> fNotices;
    HTTP* fRecord = nullptr;
    bool fCancelOnProgress = false;
};

class Downloads : public PluginFolders {
protected:
    static void SetUpTestSuite() { sServer = new TestServer(&Serve); }
    static void TearDownTestSuite() {
        delete sServer;
        sServer = nullptr;
    }
    void SetUp() override {
        PluginFolders::SetUp();
        sServer->Clear();
        HTTP::SetTimeout(30);
    }
    void TearDown() override {
        HTTP::SetTimeout(30);
        PluginFolders::TearDown();
    }

    // Starts a download and turns the main loop until it ends.
    void Download(Sink& sink, const std::string& url, const std::string& localName = "",
                  const std::string& cookies = "", int32_t guessed = 0) {
        sink.fNotices.clear();
        sink.fRecord = new HTTP(url, localName, cookies, guessed, &sink, 0);
        ASSERT_TRUE(PluginTestHost::RunUntil([&] { return sink.Ended(); }, 20));
    }
    fs::path Downloaded(const std::string& relative) {
        return Root() / "cache" / "Pelmo Installer Downloads" / relative;
    }

    static TestServer* sServer;
};

TestServer* Downloads::sServer = nullptr;

} // namespace

TEST_F(Downloads, AFreshDownloadCompletesAndNotifiesInOrder) {
    Sink sink;
    std::string url = sServer->URL("/files/f.bin?x=1");
    Download(sink, url);
    EXPECT_EQ(sink.Kinds(), "begin,redirect,progress,complete");
    EXPECT_EQ(sink.fNotices[0].url, url);
    EXPECT_EQ(sink.fNotices[1].url, url) << "the first request is announced too";
    const Notice* progress = sink.Last("progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->received, 1000);
    EXPECT_EQ(progress->expected, 1000);
    EXPECT_DOUBLE_EQ(progress->fraction, 1.0);
    fs::path file = Downloaded("127.0.0.1/files/f.bin");
    EXPECT_EQ(ReadFile(file), kFile);
    EXPECT_EQ(GetDownloadedFilePath(url), file.string());
    EXPECT_EQ(GetDownloadedFilePath(url + "#other"), "");
    auto requests = sServer->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].HasHeader("range"));
    EXPECT_FALSE(requests[0].HasHeader("cookie")) << "no cookie text: no cookies at all";

    // The same URL again, under a local name: the registry follows the later one.
    Download(sink, url, "x.widget");
    EXPECT_EQ(GetDownloadedFilePath(url), Downloaded("127.0.0.1/files/x.widget").string());
}

TEST_F(Downloads, ACutDownloadResumesAndJoinsThePartialAnswer) {
    Sink sink;
    std::string url = sServer->URL("/cut/f.bin");
    Download(sink, url, "", "", 1000);
    EXPECT_EQ(sink.Kinds(), "begin,redirect,progress,failed");
    EXPECT_EQ(sink.Last("failed")->code, kHTTPErrorCutShort);
    fs::path file = Downloaded("127.0.0.1/cut/f.bin");
    EXPECT_EQ(ReadFile(file), kFile.substr(0, 300)) << "what arrived stays at the path";

    sServer->Clear();
    Download(sink, url, "", "", 1000);
    EXPECT_EQ(sink.Kinds(), "begin,redirect,progress,complete");
    auto requests = sServer->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("range"), "bytes = 300-");
    EXPECT_EQ(ReadFile(file), kFile) << "the 206 answer is joined at its start";
    const Notice* progress = sink.Last("progress");
    EXPECT_EQ(progress->received, 700);
    EXPECT_DOUBLE_EQ(progress->fraction, 1.0);
    EXPECT_EQ(fs::directory_iterator(file.parent_path())->path(), file) << "no second file left";
}

TEST_F(Downloads, RangeRequestsFollowTheGuessedLength) {
    const struct {
        int32_t guessed;
        bool range;
    } cases[] = {{1000, true}, {300, false}, {200, false}, {0, true}};
    for (const auto& c : cases) {
        WriteFile(Downloaded("127.0.0.1/whole/f.bin"), std::string(300, 'z'));
        sServer->Clear();
        Sink sink;
        Download(sink, sServer->URL("/whole/f.bin"), "", "", c.guessed);
        auto requests = sServer->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].HasHeader("range"), c.range) << c.guessed;
        // A 200 answer replaces the old bytes.
        EXPECT_EQ(ReadFile(Downloaded("127.0.0.1/whole/f.bin")), kFile) << c.guessed;
    }
}

TEST_F(Downloads, APartialAnswerJoinsAtTheStartItNames) {
    const struct {
        const char* path;
        const char* joined;
    } cases[] = {
        {"/mid/f.bin", "0123NEW789"},
        // Another unit, or a unit without positions: joined at 0.
        {"/odd-unit/f.bin", "NEW3456789"},
        {"/bare-unit/f.bin", "NEW3456789"},
    };
    for (const auto& c : cases) {
        std::string relative = std::string("127.0.0.1") + c.path;
        WriteFile(Downloaded(relative), "0123456789");
        Sink sink;
        Download(sink, sServer->URL(c.path));
        EXPECT_EQ(sink.Kinds(), "begin,redirect,progress,complete") << c.path;
        EXPECT_EQ(ReadFile(Downloaded(relative)), c.joined) << c.path;
    }
}

TEST_F(Downloads, FailuresEndWithOneNoticeAndKeepWhatWasThere) {
    // An HTTP error: its page is not the file.
    WriteFile(Downloaded("127.0.0.1/missing.bin"), "partial");
    Sink sink;
    Download(sink, sServer->URL("/missing.bin"));
    EXPECT_EQ(sink.Kinds(), "begin,redirect,failed");
    EXPECT_EQ(sink.Last("failed")->code, 404);
    EXPECT_EQ(ReadFile(Downloaded("127.0.0.1/missing.bin")), "partial");
    Download(sink, sServer->URL("/gone.bin"));
    EXPECT_FALSE(fs::exists(Downloaded("127.0.0.1/gone.bin")));

    // Silence: the time-out.
    HTTP::SetTimeout(1);
    Download(sink, sServer->URL("/silent"));
    EXPECT_EQ(sink.Kinds(), "begin,redirect,failed");
    EXPECT_EQ(sink.Last("failed")->code, kHTTPErrorTimedOut);

    // A refused connection.
    int port;
    {
        TestServer gone(&Serve);
        port = gone.Port();
    }
    Download(sink, "http://127.0.0.1:" + std::to_string(port) + "/files/f.bin");
    EXPECT_EQ(sink.fNotices.back().kind, "failed");
}

TEST_F(Downloads, UnusableURLsSendTheFailureNotice) {
    const char* urls[] = {"not a url", "http://", "ftp://127.0.0.1/f.bin", ""};
    for (const char* url : urls) {
        Sink sink;
        sink.fRecord = new HTTP(url, "", "", 0, &sink, 0);
        EXPECT_TRUE(sink.fNotices.empty()) << "no notice from inside the constructor";
        ASSERT_TRUE(PluginTestHost::RunUntil([&] { return sink.Ended(); }, 5)) << url;
        EXPECT_EQ(sink.Kinds(), "failed") << url;
        EXPECT_EQ(sink.Last("failed")->code, kHTTPErrorBadURL);
        EXPECT_EQ(GetDownloadedFilePath(url), "");
    }
    // A cancelled one says nothing.
    Sink sink;
    HTTP::Cancel(new HTTP("not a url", "", "", 0, &sink, 0));
    PluginTestHost::RunFor(0.1);
    EXPECT_TRUE(sink.fNotices.empty());
}

TEST_F(Downloads, PathsNeverLeaveTheDownloadsFolder) {
    std::string base = sServer->URL("");
    std::string folder = Downloaded("").string();
    const struct {
        std::string url, localName, path;
    } cases[] = {
        {base + "/a/b/f.zip?q=1", "", "127.0.0.1/a/b/f.zip"},
        {base + "/d/f.zip", "x.widget", "127.0.0.1/d/x.widget"},
        {base + "/d/my file.zip", "", "127.0.0.1/d/my file.zip"},
        {base + "/d/my%20file.zip", "", "127.0.0.1/d/my file.zip"},
        {base + "/d/./e/../f.zip", "", "127.0.0.1/d/f.zip"},
        {base + "/d/f.zip", "../../../evil", ""},
        // Dot segments stop at the URL's root.
        {base + "/%2E%2E/%2E%2E/evil", "", "127.0.0.1/evil"},
        {base + "/a/%2e%2e/%2e%2e/%2e%2e/evil", "", "127.0.0.1/evil"},
        {base + "/d/%00evil", "", ""},
        {base + "/", "..", ""},
    };
    for (const auto& c : cases) {
        std::string expected = c.path.empty() ? "" : folder + c.path;
        EXPECT_EQ(GetDownloadPathForURL(c.url, c.localName), expected)
            << c.url << " " << c.localName;
    }
    EXPECT_FALSE(fs::exists(Downloaded("127.0.0.1/a"))) << "nothing created";

    Sink sink;
    Download(sink, base + "/files/f.bin", "../../../../escaped.bin");
    EXPECT_EQ(sink.Kinds(), "failed");
    EXPECT_FALSE(fs::exists(Root() / "escaped.bin"));
    EXPECT_FALSE(fs::exists(Root() / "cache" / "escaped.bin"));
}

TEST_F(Downloads, CookiesRedirectsAndCancelling) {
    Sink sink;
    Download(sink, sServer->URL("/files/f.bin"), "", "sid=abc; theme=dark");
    EXPECT_EQ(sServer->Requests().back().Header("cookie"), "sid=abc; theme=dark");

    std::string url = sServer->URL("/redirect");
    Download(sink, url);
    EXPECT_EQ(sink.Kinds(), "begin,redirect,redirect,progress,complete");
    EXPECT_EQ(sink.fNotices[2].url, sServer->URL("/files/f.bin"));
    EXPECT_EQ(ReadFile(Downloaded("127.0.0.1/redirect")), kFile);
    EXPECT_EQ(GetDownloadedFilePath(url), Downloaded("127.0.0.1/redirect").string());

    // Cancelled from inside a progress notice: nothing more is heard.
    sink.fNotices.clear();
    sink.fCancelOnProgress = true;
    sink.fRecord = new HTTP(sServer->URL("/files/f.bin"), "c.bin", "", 0, &sink, 0);
    PluginTestHost::RunUntil([&] { return sink.fRecord == nullptr; }, 10);
    PluginTestHost::RunFor(0.2);
    EXPECT_EQ(sink.Kinds(), "begin,redirect,progress");
    EXPECT_TRUE(fs::exists(Downloaded("127.0.0.1/files/c.bin")));
}

TEST_F(Downloads, BytesThatAreNotUTF8TextEndTheDownloadNormally) {
    // A folder from one URL's path is where a later URL's file goes: it is
    // replaced, whatever bytes its name holds.
    Sink sink;
    Download(sink, sServer->URL("/any/%FF/inner"));
    EXPECT_EQ(sink.Kinds(), "begin,redirect,progress,complete");
    Download(sink, sServer->URL("/any/%FF"));
    EXPECT_EQ(sink.Kinds(), "begin,redirect,progress,complete");
    EXPECT_EQ(ReadFile(Downloaded("127.0.0.1/any/\xFF")), "any");

    // A cookie text the request cannot carry is left out.
    sServer->Clear();
    Download(sink, sServer->URL("/any/c"), "", "sid=\xFF");
    EXPECT_EQ(sink.Kinds(), "begin,redirect,progress,complete");
    ASSERT_EQ(sServer->Requests().size(), 1u);
    EXPECT_FALSE(sServer->Requests()[0].HasHeader("cookie"));
}

// Downloads and synchronous fetches from the maker's hosts go over HTTPS. Runs in a child that
// exits without the leak scan, as TLS is involved (see the core's web tests).
TEST_F(Downloads, MakerHostsAreAskedOverHTTPS) {
    std::string url = sServer->URL("/files/f.bin", "localhost");
    EXPECT_EQ(SecureMakerURL("http://www.pelmo.com/x"), "https://www.pelmo.com/x");
    EXPECT_EQ(SecureMakerURL("http://example.org/x"), "http://example.org/x");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZepSetPelmoDomains({"localhost"});
            Sink sink;
            sink.fRecord = new HTTP(url, "", "", 0, &sink, 0);
            bool ended = PluginTestHost::RunUntil([&] { return sink.Ended(); }, 20);
            bool ok = ended && sink.fNotices.back().kind == "failed" &&
                      sink.Last("redirect")->url.rfind("https://localhost:", 0) == 0;
            // Synchronous fetches too: the plain server cannot answer.
            ok = ok && HTTPGetSync(sServer->URL("/status/good", "localhost")).empty() &&
                 !HTTPGetSync(sServer->URL("/status/good")).empty();
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Downloads, SynchronousFetchesReturnTheBodyWhateverTheStatus) {
    EXPECT_EQ(HTTPGetSync(sServer->URL("/nothing-here")), "no such page");
    EXPECT_EQ(HTTPGetSync(sServer->URL("/binary")), std::string("a\0b", 3));
    EXPECT_EQ(HTTPGetSync("not a url"), "");
    int port;
    {
        TestServer gone(&Serve);
        port = gone.Port();
    }
    EXPECT_EQ(HTTPGetSync("http://127.0.0.1:" + std::to_string(port) + "/"), "");
}

// --- the status check ---

TEST(Status, RepliesAreReadWordByWord) {
    StatusCheck::Destroy();
    StatusCheck* check = StatusCheck::Instance();
    EXPECT_EQ(check->GetStatus(), "pending");
    const struct {
        const char* reply;
        const char* status;
        const char* version;
        const char* url;
    } cases[] = {
        {"1 7 http://a/list.xml", "ok", "7", "http://a/list.xml"},
        {"0 8 http://b/list.xml trailing words", "fail", "8", "http://b/list.xml"},
        {"1", "ok", "8", "http://b/list.xml"},
        {"  +2\n9", "ok", "9", "http://b/list.xml"},
        {"<html>error</html>", "fail", "9", "http://b/list.xml"},
        {"-1 10 http://c/", "ok", "10", "http://c/"},
        {"", "fail", "10", "http://c/"},
        {" \n ", "fail", "10", "http://c/"},
    };
    for (const auto& c : cases) {
        check->ReadReply(c.reply);
        EXPECT_EQ(check->GetStatus(), c.status) << c.reply;
        EXPECT_EQ(check->IsOk(), std::string(c.status) == "ok");
        EXPECT_EQ(check->GetSiteLockVersion(), c.version) << c.reply;
        EXPECT_EQ(check->GetSiteLockURL(), c.url) << c.reply;
    }
    StatusCheck::Destroy();
    EXPECT_EQ(StatusCheck::Instance()->GetStatus(), "pending");
    StatusCheck::Destroy();
}

TEST_F(Downloads, TheStatusServiceIsAskedOverHTTPS) {
    std::string built = StatusCheck::GetStatusURL();
    EXPECT_EQ(built.rfind("https://", 0), 0u) << built;
    EXPECT_NE(built.find("/bellwick/pinstaller/mac/plugin/1.0.105; "), std::string::npos);

    StatusCheck::SetStatusURL(sServer->URL("/status/good"));
    StatusCheck::Instance()->Check();
    EXPECT_EQ(StatusCheck::Instance()->GetStatus(), "ok");
    EXPECT_EQ(StatusCheck::Instance()->GetSiteLockVersion(), "7");
    EXPECT_EQ(StatusCheck::Instance()->GetSiteLockURL(), "http://lists.example/sitelock.xml");
    // The version text travels escaped.
    StatusCheck::SetStatusURL(sServer->URL("/status/v 1; x"));
    StatusCheck::Instance()->Check();
    EXPECT_EQ(StatusCheck::Instance()->GetStatus(), "fail");
    EXPECT_EQ(sServer->Requests().back().path, "/status/v%201%3B%20x");
    StatusCheck::SetStatusURL(built);
    StatusCheck::Destroy();
}
