// The engine and its widget processes end together. A widget process asks
// the kernel for a terminate signal when the engine that started it ends
// (checked before it runs any of its own code, so an engine that ended
// during the start is seen too), and it also takes the engine's name leaving
// the session bus as the request to quit. An engine that starts while widget
// processes of an earlier, ended engine still run (a process that was
// stopped, or is too busy to act on its lifeline) ends them before it opens
// the same widgets again, so that no widget runs twice.
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

// Runs in the new widget process between fork and exec (only
// async-signal-safe calls): the process gets SIGTERM when `engine` ends, and
// leaves at once when it has ended already.
void ZepBindToEngine(pid_t engine);

// Calls `gone` once, when the engine's bus name loses its owner after this
// process has seen it owned. A process started without an engine (a
// benchmark driving the widget process alone) is left alone. Answers the
// watch's id (0 without a bus), for ZepUnwatchEngine.
unsigned ZepWatchEngine(GDBusConnection* bus, std::function<void()> gone);
void ZepUnwatchEngine(unsigned watch);

// The processes of this program, of this user, that run one of `paths` as a
// widget process and whose engine has gone (their parent is no longer a
// process of this program). `executable` is this program's file.
std::vector<pid_t> ZepFindOrphanWidgetProcesses(const std::string& executable,
                                                const std::set<std::string>& paths);

// Asks each process to quit (SIGTERM, and SIGCONT for a stopped one), waits
// up to `waitMs` for all of them to end, kills those still running and waits
// a moment for them to go. Answers how many had to be killed.
int ZepEndOrphanWidgetProcesses(const std::vector<pid_t>& pids, int waitMs);
