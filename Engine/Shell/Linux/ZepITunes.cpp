/*
 * Controls a media player on the session bus and answers questions about it from a text cache. A
 * control function builds a command string, ZepITunesTell finds the player, and Send turns the
 * string into a method call or property change. A getter first runs ZepITunesRefreshState, in
 * which ReadState packs the player's properties into thirteen lines and ZepITunesApplyState splits
 * them into gCache; within one second the cache is reused. Sending a command resets
 * gRefreshSecond, so the next getter fetches anew. The bus calls are synchronous and block the
 * caller.
 */
#include "ZepITunes.h"

#include "ZepShellServices.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The values stay text, as the state fetch delivers them; numbers are parsed when a getter asks.
// The stream address has no line of its own in the fetch and is taken from the artist's line.
struct Cache {
    ZFString status, volume, position, stream, artist, album, title, length, rating, type, repeat,
        shuffle, version, streamURL;
};
Cache gCache;
// The clock second of the last fetch; 0 matches no current time and so forces a new one.
time_t gRefreshSecond = 0;

// Text without a leading number gives 0, so an empty cache field and the "none" of a stream both
// read as 0.
long Leading(const ZFString& text) {
    return atol(text.c_str());
}

bool ParseLong(const std::string& text, long& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "50" passes, "50%" does not. A figure too large for a long
    // saturates in strtol, and the callers here clamp it.
    return end && *end == '\0';
}

// ---- the player on the session bus: the first name under
// "org.mpris.MediaPlayer2.", driven through its standard player interface.

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
// Milliseconds for one call. A refresh makes up to four calls in a row (two name lists, two
// property reads), so a stalled bus or player can hold the caller for several times this long.
constexpr int kTimeout = 2000;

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
    // The name points into the reply, so it is copied into the result before the reply is
    // released. The test on the result comes first and ends the loop at the first match.
    while (found.empty() && g_variant_iter_loop(names, "&s", &name))
        if (g_str_has_prefix(name, kPrefix))
            found = name;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

// Runs fn(bus, player name) when a player is there; false when none is.
template <class F> bool WithPlayer(F fn) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    // The player is looked up anew for each use, so one that quit or was replaced since the last
    // call is noticed. True means that a player was found, not that fn succeeded.
    std::string name = FindPlayer(bus);
    if (!name.empty())
        fn(bus, name);
    // This drops only our reference to the shared connection; fn must not keep the pointer.
    g_object_unref(bus);
    return !name.empty();
}

// Returns the property dictionary, which the caller must unref, or null when the call fails or
// times out.
GVariant* GetAll(GDBusConnection* bus, const std::string& name, const char* interface) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name.c_str(), kPath, "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", interface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
        kTimeout, nullptr, nullptr);
    if (!reply)
        return nullptr;
    // The child holds its own reference, so the reply around it can go.
    GVariant* dict = g_variant_get_child_value(reply, 0);
    g_variant_unref(reply);
    return dict;
}

// A floating parameters value is consumed by the call, so callers do not unref it; null stands for
// a method without arguments. Errors are dropped.
void Call(GDBusConnection* bus, const std::string& name, const char* method, GVariant* parameters) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, name.c_str(), kPath, kPlayer, method, parameters, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, kTimeout, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
}

void SetProperty(GDBusConnection* bus, const std::string& name, const char* property,
                 GVariant* value) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, name.c_str(), kPath, "org.freedesktop.DBus.Properties",
                                    "Set", g_variant_new("(ssv)", kPlayer, property, value),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kTimeout, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
}

std::string Text(GVariant* dict, const char* key) {
    std::string text;
    // No type is asked for, since players differ in what they send; the checks below decide. A
    // null dictionary, a missing key or another type gives empty text, which lets ReadState pass
    // on lookups that failed.
    GVariant* v = dict ? g_variant_lookup_value(dict, key, nullptr) : nullptr;
    if (!v)
        return text;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)) {
        text = g_variant_get_string(v, nullptr);
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
        // Several artists read as one text.
        gsize n = 0;
        // Only the array is allocated here; the strings belong to v, so they are joined before v
        // is released. Two artists A and B read as "A, B".
        const gchar** items = g_variant_get_strv(v, &n);
        for (gsize i = 0; i < n; ++i)
            text += (i ? ", " : "") + std::string(items[i]);
        g_free(items);
    }
    g_variant_unref(v);
    return text;
}

// Accepts the numeric types a player may use for the same figure, and booleans as 1 or 0 so that
// Shuffle can be read this way too. A missing or other value is 0.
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
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    // The cast drops the fraction, so 83.9 becomes 83; callers that want the nearest number round
    // first.
    return int32_t(value);
}

