// The wireless network's name from a fake connection manager on a system bus
// of the test's own.
#include "RuntimeTestSupport.h"
#include "BusObjects.h"
#include "ThreadLoop.h"
#include "ZepSystemInfo.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A private bus daemon and a temporary proc and sys tree stand in for the machine, and
// ZepGetAirPortInfo is run against them twice. The signal comes from the wireless table in proc;
// the names come over the bus, from the device for wlan0 to its access points and their Ssid and
// Strength. The order matters: the daemon's address must be in the environment and the fake must
// own its name before the reader asks. The second run swaps in a fake with faulty answers.
const char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.NetworkManager">
    <method name="GetDeviceByIpIface">
      <arg name="iface" type="s" direction="in"/><arg name="device" type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.NetworkManager.Device.Wireless">
    <property name="ActiveAccessPoint" type="o" access="read"/>
    <property name="AccessPoints" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.NetworkManager.AccessPoint">
    <property name="Ssid" type="ay" access="read"/>
    <property name="Strength" type="y" access="read"/>
  </interface>
</node>)";

// The same objects from a connection manager that answers the active access
// point with a number: a peer's mistake must not crash the reader.
const char kWrongTypeIntrospection[] = R"(<node>
  <interface name="org.freedesktop.NetworkManager">
    <method name="GetDeviceByIpIface">
      <arg name="iface" type="s" direction="in"/><arg name="device" type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.NetworkManager.Device.Wireless">
    <property name="ActiveAccessPoint" type="u" access="read"/>
    <property name="AccessPoints" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.NetworkManager.AccessPoint">
    <property name="Ssid" type="ay" access="read"/>
    <property name="Strength" type="y" access="read"/>
  </interface>
</node>)";

class FakeNetworkManager {
public:
    // broken: the active access point comes as a number and the second
    // network's name is empty, as a hidden network's is.
    explicit FakeNetworkManager(const std::string& address, bool broken = false)
        : fAddress(address), fBroken(broken), fLoop([this] { Start(); }, [this] { Stop(); }) {}
    // The test asks this right after construction, so it relies on fLoop having finished Start by
    // then.
    bool Ready() const { return fReady == 1; }

private:
    // The interface declares a single method, so the method's name is not checked.
    static void Method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
        const gchar* iface = nullptr;
        // "&s" borrows the string from the parameters, so there is nothing to free.
        g_variant_get(parameters, "(&s)", &iface);
        // Just wlan0, the interface in the test's sys folder, has a device. The path returned must
        // be the one Start registers for the wireless interface.
        if (std::string(iface) == "wlan0")
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(o)", "/nm/Devices/3"));
        else
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.NetworkManager.UnknownDevice", "no device");
    }
    static GVariant* Get(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                         const gchar* property, GError**, gpointer data) {
        bool broken = static_cast<FakeNetworkManager*>(data)->fBroken;
        std::string p = property, object = path;
        // The number agrees with the "u" declared in kWrongTypeIntrospection, so the bus delivers
        // it as a valid reply and the wrong type gets as far as the reader.
        if (p == "ActiveAccessPoint")
            return broken ? g_variant_new_uint32(7) : g_variant_new_object_path("/nm/AP/1");
        if (p == "AccessPoints") {
            const gchar* points[] = {"/nm/AP/1", "/nm/AP/2", nullptr};
            // A length of -1 means that the array ends at the nullptr.
            return g_variant_new_objv(points, -1);
        }
        // The first access point is HomeNet in both runs; the second is Cafe, or nameless when
        // broken.
        const char* name = object == "/nm/AP/1" ? "HomeNet" : broken ? "" : "Cafe";
        // An SSID travels as bytes without a closing zero: "HomeNet" is 7 bytes, and the empty
        // name an array of none.
        if (p == "Ssid")
            return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, name, strlen(name), 1);
        // What remains is Strength: 80 for the first access point, 35 for the second.
        return g_variant_new_byte(object == "/nm/AP/1" ? 80 : 35);
    }

    void Start() {
        static const GDBusInterfaceVTable vtable = {Method, Get, nullptr, {}};
        if (!fBus.Open(fAddress, fBroken ? kWrongTypeIntrospection : kIntrospection))
            return;
        // The indexes follow the order of the interfaces in the XML: 0 the manager, 1 the wireless
        // device, 2 the access point. Reordering the XML would attach the wrong interface to each
        // path.
        GDBusInterfaceInfo** interfaces = fBus.Interfaces();
        fBus.Register("/org/freedesktop/NetworkManager", interfaces[0], &vtable, this);
        fBus.Register("/nm/Devices/3", interfaces[1], &vtable, this);
        for (const char* ap : {"/nm/AP/1", "/nm/AP/2"})
            fBus.Register(ap, interfaces[2], &vtable, this);
        // The name is claimed after the objects are registered, so whoever finds the name finds
        // the objects too.
        if (fBus.ClaimName("org.freedesktop.NetworkManager"))
            fReady = 1;
    }
    void Stop() { fBus.Close(); }

    std::string fAddress;
    bool fBroken = false;
    // Only 1 counts as ready, so each early way out of Start leaves Ready() false.
    int fReady = 2;
    BusObjects fBus;
    // Members are built in order and destroyed in reverse. Start and Stop use the ones above, so
    // those must be initialised before the loop begins and outlive it; fReady's initial 2 would
    // otherwise overwrite what Start had set.
    ThreadLoop fLoop; // last
};

