#include "RuntimeTestSupport.h"
#include "ZepSystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class SystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZepSetSystemInfoRoots(fRoot.Z("proc"), fRoot.Z("sys"));
        // A wireless interface that is up makes the reader ask the connection
        // manager: the machine's own system bus is never reached from here.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + fRoot.Path("no-system-bus")).c_str(), 1);
    }
    void TearDown() override {
        ZepSetSystemInfoRoots(ZFString(), ZFString());
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    void Stat(const std::string& cpuLine) {
        WriteFile(fRoot.Path("proc/stat"),
                  cpuLine + "\ncpu0 1 1 1 1 0 0 0 0\ncpu1 1 1 1 1 0 0 0 0\nintr 5\n");
    }
    void Supply(const std::string& name, const std::map<std::string, std::string>& files) {
        for (const auto& [file, text] : files)
            WriteFile(fRoot.Path("sys/class/power_supply/" + name + "/" + file), text + "\n");
    }

    ScratchFolder fRoot;
};

TEST_F(SystemInfoTest, ProcessorCountAndLoad) {
    Stat("cpu  100 0 100 800 0 0 0 0");
    EXPECT_EQ(ZepGetNumberOfCPUs(), 2);
    double user, sys, idle, nice;
    // The first sample measures from the machine's start.
    EXPECT_EQ(ZepGetCPULoadAt(10, user, sys, idle, nice), 20);
    EXPECT_DOUBLE_EQ(user, 10);
    EXPECT_DOUBLE_EQ(sys, 10);
    EXPECT_DOUBLE_EQ(idle, 80);
    // Within the same second the figures stay, whatever the counters do.
    Stat("cpu  5000 0 100 800 0 0 0 0");
    EXPECT_EQ(ZepGetCPULoadAt(10, user, sys, idle, nice), 20);
    EXPECT_DOUBLE_EQ(user, 10);
    // The next second compares with the first sample; no tick went by, so
    // nothing divides and the machine reads as idle.
    Stat("cpu  100 0 100 800 0 0 0 0");
    EXPECT_EQ(ZepGetCPULoadAt(11, user, sys, idle, nice), 0);
    EXPECT_DOUBLE_EQ(idle, 100);
    EXPECT_DOUBLE_EQ(user, 0);
    // Truncated, not rounded: 12349 of 100000 ticks is 12.34 %, 12999 is 12.99 %.
    Stat("cpu  12449 12999 100 75452 0 0 0 0");
    EXPECT_EQ(ZepGetCPULoadAt(12, user, sys, idle, nice), 25);
    EXPECT_DOUBLE_EQ(user, 12.34);
    EXPECT_DOUBLE_EQ(nice, 12.99);
    EXPECT_DOUBLE_EQ(idle, 74.65);
    EXPECT_DOUBLE_EQ(sys, 0);
    // A counter that wrapped still gives its delta (as 32-bit ticks).
    Stat("cpu  4294980245 12999 100 75452 0 0 0 0");
    EXPECT_EQ(ZepGetCPULoadAt(13, user, sys, idle, nice), 100);
    EXPECT_DOUBLE_EQ(user, 100);
    // Damaged files read as no sample.
    WriteFile(fRoot.Path("proc/stat"), "garbage\n");
    EXPECT_GE(ZepGetNumberOfCPUs(), 1);
    EXPECT_EQ(ZepGetCPULoadAt(14, user, sys, idle, nice), 100);
}

TEST_F(SystemInfoTest, Wireless) {
    ZepAirPortInfo info;
    std::vector<ZepAirPortNetwork> networks;
    ZFString status;
    ZepGetAirPortInfo(info, networks, status);
    EXPECT_STREQ(status.c_str(), "No AirPort available");
    EXPECT_FALSE(info.available);

    // An interface that is down: available, not powered.
    WriteFile(fRoot.Path("sys/class/net/wlan0/wireless/.keep"), "");
    WriteFile(fRoot.Path("proc/net/wireless"),
              "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
              " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n");
    ZepGetAirPortInfo(info, networks, status);
    EXPECT_STREQ(status.c_str(), "AirPort powered off");
    EXPECT_TRUE(info.available);
    EXPECT_FALSE(info.powered);
    EXPECT_STREQ(info.networkName, "");

    WriteFile(fRoot.Path("proc/net/wireless"),
              "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
              " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
              " wlan0: 0000   70.  -40.  -95.       0      0      0      0      0        0\n");
    ZepGetAirPortInfo(info, networks, status);
    EXPECT_STREQ(status.c_str(), "AirPort powered on");
    EXPECT_TRUE(info.powered);
    EXPECT_EQ(info.signal, 70u);
    EXPECT_EQ(info.noise, 95u);
}

