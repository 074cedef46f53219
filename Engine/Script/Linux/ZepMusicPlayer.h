// The music player bridge: the first media player found on the session bus
// (any name under "org.mpris.MediaPlayer2."), controlled and read through
// its standard player interface.
#pragma once

#include <cstdint>

#include "ZFString.h"

struct ZepMusicPlayerState {
    int32_t trackRating = 0; // 0 to 100
    int32_t trackLength = 0; // seconds
    ZFString trackArtist;
    ZFString trackAlbum;
    ZFString trackTitle;
    ZFString trackType;
    ZFString streamURL;
    int32_t playerPosition = 0; // seconds
    ZFString playerStatus;      // "playing", "paused" or "stopped"
    int32_t volume = 0;         // 0 to 100
    bool shuffle = false;
    ZFString repeatMode; // "off", "one" or "all"
    ZFString version;
};

namespace ZepMusicPlayer {
bool IsRunning();
// The player's state, asked again when the clock's second has changed since
// the last time (and the player runs).
const ZepMusicPlayerState& State();
// Forgets the cached state (tests, and after a command).
void Invalidate();

// Commands: "Play", "Pause", "PlayPause", "Previous", "Next", "Stop"; fast
// forward and rewind move ten seconds.
void Command(const char* method);
void Seek(int64_t microseconds);
void SetPosition(int32_t seconds);
void SetVolume(int32_t volume);
void SetShuffle(bool shuffle);
void SetRepeatMode(const ZFString& mode);
void SetTrackRating(int32_t rating);
} // namespace ZepMusicPlayer
