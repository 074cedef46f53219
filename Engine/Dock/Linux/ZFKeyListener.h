// ZFKeyListener: the key-capture control of the engine preferences. A button
// that takes the keyboard focus and turns every key pressed on it into a
// ZFKeyCombo, announced to its observers under "ZFKeyListenerKeyEvent". It
// does not judge the combination: the receiver shows "(None)" for one that
// cannot be a hot key. A bare Return or keypad Enter is not taken, so that
// it still presses the window's default button. Main thread only.
#pragma once

#include "ZFKeyCombo.h"

#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventKey GdkEventKey;

class ZFKeyListener {
public:
    static constexpr const char* kKeyEventName = "ZFKeyListenerKeyEvent";
    using Observer = std::function<void(const ZFKeyCombo& keyCombo)>;

    // A new button with the label; the listener lives as long as it.
    static ZFKeyListener* Make(const char* label);
    GtkWidget* GetWidget() const { return fButton; }

    // The one observer of the announcements; none to stop observing.
    void Observe(Observer observer) { fObserver = std::move(observer); }

    // Whether the key press was taken (false: it goes on to the window).
    bool keyDown(const GdkEventKey* event);
    // The combination flags of a key press's modifier state and key.
    static long eventModifiersOfKey(unsigned state, int virtualKey);

private:
    explicit ZFKeyListener(GtkWidget* button) : fButton(button) {}
    void bcastKeyCode(int keyCode, long modifiers);

    GtkWidget* fButton;
    Observer fObserver;
};
