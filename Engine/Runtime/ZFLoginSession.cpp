/*
 * Signs a user in to the login service in two steps. In the engine, Login trades name and password
 * for a token, and LoginWithToken trades the token for the cookies P and T, which make up the
 * session in fJar. Widgets never send the password: they obtain a permitted token through sTrust
 * and run only the second step. A session reuses one request object for both steps, while the
 * selected host and source are shared by all sessions of the process, so the region is selected
 * again before most exchanges.
 */
#include "ZFLoginSession.h"

#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWebRequest.h"
#include "ZFWidgetContext.h"
#include "ZepLoginPermission.h"

#include <glib.h>

#include <cstring>
#include <vector>

#ifndef TESSELLAR_LOGIN_HOST
#define TESSELLAR_LOGIN_HOST "login.pelmo.com"
#endif
#ifndef TESSELLAR_LOGIN_HOST_JP
#define TESSELLAR_LOGIN_HOST_JP "login.pelmo.co.jp"
#endif
#ifndef TESSELLAR_LOGIN_SOURCE_JP
#define TESSELLAR_LOGIN_SOURCE_JP "zephjp"
#endif

namespace {

const char* const kCookiePath = "/config";
const char* const kAutoLoginKey = "AutoLogin";
const char* const kLoginNameKey = "PLID";
const char* const kJapan = "JP";
constexpr int kExchangeTimeout = 60;

ZepLoginMessages sMessages = {nullptr, nullptr, nullptr};

// Kept inside a function, like the host, source and scheme below, so that it is built on first use
// whatever the order of static initialization.
ZFLoginSession::Service& Settings() {
    static ZFLoginSession::Service service = {ZFString(TESSELLAR_LOGIN_HOST),
                                              ZFString(TESSELLAR_LOGIN_HOST_JP),
                                              ZFString(TESSELLAR_LOGIN_SOURCE_JP)};
    return service;
}

// The service the last region selected, for every session of the process.
ZFString& CurrentHost() {
    static ZFString host = Settings().worldHost;
    return host;
}

ZFString& CurrentSource() {
    static ZFString source(ZFLoginSession::kWorldSource);
    return source;
}

ZFString& Scheme() {
    static ZFString scheme("https");
    return scheme;
}

int64_t MonotonicMs() {
    return g_get_monotonic_time() / 1000;
}

ZFLoginSession::Clock sClock = &MonotonicMs;

// Remains untouched so that SetTrustForTesting can go back to it when given null.
const ZepLoginTrust kTrustStore = {&ZepSetTrustedLoginAccount, &ZepForgetLoginAccount,
                                   &ZepAskLoginPermission, &ZepIsLoginAllowed};
ZepLoginTrust sTrust = kTrustStore;

// The cookies belong to the host name, whatever port the service listens on.
ZFString CookieHost() {
    ZFString host = CurrentHost();
    int colon = host.rfind(':', -1);
    // Cuts the port: login:8443 becomes login. A host without a colon is kept whole.
    if (colon > 0)
        host = host.substr(0, colon);
    return host;
}

ZFString ServiceURL(const char* path) {
    ZFString url = Scheme();
    url += ZFString("://");
    url += CurrentHost();
    url += ZFString(path);
    return url;
}

ZFString Encoded(const ZFString& text) {
    ZFString copy = text;
    copy.encode_url();
    return copy;
}

// The result code of an answer's first line: an optional sign and decimal
// digits only. Anything else (an error page, an empty line, a number too
// long for a code, which would wrap round to any value, 0 included) is no
// answer.
bool ReadCode(ZFString line, int& code) {
    line.trim();
    const char* p = line.c_str();
    if (*p == '-' || *p == '+')
        ++p;
    // Nine digits give at most 999999999, which fits a 32-bit int.
    if (!*p || std::strlen(p) > 9)
        return false;
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    code = line.to_int();
    return true;
}

// The lines of an answer that mean anything: the first and, when there is
// one, the second. The rest is never cut up, so a huge answer costs no more
// than its own bytes. No lines at all for an empty text.
std::vector<ZFString> LeadingLines(const ZFString& text) {
    std::vector<ZFString> lines;
    if (text.empty())
        return lines;
    const char* start = text.c_str();
    const char* end = start + text.size();
    const char* stop = static_cast<const char*>(std::memchr(start, '\n', end - start));
    if (!stop) {
        lines.push_back(text);
        return lines;
    }
    lines.emplace_back(start, static_cast<unsigned long>(stop - start));
    start = stop + 1;
    stop = static_cast<const char*>(std::memchr(start, '\n', end - start));
    lines.emplace_back(start, static_cast<unsigned long>((stop ? stop : end) - start));
    return lines;
}

ZRK::SmartPtr<ZFPrefs> EnginePrefs() {
    return ZFEngine::Get()->GetPrefs();
}

} // namespace

