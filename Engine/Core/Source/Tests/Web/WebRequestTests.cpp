// Web requests against a libsoup server that the tests run on 127.0.0.1 in a
// thread of its own (so that synchronous sends, which block the main thread,
// are still answered).
#include "../FileTestSupport.h"
#include "RefusingPort.h"
#include "SoupLoopback.h"
#include "ZFCookieJar.h"
#include "ZFWebRequest.h"
#include "ZepAppMessages.h"
#include "ZepDigest.h"
#include "ZepWebSession.h"

#include <gtest/gtest.h>

#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The position in this table is the selector byte that starts an encrypted body.
const char* const kKeys[10] = {
    "0123456789abcdefghijklmnopqrstuv",    "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
    "!!!!\"\"\"\"####$$$$%%%%&&&&''''(((", "k3k3k3k3k3k3k3k3k3k3k3k3k3k3k3k3",
    "44444444444444444444444444444444",    "55555555555555555555555555555555",
    "66666666666666666666666666666666",    "77777777777777777777777777777777",
    "88888888888888888888888888888888",    "99999999999999999999999999999999"};

// Raises every character below 48 by 48 and leaves the rest: "!" (33) becomes 81, "0" (48) stays.
// A body made with the result can be read only if the request class derives its keys in the same
// way.
std::string Lifted(const char* key) {
    std::string k = key;
    for (char& c : k)
        if (static_cast<unsigned char>(c) < 48)
            c += 48;
    return k;
}

// selector + RC4(derived key, plain)
std::string PrivateBody(int selector, const std::string& plain) {
    // The selector goes out as a raw byte in front of the cipher, not as a digit. RC4 keeps the
    // length, so the body is one byte longer than the plain text.
    std::string out(1, static_cast<char>(selector));
    std::string cipher(plain.size(), '\0');
    RC4Crypt(Lifted(kKeys[selector]).c_str(), reinterpret_cast<const unsigned char*>(plain.data()),
             static_cast<int>(plain.size()), reinterpret_cast<unsigned char*>(cipher.data()));
    return out + cipher;
}

// A copy of one request as the server got it, which stays valid after libsoup has let go of the
// message.
struct Seen {
    std::string method, path, body;
    std::map<std::string, std::string> headers; // lower-case names
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    // Needed beside Header, which returns an empty string both for a missing header and for one
    // with an empty value.
    bool HasHeader(const std::string& name) const { return headers.count(name) != 0; }
};

// Handle runs on the server's thread while the tests read on their own, so each access to fSeen
// holds fMutex. Requests and Last return copies, which the tests can examine after the lock is
// released.
class TestServer {
public:
    // With a certificate the server speaks HTTPS only.
    explicit TestServer(GTlsCertificate* certificate = nullptr)
        : fServer(&TestServer::Handle, this, {certificate, "Test Realm"}) {}

    std::string URL(const std::string& path, const char* host = "127.0.0.1") const {
        return fServer.URL(path, host);
    }
    int Port() const { return fServer.Port(); }

    std::vector<Seen> Requests() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fSeen;
    }
    Seen Last() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fSeen.empty() ? Seen() : fSeen.back();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(fMutex);
        fSeen.clear();
    }

private:
    static void Reply(SoupServerMessage* msg, int status, const char* type,
                      const std::string& body) {
        soup_server_message_set_status(msg, status, nullptr);
        // Copies the body, as it is often a temporary string that is gone before the answer has
        // been written. The explicit size lets a body contain NUL bytes.
        soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
    }

    static void Handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                       gpointer data) {
        auto* self = static_cast<TestServer*>(data);
        Seen seen;
        seen.method = soup_server_message_get_method(msg);
        seen.path = path;
        SoupMessageBody* body = soup_server_message_get_request_body(msg);
        GBytes* bytes = soup_message_body_flatten(body);
        gsize size = 0;
        const char* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // An empty body may come as a null pointer, which must not go to assign.
        seen.body.assign(p ? p : "", size);
        g_bytes_unref(bytes);
        soup_message_headers_foreach(
            soup_server_message_get_request_headers(msg),
            [](const char* name, const char* value, gpointer d) {
                auto* s = static_cast<Seen*>(d);
                std::string key = name;
                for (char& c : key)
                    c = g_ascii_tolower(c);
                // A header that came more than once is joined with ", ", so a test sees every
                // value and not just the last.
                if (s->headers.count(key))
                    s->headers[key] += ", " + std::string(value);
                else
                    s->headers[key] = value;
            },
            &seen);
        {
            // Recorded before the answer is prepared, so a test that has its answer also finds the
            // request in the list. The block releases the lock before the reply is built.
            std::lock_guard<std::mutex> lock(self->fMutex);
            self->fSeen.push_back(seen);
        }

        SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
        std::string p2 = path;
        if (p2 == "/echo") {
            Reply(msg, 200, "text/plain", seen.method + " " + seen.path);
        } else if (p2 == "/setcookie") {
            soup_message_headers_append(out, "Set-Cookie", "sid=abc; path=/");
            soup_message_headers_append(
                out, "Set-Cookie", "theme=dark; expires=Wed, 09 Jun 2100 10:18:14 GMT; path=/");
            Reply(msg, 200, "text/plain", "cookies set");
        } else if (p2 == "/redirect") {
            soup_message_headers_replace(out, "Location", "/echo");
            Reply(msg, 302, "text/plain", "moved along");
        } else if (p2 == "/redirect307") {
            soup_message_headers_replace(out, "Location", "/echo");
            Reply(msg, 307, "text/plain", "");
        } else if (p2 == "/redirect-host") {
            // Leads to the same server under another host name, which is what cookies and
            // passwords are tied to.
            std::string to = self->URL("/echo", "localhost");
            soup_message_headers_replace(out, "Location", to.c_str());
            Reply(msg, 302, "text/plain", "");
        } else if (p2 == "/redirect-loop") {
            soup_message_headers_replace(out, "Location", "/redirect-loop");
            Reply(msg, 302, "text/plain", "");
        } else if (p2 == "/missing") {
            Reply(msg, 404, "text/plain", "nothing here");
        } else if (p2 == "/slow") {
            soup_server_message_pause(msg); // never answered
        } else if (p2 == "/auth") {
            // The handler itself turns nobody away: the 401 that the authentication test expects
            // has to come from fServer, which was given the realm.
            Reply(msg, 200, "text/plain", "welcome");
        } else if (p2 == "/private") {
            Reply(msg, 200, ZFWebRequest::kPrivateOctetStreamType, PrivateBody(3, "secret text"));
        } else if (p2 == "/encrypted") {
            Reply(msg, 200, ZFWebRequest::kPrivateEncryptedType, PrivateBody(1, "for makers"));
        } else if (p2 == "/private-charset") {
            Reply(msg, 200, "xapplication/zrk-octet-stream; charset=utf-8", "plain");
        } else if (p2 == "/binary") {
            // The length is given because the first byte is a NUL, where a C string would end.
            Reply(msg, 200, "application/octet-stream", std::string("\0\1\2\r\n\xff", 6));
        } else {
            Reply(msg, 404, "text/plain", "");
        }
    }

    std::mutex fMutex;
    std::vector<Seen> fSeen;
    // Built after the mutex and the list and destroyed before them, so the handler finds both
    // whenever the server calls it.
    SoupLoopback fServer; // last
};

