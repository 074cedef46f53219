// ZepWidgetWindowDrag: the window drags that the runtime asks about while a
// widget's script handler runs. A drag by a window's background is the
// desktop window's business (ZepGtkWindow); the runtime reaches it through
// these two calls so that no code outside Linux/ names the GTK window. A
// window without a desktop window (one never shown, or a headless test's)
// is never dragged and ignores the setting.
#pragma once

class ZFWindow;

// Whether the user drags the window by its background now.
bool ZepIsWindowDragging(const ZFWindow* window);
// Whether a drag by the window's background moves the window.
void ZepSetWindowMovableByBackground(ZFWindow* window, bool movable);
