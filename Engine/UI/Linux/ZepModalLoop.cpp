#include "ZepModalLoop.h"

#include <glib.h>

#include <vector>

namespace {

// Main thread only, like the windows that run them.
std::vector<GMainLoop*>& Loops() {
    static std::vector<GMainLoop*> sLoops;
    return sLoops;
}

} // namespace

void ZepRunModalLoop() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Loops().push_back(loop);
    g_main_loop_run(loop);
    auto& loops = Loops();
    for (auto it = loops.begin(); it != loops.end(); ++it) {
        if (*it == loop) {
            loops.erase(it);
            break;
        }
    }
    g_main_loop_unref(loop);
}

bool ZepStopModalLoop() {
    auto& loops = Loops();
    if (loops.empty())
        return false;
    g_main_loop_quit(loops.back());
    return true;
}
