// A key combination of a hot key: a virtual key code of the keyboard (the
// positions of the original keyboard, as the hot-key tables use them) and
// modifier flags, with the validity rules and the text shown to the user
// (modifier symbols, then the key's name). The engine preferences keep the
// reveal key as such a combination, and the status menu shows it as the key
// equivalent of its reveal row.
#pragma once

#include "ZFString.h"

#include <cstdint>

class ZFKeyCombo {
public:
    // Modifier flags of a combination.
    enum : int {
        kCommand = 0x100,
        kShift = 0x200,
        kOption = 0x800,
        kControl = 0x1000,
        kFunctionKey = 0x8000,
    };
    // The event flags the modifiers stand for (modifersToCode).
    enum : unsigned {
        kEventShift = 0x20000,
        kEventControl = 0x40000,
        kEventOption = 0x80000,
        kEventCommand = 0x100000,
        kEventFunctionKey = 0x800000,
    };

    ZFKeyCombo() = default;
    ZFKeyCombo(int keyCode, int modifiers) : fKeyCode(keyCode), fModifiers(modifiers) {}
    static ZFKeyCombo clearKeyCombo() { return ZFKeyCombo(); }
    static ZFKeyCombo keyComboWithKeyCode(int keyCode, int modifiers) {
        return ZFKeyCombo(keyCode, modifiers);
    }

    void setKeyCode(int keyCode, int modifiers) {
        fKeyCode = keyCode;
        fModifiers = modifiers;
    }
    int keyCode() const { return fKeyCode; }
    int modifiers() const { return fModifiers; }
    bool operator==(const ZFKeyCombo& other) const {
        return fKeyCode == other.fKeyCode && fModifiers == other.fModifiers;
    }

    // The event flags of the command, option, control and shift flags.
    unsigned modifersToCode() const;
    // A key and at least one modifier flag (a function key carries its own).
    bool isValidHotKeyCombo() const { return fKeyCode >= 0 && fModifiers > 0; }
    bool isClearCombo() const { return fKeyCode == -1 && fModifiers == -1; }

    // Modifier symbols and key name for a valid combination, else "(None)".
    ZFString description() const;
    // The key name alone.
    ZFString keyCodeString() const { return stringForKeyCode(fKeyCode); }

    // The symbols of the flags: command, option, control, shift, in that order.
    static ZFString stringForModifiers(long flags);
    // A special key's name from the built-in table, else the key's character
    // in upper case ("" when the key has none); keypad keys get "Pad ".
    static ZFString stringForKeyCode(int keyCode);
    // Event flags to combination flags; other event flags are ignored.
    static long eventModifiersAsComboModifiers(unsigned long eventFlags);

private:
    int fKeyCode = -1;
    int fModifiers = -1;
};
