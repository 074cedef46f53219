// The music player functions against a fake media player on the test run's
// session bus, and the reading of state fetches.
#include "FakeMediaPlayer.h"
#include "ZepITunes.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// A paused track, or a stream when the address is a network one.
FakeMediaPlayer::State Track(const char* url) {
    FakeMediaPlayer::State s;
    s.identity = "Fake 3";
    s.status = "Paused";
    s.position = 61500000;
    s.volume = 0.25;
    s.shuffle = true;
    s.loop = "Track";
    s.length = 200 * 1000000LL;
    s.title = "Song";
    s.album = "Radio One";
    s.artists = {"Ann"};
    s.url = url;
    s.rating = 0.6;
    return s;
}

std::string SessionAddress() {
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    std::string text = address ? address : "";
    g_free(address);
    return text;
}

// Waits until the bus no longer lists the fake player's name.
void WaitForPlayerGone() {
    for (int i = 0; i < 500 && ZepITunesIsRunning(); ++i)
        g_usleep(10000);
}

TEST(ITunesTest, StateAndCommandsOfAPlayerOnTheBus) {
    std::string address = SessionAddress();
    if (address.empty())
        GTEST_SKIP() << "no session bus";

    // No player: the status says so and commands send nothing.
    WaitForPlayerGone();
    EXPECT_FALSE(ZepITunesIsRunning());
    EXPECT_EQ(std::string(ZepITunesGetPlayerStatus().c_str()), "iTunes is not running");
    ZFString result("x");
    ZepITunesTell(ZFString("play"), result);
    EXPECT_EQ(std::string(result.c_str()), "iTunes is not running");

    {
        FakeMediaPlayer player(address, "itunestest", Track("file:///music/song.mp3"));
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(ZepITunesIsRunning());
        EXPECT_EQ(std::string(ZepITunesGetTrackTitle().c_str()), "Song");
        EXPECT_EQ(std::string(ZepITunesGetTrackArtist().c_str()), "Ann");
        EXPECT_EQ(std::string(ZepITunesGetPlayerStatus().c_str()), "paused");
        EXPECT_EQ(ZepITunesGetVolume(), 25);
        EXPECT_EQ(ZepITunesGetPlayerPosition(), 61);
        EXPECT_EQ(ZepITunesGetTrackLength(), 200);
        EXPECT_EQ(ZepITunesGetTrackRating(), 60);
        EXPECT_EQ(std::string(ZepITunesGetRepeatMode().c_str()), "one");
        EXPECT_TRUE(ZepITunesGetShuffle());
        EXPECT_EQ(std::string(ZepITunesGetVersion().c_str()), "Fake 3");
        EXPECT_TRUE(ZepITunesGetStreamURL().empty());

        // Two reads within one second fetch once; a command in between makes
        // the second read fetch again. Retried when the clock ticks between.
        bool sameSecond = false;
        for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
            ZepITunesPlay();
            time_t before = time(nullptr);
            int reads = player.trackReads;
            ZepITunesGetTrackTitle();
            ZepITunesGetTrackTitle();
            int once = player.trackReads - reads;
            ZepITunesPause();
            ZepITunesGetTrackTitle();
            int again = player.trackReads - reads;
            if (time(nullptr) != before)
                continue;
            sameSecond = true;
            EXPECT_EQ(once, 1);
            EXPECT_EQ(again, 2);
        }
        EXPECT_TRUE(sameSecond);

        // Repeat modes are taken exactly as written.
        size_t calls = player.Calls().size();
        ZepITunesSetRepeatMode(ZFString("One"));
        EXPECT_EQ(player.Calls().size(), calls);
        ZepITunesSetRepeatMode(ZFString("one"));
        ZepITunesSetShuffle(false);
        ZepITunesSetVolume(40);
        ZepITunesNextTrack();
        ZepITunesBackTrack();
        ZepITunesStop();
        ZepITunesFastForward();
        ZepITunesRewind();
        ZepITunesResume();
        ZepITunesSetPlayerPosition(30);
        ZepITunesSetTrackRating(80); // the bridge cannot rate: nothing is sent
        std::vector<std::string> all = player.Calls();
        std::vector<std::string> tail(all.begin() + long(calls), all.end());
        std::vector<std::string> expected = {"Set LoopStatus", "Set Shuffle",
                                             "Set Volume",     "Next",
                                             "Previous",       "Stop",
                                             "Seek 10000000",  "Seek -10000000",
                                             "Play",           "SetPosition /track/1 30000000"};
        EXPECT_EQ(tail, expected);
        ZepITunesTell(ZFString("quit everything"), result);
        EXPECT_EQ(std::string(result.c_str()).rfind("AppleScript Error:", 0), 0u);
    }
    {
        // A stream: its URL, no artist, the stream type, no length or rating.
        WaitForPlayerGone();
        FakeMediaPlayer player(address, "itunestest", Track("http://radio.example/live"));
        ASSERT_TRUE(player.Ready());
        ZepITunesPlay(); // a fresh fetch on the next read
        EXPECT_EQ(std::string(ZepITunesGetStreamURL().c_str()), "http://radio.example/live");
        EXPECT_TRUE(ZepITunesGetTrackArtist().empty());
        EXPECT_EQ(std::string(ZepITunesGetTrackType().c_str()), "audio stream");
        EXPECT_EQ(ZepITunesGetTrackLength(), 0);
        EXPECT_EQ(ZepITunesGetTrackRating(), 0);
    }
    // The player gone: the status says so, the track fields keep their values.
    WaitForPlayerGone();
    EXPECT_FALSE(ZepITunesIsRunning());
    EXPECT_EQ(std::string(ZepITunesGetPlayerStatus().c_str()), "iTunes is not running");
    EXPECT_EQ(std::string(ZepITunesGetTrackAlbum().c_str()), "Radio One");
}

// How a fetch's result text lands in the cache (no bus: the second given is
// far from now's, so the getters' refresh is what decides).
TEST(ITunesTest, StateResultsAreReadLineByLine) {
    struct Case {
        const char* result;
        const char* type;
    } cases[] = {
        {"playing\n50\n12\n0\nA\nB\nC\n100\n80\nAAC audio file\nall\ntrue\n9", "audio file"},
        {"playing\n50\n12\n0\nA\nB\nC\n100\n80\nAudio CD Track\nall\ntrue\n9", "audio cd track"},
        {"playing\n50\n12\n0\nA\nB\nC\n100\n80\nQuickTime movie file\nall\ntrue\n9",
         "QuickTime movie file"},
        // The error branch: the status alone, the type kept.
        {"stopped", "QuickTime movie file"},
        {"error", "QuickTime movie file"},
        {"AppleScript Error: timed out", "QuickTime movie file"},
        // Missing lines read as empty.
        {"paused\n7", ""},
    };
    for (const Case& c : cases) {
        ZepITunesApplyState(ZFString(c.result), 1);
        // With no player a refresh sets only the status, so the other fields
        // read back as the result left them.
        if (ZepITunesIsRunning())
            GTEST_SKIP() << "a media player runs on this bus";
        EXPECT_EQ(std::string(ZepITunesGetTrackType().c_str()), c.type) << c.result;
    }
}

} // namespace
