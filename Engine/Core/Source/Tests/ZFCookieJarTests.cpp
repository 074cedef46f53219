/*
 * Checks how ZFCookieJar parses cookie headers, picks the cookies for a request and stores them as
 * XML. Tests feed header lines to SetCookieFromHeader() with a host and a path, then read the
 * outcome through GetCookies(), GetCookieHeader() or FindCookie(). TestJar overrides the jar's
 * hooks so that a test can refuse cookies, block a host and count changes. Storage runs from
 * Save() on one jar to Load() on another, and Save() leaves out cookies without an expiry date.
 */
#include "ZFCookieJar.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// A jar that records its hooks and can refuse cookies.
class TestJar : public ZFCookieJar {
public:
    bool refuse = false;
    // Host for which MaySendCookie() says no. Left empty, it blocks only an empty host.
    ZFString blockedHost;
    int changes = 0;

    // The jar asks this before it stores a cookie and also before it deletes one, so refuse stops
    // both.
    bool IsSharedCookie(const Cookie&) override { return !refuse; }
    bool MaySendCookie(const ZFString& host, const Cookie&) override { return host != blockedHost; }
    // Counts new and replaced cookies. Deletions and rejected cookies do not arrive here.
    void OnCookieChanged(const Cookie&) override { ++changes; }
};

// Returns the first cookie of that name, whatever its domain or path, or null. The pointer leads
// into the jar, so use it before the jar changes.
const ZFCookieJar::Cookie* Find(const ZFCookieJar& jar, const char* name) {
    for (const auto& c : jar.GetCookies()) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

} // namespace

TEST(ZFCookieJar, ParsesNameValueAndAttributes) {
    TestJar jar;
    // Without attributes, the domain and path are the host and the whole path passed in, and
    // expires stays 0, which means a session cookie.
    jar.SetCookieFromHeader("a=b", "h.example", "/x/y");
    // Blanks around names and values are dropped, and attribute names match in any letter case.
    jar.SetCookieFromHeader(" c = d ; path=/; Domain=.example; secure", "h.example", "/x/y");
    jar.SetCookieFromHeader("e=f;secure", "h.example", "/");
    jar.SetCookieFromHeader("g=h; SECURE; max-age=10; version=1", "h.example", "/");
    ASSERT_EQ(jar.GetCookies().size(), 4u);
    const auto& a = jar.GetCookies()[0];
    EXPECT_EQ(a.name, ZFString("a"));
    EXPECT_EQ(a.value, ZFString("b"));
    EXPECT_EQ(a.domain, ZFString("h.example"));
    EXPECT_EQ(a.path, ZFString("/x/y"));
    EXPECT_EQ(a.expires, 0);
    EXPECT_FALSE(a.secure);
    const auto& c = jar.GetCookies()[1];
    EXPECT_EQ(c.name, ZFString("c"));
    EXPECT_EQ(c.value, ZFString("d"));
    EXPECT_EQ(c.domain, ZFString(".example"));
    EXPECT_EQ(c.path, ZFString("/"));
    EXPECT_TRUE(c.secure);
    EXPECT_TRUE(jar.GetCookies()[2].secure);
    EXPECT_TRUE(jar.GetCookies()[3].secure);
    EXPECT_EQ(jar.changes, 4);
    EXPECT_EQ(c.GetAsString(), ZFString("c=d; path=/; domain=.example; secure"));
}

TEST(ZFCookieJar, ReplacesInPlaceAndDeletesWithAnEmptyValue) {
    TestJar jar;
    jar.SetCookieFromHeader("a=1; path=/", "h", "/");
    jar.SetCookieFromHeader("b=2; path=/", "h", "/");
    // Name, domain and path equal those of the first cookie, so the new value takes its place: a
    // stays ahead of b in the header.
    jar.SetCookieFromHeader("a=3; path=/", "h", "/");
    EXPECT_EQ(jar.GetCookieHeader("h", "/", false), ZFString("a=3; b=2"));
    EXPECT_EQ(jar.changes, 3);

    // With refuse set, "a=" deletes nothing and c is not stored, so two cookies remain.
    jar.refuse = true;
    jar.SetCookieFromHeader("a=; path=/", "h", "/");
    jar.SetCookieFromHeader("c=4", "h", "/");
    EXPECT_EQ(jar.GetCookies().size(), 2u);

    jar.refuse = false;
    // An empty value deletes the matching cookie without a call to OnCookieChanged(), so the count
    // stays at 3.
    jar.SetCookieFromHeader("a=; path=/", "h", "/");
    EXPECT_EQ(jar.GetCookieHeader("h", "/", false), ZFString("b=2"));
    EXPECT_EQ(jar.changes, 3);
}

