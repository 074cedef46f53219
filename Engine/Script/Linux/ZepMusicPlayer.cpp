/*
 * Drives a media player over D-Bus with blocking calls and keeps a snapshot of its state. Calls
 * that need the player go through WithPlayer, which looks it up anew each time and does nothing
 * when none is there. State refills the snapshot through Refresh when the clock's second has
 * changed; the commands end with Invalidate so that the next State reads afresh. The snapshot and
 * its time are globals without a lock, so callers have to stay on one thread.
 */
#include "ZepMusicPlayer.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>

namespace {

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
// Milliseconds for each call. A refresh makes three calls in a row, so an unresponsive player can
// block the caller for several seconds.
constexpr int kTimeout = 2000;

ZepMusicPlayerState gState;
// The clock second in which gState was last filled; -1 matches no current time and so forces a new
// read.
time_t gSecond = -1;

// Gives a reference to the shared session connection, which the caller must release, or null when
// the bus cannot be reached.
GDBusConnection* Bus() {
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

// The first player name on the bus, or empty.
std::string FindPlayer(GDBusConnection* bus) {
    std::string found;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kTimeout, nullptr, nullptr);
    if (!reply)
        return found;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const char* name = nullptr;
    // The "&s" format borrows each string from the reply, so the name is copied into found before
    // the reply is released, and the loop can stop early with nothing to free.
    while (found.empty() && g_variant_iter_loop(names, "&s", &name))
        if (g_str_has_prefix(name, kPrefix))
            found = name;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

// Runs fn(bus, player name) when a player is there.
template <class F> void WithPlayer(F fn) {
    GDBusConnection* bus = Bus();
    if (!bus)
        return;
    std::string name = FindPlayer(bus);
    if (!name.empty())
        fn(bus, name);
    g_object_unref(bus);
}

// Null when the call fails or times out; otherwise the caller owns a reference to the dictionary,
// which outlives the reply.
GVariant* GetAll(GDBusConnection* bus, const std::string& name, const char* interface) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name.c_str(), kPath, "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", interface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
        kTimeout, nullptr, nullptr);
    if (!reply)
        return nullptr;
    GVariant* dict = g_variant_get_child_value(reply, 0);
    g_variant_unref(reply);
    return dict;
}

void SetProperty(const char* property, GVariant* value) {
    // A newly made value is floating. Owning it here lets it be freed below even when no player is
    // found and the lambda never runs.
    g_variant_ref_sink(value);
    WithPlayer([&](GDBusConnection* bus, const std::string& name) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, name.c_str(), kPath, "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", kPlayer, property, value), nullptr, G_DBUS_CALL_FLAGS_NONE,
            kTimeout, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
    });
    g_variant_unref(value);
    ZepMusicPlayer::Invalidate();
}

ZFString Text(GVariant* dict, const char* key) {
    ZFString text;
    // A null dictionary counts as an empty one, so Refresh can pass on the result of a failed
    // GetAll unchecked.
    GVariant* v = dict ? g_variant_lookup_value(dict, key, nullptr) : nullptr;
    if (!v)
        return text;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)) {
        text = ZFString(g_variant_get_string(v, nullptr));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
        // Several artists read as one text.
        gsize n = 0;
        const gchar** items = g_variant_get_strv(v, &n);
        std::string joined;
        for (gsize i = 0; i < n; ++i)
            joined += (i ? ", " : "") + std::string(items[i]);
        // Frees the array alone: the strings belong to v, which must live until they are joined.
        g_free(items);
        text = ZFString(joined.c_str());
    }
    g_variant_unref(v);
    return text;
}

// Accepts several types because players differ in what they send for the same figure. A missing
// key or another type reads as 0.
double Number(GVariant* dict, const char* key) {
    GVariant* v = dict ? g_variant_lookup_value(dict, key, nullptr) : nullptr;
    if (!v)
        return 0;
    double value = 0;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64))
        value = double(g_variant_get_int64(v));
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64))
        value = double(g_variant_get_uint64(v));
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE))
        value = g_variant_get_double(v);
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32))
        value = g_variant_get_int32(v);
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN))
        value = g_variant_get_boolean(v) ? 1 : 0;
    g_variant_unref(v);
    return value;
}

// A player's figure as a whole number: any program on the bus can claim to
// be a player, and converting a double that no 32-bit integer holds is
// undefined, so such figures saturate and NaN reads as 0.
int32_t Whole(double value) {
    if (std::isnan(value))
        return 0;
    // The bounds are tested before the cast, so 3e9 becomes 2147483647. Between them the fraction
    // is dropped: 215.9 becomes 215.
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(value);
}

