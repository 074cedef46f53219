// The widget context's about box and modal alerts, each shown by what the
// shell installed.
#include "ZFWidgetContext.h"

#include "ZFWidget.h"
#include "ZepObjAboutBox.h"

namespace {

// Stands in until a runner is installed. The three button labels are ignored and the answer is 1,
// the default button, so a caller that offers a choice gets its default.
int DefaultAlert(const ZFString& title, const ZFString& message, const ZFString&, const ZFString&,
                 const ZFString&) {
    ZFWidget::ShowAlert(title, message);
    return 1;
}

ZFWidgetContext::AlertRunner sAlertRunner = &DefaultAlert;
// All three hooks start out null, and each caller tests the one it needs before the call.
ZFWidgetContext::AboutBoxPresenter sAboutBoxPresenter = {};

} // namespace

ZRK::SmartPtr<ZepObjAboutBox> ZFWidgetContext::GetAboutBoxRecord() const {
    // The program holds the box as a plain Retainable; the cast gives null when there is none or
    // it is of another kind.
    ZRK::SmartPtr<ZRK::Retainable> box = GetAboutBox();
    return ZRK::SmartPtr<ZepObjAboutBox>::make_ref(dynamic_cast<ZepObjAboutBox*>(box.get()));
}

void ZFWidgetContext::SetAboutBoxPresenter(const AboutBoxPresenter& presenter) {
    sAboutBoxPresenter = presenter;
}

void ZFWidgetContext::ShowAboutBox() {
    if (fAboutBoxOpen) {
        if (sAboutBoxPresenter.front)
            sAboutBoxPresenter.front(this);
        return;
    }
    ZRK::SmartPtr<ZepObjAboutBox> box = GetAboutBoxRecord();
    // The flag is set only after open answers true, so after a failed open the next call tries
    // again.
    if (box && sAboutBoxPresenter.open && sAboutBoxPresenter.open(this, box))
        fAboutBoxOpen = true;
}

void ZFWidgetContext::CloseAboutBox() {
    if (!fAboutBoxOpen)
        return;
    // Cleared before the hook runs, so a nested CloseAboutBox from the hook returns at the test
    // above.
    fAboutBoxOpen = false;
    if (sAboutBoxPresenter.close)
        sAboutBoxPresenter.close(this);
}

void ZFWidgetContext::SetAlertRunner(AlertRunner runner) {
    sAlertRunner = runner ? runner : &DefaultAlert;
}

int ZFWidgetContext::RunAlert(const ZFString& title, const ZFString& message,
                              const ZFString& defaultButton, const ZFString& alternateButton,
                              const ZFString& otherButton) {
    return sAlertRunner(title, message, defaultButton, alternateButton, otherButton);
}
