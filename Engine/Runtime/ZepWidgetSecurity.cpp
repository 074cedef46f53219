/*
 * Decides whether a widget may open, from its trust record, the revocation list, its signature
 * and, last, the user's answer. ZepCheckWidgetSecurity runs these steps in order and stops at the
 * first that settles the matter; the signature is read only for new or changed packages, and its
 * result feeds both the login permission and the prompt's wording. ZepCheckRevoked also works
 * alone, when the open widgets are checked again. The lasting state is in the trust store, which
 * is written only for packages that may open.
 */
#include "ZepWidgetSecurity.h"

#include "ZFCertificate.h"
#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFWidget.h"
#include "ZepLocalizedStrings.h"
#include "ZepSecurityWindow.h"
#include "ZepTrustStore.h"

#include <string>

namespace {

// Compared as a whole value, not as a mask: signer flags of 2 or 3 grant the login, but the
// package still goes through the prompt.
constexpr uint64_t kMakerSigner = 0xFFFFFFFFull;
constexpr uint64_t kSignerMayLogin = 2;

ZFString L(const char* key) {
    return ZepGetLocalizedString(ZFString(key));
}

bool IsFolderOrDescription(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (ZFFileUtils::IsDirectory(widget->GetWidgetPath()))
        return true;
    return ZFPath(widget->GetWidgetPath().leaf())
               .extension()
               .compare(ZFString("zep"), ZFString::kCaseInsensitive) == 0;
}

} // namespace

ZepSignatureCheck ZepVerifyWidgetSignature(const ZRK::SmartPtr<ZFWidget>& widget) {
    ZepSignatureCheck check;
    if (ZFFileUtils::IsDirectory(widget->GetWidgetPath()))
        return check; // a folder carries no trailer
    unsigned long trust = 0;
    try {
        check.result =
            ZFFileSigner::Verify(widget->GetWidgetPath().native_string(), check.signer, trust);
    } catch (...) {
        // A verifier that throws is treated like an unreadable file, so the prompt describes the
        // package as having no signature badge.
        check.result = ZFFileSigner::kCannotRead;
    }
    // The trust value counts only with a valid signature; for every other result the flags are 0
    // and can grant nothing.
    check.flags = check.result == ZFFileSigner::kSigned ? uint64_t(trust) : 0;
    return check;
}

// Flags of 3 grant the login, since 3 & 2 is 2; flags of 1 do not.
bool ZepSignatureGrantsLogin(const ZepSignatureCheck& check) {
    return check.result == ZFFileSigner::kSigned && check.flags != 0 &&
           (check.flags == kMakerSigner || (check.flags & kSignerMayLogin) != 0);
}

// Turns the verifier's result into a badge and a message. The three results for a signature that
// could not be confirmed still say "signed" in the message, and the badge detail tells what is
// wrong.
ZepSecurityPromptText ZepComposeSecurityPrompt(const ZRK::SmartPtr<ZFWidget>& widget, bool changed,
                                               const ZepSignatureCheck& check) {
    ZFString name = widget->GetWidgetName(true);
    ZFString title =
        ZepReplacePlaceholder(L(changed ? "security_altered" : "security_first_run"), "{1}", name);
    ZFString trust = L(changed ? "security_altered_trust" : "security_first_run_trust");

    ZepSecurityPromptText text;
    text.badgeSigner = check.signer;
    ZFString signature;
    switch (check.result) {
    case ZFFileSigner::kSigned:
        signature = L("security_signed");
        text.badgeKind = ZepSignatureBadge::kCertified;
        text.badgeDetail = trust;
        break;
    case ZFFileSigner::kUntrustedCertificate:
        signature = L("security_signed");
        text.badgeKind = ZepSignatureBadge::kUnverified;
        text.badgeDetail = L("security_cert_unverified");
        break;
    case ZFFileSigner::kBadSignature:
        signature = L("security_signed");
        text.badgeKind = ZepSignatureBadge::kInvalid;
        text.badgeDetail = L("security_sig_invalid");
        break;
    case ZFFileSigner::kBadTrailer:
        signature = L("security_signed");
        text.badgeKind = ZepSignatureBadge::kInvalid;
        // With a corrupt trailer the signer's name cannot be relied on, so a fixed text replaces
        // it.
        text.badgeSigner = L("security_signer_unknown");
        text.badgeDetail = L("security_sig_corrupt");
        break;
    default:
        signature = L("security_not_pelmo");
        text.badgeKind = ZepSignatureBadge::kNone;
        text.badgeSigner = ZFString();
        break;
    }
    text.message = title + ZFString("\n\n") + signature;
    // Without a badge there is no detail line to carry the trust text, so it goes into the
    // message.
    if (text.badgeKind == ZepSignatureBadge::kNone)
        text.message = text.message + ZFString("\n\n") + trust;
    return text;
}