TestServer* gServer = nullptr;

// Turns the main loop until `done` holds or about ten seconds have passed.
template <class Pred> bool RunMainLoopUntil(Pred done) {
    gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end) {
        // Does not block, so the deadline is noticed even when no source is ready; the sleep of 1
        // ms keeps the loop from using a whole processor.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return done();
}

// What the completion function saw. The starting values differ from those a good answer leaves, so
// an untouched field is easy to spot.
struct Completion {
    int calls = 0;
    bool activeDuringCall = true;
    std::string result;
    int status = -1;
};

void Completed(ZFWebRequest* request, void* refcon) {
    auto* c = static_cast<Completion*>(refcon);
    ++c->calls;
    // Read during the call, since a request has to be finished already when its completion is
    // told.
    c->activeDuringCall = request->IsActive();
    c->result = request->GetResult().c_str();
    c->status = request->GetStatus();
}

// A failed assertion leaves only this helper, and the calling test goes on with c.calls still 0.
// Both arguments must outlive the request's delivery.
void SendAndWait(ZFWebRequest& request, Completion& c) {
    request.SendAsync(&Completed, &c);
    ASSERT_TRUE(RunMainLoopUntil([&] { return c.calls > 0; }));
}

std::string S(const ZFString& s) {
    return std::string(s.c_str(), s.size());
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LogLines {
    std::vector<std::string> lines;
    static void Reporter(ZFLogger::LogType, const ZFString& text, void* refcon) {
        static_cast<LogLines*>(refcon)->lines.push_back(text.c_str());
    }
};

class WebRequest : public testing::Test {
protected:
    // Runs once for all tests of the fixture. The keys are in place before any request is sent,
    // and the one server then answers them all.
    static void SetUpTestSuite() {
        ZFWebRequest::Initialize();
        std::vector<ZFString> keys(kKeys, kKeys + 10);
        ZFWebRequest::SetResponseKeys(keys);
        gServer = new TestServer;
    }
    static void TearDownTestSuite() {
        delete gServer;
        gServer = nullptr;
    }
    // Forgets earlier requests, so a test can rely on Last and on an empty list.
    void SetUp() override { gServer->Clear(); }
    // Takes away a credentials function that a test installed; otherwise the next challenge would
    // still be answered.
    void TearDown() override { ZepSetWebCredentialsAsker(nullptr); }
};

} // namespace

TEST_F(WebRequest, GetInBothSendModes) {
    ZFWebRequest request;
    request.SetURL(gServer->URL("/echo").c_str());
    // Blocks until the answer is in, so the checks can follow directly without turning the loop.
    request.Send();
    EXPECT_EQ(request.GetStatus(), 200);
    EXPECT_FALSE(request.IsActive());
    EXPECT_EQ(S(request.GetResult()), "GET /echo");
    // Looked up without regard to case.
    EXPECT_EQ(S(request.GetResponseHeader("content-TYPE")), "text/plain");
    std::vector<ZFString> all;
    // The name "*" asks for all headers, each as one "Name:Value" line with no blank after the
    // colon.
    request.GetResponseHeaders("*", all);
    bool found = false;
    for (auto& line : all)
        found |= S(line) == "Content-Type:text/plain";
    EXPECT_TRUE(found);
    EXPECT_EQ(request.GetContentLength(), 9);
    EXPECT_EQ(gServer->Last().Header("user-agent"), kZepWebUserAgent);

    Completion c;
    ZFWebRequest async;
    async.SetURL(gServer->URL("/echo").c_str());
    // A header of the request's own replaces the default kZepWebUserAgent.
    async.SetRequestHeader("User-Agent", "Mine/1.0");
    async.SendAsync(&Completed, &c);
    EXPECT_TRUE(async.IsActive());
    EXPECT_EQ(c.calls, 0); // never from inside the send
    ASSERT_TRUE(RunMainLoopUntil([&] { return c.calls > 0; }));
    EXPECT_EQ(c.calls, 1);
    EXPECT_FALSE(c.activeDuringCall);
    EXPECT_EQ(c.result, "GET /echo");
    EXPECT_EQ(gServer->Last().Header("user-agent"), "Mine/1.0");
}

