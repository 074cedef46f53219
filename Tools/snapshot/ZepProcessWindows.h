// Finding a process's windows on an X display and reading a process's
// identity from /proc: shared by the snapshot tool, the end-to-end test and
// the start-up benchmark, which all look for the windows of widget processes.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

// An X error handler that ignores errors: windows can vanish between listing
// and reading them.
int ZepIgnoreXErrors(Display* display, XErrorEvent* event);

// The window's _NET_WM_PID; -1 when it has none.
long ZepWindowPid(Display* display, Window window);

// The viewable top-level windows of the process, in stacking order.
std::vector<Window> ZepViewableWindowsOf(Display* display, long pid);

// The process's command-line arguments; empty once it is gone.
std::vector<std::string> ZepProcessArguments(long pid);

// The process's parent id; -1 when it cannot be read.
long ZepParentProcess(long pid);
