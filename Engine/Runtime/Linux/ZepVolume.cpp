// Output volume and mute of the default sink through the sound server, with
// a short-lived connection per call on a mainloop of its own.
#include "ZepSystemInfo.h"

#include <glib.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <string>

namespace {

constexpr gint64 kTimeoutMicroseconds = 2 * G_USEC_PER_SEC;

class SoundServer {
public:
    SoundServer() {
        fLoop = pa_mainloop_new();
        if (!fLoop)
            return;
        fContext = pa_context_new(pa_mainloop_get_api(fLoop), "Tessellar");
        if (!fContext || pa_context_connect(fContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        gint64 end = g_get_monotonic_time() + kTimeoutMicroseconds;
        while (g_get_monotonic_time() < end) {
            pa_context_state_t state = pa_context_get_state(fContext);
            if (state == PA_CONTEXT_READY) {
                fReady = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            pa_mainloop_iterate(fLoop, 0, nullptr);
            g_usleep(1000);
        }
    }
    ~SoundServer() {
        if (fContext) {
            pa_context_disconnect(fContext);
            pa_context_unref(fContext);
        }
        if (fLoop)
            pa_mainloop_free(fLoop);
    }

    // Runs the operation to its end; false when it fails or times out.
    bool Wait(pa_operation* op) {
        if (!op)
            return false;
        gint64 end = g_get_monotonic_time() + kTimeoutMicroseconds;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && g_get_monotonic_time() < end)
            pa_mainloop_iterate(fLoop, 1, nullptr);
        bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        if (!done)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    // The default sink's name, volume and mute.
    bool ReadSink() {
        if (!fReady)
            return false;
        auto serverInfo = [](pa_context*, const pa_server_info* info, void* data) {
            if (info && info->default_sink_name)
                static_cast<SoundServer*>(data)->fSink = info->default_sink_name;
        };
        if (!Wait(pa_context_get_server_info(fContext, serverInfo, this)) || fSink.empty())
            return false;
        auto sinkInfo = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* self = static_cast<SoundServer*>(data);
            if (eol || !info)
                return;
            self->fVolume = info->volume;
            self->fMuted = info->mute != 0;
            self->fHaveSink = true;
        };
        return Wait(pa_context_get_sink_info_by_name(fContext, fSink.c_str(), sinkInfo, this)) &&
               fHaveSink;
    }

    bool SetVolume(double volume) {
        pa_volume_t value =
            pa_volume_t(std::clamp(volume, 0.0, 1.0) * double(PA_VOLUME_NORM) + 0.5);
        pa_cvolume_set(&fVolume, fVolume.channels, value);
        return Wait(pa_context_set_sink_volume_by_name(fContext, fSink.c_str(), &fVolume, Success,
                                                       this)) &&
               fSucceeded;
    }

    bool SetMuted(bool muted) {
        return Wait(pa_context_set_sink_mute_by_name(fContext, fSink.c_str(), muted ? 1 : 0,
                                                     Success, this)) &&
               fSucceeded;
    }

    double Volume() const { return double(pa_cvolume_avg(&fVolume)) / double(PA_VOLUME_NORM); }
    bool Muted() const { return fMuted; }

private:
    static void Success(pa_context*, int success, void* data) {
        static_cast<SoundServer*>(data)->fSucceeded = success != 0;
    }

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

bool GetVolume(double& volume) {
    SoundServer server;
    if (!Open(server))
        return false;
    volume = server.Volume();
    return true;
}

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

bool SetMuted(bool muted) {
    SoundServer server;
    return Open(server) && server.SetMuted(muted);
}

} // namespace ZepPlatform
