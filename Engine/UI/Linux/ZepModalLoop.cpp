#include "ZepModalLoop.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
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

// The dialogs whose runs are under way, innermost last.
std::vector<GtkDialog*>& Dialogs() {
    static std::vector<GtkDialog*> sDialogs;
    return sDialogs;
}

// Set once a quit has ended the modal runs: a picker asked for after that
// (a menu row handled while the quit waits for the widgets) would hold the
// process with nobody left to answer it.
bool sQuitting = false;

} // namespace

int ZepRunModalDialog(GtkDialog* dialog) {
    if (sQuitting)
        return GTK_RESPONSE_CANCEL;
    Dialogs().push_back(dialog);
    int answer = gtk_dialog_run(dialog);
    auto& dialogs = Dialogs();
    dialogs.erase(std::find(dialogs.begin(), dialogs.end(), dialog));
    return answer;
}

bool ZepIsModalDialogRunning() {
    return !Dialogs().empty();
}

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
    sQuitting = true;
    for (const ModalRun& run : Runs())
        g_main_loop_quit(run.loop);
    // Answering a dialog only ends its run; each returns once the runs
    // nested inside it have.
    for (GtkDialog* dialog : std::vector<GtkDialog*>(Dialogs()))
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
}
