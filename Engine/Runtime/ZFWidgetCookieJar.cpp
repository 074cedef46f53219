#include "ZFWidgetCookieJar.h"

#include "ZFEngine.h"
#include "ZFWidgetContext.h"
#include "ZepPelmoHosts.h"

#include <string>
#include <vector>

const char* const ZFWidgetCookieJar::kCookiesPref = "Cookies";
const char* const ZFWidgetCookieJar::kOldBCookiePref = "B";

namespace {

bool IsNamed(const ZFCookieJar::Cookie& cookie, const char* name) {
    return cookie.name == name;
}

bool SameCookie(const ZFCookieJar::Cookie& a, const ZFCookieJar::Cookie& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

// The stored list: "Cookies", or a list of the one cookie an older engine
// kept under "B"; empty when there is neither.
ZFString StoredList() {
    ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
    ZFString text;
    if (prefs->GetString(ZFString(ZFWidgetCookieJar::kCookiesPref), text, ZFString()))
        return text;
    ZFString old;
    if (!prefs->GetString(ZFString(ZFWidgetCookieJar::kOldBCookiePref), old, ZFString()))
        return ZFString();
    text = ZFString("<?xml version=\"1.0\" encoding=\"UTF-8\"?><cookie-list><cookie>");
    text += old;
    text += ZFString("</cookie></cookie-list>");
    return text;
}

} // namespace

ZFWidgetCookieJar::ZFWidgetCookieJar(ZFWidgetContext* context) : fContext(context) {}

void ZFWidgetCookieJar::LoadStoredCookies(ZFCookieJar& jar) {
    ZFString text = StoredList();
    if (text.empty())
        return;
    // The base's Load starts from an empty jar: the cookies it held come back
    // afterwards unless the stored list replaced them.
    std::vector<Cookie> held = jar.GetCookies();
    jar.Load(text);
    std::vector<Cookie> stored = jar.GetCookies();
    for (const Cookie& cookie : held) {
        bool replaced = false;
        for (const Cookie& s : stored)
            replaced = replaced || SameCookie(cookie, s);
        if (!replaced && !cookie.IsExpired())
            jar.SetCookieFromHeader(cookie.GetAsString(), ZFString(), ZFString());
    }
}

void ZFWidgetCookieJar::Load() {
    // A reload must not hand the stored cookies back to the engine.
    fLoading = true;
    LoadStoredCookies(*this);
    fLoading = false;
}

void ZFWidgetCookieJar::SaveToPrefs() {
    ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
    prefs->SetString(ZFString(kCookiesPref), ZFCookieJar::Save());
    prefs->Remove(ZFString(kOldBCookiePref));
}

bool ZFWidgetCookieJar::IsSharedCookie(const Cookie& cookie) {
    if (fAcceptAll)
        return true;
    return ZepIsPelmoDomain(cookie.domain) &&
           (IsNamed(cookie, "B") || IsNamed(cookie, "P") || IsNamed(cookie, "T"));
}

bool ZFWidgetCookieJar::MaySendCookie(const ZFString& host, const Cookie& cookie) {
    if (!ZepIsPelmoDomain(host))
        return true;
    if (!IsNamed(cookie, "P") && !IsNamed(cookie, "T"))
        return true;
    // The login cookies go only to the maker hosts the widget declared.
    if (fContext)
        return fContext->IsAllowedAPIHost(host);
    return true;
}

void ZFWidgetCookieJar::OnCookieChanged(const Cookie& cookie) {
    if (fLoading || !IsNamed(cookie, "B") || !ZepIsPelmoDomain(cookie.domain))
        return;
    ZFEngine* engine = ZFEngine::Get();
    if (!engine->IsWidgetProcess()) {
        SaveToPrefs();
        engine->GetPrefs()->Synchronize();
        ZFEngine::NotifyRefreshCookies();
    } else {
        ZFEngine::SendBCookie(cookie.GetAsString());
    }
}
