// The system objects over the runtime's system information, read from fake
// /proc and /sys trees.
#include "ScriptTestSupport.h"

#include <filesystem>
#include <fstream>

#include "ZFEvent.h"
#include "ZepJSSystemServices.h"
#include "ZepSystemInfo.h"

namespace fs = std::filesystem;

namespace {

// Missing parent folders are made first, since an ofstream does not create them. An existing file
// is replaced, and the temporary stream is closed by the end of the statement, so the text can be
// read back at once.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The widget side's services, over the runtime's functions.
class RuntimeServices : public ZepJSSystemServices {
public:
    int CountPowerSourceRecords() override { return ZepPlatform::CountPowerSourceRecords(); }
    bool GetPowerSources(std::vector<ZepJSPowerSource>& out) override {
        std::vector<ZepPowerSourceInfo> sources;
        ZepGetPowerSourceInfo(sources);
        // The braces fill ZepJSPowerSource by position, so their order must match its field order.
        // Records are appended to out, which is not cleared here.
        for (const ZepPowerSourceInfo& s : sources)
            out.push_back({s.name, s.powerSourceState, s.transportType, s.isPresent, s.isCharging,
                           s.currentCapacity, s.maxCapacity, s.timeToEmpty, s.timeToFullCharge});
        return true;
    }
    int GetCPULoad(double& user, double& sys, double& idle, double& nice) override {
        return ZepGetCPULoad(user, sys, idle, nice);
    }
    int GetNumberOfCPUs() override { return ZepGetNumberOfCPUs(); }
    bool GetMemoryStatus(ZepJSMemory& m) override {
        return ZepGetMemoryStatus(m.totalPhysical, m.availPhysical, m.totalVirtual, m.availVirtual,
                                  m.load);
    }
    void GetWireless(ZepJSWireless& w) override {
        ZepAirPortInfo info;
        std::vector<ZepAirPortNetwork> networks;
        ZepGetAirPortInfo(info, networks, w.status);
        w.available = info.available;
        w.powered = info.powered;
        w.signal = int32_t(info.signal);
        w.noise = int32_t(info.noise);
        w.network = ZFString(info.networkName);
    }
    // The volume is written out even when hasVolume is false; the return value alone reports that
    // there is none. IsMuted works the same way, and the setters store before they report.
    bool GetVolume(double& v) override {
        v = volume;
        return hasVolume;
    }
    bool SetVolume(double v) override {
        volume = v;
        return hasVolume;
    }
    bool IsMuted(bool& m) override {
        m = muted;
        return hasVolume;
    }
    bool SetMuted(bool m) override {
        muted = m;
        return hasVolume;
    }
    bool GetClipboardText(ZFString& text) override {
        text = clipboard;
        return true;
    }
    void SetClipboardText(const ZFString& text) override { clipboard = text; }
    ZFString GetPlatformName() override { return ZepPlatform::GetPlatformName(); }
    void GetPreferredLanguages(std::vector<ZFString>& languages) override {
        languages = {ZFString("de"), ZFString("fr")};
    }
    // The id goes into the path, so a test can see which id each script property asks for.
    ZFString GetFolderPath(int id) override {
        ZFString path;
        path.format("/folder/%d", id);
        return path;
    }
    ZFString GetWidgetDataFolder() override { return ZFString("/data/Clock"); }

    bool hasVolume = true;
    // Scripts see this on a scale that ends at 16: 0.5 reads as 8, and an assigned 20 reads back
    // as 16.
    double volume = 0.5;
    bool muted = false;
    ZFString clipboard;
};

// Builds a small fake system tree for each test and points the runtime at it, together with
// services that keep volume, mute and clipboard in plain fields. Tests can therefore change files
// or fields midway and check what scripts read next.
class SystemTest : public ScriptTest {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's tree.
        fRoot = fs::temp_directory_path() / ("tessellar-sys-" + std::to_string(getpid()));
        Write(fRoot / "proc/stat", "cpu  100 0 100 800 0 0 0 0\ncpu0 1 1 1 1\n");
        // MemAvailable is 250 kB, and MemFree plus Inactive also gives 100 + 150 = 250, so the
        // expected 256000 bytes fits either way of counting.
        Write(fRoot / "proc/meminfo",
              "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 250 kB\nActive: 500 kB\n"
              "Inactive: 150 kB\nSwapTotal: 24 kB\n");
        Write(fRoot / "proc/swaps", "Filename Type Size Used Priority\n"
                                    "/dev/sda9 partition 24 0 -2\n");
        // Both batteries hold the same values, so only the name tells them apart in the results.
        for (const char* name : {"BAT0", "BAT1"}) {
            Write(fRoot / "sys/class/power_supply" / name / "type", "Battery\n");
            Write(fRoot / "sys/class/power_supply" / name / "capacity", "77\n");
            Write(fRoot / "sys/class/power_supply" / name / "status", "Discharging\n");
        }
        // The roots and the services are in place before the base fixture sets itself up.
        ZepSetSystemInfoRoots(ZFString((fRoot / "proc").c_str()),
                              ZFString((fRoot / "sys").c_str()));
        host.services = &fServices;
        ScriptTest::SetUp();
    }
    // The base fixture is torn down while the fake tree and fServices still exist. The error_code
    // overload keeps a failed removal from throwing.
    void TearDown() override {
        ScriptTest::TearDown();
        ZepSetSystemInfoRoots(ZFString(), ZFString());
        std::error_code ec;
        fs::remove_all(fRoot, ec);
    }
    fs::path fRoot;
    RuntimeServices fServices;
};

