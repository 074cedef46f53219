/*
 * Evaluates script snippets that use XMLHttpRequest against a loopback HTTP server and compares
 * their string results with literals. The suite shares one server, whose URL reaches the scripts
 * as the global base. Tests run under the lenient rules unless they call Strict() first. The
 * table-driven tests evaluate their rows in order in a single context, so x, its headers and its
 * last answer carry over from row to row, and rows can't be reordered freely. Asynchronous cases
 * send in one evaluation and then spin the event loop through Wait or SpinUntil.
 */
#include "LoopbackServer.h"
#include "ScriptTestSupport.h"

#include "ZFViewHost.h"
#include "ZFWebRequest.h"

namespace {

class XHRTest : public ScriptTest {
protected:
    // Runs once for the whole suite, so the tests must not leave the server in a state that a
    // later one depends on.
    static void SetUpTestSuite() {
        ZFWebRequest::Initialize();
        server = new LoopbackServer;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ScriptTest::SetUp();
        // The base setup comes first because this line already needs context. Scripts append paths
        // that start with a slash, as in base + '/ok'.
        context->SetGlobalString("base", ZFString(server->URL("").c_str()));
        // e(f): what f threw ("DOM" and the code for DOM exceptions).
        ASSERT_TRUE(Eval("function e(f) { try { f(); return 'none'; } catch (x) {"
                         " return x instanceof DOMException ? 'DOM' + x.code : String(x); } }"));
    }
    void Strict() { host.compatibility = kCompatVersion4; }
    // The result of SpinUntil is dropped and the condition evaluated once more, so a wait that
    // runs out shows up in the caller's EXPECT_EQ as "false" against "true".
    std::string Wait(const char* condition) {
        SpinUntil([&] { return EvalToString(condition) == "true"; });
        return EvalToString(condition);
    }
    static LoopbackServer* server;
};
LoopbackServer* XHRTest::server = nullptr;

TEST_F(XHRTest, StrictRulesCheckStatesAndHeaders) {
    Strict();
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"var x = new XMLHttpRequest(); x.autoRedirect + ':' + x.readyState", "true:0"},
        {"e(function() { x.send(); })", "DOM11"},
        {"e(function() { x.setRequestHeader('A', 'b'); })", "DOM11"},
        {"e(function() { x.open('FETCH', base + '/ok'); })", "DOM12"},
        {"x.open('get', base + '/headers', false); x.readyState", "1"},
        {"e(function() { return x.status; })", "DOM11"},
        {"e(function() { return x.responseText; })", "DOM11"},
        {"e(function() { return x.responseXML; })", "DOM11"},
        {"e(function() { x.getResponseHeader('a'); })", "DOM11"},
        {"e(function() { x.getAllResponseHeaders(); })", "DOM11"},
        {"x.setRequestHeader('Referer', 'http://elsewhere/');"
         " x.setRequestHeader('X-Multi', 'a'); x.setRequestHeader('X-Multi', 'b');"
         " x.setRequestHeader('From', 'one@example.org');"
         " x.setRequestHeader('From', 'two@example.org'); x.send()",
         "-|a; b|two@example.org"},
        {"x.readyState + ':' + x.status + ':' + x.statusText", "4:200:OK"},
        {"e(function() { x.send(); })", "DOM11"},
        // Every open starts afresh: the earlier headers are gone.
        {"x.open('GET', base + '/headers', false); x.send()", "-|-|-"},
        {"x.open('GET', base + '/echo', false); x.send()", "GET|||"},
        {"x.open('POST', base + '/echo', false); x.send('a=1')", "POST|||a=1"},
        {"x.open('PUT', base + '/echo', false); x.send(XMLDOM.parse('<a>b</a>'))"
         " .replace(/<[?].*[?]>\\s*/, '')",
         "PUT|||<a>b</a>"},
    };
    // The script is printed with a mismatch because the rows have no other label, and EXPECT lets
    // the remaining rows run.
    for (const Case& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
}

