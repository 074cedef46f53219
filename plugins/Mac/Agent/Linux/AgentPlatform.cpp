/*
 * Starts other programs on the helper's behalf and reports how they ended. RunPrivileged,
 * LaunchTask and RunAndWait go through Spawn, which resets the child's signal state; they differ
 * in the environment they pass, in whether the streams are replaced and in whether WaitFor
 * follows. OpenWithWorkspace forks by hand instead, because it has to change user and folder
 * between fork and exec. Children that LaunchTask leaves behind stay uncollected until
 * ReapChildren is called.
 */
#include "AgentPlatform.h"

#include "Comm.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An argument vector that keeps its texts alive.
class ArgV {
public:
    // The pointers are taken from the member copy, not from the caller's list, and only once that
    // copy has its final size, as growing would move the strings. exec and posix_spawn expect the
    // closing null.
    explicit ArgV(const std::vector<std::string>& words) : fWords(words) {
        for (std::string& w : fWords)
            fPointers.push_back(w.data());
        fPointers.push_back(nullptr);
    }
    char** get() { return fPointers.data(); }

private:
    std::vector<std::string> fWords;
    std::vector<char*> fPointers;
};

// Yields the exit status of a child that ended by itself, and -1 when a signal killed it or it
// could not be waited for, so callers testing for 0 treat both as failure.
int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Spawns `argv` with `env`; `nullStreams` puts the null device on all three
// standard streams, otherwise the helper's own are kept.
pid_t Spawn(const std::vector<std::string>& argv, char** env, bool nullStreams) {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    if (nullStreams) {
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    }
    sigset_t defaults;
    // Ignored and blocked signals survive exec, so the child would start with the helper's
    // settings unless both are put back here.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    ArgV args(argv);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0].c_str(), &files, &attributes, args.get(), env);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// The session of a user: "<root>/<uid>" must be that user's folder and hold
// the bus socket.
bool FindSession(const std::string& runtimeRoot, const AgentUser& user, std::string& folder,
                 std::string& bus) {
    folder = runtimeRoot + "/" + std::to_string(user.uid);
    bus = folder + "/bus";
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user.uid)
        return false;
    // lstat does not follow links, so a link in place of the folder or the socket fails the type
    // test even when it leads to something of the right kind and owner.
    return lstat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == user.uid;
}

} // namespace

std::string OwnExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

int RunPrivileged(const std::string& pkexecPath, const std::string& self,
                  const std::vector<std::string>& environment) {
    if (pkexecPath.empty() || self.empty())
        return -1;
    // pkexec clears the environment for the child itself; all it and the
    // authentication agents take from ours are the display addresses.
    std::vector<std::string> kept;
    for (const std::string& name : environment) {
        if (const char* value = getenv(name.c_str()))
            kept.push_back(name + "=" + value);
    }
    ArgV env(kept);
    pid_t pid = Spawn({pkexecPath, self, "--serve"}, env.get(), false);
    return pid < 0 ? -1 : WaitFor(pid);
}

bool LaunchTask(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    char* empty[] = {nullptr};
    return Spawn(argv, empty, true) > 0;
}

bool RunAndWait(const std::vector<std::string>& command) {
    if (command.empty())
        return false;
    char* empty[] = {nullptr};
    pid_t pid = Spawn(command, empty, true);
    return pid > 0 && WaitFor(pid) == 0;
}

bool OpenWithWorkspace(const AgentActions& actions, const AgentUser& user,
                       const std::string& path) {
    if (!user.known || actions.opener.empty())
        return false;
    std::string folder, bus;
    if (!FindSession(actions.runtimeRoot, user, folder, bus)) {
        Comm::Log("> No session for user " + std::to_string(user.uid));
        return false;
    }
    std::error_code ec;
    // Made absolute in the parent, because the child changes to the user's home before exec and a
    // relative path would then name another file.
    std::string absolute = std::filesystem::absolute(path, ec).string();
    if (ec)
        return false;

    std::vector<std::string> env = {
        "HOME=" + user.home,         "USER=" + user.name,
        "LOGNAME=" + user.name,      "PATH=/usr/local/bin:/usr/bin:/bin",
        "XDG_RUNTIME_DIR=" + folder, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus};
    // The display of the session that asked, when it reached the helper.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"}) {
        if (const char* value = getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    std::vector<std::string> argv = actions.opener;
    argv.push_back("--");
    argv.push_back(absolute);
    ArgV args(argv);
    ArgV envp(env);

    // Built before the fork: the child only makes system calls.
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return false;
    // Setting the supplementary groups needs privilege, so a helper already running as the user
    // skips the switch.
    bool switchUser = getuid() != user.uid || geteuid() != user.uid;
    pid_t pid = fork();
    if (pid < 0) {
        close(devNull);
        return false;
    }
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(devNull, 0);
        dup2(devNull, 1);
        if (switchUser) {
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups. The ids are read back before exec, and _exit leaves without running the
            // exit handlers and stream flushes copied from the parent.
            if (initgroups(user.name.c_str(), user.gid) != 0 || setgid(user.gid) != 0 ||
                setuid(user.uid) != 0)
                _exit(127);
            if (getuid() != user.uid || geteuid() != user.uid || getegid() != user.gid)
                _exit(127);
        }
        if (chdir(user.home.c_str()) != 0 && chdir("/") != 0)
            _exit(127);
        execve(argv[0].c_str(), args.get(), envp.get());
        _exit(127);
    }
    close(devNull);
    return WaitFor(pid) == 0;
}

void ReapChildren() {
    int status;
    // waitpid returns 0 while the remaining children still run and -1 when there are none, and
    // either ends the loop without blocking.
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
}