TEST_F(SystemTest, SystemProperties) {
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"system.platform", "linux"},
        {"system.batteryCount", "2"},
        {"system.volume", "8"},
        {"system.volume = 20; system.volume", "16"},
        {"system.volume = 4; system.volume", "4"},
        {"system.mute = 1; system.mute", "true"},
        {"system.clipboard = 12; system.clipboard", "12"},
        {"system.languages.join()", "de,fr"},
        {"[system.userDocumentsFolder, system.userPicturesFolder, system.userMoviesFolder,"
         " system.userMusicFolder, system.applicationsFolder, system.temporaryFolder,"
         " system.trashFolder, system.desktopFolder, system.userDesktopFolder,"
         " system.userWidgetsFolder].join()",
         "/folder/0,/folder/1,/folder/2,/folder/3,/folder/4,/folder/5,/folder/6,/folder/7,"
         "/folder/7,/folder/9"},
        {"system.widgetDataFolder", "/data/Clock"},
        {"system.platform = 'x'; delete system.platform; system.platform", "linux"},
        {"Object.keys(system).indexOf('cpu') >= 0", "true"},
    };
    // The cases share one script context and one fServices, so order matters: the volume must be
    // read as 8 before a later case assigns it.
    for (const Case& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
    // One flag governs both volume and mute, so both turn undefined although their fields still
    // hold values.
    fServices.hasVolume = false;
    EXPECT_EQ(EvalToString("typeof system.volume + ':' + typeof system.mute"),
              "undefined:undefined");
}

TEST_F(SystemTest, BatteriesCPUMemoryAndWireless) {
    // isCharging reads as the number 0, not false, for a battery whose status file says
    // Discharging.
    EXPECT_EQ(EvalToString("system.battery.length + ':' + system.battery[1].name + ':' +"
                           " system.battery[0].currentCapacity + ':' +"
                           " system.battery[0].isCharging + ':' +"
                           " system.battery[0].powerSourceState"),
              "2:BAT1:77:0:Battery Power");
    // A battery removed since: its object reads undefined, not past the end.
    fs::remove_all(fRoot / "sys/class/power_supply/BAT1");
    // The count drops to 1 without any reset, so the tree is read again. Element 1 must still be
    // an object, or reading its name would throw.
    EXPECT_EQ(EvalToString("typeof system.battery[1].name + ':' + system.batteryCount"),
              "undefined:1");

    EXPECT_EQ(EvalToString("system.cpu.numProcessors"), "1");
    // Only the types are checked, not the load figures.
    EXPECT_EQ(EvalToString("var c = system.cpu; [c.activity, c.user, c.sys, c.idle, c.nice]"
                           ".every(function(v) { return typeof v == 'number'; })"),
              "true");

    // 1000 kB is 1024000 bytes and 250 kB is 256000, which leaves 75 percent in use. The 24 kB of
    // swap must be included in the virtual total.
    EXPECT_EQ(EvalToString("var m = system.memory; m.totalPhysical + ':' + m.availPhysical +"
                           " ':' + m.load + ':' + (m.totalVirtual >= m.totalPhysical + 24 * 1024)"),
              "1024000:256000:75:true");

    EXPECT_EQ(EvalToString("system.airport.info + ':' + system.wireless.available + ':' +"
                           " system.airport.network"),
              "No AirPort available:0:none");
}

} // namespace

namespace {

TEST_F(SystemTest, EventFieldsOfTheCurrentEvent) {
    // With no current event set, system.event must still be an object, as reading type from
    // undefined would throw.
    EXPECT_EQ(EvalToString("typeof system.event.type"), "undefined");
    ZRK::SmartPtr<ZFEvent> event(new ZFEvent(ZFEvent::kMessage, ZFString("hi")));
    // The fractions show that coordinates are cut, not rounded: 10.7 reads as 10.
    event->fGlobalPt = ZFPoint(10.7f, 20.2f);
    event->fWindowPt = ZFPoint(3, 4);
    event->fViewPt = ZFPoint(5, 6);
    // Scripts get the names in a fixed order, capslock before shift, whatever order the bits are
    // combined in here.
    event->fModifiers = ZFEvent::kShiftKey | ZFEvent::kCapsLock | ZFEvent::kCommandKey;
    event->fChar = 'a';
    event->fClickCount = 2;
    event->fScrollDelta = -3;
    // The timestamp must lie within five seconds of the present, so scripts cannot be getting this
    // raw value.
    event->fWhen = 1.0;
    host.currentEvent = event;
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"var e = system.event; [e.screenX, e.screenY, e.hOffset, e.vOffset, e.x, e.y].join()",
         "10,20,3,4,5,6"},
        {"e.modifiers", "capslock+shift+command"},
        {"e.shiftKey + ':' + e.ctrlKey + ':' + e.altKey + ':' + e.isChar", "true:false:false:true"},
        {"e.key + ':' + e.type + ':' + e.data", "a:message:hi"},
        {"e.clickCount + ':' + e.scrollDelta", "2:-3"},
        {"Math.abs(e.timestamp - new Date()) < 5000", "true"},
    };
    // The first case declares e and the others use it, so it must stay first.
    for (const Case& c : cases)
        EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
}

} // namespace
