// fetchurl: fetches one URL with a synchronous GET and prints the body as
// text. The status is not looked at: an error page's body prints like any
// other. The body is turned into UTF-8: kept as it is when it already is
// UTF-8, otherwise read as ISO-8859-1, which decodes every byte.
#pragma once

#include <string>

class FetchUrl {
public:
    // The longest URL that is fetched, in bytes.
    static constexpr size_t kMaxURLLength = 1024;

    FetchUrl();
    ~FetchUrl() = default;
    FetchUrl(const FetchUrl&) = delete;
    FetchUrl& operator=(const FetchUrl&) = delete;

    // The body as UTF-8 text, possibly holding NUL characters; empty when the
    // URL is too long or not absolute, or nothing came back.
    std::string GetUrl(const char* url);

    // Escapes what may not stand in a URL: control characters, blanks,
    // non-ASCII bytes and "<>\"\\^`{|}". Escapes already present stay.
    static std::string EscapeURL(const std::string& url);
    // UTF-8 as it is; anything else read as ISO-8859-1.
    static std::string BodyText(const std::string& bytes);
};

// The exit status of the tool for the command line (argv[0] is the program).
int FetchUrlMain(int argc, char** argv);