TEST_F(WebRequest, FormBodyGoesOutByteForByte) {
    ZFWebRequest request;
    request.SetURL(gServer->URL("/echo").c_str());
    // Already encoded text that must not be encoded again: %20 arrives as %20 and not as %2520.
    request.SetPostData("a=1&b=x%20y&c=%C3%A9");
    request.Send();
    EXPECT_EQ(S(request.GetResult()), "POST /echo");
    Seen seen = gServer->Last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "a=1&b=x%20y&c=%C3%A9");
    EXPECT_EQ(seen.Header("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(WebRequest, MultipartBodyIsExact) {
    ScratchFolder tmp;
    // The file holds a line break, a NUL, a byte outside ASCII and the beginning of a boundary
    // line. It has to be sent by length and without any translation.
    std::string data("line1\r\n\0\xff--Part", 14);
    WriteFile(tmp.Path("photo.png"), data);
    WriteFile(tmp.Path("notes.txt"), "n");

    ZFWebRequest request;
    request.SetURL(gServer->URL("/echo").c_str());
    request.SetPostData("a=1&b=x%20y");
    request.AddPostFile({"upload", tmp.Path("photo.png").c_str()});
    request.AddPostFile({"second", tmp.Path("notes.txt").c_str()});
    Completion c;
    SendAndWait(request, c);
    EXPECT_EQ(c.status, 200);

    // Fields come first in the order of the post data, with their values still encoded, then the
    // files in the order they were added. Only the last part of the path becomes the file name,
    // and the content type differs with its extension.
    std::string expected = "--Part-Boundary\r\n"
                           "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                           "--Part-Boundary\r\n"
                           "Content-Disposition: form-data; name=\"b\"\r\n\r\nx%20y\r\n"
                           "--Part-Boundary\r\n"
                           "Content-Disposition: form-data; name=\"upload\"; "
                           "filename=\"photo.png\"\r\nContent-Type: image/png\r\n\r\n" +
                           data +
                           "\r\n"
                           "--Part-Boundary\r\n"
                           "Content-Disposition: form-data; name=\"second\"; "
                           "filename=\"notes.txt\"\r\nContent-Type: text/plain\r\n\r\nn\r\n"
                           "--Part-Boundary--\r\n";
    Seen seen = gServer->Last();
    EXPECT_EQ(seen.body, expected);
    EXPECT_EQ(seen.Header("content-type"), "multipart/form-data; boundary=Part-Boundary");

    // A field without "=" goes out with an empty value.
    ZFWebRequest bare;
    bare.SetURL(gServer->URL("/echo").c_str());
    bare.SetPostData("flag");
    bare.AddPostFile({"f", tmp.Path("notes.txt").c_str()});
    bare.Send();
    // The blank line that ends the part's header is followed at once by the line end of the empty
    // value.
    EXPECT_NE(gServer->Last().body.find("name=\"flag\"\r\n\r\n\r\n"), std::string::npos);

    // Line breaks are refused in names only: a value of several lines goes
    // out as it stands.
    bare.SetPostData("text=one\r\ntwo\nthree");
    bare.Send();
    EXPECT_EQ(bare.GetStatus(), 200);
    EXPECT_NE(gServer->Last().body.find("name=\"text\"\r\n\r\none\r\ntwo\nthree\r\n"),
              std::string::npos);

    // A double quote cannot end a quoted name early.
    WriteFile(tmp.Path("say \"hi\".txt"), "q");
    ZFWebRequest quoted;
    quoted.SetURL(gServer->URL("/echo").c_str());
    quoted.SetPostData("x\"y=1");
    quoted.AddPostFile({"f\"g", tmp.Path("say \"hi\".txt").c_str()});
    quoted.Send();
    std::string body = gServer->Last().body;
    // The quote becomes %22 and nothing else changes: the blank in the file name below stays a
    // blank.
    EXPECT_NE(body.find("name=\"x%22y\"\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("name=\"f%22g\"; filename=\"say %22hi%22.txt\"\r\n"), std::string::npos)
        << body;
}

TEST_F(WebRequest, BodiesThatCannotBeBuiltFailAndStillComplete) {
    ScratchFolder tmp;
    WriteFile(tmp.Path("ok.txt"), "x");
    WriteFile(tmp.Path("empty.txt"), "");
    // Either the post data or the file spoils each row, and log is the piece of text that tells
    // which. "=1" lacks a name, "a=1=2" has a second "=", and "a=1&" ends in an empty field. Empty
    // post data is allowed, so in those rows the file or its field name is at fault.
    const struct {
        const char* postData;
        std::string file;
        const char* fieldName;
        const char* log;
    } cases[] = {
        {"=1", tmp.Path("ok.txt"), "f", "POST data seems malformed"},
        {"a=1=2", tmp.Path("ok.txt"), "f", "POST data seems malformed"},
        {"a=1&&b=2", tmp.Path("ok.txt"), "f", "POST data seems malformed"},
        {"a=1&", tmp.Path("ok.txt"), "f", "POST data seems malformed"},
        {"a\r\nX: y=1", tmp.Path("ok.txt"), "f", "POST data seems malformed"},
        {"", tmp.Path("none.txt"), "f", "does not exist or is unreadable"},
        {"", tmp.Path("empty.txt"), "f", "does not exist or is unreadable"},
        {"", tmp.Path("ok.txt"), "f\r\nX-Evil: 1", "cannot be sent"},
        {"", tmp.Path("bad\nname.txt"), "f", "cannot be sent"},
    };
    for (const auto& tc : cases) {
        LogLines log;
        auto logger = ZFLogger::Make();
        logger->fLevel = 1;
        logger->SetLogReporter(&LogLines::Reporter, &log);
        ZFWebRequest request;
        request.SetLogger(logger);
        request.SetURL(gServer->URL("/echo").c_str());
        request.SetPostData(tc.postData);
        request.AddPostFile({tc.fieldName, tc.file.c_str()});
        Completion c;
        SendAndWait(request, c);
        // A request whose body could not be built still completes, once and through the main loop,
        // so a waiting owner is not left hanging.
        EXPECT_EQ(c.calls, 1) << tc.postData;
        EXPECT_TRUE(request.HasError());
        EXPECT_EQ(c.result, "Could not load URL with POST");
        // Ends the test when the count is wrong, because the next line reads the first entry.
        ASSERT_EQ(log.lines.size(), 1u) << tc.postData;
        EXPECT_NE(log.lines[0].find(tc.log), std::string::npos) << log.lines[0];
    }
    // The failures all happened before anything went to the server.
    EXPECT_TRUE(gServer->Requests().empty());

    // The same request sent synchronously returns at once, failed.
    ZFWebRequest sync;
    sync.SetURL(gServer->URL("/echo").c_str());
    sync.SetPostData("=1");
    sync.AddPostFile({"f", tmp.Path("ok.txt").c_str()});
    sync.Send();
    EXPECT_TRUE(sync.HasError());
    EXPECT_EQ(S(sync.GetResult()), "Could not load URL with POST");
}

TEST_F(WebRequest, ExplicitMethodsAndHeaders) {
    ScratchFolder tmp;
    WriteFile(tmp.Path("ok.txt"), "x");
    ZFWebRequest request;
    request.SetURL(gServer->URL("/echo").c_str());
    // Given in small letters and still sent as POST. With an explicit method the post data goes
    // out as it is: no multipart body is made from the file, and no content type is added.
    request.SetMethod("post");
    request.SetPostData("raw text");
    request.AddPostFile({"f", tmp.Path("ok.txt").c_str()});
    // A line break in a name or value would start a new header line in the request. The call
    // returns false and stores nothing, as the empty header list below shows.
    EXPECT_FALSE(request.SetRequestHeader("X-Bad", "a\r\nInjected: 1"));
    EXPECT_FALSE(request.SetRequestHeader("X-Bad\n", "a"));
    for (const char* name : {"X Bad", "X:Bad", "X\tBad", ""})
        EXPECT_FALSE(request.SetHeaderValue(name, "a", true)) << name;
    EXPECT_TRUE(request.GetRequestHeaders().empty());
    EXPECT_TRUE(request.SetRequestHeader("X-Good", "one"));
    // A second value replaces the first; only Cookie, tested further down, collects its values.
    EXPECT_TRUE(request.SetRequestHeader("X-Good", "two"));
    request.Send();
    Seen seen = gServer->Last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "raw text");
    EXPECT_FALSE(seen.HasHeader("content-type"));
    EXPECT_FALSE(seen.HasHeader("x-bad"));
    EXPECT_FALSE(seen.HasHeader("injected"));
    EXPECT_EQ(seen.Header("x-good"), "two");

    // The same object is used again with its headers and data still set; only the method changes.
    request.SetMethod("DELETE");
    request.Send();
    EXPECT_EQ(gServer->Last().method, "DELETE");
    request.SetMethod("PATCH"); // unknown: implicit again, POST because of the data
    EXPECT_EQ(S(request.GetMethod()), "POST");
}

