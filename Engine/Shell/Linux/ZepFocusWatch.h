// Whether this process is the active one: some window of it has the keyboard
// focus. A widget process hears the engine's coalescing notifications only
// while it is active, and everything kept meanwhile arrives once it becomes
// active again.
#pragma once

#include <functional>

typedef struct _GSignalInvocationHint GSignalInvocationHint;
typedef struct _GValue GValue;

class ZepFocusWatch {
public:
    // Called on the main context after the process became active (true) or
    // lost its last focused window (false); never twice with the same value.
    using Callback = std::function<void(bool active)>;

    explicit ZepFocusWatch(Callback callback);
    ~ZepFocusWatch();
    ZepFocusWatch(const ZepFocusWatch&) = delete;
    ZepFocusWatch& operator=(const ZepFocusWatch&) = delete;

    bool IsActive() const { return fActive; }
    // Whether a toplevel window of the process has the focus now.
    static bool AnyWindowActive();

private:
    static int OnFocusChange(GSignalInvocationHint* hint, unsigned count, const GValue* values,
                             void* data);
    static int Recheck(void* data);

    Callback fCallback;
    bool fActive = false;
    unsigned fInHook = 0;
    unsigned fOutHook = 0;
    unsigned fUnmapHook = 0;
    unsigned fRecheck = 0;
};
