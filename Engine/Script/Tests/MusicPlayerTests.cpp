// The iTunes object through the shell's music player functions, installed as
// the shell installs them, against a fake media player on a private session
// bus.
#include "FakeMediaPlayer.h"
#include "ScriptTestSupport.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ZepITunes.h"
#include "ZepShellServices.h"

namespace {

// The player's track, by two artists, playing at half volume.
FakeMediaPlayer::State Track() {
    // Times are in microseconds and the rating is a fraction of one; scripts see 215 and 42
    // seconds and a rating of 80.
    FakeMediaPlayer::State s;
    s.identity = "Fake Player 2.1";
    s.position = 42 * 1000000LL;
    s.loop = "Playlist";
    s.trackId = "/track/7";
    s.length = 215 * 1000000LL;
    s.title = "Song";
    s.album = "Album";
    s.artists = {"Ann", "Bo"};
    s.rating = 0.8;
    return s;
}

// A session bus of the test's own, made before anything asks for the session bus.
class PrivateBus {
public:
    // The daemon prints its address to the pipe once it is started, so reading up to the newline
    // also waits for it. If it cannot be spawned, the address stays empty and the environment is
    // left alone.
    PrivateBus() {
        const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1",
                               nullptr};
        gint out = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                      G_SPAWN_SEARCH_PATH, nullptr, nullptr, &fPid, nullptr, &out,
                                      nullptr, nullptr))
            return;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n')
            address += c;
        close(out);
        // Replaces an inherited address too, so that the code under test finds this bus and not
        // the user's own.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateBus() {
        // Zero means that no daemon was started; kill() with 0 would signal the test's own process
        // group.
        if (fPid > 0) {
            kill(fPid, SIGTERM);
            waitpid(fPid, nullptr, 0);
            g_spawn_close_pid(fPid);
        }
    }
    std::string address;

private:
    GPid fPid = 0;
};

// One bus serves the whole suite: it is made before the first test and ended after the last.
class MusicPlayerTest : public ScriptTest {
protected:
    static void SetUpTestSuite() { bus = new PrivateBus; }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    static PrivateBus* bus;
};
PrivateBus* MusicPlayerTest::bus = nullptr;

TEST_F(MusicPlayerTest, NoPlayerThenAFakeOne) {
    // An empty address means that the daemon did not start, and nothing below could work.
    ASSERT_FALSE(bus->address.empty());
    // Without the shell's functions no player runs.
    ZepSetITunesHooks(nullptr);
    // Without a player, commands and assignments are dropped without an error: the volume reads 0
    // after 5 was assigned.
    EXPECT_EQ(EvalToString("iTunes.play(); iTunes.volume = 5;"
                           " [iTunes.running, iTunes.playerStatus, iTunes.volume].join('|')"),
              "false|iTunes is not running|0");
    // With the functions installed but no player on the bus yet, the object still reports that
    // nothing is running.
    ZepInstallITunes();
    EXPECT_EQ(EvalToString("iTunes.running + ':' + iTunes.trackTitle + ':' + iTunes.volume + ':' +"
                           " iTunes.playerStatus"),
              "false::0:iTunes is not running");
    FakeMediaPlayer player(bus->address, "fakeplayer", Track());
    ASSERT_TRUE(player.Ready());
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"iTunes.running", "true"},
        {"[iTunes.trackTitle, iTunes.trackAlbum, iTunes.trackArtist, iTunes.trackLength,"
         " iTunes.trackRating, iTunes.playerPosition, iTunes.playerStatus, iTunes.volume,"
         " iTunes.shuffle, iTunes.repeatMode, iTunes.version].join('|')",
         "Song|Album|Ann, Bo|215|80|42|playing|50|false|all|Fake Player 2.1"},
        {"iTunes.volume = 30; iTunes.shuffle = 1; iTunes.repeatMode = 'one';"
         " iTunes.volume + ':' + iTunes.random + ':' + iTunes.repeatMode",
         "30:true:one"},
        {"iTunes.play(); iTunes.pause(1); iTunes.playPause(); iTunes.nextTrack();"
         " iTunes.backTrack(); iTunes.stop(); iTunes.resume(); iTunes.fastForward();"
         " iTunes.rewind(); iTunes.playerPosition = 100; 'ok'",
         "ok"},
    };
    // The cases share one player and run in order, as the first full read expects the volume of 50
    // that the next case changes to 30.
    for (const Case& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
    // The log covers all cases in order. The reads leave no entry, resume() shows up as a second
    // Play, and the skips are ten seconds either way, 10000000 microseconds. Position 100 becomes
    // 100000000, sent with the track's id.
    std::vector<std::string> expected = {"Set Volume",
                                         "Set Shuffle",
                                         "Set LoopStatus",
                                         "Play",
                                         "Pause",
                                         "PlayPause",
                                         "Next",
                                         "Previous",
                                         "Stop",
                                         "Play",
                                         "Seek 10000000",
                                         "Seek -10000000",
                                         "SetPosition /track/7 100000000"};
    EXPECT_EQ(player.Calls(), expected);
    // Figures no whole number holds saturate rather than wrap (a command
    // makes the next read fetch again).
    player.Change([](FakeMediaPlayer::State& s) { s.volume = 1e300; });
    // Scripts see the volume times 100, far beyond 32 bits here, so it stops at the largest 32-bit
    // integer; the negative case below stops at the smallest.
    EXPECT_EQ(EvalToString("iTunes.stop(); iTunes.volume"), "2147483647");
    player.Change([](FakeMediaPlayer::State& s) { s.volume = -1e300; });
    EXPECT_EQ(EvalToString("iTunes.stop(); iTunes.volume"), "-2147483648");
    // Takes the shell's functions out again, so that they do not outlast this test.
    ZepSetITunesHooks(nullptr);
}

} // namespace
