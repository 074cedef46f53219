// The main loop of the display tests, turned until what a test waits for has
// happened, with no fixed sleeps: the machine running the tests may be loaded.
#pragma once

#include <gtk/gtk.h>

namespace display_loop {

// Runs what is pending for at least `ms` milliseconds (one pass when 0).
inline void Pump(int ms = 0) {
    gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    int rounds = 0;
    do {
        // A round trip: the server has handled every request so far, synthesised
        // input included, and the events it caused are queued here. A few rounds
        // take in what handling them asked of the server in turn, however slowly
        // a loaded machine runs the server.
        gdk_display_sync(gdk_display_get_default());
        while (gtk_events_pending())
            gtk_main_iteration();
        if (ms > 0)
            g_usleep(2000);
    } while (++rounds < 3 || g_get_monotonic_time() < end);
}

// Pumps until `done` holds or `seconds` have passed; whether it holds.
template <class Done> bool PumpUntil(Done done, double seconds = 10) {
    gint64 end = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
    while (!done()) {
        if (g_get_monotonic_time() >= end)
            return false;
        Pump(10);
    }
    return true;
}

// Turns the main loop one pass at a time until `done` holds or `seconds` have
// passed; whether it holds. The steps of a running animation can be seen this
// way, where a full pump runs the animator's timer until it is done.
template <class Done> bool StepUntil(Done done, double seconds = 20) {
    gint64 end = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
    while (!done()) {
        if (g_get_monotonic_time() >= end)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

} // namespace display_loop