TEST_F(SystemInfoTest, PowerSources) {
    EXPECT_EQ(ZepCountPowerSources(), 0u);
    Supply("AC", {{"type", "Mains"}, {"online", "1"}});
    Supply("BAT0", {{"type", "Battery"},
                    {"present", "1"},
                    {"status", "Discharging"},
                    {"capacity", "57"},
                    {"energy_now", "30000000"},
                    {"energy_full", "50000000"},
                    {"power_now", "10000000"}});
    Supply("BAT1", {{"type", "Battery"},
                    {"status", "Charging"},
                    {"capacity", "40"},
                    {"charge_now", "2000"},
                    {"charge_full", "4000"},
                    {"current_now", "1000"}});
    for (int i = 2; i < 6; ++i)
        Supply("BAT" + std::to_string(i), {{"type", "Battery"}, {"status", "Full"}});
    EXPECT_EQ(ZepCountPowerSources(), 6u);
    EXPECT_EQ(ZepPlatform::CountPowerSourceRecords(), 5);
    std::vector<ZepPowerSourceInfo> sources;
    ASSERT_EQ(ZepGetPowerSourceInfo(sources), 5u);
    EXPECT_STREQ(sources[0].name.c_str(), "BAT0");
    EXPECT_TRUE(sources[0].isPresent);
    EXPECT_FALSE(sources[0].isCharging);
    EXPECT_STREQ(sources[0].powerSourceState.c_str(), "Battery Power");
    EXPECT_STREQ(sources[0].transportType.c_str(), "Internal");
    EXPECT_EQ(sources[0].currentCapacity, 57);
    EXPECT_EQ(sources[0].maxCapacity, 100);
    EXPECT_EQ(sources[0].timeToEmpty, 180);
    EXPECT_EQ(sources[0].timeToFullCharge, -1);
    EXPECT_TRUE(sources[1].isCharging);
    EXPECT_STREQ(sources[1].powerSourceState.c_str(), "AC Power");
    EXPECT_EQ(sources[1].timeToFullCharge, 120);
    EXPECT_EQ(sources[1].timeToEmpty, -1);
    EXPECT_EQ(sources[4].currentCapacity, 0);
    EXPECT_EQ(sources[4].timeToEmpty, -1);
}

TEST_F(SystemInfoTest, ImpossibleBatteryFiguresGiveUnknownTimes) {
    // Figures of a broken driver: no overflow, the times read as unknown.
    const char* kMax = "9223372036854775807";
    Supply("BAT0", {{"type", "Battery"},
                    {"status", "Discharging"},
                    {"energy_now", kMax},
                    {"energy_full", kMax},
                    {"power_now", "1"}});
    Supply("BAT1", {{"type", "Battery"},
                    {"status", "Charging"},
                    {"charge_now", "-9223372036854775807"},
                    {"charge_full", kMax},
                    {"current_now", "1"}});
    std::vector<ZepPowerSourceInfo> sources;
    ASSERT_EQ(ZepGetPowerSourceInfo(sources), 2u);
    EXPECT_EQ(sources[0].timeToEmpty, -1);
    EXPECT_EQ(sources[1].timeToFullCharge, -1);
}

TEST_F(SystemInfoTest, PlatformFoldersAndLanguages) {
    EXPECT_STREQ(ZepPlatform::GetPlatformName().c_str(), "linux");
    EXPECT_TRUE(ZepPlatform::IsDesktop()); // unreadable chassis
    WriteFile(fRoot.Path("sys/class/dmi/id/chassis_type"), "10\n");
    EXPECT_FALSE(ZepPlatform::IsDesktop());
    WriteFile(fRoot.Path("sys/class/dmi/id/chassis_type"), "3\n");
    EXPECT_TRUE(ZepPlatform::IsDesktop());

    ScratchFolder home;
    setenv("XDG_DATA_HOME", home.Path("data").c_str(), 1);
    setenv("HOME", home.Path().c_str(), 1);
    ZFPath a, b;
    for (int id : {12, 16, 40, -1}) {
        ZepPlatform::GetFolderPath(id, a);
        EXPECT_TRUE(a.native_string().empty()) << id;
    }
    for (auto [x, y] : {std::pair{7, 8}, std::pair{9, 10}}) {
        ZepPlatform::GetFolderPath(x, a);
        ZepPlatform::GetFolderPath(y, b);
        EXPECT_STREQ(a.native_string().c_str(), b.native_string().c_str());
        EXPECT_FALSE(a.native_string().empty());
    }
    // The system folders are made when missing, and the ids of the same
    // kinds give the same folders. (GLib reads the session's folders once per
    // process, so where they lie depends on the tests that ran before.)
    struct Kind {
        ZepPlatform::FolderType type;
        int id;
    } kinds[] = {
        {ZepPlatform::kDocumentsFolderType, 0},
        {ZepPlatform::kPictureDocumentsFolderType, 1},
        {ZepPlatform::kMovieDocumentsFolderType, 2},
        {ZepPlatform::kMusicDocumentsFolderType, 3},
        {ZepPlatform::kApplicationsFolderType, 4},
        {ZepPlatform::kTrashFolderType, 6},
        {ZepPlatform::kDesktopFolderType, 7},
        {ZepPlatform::kApplicationSupportFolderType, 11},
    };
    for (const Kind& k : kinds) {
        ZepPlatform::FindSystemFolder(k.type, a);
        std::string path = a.native_string().c_str();
        ASSERT_FALSE(path.empty()) << k.id;
        std::error_code ec;
        // Only a folder of the scratch home is taken away (when empty).
        if (k.type != ZepPlatform::kApplicationSupportFolderType && path.rfind(home.Path(), 0) == 0)
            std::filesystem::remove(path, ec);
        ZepPlatform::GetFolderPath(k.id, b);
        EXPECT_STREQ(path.c_str(), b.native_string().c_str()) << k.id;
        EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
    }
    ZepPlatform::GetFolderPath(14, a);
    EXPECT_TRUE(std::filesystem::is_directory(a.native_string().c_str()));
    EXPECT_EQ(std::filesystem::path(a.native_string().c_str()).filename(), "Unzipped");

    EXPECT_TRUE(ZepPlatform::GetWidgetDataFolder(ZFString()).native_string().empty());
    ZFPath data = ZepPlatform::GetWidgetDataFolder(ZFString("../Clock"));
    std::filesystem::path folder(data.native_string().c_str());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(folder.parent_path().filename(), "Widgets");

    setenv("LANGUAGE", "German:fr:pt", 1);
    std::vector<ZFString> languages;
    ZepPlatform::GetPreferredLanguages(languages);
    ASSERT_GE(languages.size(), 3u);
    EXPECT_STREQ(languages[0].c_str(), "de");
    EXPECT_STREQ(languages[1].c_str(), "fr");
    EXPECT_STREQ(languages[2].c_str(), "pt");
    unsetenv("LANGUAGE");
}

} // namespace

