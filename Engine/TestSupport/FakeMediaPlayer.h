// A media player on a test's session bus, answering the standard player
// interface from a thread of its own: it reads out the state it is given,
// takes the writable properties the player interface has, and records every
// call (methods with their arguments, property writes as "Set <name>").
#pragma once

#include "BusObjects.h"
#include "ThreadLoop.h"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Puts one player object with two interfaces on the bus, so that a test can script its answers and
// inspect what a client asked of it. The constructor gives Start to the loop, which connects,
// registers the object and claims the name; GDBus then calls Method, Get and Set with this player
// as user data. The test reaches the same state and call log through Change and Calls, so fMutex
// guards both. Property writes alter the state, but method calls are only logged: after "Pause"
// the status still reads "Playing" until Change sets another.
class FakeMediaPlayer {
public:
    // What the player reports; lengths and positions in microseconds, the
    // volume and the rating from 0 to 1.
    struct State {
        std::string identity = "Fake Player";
        std::string status = "Playing";
        long long position = 0;
        double volume = 0.5;
        bool shuffle = false;
        std::string loop = "None";
        // Must have the form of a D-Bus object path, since Get sends it as one.
        std::string trackId = "/track/1";
        long long length = 0;
        std::string title;
        std::string album;
        std::vector<std::string> artists;
        // Left out of the metadata when empty, unlike the title and album, which are then sent as
        // empty strings.
        std::string url;
        double rating = 0;
    };

    // Claims "org.mpris.MediaPlayer2.<suffix>" on the bus at `address`.
    FakeMediaPlayer(const std::string& address, const std::string& suffix, const State& state)
        : fAddress(address), fName("org.mpris.MediaPlayer2." + suffix), fState(state),
          fLoop([this] { Start(); }, [this] { fBus.Close(); }) {}

    // Turns true once the bus has answered the name request; stays false when the connection or
    // the introspection text fails.
    bool Ready() const { return fReady; }
    // Returns a copy made under the lock, so the caller can walk it while further calls arrive.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fCalls;
    }
    // Changes what the player reports from now on.
    template <class F> void Change(F change) {
        // The lock is held while `change` runs, so it must not call Calls or Change itself. No
        // signal is sent: a client learns the new values at its next read.
        std::lock_guard<std::mutex> lock(fMutex);
        change(fState);
    }
    // How many times the track's metadata was read.
    std::atomic<int> trackReads{0};

private:
    // Logs the name alone, except for the two methods with arguments: a seek back by two seconds
    // gives "Seek -2000000".
    static void Method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
        auto* self = static_cast<FakeMediaPlayer*>(data);
        std::string call = method;
        if (call == "Seek") {
            gint64 offset = 0;
            g_variant_get(parameters, "(x)", &offset);
            call += " " + std::to_string(offset);
        } else if (call == "SetPosition") {
            const gchar* track = nullptr;
            gint64 position = 0;
            // The "&" borrows the track's string from `parameters` instead of copying it, so it is
            // not freed here. A call for "/track/1" at 3 seconds is logged as "SetPosition
            // /track/1 3000000".
            g_variant_get(parameters, "(&ox)", &track, &position);
            call += std::string(" ") + track + " " + std::to_string(position);
        }
        std::lock_guard<std::mutex> lock(self->fMutex);
        // Logged before the reply goes out, so a client that has its answer can count on finding
        // the call in the log.
        self->fCalls.push_back(call);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* Get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<FakeMediaPlayer*>(data);
        std::lock_guard<std::mutex> lock(self->fMutex);
        const State& s = self->fState;
        std::string p = property;
        if (p == "Identity")
            return g_variant_new_string(s.identity.c_str());
        if (p == "PlaybackStatus")
            return g_variant_new_string(s.status.c_str());
        if (p == "Position")
            return g_variant_new_int64(s.position);
        if (p == "Volume")
            return g_variant_new_double(s.volume);
        if (p == "Shuffle")
            return g_variant_new_boolean(s.shuffle);
        if (p == "LoopStatus")
            return g_variant_new_string(s.loop.c_str());
        // Metadata is the one readable property left at this point. Another one added to the
        // introspection text needs its own branch above, or it would be answered with this
        // dictionary and counted as a track read.
        ++self->trackReads;
        std::vector<const gchar*> artists;
        for (const std::string& artist : s.artists)
            artists.push_back(artist.c_str());
        // The length of -1 given below makes GLib read up to a null pointer; with no artists this
        // entry alone yields an empty array.
        artists.push_back(nullptr);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", "mpris:trackid",
                              g_variant_new_object_path(s.trackId.c_str()));
        g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(s.length));
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(s.title.c_str()));
        g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(s.album.c_str()));
        g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists.data(), -1));
        if (!s.url.empty())
            g_variant_builder_add(&b, "{sv}", "xesam:url", g_variant_new_string(s.url.c_str()));
        g_variant_builder_add(&b, "{sv}", "xesam:userRating", g_variant_new_double(s.rating));
        return g_variant_builder_end(&b);
    }

    static gboolean Set(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* property, GVariant* value, GError**, gpointer data) {
        auto* self = static_cast<FakeMediaPlayer*>(data);
        std::lock_guard<std::mutex> lock(self->fMutex);
        // Only the three properties declared "readwrite" arrive here, as GDBus refuses writes to
        // the others itself. A new volume is thus read back by the next Get and appears in the log
        // as "Set Volume".
        std::string p = property;
        if (p == "Volume")
            self->fState.volume = g_variant_get_double(value);
        else if (p == "Shuffle")
            self->fState.shuffle = g_variant_get_boolean(value);
        else if (p == "LoopStatus")
            self->fState.loop = g_variant_get_string(value, nullptr);
        self->fCalls.push_back("Set " + p);
        return TRUE;
    }

    void Start() {
        static const GDBusInterfaceVTable vtable = {Method, Get, Set, {}};
        if (!fBus.Open(fAddress, kIntrospection))
            return;
        // Both interfaces share one path and one table of callbacks, which tell members apart by
        // name alone.
        for (GDBusInterfaceInfo** i = fBus.Interfaces(); *i; ++i)
            fBus.Register("/org/mpris/MediaPlayer2", *i, &vtable, this);
        // The name comes last, so that a client that sees it appear finds the object already
        // registered.
        fReady = fBus.ClaimName(fName.c_str());
    }

    // GDBus checks calls against this text before the callbacks run, so argument types here must
    // match the format strings in Method, and property types the values built in Get.
    static constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <property name="Identity" type="s" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Play"/><method name="Pause"/><method name="PlayPause"/>
    <method name="Next"/><method name="Previous"/><method name="Stop"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/>
    </method>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
  </interface>
</node>)";

    std::string fAddress;
    std::string fName;
    std::mutex fMutex;
    State fState;
    std::vector<std::string> fCalls;
    bool fReady = false;
    BusObjects fBus;
    // Constructed after and destroyed before the members its two functions use, so the bus and the
    // state exist whenever they run.
    ThreadLoop fLoop; // last
};
