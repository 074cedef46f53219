// The iTunes object against a fake media player on a private session bus.
#include "BusObjects.h"
#include "ScriptTestSupport.h"
#include "ThreadLoop.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ZepMusicPlayer.h"

namespace {

const char kIntrospection[] = R"(<node>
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

// A player that answers from its own thread, recording every call.
class FakePlayer {
public:
    explicit FakePlayer(const std::string& address)
        : fAddress(address), fLoop([this] { Start(); }, [this] { fBus.Close(); }) {}
    bool Ready() const { return fReady == 1; }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fCalls;
    }

    std::atomic<double> volume{0.5};
    std::atomic<bool> shuffle{false};
    std::string loop = "Playlist";
    std::string status = "Playing";

private:
    void Record(const std::string& call) {
        std::lock_guard<std::mutex> lock(fMutex);
        fCalls.push_back(call);
    }

    static void Method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
        auto* self = static_cast<FakePlayer*>(data);
        std::string call = method;
        if (call == "Seek") {
            gint64 offset = 0;
            g_variant_get(parameters, "(x)", &offset);
            call += " " + std::to_string(offset);
        } else if (call == "SetPosition") {
            const gchar* track = nullptr;
            gint64 position = 0;
            g_variant_get(parameters, "(&ox)", &track, &position);
            call += std::string(" ") + track + " " + std::to_string(position);
        }
        self->Record(call);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* Get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<FakePlayer*>(data);
        std::string p = property;
        if (p == "Identity")
            return g_variant_new_string("Fake Player 2.1");
        if (p == "PlaybackStatus")
            return g_variant_new_string(self->status.c_str());
        if (p == "Position")
            return g_variant_new_int64(42 * 1000000LL);
        if (p == "Volume")
            return g_variant_new_double(self->volume);
        if (p == "Shuffle")
            return g_variant_new_boolean(self->shuffle);
        if (p == "LoopStatus")
            return g_variant_new_string(self->loop.c_str());
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        const gchar* artists[] = {"Ann", "Bo", nullptr};
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path("/track/7"));
        g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(215 * 1000000LL));
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string("Song"));
        g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string("Album"));
        g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
        g_variant_builder_add(&b, "{sv}", "xesam:userRating", g_variant_new_double(0.8));
        return g_variant_builder_end(&b);
    }

    static gboolean Set(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* property, GVariant* value, GError**, gpointer data) {
        auto* self = static_cast<FakePlayer*>(data);
        std::string p = property;
        if (p == "Volume")
            self->volume = g_variant_get_double(value);
        else if (p == "Shuffle")
            self->shuffle = g_variant_get_boolean(value);
        else if (p == "LoopStatus")
            self->loop = g_variant_get_string(value, nullptr);
        self->Record("Set " + p);
        return TRUE;
    }

    void Start() {
        static const GDBusInterfaceVTable vtable = {Method, Get, Set, {}};
        if (!fBus.Open(fAddress, kIntrospection))
            return;
        for (GDBusInterfaceInfo** i = fBus.Interfaces(); *i; ++i)
            fBus.Register("/org/mpris/MediaPlayer2", *i, &vtable, this);
        if (fBus.ClaimName("org.mpris.MediaPlayer2.fakeplayer"))
            fReady = 1;
    }

    std::string fAddress;
    std::mutex fMutex;
    int fReady = 2;
    std::vector<std::string> fCalls;
    BusObjects fBus;
    ThreadLoop fLoop; // last
};

// A session bus of the test's own, made before anything asks for the session bus.
class PrivateBus {
public:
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
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateBus() {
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
    ASSERT_FALSE(bus->address.empty());
    EXPECT_EQ(EvalToString("iTunes.running + ':' + iTunes.trackTitle + ':' + iTunes.volume"),
              "false::0");
    FakePlayer player(bus->address);
    ASSERT_TRUE(player.Ready());
    ZepMusicPlayer::Invalidate();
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
    for (const Case& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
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
    // Figures no whole number holds saturate rather than wrap.
    player.volume = 1e300;
    ZepMusicPlayer::Invalidate();
    EXPECT_EQ(EvalToString("iTunes.volume"), "2147483647");
    player.volume = -1e300;
    ZepMusicPlayer::Invalidate();
    EXPECT_EQ(EvalToString("iTunes.volume"), "-2147483648");
}

} // namespace