namespace {

// No sound server runs where the tests run: every answer is a quiet false
// (with one log line), and nothing blocks for long.
TEST(SoundServerTest, AbsentServerFailsQuietly) {
    const char* saved = getenv("PULSE_SERVER");
    std::string keep = saved ? saved : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/tessellar-test-sound", 1);
    double volume = 0.25;
    bool muted = true;
    EXPECT_FALSE(ZepPlatform::GetVolume(volume));
    EXPECT_DOUBLE_EQ(volume, 0.25);
    EXPECT_FALSE(ZepPlatform::IsMuted(muted));
    EXPECT_TRUE(muted);
    EXPECT_FALSE(ZepPlatform::SetVolume(0.5));
    EXPECT_FALSE(ZepPlatform::SetMuted(false));
    if (saved)
        setenv("PULSE_SERVER", keep.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

TEST_F(SystemInfoTest, MemoryFiguresAndTheirVirtualCache) {
    auto meminfo = [&](const char* text) { WriteFile(fRoot.Path("proc/meminfo"), text); };
    // Physical memory is free, active, inactive and the kernel's rest;
    // available is free and inactive. The swap areas add to virtual memory,
    // and the volume of the first swap file gives the free space.
    meminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nActive: 400 kB\nInactive: 155 kB\n"
            "MemAvailable: 900 kB\n");
    WriteFile(fRoot.Path("swapfile"), "x");
    WriteFile(fRoot.Path("proc/swaps"), "Filename Type Size Used Priority\n"
                                        "/dev/sdz9 partition 8 0 -2\n" +
                                            fRoot.Path("swapfile") + " file 16 0 -3\n");
    double totalP, availP, totalV, availV;
    int32_t load;
    ASSERT_TRUE(ZepGetMemoryStatus(totalP, availP, totalV, availV, load));
    EXPECT_EQ(totalP, 1000 * 1024.0);
    EXPECT_EQ(availP, 255 * 1024.0);
    EXPECT_EQ(load, 75); // 100 - 25.5, truncated
    EXPECT_GT(availV, 0);
    EXPECT_EQ(totalV, 24 * 1024.0 + totalP + availV);

    // Within 10 seconds the virtual pair stays; the rest is read afresh.
    meminfo("MemTotal: 2000 kB\nMemFree: 1900 kB\nInactive: 100 kB\n");
    WriteFile(fRoot.Path("proc/swaps"), "Filename Type Size Used Priority\n");
    double totalV2, availV2;
    ASSERT_TRUE(ZepGetMemoryStatus(totalP, availP, totalV2, availV2, load));
    EXPECT_EQ(totalP, 2000 * 1024.0);
    EXPECT_EQ(totalV2, totalV);
    EXPECT_EQ(availV2, availV);
    EXPECT_EQ(load, 0); // nothing in use

    // Forgotten with the roots: without a swap file there is no free space.
    ZepSetSystemInfoRoots(fRoot.Z("proc"), fRoot.Z("sys"));
    ASSERT_TRUE(ZepGetMemoryStatus(totalP, availP, totalV, availV, load));
    EXPECT_EQ(availV, 0);
    EXPECT_EQ(totalV, totalP);

    // Unreadable figures: false, every figure 0.
    meminfo("MemFree: 5 kB\n");
    EXPECT_FALSE(ZepGetMemoryStatus(totalP, availP, totalV, availV, load));
    EXPECT_EQ(totalP + availP + totalV + availV + load, 0);
}

} // namespace