TEST(NetworkManagerTest, NetworkNameAndVisibleNetworks) {
    // A bus daemon of the test's own stands in for the system bus.
    const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    GPid pid = 0;
    gint out = -1;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                         G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid, nullptr, &out,
                                         nullptr, nullptr));
    std::string address;
    char c;
    // The daemon prints its address and a newline on standard output. Reading up to the newline
    // also waits for the daemon to come up, so no delay is needed.
    while (read(out, &c, 1) == 1 && c != '\n')
        address += c;
    close(out);
    // Has to happen before the reader connects to the system bus, since the address is looked up
    // at that point.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    {
        ScratchFolder root;
        // The .keep file is there only to make the wireless folder exist.
        WriteFile(root.Path("sys/class/net/wlan0/wireless/.keep"), "");
        WriteFile(
            root.Path("proc/net/wireless"),
            "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
            " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
            " wlan0: 0000   61.  -49.  -90.       0      0      0      0      0        0\n");
        ZepSetSystemInfoRoots(root.Z("proc"), root.Z("sys"));
        {
            // The inner scope ends this fake, and with it its bus connection, before the second
            // one claims the same name.
            FakeNetworkManager manager(address);
            ASSERT_TRUE(manager.Ready());
            ZepAirPortInfo info;
            std::vector<ZepAirPortNetwork> networks;
            ZFString status;
            ZepGetAirPortInfo(info, networks, status);
            EXPECT_STREQ(status.c_str(), "AirPort powered on");
            EXPECT_STREQ(info.networkName, "HomeNet");
            // 61 is the link column of the wlan0 row, not the access point's Strength of 80.
            EXPECT_EQ(info.signal, 61u);
            ASSERT_EQ(networks.size(), 2u);
            EXPECT_STREQ(networks[1].name, "Cafe");
            // The second network's Strength, as the fake reports it.
            EXPECT_EQ(networks[1].values[2], 35u);
        }
        {
            FakeNetworkManager manager(address, true);
            ASSERT_TRUE(manager.Ready());
            ZepAirPortInfo info;
            std::vector<ZepAirPortNetwork> networks;
            ZFString status;
            ZepGetAirPortInfo(info, networks, status);
            EXPECT_STREQ(status.c_str(), "AirPort powered on");
            // A number leads to no access point, so the current network has no name, while the
            // list of visible networks is still filled.
            EXPECT_STREQ(info.networkName, "");
            ASSERT_EQ(networks.size(), 2u);
            EXPECT_STREQ(networks[0].name, "HomeNet");
            EXPECT_STREQ(networks[1].name, "");
        }
        // Done while the scratch folder still exists, so that no later reader is pointed at a
        // removed one.
        ZepSetSystemInfoRoots(ZFString(), ZFString());
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
}

} // namespace