TEST_F(XHRTest, LenientRulesOfOlderWidgets) {
    // Here headers may be set before open, and they survive both open and a repeated send. A
    // second value replaces the first, so X-Multi arrives as "b" and not as "a; b". Redirects are
    // off at the start: /redirect gives 302 until autoRedirect is set, after which sending again
    // without another open yields "hello:200".
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"var x = new XMLHttpRequest(); x.autoRedirect + ':' + x.responseText.length + ':' +"
         " x.status",
         "false:0:0"},
        {"e(function() { x.open('fetch', base); })",
         "'FETCH' is not a supported method. Should be GET/POST/HEAD/OPTIONS/PUT/DELETE"},
        {"e(function() { x.open('GET'); })",
         "open(): Wrong number of parameters. Got 1, expected between 2 and 5 parameters."},
        {"x.setRequestHeader('Referer', 'http://elsewhere/');"
         " x.setRequestHeader('X-Multi', 'a'); x.setRequestHeader('X-Multi', 'b');"
         " x.open('GET', base + '/headers', false); x.send()",
         "http://elsewhere/|b|-"},
        {"x.send()", "http://elsewhere/|b|-"},
        {"x.open('GET', base + '/redirect', false); x.send(); x.status", "302"},
        {"x.autoRedirect = true; x.send() + ':' + x.status", "hello:200"},
        {"x.open('GET', base + '/missing', false); x.send() + ':' + x.status + ':' +"
         " x.statusText",
         "nope:404:Not Found"},
        {"String(x.getResponseHeader('x-nothing'))", "null"},
        {"x.open('GET', base + '/ok', false); x.send(); x.getResponseHeader('x-test') + ':' +"
         " x.getAllResponseHeaders().indexOf('X-Test:one')",
         "one:" /* index checked below */},
        {"e(function() { x.onreadystatechange = null; })",
         "onreadystatechange: Invalid parameter type (null instead of function object)"},
        {"XMLHttpRequest.prototype.open('GET', base) === undefined", "true"},
    };
    for (const Case& c : cases) {
        std::string got = EvalToString(c.script);
        // Only as many characters as the expected text has are compared. The x-test row yields
        // "one:" followed by an index that depends on the header layout, and the cut drops that
        // index.
        EXPECT_EQ(got.substr(0, strlen(c.expected)), c.expected) << c.script;
    }
    // x still holds the /ok answer from the table, as the rows after it send nothing. indexOf
    // gives -1 when the text is absent.
    EXPECT_NE(EvalToString("x.getAllResponseHeaders().indexOf('X-Test:one')"), "-1");
    // A failed connection completes as usual, with nothing to show.
    EXPECT_EQ(EvalToString("x.open('GET', 'http://127.0.0.1:1/', false); x.send();"
                           " x.readyState + ':' + x.status"),
              "4:0");
}

TEST_F(XHRTest, HandlerCallsFollowTheStateTable) {
    Strict();
    // A synchronous request calls nothing.
    EXPECT_EQ(EvalToString("var states = []; var x = new XMLHttpRequest();"
                           " x.onreadystatechange = function() { states.push(this.readyState); };"
                           " x.open('GET', base + '/ok', false); x.send() + ':' + states.length"),
              "hello:0");
    // The second open finds the request already in state 1 and reports nothing, so states holds a
    // single 1. The completion can't show yet, because send returns before the loop runs.
    EXPECT_EQ(EvalToString("x.open('GET', base + '/ok'); x.open('GET', base + '/ok');"
                           " x.send(); states.join()"),
              "1");
    EXPECT_EQ(Wait("x.readyState == 4"), "true");
    // States 2 and 3 are not reported to the handler, only 1 from open and 4 at the end.
    EXPECT_EQ(EvalToString("states.join() + ':' + x.responseText"), "1,4:hello");
    // Aborting a finished request resets readyState to 0 without calling the handler, so the list
    // stays "1,4".
    EXPECT_EQ(EvalToString("x.abort(); x.readyState + ':' + states.join()"), "0:1,4");
    // abort before any send does nothing.
    EXPECT_EQ(EvalToString("var y = new XMLHttpRequest(); y.open('GET', base + '/ok'); y.abort();"
                           " y.readyState"),
              "1");
    // abort of a running request: no completion follows.
    EXPECT_EQ(EvalToString("states = []; x.open('GET', base + '/slow'); x.send(); x.abort();"
                           " x.readyState + ':' + states.join()"),
              "0:1");
    SpinUntil([] { return false; }); // past the slow answer
    // Had the aborted request still completed, a 4 would have joined the list during the spin
    // above.
    EXPECT_EQ(EvalToString("x.readyState + ':' + states.join()"), "0:1");
}

