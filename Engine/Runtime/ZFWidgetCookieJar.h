// ZFWidgetCookieJar: the cookie jar of the engine process and of each widget
// context, with the engine's policy for the maker's cookies "B" (a browser
// cookie) and "P" and "T" (the login session's). The jar of the engine and
// that of a widget for engines before 4.0 keep only those three cookies of
// the maker's domains; the login cookies go only to maker hosts the widget
// declared; a changed "B" cookie reaches every process through the engine.
// The shared list is the engine preference "Cookies", written only by the
// engine process.
#pragma once

#include "ZFCookieJar.h"

class ZFWidgetContext;

class ZFWidgetCookieJar : public ZFCookieJar {
public:
    // The engine's jar has no context.
    explicit ZFWidgetCookieJar(ZFWidgetContext* context);

    // Keep every cookie, not only the maker's three.
    void SetAcceptAll(bool acceptAll) { fAcceptAll = acceptAll; }
    bool IsAcceptAll() const { return fAcceptAll; }

    // Adds the stored list to the jar: cookies already there stay, stored ones
    // of the same name, domain and path replace them. (The base's Load(text)
    // and Save() const still read and make a list text.)
    using ZFCookieJar::Load;
    void Load();
    // Writes the jar's list as the engine preference "Cookies" and drops the
    // older one-cookie preference "B".
    void SaveToPrefs();

    // Adds the engine's stored list to any jar, as Load does.
    static void LoadStoredCookies(ZFCookieJar& jar);

    bool MaySendCookie(const ZFString& host, const Cookie& cookie) override;
    bool IsSharedCookie(const Cookie& cookie) override;
    void OnCookieChanged(const Cookie& cookie) override;

    static const char* const kCookiesPref;
    static const char* const kOldBCookiePref;

private:
    ZFWidgetContext* fContext;
    bool fLoading = false;
    bool fAcceptAll = false;
};
