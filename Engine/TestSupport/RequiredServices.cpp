// Compiled into every test executable labelled "display" or "bus": before any
// test runs, it checks that the X display and the session bus the executable
// needs can be reached, and skips the whole executable with the reason when
// they cannot. Without it a test needing a display crashes in GTK's set-up
// instead of saying what is missing. The check connects to the sockets
// itself, so that it opens no display and no bus connection that could be
// left for the leak checker. scripts/test.sh provides both.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether a stream socket at `path` (abstract when it starts with '@')
// accepts a connection.
bool Connects(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    close(fd);
    return ok;
}

// An executable needs the display, the bus or both, so either probe may go
// unused in it.

// Empty when the display named by $DISPLAY answers, else why not. Only local
// displays (":N", "unix:N") are probed; a display on another host is taken
// as present and left to the test.
[[maybe_unused]] std::string DisplayProblem() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "this test needs an X display, and DISPLAY is not set "
               "(scripts/test.sh runs the tests under Xvfb)";
    std::string name = display;
    if (name.rfind("unix:", 0) == 0)
        name.erase(0, 4);
    if (name[0] != ':')
        return {};
    std::string number = name.substr(1, name.find('.') - 1);
    std::string socket = "/tmp/.X11-unix/X" + number;
    if (Connects(socket) || Connects("@" + socket))
        return {};
    return "this test needs an X display, and the display " + std::string(display) +
           " does not answer";
}

// Empty when the session bus named by $DBUS_SESSION_BUS_ADDRESS answers,
// else why not. Only "unix:path=" and "unix:abstract=" addresses are probed.
[[maybe_unused]] std::string BusProblem() {
    const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!value || !*value)
        return "this test needs a session bus, and DBUS_SESSION_BUS_ADDRESS is not set "
               "(scripts/test.sh runs the tests under dbus-run-session)";
    std::string address = value;
    auto field = [&](const std::string& key) -> std::string {
        size_t at = address.find(key);
        if (at == std::string::npos)
            return {};
        at += key.size();
        return address.substr(at, address.find_first_of(",;", at) - at);
    };
    if (address.rfind("unix:", 0) != 0)
        return {};
    std::string path = field("path=");
    std::string abstract = field("abstract=");
    if (path.empty() && abstract.empty())
        return {};
    if (path.empty() ? Connects("@" + abstract) : Connects(path))
        return {};
    return "this test needs a session bus, and the bus at " + address + " does not answer";
}

class RequiredServices : public ::testing::Environment {
public:
    void SetUp() override {
        std::string problem;
#ifdef TESSELLAR_NEEDS_DISPLAY
        problem = DisplayProblem();
#endif
#ifdef TESSELLAR_NEEDS_BUS
        if (problem.empty())
            problem = BusProblem();
#endif
        if (!problem.empty()) {
            // GoogleTest prints a skip of the global set-up as its bare
            // message; the marker is what CTest reads as a skip.
            std::printf("[  SKIPPED ] %s\n", problem.c_str());
            std::fflush(stdout);
            GTEST_SKIP() << problem;
        }
    }
};

[[maybe_unused]] ::testing::Environment* const gRequiredServices =
    ::testing::AddGlobalTestEnvironment(new RequiredServices);

} // namespace