TEST_F(XHRTest, PendingRequestKeepsItselfAndItsHandler) {
    // Neither the request nor its handler is reachable from the script
    // while the answer is on its way.
    ASSERT_TRUE(Eval("var done = ''; (function() { var x = new XMLHttpRequest();"
                     " x.open('GET', base + '/slow'); x.onreadystatechange = function() {"
                     " if (this.readyState == 4) done = this.responseText; }; x.send(); })();"));
    // The collections come before the wait, while the answer is outstanding. 'late' can reach done
    // only if the handler survived them.
    JS_GC(cx);
    JS_GC(cx);
    EXPECT_EQ(Wait("done == 'late'"), "true");
}

TEST_F(XHRTest, RequestSentAgainFromItsHandlerStaysAlive) {
    // The handler's second send makes the request pending again after its
    // first answer; nothing else in the script reaches it.
    ASSERT_TRUE(Eval("var answers = []; (function() { var x = new XMLHttpRequest();"
                     " x.onreadystatechange = function() { if (this.readyState != 4) return;"
                     " answers.push(this.responseText); if (answers.length == 1) {"
                     " this.open('GET', base + '/slow'); this.send(); } };"
                     " x.open('GET', base + '/ok'); x.send(); })();"));
    // The handler pushes the first answer and sends again in the same call, so once this wait ends
    // the request for /slow is already under way and the collections below fall into its pending
    // time. The second answer makes the length 2, which keeps the handler from sending a third
    // time.
    EXPECT_EQ(Wait("answers.length == 1"), "true");
    JS_GC(cx);
    JS_GC(cx);
    EXPECT_EQ(Wait("answers.join() == 'hello,late'"), "true");
}

TEST_F(XHRTest, XMLResponses) {
    // The first row must precede the /xml row: it shows null for a request that has had no XML
    // answer yet, whereas the same /ok answer later leaves the feed document in place. The
    // identity row checks that repeated reads give one object, so script changes to the document
    // aren't lost. Node type 9 is a document.
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"var x = new XMLHttpRequest(); x.open('GET', base + '/ok', false); x.send();"
         " String(x.responseXML)",
         "null"},
        {"x.open('GET', base + '/xml', false); x.send();"
         " x.responseXML.documentElement.firstChild.firstChild.nodeValue",
         "news"},
        {"x.responseXML === x.responseXML", "true"},
        // A response of another type keeps the earlier document.
        {"x.open('GET', base + '/ok', false); x.send();"
         " x.responseXML.documentElement.nodeName",
         "feed"},
        // A malformed one replaces it with what the parser built (here nothing).
        {"x.open('GET', base + '/badxml', false); x.send();"
         " x.responseXML.nodeType + ':' + x.responseXML.documentElement",
         "9:null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
}

TEST_F(XHRTest, TrackClickOnlyForMakerSignedWidgets) {
    // Without makerSigned the call is accepted but has no effect: the request goes to /ok and the
    // host records no target.
    EXPECT_EQ(EvalToString("var x = new XMLHttpRequest(); x.trackClick('space');"
                           " x.open('GET', base + '/ok', false); x.send()"),
              "hello");
    EXPECT_TRUE(host.trackedTarget.empty());
    host.makerSigned = true;
    // The host's substitute address points at /echo, so the answer "GET|||" in place of "hello"
    // proves that the request was sent there, while the host was told the original target /ok.
    host.trackedURL = server->URL("/echo");
    EXPECT_EQ(EvalToString("x.trackClick('space1'); x.open('GET', base + '/ok', false); x.send()"),
              "GET|||");
    EXPECT_EQ(host.trackedTarget, server->URL("/ok"));
    // A size of 1 also shows that 'space' from the unsigned call was not kept. ASSERT ends the
    // test here if the list is empty, before element 0 is read.
    ASSERT_EQ(host.trackedIDs.size(), 1u);
    EXPECT_STREQ(host.trackedIDs[0].c_str(), "space1");
}

} // namespace
