#include "ZepModalLoop.h"

#include <glib.h>

#include <vector>

namespace {

struct ModalRun {
    GMainLoop* loop;
    const void* owner;
};

// Main thread only, like the windows that run them.
std::vector<ModalRun>& Runs() {
    static std::vector<ModalRun> sRuns;
    return sRuns;
}

} // namespace

void ZepRunModalLoop(const void* owner) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Runs().push_back({loop, owner});
    g_main_loop_run(loop);
    auto& runs = Runs();
    for (auto it = runs.begin(); it != runs.end(); ++it) {
        if (it->loop == loop) {
            runs.erase(it);
            break;
        }
    }
    g_main_loop_unref(loop);
}

bool ZepStopModalLoop() {
    auto& runs = Runs();
    if (runs.empty())
        return false;
    g_main_loop_quit(runs.back().loop);
    return true;
}

void ZepStopModalLoopsOf(const void* owner) {
    for (const ModalRun& run : Runs()) {
        if (run.owner == owner)
            g_main_loop_quit(run.loop);
    }
}

void ZepStopAllModalLoops() {
    for (const ModalRun& run : Runs())
        g_main_loop_quit(run.loop);
}
