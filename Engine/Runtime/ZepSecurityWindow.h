// The security prompt: the one window in which every question and notice of
// the widget security code is shown, with the widget's picture, its name, its
// author and company, a message, optionally a signature badge, and one or two
// buttons. At most one runs in a process at a time.
//
// Main thread only.
#pragma once

#include "ZFString.h"
#include "ZRKSmartPtr.h"

#include <cstdint>

class ZFWidget;

// The signature state shown under the message.
struct ZepSignatureBadge {
    enum Kind : int32_t { kNone = 0, kCertified = 1, kUnverified = 2, kInvalid = 3 };
    int32_t kind = kNone;
    ZFString signer;
    ZFString detail;
};

// Shows the window modally: 1 when the first button was chosen, 2 for the
// second, 0 (nothing shown) when another security window is running. An
// empty second title shows one button; a null badge or one of kind 0 shows
// none.
int ZepRunSecurityWindow(const ZFString& message, const ZRK::SmartPtr<ZFWidget>& widget,
                         const ZFString& firstButton, const ZFString& secondButton,
                         const ZepSignatureBadge* badge);
// Whether a security window is running now.
bool ZepIsSecurityWindowRunning();

// What shows the window and waits for the answer (1 or 2); the default is the
// window of this module. Tests answer through their own; null restores the
// default. The one-at-a-time rule holds for every presenter.
using ZepSecurityWindowPresenter = int (*)(const ZFString& message,
                                           const ZRK::SmartPtr<ZFWidget>& widget,
                                           const ZFString& firstButton,
                                           const ZFString& secondButton,
                                           const ZepSignatureBadge* badge);
void ZepSetSecurityWindowPresenter(ZepSecurityWindowPresenter presenter);

// The window of this module.
int ZepShowSecurityWindow(const ZFString& message, const ZRK::SmartPtr<ZFWidget>& widget,
                          const ZFString& firstButton, const ZFString& secondButton,
                          const ZepSignatureBadge* badge);