TEST_F(WebRequest, RedirectsFollowedAndRefused) {
    ZFWebRequest request;
    request.SetURL(gServer->URL("/redirect").c_str());
    request.Send();
    EXPECT_EQ(request.GetStatus(), 200);
    EXPECT_EQ(S(request.GetResult()), "GET /echo");

    // A POST continues as a GET after 302, and as the same POST after 307.
    ZFWebRequest post;
    post.SetURL(gServer->URL("/redirect").c_str());
    post.SetPostData("a=1");
    Completion c;
    SendAndWait(post, c);
    EXPECT_EQ(c.result, "GET /echo");
    EXPECT_EQ(gServer->Last().body, "");
    // The content type belonged to the body that was dropped at the 302, so it must go with it.
    EXPECT_FALSE(gServer->Last().HasHeader("content-type"));
    post.SetURL(gServer->URL("/redirect307").c_str());
    post.Send();
    EXPECT_EQ(S(post.GetResult()), "POST /echo");
    EXPECT_EQ(gServer->Last().body, "a=1");

    for (bool async : {false, true}) {
        ZFWebRequest refused;
        // The 302 is then the final answer. GetResultText keeps the body the server sent, while
        // GetResult gives the error text, because a refused redirect counts as a failure.
        refused.SetFollowRedirects(false);
        refused.SetURL(gServer->URL("/redirect").c_str());
        if (async) {
            Completion rc;
            SendAndWait(refused, rc);
        } else {
            refused.Send();
        }
        EXPECT_EQ(refused.GetStatus(), 302);
        EXPECT_EQ(S(refused.GetResultText()), "moved along");
        EXPECT_EQ(S(refused.GetResult()), "Could not load URL");
        EXPECT_EQ(S(refused.GetResponseHeader("Location")), "/echo");
    }

    ZFWebRequest loop;
    loop.SetURL(gServer->URL("/redirect-loop").c_str());
    loop.Send();
    // Following is given up after some number of hops, and the status is then 0 and not the 302 of
    // the last answer.
    EXPECT_EQ(loop.GetStatus(), 0);
    EXPECT_EQ(S(loop.GetResult()), "Could not load URL");
}

TEST_F(WebRequest, CookiesSentAndStoredInBothModes) {
    for (bool async : {false, true}) {
        // A fresh jar for each send mode, so the two cookies counted below come from this mode's
        // answer alone.
        ZFCookieJar jar;
        ZFWebRequest request;
        request.SetCookieJar(&jar);
        request.SetURL(gServer->URL("/setcookie").c_str());
        if (async) {
            Completion c;
            SendAndWait(request, c);
        } else {
            request.Send();
        }
        std::vector<ZFString> values;
        request.GetResponseHeaders("Set-Cookie", values);
        // Two headers stay two values, although the date in the second contains a comma.
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(S(values[1]), "theme=dark; expires=Wed, 09 Jun 2100 10:18:14 GMT; path=/");
        EXPECT_EQ(jar.GetCookies().size(), 2u) << (async ? "async" : "sync");

        // The jar's cookies join a Cookie header of the request's own.
        ZFWebRequest next;
        next.SetCookieJar(&jar);
        // Cookie is the exception among repeated headers: the second call adds to the first,
        // giving "a=1; b=2".
        next.SetRequestHeader("Cookie", "a=1");
        next.SetRequestHeader("Cookie", "b=2");
        next.SetURL(gServer->URL("/echo").c_str());
        next.Send();
        std::string cookie = gServer->Last().Header("cookie");
        // rfind with position 0 tests for a prefix. The request's own cookies come first, and the
        // ";" after b=2 shows that the jar's follow.
        EXPECT_EQ(cookie.rfind("a=1; b=2;", 0), 0u) << cookie;
        EXPECT_NE(cookie.find("sid=abc"), std::string::npos) << cookie;
        EXPECT_NE(cookie.find("theme=dark"), std::string::npos) << cookie;

        // Each redirect hop gets the cookies of its own host only.
        gServer->Clear();
        ZFWebRequest hop;
        hop.SetCookieJar(&jar);
        hop.SetURL(gServer->URL("/redirect-host").c_str());
        hop.Send();
        EXPECT_EQ(hop.GetStatus(), 200);
        auto seen = gServer->Requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_NE(seen[0].Header("cookie").find("sid=abc"), std::string::npos);
        EXPECT_FALSE(seen[1].HasHeader("cookie"));
    }
}

