// ZFLoginSession: the account login of one process context. The engine's
// session (no owner, the engine's cookie jar) signs in with a user name and a
// password through the built-in login widget and gets a token; each widget
// process's session (owned by its widget context, over the widget's jar)
// turns a token it is permitted to use into the session cookies "P" and "T"
// of the login service. The token is kept in memory only; the password
// travels only in the query of the token request and is never logged,
// stored or shown. Main thread only.
#pragma once

#include "ZFCookieJar.h"
#include "ZFLoginHook.h"
#include "ZFString.h"
#include "ZFWidget.h"
#include "ZRKSmartPtr.h"

#include <cstdint>

class ZFWebRequest;
class ZFWidgetContext;

// What the sessions ask of the application shell: a widget process asks the
// engine for a login (with its region) or a logout; the engine tells every
// widget process that the login changed. Null members send nothing.
struct ZepLoginMessages {
    void (*requestLogin)(const ZFString& region);
    void (*requestLogout)();
    void (*notifyLoginChanged)();
};

// The trust store's login account and permissions as the sessions use them:
// remember a token, forget it, ask whether a widget may use the login, and
// the token a permitted widget gets.
struct ZepLoginTrust {
    void (*setTrustedAccount)(const ZFString& token);
    void (*forgetAccount)(bool force);
    bool (*askPermission)(const ZRK::SmartPtr<ZFWidget>& widget);
    bool (*isAllowed)(const ZRK::SmartPtr<ZFWidget>& widget, ZFString& token);
};

class ZFLoginSession {
public:
    // The service addresses of the process. The hosts are names (with an
    // optional ":port"); the exchanges go out over HTTPS.
    struct Service {
        ZFString worldHost;
        ZFString japanHost;
        ZFString japanSource;
    };
    static constexpr const char* kWorldSource = "zephra";
    // How soon a second login request from a widget signs out first.
    static constexpr int64_t kRepeatWindowMs = 5000;

    // `owner` may be null (the engine's session); the jar is borrowed.
    ZFLoginSession(ZFWidgetContext* owner, ZFCookieJar* jar);
    ~ZFLoginSession();
    ZFLoginSession(const ZFLoginSession&) = delete;
    ZFLoginSession& operator=(const ZFLoginSession&) = delete;

    bool IsSignedIn() const { return !fToken.empty(); }
    const ZFString& GetToken() const { return fToken; }
    // The token of the engine's session at launch (automatic login).
    void SetToken(const ZFString& token) { fToken = token; }
    const ZFString& GetLoginName() const { return fLoginName; }
    void SetLoginName(const ZFString& name) { fLoginName = name; }
    ZFString GetLoginDB() const { return fLoginDB; }
    ZFWidgetContext* GetOwner() const { return fOwner; }
    ZFCookieJar* GetCookieJar() const { return fJar; }

    // "onPelmoLoginChanged" on the owner's widget; nothing without an owner.
    void NotifyLoginChanged();
    // Writes the auto-login flag to "AutoLogin", then clears it.
    void SaveAutoLogin();
    // Live "P" and "T" cookies of the current host under "/config".
    bool HasSessionCookies() const;
    // Cancels the exchange, empties the token, removes both session cookies.
    void ClearSession();
    // Widget process: whether both session cookies were there; clears the
    // session and asks the engine to sign out. Engine process: clears the
    // session and, when a token was held, forgets the remembered account and
    // tells the widget processes.
    bool Logout();
    // Engine: the password login; the hook hears 0, the service's code, or
    // -1 when no usable answer came.
    void Login(const ZFString& user, const ZFString& password, bool autoLogin,
               const ZRK::SmartPtr<ZFLoginHook>& hook);
    // Turns the token into session cookies; the synchronous form waits.
    void LoginWithToken(bool synchronous);
    // A widget's login check; whether the session has a working login.
    bool CheckLogin(const ZFString& region);
    // A widget's login request; always false (the answer comes later as
    // "onPelmoLoginChanged").
    bool LoginFromWidget(const ZFString& region);
    // The login changed somewhere: re-read what this process may use.
    void OnLoginChanged();
    // Engine: drops the login and tells the widget processes when there was
    // one; the region becomes empty in every case.
    void SignOut();
    // Engine: another region signs out first.
    void SetLoginDB(const ZFString& region);
    // Before the engine update check: renews lost session cookies.
    void RefreshSession();
    // The token a widget may use, when the user permits it.
    bool GetPermittedWidgetToken(const ZRK::SmartPtr<ZFWidget>& widget, ZFString& token);

    // Completions of the two asynchronous exchanges; `session` is the session.
    static void OnTokenResponse(ZFWebRequest* request, void* session);
    static void OnTokenLoginResponse(ZFWebRequest* request, void* session);

    // ---- process-wide
    static void SetMessages(const ZepLoginMessages& messages);
    // The service addresses; the build settings until replaced.
    static Service GetService();
    static void SetService(const Service& service);
    // Points the current host and source at the region's service: "JP" the
    // Japanese one, any other the worldwide one.
    static void SelectService(const ZFString& region);
    static ZFString GetCurrentHost();
    static ZFString GetCurrentSource();
    // The URL scheme of the exchanges. Only tests talking to a plain
    // loopback server change it; the service is HTTPS.
    static void SetSchemeForTesting(const ZFString& scheme);
    // Replaces the trust store (tests); null restores it.
    static void SetTrustForTesting(const ZepLoginTrust* trust);
    // Milliseconds of a monotonic clock; tests replace it (null restores).
    using Clock = int64_t (*)();
    static void SetClockForTesting(Clock clock);

private:
    bool IsEngineProcess() const;
    ZRK::SmartPtr<ZFWidget> OwnerWidget() const;
    // Takes the region of a widget's request: another one clears the session.
    void TakeRegion(const ZFString& region);
    void FinishTokenResponse(ZFWebRequest* request);
    void FinishTokenLoginResponse(ZFWebRequest* request);
    void SendLoginChanged();

    ZFWidgetContext* fOwner;
    ZFCookieJar* fJar;
    ZFWebRequest* fRequest;
    ZFString fToken;
    ZFString fLoginName;
    ZFString fLoginDB;
    bool fAutoLogin = false;
    ZRK::SmartPtr<ZFLoginHook> fHook;
    int64_t fLastAttempt = 0;
    bool fHasAttempted = false;
};
