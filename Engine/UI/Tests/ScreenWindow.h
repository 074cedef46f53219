// An engine window with its native window made and placed at a frame on the
// display, for the display tests' windows that record or draw what they get:
// they derive from ScreenWindow<TheirClass>.
#pragma once

#include <cstdint>

#include "ZFWindow.h"
#include "ZepGtkWindow.h"

template <class Self> class ScreenWindow : public ZFWindow {
public:
    static Self* Make(const ZFRect& frame) {
        auto* w = new Self;
        w->CreateNativeWindow();
        w->SetWidth(static_cast<int32_t>(frame.size.width));
        w->SetHeight(static_cast<int32_t>(frame.size.height));
        w->SetFrame(frame);
        return w;
    }
    ZepGtkWindow* Native() { return ZepGtkWindow::From(GetNativeWindow()); }
};
