// The keyboard's keys by position: the virtual key codes of the original
// keyboard (which name places on the keyboard, not characters) against the
// X key codes of the evdev layout, which name places too; and what a key
// types in the keyboard layout that is current on the display.
#pragma once

#include "ZFString.h"

// The X key code at the place of a virtual key code; 0 when none.
int ZepVirtualKeyToXKeycode(int virtualKey);
// The virtual key code at the place of an X key code; -1 when none.
int ZepXKeycodeToVirtualKey(int keycode);
// Whether the key at the place is one the original keyboard marks as a
// function key (F1 and up, the arrows, the navigation keys, Help, Clear).
bool ZepIsFunctionVirtualKey(int virtualKey);
// The character the key types in the current layout without modifiers (a
// keypad key with Num Lock on), in upper case, in text. False when no
// display is open here, so that the caller falls back to its own table;
// true with an empty text when the key types no character.
bool ZepKeyboardLayoutCharacter(int virtualKey, ZFString& text);