// The owner may be null, in which case there is no widget to ask for and no event is fired;
// without a jar no session cookies are found.
ZFLoginSession::ZFLoginSession(ZFWidgetContext* owner, ZFCookieJar* jar)
    : fOwner(owner), fJar(jar), fRequest(new ZFWebRequest) {
    fRequest->SetTimeout(kExchangeTimeout);
}

ZFLoginSession::~ZFLoginSession() {
    // Cancelled first, because a running exchange holds a bare pointer to this session for its
    // callback.
    fRequest->Cancel();
    fRequest->Release();
}

// ---- process-wide settings

void ZFLoginSession::SetMessages(const ZepLoginMessages& messages) {
    sMessages = messages;
}

ZFLoginSession::Service ZFLoginSession::GetService() {
    return Settings();
}

void ZFLoginSession::SetService(const Service& service) {
    Settings() = service;
    // The host chosen from the old service would otherwise stay in use until the next
    // SelectService.
    CurrentHost() = service.worldHost;
    CurrentSource() = ZFString(kWorldSource);
}

void ZFLoginSession::SelectService(const ZFString& region) {
    if (region == kJapan) {
        CurrentHost() = Settings().japanHost;
        CurrentSource() = Settings().japanSource;
    } else {
        CurrentHost() = Settings().worldHost;
        CurrentSource() = ZFString(kWorldSource);
    }
}

ZFString ZFLoginSession::GetCurrentHost() {
    return CurrentHost();
}

ZFString ZFLoginSession::GetCurrentSource() {
    return CurrentSource();
}

void ZFLoginSession::SetSchemeForTesting(const ZFString& scheme) {
    Scheme() = scheme.empty() ? ZFString("https") : scheme;
}

void ZFLoginSession::SetTrustForTesting(const ZepLoginTrust* trust) {
    sTrust = trust ? *trust : kTrustStore;
}

void ZFLoginSession::SetClockForTesting(Clock clock) {
    sClock = clock ? clock : &MonotonicMs;
}

// ---- helpers

bool ZFLoginSession::IsEngineProcess() const {
    return !ZFEngine::Get()->IsWidgetProcess();
}

ZRK::SmartPtr<ZFWidget> ZFLoginSession::OwnerWidget() const {
    return fOwner ? fOwner->GetWidget() : ZRK::SmartPtr<ZFWidget>();
}

// The session is cleared before the new service is selected, because ClearSession finds the
// cookies by the current host; the other way round the old host's cookies would stay in the jar.
void ZFLoginSession::TakeRegion(const ZFString& region) {
    if (region != fLoginDB) {
        ClearSession();
        fLoginDB = region;
    }
    // Needed even for an unchanged region, since another session may have switched the shared
    // service meanwhile.
    SelectService(region);
}

void ZFLoginSession::SendLoginChanged() {
    if (sMessages.notifyLoginChanged)
        sMessages.notifyLoginChanged();
}

// ---- state

void ZFLoginSession::NotifyLoginChanged() {
    if (fOwner)
        fOwner->FireEvent(ZFString("onPelmoLoginChanged"));
}

void ZFLoginSession::SaveAutoLogin() {
    ZRK::SmartPtr<ZFPrefs> prefs = EnginePrefs();
    prefs->SetBool(kAutoLoginKey, fAutoLogin);
    prefs->Synchronize();
    // The choice belongs to one login, so it is dropped once stored.
    fAutoLogin = false;
}

// Both cookies are required; one alone is no session.
bool ZFLoginSession::HasSessionCookies() const {
    if (!fJar)
        return false;
    ZFString host = CookieHost();
    return fJar->FindCookie(ZFString("P"), host, ZFString(kCookiePath), true) &&
           fJar->FindCookie(ZFString("T"), host, ZFString(kCookiePath), true);
}

void ZFLoginSession::ClearSession() {
    // The URL of a cancelled password login still carries the password.
    fRequest->Reset();
    fToken.secure_clear();
    if (!fJar)
        return;
    ZFString host = CookieHost();
    fJar->RemoveCookie(ZFString("P"), host, ZFString(kCookiePath));
    fJar->RemoveCookie(ZFString("T"), host, ZFString(kCookiePath));
}

// ---- the password login (engine)