bool ZepCheckWidgetSecurity(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return false;
    ZepTrustRecord record;
    bool changed = false;
    bool found = ZepMakeTrustRecord(widget, record, changed);

    // Comes before the shortcut for accepted packages, so an earlier consent does not let a
    // revoked package run.
    if (ZepCheckRevoked(widget))
        return false;

    if (found && !changed) {
        // A folder's date follows its newest file: keep the record's current.
        if (IsFolderOrDescription(widget))
            ZepUpdateTrustRecord(record);
        return true;
    }

    ZepSignatureCheck check = ZepVerifyWidgetSignature(widget);
    // A changed package keeps the login permission only when its signature
    // grants it again below.
    if (changed)
        record.flags &= ~ZepTrustRecord::kLoginAllowed;
    // Set before the prompt, but stored only if the package is let through.
    if (ZepSignatureGrantsLogin(check))
        record.flags |= ZepTrustRecord::kLoginAllowed;
    if (check.result == ZFFileSigner::kSigned && check.flags == kMakerSigner) {
        ZepUpdateTrustRecord(record);
        return true;
    }

    ZepSecurityPromptText text = ZepComposeSecurityPrompt(widget, changed, check);
    ZepSignatureBadge badge;
    badge.kind = text.badgeKind;
    badge.signer = text.badgeSigner;
    badge.detail = text.badgeDetail;
    int answer = ZepRunSecurityWindow(text.message, widget, L("security_use_button"),
                                      L("security_close_button"), &badge);
    // A refusal stores nothing, so the same package is asked about again next time.
    if (answer != 1)
        return false;
    // The prompt ran a loop of its own: read what other processes wrote
    // meanwhile, then put this record in.
    ZepTrustRecord again;
    bool ignored = false;
    ZepMakeTrustRecord(widget, again, ignored);
    ZepUpdateTrustRecord(record);
    return true;
}

// Order matters once a package is found revoked: the notice is composed while the package is open,
// then the package is closed, its running process killed, and only then is it disabled. The window
// comes last, because its text depends on whether the move succeeded.
bool ZepCheckRevoked(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return false;
    bool openedHere = false;
    // Only a package opened here is closed again when it is not revoked; one the caller had open
    // stays open.
    if (!widget->IsOpen()) {
        if (widget->Open() != ZFWidgetFile::kOpenOK)
            return false;
        openedHere = true;
    }
    int32_t code = ZepGetRevocationCode(widget);
    if (code == kNotRevoked) {
        if (openedHere)
            widget->Close();
        return false;
    }
    ZFString name = widget->GetWidgetName(true);
    const char* key = code == kRevokedFixed     ? "widget_revoked_fixed"
                      : code == kRevokedPending ? "widget_revoked_pending"
                                                : "widget_revoked";
    ZFString notice = ZepFillArgument(L(key), name);

    if (widget->IsOpen())
        widget->Close();
    ZFEngine* engine = ZFEngine::Get();
    if (ZRK::SmartPtr<ZFWidget> running = engine->FindOpenWidget(widget->GetWidgetPath()))
        engine->KillWidget(running);
    bool moved = false;
    ZepDisableWidget(widget, &moved);
    if (moved)
        notice = notice + ZFString("\n\n") +
                 ZepFillArgument(L("widget_revoked_moved"), L("widgets_folder"));

    // Nothing is left to choose, so there is one button, no badge, and the answer is not read.
    ZepRunSecurityWindow(notice, widget, L("OK"), ZFString(), nullptr);
    return true;
}

void ZepRecheckRevokedWidgets() {
    // The loop runs over a list of its own, because a revoked widget is killed during the loop and
    // the engine's set of open widgets may change.
    ZFEngine::WidgetList open;
    ZFEngine::Get()->GetOpenWidgets(open);
    for (const ZRK::SmartPtr<ZFWidget>& widget : open) {
        try {
            ZepCheckRevoked(widget);
        } catch (...) {
            // One widget that fails does not stop the check of the others.
        }
    }
}
