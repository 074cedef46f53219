// A key as a user types it, synthesised with XTest on an X connection of the
// test's own or of the toolkit's.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace xtest_input {

// The key pressed and let go, with Shift held for a keysym that needs it and
// Control around it when asked; the server has the events when this returns.
inline void PressKeyOn(Display* display, KeySym keysym, bool control = false) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
    KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    KeyCode controlCode = XKeysymToKeycode(display, XK_Control_L);
    if (control)
        XTestFakeKeyEvent(display, controlCode, True, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(display, controlCode, False, CurrentTime);
    XSync(display, False);
}

} // namespace xtest_input
