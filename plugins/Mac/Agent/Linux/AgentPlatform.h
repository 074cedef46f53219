// The helper's reach outside itself on Linux: the privilege prompt through
// pkexec, starting programs, opening a document in a user's session and
// restarting the computer. Every child gets the default disposition of the
// broken-pipe signal back (the helper ignores it) and standard streams that
// keep the protocol pipes clean.
#pragma once

#include "Agent.h"
#include "AgentFiles.h"

#include <string>
#include <vector>

// The helper's own file, absolute; empty when it cannot be found.
std::string OwnExecutablePath();

// Runs "<pkexec> <self> --serve" with the helper's standard streams and the
// named variables of its environment (no others), and waits for it. Its exit
// status, or -1 when it could not be started or did not exit normally.
int RunPrivileged(const std::string& pkexecPath, const std::string& self,
                  const std::vector<std::string>& environment);

// Starts a program with the arguments, an empty environment and the null
// device as its standard streams, without waiting for it. True when the
// program was started.
bool LaunchTask(const std::string& program, const std::vector<std::string>& arguments);

// Runs a command with an empty environment and waits; true on exit status 0.
bool RunAndWait(const std::vector<std::string>& command);

// Opens `path` with the actions' opener, run as `user` with the addresses of
// that user's session. False without a session, or when the opener fails.
bool OpenWithWorkspace(const AgentActions& actions, const AgentUser& user, const std::string& path);

// Collects launched programs that have ended.
void ReapChildren();
