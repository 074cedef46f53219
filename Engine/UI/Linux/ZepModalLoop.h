// Modal loops on the GLib main context. A modal run is a nested main loop on
// the default context, so timers and other sources keep firing while it runs;
// stopping ends the innermost run.
#pragma once

typedef struct _GtkDialog GtkDialog;

// Runs until ZepStopModalLoop (or ZepStopModalLoopsOf with its owner) ends
// it; loops nest. The owner only tags the run and may be null.
void ZepRunModalLoop(const void* owner = nullptr);
// Ends the innermost running modal loop; false when none runs.
bool ZepStopModalLoop();
// Ends every running modal loop of owner, wherever it is in the nesting: a
// run with loops nested inside it returns once those have returned.
void ZepStopModalLoopsOf(const void* owner);
// Ends every running modal loop (the process is quitting); a run that waits
// for something of its own may start again until that has come.
void ZepStopAllModalLoops();
// Runs a dialog (a file or colour picker) like gtk_dialog_run and answers
// its response; a quit (ZepStopAllModalLoops) answers it GTK_RESPONSE_CANCEL,
// so a picker left open never keeps the process, and a dialog asked for after
// the quit answers GTK_RESPONSE_CANCEL without showing.
int ZepRunModalDialog(GtkDialog* dialog);
// True while a dialog runs through ZepRunModalDialog.
bool ZepIsModalDialogRunning();
