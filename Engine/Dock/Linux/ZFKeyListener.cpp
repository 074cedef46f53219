/*
 * Turns key presses on a focused GTK button into key combinations for one observer. The press
 * handler maps the X key code to a virtual key, gathers the modifier flags, and either forwards a
 * bare Return to the window's default button or hands the combination on. The button owns its
 * listener.
 */
#include "ZFKeyListener.h"

#include "ZepKeyboardLayout.h"

#include <gtk/gtk.h>

ZFKeyListener* ZFKeyListener::Make(const char* label) {
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_widget_set_can_focus(button, TRUE);
    gtk_widget_set_receives_default(button, FALSE);
    auto* listener = new ZFKeyListener(button);
    g_signal_connect(button, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                         // This runs before the button's own handler, so a true result keeps Space
                         // from clicking the button and Tab from moving the focus.
                         return static_cast<ZFKeyListener*>(self)->keyDown(event);
                     }),
                     listener);
    // The listener is deleted with its button, so pointers to it must not outlive the widget.
    g_signal_connect(button, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         delete static_cast<ZFKeyListener*>(self);
                     }),
                     listener);
    return listener;
}

long ZFKeyListener::eventModifiersOfKey(unsigned state, int virtualKey) {
    unsigned long flags = 0;
    if (state & GDK_SHIFT_MASK)
        flags |= ZFKeyCombo::kEventShift;
    if (state & GDK_CONTROL_MASK)
        flags |= ZFKeyCombo::kEventControl;
    if (state & GDK_MOD1_MASK)
        flags |= ZFKeyCombo::kEventOption;
    // The Super key stands in for the command key, as in the hot-key grabs.
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK))
        flags |= ZFKeyCombo::kEventCommand;
    // This flag comes from the key itself, not from the modifier state.
    if (ZepIsFunctionVirtualKey(virtualKey))
        flags |= ZFKeyCombo::kEventFunctionKey;
    return ZFKeyCombo::eventModifiersAsComboModifiers(flags);
}

bool ZFKeyListener::keyDown(const GdkEventKey* event) {
    // A modifier alone changes the flags of the next key; it is no key.
    if (event->is_modifier)
        return false;
    int keyCode = ZepXKeycodeToVirtualKey(event->hardware_keycode);
    long modifiers = eventModifiersOfKey(event->state, keyCode);
    // Caps Lock and Num Lock set no flag here, so Return still counts as bare while they are on.
    if ((keyCode == 36 || keyCode == 76) && modifiers == 0) {
        // The window's default button, not this one, which has the focus.
        GtkWidget* top = gtk_widget_get_toplevel(fButton);
        GtkWidget* target =
            GTK_IS_WINDOW(top) ? gtk_window_get_default_widget(GTK_WINDOW(top)) : nullptr;
        if (target && target != fButton && gtk_widget_is_sensitive(target))
            gtk_widget_activate(target);
        // Taken even when no default button could be activated.
        return true;
    }
    bcastKeyCode(keyCode, modifiers);
    return true;
}

void ZFKeyListener::bcastKeyCode(int keyCode, long modifiers) {
    ZFKeyCombo combo = ZFKeyCombo::keyComboWithKeyCode(keyCode, int(modifiers));
    if (fObserver)
        fObserver(combo);
}