void ZFLoginSession::Login(const ZFString& user, const ZFString& password, bool autoLogin,
                           const ZRK::SmartPtr<ZFLoginHook>& hook) {
    ClearSession();
    SelectService(fLoginDB);
    fLoginName = user;
    fHook = hook;
    fAutoLogin = autoLogin;
    ZFString url = ServiceURL("/config/pwtoken_get?src=");
    url += Encoded(CurrentSource());
    url += ZFString("&login=");
    url += Encoded(user);
    // The encoded password and the finished URL are wiped as soon as they have been handed on, so
    // these copies don't linger in memory.
    ZFString secret = Encoded(password);
    url += ZFString("&passwd=");
    url += secret;
    secret.secure_clear();
    // The token comes in the answer's text, so this exchange works without the jar.
    fRequest->SetCookieJar(nullptr);
    fRequest->SetTimeout(kExchangeTimeout);
    fRequest->SetURL(url);
    url.secure_clear();
    fRequest->SendAsync(&ZFLoginSession::OnTokenResponse, this);
}

void ZFLoginSession::OnTokenResponse(ZFWebRequest* request, void* session) {
    static_cast<ZFLoginSession*>(session)->FinishTokenResponse(request);
}

void ZFLoginSession::FinishTokenResponse(ZFWebRequest* request) {
    std::vector<ZFString> lines;
    if (request->GetStatus() == 200)
        lines = LeadingLines(request->GetResult());
    // The request's URL carried the password, and so does the text of a
    // failed connection: both go at once.
    request->Reset();
    // The hook is this answer's: a script it calls may start a new login.
    ZRK::SmartPtr<ZFLoginHook> hook = fHook;
    fHook = nullptr;
    auto report = [&hook](int result) {
        if (hook)
            hook->Hook(result);
    };

    // Without a readable code the stored automatic login is switched off as well, whereas a
    // refusal with a code below only reaches the hook and leaves that preference alone.
    int code = 0;
    if (lines.empty() || !ReadCode(lines[0], code)) {
        report(-1);
        fToken.secure_clear();
        EnginePrefs()->SetBool(kAutoLoginKey, false);
        EnginePrefs()->Synchronize();
        return;
    }
    if (code != 0) {
        report(code);
        return;
    }
    ZFString token = lines.size() > 1 ? lines[1] : ZFString();
    token.trim();
    // The token line may start with the source name: with the source zephjp, the line zephjp=abc
    // yields abc.
    ZFString prefix = CurrentSource();
    prefix += ZFString("=");
    if (token.starts_with(prefix))
        token = token.substr(prefix.length(), -1);
    // A success without a token cannot be used: treated as no answer.
    if (token.empty()) {
        report(-1);
        fToken.secure_clear();
        EnginePrefs()->SetBool(kAutoLoginKey, false);
        EnginePrefs()->Synchronize();
        return;
    }

    // The trust store has the token before the hook hears of success, and other processes are told
    // only after the preferences are written.
    sTrust.setTrustedAccount(token);
    report(0);
    fToken = token;
    token.secure_clear();
    SaveAutoLogin();
    EnginePrefs()->SetScrambledString(kLoginNameKey, fLoginName);
    EnginePrefs()->Synchronize();
    SendLoginChanged();
    LoginWithToken(false);
}

// ---- the token login

void ZFLoginSession::LoginWithToken(bool synchronous) {
    ZFString url = ServiceURL("/config/pwtoken_login?src=");
    url += Encoded(CurrentSource());
    url += ZFString("&token=");
    url += fToken;
    fRequest->SetTimeout(kExchangeTimeout);
    fRequest->SetURL(url);
    url.secure_clear();
    if (!synchronous) {
        // The answer's cookies are taken only as the pair (below).
        fRequest->SetCookieJar(nullptr);
        fRequest->SendAsync(&ZFLoginSession::OnTokenLoginResponse, this);
        // Counts as an attempt for the repeat test in LoginFromWidget.
        fLastAttempt = sClock();
        fHasAttempted = true;
        return;
    }
    // The core keeps every cookie of a good answer in the jar.
    fRequest->SetCookieJar(fJar);
    fRequest->Send();
    // The request object is reused, so the jar is detached again before other exchanges.
    fRequest->SetCookieJar(nullptr);
}

void ZFLoginSession::OnTokenLoginResponse(ZFWebRequest* request, void* session) {
    static_cast<ZFLoginSession*>(session)->FinishTokenLoginResponse(request);
}

