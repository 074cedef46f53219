// Changes of the screen layout: monitors added, removed or rearranged, or the
// size of the whole screen changed, as the default GDK screen reports them.
// The signals that one change raises are told once, on the next idle turn of
// the main loop. Main thread only (the default main context).
#pragma once

#include <memory>

class ZepScreenWatcher {
public:
    using Callback = void (*)(void* refcon);

    // Null when no display is open.
    static std::unique_ptr<ZepScreenWatcher> Start(Callback callback, void* refcon);
    ~ZepScreenWatcher();
    ZepScreenWatcher(const ZepScreenWatcher&) = delete;
    ZepScreenWatcher& operator=(const ZepScreenWatcher&) = delete;

private:
    ZepScreenWatcher(void* screen, Callback callback, void* refcon);
    static void OnChanged(void* self, void* screen);
    static int OnIdle(void* self);

    void* fScreen;
    Callback fCallback;
    void* fRefcon;
    unsigned long fMonitors = 0;
    unsigned long fSize = 0;
    unsigned fIdle = 0;
};
