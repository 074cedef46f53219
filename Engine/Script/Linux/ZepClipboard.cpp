/*
 * Reads and writes the clipboard through GTK, and does nothing when the process has no default
 * display.
 */
#include "ZepClipboard.h"

#include <gtk/gtk.h>

bool ZepGetClipboardText(ZFString& text) {
    text = ZFString();
    if (!gdk_display_get_default())
        return true;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Waiting for the text runs the main loop, so other handlers may run before this returns. The
    // returned copy belongs to this function.
    if (gchar* content = gtk_clipboard_wait_for_text(clipboard)) {
        text = ZFString(content);
        g_free(content);
    }
    return true;
}

void ZepSetClipboardText(const ZFString& text) {
    if (!gdk_display_get_default())
        return;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.c_str(), int(text.size()));
    // Keep the text available after the process ends, where a clipboard
    // manager runs.
    gtk_clipboard_store(clipboard);
}
