// Theme cursors over GDK's named cursors.
#pragma once

typedef struct _GdkWindow GdkWindow;

// The cursor name a theme-cursor kind shows: "pointer" for 1, the I-beam "text"
// for 4, "default" otherwise.
const char* ZepThemeCursorName(int kind);

// The window whose cursor ZepSetThemeCursor changes; without one it changes the
// cursor of the application's window under the pointer.
void ZepSetCursorWindow(GdkWindow* window);

// The kind last set (0 before any).
int ZepGetThemeCursor();
