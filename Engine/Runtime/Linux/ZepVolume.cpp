// Output volume and mute of the default sink through the sound server, with
// a short-lived connection per call on a mainloop of its own. The server's
// client library (and the codecs it depends on) is loaded on the first call.
#include "ZepSystemInfo.h"

#include "ZepOptionalLibrary.h"

#include <glib.h>
// Types only: the library is not linked.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <string>

namespace {

// Two seconds, counted afresh for the connection and for each Wait.
constexpr gint64 kTimeoutMicroseconds = 2 * G_USEC_PER_SEC;

// decltype takes the signatures from the library's header without creating a link dependency; the
// pointers are filled at run time by Pulse.
struct PulseFunctions {
    decltype(&pa_mainloop_new) mainloop_new;
    decltype(&pa_mainloop_get_api) mainloop_get_api;
    decltype(&pa_mainloop_iterate) mainloop_iterate;
    decltype(&pa_mainloop_free) mainloop_free;
    decltype(&pa_context_new) context_new;
    decltype(&pa_context_connect) context_connect;
    decltype(&pa_context_get_state) context_get_state;
    decltype(&pa_context_disconnect) context_disconnect;
    decltype(&pa_context_unref) context_unref;
    decltype(&pa_context_get_server_info) context_get_server_info;
    decltype(&pa_context_get_sink_info_by_name) context_get_sink_info_by_name;
    decltype(&pa_context_set_sink_volume_by_name) context_set_sink_volume_by_name;
    decltype(&pa_context_set_sink_mute_by_name) context_set_sink_mute_by_name;
    decltype(&pa_operation_get_state) operation_get_state;
    decltype(&pa_operation_cancel) operation_cancel;
    decltype(&pa_operation_unref) operation_unref;
    decltype(&pa_cvolume_set) cvolume_set;
    decltype(&pa_cvolume_avg) cvolume_avg;
};

// The client library's functions, or null when it cannot be loaded.
const PulseFunctions* Pulse() {
    // Filled once per process. A failed load is remembered as well, so later calls return null
    // without trying again.
    static PulseFunctions table;
    static const bool loaded = [] {
        ZepOptionalLibrary library("libpulse.so.0");
        // Binding stops at the first missing function. The table may then be half filled, which is
        // why it is handed out only when all of them were found.
        bool ok =
            library.Bind(table.mainloop_new, "pa_mainloop_new") &&
            library.Bind(table.mainloop_get_api, "pa_mainloop_get_api") &&
            library.Bind(table.mainloop_iterate, "pa_mainloop_iterate") &&
            library.Bind(table.mainloop_free, "pa_mainloop_free") &&
            library.Bind(table.context_new, "pa_context_new") &&
            library.Bind(table.context_connect, "pa_context_connect") &&
            library.Bind(table.context_get_state, "pa_context_get_state") &&
            library.Bind(table.context_disconnect, "pa_context_disconnect") &&
            library.Bind(table.context_unref, "pa_context_unref") &&
            library.Bind(table.context_get_server_info, "pa_context_get_server_info") &&
            library.Bind(table.context_get_sink_info_by_name, "pa_context_get_sink_info_by_name") &&
            library.Bind(table.context_set_sink_volume_by_name,
                         "pa_context_set_sink_volume_by_name") &&
            library.Bind(table.context_set_sink_mute_by_name, "pa_context_set_sink_mute_by_name") &&
            library.Bind(table.operation_get_state, "pa_operation_get_state") &&
            library.Bind(table.operation_cancel, "pa_operation_cancel") &&
            library.Bind(table.operation_unref, "pa_operation_unref") &&
            library.Bind(table.cvolume_set, "pa_cvolume_set") &&
            library.Bind(table.cvolume_avg, "pa_cvolume_avg");
        if (!ok)
            g_message("The sound server's client library is missing: %s", library.Error().c_str());
        return ok;
    }();
    return loaded ? &table : nullptr;
}

// One connection to the server, used from a single thread. Replies arrive as callbacks run inside
// mainloop_iterate, so the fields they fill need no lock. ReadSink must succeed before the volume
// and mute methods are used, because it supplies the sink's name, channel count and current
// values.
class SoundServer {
public:
    // Each failure simply returns and leaves fReady false, which ReadSink then reports; the
    // destructor copes with whatever part was built.
    SoundServer() : fPulse(Pulse()) {
        if (!fPulse)
            return;
        fLoop = fPulse->mainloop_new();
        if (!fLoop)
            return;
        fContext = fPulse->context_new(fPulse->mainloop_get_api(fLoop), "Tessellar");
        // With PA_CONTEXT_NOAUTOSPAWN, asking for the volume does not start a sound server where
        // none is running.
        if (!fContext ||
            fPulse->context_connect(fContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        gint64 end = g_get_monotonic_time() + kTimeoutMicroseconds;
        while (g_get_monotonic_time() < end) {
            pa_context_state_t state = fPulse->context_get_state(fContext);
            if (state == PA_CONTEXT_READY) {
                fReady = true;
                break;
            }
            // A failed or terminated context will not become ready, so there is no point in
            // waiting out the time limit.
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            // Iterates without blocking and then sleeps a millisecond, so the deadline is checked
            // even when the server sends nothing.
            fPulse->mainloop_iterate(fLoop, 0, nullptr);
            g_usleep(1000);
        }
    }
    // The context works through the loop's API, so it must go before the loop. Either pointer
    // being set implies that fPulse is not null.
    ~SoundServer() {
        if (fContext) {
            fPulse->context_disconnect(fContext);
            fPulse->context_unref(fContext);
        }
        if (fLoop)
            fPulse->mainloop_free(fLoop);
    }

    // Runs the operation to its end; false when it fails or times out.
    bool Wait(pa_operation* op) {
        // The library returns a null operation when the request could not be issued at all.
        if (!op)
            return false;
        gint64 end = g_get_monotonic_time() + kTimeoutMicroseconds;
        while (fPulse->operation_get_state(op) == PA_OPERATION_RUNNING &&
               g_get_monotonic_time() < end)
            fPulse->mainloop_iterate(fLoop, 1, nullptr);
        // Done means that the reply was handled, not that the server agreed; callers check
        // fSucceeded or fHaveSink for that.
        bool done = fPulse->operation_get_state(op) == PA_OPERATION_DONE;
        if (!done)
            fPulse->operation_cancel(op);
        fPulse->operation_unref(op);
        return done;
    }

    // The default sink's name, volume and mute.
    bool ReadSink() {
        if (!fReady)
            return false;
        auto serverInfo = [](pa_context*, const pa_server_info* info, void* data) {
            // The info is valid only during the callback, so the name is copied into a string.
            if (info && info->default_sink_name)
                static_cast<SoundServer*>(data)->fSink = info->default_sink_name;
        };
        if (!Wait(fPulse->context_get_server_info(fContext, serverInfo, this)) || fSink.empty())
            return false;
        auto sinkInfo = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* self = static_cast<SoundServer*>(data);
            // The callback comes once with the sink and again with eol set to end the list, or
            // only with eol when the lookup fails. fHaveSink tells these cases apart.
            if (eol || !info)
                return;
            self->fVolume = info->volume;
            self->fMuted = info->mute != 0;
            self->fHaveSink = true;
        };
        return Wait(fPulse->context_get_sink_info_by_name(fContext, fSink.c_str(), sinkInfo,
                                                          this)) &&
               fHaveSink;
    }

    bool SetVolume(double volume) {
        // Adding 0.5 rounds to the nearest step instead of cutting off. PA_VOLUME_NORM is 65536,
        // so 0.3 gives 19660.8 + 0.5 = 19661.3, stored as 19661; values outside 0 to 1 are clamped
        // first.
        pa_volume_t value =
            pa_volume_t(std::clamp(volume, 0.0, 1.0) * double(PA_VOLUME_NORM) + 0.5);
        // Every channel gets the same value, so a difference between left and right is evened out.
        // The channel count is the one ReadSink got, to match the sink.
        fPulse->cvolume_set(&fVolume, fVolume.channels, value);
        return Wait(fPulse->context_set_sink_volume_by_name(fContext, fSink.c_str(), &fVolume,
                                                            Success, this)) &&
               fSucceeded;
    }

    bool SetMuted(bool muted) {
        return Wait(fPulse->context_set_sink_mute_by_name(fContext, fSink.c_str(), muted ? 1 : 0,
                                                          Success, this)) &&
               fSucceeded;
    }

    // The reverse of the scaling in SetVolume: a channel average of 32768 gives 0.5.
    double Volume() const { return double(fPulse->cvolume_avg(&fVolume)) / double(PA_VOLUME_NORM); }
    bool Muted() const { return fMuted; }

private:
    // Runs inside Wait and records the server's verdict on a change. fSucceeded starts as false,
    // so a reply that never comes counts as failure.
    static void Success(pa_context*, int success, void* data) {
        static_cast<SoundServer*>(data)->fSucceeded = success != 0;
    }

    const PulseFunctions* fPulse;
    pa_mainloop* fLoop = nullptr;
    pa_context* fContext = nullptr;
    bool fReady = false;
    std::string fSink;
    pa_cvolume fVolume{};
    bool fMuted = false;
    bool fHaveSink = false;
    bool fSucceeded = false;
};

// Opens the sound server and reads the default sink; logs the first failure.
bool Open(SoundServer& server) {
    if (server.ReadSink())
        return true;
    static bool logged = false;
    if (!logged) {
        logged = true;
        g_message("No sound server or default output device: volume and mute are unavailable");
    }
    return false;
}

} // namespace

namespace ZepPlatform {

// `volume` is written only on success, so the caller's value survives a failure.
bool GetVolume(double& volume) {
    SoundServer server;
    if (!Open(server))
        return false;
    volume = server.Volume();
    return true;
}

// The order of the condition matters: the change needs the sink name and channel count that Open
// has just read.
bool SetVolume(double volume) {
    SoundServer server;
    return Open(server) && server.SetVolume(volume);
}

bool IsMuted(bool& muted) {
    SoundServer server;
    if (!Open(server))
        return false;
    muted = server.Muted();
    return true;
}

// Sets the given state outright instead of toggling, so repeating the call does no harm.
bool SetMuted(bool muted) {
    SoundServer server;
    return Open(server) && server.SetMuted(muted);
}

} // namespace ZepPlatform
