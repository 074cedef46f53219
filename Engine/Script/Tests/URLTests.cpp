/*
 * Runs the script URL object against a small local HTTP server: blocking and asynchronous fetches,
 * redirects, posts, click tracking and cancellation. One server serves the whole suite, and every
 * test gets its address as the script global base. Blocking fetches return their answer directly,
 * while asynchronous ones need the main loop to run before their callback is called. The last
 * tests check who keeps a pending request alive and what happens when it is cancelled or its
 * context goes away.
 */
#include "LoopbackServer.h"
#include "ScriptTestSupport.h"

#include <filesystem>
#include <fstream>

#include "ZFWebRequest.h"
#include "ZepJSArgs.h"

namespace {

class URLTest : public ScriptTest {
protected:
    // Runs once for the suite, so the server and its address stay the same from test to test.
    static void SetUpTestSuite() {
        ZFWebRequest::Initialize();
        server = new LoopbackServer;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Defines caught, which turns a thrown exception into its text, so that a test can compare the
    // message like any other result.
    void SetUp() override {
        ScriptTest::SetUp();
        context->SetGlobalString("base", ZFString(server->URL("").c_str()));
        ASSERT_TRUE(Eval("function caught(f) { try { f(); return 'none'; }"
                         " catch (e) { return String(e); } }"));
    }
    // Evaluates the condition again at the end, so a wait that ran out of time shows up as a value
    // other than "true" in the caller.
    std::string Wait(const char* condition) {
        SpinUntil([&] { return EvalToString(condition) == "true"; });
        return EvalToString(condition);
    }
    static LoopbackServer* server;
};
LoopbackServer* URLTest::server = nullptr;

TEST_F(URLTest, SynchronousFetchAndItsRows) {
    EXPECT_EQ(EvalToString("caught(function() { new URL().fetch(); })"),
              "fetch: no URL specified. Either set one in the URL.location or pass as the "
              "parameter.");
    // Spaces are encoded on assignment, so the location does not read back as written.
    EXPECT_EQ(EvalToString("var u = new URL(); u.location = 'http://h/a b c'; u.location"),
              "http://h/a%20b%20c");
    EXPECT_EQ(EvalToString("u = new URL(); u.fetch(base + '/ok') + ':' + u.response + ':' +"
                           " u.result + ':' + u.responseData"),
              "hello:200:hello:hello");
    // The header is sent as X-Test and found as x-test: names are compared without regard to case.
    EXPECT_EQ(EvalToString("u.getResponseHeaders('x-test').join()"), "one");
    EXPECT_EQ(EvalToString("u.getResponseHeaders().indexOf('X-Test:one') >= 0"), "true");
    // On a 404, fetch returns a fixed message, while the body the server sent stays readable in
    // responseData.
    EXPECT_EQ(EvalToString("u.fetch(base + '/missing') + ':' + u.response + ':' + u.responseData"),
              "Could not load URL:404:nope");
    EXPECT_EQ(EvalToString("caught(function() { u.getResponseHeaders(1, 2); })"),
              "getResponseHeaders(): Wrong number of parameters. Got 2, expected between 0 and "
              "1 parameters.");
}

TEST_F(URLTest, RedirectsHeadersAndPosts) {
    // With redirects off, the 302 itself is the answer. The 0 reads back as false.
    EXPECT_EQ(EvalToString("var u = new URL(); u.autoRedirect = 0; u.fetch(base + '/redirect');"
                           " u.autoRedirect + ':' + u.response"),
              "false:302");
    // fetch without an argument uses the address of the previous call again, and this time follows
    // the redirect.
    EXPECT_EQ(EvalToString("u.autoRedirect = 1; u.fetch() + ':' + u.autoRedirect"), "hello:true");
    // The echo page answers with method, content type, X-Custom header and body, split by bars.
    // Setting postData is enough to make the request a POST.
    EXPECT_EQ(EvalToString("u = new URL(); u.postData = 'a=1&b=2';"
                           " u.setRequestHeader('X-Custom', 'mine'); u.fetch(base + '/echo')"),
              "POST|application/x-www-form-urlencoded|mine|a=1&b=2");
    // Headers and post data outlast a fetch, so the second one sends them again.
    EXPECT_EQ(EvalToString("u.postData + ':' + u.fetch().split('|')[2]"), "a=1&b=2:mine");

    // The process number in the name keeps test runs at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("url-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // upload reads it.
    std::ofstream(dir / "up.txt") << "file body";
    std::string script = "u = new URL(); u.addPostFile('f', '" + (dir / "up.txt").string() +
                         "') + ':' + u.fetch(base + '/echo')";
    std::string answer = EvalToString(script.c_str());
    // Just the start is compared, because the multipart type is followed by a boundary that
    // differs.
    EXPECT_EQ(answer.rfind("true:POST|multipart/form-data|", 0), 0u) << answer;
    EXPECT_NE(answer.find("file body"), std::string::npos);
    std::string output = (dir / "out.txt").string();
    std::string toFile = "u = new URL(); u.outputFile = '" + output +
                         "'; u.fetch(base + '/ok'); u.outputFile === '" + output + "'";
    EXPECT_EQ(EvalToString(toFile.c_str()), "true");
    std::ifstream in(output);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    std::filesystem::remove_all(dir);

    // Clearing empties location, output file and post data, which leaves the two colons.
    EXPECT_EQ(EvalToString("u.clear(); u.location + ':' + u.outputFile + ':' + u.postData"), "::");
    EXPECT_EQ(EvalToString("caught(function() { u.addPostFile('only'); })"),
              "addPostFile(): Wrong number of parameters. Got 1, expected 2");
    EXPECT_EQ(EvalToString("typeof new URL().trackClick('x')"), "undefined");
}

TEST_F(URLTest, TrackClickSendsMakerSignedFetchesThroughTheTracker) {
    // Without a maker signature trackClick has no effect: the page is fetched directly and the
    // host is not asked for a tracker address.
    EXPECT_EQ(EvalToString("var t = new URL(); t.trackClick('s0'); t.fetch(base + '/ok')"),
              "hello");
    EXPECT_TRUE(host.trackedTarget.empty());
    host.makerSigned = true;
    host.trackedURL = server->URL("/echo");
    EXPECT_EQ(EvalToString("caught(function() { t.trackClick(); })"),
              "TrackClick: no ID specified.");
    // The tracker address points at the echo page, so "GET|||" instead of "hello" proves that the
    // request went there. The number 2 is passed on as text.
    EXPECT_EQ(EvalToString("t.trackClick('s1'); t.trackClick(2); t.fetch(base + '/ok')"), "GET|||");
    EXPECT_EQ(host.trackedTarget, server->URL("/ok"));
    ASSERT_EQ(host.trackedIDs.size(), 2u);
    EXPECT_STREQ(host.trackedIDs[1].c_str(), "2");
    // The location shows the page asked for; a second fetch tracks it again.
    EXPECT_EQ(EvalToString("t.location"), server->URL("/ok"));
    // The first fetch used up both IDs, so this one is tracked with an empty list.
    EXPECT_EQ(EvalToString("t.fetch()"), "GET|||");
    EXPECT_EQ(host.trackedTarget, server->URL("/ok"));
    EXPECT_TRUE(host.trackedIDs.empty());
}

TEST_F(URLTest, AsynchronousFetchSurvivesCollections) {
    EXPECT_EQ(EvalToString("caught(function() { new URL().fetchAsync(); })"),
              "fetchAsync: no parameters specified. You must at least pass a completion "
              "function");
    EXPECT_EQ(EvalToString("caught(function() { new URL().fetchAsync('f'); })"),
              "fetchAsync: Invalid parameter type (string instead of function object)");
    EXPECT_EQ(EvalToString("caught(function() { new URL().fetchAsync(function() {}); })"),
              "fetchAsync: no URL specified. Either set one in the URL.location or pass as "
              "second parameter.");
    // Neither the object nor the function is reachable from the script: only
    // the pending request keeps them.
    ASSERT_TRUE(Eval("var seen = []; (function() { var tag = 'kept';"
                     " new URL().fetchAsync(function(u) { seen.push(tag + ':' + u.result +"
                     " ':' + (this === globalThis)); }, base + '/slow'); })();"));
    // Collecting frees what is unreachable and compacting moves what is left, so a request that
    // held an unrooted pointer would fail here.
    for (int i = 0; i < 3; ++i) {
        context->CollectGarbage();
        context->CompactGarbage();
    }
    EXPECT_EQ(Wait("seen.length == 1"), "true");
    // The tag shows that the closure survived, "late" is the body of the slow page, and the
    // callback runs with the global object as this.
    EXPECT_EQ(EvalToString("seen[0]"), "kept:late:true");
    context->CollectGarbage();
}

TEST_F(URLTest, CancelledFetchCallsNothing) {
    ASSERT_TRUE(
        Eval("var calls = 0; var c = new URL();"
             " c.fetchAsync(function() { calls++; }, base + '/slow'); c.cancel();"
             " var d = new URL(); d.fetchAsync(function() { calls += 10; }, base + '/ok');"));
    EXPECT_EQ(Wait("calls == 10"), "true");
    g_usleep(700 * 1000); // the slow answer would have come by now
    // The loop stood still during the sleep, so it runs now to let any waiting answer be handled
    // before the count is read.
    SpinUntil([] { return ZFWebRequest::GetPendingCount() == 0; });
    EXPECT_EQ(EvalToString("calls"), "10");
}

} // namespace

namespace {

// A widget that closes while its fetch is still out: the request is dropped
// with the context, nothing leaks, and the late answer calls into nothing.
TEST_F(URLTest, ContextClosedDuringAFetch) {
    // The callback throws, so a call after the close could not pass unnoticed by the script.
    ASSERT_TRUE(Eval("new URL().fetchAsync(function() { throw 'called after the end'; },"
                     " base + '/slow');"));
    // Ends the context while the slow request is still open.
    context.reset();
    // Past the time of the slow answer, with the loop running.
    for (gint64 end = g_get_monotonic_time() + 900 * 1000; g_get_monotonic_time() < end;)
        g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
    // Hands out by hand whatever answers are still queued, so the count below is final.
    ZFWebRequest::DeliverCompletions();
    EXPECT_EQ(ZFWebRequest::GetPendingCount(), 0u);
}

} // namespace
