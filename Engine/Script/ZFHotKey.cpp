/*
 * Turns changes to a hot key's texts and enabled flag into platform registrations. Each setter
 * that changes a text first unregisters under the old texts, then stores the new ones and
 * registers again while enabled. Presses and releases both go through Notify to the one handler.
 */
#include "ZFHotKey.h"

#include <string>

#include "ZepHotKeys.h"

ZFHotKey::~ZFHotKey() {
    SetEnabled(false);
}

void ZFHotKey::SetEnabled(bool enabled) {
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    if (enabled)
        Register();
    else
        Unregister();
}

void ZFHotKey::SetKey(const ZFString& key) {
    if (key == fKey)
        return;
    Unregister();
    fKey = key;
    if (fEnabled)
        Register();
}

void ZFHotKey::SetModifier(const ZFString& modifier) {
    ZFString text = modifier.empty() || modifier == "special" ? ZFString("command") : modifier;
    if (text == fModifier)
        return;
    // Must come before the assignment: the platform call names the key by its modifier and key
    // texts, so the old ones are still needed.
    Unregister();
    fModifier = text;
    if (fEnabled)
        Register();
}

void ZFHotKey::SetKeyString(const ZFString& text) {
    Unregister();
    std::string all = text.c_str();
    size_t cut = all.rfind('+');
    if (cut == std::string::npos)
        cut = all.rfind('-');
    // "shift+command+K" gives "K"; "command+" leaves nothing after the separator, so the whole
    // text becomes the key.
    ZFString key = cut != std::string::npos ? ZFString(all.c_str() + cut + 1) : ZFString();
    if (!key.empty()) {
        fKey = key;
        fModifier = text;
    } else {
        fKey = text;
        fModifier = "special";
    }
    if (fModifier.empty())
        fModifier = "command";
    if (fEnabled)
        Register();
}

void ZFHotKey::Register() {
    if (fKey.empty() || fModifier.empty())
        return;
    uint32_t registration = 0;
    if (ZepRegisterHotKey(fModifier, fKey, fRegistration, registration) == 0)
        fRegistration = registration;
    else
        fRegistration = 0; // refused: the key stays without a registration
}

void ZFHotKey::Unregister() {
    if (fRegistration != 0)
        ZepUnregisterHotKey(fModifier, fKey);
    fRegistration = 0;
}

void ZFHotKey::Notify(int event) {
    if (!fHandler)
        return;
    // The handler may drop the last other reference; this one keeps the object alive until the
    // call returns.
    ZRK::SmartPtr<ZFHotKey> keep = ZRK::SmartPtr<ZFHotKey>::make_ref(this);
    fHandler(this, event, fHandlerContext);
}

void ZFHotKey::HotKeyPressed() {
    Notify(kZepHotKeyPressed);
}

void ZFHotKey::HotKeyReleased() {
    Notify(kZepHotKeyReleased);
}
