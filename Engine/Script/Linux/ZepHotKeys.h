// System-wide hot keys over X11: each combination is grabbed on the root
// window (with the Caps Lock and Num Lock variants, so that those locks do not
// hide it) and a GDK filter turns the grabbed presses and releases into calls
// of the installed handler. Registrations are counted by their text
// "modifiers+key": hot keys with the same combination share one grab.
// Without an X11 display (Wayland) nothing can be grabbed and registration
// answers failure.
#pragma once

#include <cstdint>

#include "ZFString.h"

// Event kinds handed to the handler.
enum : int { kZepHotKeyPressed = 5, kZepHotKeyReleased = 6 };

using ZepHotKeyHandler = void (*)(uint32_t registration, int kind);
// The one receiver of hot-key events (the engine's dispatch); null for none.
void ZepSetHotKeyHandler(ZepHotKeyHandler handler);

// Registers modifiers+key; releases one count of that text's registration
// first when previous is not 0. 0 with the registration in out, or 5 when
// the system refuses (or there is no X11 display).
int ZepRegisterHotKey(const ZFString& modifiers, const ZFString& key, uint32_t previous,
                      uint32_t& out);
// Releases one count of the registration of modifiers+key.
void ZepUnregisterHotKey(const ZFString& modifiers, const ZFString& key);
// Whether hot keys can be grabbed at all here (an X11 display is open).
bool ZepHotKeysAvailable();

// The modifier words: "control"/"ctrl", "option"/"alt", "command", "shift",
// anywhere in the text and in any case; "special" clears them all. The mask
// uses the bits below; count gets the number of words found.
enum : uint32_t {
    kZepHotKeyShift = 1,
    kZepHotKeyControl = 2,
    kZepHotKeyOption = 4,
    kZepHotKeyCommand = 8,
};
uint32_t ZepParseHotKeyModifiers(const ZFString& text, int& count);
// The X key symbol of a key text: a decimal virtual key code (two or more
// characters beginning with a digit), a key name ("F8", "UpArrow", ...,
// without case) after the last "+" or "-", or a single character. 0 when
// unknown.
unsigned long ZepHotKeySymbol(const ZFString& key);

// The character code of a hot-key text's key part (after the last "+", else
// after the last "-", else the whole text): a key name ("UpArrow", "F1" to
// "F35", "Escape", "Space", ...) without case, the function keys as the
// private-use codes from 0xF700, else the part's first byte with "A" to "Z"
// lowered (bytes from 0x80 sign-extended); 0 for an empty text.
uint16_t ZepKeyNameToCharCode(const ZFString& text);
// The virtual key code of a character code, 9999 when no key types it;
// special is set for Enter, Tab, Escape, space and the function and
// navigation keys.
int ZepCharCodeToVirtualKey(uint16_t character, bool& special);
