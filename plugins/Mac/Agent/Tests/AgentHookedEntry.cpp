// The helper as the tests run it: the same program, with the privilege
// prompt, the opener, the restart and the session folders taken from the
// environment, so that no test asks for a password, opens a document or
// restarts the machine. An empty value keeps the shipped action.
#include "Agent.h"

#include <cstdlib>

namespace {

const char* Hook(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    AgentActions actions = DefaultAgentActions();
    if (const char* pkexec = Hook("TESSELLAR_AGENT_PKEXEC"))
        actions.pkexecPath = pkexec;
    if (const char* opener = Hook("TESSELLAR_AGENT_OPENER"))
        actions.opener = {opener};
    if (const char* reboot = Hook("TESSELLAR_AGENT_REBOOT"))
        actions.reboot = {reboot};
    if (const char* runtime = Hook("TESSELLAR_AGENT_RUNTIME_ROOT"))
        actions.runtimeRoot = runtime;
    // The stand-in pkexec hears what the test chose, and hands the hooks on.
    for (const char* name :
         {"AGENT_PKEXEC_STANDIN", "AGENT_PKEXEC_RECORD", "ASAN_OPTIONS", "UBSAN_OPTIONS",
          "TESSELLAR_AGENT_OPENER", "TESSELLAR_AGENT_REBOOT", "TESSELLAR_AGENT_RUNTIME_ROOT"})
        actions.pkexecEnvironment.push_back(name);
    return AgentMain(argc, argv, actions);
}
