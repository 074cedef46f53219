#include "ZepITunes.h"

#include "ZepMusicPlayer.h"

#include <cstdlib>
#include <string>
#include <vector>

const char* const kZepITunesNotRunning = "iTunes is not running";

namespace {

struct Cache {
    ZFString status, volume, position, stream, artist, album, title, length, rating, type, repeat,
        shuffle, version, streamURL;
};
Cache gCache;
time_t gRefreshSecond = 0;

long Leading(const ZFString& text) {
    return atol(text.c_str());
}

bool ParseLong(const std::string& text, long& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = strtol(text.c_str(), &end, 10);
    return end && *end == '\0';
}

// The state fetch, in the thirteen lines the cache is read from.
ZFString FetchState() {
    if (!ZepMusicPlayer::IsRunning())
        return ZFString("error");
    ZepMusicPlayer::Invalidate();
    const ZepMusicPlayerState& s = ZepMusicPlayer::State();
    std::string url = s.streamURL.c_str();
    // A track the player reads from the network rather than from a file.
    bool stream =
        !url.empty() && url.compare(0, 7, "file://") != 0 && url.find("://") != std::string::npos;
    std::vector<std::string> lines = {s.playerStatus.c_str(), std::to_string(s.volume),
                                      std::to_string(s.playerPosition), stream ? "1" : "0"};
    if (stream) {
        lines.insert(lines.end(), {url, s.trackAlbum.c_str(), s.trackTitle.c_str(), "none", "none",
                                   "audio stream"});
    } else {
        lines.insert(lines.end(), {s.trackArtist.c_str(), s.trackAlbum.c_str(),
                                   s.trackTitle.c_str(), std::to_string(s.trackLength),
                                   std::to_string(s.trackRating), s.trackType.c_str()});
    }
    lines.insert(lines.end(),
                 {s.repeatMode.c_str(), s.shuffle ? "true" : "false", s.version.c_str()});
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i ? "\n" : "") + lines[i];
    return ZFString(joined.c_str());
}

void Command(const char* command) {
    ZFString result;
    ZepITunesTell(ZFString(command), result);
}

} // namespace

bool ZepITunesIsRunning() {
    return ZepMusicPlayer::IsRunning();
}

void ZepITunesTell(const ZFString& command, ZFString& result) {
    gRefreshSecond = 0;
    if (!ZepITunesIsRunning()) {
        result = kZepITunesNotRunning;
        return;
    }
    result.clear();
    std::string c = command.c_str();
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
            ZepMusicPlayer::Command(p.method);
            return;
        }
    }
    auto after = [&](const char* prefix, std::string& rest) {
        std::string p = prefix;
        if (c.compare(0, p.size(), p) != 0)
            return false;
        rest = c.substr(p.size());
        return true;
    };
    std::string rest;
    long number = 0;
    if (c == "fast forward") {
        ZepMusicPlayer::Seek(10 * 1000000LL);
    } else if (c == "rewind") {
        ZepMusicPlayer::Seek(-10 * 1000000LL);
    } else if (after("set song repeat of current playlist to ", rest) &&
               (rest == "off" || rest == "one" || rest == "all")) {
        ZepMusicPlayer::SetRepeatMode(ZFString(rest.c_str()));
    } else if (after("set shuffle of current playlist to ", rest) &&
               (rest == "true" || rest == "false")) {
        ZepMusicPlayer::SetShuffle(rest == "true");
    } else if (after("set sound volume to ", rest) && ParseLong(rest, number)) {
        ZepMusicPlayer::SetVolume(int32_t(number < INT32_MIN   ? INT32_MIN
                                          : number > INT32_MAX ? INT32_MAX
                                                               : number));
    } else if (after("set the rating of current track to ", rest) && ParseLong(rest, number)) {
        ZepMusicPlayer::SetTrackRating(int32_t(number < 0 ? 0 : number > 100 ? 100 : number));
    } else if (after("set the player position to ", rest) && ParseLong(rest, number)) {
        ZepMusicPlayer::SetPosition(int32_t(number < 0           ? 0
                                            : number > INT32_MAX ? INT32_MAX
                                                                 : number));
    } else {
        result = ZFString("AppleScript Error: the player does not understand the command");
    }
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
    if (!(gCache.stream == "1"))
        Command(ZFString().format("set the rating of current track to %ld", rating).c_str());
}

void ZepITunesSetPlayerPosition(long seconds) {
    Command(ZFString().format("set the player position to %ld", seconds).c_str());
}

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
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    lines.resize(13);
    ZFString* fields[] = {&gCache.status, &gCache.volume, &gCache.position, &gCache.stream,
                          &gCache.artist, &gCache.album,  &gCache.title,    &gCache.length,
                          &gCache.rating, &gCache.type,   &gCache.repeat,   &gCache.shuffle,
                          &gCache.version};
    for (size_t i = 0; i < 13; ++i)
        *fields[i] = ZFString(lines[i].c_str());
    if (gCache.stream == "1") {
        gCache.streamURL = gCache.artist;
        gCache.artist.clear();
        gCache.type = "audio stream";
    } else {
        gCache.streamURL.clear();
    }
    if (gCache.type == "Audio CD Track")
        gCache.type = "audio cd track";
    else if (gCache.type.contains("audio file"))
        gCache.type = "audio file";
    gRefreshSecond = second;
}

void ZepITunesRefreshState() {
    if (!ZepITunesIsRunning()) {
        gCache.status = kZepITunesNotRunning;
        return;
    }
    time_t now = time(nullptr);
    if (now == gRefreshSecond)
        return;
    gRefreshSecond = now;
    ZepITunesApplyState(FetchState(), now);
    gRefreshSecond = now;
}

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