TEST_F(WebRequest, ErrorStatusRefusedConnectionAndTimeout) {
    ZFWebRequest missing;
    missing.SetURL(gServer->URL("/missing").c_str());
    missing.Send();
    EXPECT_EQ(missing.GetStatus(), 404);
    EXPECT_EQ(S(missing.GetResultText()), "nothing here");
    EXPECT_EQ(S(missing.GetResult()), "Could not load URL");
    // Post data makes the request a POST, which changes the error text that GetResult returns.
    missing.SetPostData("x=1");
    missing.Send();
    EXPECT_EQ(S(missing.GetResult()), "Could not load URL with POST");

    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    std::string closed = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/";
    for (bool async : {false, true}) {
        ZFWebRequest refused;
        refused.SetURL(closed.c_str());
        if (async) {
            Completion c;
            SendAndWait(refused, c);
            // Status 0 means that no HTTP answer arrived, unlike the 404 above.
            EXPECT_EQ(c.status, 0);
            EXPECT_EQ(c.result, "Could not load URL");
        } else {
            refused.Send();
        }
        EXPECT_EQ(refused.GetStatus(), 0);
        EXPECT_EQ(S(refused.GetResult()), "Could not load URL");
        // Only the prefix is compared; what follows it depends on the reason for the failure.
        EXPECT_EQ(S(refused.GetErrorText()).rfind("Connection failed: ", 0), 0u);
    }

    for (bool async : {false, true}) {
        ZFWebRequest slow;
        slow.SetURL(gServer->URL("/slow").c_str());
        // In seconds, while the clock used for the check counts microseconds.
        slow.SetTimeout(1);
        gint64 start = g_get_monotonic_time();
        if (async) {
            Completion c;
            SendAndWait(slow, c);
        } else {
            slow.Send();
        }
        EXPECT_EQ(slow.GetStatus(), 0);
        EXPECT_EQ(S(slow.GetResult()), "Could not load URL");
        EXPECT_NE(S(slow.GetErrorText()).find("timed out"), std::string::npos);
        // At least 0.9 s must have passed. The tenth below the full second leaves room for
        // rounding, yet a failure that came at once would be caught.
        EXPECT_GE(g_get_monotonic_time() - start, 900000);
    }
}

namespace {
void CountMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
    ++*static_cast<int*>(count);
}
} // namespace

TEST_F(WebRequest, OnlyHTTPAddressesGoOut) {
    // The library's own complaints about what it is given count as faults.
    int complaints = 0;
    // Takes over libsoup's warnings and critical messages, which the handler counts instead of
    // printing.
    guint handler = g_log_set_handler(
        "libsoup", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        &CountMessage, &complaints);
    std::string port = std::to_string(gServer->Port());
    // Two other schemes, two addresses without a host and a port above 65535. The ftp address
    // names the test server's own port, so a request sent by mistake would show up in its list.
    const std::string urls[] = {"ftp://127.0.0.1:" + port + "/echo", "file:///etc/hostname",
                                "https://", "http:///echo", "http://127.0.0.1:99999/"};
    for (const std::string& url : urls) {
        for (bool async : {false, true}) {
            ZFWebRequest request;
            request.SetURL(url.c_str());
            if (async) {
                Completion c;
                SendAndWait(request, c);
            } else {
                request.Send();
            }
            EXPECT_EQ(request.GetStatus(), 0) << url;
            EXPECT_EQ(S(request.GetResult()), "Could not load URL") << url;
        }
    }
    // The handler holds the address of a local variable, so it must be removed before the test
    // returns.
    g_log_remove_handler("libsoup", handler);
    EXPECT_EQ(complaints, 0);
    EXPECT_TRUE(gServer->Requests().empty());
}

namespace {
std::vector<ZepWebCredentialsRequest> gAsked;
// Gives a name and password the first time and false when asked again, which ends the attempt.
// Each question is recorded, so a test can count them and read their texts.
bool AnswerAnn(const ZepWebCredentialsRequest& request, ZepWebCredentials& out) {
    gAsked.push_back(request);
    if (request.retrying)
        return false;
    out.name = "ann";
    out.password = "secret";
    return true;
}
bool AnswerWrong(const ZepWebCredentialsRequest& request, ZepWebCredentials& out) {
    gAsked.push_back(request);
    if (request.retrying)
        return false;
    out.name = "ann";
    out.password = "wrong";
    return true;
}
// Answers like a dialog that keeps the user busy for a while: its own loop
// runs on the main context meanwhile.
bool AnswerAnnSlowly(const ZepWebCredentialsRequest& request, ZepWebCredentials& out) {
    // 1.5 s, longer than the time-out of 1 s that the request using this function sets.
    gint64 until = g_get_monotonic_time() + 1500000;
    while (g_get_monotonic_time() < until)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    return AnswerAnn(request, out);
}
} // namespace

TEST_F(WebRequest, AuthenticationChallenge) {
    // Without a dialog the challenge is the answer.
    ZFWebRequest refused;
    refused.SetURL(gServer->URL("/auth").c_str());
    Completion c;
    SendAndWait(refused, c);
    EXPECT_EQ(c.status, 401);
    EXPECT_EQ(c.result, "Could not load URL");

    gAsked.clear();
    ZepSetWebCredentialsAsker(&AnswerWrong);
    ZFWebRequest wrong;
    wrong.SetURL(gServer->URL("/auth").c_str());
    Completion w;
    SendAndWait(wrong, w);
    EXPECT_EQ(w.status, 401);
    EXPECT_EQ(gAsked.size(), 2u); // asked again after the refusal, then gave up

    gAsked.clear();
    ZepSetWebCredentialsAsker(&AnswerAnn);
    ZFWebRequest ok;
    ok.SetURL(gServer->URL("/auth").c_str());
    Completion a;
    SendAndWait(ok, a);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.result, "welcome");
    // Ends the test when nothing was asked, since the lines below read the first entry.
    ASSERT_EQ(gAsked.size(), 1u);
    EXPECT_FALSE(gAsked[0].isProxy);
    EXPECT_EQ(S(gAsked[0].realm), "Test Realm");
    EXPECT_EQ(S(gAsked[0].message),
              "To continue, you need to log in to the area \"Test Realm\" on 127.0.0.1");
    // The server is reached by plain http here, so the user is told that the password is not
    // protected on its way.
    EXPECT_EQ(S(gAsked[0].securityMessage), "Your password will be sent in the clear.");

    // The time-out counts the server's silence, not the user's. (Another host
    // name, so that the name and password given above are not simply reused.)
    gAsked.clear();
    ZepSetWebCredentialsAsker(&AnswerAnnSlowly);
    ZFWebRequest patient;
    patient.SetURL(gServer->URL("/auth", "localhost").c_str());
    // The answer takes 1.5 s, so a time-out that kept running while the user was asked would end
    // this request before the second attempt.
    patient.SetTimeout(1);
    Completion p;
    SendAndWait(patient, p);
    EXPECT_EQ(p.status, 200);
    EXPECT_EQ(p.result, "welcome");
    EXPECT_EQ(gAsked.size(), 1u);
}

