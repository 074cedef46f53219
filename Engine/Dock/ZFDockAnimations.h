// The dock view's own animations: the control groups sliding in and out
// with their fade, and the hover overlay fading together with the window of
// its name balloon. Each steps every millisecond and eases out; the view
// holds the running one and stops it (Kill) before it starts another, so two
// never drive the same property at once.
//
// Main thread only.
#pragma once

#include "ZFAnimation.h"
#include "ZRKSmartPtr.h"

#include <cstdint>

class ZFView;
class ZFWidgetDockView;
class ZFWindow;

// Slides both control groups out to the ends of the strip while they fade
// in, or back under it while they fade out; a hide that runs to its end
// removes the controls. It starts from the view's current offsets, so one
// stopped half-way hands over smoothly to the next.
class ButtonAnimation : public ZFAnimation {
public:
    static ZRK::SmartPtr<ButtonAnimation> Make(ZFWidgetDockView* view, bool show,
                                               int32_t durationMs);
    int32_t GetInterval() override { return 1; }
    bool Step() override;

private:
    ButtonAnimation(ZFWidgetDockView* view, bool show, int32_t durationMs);

    ZFWidgetDockView* fView; // not owned: the view stops it before it goes
    int32_t fDuration;
    bool fShow;
    float fStartLeading;
    float fStartTrailing;
    float fStartAlpha;
};

// Fades the overlay over a tile and the balloon window together.
class FadeOverlayAnimation : public ZFAnimation {
public:
    static ZRK::SmartPtr<FadeOverlayAnimation> Make(ZFWindow* window, ZFView* view,
                                                    int32_t fromOpacity, int32_t toOpacity,
                                                    int32_t durationMs);
    int32_t GetInterval() override { return 1; }
    bool Step() override;

private:
    FadeOverlayAnimation(ZFWindow* window, ZFView* view, int32_t from, int32_t to,
                         int32_t durationMs);

    ZFWindow* fWindow; // not owned
    ZFView* fView;     // not owned
    int32_t fDuration;
    int32_t fFrom;
    int32_t fTo;
};
