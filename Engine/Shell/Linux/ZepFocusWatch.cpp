#include "ZepFocusWatch.h"

#include <gtk/gtk.h>

ZepFocusWatch::ZepFocusWatch(Callback callback) : fCallback(std::move(callback)) {
    // The signals are looked up on the class, which must exist first.
    gpointer klass = g_type_class_ref(GTK_TYPE_WINDOW);
    fInHook = g_signal_add_emission_hook(g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET), 0,
                                         &ZepFocusWatch::OnFocusChange, this, nullptr);
    fOutHook = g_signal_add_emission_hook(g_signal_lookup("focus-out-event", GTK_TYPE_WIDGET), 0,
                                          &ZepFocusWatch::OnFocusChange, this, nullptr);
    // A focused window that goes away may not see its focus-out event.
    fUnmapHook = g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0,
                                            &ZepFocusWatch::OnFocusChange, this, nullptr);
    g_type_class_unref(klass);
    fActive = AnyWindowActive();
}

ZepFocusWatch::~ZepFocusWatch() {
    if (fInHook)
        g_signal_remove_emission_hook(g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET), fInHook);
    if (fOutHook)
        g_signal_remove_emission_hook(g_signal_lookup("focus-out-event", GTK_TYPE_WIDGET),
                                      fOutHook);
    if (fUnmapHook)
        g_signal_remove_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), fUnmapHook);
    if (fRecheck)
        g_source_remove(fRecheck);
}

bool ZepFocusWatch::AnyWindowActive() {
    if (!gdk_display_get_default())
        return false;
    bool active = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !active; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        active = gtk_widget_get_visible(GTK_WIDGET(window)) &&
                 gtk_widget_get_mapped(GTK_WIDGET(window)) &&
                 (gtk_window_is_active(window) || gtk_window_has_toplevel_focus(window));
    }
    g_list_free(windows);
    return active;
}

int ZepFocusWatch::OnFocusChange(GSignalInvocationHint*, unsigned count, const GValue* values,
                                 void* data) {
    auto* self = static_cast<ZepFocusWatch*>(data);
    GObject* instance = count ? static_cast<GObject*>(g_value_get_object(&values[0])) : nullptr;
    // The window's own handler records the change after the hooks ran, and
    // focus moving between two windows of the process passes through "none":
    // the state is read once the events of this turn are handled.
    if (instance && GTK_IS_WINDOW(instance) && !self->fRecheck)
        self->fRecheck =
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &ZepFocusWatch::Recheck, self, nullptr);
    return TRUE; // keep the hook
}

int ZepFocusWatch::Recheck(void* data) {
    auto* self = static_cast<ZepFocusWatch*>(data);
    self->fRecheck = 0;
    bool active = AnyWindowActive();
    if (active != self->fActive) {
        self->fActive = active;
        if (self->fCallback)
            self->fCallback(active);
    }
    return G_SOURCE_REMOVE;
}
