/*
 * Both entry points reach the GTK window through one null-tolerant lookup.
 */
#include "ZepWidgetWindowDrag.h"

#include "ZFWindow.h"
#include "ZepGtkWindow.h"

namespace {

ZepGtkWindow* DesktopWindow(const ZFWindow* window) {
    // The cast also yields null for another native window class.
    return window ? dynamic_cast<ZepGtkWindow*>(window->GetNativeWindow()) : nullptr;
}

} // namespace

bool ZepIsWindowDragging(const ZFWindow* window) {
    ZepGtkWindow* native = DesktopWindow(window);
    return native && native->isDragging();
}

void ZepSetWindowMovableByBackground(ZFWindow* window, bool movable) {
    // Without a GTK window the value is dropped, not remembered for later.
    if (ZepGtkWindow* native = DesktopWindow(window))
        native->setMovableByWindowBackground(movable);
}