// A domain matches a host that equals it or ends in it after a dot. "a.b.c" passes for "b.c", but
// "ab.c" does not, because an "a" and not a dot stands before the match. A leading dot in the
// domain changes nothing.
TEST(ZFCookieJar, DomainMatchingIsOnALabelBoundaryWithoutCase) {
    struct Case {
        const char* domain;
        const char* host;
        bool matches;
    } cases[] = {
        {"b.c", "b.c", true},       {"b.c", "a.b.c", true},  {"b.c", "ab.c", false},
        {".b.c", "b.c", true},      {".b.c", "a.b.c", true}, {".b.c", "ab.c", false},
        {"B.C", "a.b.c", true},     {"b.c", "A.B.C", true},  {"maker.com", "evilmaker.com", false},
        {"b.c", "b.c.evil", false}, {"", "anything", true},  {"b.c", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZFCookieJar::DomainMatches(c.domain, c.host), c.matches)
            << c.domain << " / " << c.host;

    TestJar jar;
    // The host x.b.c may widen its cookie to the parent b.c. The cookie then goes to b.c itself
    // and to the sibling a.b.c.
    jar.SetCookieFromHeader("a=1; domain=b.c; path=/", "x.b.c", "/");
    EXPECT_EQ(jar.GetCookieHeader("b.c", "/", false), ZFString("a=1"));
    EXPECT_EQ(jar.GetCookieHeader("a.b.c", "/", false), ZFString("a=1"));
    EXPECT_EQ(jar.GetCookieHeader("ab.c", "/", false), ZFString());
}

// A path matches a request that equals it or continues it at a slash. "/a" covers "/a/b" but not
// "/ab"; "/a/" does not cover "/a", since its own slash must be present. Letter case counts.
TEST(ZFCookieJar, PathMatchingIsOnASegmentBoundary) {
    struct Case {
        const char* cookie;
        const char* request;
        bool matches;
    } cases[] = {
        {"/a", "/a", true},   {"/a", "/a/b", true},     {"/a", "/ab", false}, {"/a/", "/a/b", true},
        {"/a/", "/a", false}, {"/", "/anything", true}, {"", "/x", true},     {"", "", true},
        {"/a", "", false},    {"/a/b", "/a", false},    {"/a", "/A", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZFCookieJar::PathMatches(c.cookie, c.request), c.matches)
            << c.cookie << " / " << c.request;

    TestJar jar;
    jar.SetCookieFromHeader("root=1; path=/", "h", "/");
    jar.SetCookieFromHeader("a=2; path=/a", "h", "/");
    // An empty host and path leave this cookie with no domain or path to fail on, so it appears in
    // each header below.
    jar.SetCookieFromHeader("none=3; path=", "", "");
    EXPECT_EQ(jar.GetCookieHeader("h", "/a/x", false), ZFString("root=1; a=2; none=3"));
    EXPECT_EQ(jar.GetCookieHeader("h", "/ab", false), ZFString("root=1; none=3"));
    // An empty request path gets the cookies whose path is "/" or empty.
    EXPECT_EQ(jar.GetCookieHeader("h", "", false), ZFString("root=1; none=3"));
    EXPECT_TRUE(jar.FindCookie("a", "h", "/a/b", false));
    EXPECT_FALSE(jar.FindCookie("a", "h", "/ab", false));
    // FindCookie() does not find the "/" cookie for an empty path, although GetCookieHeader()
    // sends it for the same path.
    EXPECT_FALSE(jar.FindCookie("root", "h", "", false));
}

TEST(ZFCookieJar, ServersSetCookiesOnlyForTheirOwnDomain) {
    TestJar jar;
    // The setting host must lie within the domain it names. "x.c" is foreign to "a.b.c", and
    // "evilb.c" merely ends in the letters of "b.c"; both are dropped before the change hook runs.
    jar.SetCookieFromHeader("a=1; domain=x.c", "a.b.c", "/");
    jar.SetCookieFromHeader("b=1; domain=evilb.c", "b.c", "/");
    EXPECT_TRUE(jar.GetCookies().empty());
    EXPECT_EQ(jar.changes, 0);
    // Stored text carries no host, so it is taken as written.
    jar.Load("<cookie-list><cookie>a=1; domain=x.c; expires=Thu, 31-Dec-2099 23:59:59 "
             "GMT</cookie></cookie-list>");
    ASSERT_EQ(jar.GetCookies().size(), 1u);
    EXPECT_EQ(jar.GetCookies()[0].domain, ZFString("x.c"));
}

TEST(ZFCookieJar, SecureCookiesAndTheSendHook) {
    TestJar jar;
    jar.SetCookieFromHeader("a=b; path=/; domain=b.c; secure", "a.b.c", "/");
    jar.SetCookieFromHeader("p=q; path=/", "a.b.c", "/");
    // The last argument tells whether the request is secure; without it the secure cookie is left
    // out and the other still goes.
    EXPECT_EQ(jar.GetCookieHeader("a.b.c", "/", false), ZFString("p=q"));
    EXPECT_EQ(jar.GetCookieHeader("a.b.c", "/", true), ZFString("a=b; p=q"));
    EXPECT_FALSE(jar.FindCookie("a", "a.b.c", "/", false));
    EXPECT_TRUE(jar.FindCookie("a", "a.b.c", "/", true));
    jar.blockedHost = "a.b.c";
    EXPECT_EQ(jar.GetCookieHeader("a.b.c", "/", true), ZFString());
    // Removal uses domain matching, not equal text: the cookie's domain is "b.c" and the host
    // given is "a.b.c". It works although the host is still blocked for sending, and an unknown
    // name is ignored.
    jar.RemoveCookie("a", "a.b.c", "/");
    EXPECT_EQ(jar.GetCookies().size(), 1u);
    jar.RemoveCookie("missing", "a.b.c", "/");
    EXPECT_EQ(jar.GetCookies().size(), 1u);
}

// ParseExpiry() returns seconds since the start of 1970, or 0 for text it cannot read. As 0 also
// means no expiry, the exact start of 1970 becomes -1. An unknown month counts as January and the
// weekday is not checked, so "Xxx, 01-Foo-2001" gives 978307200, the first second of 2001. A date
// without "GMT" is refused.
TEST(ZFCookieJar, ExpiryDates) {
    struct Case {
        const char* text;
        int64_t seconds;
    } cases[] = {
        {"Wed, 09-Jun-2021 10:18:14 GMT", 1623233894},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sun, 06-NOV-1994 08:49:37 GMT", 784111777},
        {"Thu, 31-Dec-2099 23:59:59 GMT", 4102444799LL},
        {"Thu, 01-Jan-1970 00:00:01 GMT", 1},
        {"Thu, 01 Jan 1970 00:00:00 GMT", -1},
        {"Xxx, 01-Foo-2001 00:00:00 GMT", 978307200},
        {"Wed, 09-Jun-2021 10:18:14", 0},
        {"tomorrow", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZFCookieJar::ParseExpiry(c.text), c.seconds) << c.text;
    // 4102444799 does not fit in 32 signed bits, so the seconds must stay 64-bit in both
    // directions.
    EXPECT_EQ(ZFCookieJar::FormatExpiry(4102444799LL), ZFString("Thu, 31-Dec-2099 23:59:59 GMT"));
    EXPECT_EQ(ZFCookieJar::ParseExpiry(ZFCookieJar::FormatExpiry(1623233894)), 1623233894);
}

TEST(ZFCookieJar, ExpiredCookiesAreKeptButNeverSent) {
    TestJar jar;
    jar.SetCookieFromHeader("old=1; path=/; expires=Thu, 01-Jan-1970 00:00:01 GMT", "h", "/");
    jar.SetCookieFromHeader("new=1; path=/; expires=Thu, 31-Dec-2099 23:59:59 GMT", "h", "/");
    jar.SetCookieFromHeader("epoch=x; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT", "h", "/");
    EXPECT_EQ(jar.GetCookies().size(), 3u);
    EXPECT_TRUE(Find(jar, "old")->IsExpired());
    // This cookie holds -1. With 0 it would pass for a session cookie and be sent.
    EXPECT_TRUE(Find(jar, "epoch")->IsExpired());
    EXPECT_FALSE(Find(jar, "new")->IsExpired());
    EXPECT_EQ(jar.GetCookieHeader("h", "/", true), ZFString("new=1"));
    EXPECT_FALSE(jar.FindCookie("old", "h", "/", true));
}

TEST(ZFCookieJar, SaveAndLoadKeepTheExpiry) {
    TestJar jar;
    jar.SetCookieFromHeader("keep=1; path=/p; domain=b.c; expires=Thu, 31-Dec-2099 23:59:59 GMT",
                            "a.b.c", "/");
    jar.SetCookieFromHeader("secure=2; path=/; expires=Sun, 06 Nov 2095 08:49:37 GMT; secure", "h",
                            "/");
    jar.SetCookieFromHeader("gone=3; path=/; expires=Mon, 01-Jan-2001 00:00:00 GMT", "h", "/");
    jar.SetCookieFromHeader("session=4; path=/", "h", "/");
    ZFString saved = jar.Save();
    EXPECT_NE(std::string(saved.c_str()).find("cookie-list"), std::string::npos);
    EXPECT_EQ(std::string(saved.c_str()).find("session"), std::string::npos);

    TestJar loaded;
    // Load() replaces the jar's contents, so this cookie must be gone afterwards.
    loaded.SetCookieFromHeader("stale=1", "h", "/");
    loaded.Load(saved);
    ASSERT_EQ(loaded.GetCookies().size(), 2u);
    const auto* keep = Find(loaded, "keep");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->value, ZFString("1"));
    EXPECT_EQ(keep->domain, ZFString("b.c"));
    EXPECT_EQ(keep->path, ZFString("/p"));
    EXPECT_EQ(keep->expires, 4102444799LL);
    const auto* secure = Find(loaded, "secure");
    ASSERT_NE(secure, nullptr);
    EXPECT_TRUE(secure->secure);
    EXPECT_EQ(secure->expires, ZFCookieJar::ParseExpiry("Sun, 06 Nov 2095 08:49:37 GMT"));
    EXPECT_EQ(Find(loaded, "gone"), nullptr);
    EXPECT_EQ(Find(loaded, "stale"), nullptr);
    // What was loaded saves and loads again unchanged.
    TestJar again;
    again.Load(loaded.Save());
    EXPECT_EQ(again.Save(), loaded.Save());
    EXPECT_EQ(again.GetCookies().size(), 2u);
}

// The store is XML whose reader folds white space: a value with runs of
// spaces, a tab or a line end still comes back as it was.
TEST(ZFCookieJar, SavedValuesKeepTheirWhiteSpace) {
    TestJar jar;
    jar.SetCookieFromHeader("spaced=a  b\tc; path=/; expires=Thu, 31-Dec-2099 23:59:59 GMT", "h",
                            "/");
    // The parser must keep the inner white space first, or the comparison after loading would pass
    // on a value that was already folded.
    const auto* saved = Find(jar, "spaced");
    ASSERT_NE(saved, nullptr);
    const ZFString value = saved->value;
    ASSERT_EQ(std::string(value.c_str()), "a  b\tc"); // as the server sent it
    TestJar loaded;
    loaded.Load(jar.Save());
    const auto* back = Find(loaded, "spaced");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back->value.c_str()), std::string(value.c_str()));
    EXPECT_EQ(loaded.Save(), jar.Save());
}

