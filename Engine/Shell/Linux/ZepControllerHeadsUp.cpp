// The engine's reveal key: read from the preferences, grabbed on the
// display, and its presses and releases turned into the reveal mode.
#include "ZFEngine.h"
#include "ZFKeyCombo.h"
#include "ZFPrefs.h"
#include "ZepController.h"
#include "ZepAppMessaging.h"
#include "ZepControllerSupport.h"
#include "ZepDesktopServices.h"
#include "ZepHotKeys.h"
#include "ZepNotifications.h"
#include "ZepRevealWindows.h"
#include "ZepShellUtilities.h"
#include "ZepStatusItem.h"
#include "ZepUtils.h"

#include <gtk/gtk.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The key text of a reveal-key text: what follows its last "+", a key code
// of the keyboard's places. A key that types a character in the current
// layout is grabbed by that character, so that the grab is the key at the
// place the code names (the place's name in the preferences is the same
// character); the other keys by their code.
ZFString KeyPart(const ZFString& text) {
    std::string whole = text.c_str();
    size_t cut = whole.rfind('+');
    std::string code = cut == std::string::npos ? whole : whole.substr(cut + 1);
    if (!code.empty() && std::isdigit(static_cast<unsigned char>(code[0]))) {
        ZFString name = ZFKeyCombo::stringForKeyCode(std::atoi(code.c_str()));
        if (name.length() == 1)
            return name;
    }
    return ZFString(code.c_str());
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
    fHeadsUpKeyPart = KeyPart(fHeadsUpKeyText);
    if (ZepRegisterHotKey(fHeadsUpKeyText, fHeadsUpKeyPart, 0, registration) == 0)
        fHeadsUpRegistration = registration;
    else
        ZepLog("The reveal key %s cannot be used: another program holds it.",
               fHeadsUpKeyText.c_str());
}

void ZepController::disableHeadsUpHotKey() {
    if (!fHeadsUpRegistration)
        return;
    ZepUnregisterHotKey(fHeadsUpKeyText, fHeadsUpKeyPart);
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

void ZepController::statusItemMoved(int top, int left, int bottom, int right) {
    fWindowBounds[0] = top;
    fWindowBounds[1] = left;
    fWindowBounds[2] = bottom;
    fWindowBounds[3] = right;
    doGearMenuPosNotification();
}

void ZepController::doGearMenuPosNotification() {
    int x = 0, y = 0;
    ZepGearMenuPoint(fWindowBounds[0], fWindowBounds[1], fWindowBounds[2], fWindowBounds[3], x, y);
    ZepSetGearMenuPosition(float(x), float(y));
    // Every widget process takes the point, whenever it next becomes active.
    if (fBus)
        ZepPostNotification(fBus, kZepNoteGearMenuPos,
                            {{kZepNoteGearMenuPos, std::vector<double>{double(x), double(y)}}},
                            false);
}

void ZepController::setupStatusBarMenu() {
    if (fIsController && fBus && !fStatusItem) {
        fStatusItem = std::make_unique<ZepStatusItem>(fBus);
        // Until the item is first activated its place is unknown: the
        // top-right corner of the work area stands for it.
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!monitor && display)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor) {
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);
            statusItemMoved(area.y, area.x + area.width, area.y, area.x + area.width);
        }
    }
}
