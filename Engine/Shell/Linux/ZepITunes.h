// The music player, as widgets see it: commands sent to the player and its
// state read through one refresh a second into process-wide cached texts.
//
// The player here is the first media player on the session bus, driven
// through its standard player interface; the command texts are those the
// player's scripting takes, translated onto that interface, and the state
// comes back as the thirteen lines of the state fetch (status, volume,
// position, stream flag, artist or stream URL, album or stream name, title,
// length, rating, kind, repeat mode, shuffle, version). The script object
// iTunes reaches the player only through these functions.
#pragma once

#include "ZFString.h"
#include "ZepShellServices.h" // kZepITunesNotRunning, the status text while no player runs

#include <ctime>

bool ZepITunesIsRunning();
// Runs one command; the result is empty when it was sent, the not-running
// text, or an "AppleScript Error:" text for a command the player does not
// take. The next getter fetches fresh state.
void ZepITunesTell(const ZFString& command, ZFString& result);

void ZepITunesPlay();
void ZepITunesPause();
void ZepITunesPlayPause();
void ZepITunesBackTrack();
void ZepITunesNextTrack();
void ZepITunesFastForward();
void ZepITunesRewind();
void ZepITunesResume();
void ZepITunesStop();
// Only "off", "one" or "all" (case matters); anything else sends nothing.
void ZepITunesSetRepeatMode(const ZFString& mode);
void ZepITunesSetShuffle(bool shuffle);
void ZepITunesSetVolume(long volume);
// Sends nothing while a stream plays (by the cached state).
void ZepITunesSetTrackRating(long rating);
void ZepITunesSetPlayerPosition(long seconds);

// Fetches the player's state at most once a wall-clock second.
void ZepITunesRefreshState();
// Puts a state fetch's result into the cached values: "error" or an
// "AppleScript Error" text make the status "unknown", a single line is the
// status alone, else the thirteen lines.
void ZepITunesApplyState(const ZFString& result, time_t second);

// Each getter refreshes first, then answers from the cache; the numbers are
// the leading integer of the cached text (0 for "none" or nothing).
ZFString ZepITunesGetPlayerStatus();
long ZepITunesGetVolume();
long ZepITunesGetPlayerPosition();
long ZepITunesGetTrackLength();
long ZepITunesGetTrackRating();
ZFString ZepITunesGetTrackArtist();
ZFString ZepITunesGetTrackAlbum();
ZFString ZepITunesGetTrackTitle();
ZFString ZepITunesGetTrackType();
ZFString ZepITunesGetStreamURL();
ZFString ZepITunesGetRepeatMode();
bool ZepITunesGetShuffle();
ZFString ZepITunesGetVersion();

// Makes the script object iTunes call the functions above.
void ZepInstallITunes();
