// The login token that the maker's account service gave the engine: kept for
// automatic login at the next launch when the user asked for it, and handed
// only to widgets whose trust record carries the login permission, which the
// user grants in a security prompt or which a maker-signed widget has without
// asking. The token itself is kept in the secret store (see ZepTrustStore.h).
//
// Main thread of the engine process and of widget processes.
#pragma once

#include "ZFString.h"
#include "ZRKSmartPtr.h"

class ZFWidget;

// At launch, after ZepForgetLoginAccount: with "AutoLogin" on, gives the
// stored token to the engine's login session and tells every widget process
// (through the hook below), even when the token is empty.
void ZepStartAutoLogin();
// Remembers the token a successful login gave.
void ZepSetTrustedLoginAccount(const ZFString& token);
// Forgets the token, unless `force` is false and "AutoLogin" is on.
void ZepForgetLoginAccount(bool force);
// Whether the widget may use the login; asks the user when it must.
bool ZepAskLoginPermission(const ZRK::SmartPtr<ZFWidget>& widget);
// With the permission and a stored token: true, `token` gets it. Otherwise
// false and `token` is untouched.
bool ZepIsLoginAllowed(const ZRK::SmartPtr<ZFWidget>& widget, ZFString& token);
// The display name of the maker's service at the API host; false when the
// host is none of them or its name has no translation.
bool ZepGetAPIServiceNames(const ZFString& apiHost, ZFString& name);

// What automatic login does with the stored token: set the engine's login
// session's token and broadcast the login change to the widget processes.
// The login session installs it; without one nothing is done.
using ZepAutoLoginHook = void (*)(const ZFString& token);
void ZepSetAutoLoginHook(ZepAutoLoginHook hook);

// Forgets that the "login not allowed" notice was shown (a fresh process, for
// tests).
void ZepResetLoginNotice();