TEST_F(WebRequest, PrivateResponsesAndOutputFiles) {
    ZFWebRequest request;
    request.SetURL(gServer->URL("/private").c_str());
    request.Send();
    EXPECT_EQ(S(request.GetResult()), "secret text");

    request.SetURL(gServer->URL("/encrypted").c_str());
    request.Send();
    EXPECT_EQ(request.GetStatus(), 200);
    // The status is that of a normal answer, yet the body is withheld: this content type is
    // decrypted only once SetTrustPrivateContent has been turned on, as the next send shows. The
    // /private type above needs no such consent.
    EXPECT_EQ(S(request.GetResult()), "");
    request.SetTrustPrivateContent(true);
    request.Send();
    EXPECT_EQ(S(request.GetResult()), "for makers");

    request.SetURL(gServer->URL("/private-charset").c_str());
    request.Send();
    // The type carries a charset parameter here and the body is plain text; it has to come back
    // unchanged and not run through the decryption.
    EXPECT_EQ(S(request.GetResult()), "plain");

    ScratchFolder tmp;
    fs::path out = tmp.Path("answer.bin");
    // Longer than the six bytes to come, so any part of the old file that was left standing would
    // show.
    WriteFile(out, "old contents");
    ZFWebRequest file;
    file.SetURL(gServer->URL("/binary").c_str());
    file.SetOutputFile(out.c_str());
    Completion c;
    SendAndWait(file, c);
    EXPECT_EQ(c.status, 200);
    // The body went to the file, so the result stays empty although the request succeeded.
    EXPECT_EQ(c.result, "");
    EXPECT_EQ(ReadFile(out), std::string("\0\1\2\r\n\xff", 6));
    // One entry in the folder: nothing else, such as a temporary file, is left beside the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 1);

    ZFWebRequest encrypted;
    encrypted.SetURL(gServer->URL("/encrypted").c_str());
    encrypted.SetOutputFile(out.c_str());
    encrypted.Send();
    // Without the consent the encrypted body is withheld from the file too, and the bytes of the
    // earlier answer are gone.
    EXPECT_EQ(fs::file_size(out), 0u);

    ZFWebRequest unwritable;
    unwritable.SetURL(gServer->URL("/binary").c_str());
    // The folder does not exist, so the output cannot be written. That makes the request fail
    // although the server would have answered.
    unwritable.SetOutputFile(tmp.Path("no/such/dir/x").c_str());
    unwritable.Send();
    EXPECT_TRUE(unwritable.HasError());
    EXPECT_EQ(S(unwritable.GetResult()), "Could not load URL");
}

namespace {
struct Progress {
    std::vector<std::string> texts;
    bool cancel = false;
};
// Gets the refcon that was given to SendAsync, and may cancel the request in the middle of its own
// report.
void Report(ZFWebRequest* request, void* refcon) {
    auto* p = static_cast<Progress*>(refcon);
    p->texts.push_back(request->GetProgressText().c_str());
    if (p->cancel)
        request->Cancel();
}
void Finished(ZFWebRequest*, void* refcon) {
    // Writes to the same list as the progress texts, so the list also proves that completion came
    // last.
    static_cast<Progress*>(refcon)->texts.push_back("done");
}
} // namespace

TEST_F(WebRequest, ProgressReports) {
    // Synchronous sends report the response only; the reference constant is
    // the completion's.
    Progress sync;
    ZFWebRequest request;
    request.SetProgressCallback(&Report);
    request.SetURL(gServer->URL("/binary").c_str());
    // Send has no refcon argument. Starting and cancelling an asynchronous send first leaves &sync
    // in place, and that is what Report gets during the Send below. The cancelled send adds no
    // text of its own.
    request.SendAsync(&Finished, &sync);
    request.Cancel();
    request.Send();
    EXPECT_EQ(sync.texts, (std::vector<std::string>{"HTTP response 200 received"}));
    EXPECT_EQ(request.GetBytesReceived(), 6);

    Progress async;
    request.SendAsync(&Finished, &async);
    ASSERT_TRUE(
        RunMainLoopUntil([&] { return !async.texts.empty() && async.texts.back() == "done"; }));
    EXPECT_EQ(async.texts,
              (std::vector<std::string>{"HTTP response 200 received", "Received 6 bytes", "done"}));

    // An owner may cancel from inside a report: nothing follows.
    Progress cancelled;
    cancelled.cancel = true;
    request.SendAsync(&Finished, &cancelled);
    // Turns the loop for 0.3 s, so that a report or completion arriving after the cancel would
    // have time to show up.
    gint64 until = g_get_monotonic_time() + 300000;
    while (g_get_monotonic_time() < until)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    EXPECT_EQ(cancelled.texts, (std::vector<std::string>{"HTTP response 200 received"}));
    EXPECT_FALSE(request.IsActive());
}

TEST(WebRequestDecrypt, SelectorsAndKeys) {
    // This test does not use the fixture and may run alone, so it sets the keys itself.
    std::vector<ZFString> keys(kKeys, kKeys + 10);
    ZFWebRequest::SetResponseKeys(keys);
    // Only 0 to 9 select a key. Values from 128 up are negative in a signed char, 200 being -56,
    // so a range check made on plain char could let them through to the table. They must all give
    // an empty buffer.
    for (int selector : {10, 127, 128, 200, 255}) {
        std::string body(1, static_cast<char>(selector));
        body += "abc";
        EXPECT_EQ(ZFWebRequest::DecryptResponse(ZFBuffer(body.data(), body.size())).GetLength(),
                  0u);
    }
    // An empty body does not even have a selector byte to read.
    EXPECT_EQ(ZFWebRequest::DecryptResponse(ZFBuffer()).GetLength(), 0u);
    for (int selector = 0; selector < 10; ++selector) {
        std::string body = PrivateBody(selector, "hello");
        ZFBuffer plain = ZFWebRequest::DecryptResponse(ZFBuffer(body.data(), body.size()));
        EXPECT_EQ(std::string(plain.GetBytes(), plain.GetLength()), "hello") << selector;
    }
}

namespace {
struct Resender {
    int calls = 0;
};
void ResendOnce(ZFWebRequest* request, void* refcon) {
    auto* r = static_cast<Resender*>(refcon);
    // Sends again on the first call only; the second call just counts, which ends the chain.
    if (++r->calls == 1) {
        EXPECT_FALSE(request->IsActive());
        request->SendAsync(&ResendOnce, refcon);
    }
}

class CountingCallback : public ZFWebRequest::Callback {
public:
    explicit CountingCallback(int* calls) : fCalls(calls) {}
    // Counts through a pointer because the request holds the callback object, which may be gone by
    // the time the test looks at the number.
    void OnComplete(ZFWebRequest*) override { ++*fCalls; }
    int* fCalls;
};

// Completes through the overridden method instead of a function or callback object, which is the
// path taken by SendAsync without arguments.
class HookRequest : public ZFWebRequest {
public:
    explicit HookRequest(int* calls) : fCalls(calls) {}

protected:
    void OnComplete() override { ++*fCalls; }

private:
    int* fCalls;
};
} // namespace

