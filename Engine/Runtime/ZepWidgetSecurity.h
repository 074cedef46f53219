// The decision taken before a widget process starts: a revoked package is
// stopped, disabled and reported; a package the user accepted before and that
// has not changed runs at once, as does one signed with the maker's own
// certificate; every other package is shown in the security prompt with what
// its signature says and runs only when the user chooses to use it.
//
// "Unchanged" rests on the package-wide SHA-256 (every file, path and bytes),
// so the folder, zip and flattened forms of one widget count as one, and an
// edit to any script counts as a change. A changed package loses the login
// permission unless its signature grants it again.
//
// Engine process, main thread.
#pragma once

#include "ZFString.h"
#include "ZRKSmartPtr.h"

#include <cstdint>

class ZFWidget;

// True: open the widget. The package is already open. May show the revoked
// notice or the security prompt; updates the trust store.
bool ZepCheckWidgetSecurity(const ZRK::SmartPtr<ZFWidget>& widget);

// True when the package is revoked: its process was killed, its package moved
// to the disabled-widgets folder, and the notice shown when possible (it says
// the package was moved only when the move succeeded). A package that does
// not open counts as not revoked.
bool ZepCheckRevoked(const ZRK::SmartPtr<ZFWidget>& widget);

// What the package's signature says, read by the verifier: one of the
// verifier's results (a folder gives "no signature" without reading).
struct ZepSignatureCheck {
    int result = -3;
    ZFString signer;
    uint64_t flags = 0;
};
ZepSignatureCheck ZepVerifyWidgetSignature(const ZRK::SmartPtr<ZFWidget>& widget);
// Whether the signature grants the login permission by itself: a valid
// signature whose signer is the maker, or whose signer flags allow the login.
bool ZepSignatureGrantsLogin(const ZepSignatureCheck& check);

// The prompt's message and badge for a new or changed package (exposed for
// the window tests).
struct ZepSecurityPromptText {
    ZFString message;
    int32_t badgeKind = 0;
    ZFString badgeSigner;
    ZFString badgeDetail;
};
ZepSecurityPromptText ZepComposeSecurityPrompt(const ZRK::SmartPtr<ZFWidget>& widget, bool changed,
                                               const ZepSignatureCheck& check);

// Runs the revoked-widget check on every open widget; what a newly stored
// revocation list calls.
void ZepRecheckRevokedWidgets();
