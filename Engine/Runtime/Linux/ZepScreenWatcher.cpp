/*
 * Turns two GDK screen signals into one deferred callback; both share fIdle, which is nonzero
 * while a call is queued.
 */
#include "ZepScreenWatcher.h"

#include <gdk/gdk.h>

std::unique_ptr<ZepScreenWatcher> ZepScreenWatcher::Start(Callback callback, void* refcon) {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen || !callback)
        return nullptr;
    return std::unique_ptr<ZepScreenWatcher>(new ZepScreenWatcher(screen, callback, refcon));
}

ZepScreenWatcher::ZepScreenWatcher(void* screen, Callback callback, void* refcon)
    : fScreen(g_object_ref(screen)), fCallback(callback), fRefcon(refcon) {
    // The swapped form passes this first and the screen second, the order OnChanged takes them in.
    fMonitors = g_signal_connect_swapped(fScreen, "monitors-changed", G_CALLBACK(&OnChanged), this);
    fSize = g_signal_connect_swapped(fScreen, "size-changed", G_CALLBACK(&OnChanged), this);
}

ZepScreenWatcher::~ZepScreenWatcher() {
    // A queued idle call holds a raw pointer to this object, so it must go first.
    if (fIdle)
        g_source_remove(fIdle);
    g_signal_handler_disconnect(fScreen, fMonitors);
    g_signal_handler_disconnect(fScreen, fSize);
    g_object_unref(fScreen);
}

void ZepScreenWatcher::OnChanged(void* data, void* /*screen*/) {
    auto* self = static_cast<ZepScreenWatcher*>(data);
    if (!self->fIdle)
        self->fIdle = g_idle_add(reinterpret_cast<GSourceFunc>(&OnIdle), self);
}

int ZepScreenWatcher::OnIdle(void* data) {
    auto* self = static_cast<ZepScreenWatcher*>(data);
    // Cleared before the callback, so a change during it queues another call and a watcher
    // destroyed there removes no source; self is not touched afterwards.
    self->fIdle = 0;
    self->fCallback(self->fRefcon);
    return G_SOURCE_REMOVE;
}