// The player's state in the thirteen lines of the state fetch, or "error"
// when its properties cannot be read.
std::string ReadState(GDBusConnection* bus, const std::string& name) {
    GVariant* player = GetAll(bus, name, kPlayer);
    if (!player)
        return "error";
    // This may be null, as may the metadata; the line for the player's name or those for the track
    // are then empty or 0.
    GVariant* root = GetAll(bus, name, kRoot);
    GVariant* metadata = g_variant_lookup_value(player, "Metadata", nullptr);
    std::string status = Text(player, "PlaybackStatus");
    std::string loop = Text(player, "LoopStatus");
    std::string url = Text(metadata, "xesam:url");
    // A track the player reads from the network rather than from a file.
    bool stream =
        !url.empty() && url.compare(0, 7, "file://") != 0 && url.find("://") != std::string::npos;
    // The order of these lines is the order of the field table in ZepITunesApplyState, and both
    // branches below must add six lines to keep the later ones in place. Volume is a fraction and
    // is rounded, because 0.29 * 100 comes out just under 29 and would be cut to 28. Position is
    // in microseconds: 83500000 gives 83 seconds.
    std::vector<std::string> lines = {
        status == "Playing"  ? "playing"
        : status == "Paused" ? "paused"
                             : "stopped",
        std::to_string(Whole(std::round(Number(player, "Volume") * 100))),
        std::to_string(Whole(Number(player, "Position") / 1e6)), stream ? "1" : "0"};
    if (stream) {
        // The address takes the artist's place; ZepITunesApplyState moves it to its own field.
        // Length and rating have no figure for a stream.
        lines.insert(lines.end(), {url, Text(metadata, "xesam:album"),
                                   Text(metadata, "xesam:title"), "none", "none", "audio stream"});
    } else {
        lines.insert(lines.end(),
                     {Text(metadata, "xesam:artist"), Text(metadata, "xesam:album"),
                      Text(metadata, "xesam:title"),
                      std::to_string(Whole(Number(metadata, "mpris:length") / 1e6)),
                      std::to_string(Whole(std::round(Number(metadata, "xesam:userRating") * 100))),
                      Text(metadata, "xesam:genre")});
    }
    lines.insert(lines.end(),
                 {loop == "Track"      ? "one"
                  : loop == "Playlist" ? "all"
                                       : "off",
                  Number(player, "Shuffle") != 0 ? "true" : "false", Text(root, "Identity")});
    // Each is a reference of its own, so the order of release does not matter.
    for (GVariant* v : {metadata, player, root})
        if (v)
            g_variant_unref(v);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i ? "\n" : "") + lines[i];
    return joined;
}

// The state fetch, in the thirteen lines the cache is read from.
ZFString FetchState() {
    // Stays "error" when the player disappeared between the check in ZepITunesRefreshState and
    // this call.
    std::string state = "error";
    WithPlayer(
        [&](GDBusConnection* bus, const std::string& name) { state = ReadState(bus, name); });
    return ZFString(state.c_str());
}

// Sends one command of the player's scripting, translated onto the player
// interface; false for a command the player does not take.
bool Send(GDBusConnection* bus, const std::string& name, const std::string& c) {
    struct Plain {
        const char* command;
        const char* method;
    };
    static const Plain kPlain[] = {{"play", "Play"},
                                   {"pause", "Pause"},
                                   {"playpause", "PlayPause"},
                                   {"back track", "Previous"},
                                   {"next track", "Next"},
                                   {"resume", "Play"},
                                   {"stop", "Stop"}};
    for (const Plain& p : kPlain) {
        if (c == p.command) {
            Call(bus, name, p.method, nullptr);
            return true;
        }
    }
    // Matches a command that starts with the prefix and leaves its argument in rest. A known
    // prefix with a bad argument, such as a shuffle value of "maybe", falls through the other
    // tests and ends as not understood.
    auto after = [&](const char* prefix, std::string& rest) {
        std::string p = prefix;
        if (c.compare(0, p.size(), p) != 0)
            return false;
        rest = c.substr(p.size());
        return true;
    };
    std::string rest;
    long number = 0;
    if (c == "fast forward" || c == "rewind") {
        // Seek takes a relative offset in microseconds, so rewind sends -10000000.
        Call(bus, name, "Seek", g_variant_new("(x)", gint64(c == "rewind" ? -10 : 10) * 1000000));
    } else if (after("set song repeat of current playlist to ", rest) &&
               (rest == "off" || rest == "one" || rest == "all")) {
        SetProperty(bus, name, "LoopStatus",
                    g_variant_new_string(rest == "one"   ? "Track"
                                         : rest == "all" ? "Playlist"
                                                         : "None"));
    } else if (after("set shuffle of current playlist to ", rest) &&
               (rest == "true" || rest == "false")) {
        SetProperty(bus, name, "Shuffle", g_variant_new_boolean(rest == "true"));
    } else if (after("set sound volume to ", rest) && ParseLong(rest, number)) {
        // The player takes 0 to 100 as its whole range.
        SetProperty(bus, name, "Volume",
                    g_variant_new_double(double(std::clamp(number, 0L, 100L)) / 100.0));
    } else if (after("set the rating of current track to ", rest) && ParseLong(rest, number)) {
        // The standard player interface has no way to rate a track.
    } else if (after("set the player position to ", rest) && ParseLong(rest, number)) {
        // SetPosition needs the id of the current track, so that is read first. The id is checked
        // because some players send it as a plain string, and building an "o" value from a
        // malformed path is an error in GLib.
        GVariant* player = GetAll(bus, name, kPlayer);
        GVariant* metadata = player ? g_variant_lookup_value(player, "Metadata", nullptr) : nullptr;
        std::string track = Text(metadata, "mpris:trackid");
        if (!track.empty() && g_variant_is_object_path(track.c_str()))
            Call(bus, name, "SetPosition",
                 g_variant_new("(ox)", track.c_str(),
                               gint64(std::clamp(number, 0L, long(INT32_MAX))) * 1000000));
        for (GVariant* v : {metadata, player})
            if (v)
                g_variant_unref(v);
    } else {
        return false;
    }
    return true;
}

