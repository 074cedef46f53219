// ZFCookieJar: the HTTP cookie store of a process. Web requests hand it every
// Set-Cookie value with the request's host and path and ask it for the Cookie
// header of each request; subclasses decide by three hooks which cookies are
// kept and sent. Save and Load turn the jar into a "cookie-list" XML text.
#pragma once

#include "ZFString.h"

#include <cstdint>
#include <vector>

class ZFCookieJar {
public:
    struct Cookie {
        ZFString value;
        ZFString name;
        ZFString domain; // empty: every host
        ZFString path;   // empty: every path
        // Seconds since 1 January 1970 UTC; 0 for a session cookie. 64 bits so
        // that dates after 2038 stay in the future.
        int64_t expires = 0;
        bool secure = false;

        // "name=value" with its path, domain, expiry and secure attributes, in
        // the form SetCookieFromHeader reads back.
        ZFString GetAsString() const;
        bool IsExpired() const;
    };

    ZFCookieJar();
    virtual ~ZFCookieJar();

    void SetCookieFromHeader(const ZFString& header, const ZFString& host, const ZFString& path);
    ZFString GetCookieHeader(const ZFString& host, const ZFString& path, bool includeSecure) const;
    bool FindCookie(const ZFString& name, const ZFString& host, const ZFString& path,
                    bool includeSecure) const;
    void RemoveCookie(const ZFString& name, const ZFString& host, const ZFString& path);

    // The persistent cookies (those with a value and an expiry) as XML text.
    ZFString Save() const;
    // Empties the jar and reads a Save() text; cookies that have expired are
    // left out. A text that is not XML leaves the jar empty.
    void Load(const ZFString& xml);

    const std::vector<Cookie>& GetCookies() const { return fCookies; }

    // Cookie rules, shared with the tests.
    static bool DomainMatches(const ZFString& cookieDomain, const ZFString& host);
    static bool PathMatches(const ZFString& cookiePath, const ZFString& requestPath);
    // Seconds since 1970 from an "expires" value, or 0 when it cannot be read.
    static int64_t ParseExpiry(const ZFString& text);
    static ZFString FormatExpiry(int64_t seconds);

    // Policy hooks. MaySendCookie is asked for each cookie about to go into a
    // Cookie header; IsSharedCookie for each parsed cookie before it is stored,
    // replaced or deleted (false drops it); OnCookieChanged after a cookie has
    // been stored or replaced. The base answers true and does nothing.
    virtual bool MaySendCookie(const ZFString& host, const Cookie& cookie);
    virtual bool IsSharedCookie(const Cookie& cookie);
    virtual void OnCookieChanged(const Cookie& cookie);

private:
    void SetCookie(const ZFString& header, const ZFString& host, const ZFString& path,
                   bool dropExpired);

    std::vector<Cookie> fCookies;
};
