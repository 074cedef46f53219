// The engine's reveal key: read from the preferences, grabbed on the
// display, and its presses and releases turned into the reveal mode.
#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZepController.h"
#include "ZepControllerSupport.h"
#include "ZepHotKeys.h"
#include "ZepRevealWindows.h"
#include "ZepStatusItem.h"
#include "ZepUtils.h"

#include <chrono>
#include <string>

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The key text of a reveal-key text: what follows its last "+".
ZFString KeyPart(const ZFString& text) {
    std::string whole = text.c_str();
    size_t cut = whole.rfind('+');
    return ZFString(cut == std::string::npos ? whole.c_str() : whole.substr(cut + 1).c_str());
}

} // namespace

void ZepController::setupHeadsUpHotKey() {
    if (!fIsController)
        return;
    disableHeadsUpHotKey();
    fRevealTimer = std::make_unique<ZepRevealKeyTimer>();
    ZepRevealKey key;
    if (ZFEngine* engine = ZFEngine::Get())
        if (auto prefs = engine->GetPrefs())
            key = ZepReadRevealKey(*prefs);
    fHeadsUpKeyText = key.text;
    ZepSetHotKeyHandler(&ZepControllerSupport::HotKeyEvent);
    enableHeadsUpHotKey();
}

void ZepController::enableHeadsUpHotKey() {
    if (!fIsController || fHeadsUpRegistration || fHeadsUpKeyText.empty())
        return;
    uint32_t registration = 0;
    if (ZepRegisterHotKey(fHeadsUpKeyText, KeyPart(fHeadsUpKeyText), 0, registration) == 0)
        fHeadsUpRegistration = registration;
    else
        ZepLog("The reveal key %s cannot be used: another program holds it.",
               fHeadsUpKeyText.c_str());
}

void ZepController::disableHeadsUpHotKey() {
    if (!fHeadsUpRegistration)
        return;
    ZepUnregisterHotKey(fHeadsUpKeyText, KeyPart(fHeadsUpKeyText));
    fHeadsUpRegistration = 0;
}

bool ZepController::handleHotKey(uint32_t registration, int action) {
    if (!fIsController || !fRevealTimer || !fHeadsUpRegistration ||
        registration != fHeadsUpRegistration)
        return false;
    if (action == kZepHotKeyPressed) {
        if (fRevealTimer->Press()) {
            ZepToggleHeadsUpMode();
            fRevealTimer->Toggled(Now());
        }
    } else if (action == kZepHotKeyReleased) {
        if (fRevealTimer->Release(Now()))
            ZepToggleHeadsUpMode();
    }
    return true;
}

void ZepController::setupStatusBarMenu() {
    if (fIsController && fBus && !fStatusItem)
        fStatusItem = std::make_unique<ZepStatusItem>(fBus);
}
