// The command interpreter of the debug console: one typed line is either a
// console command ("/help", "/dump", "/trace", ...) or JavaScript evaluated in
// the widget's global object. Everything it writes goes to the logger of the
// script context, and is dropped while that logger is off.
#pragma once

#include "ZFString.h"

class ZepJSContext;

// Asks the console to act: code 0 clears its output.
using ZepDebugConsoleCallback = void (*)(int code, void* data);

// Runs the line. False for an unknown console command and for the usage
// errors of "/watch" and "/dump"; true otherwise.
[[nodiscard]] bool ZepDebugConsoleRunCommand(ZepJSContext* context, const ZFString& line,
                                             ZepDebugConsoleCallback callback, void* data);
