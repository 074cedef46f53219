// A system-wide hot key: modifier words and a key text, kept registered with
// the platform whenever it is enabled and both texts are set. Presses and
// releases reach the handler (the script wrapper, or the engine's own
// reveal-all-widgets key).
#pragma once

#include <cstdint>

#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

class ZFHotKey : public ZRK::Retainable {
public:
    // event is 5 for a press, 6 for a release.
    using Handler = void (*)(ZFHotKey* hotKey, int event, void* context);

    static ZRK::SmartPtr<ZFHotKey> Make() { return ZRK::SmartPtr<ZFHotKey>(new ZFHotKey); }
    ~ZFHotKey() override;

    void SetHandler(Handler handler, void* context) {
        fHandler = handler;
        fHandlerContext = context;
    }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    void SetKey(const ZFString& key);
    // An empty text and "special" both become "command".
    void SetModifier(const ZFString& modifier);
    // A text such as "shift+command+K": the key after the last "+" (or "-"),
    // the whole text as modifiers; without a separator the key alone, with
    // no modifiers ("special").
    void SetKeyString(const ZFString& text);
    const ZFString& GetKey() const { return fKey; }
    const ZFString& GetModifier() const { return fModifier; }
    // The platform registration, 0 when none.
    uint32_t GetRegistration() const { return fRegistration; }

    void Register();
    void Unregister();

    virtual void HotKeyPressed();
    virtual void HotKeyReleased();

private:
    ZFHotKey() = default;
    void Notify(int event);

    ZFString fModifier{"command"};
    ZFString fKey;
    bool fEnabled = true;
    uint32_t fRegistration = 0;
    Handler fHandler = nullptr;
    void* fHandlerContext = nullptr;
};
