/*
 * Keeps cookies in the list fCookies, fills it from cookie headers and saved XML, and builds the
 * request header for a host and path. Both sources go through SetCookie, which parses the text,
 * fills in defaults, checks the domain and then stores, replaces or removes an entry.
 * DomainMatches and PathMatches decide which entries apply to a request. Save writes lasting
 * cookies in the same text form that Load later hands back to SetCookie, so GetAsString and the
 * parser must stay in step.
 */
#include "ZFCookieJar.h"

#include "ZFXMLNode.h"
#include "ZFXMLParser.h"
#include "ZFXPath.h"

#include <cstdio>
#include <ctime>

namespace {

// Lower case, because ParseExpiry lowers the month before comparing; the capitalised table below
// is for output.
const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts with Sunday because tm_wday counts from 0 for Sunday.
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

ZFString Lower(const ZFString& s) {
    ZFString copy(s);
    copy.to_lower();
    return copy;
}

// A cookie's text as element content that reads back unchanged: the reader
// drops leading white space and folds every run into one space, so each
// white-space character but a single space after other text is written as a
// character reference.
std::string KeptText(const ZFString& text) {
    std::string escaped = Escape(text, true).c_str();
    std::string out;
    out.reserve(escaped.size());
    // Starts false so that a leading space is written as a reference. It also stays false after a
    // reference, so in a run of spaces just the first one after text remains literal: "a   b"
    // becomes "a &#32;&#32;b".
    bool afterText = false;
    for (char c : escaped) {
        if (c == ' ' && !afterText) {
            out += "&#32;";
            continue;
        }
        out += c;
        afterText = c != ' ';
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Cookies

ZFString ZFCookieJar::Cookie::GetAsString() const {
    // The name and value must come first, since SetCookie takes them from the first part only.
    // Attributes that are not set are left out.
    ZFString text = name;
    text += ZFString("=");
    text += value;
    if (!path.empty()) {
        text += ZFString("; path=");
        text += path;
    }
    if (!domain.empty()) {
        text += ZFString("; domain=");
        text += domain;
    }
    if (expires != 0) {
        text += ZFString("; expires=");
        text += FormatExpiry(expires);
    }
    if (secure)
        text += ZFString("; secure");
    return text;
}

bool ZFCookieJar::Cookie::IsExpired() const {
    // An expiry of 0 marks a session cookie, which does not expire by date. A cookie without a
    // value does not count as expired either, so the expiry test in SetCookie cannot stop a
    // removal.
    if (value.empty() || expires == 0)
        return false;
    return static_cast<int64_t>(std::time(nullptr)) > expires;
}

// Returns seconds since the epoch, or 0 when neither form fits, which makes the cookie a session
// cookie. "Wed, 09-Jun-2021 10:18:14 GMT" gives 1623233894.
int64_t ZFCookieJar::ParseExpiry(const ZFString& text) {
    // Three characters plus the terminating zero, matching the %3s width in the formats.
    char weekday[4], month[4], zone[4];
    int day, year, hours, minutes, seconds;
    // The Netscape form "Wed, 09-Jun-2021 10:18:14 GMT" and the RFC 1123 form
    // "Wed, 09 Jun 2021 10:18:14 GMT"; the weekday and the zone are not checked
    // and the time is always UTC.
    int fields = std::sscanf(text.c_str(), "%3s, %2d-%3s-%4d %2d:%2d:%2d %3s", weekday, &day, month,
                             &year, &hours, &minutes, &seconds, zone);
    // All eight fields must be read, so the zone has to be present even though its text is
    // ignored. With spaces in the date, the first format stops after two fields at the missing
    // dash, and the second is tried.
    if (fields != 8)
        fields = std::sscanf(text.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %3s", weekday, &day, month,
                             &year, &hours, &minutes, &seconds, zone);
    if (fields != 8)
        return 0;
    ZFString monthText = Lower(ZFString(month));
    int monthIndex = 0;
    for (int i = 0; i < 12; ++i) {
        if (monthText == kMonths[i]) {
            monthIndex = i;
            break;
        }
    }
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so June 2021 is stored as 121 and 5.
    t.tm_year = year - 1900;
    t.tm_mon = monthIndex;
    t.tm_mday = day;
    t.tm_hour = hours;
    t.tm_min = minutes;
    t.tm_sec = seconds;
    // timegm reads the fields as UTC; mktime would apply the local time zone and shift the expiry.
    int64_t when = static_cast<int64_t>(timegm(&t));
    // 0 means a session cookie; a date of exactly the epoch, which servers send
    // to delete a cookie, must still count as past.
    return when == 0 ? -1 : when;
}

// Writes the dashed form, which ParseExpiry tries first, so a saved date reads back as the same
// number. The value -1 becomes "Wed, 31-Dec-1969 23:59:59 GMT" and parses to -1 again.
ZFString ZFCookieJar::FormatExpiry(int64_t seconds) {
    time_t when = static_cast<time_t>(seconds);
    struct tm t = {};
    // A time whose year does not fit struct tm makes gmtime_r fail, and the result is then empty.
    if (gmtime_r(&when, &t) == nullptr)
        return ZFString();
    ZFString text;
    text.format("%s, %02d-%s-%04d %02d:%02d:%02d GMT", kDayNames[t.tm_wday % 7], t.tm_mday,
                kMonthNames[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// ---------------------------------------------------------------------------
// Matching

bool ZFCookieJar::DomainMatches(const ZFString& cookieDomain, const ZFString& host) {
    // Case is ignored and one leading dot is optional: ".B.c" and "b.c" cover the same hosts. A
    // domain that is empty after this matches every host.
    ZFString domain = Lower(cookieDomain);
    if (!domain.empty() && domain[0] == '.')
        domain.erase(0, 1);
    if (domain.empty())
        return true;
    ZFString h = Lower(host);
    if (h == domain)
        return true;
    // A suffix on a label boundary: "a.b.c" lies in "b.c", "ab.c" does not.
    ZFString dotted(".");
    dotted += domain;
    return h.ends_with(dotted);
}

bool ZFCookieJar::PathMatches(const ZFString& cookiePath, const ZFString& requestPath) {
    if (cookiePath.empty())
        return true;
    if (!requestPath.starts_with(cookiePath))
        return false;
    // A prefix on a segment boundary: "/a" covers "/a" and "/a/b", not "/ab".
    unsigned long n = cookiePath.length();
    // Past this test the request path is longer than the cookie path, so reading requestPath[n]
    // below stays in range.
    if (requestPath.length() == n)
        return true;
    // A cookie path ending in a slash already ends on a boundary: "/a/" covers "/a/b".
    if (cookiePath[n - 1] == '/')
        return true;
    return requestPath[n] == '/';
}

// ---------------------------------------------------------------------------
// The jar

ZFCookieJar::ZFCookieJar() = default;

ZFCookieJar::~ZFCookieJar() = default;

// GetCookieHeader asks this last, for cookies that passed its other tests; false leaves the cookie
// out of that header but keeps it in the jar.
bool ZFCookieJar::MaySendCookie(const ZFString&, const Cookie&) {
    return true;
}

// SetCookie asks this before it changes the list, so false blocks a removal as well as a store.
bool ZFCookieJar::IsSharedCookie(const Cookie&) {
    return true;
}

// Called after a cookie was added or replaced, including each one stored by Load, but not after a
// removal.
void ZFCookieJar::OnCookieChanged(const Cookie&) {}

void ZFCookieJar::SetCookieFromHeader(const ZFString& header, const ZFString& host,
                                      const ZFString& path) {
    // Expired cookies are not dropped here: a server deletes a cookie by sending a past date, and
    // the new entry has to replace the live one. The expiry test in GetCookieHeader then holds it
    // back.
    SetCookie(header, host, path, false);
}

void ZFCookieJar::SetCookie(const ZFString& header, const ZFString& host, const ZFString& path,
                            bool dropExpired) {
    Cookie cookie;
    bool remove = false;
    std::vector<ZFString> parts = header.explode(';');
    if (parts.empty())
        parts.push_back(header);
    for (size_t i = 0; i < parts.size(); ++i) {
        ZFString part = parts[i];
        ZFString trimmed = part;
        trimmed.trim();
        // "secure" is tested before the search for "=", since it carries no value and would
        // otherwise be skipped below.
        if (trimmed.compare("secure", ZFString::kCaseInsensitive) == 0) {
            cookie.secure = true;
            continue;
        }
        // The split is at the first "=", so "a=b=c" has the key "a" and keeps "b=c" as its value.
        // Other parts without "=" are ignored.
        int eq = part.find('=', 0);
        if (eq < 0)
            continue;
        ZFString key = part.substr(0, eq);
        ZFString value = part.substr(eq + 1, -1);
        key.trim();
        value.trim();
        if (key.compare("domain", ZFString::kCaseInsensitive) == 0) {
            cookie.domain = value;
        } else if (key.compare("path", ZFString::kCaseInsensitive) == 0) {
            cookie.path = value;
        } else if (key.compare("expires", ZFString::kCaseInsensitive) == 0) {
            cookie.expires = ParseExpiry(value);
        } else if (i == 0) {
            cookie.name = key;
            cookie.value = value;
            // An empty value, as in "name=", asks for the cookie to be removed.
            remove = value.empty();
        }
    }

    bool domainGiven = !cookie.domain.empty();
    if (cookie.domain.empty())
        cookie.domain = host;
    if (cookie.path.empty())
        cookie.path = path;
    // A server sets cookies only for a domain it lies in.
    if (domainGiven && !host.empty() && !DomainMatches(cookie.domain, host))
        return;
    if (dropExpired && cookie.IsExpired())
        return;
    if (!IsSharedCookie(cookie))
        return;
    if (remove) {
        RemoveCookie(cookie.name, cookie.domain, cookie.path);
        return;
    }
    bool replaced = false;
    // Name, domain and path together identify a cookie. A match is overwritten in place, so it
    // keeps its position in the request header.
    for (Cookie& stored : fCookies) {
        if (stored.name == cookie.name && stored.domain == cookie.domain &&
            stored.path == cookie.path) {
            stored = cookie;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        fCookies.push_back(cookie);
    OnCookieChanged(cookie);
}

ZFString ZFCookieJar::GetCookieHeader(const ZFString& host, const ZFString& path,
                                      bool includeSecure) const {
    ZFString header;
    for (const Cookie& cookie : fCookies) {
        if (cookie.secure && !includeSecure)
            continue;
        if (!DomainMatches(cookie.domain, host))
            continue;
        // An empty request path does not start with "/", so PathMatches refuses it; the second
        // test lets it count as the root.
        if (!PathMatches(cookie.path, path) && !(path.empty() && cookie.path == "/"))
            continue;
        if (cookie.IsExpired())
            continue;
        // The cast is needed because this method is const and the hook is not.
        if (!const_cast<ZFCookieJar*>(this)->MaySendCookie(host, cookie))
            continue;
        if (!header.empty())
            header += ZFString("; ");
        header += cookie.name;
        header += ZFString("=");
        header += cookie.value;
    }
    return header;
}

// Applies the secure, domain, path and expiry tests, but does not ask MaySendCookie, so true does
// not promise that GetCookieHeader would include the cookie.
bool ZFCookieJar::FindCookie(const ZFString& name, const ZFString& host, const ZFString& path,
                             bool includeSecure) const {
    for (const Cookie& cookie : fCookies) {
        if (cookie.secure && !includeSecure)
            continue;
        if (DomainMatches(cookie.domain, host) && PathMatches(cookie.path, path) &&
            !cookie.IsExpired() && cookie.name == name)
            return true;
    }
    return false;
}

void ZFCookieJar::RemoveCookie(const ZFString& name, const ZFString& host, const ZFString& path) {
    for (auto it = fCookies.begin(); it != fCookies.end(); ++it) {
        if (DomainMatches(it->domain, host) && PathMatches(it->path, path) && it->name == name) {
            fCookies.erase(it);
            return;
        }
    }
}

ZFString ZFCookieJar::Save() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><cookie-list>";
    for (const Cookie& cookie : fCookies) {
        // Session cookies end with the session, so they are not written. Expired ones may be; Load
        // drops them.
        if (cookie.value.empty() || cookie.expires == 0)
            continue;
        out += "<cookie>" + KeptText(cookie.GetAsString()) + "</cookie>";
    }
    out += "</cookie-list>";
    return ZFString(out.data(), out.size());
}

void ZFCookieJar::Load(const ZFString& xml) {
    // Clearing comes first, so text that is empty or cannot be parsed leaves an empty jar rather
    // than the old cookies.
    fCookies.clear();
    if (xml.empty())
        return;
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    if (parser.Parse(xml, doc).code != ZFXMLError::kNoError)
        return;
    ZFXPath::Value list;
    try {
        list = ZFXPath::Evaluate(doc, "/cookie-list/cookie");
    } catch (const ZFXPath::Error&) {
        return;
    }
    if (list.kind != ZFXPath::Value::kXPathNodeSet)
        return;
    for (const ZRK::SmartPtr<ZFXMLNode>& cookie : list.nodes) {
        ZRK::SmartPtr<ZFXMLNode> text = cookie->GetFirstChild();
        // A cookie element that is empty, or whose first child is another type of node, is skipped
        // without ending the load.
        if (!text || text->GetNodeType() != 3)
            continue;
        ZFString value = text->GetValue();
        // The empty host and path add no defaults, so the domain and path come from the saved text
        // alone. The last argument drops cookies that expired since they were saved.
        if (!value.empty())
            SetCookie(value, ZFString(), ZFString(), true);
    }
}
