/*
 * Decides whether a widget may use the stored login, and keeps the login token in the trust store.
 * ZepAskLoginPermission grants the right, with or without a question, by setting kLoginAllowed in
 * the widget's trust record. ZepIsLoginAllowed later reads that flag and hands out the token
 * without asking anything. The functions that change the token load the trust store first and save
 * it afterwards.
 */
#include "ZepLoginPermission.h"

#include "ZFEngine.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZepLocalizedStrings.h"
#include "ZepPelmoHosts.h"
#include "ZepSecurityWindow.h"
#include "ZepTrustStore.h"

#include <string>
#include <vector>

namespace {

ZepAutoLoginHook sAutoLoginHook = nullptr;
bool sNotAllowedShown = false;

// The maker's services that widgets sign in to, by the first label of their
// host in the maker's main domain, with the key of their display name.
struct ServiceRow {
    const char* label;
    const char* key;
};
const ServiceRow kServices[12] = {
    {"mail", "service_mail"},           {"calendar", "service_calendar"},
    {"address", "service_address"},     {"notepad", "service_notepad"},
    {"briefcase", "service_briefcase"}, {"photos", "service_photos"},
    {"finance", "service_finance"},     {"weather", "service_weather"},
    {"messenger", "service_messenger"}, {"music", "service_music"},
    {"bookmarks", "service_bookmarks"}, {"search", "service_search"},
};

// Puts the first text for every "{1}" and the second for every "{2}", in one
// pass, so a widget name that reads "{2}" stays as it is.
ZFString FillPlaceholders(const ZFString& pattern, const ZFString& first, const ZFString& second) {
    const std::string text(pattern.c_str(), pattern.size());
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Near the end of the text fewer than three characters are left to compare, so a cut-off
        // mark such as "{1" does not match and is copied as it stands.
        if (text.compare(i, 3, "{1}") == 0) {
            out.append(first.c_str(), first.size());
            i += 3;
        } else if (text.compare(i, 3, "{2}") == 0) {
            out.append(second.c_str(), second.size());
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return ZFString(out.data(), out.size());
}

bool AutoLoginOn() {
    bool on = false;
    ZFEngine::Get()->GetPrefs()->GetBool(ZFString("AutoLogin"), on, false);
    return on;
}

} // namespace

void ZepSetAutoLoginHook(ZepAutoLoginHook hook) {
    sAutoLoginHook = hook;
}

void ZepResetLoginNotice() {
    sNotAllowedShown = false;
}

void ZepStartAutoLogin() {
    if (!AutoLoginOn())
        return;
    ZepLoadTrustStore();
    // The hook receives the token even when it is empty, so it has to handle the case of no stored
    // account.
    if (sAutoLoginHook)
        sAutoLoginHook(ZepGetStoredLoginToken());
}

void ZepSetTrustedLoginAccount(const ZFString& token) {
    ZepLoadTrustStore();
    ZepSetStoredLoginToken(token);
    ZepSaveTrustStore();
}

void ZepForgetLoginAccount(bool force) {
    ZepLoadTrustStore();
    if (ZepGetStoredLoginToken().empty())
        return;
    // Without force, the token is kept while the "AutoLogin" preference is on, since
    // ZepStartAutoLogin would need it.
    if (!force && AutoLoginOn()) {
        ZepSaveTrustStore();
        return;
    }
    ZepSetStoredLoginToken(ZFString());
    ZepSaveTrustStore();
}

bool ZepAskLoginPermission(const ZRK::SmartPtr<ZFWidget>& widget) {
    ZepTrustRecord record;
    bool changed = false;
    bool found = ZepMakeTrustRecord(widget, record, changed);
    if (found && (record.flags & ZepTrustRecord::kLoginAllowed))
        return true;

    std::vector<ZepProgram::AllowedHost> hosts;
    // A widget without a context leaves the list empty and is refused just like one that names no
    // hosts.
    if (ZFWidgetContext* context = widget->GetContext())
        hosts = context->GetAllowedAPIHosts();
    if (hosts.empty()) {
        if (!sNotAllowedShown) {
            // Set before the window runs, so a request arriving while it is open does not open a
            // second one. The flag is shared by all widgets: later refusals are silent until
            // ZepResetLoginNotice.
            sNotAllowedShown = true;
            ZepRunSecurityWindow(ZepGetLocalizedString(ZFString("login_not_allowed")), widget,
                                 ZepGetLocalizedString(ZFString("OK")), ZFString(), nullptr);
        }
        return false;
    }

    // A signed widget is granted the right without a question, but only after the host check
    // above, so it too must name at least one host.
    if (widget->IsPelmoSigned()) {
        record.flags |= ZepTrustRecord::kLoginAllowed;
        ZepUpdateTrustRecord(record);
        return true;
    }

    ZFString list;
    for (const ZepProgram::AllowedHost& api : hosts) {
        ZFString line;
        // Hosts of known services appear under their localised names. Others appear as "name
        // (host)", or as the bare host when they have no name.
        if (!ZepGetAPIServiceNames(api.host, line)) {
            if (api.name.empty())
                line = api.host;
            else
                line = api.name + ZFString(" (") + api.host + ZFString(")");
        }
        if (!list.empty())
            list += ZFString("\n");
        list += ZFString("\xE2\x80\xA2 ") + line;
    }
    ZFString message = FillPlaceholders(ZepGetLocalizedString(ZFString("security_login_message")),
                                        widget->GetWidgetName(true), list);

    int answer = ZepRunSecurityWindow(
        message, widget, ZepGetLocalizedString(ZFString("security_allow_button")),
        ZepGetLocalizedString(ZFString("security_deny_button")), nullptr);
    // Only 1, the allow button, grants the right. A refusal is not recorded here, so the next call
    // asks again.
    if (answer != 1)
        return false;
    record.flags |= ZepTrustRecord::kLoginAllowed;
    ZepUpdateTrustRecord(record);
    return true;
}

bool ZepIsLoginAllowed(const ZRK::SmartPtr<ZFWidget>& widget, ZFString& token) {
    ZepTrustRecord record;
    bool changed = false;
    if (!ZepMakeTrustRecord(widget, record, changed) ||
        !(record.flags & ZepTrustRecord::kLoginAllowed))
        return false;
    // The token is written only for a widget with the flag. If no account is stored it becomes
    // empty and the answer is false, although the permission itself stands.
    token = ZepGetStoredLoginToken();
    return !token.empty();
}

bool ZepGetAPIServiceNames(const ZFString& apiHost, ZFString& name) {
    std::vector<ZFString> domains = ZepGetPelmoDomains();
    if (domains.empty())
        return false;
    for (const ServiceRow& row : kServices) {
        // Only the first domain of the list is used: the label "mail" is joined to it with a dot.
        ZFString host = ZFString(row.label) + ZFString(".") + domains.front();
        if (!apiHost.ends_with(host))
            continue;
        ZFString key(row.key);
        ZFString text = ZepGetLocalizedString(key);
        // A text equal to its key is taken as having no display name. The search ends there, name
        // stays untouched, and ZepAskLoginPermission falls back to the widget's own name for the
        // host.
        if (text == key)
            return false;
        name = text;
        return true;
    }
    return false;
}