// For the control functions below, which report no outcome; the result text is discarded.
void Command(const char* command) {
    ZFString result;
    ZepITunesTell(ZFString(command), result);
}

} // namespace

bool ZepITunesIsRunning() {
    return WithPlayer([](GDBusConnection*, const std::string&) {});
}

void ZepITunesTell(const ZFString& command, ZFString& result) {
    // The command may change the player's state, so the cache must not answer the next getter,
    // even within the same second.
    gRefreshSecond = 0;
    // This answer stands unless a player is found and the function below replaces it: with empty
    // text for a command that was understood, else with the error text.
    result = kZepITunesNotRunning;
    std::string c = command.c_str();
    WithPlayer([&](GDBusConnection* bus, const std::string& name) {
        result = Send(bus, name, c)
                     ? ZFString()
                     : ZFString("AppleScript Error: the player does not understand the command");
    });
}

void ZepITunesPlay() {
    Command("play");
}
void ZepITunesPause() {
    Command("pause");
}
void ZepITunesPlayPause() {
    Command("playpause");
}
void ZepITunesBackTrack() {
    Command("back track");
}
void ZepITunesNextTrack() {
    Command("next track");
}
void ZepITunesFastForward() {
    Command("fast forward");
}
void ZepITunesRewind() {
    Command("rewind");
}
void ZepITunesResume() {
    Command("resume");
}
void ZepITunesStop() {
    Command("stop");
}

void ZepITunesSetRepeatMode(const ZFString& mode) {
    // Other modes are dropped here and send nothing.
    if (mode == "off" || mode == "one" || mode == "all")
        Command(
            ZFString().format("set song repeat of current playlist to %s", mode.c_str()).c_str());
}

void ZepITunesSetShuffle(bool shuffle) {
    Command(ZFString()
                .format("set shuffle of current playlist to %s", shuffle ? "true" : "false")
                .c_str());
}

void ZepITunesSetVolume(long volume) {
    Command(ZFString().format("set sound volume to %ld", volume).c_str());
}

void ZepITunesSetTrackRating(long rating) {
    // A stream has no rating to set. The test uses the cached flag, as last fetched.
    if (!(gCache.stream == "1"))
        Command(ZFString().format("set the rating of current track to %ld", rating).c_str());
}

void ZepITunesSetPlayerPosition(long seconds) {
    Command(ZFString().format("set the player position to %ld", seconds).c_str());
}