TEST_F(WebRequest, CompletionDelivery) {
    // A URL without a host fails as soon as it is sent, so its completion is
    // pending before the loop turns.
    const char* const kNoHost = "http://";

    // Two answers in before the loop turns are delivered by one drain, in order.
    std::vector<std::string> order;
    auto record = [](ZFWebRequest* r, void* refcon) {
        static_cast<std::vector<std::string>*>(refcon)->push_back(r->GetURL().c_str());
    };
    ZFWebRequest first, second;
    first.SetURL(kNoHost);
    // Also without a host, but written differently, so the recorded order shows which request was
    // delivered first.
    second.SetURL("http://:1");
    first.SendAsync(record, &order);
    second.SendAsync(record, &order);
    // Both have failed already and wait in the pending list; nothing is delivered until the loop
    // turns.
    EXPECT_EQ(ZFWebRequest::GetPendingCount(), 2u);
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(RunMainLoopUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"http://", "http://:1"}));
    for (int i = 0; i < 20; ++i)
        g_main_context_iteration(nullptr, FALSE); // the second wake-up finds nothing
    EXPECT_EQ(order.size(), 2u);

    // The pending list keeps a request alive after its owner let go.
    int hookCalls = 0;
    auto* owned = new HookRequest(&hookCalls);
    owned->SetURL(kNoHost);
    owned->SendAsync();
    // One reference is the owner's, the other the pending list's. After the Release below only the
    // list keeps the object alive, and the pointer must not be used once it has been delivered.
    EXPECT_EQ(owned->GetRetainCount(), 2u);
    owned->Release();
    ASSERT_TRUE(RunMainLoopUntil([&] { return hookCalls == 1; }));

    // A cancelled request never completes, pending or still on the wire.
    int objectCalls = 0;
    ZFWebRequest onWire;
    onWire.SetURL(gServer->URL("/echo").c_str());
    onWire.SendAsync(ZRK::SmartPtr<ZFWebRequest::Callback>(new CountingCallback(&objectCalls)));
    // Cancelled while the server may still be answering: that late answer must not lead to a
    // completion.
    onWire.Cancel();
    EXPECT_FALSE(onWire.IsActive());
    ZFWebRequest pending;
    pending.SetURL(kNoHost);
    pending.SendAsync(ZRK::SmartPtr<ZFWebRequest::Callback>(new CountingCallback(&objectCalls)));
    EXPECT_EQ(ZFWebRequest::GetPendingCount(), 1u);
    pending.Cancel();
    EXPECT_EQ(ZFWebRequest::GetPendingCount(), 0u);
    // Back to the owner's single reference, so cancelling also gives up the one the pending list
    // held.
    EXPECT_EQ(pending.GetRetainCount(), 1u);
    gint64 until = g_get_monotonic_time() + 200000;
    while (g_get_monotonic_time() < until)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    EXPECT_EQ(objectCalls, 0);

    // A request on the stack that goes away while pending is simply dropped.
    int forgotten = 0;
    {
        ZFWebRequest scoped;
        scoped.SetURL(kNoHost);
        scoped.SendAsync([](ZFWebRequest*, void* n) { ++*static_cast<int*>(n); }, &forgotten);
        EXPECT_EQ(ZFWebRequest::GetPendingCount(), 1u);
    }
    // The request left its scope while it was waiting. Its entry must go with it, or the next turn
    // of the loop would reach into a dead stack object.
    EXPECT_EQ(ZFWebRequest::GetPendingCount(), 0u);
    for (int i = 0; i < 20; ++i)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(forgotten, 0);

    // The completion function may send the same request again.
    Resender r;
    ZFWebRequest again;
    again.SetURL(gServer->URL("/echo").c_str());
    again.SendAsync(&ResendOnce, &r);
    ASSERT_TRUE(RunMainLoopUntil([&] { return r.calls == 2; }));
}

