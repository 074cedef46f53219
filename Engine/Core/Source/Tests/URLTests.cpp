/*
 * Checks how ZFURL splits a text into scheme, host and path, and what assigning, copying and
 * clearing leave behind. A text that cannot be parsed is still kept, with empty parts, so a URL
 * can be unparsed without being empty.
 */
#include "ZFURL.h"

#include <gtest/gtest.h>

#include <string>

TEST(ZFURL, PartsOfURLs) {
    // Parts come back as written: capitals and %20 stay. The host loses its port and the brackets
    // of an IPv6 address, and the path ends before "?" or "#".
    const struct {
        const char* text;
        const char* scheme;
        const char* host;
        const char* path;
    } cases[] = {
        {"http://example.com/a/b?q=1", "http", "example.com", "/a/b"},
        {"https://Example.COM:8443/x%20y#frag", "https", "Example.COM", "/x%20y"},
        {"HTTP://h", "HTTP", "h", ""},
        {"http://[::1]:80/v6", "http", "::1", "/v6"},
        {"mailto:someone@example.com", "mailto", "", "someone@example.com"},
        {"file:///tmp/x", "file", "", "/tmp/x"},
        {"not a url", "", "", ""},
        {"http://a b/", "", "", ""},
        {"relative/path", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        ZFURL url{ZFString(c.text)};
        EXPECT_EQ(std::string(url.GetText().c_str()), c.text);
        EXPECT_EQ(std::string(url.GetScheme().c_str()), c.scheme) << c.text;
        EXPECT_EQ(std::string(url.GetHostName().c_str()), c.host) << c.text;
        EXPECT_EQ(std::string(url.GetURLPath().c_str()), c.path) << c.text;
    }
}

TEST(ZFURL, ReassignCopyAndClear) {
    ZFURL url(ZFString("http://one.example/a"));
    ZFURL copy = url;
    url.AssignFrom("not a url");
    EXPECT_FALSE(url.IsParsed());
    // The copy keeps its own parts after the source was given another text.
    EXPECT_EQ(std::string(copy.GetHostName().c_str()), "one.example");
    url = copy;
    EXPECT_EQ(std::string(url.GetURLPath().c_str()), "/a");
    url.Clear();
    EXPECT_TRUE(url.GetText().empty());
    EXPECT_TRUE(url.GetHostName().empty());
}

TEST(ZFURL, AssignFromAnotherURLAndEmptiness) {
    ZFURL url;
    EXPECT_TRUE(url.IsEmpty());
    const ZFURL other(ZFString("https://two.example/b?c"));
    url.AssignFrom(other);
    EXPECT_FALSE(url.IsEmpty());
    EXPECT_TRUE(url.IsParsed());
    EXPECT_EQ(std::string(url.GetHostName().c_str()), "two.example");
    url.AssignFrom(url); // from itself: the text and the parse survive
    EXPECT_EQ(std::string(url.GetURLPath().c_str()), "/b");
    // The temporary is gone after this statement, so the text must have been taken over, not
    // referred to.
    url.AssignFrom(ZFURL(ZFString("not a url")));
    EXPECT_FALSE(url.IsParsed());
    EXPECT_FALSE(url.IsEmpty());
    url.AssignFrom(ZFURL());
    EXPECT_TRUE(url.IsEmpty());
    EXPECT_TRUE(url.GetHostName().empty());
}