void Refresh(GDBusConnection* bus, const std::string& name) {
    // Starting from defaults keeps values of the previous track from surviving where the player
    // now sends none.
    gState = ZepMusicPlayerState();
    GVariant* player = GetAll(bus, name, kPlayer);
    GVariant* root = GetAll(bus, name, kRoot);
    GVariant* metadata = player ? g_variant_lookup_value(player, "Metadata", nullptr) : nullptr;
    gState.trackArtist = Text(metadata, "xesam:artist");
    gState.trackAlbum = Text(metadata, "xesam:album");
    gState.trackTitle = Text(metadata, "xesam:title");
    gState.trackType = Text(metadata, "xesam:genre");
    gState.streamURL = Text(metadata, "xesam:url");
    gState.trackLength = Whole(Number(metadata, "mpris:length") / 1e6);
    // Rounding comes before Whole because that truncates: 0.29 * 100 lies slightly below 29 in
    // floating point and would give 28.
    gState.trackRating = Whole(std::round(Number(metadata, "xesam:userRating") * 100));
    gState.playerPosition = Whole(Number(player, "Position") / 1e6);
    std::string status = Text(player, "PlaybackStatus").c_str();
    // A missing or unknown status reads as "stopped". Without a player Refresh does not run, and
    // this text stays empty instead.
    gState.playerStatus = ZFString(status == "Playing"  ? "playing"
                                   : status == "Paused" ? "paused"
                                                        : "stopped");
    gState.volume = Whole(std::round(Number(player, "Volume") * 100));
    gState.shuffle = Number(player, "Shuffle") != 0;
    std::string loop = Text(player, "LoopStatus").c_str();
    gState.repeatMode = ZFString(loop == "Track" ? "one" : loop == "Playlist" ? "all" : "off");
    gState.version = Text(root, "Identity");
    for (GVariant* v : {metadata, player, root})
        if (v)
            g_variant_unref(v);
}

} // namespace

namespace ZepMusicPlayer {

bool IsRunning() {
    bool running = false;
    WithPlayer([&](GDBusConnection*, const std::string&) { running = true; });
    return running;
}

// The reference leads to the shared snapshot, which a later refresh overwrites, so values to be
// kept must be copied.
const ZepMusicPlayerState& State() {
    time_t now = time(nullptr);
    if (now != gSecond) {
        // Set before the player is asked, so a missing player is not searched for again within the
        // same second unless Invalidate is called.
        gSecond = now;
        gState = ZepMusicPlayerState();
        WithPlayer(Refresh);
    }
    return gState;
}

void Invalidate() {
    gSecond = -1;
}

void Command(const char* method) {
    WithPlayer([&](GDBusConnection* bus, const std::string& name) {
        GVariant* reply =
            g_dbus_connection_call_sync(bus, name.c_str(), kPath, kPlayer, method, nullptr, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, kTimeout, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
    });
    Invalidate();
}

// The offset is relative to the current position; a negative one moves back.
void Seek(int64_t microseconds) {
    WithPlayer([&](GDBusConnection* bus, const std::string& name) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, name.c_str(), kPath, kPlayer, "Seek", g_variant_new("(x)", microseconds), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kTimeout, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
    });
    Invalidate();
}

void SetPosition(int32_t seconds) {
    WithPlayer([&](GDBusConnection* bus, const std::string& name) {
        GVariant* player = GetAll(bus, name, kPlayer);
        GVariant* metadata = player ? g_variant_lookup_value(player, "Metadata", nullptr) : nullptr;
        ZFString track = Text(metadata, "mpris:trackid");
        // Text also accepts plain strings, but GLib requires a valid object path for an "o" value.
        // Without a usable track id no call is made.
        if (!track.empty() && g_variant_is_object_path(track.c_str())) {
            // The seconds are widened before multiplying: 3000 seconds are 3000000000
            // microseconds, more than a signed 32-bit integer holds.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, name.c_str(), kPath, kPlayer, "SetPosition",
                g_variant_new("(ox)", track.c_str(), gint64(seconds) * 1000000), nullptr,
                G_DBUS_CALL_FLAGS_NONE, kTimeout, nullptr, nullptr);
            if (reply)
                g_variant_unref(reply);
        }
        if (metadata)
            g_variant_unref(metadata);
        if (player)
            g_variant_unref(player);
    });
    Invalidate();
}

// The player counts from 0.0 to 1.0: 35 becomes 0.35, and 150 is cut to 1.0.
void SetVolume(int32_t volume) {
    SetProperty("Volume", g_variant_new_double(std::clamp(volume, 0, 100) / 100.0));
}

void SetShuffle(bool shuffle) {
    SetProperty("Shuffle", g_variant_new_boolean(shuffle));
}

// The inverse of the mapping in Refresh; a text other than "one" and "all" turns repeating off.
void SetRepeatMode(const ZFString& mode) {
    std::string m = mode.c_str();
    SetProperty("LoopStatus", g_variant_new_string(m == "one"   ? "Track"
                                                   : m == "all" ? "Playlist"
                                                                : "None"));
}

void SetTrackRating(int32_t) {
    // The standard player interface has no way to rate a track.
}

} // namespace ZepMusicPlayer
