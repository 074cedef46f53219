// The music player functions against a fake media player on the test run's
// session bus, and the reading of state fetches.
#include "BusObjects.h"
#include "ThreadLoop.h"
#include "ZepITunes.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char kIntrospection[] = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <property name="Identity" type="s" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Play"/><method name="Pause"/><method name="PlayPause"/>
    <method name="Next"/><method name="Previous"/><method name="Stop"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
  </interface>
</node>)";

// A player answering from its own thread; it records the calls and counts
// the times its track was read.
class FakePlayer {
public:
    FakePlayer(const std::string& address, const char* url)
        : fAddress(address), fURL(url), fLoop([this] { Start(); }, [this] { fBus.Close(); }) {}
    bool Ready() const { return fReady; }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fCalls;
    }
    std::atomic<int> trackReads{0};

private:
    void Record(const std::string& call) {
        std::lock_guard<std::mutex> lock(fMutex);
        fCalls.push_back(call);
    }
    static void Method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                       gpointer data) {
        static_cast<FakePlayer*>(data)->Record(method);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* Get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<FakePlayer*>(data);
        std::string p = property;
        if (p == "Identity")
            return g_variant_new_string("Fake 3");
        if (p == "PlaybackStatus")
            return g_variant_new_string("Paused");
        if (p == "Position")
            return g_variant_new_int64(61500000);
        if (p == "Volume")
            return g_variant_new_double(0.25);
        if (p == "Shuffle")
            return g_variant_new_boolean(TRUE);
        if (p == "LoopStatus")
            return g_variant_new_string("Track");
        ++self->trackReads;
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        const gchar* artists[] = {"Ann", nullptr};
        g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(200 * 1000000LL));
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string("Song"));
        g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string("Radio One"));
        g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
        g_variant_builder_add(&b, "{sv}", "xesam:url", g_variant_new_string(self->fURL.c_str()));
        g_variant_builder_add(&b, "{sv}", "xesam:userRating", g_variant_new_double(0.6));
        return g_variant_builder_end(&b);
    }
    static gboolean Set(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* property, GVariant*, GError**, gpointer data) {
        static_cast<FakePlayer*>(data)->Record(std::string("Set ") + property);
        return TRUE;
    }
    void Start() {
        static const GDBusInterfaceVTable vtable = {Method, Get, Set, {}};
        if (!fBus.Open(fAddress, kIntrospection))
            return;
        for (GDBusInterfaceInfo** i = fBus.Interfaces(); *i; ++i)
            fBus.Register("/org/mpris/MediaPlayer2", *i, &vtable, this);
        fReady = fBus.ClaimName("org.mpris.MediaPlayer2.itunestest");
    }

    std::string fAddress;
    std::string fURL;
    std::mutex fMutex;
    bool fReady = false;
    std::vector<std::string> fCalls;
    BusObjects fBus;
    ThreadLoop fLoop; // last
};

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
        FakePlayer player(address, "file:///music/song.mp3");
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
        std::vector<std::string> all = player.Calls();
        std::vector<std::string> tail(all.begin() + long(calls), all.end());
        std::vector<std::string> expected = {"Set LoopStatus", "Set Shuffle", "Set Volume", "Next",
                                             "Previous",       "Stop",        "Seek"};
        EXPECT_EQ(tail, expected);
        ZepITunesTell(ZFString("quit everything"), result);
        EXPECT_EQ(std::string(result.c_str()).rfind("AppleScript Error:", 0), 0u);
    }
    {
        // A stream: its URL, no artist, the stream type, no length or rating.
        WaitForPlayerGone();
        FakePlayer player(address, "http://radio.example/live");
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