// Takes three kinds of text: an error, which sets only the status to "unknown"; a single line,
// which is the status alone; and the full state. In the first two cases the other fields keep
// their last values and the time of the fetch is not recorded here.
void ZepITunesApplyState(const ZFString& result, time_t second) {
    std::string text = result.c_str();
    if (text == "error" || text.compare(0, 17, "AppleScript Error") == 0) {
        gCache.status = "unknown";
        return;
    }
    if (text.find('\n') == std::string::npos) {
        gCache.status = result;
        return;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        // The last piece has no newline after it and runs to the end of the text; "a\nb" gives "a"
        // and "b".
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Short input is padded with empty lines and surplus lines are dropped, so the loop below can
    // index all thirteen.
    lines.resize(13);
    ZFString* fields[] = {&gCache.status, &gCache.volume, &gCache.position, &gCache.stream,
                          &gCache.artist, &gCache.album,  &gCache.title,    &gCache.length,
                          &gCache.rating, &gCache.type,   &gCache.repeat,   &gCache.shuffle,
                          &gCache.version};
    for (size_t i = 0; i < 13; ++i)
        *fields[i] = ZFString(lines[i].c_str());
    // Undoes the packing in ReadState: the address moves out of the artist field, which a stream
    // leaves empty.
    if (gCache.stream == "1") {
        gCache.streamURL = gCache.artist;
        gCache.artist.clear();
        gCache.type = "audio stream";
    } else {
        gCache.streamURL.clear();
    }
    // Reduces type names to a few fixed ones, so "MPEG audio file" becomes "audio file".
    if (gCache.type == "Audio CD Track")
        gCache.type = "audio cd track";
    else if (gCache.type.contains("audio file"))
        gCache.type = "audio file";
    gRefreshSecond = second;
}

void ZepITunesRefreshState() {
    // Asked before the cache is consulted, so a player that quit shows at once in the status; the
    // remaining fields keep their last values.
    if (!ZepITunesIsRunning()) {
        gCache.status = kZepITunesNotRunning;
        return;
    }
    time_t now = time(nullptr);
    if (now == gRefreshSecond)
        return;
    gRefreshSecond = now;
    ZepITunesApplyState(FetchState(), now);
    // ZepITunesApplyState does not record the time for an error or a single line; setting it here
    // keeps a failing fetch from being repeated by each getter in the same second.
    gRefreshSecond = now;
}

// Like the getters below, this refreshes first, so reading several values in the same second costs
// one state fetch plus a player lookup for each call.
ZFString ZepITunesGetPlayerStatus() {
    ZepITunesRefreshState();
    return gCache.status;
}
long ZepITunesGetVolume() {
    ZepITunesRefreshState();
    return Leading(gCache.volume);
}
long ZepITunesGetPlayerPosition() {
    ZepITunesRefreshState();
    return Leading(gCache.position);
}
// In whole seconds, and 0 for a stream, whose cached text is "none".
long ZepITunesGetTrackLength() {
    ZepITunesRefreshState();
    return Leading(gCache.length);
}
long ZepITunesGetTrackRating() {
    ZepITunesRefreshState();
    return Leading(gCache.rating);
}
ZFString ZepITunesGetTrackArtist() {
    ZepITunesRefreshState();
    return gCache.artist;
}
ZFString ZepITunesGetTrackAlbum() {
    ZepITunesRefreshState();
    return gCache.album;
}
ZFString ZepITunesGetTrackTitle() {
    ZepITunesRefreshState();
    return gCache.title;
}
ZFString ZepITunesGetTrackType() {
    ZepITunesRefreshState();
    return gCache.type;
}
// Empty for a track that is not a stream.
ZFString ZepITunesGetStreamURL() {
    ZepITunesRefreshState();
    return gCache.streamURL;
}
ZFString ZepITunesGetRepeatMode() {
    ZepITunesRefreshState();
    return gCache.repeat;
}
bool ZepITunesGetShuffle() {
    ZepITunesRefreshState();
    return gCache.shuffle == "true";
}
ZFString ZepITunesGetVersion() {
    ZepITunesRefreshState();
    return gCache.version;
}

void ZepInstallITunes() {
    // Static, because only its address is handed over and the hooks are used after this function
    // returns.
    static const ZepITunesHooks kHooks = {
        .isRunning = &ZepITunesIsRunning,
        .play = &ZepITunesPlay,
        .pause = &ZepITunesPause,
        .playPause = &ZepITunesPlayPause,
        .backTrack = &ZepITunesBackTrack,
        .nextTrack = &ZepITunesNextTrack,
        .fastForward = &ZepITunesFastForward,
        .rewind = &ZepITunesRewind,
        .resume = &ZepITunesResume,
        .stop = &ZepITunesStop,
        .setRepeatMode = &ZepITunesSetRepeatMode,
        .setShuffle = &ZepITunesSetShuffle,
        .setVolume = &ZepITunesSetVolume,
        .setTrackRating = &ZepITunesSetTrackRating,
        .setPlayerPosition = &ZepITunesSetPlayerPosition,
        .getPlayerStatus = &ZepITunesGetPlayerStatus,
        .getVolume = &ZepITunesGetVolume,
        .getPlayerPosition = &ZepITunesGetPlayerPosition,
        .getTrackLength = &ZepITunesGetTrackLength,
        .getTrackRating = &ZepITunesGetTrackRating,
        .getTrackArtist = &ZepITunesGetTrackArtist,
        .getTrackAlbum = &ZepITunesGetTrackAlbum,
        .getTrackTitle = &ZepITunesGetTrackTitle,
        .getTrackType = &ZepITunesGetTrackType,
        .getStreamURL = &ZepITunesGetStreamURL,
        .getRepeatMode = &ZepITunesGetRepeatMode,
        .getShuffle = &ZepITunesGetShuffle,
        .getVersion = &ZepITunesGetVersion,
    };
    ZepSetITunesHooks(&kHooks);
}
