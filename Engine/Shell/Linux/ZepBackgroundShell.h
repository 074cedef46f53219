// Background shell commands of widget scripts and the engine's command pipes.
//
// A background command runs on a detached thread of its own; at most 5 run
// their shell at once and the rest wait for a slot. Its output (standard
// output and error, without one trailing line feed, decoded from its detected
// encoding) becomes a global variable named by the tag, and the widget's
// onRunCommandInBgComplete handler runs, on the main thread and never while a
// modal dialog is up. A command whose shell cannot be started delivers the
// text "Failed to run command '<command>' in background (<reason>)" the same
// way, so the handler runs once for every accepted command.
#pragma once

#include "ZFString.h"

#include <cstdio>
#include <memory>

class ZepJSContext;

// Prepares the lock of the pipe functions; later calls do nothing.
void ZepPopenInitialize();

// Starts "/bin/sh -c command" joined to a pipe: mode "r" reads its standard
// output and error, any other mode (the first character decides) writes its
// standard input. Null when the pipe or the process cannot be made (errno
// tells why).
FILE* ZepPopen(const char* command, const char* mode);

// Closes a stream of ZepPopen and waits for its command: -1 for a stream that
// is not one of ZepPopen's or a command that exited with a non-zero status,
// else 0 (also for a command ended by a signal).
int ZepPclose(FILE* stream);

// Accepts a background command of the widget whose script context the token
// names (a token cleared meanwhile drops the result). False, and nothing
// started, while more than 100 commands are pending. Main thread only.
bool ZepAppControllerRunBackgroundShellProcess(const std::shared_ptr<ZepJSContext*>& context,
                                               const ZFString& command, const ZFString& tag);

// Commands accepted and not yet completed on the main thread.
int ZepCountPendingBackgroundShellProcesses();

// Makes runCommandInBg of the scripts go through the function above.
void ZepInstallBackgroundShellProcesses();