TEST(ZFCookieJar, LoadingOlderAndDamagedStores) {
    TestJar jar;
    // Older stores carry no expiry: their cookies load as session cookies.
    jar.Load("<?xml version=\"1.0\" encoding=\"UTF-8\"?><cookie-list><cookie>B=xyz; path=/; "
             "domain=.maker.test</cookie><cookie><!--note-->a=1</cookie><cookie></cookie>"
             "</cookie-list>");
    // The second cookie starts with an XML comment and the third is empty. Neither is stored, and
    // neither spoils the first.
    ASSERT_EQ(jar.GetCookies().size(), 1u);
    EXPECT_EQ(jar.GetCookies()[0].name, ZFString("B"));
    EXPECT_EQ(jar.GetCookies()[0].expires, 0);
    EXPECT_EQ(jar.GetCookieHeader("www.maker.test", "/", false), ZFString("B=xyz"));

    // Unreadable text empties the jar, which held B until here.
    jar.Load("this is not XML <");
    EXPECT_TRUE(jar.GetCookies().empty());
    // The root element is not closed, so even the complete cookie inside it is not taken over.
    jar.Load("<cookie-list><cookie>a=1</cookie>");
    EXPECT_TRUE(jar.GetCookies().empty());
    jar.Load("");
    EXPECT_TRUE(jar.GetCookies().empty());

    TestJar sessionOnly;
    sessionOnly.SetCookieFromHeader("s=1", "h", "/");
    ZFString saved = sessionOnly.Save();
    EXPECT_EQ(std::string(saved.c_str()).find("<cookie>"), std::string::npos);
    jar.Load(saved);
    EXPECT_TRUE(jar.GetCookies().empty());
}

TEST(ZFCookieJar, CookieText) {
    // Fields still at their defaults add nothing to the text; the others follow in the order path,
    // domain, expires, secure.
    ZFCookieJar::Cookie c;
    c.name = "n";
    c.value = "v";
    EXPECT_EQ(c.GetAsString(), ZFString("n=v"));
    c.path = "/p";
    c.domain = "d.test";
    c.expires = 1623233894;
    c.secure = true;
    EXPECT_EQ(
        c.GetAsString(),
        ZFString("n=v; path=/p; domain=d.test; expires=Wed, 09-Jun-2021 10:18:14 GMT; secure"));
    EXPECT_TRUE(c.IsExpired());
    // With an empty value the cookie does not count as expired, although its date in 2021 has
    // passed.
    c.value.clear();
    EXPECT_FALSE(c.IsExpired());
}
