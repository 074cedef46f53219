// Modal loops on the GLib main context. A modal run is a nested main loop on
// the default context, so timers and other sources keep firing while it runs;
// stopping ends the innermost run.
#pragma once

// Runs until ZepStopModalLoop is called; loops nest.
void ZepRunModalLoop();
// Ends the innermost running modal loop; false when none runs.
bool ZepStopModalLoop();