TEST_F(WebRequest, AnswersArriveOnTheSendingThread) {
    std::thread::id sender, delivered;
    bool syncOK = false;
    std::thread worker([&] {
        sender = std::this_thread::get_id();
        GMainContext* context = g_main_context_new();
        // Makes this thread's own context the default for what is started on it. Answers then
        // arrive when this thread iterates it, and nothing depends on the main thread's loop,
        // which stands still in join.
        g_main_context_push_thread_default(context);

        ZFWebRequest sync;
        sync.SetURL(gServer->URL("/echo").c_str());
        sync.Send();
        syncOK = S(sync.GetResult()) == "GET /echo";

        ZFWebRequest async;
        async.SetURL(gServer->URL("/echo").c_str());
        async.SendAsync(
            [](ZFWebRequest*, void* refcon) {
                *static_cast<std::thread::id*>(refcon) = std::this_thread::get_id();
            },
            &delivered);
        gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        // A default-made id belongs to no thread and so means that nothing was delivered yet. No
        // lock is needed, since the completion runs inside the iteration on this same thread.
        while (delivered == std::thread::id() && g_get_monotonic_time() < end)
            g_main_context_iteration(context, TRUE);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    worker.join();
    EXPECT_TRUE(syncOK);
    EXPECT_EQ(delivered, sender);
}

namespace {

// A self-signed certificate for 127.0.0.1 with its key, made for this run.
GTlsCertificate* MakeSelfSignedCertificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // X.509 counts versions from 0, so 2 stands for version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until an hour from now, so its dates give no reason to refuse it;
    // only the missing trust does.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, and the signature is made with the certificate's own
    // key. Signing comes last because the signature covers all fields set before it.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // data points into the memory of the BIO, so the text has to be copied before BIO_free. It
    // holds the certificate and then the key, as a server needs both.
    std::string pem(data, length);
    BIO_free(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    GError* error = nullptr;
    GTlsCertificate* tls = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    if (!tls) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return tls;
}

} // namespace

// Whether a request to a server with a certificate nobody vouches for fails
// in both send modes without reaching the server.
bool UntrustedServerIsRefused() {
    GTlsCertificate* certificate = MakeSelfSignedCertificate();
    if (!certificate)
        return false;
    bool refused = true;
    {
        // Lives in a block of its own so that the server is gone before the certificate is
        // released below.
        TestServer secure(certificate);
        for (bool async : {false, true}) {
            ZFWebRequest request;
            request.SetURL(secure.URL("/echo").c_str());
            if (async) {
                Completion c;
                request.SendAsync(&Completed, &c);
                // Collected in a flag instead of asserted, because the test that runs this in a
                // child process sees nothing but its exit code.
                refused &= RunMainLoopUntil([&] { return c.calls > 0; });
            } else {
                request.Send();
            }
            refused &= request.GetStatus() == 0 && S(request.GetResult()) == "Could not load URL" &&
                       !request.GetErrorText().empty();
        }
        // Refusal must come during the TLS handshake: the handler may not have seen any request,
        // not even one whose answer was thrown away.
        refused &= secure.Requests().empty();
    }
    g_object_unref(certificate);
    return refused;
}

TEST_F(WebRequest, UntrustedCertificatesAreRefused) {
    // Runs in a child process that ends without the exit-time leak scan: the
    // leak checker of this compiler cannot walk the thread-local storage of
    // the TLS module that GIO loads at run time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 stands for "refused". _exit ends the child at once, without running exit
    // handlers or the destructors of globals.
    EXPECT_EXIT(_exit(UntrustedServerIsRefused() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST_F(WebRequest, BodyPiecesGoToTheDataFunction) {
    for (bool async : {false, true}) {
        std::string body;
        ZFWebRequest request;
        request.SetURL(gServer->URL("/echo").c_str());
        request.SetDataFunction(
            [](ZFWebRequest*, const char* bytes, unsigned long length, void* refcon) {
                // Appends, because a body may arrive in several pieces. The function has a refcon
                // of its own, apart from the one given to SendAsync.
                static_cast<std::string*>(refcon)->append(bytes, length);
            },
            &body);
        if (async) {
            Completion c;
            SendAndWait(request, c);
        } else {
            request.Send();
        }
        EXPECT_EQ(body, "GET /echo") << async;
        EXPECT_EQ(S(request.GetResultText()), "") << "the request keeps no body";
        // The bytes are counted although the request passes them on without keeping them.
        EXPECT_EQ(request.GetBytesReceived(), 9);
        EXPECT_EQ(request.GetStatus(), 200);
    }
}

TEST(WebRequestFields, FillingAndResetting) {
    ZFWebRequest request;
    // Blanks become %20 as soon as the address is set; the missing scheme is not added or
    // complained about here.
    request.SetURL("example.com/a b c");
    EXPECT_EQ(S(request.GetURL()), "example.com/a%20b%20c");
    request.SetMethod("get");
    EXPECT_EQ(S(request.GetMethod()), "GET");
    request.SetMethod("PATCH");
    // An unknown method puts the choice back to implicit, which is GET as long as there is no post
    // data. Adding data then makes it POST without another call.
    EXPECT_EQ(S(request.GetMethod()), "GET");
    request.SetPostData("a=1");
    EXPECT_EQ(S(request.GetMethod()), "POST");

    request.SetRequestHeader("Cookie", "a=1");
    request.SetRequestHeader("Cookie", "b=2");
    // Names are told apart by case in this map, so "cookie" gets its own entry and does not join
    // the "a=1; b=2" kept under "Cookie".
    request.SetRequestHeader("cookie", "c=3");
    request.SetRequestHeader("X", "1");
    request.SetRequestHeader("X", "2");
    const auto& headers = request.GetRequestHeaders();
    EXPECT_EQ(S(headers.at("Cookie")), "a=1; b=2");
    EXPECT_EQ(S(headers.at("cookie")), "c=3");
    EXPECT_EQ(S(headers.at("X")), "2");

    ZFCookieJar jar;
    request.SetCookieJar(&jar);
    request.SetFollowRedirects(false);
    request.SetTimeout(5);
    // Clears what belongs to one request and puts the time-out back to 60. The cookie jar and the
    // redirect setting are kept, as the checks below show.
    request.Reset();
    EXPECT_EQ(request.GetTimeout(), 60);
    EXPECT_TRUE(request.GetRequestHeaders().empty());
    EXPECT_TRUE(request.GetPostFiles().empty());
    EXPECT_EQ(request.GetStatus(), 0);
    EXPECT_EQ(request.GetCookieJar(), &jar);
    EXPECT_FALSE(request.GetFollowRedirects());
}

TEST(WebSessionRules, SetCookieSplittingAndReasonPhrases) {
    // A comma separates cookies but also stands after the weekday in a date. "Wed, 09 Jun" must
    // stay whole, while ", b=2" starts a new piece. Two commas in a row give an empty piece
    // between them.
    const struct {
        const char* value;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a=1; expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/, b=2",
         {"a=1; expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/", "b=2"}},
        {"a=1; Expires=Mon, 01 Jan 2029 00:00:00 GMT, b=2; expires=Tue, 02 Jan 2029 00:00:00 GMT",
         {"a=1; Expires=Mon, 01 Jan 2029 00:00:00 GMT",
          "b=2; expires=Tue, 02 Jan 2029 00:00:00 GMT"}},
        {"single=1", {"single=1"}},
        {"x=1,,y=2", {"x=1", "", "y=2"}},
    };
    for (const auto& c : cases) {
        std::vector<ZFString> out;
        ZepSplitSetCookie(c.value, out);
        std::vector<std::string> got;
        for (auto& s : out)
            got.push_back(s.c_str());
        EXPECT_EQ(got, c.pieces) << c.value;
    }
    EXPECT_STREQ(ZepHTTPReasonPhrase(404), "Not Found");
    EXPECT_STREQ(ZepHTTPReasonPhrase(408), "Request Timeout");
    EXPECT_STREQ(ZepHTTPReasonPhrase(414), "Request-URI Too Long");
    EXPECT_STREQ(ZepHTTPReasonPhrase(504), "Gateway Timeout");
    // A code without a phrase gives an empty string and not null; the loop below relies on this
    // when it reads the first character of each.
    EXPECT_STREQ(ZepHTTPReasonPhrase(299), "");
    int named = 0;
    for (int code = 0; code < 1000; ++code)
        named += *ZepHTTPReasonPhrase(code) != 0;
    // Pins the size of the table, so a phrase added or lost under any code from 0 to 999 is
    // noticed.
    EXPECT_EQ(named, 40);
}