void ZFLoginSession::FinishTokenLoginResponse(ZFWebRequest* request) {
    std::vector<ZFString> lines;
    if (request->GetStatus() == 200)
        lines = LeadingLines(request->GetResult());
    // Starts as -1 so that a missing or unreadable code counts as a refusal. A refusal clears the
    // token too, not just the cookies.
    int code = -1;
    if (lines.empty() || !ReadCode(lines[0], code) || code != 0) {
        ClearSession();
        return;
    }
    std::vector<ZFString> values;
    request->GetResponseHeaders(ZFString("Set-Cookie"), values);
    ZFString p, t;
    // The match includes the equals sign, so a cookie named PX is not taken for P. If a name is
    // sent twice, the later header wins.
    for (const ZFString& value : values) {
        if (value.starts_with(ZFString("P=")))
            p = value;
        else if (value.starts_with(ZFString("T=")))
            t = value;
    }
    // Half a pair is never stored. The token is kept here, so a later login can use it again.
    if (p.empty() || t.empty() || !fJar)
        return;
    ZFString host = CookieHost();
    fJar->SetCookieFromHeader(p, host, ZFString(kCookiePath));
    fJar->SetCookieFromHeader(t, host, ZFString(kCookiePath));
}

// ---- what widgets ask

bool ZFLoginSession::GetPermittedWidgetToken(const ZRK::SmartPtr<ZFWidget>& widget,
                                             ZFString& token) {
    if (widget && sTrust.askPermission(widget)) {
        sTrust.isAllowed(widget, token);
        return true;
    }
    token.secure_clear();
    return false;
}

// In the engine this reports the engine's own state and ignores the region. In a widget process it
// goes from the cheapest test to the dearest: existing cookies, then a token already held or
// permitted, then a blocking token login.
bool ZFLoginSession::CheckLogin(const ZFString& region) {
    if (IsEngineProcess())
        return IsSignedIn();
    TakeRegion(region);
    if (HasSessionCookies())
        return true;
    if (fToken.empty() && !GetPermittedWidgetToken(OwnerWidget(), fToken))
        return false;
    if (fToken.empty())
        return false;
    LoginWithToken(true);
    return HasSessionCookies();
}

// Returns false on every path, even after a token login that worked; CheckLogin tells whether
// there is a session.
bool ZFLoginSession::LoginFromWidget(const ZFString& region) {
    TakeRegion(region);
    int64_t now = sClock();
    int64_t elapsed = now - fLastAttempt;
    // fHasAttempted keeps the very first call from being taken for a repeat.
    bool repeated = fHasAttempted && elapsed < kRepeatWindowMs;
    fLastAttempt = now;
    fHasAttempted = true;
    // A second request within kRepeatWindowMs while signed in drops the session first, so the
    // token is fetched anew below instead of being used again.
    if (repeated && IsSignedIn())
        Logout();
    if (fToken.empty() && !GetPermittedWidgetToken(OwnerWidget(), fToken))
        return false;
    // Permitted but without a token: the user has to sign in first, so the request is passed on
    // through the messages.
    if (fToken.empty()) {
        if (sMessages.requestLogin)
            sMessages.requestLogin(region);
    } else {
        LoginWithToken(true);
    }
    return false;
}

bool ZFLoginSession::Logout() {
    // Read before anything is cleared, since the result tells whether there were cookies to
    // remove.
    bool hadCookies = HasSessionCookies();
    if (IsEngineProcess()) {
        // The login widget signs the engine out itself: there is no engine
        // to ask.
        bool held = IsSignedIn();
        ClearSession();
        if (held) {
            sTrust.forgetAccount(true);
            SendLoginChanged();
        }
        return hadCookies;
    }
    ClearSession();
    if (sMessages.requestLogout)
        sMessages.requestLogout();
    return hadCookies;
}

// Drops the old session, then lets isAllowed fill in the token now valid for the widget, without
// going through askPermission. The event comes last, so a script that handles it sees the new
// state.
void ZFLoginSession::OnLoginChanged() {
    if (IsSignedIn())
        ClearSession();
    ZRK::SmartPtr<ZFWidget> widget = OwnerWidget();
    if (widget && !sTrust.isAllowed(widget, fToken))
        ClearSession();
    NotifyLoginChanged();
}

// ---- the engine's own session

void ZFLoginSession::SignOut() {
    if (IsSignedIn()) {
        ClearSession();
        sTrust.forgetAccount(true);
        SendLoginChanged();
    }
    // Cleared even when nobody was signed in; an empty region selects the world service at the
    // next Login.
    fLoginDB.clear();
}

void ZFLoginSession::SetLoginDB(const ZFString& region) {
    if (region == fLoginDB)
        return;
    // SignOut empties fLoginDB, so the new region must be stored after it.
    SignOut();
    fLoginDB = region;
}

// Renews missing cookies from the token still held. It blocks for the exchange and reports
// nothing, so check the cookies afterwards.
void ZFLoginSession::RefreshSession() {
    if (!HasSessionCookies() && IsSignedIn())
        LoginWithToken(true);
}
