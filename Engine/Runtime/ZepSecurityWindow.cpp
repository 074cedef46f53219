/*
 * Passes a security question to the installed presenter, or to the built-in window when none is
 * set, and refuses a second one while the first is open.
 */
#include "ZepSecurityWindow.h"

#include "ZFWidget.h"

namespace {

ZepSecurityWindowPresenter sPresenter = nullptr;
// Set just before the window runs and cleared right after.
bool sRunning = false;

} // namespace

void ZepSetSecurityWindowPresenter(ZepSecurityWindowPresenter presenter) {
    sPresenter = presenter;
}

bool ZepIsSecurityWindowRunning() {
    return sRunning;
}

int ZepRunSecurityWindow(const ZFString& message, const ZRK::SmartPtr<ZFWidget>& widget,
                         const ZFString& firstButton, const ZFString& secondButton,
                         const ZepSignatureBadge* badge) {
    if (sRunning)
        return 0;
    ZepSecurityWindowPresenter presenter = sPresenter ? sPresenter : &ZepShowSecurityWindow;
    sRunning = true;
    int result = 0;
    // An exception must not leave sRunning set, or later prompts would return 0 unseen; a
    // presenter that throws counts as no answer.
    try {
        result = presenter(message, widget, firstButton, secondButton, badge);
    } catch (...) {
        result = 0;
    }
    sRunning = false;
    return result;
}
