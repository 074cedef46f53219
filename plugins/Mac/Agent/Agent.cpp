/*
 * Serves one conversation of text commands over the standard streams, doing file, launch and
 * restart work and answering with OK or FAIL. AgentMain picks the role: an ordinary start by a
 * user only runs the program again through pkexec, while a serving start looks up the asking user
 * and hands it to an Agent. The agent's loop reads input, splits each command into fields and
 * passes it to one handler. It ends on QUIT, at the end of input or when a reply cannot be
 * written. Handlers keep nothing between commands.
 */
#include "Agent.h"

#include "AgentFiles.h"
#include "AgentPlatform.h"
#include "Comm.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kDisplayName[] = "Pelmo Installer Agent";
const char kEmptyParameter[] = "One or more parameters is empty";
// A path command whose line splits into more fields than it takes: one of its
// arguments held ":", so no field can be trusted.
const char kTooManyParameters[] = "Too many parameters";
// How long one read waits; with no input, the loop still turns at about this pace and collects
// ended children.
constexpr int kPollMs = 10;
// pkexec's statuses for a refused or failed authorisation.
constexpr int kPkexecRefused = 126;
constexpr int kPkexecFailed = 127;

// The effective id decides, as it is the one the kernel checks. The line goes to standard error
// because standard output belongs to the conversation.
bool IsRunningAsRoot() {
    std::string line = "Effective UID: " + std::to_string(geteuid()) + "\n";
    ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;
    return geteuid() == 0;
}

// A terminal, a file or a socket gives false, and so does a closed standard input, where fstat
// fails.
bool InputIsPipe() {
    struct stat st;
    return fstat(STDIN_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
}

// The user the work is done for: the one pkexec names when it started us,
// otherwise whoever runs the helper. False when pkexec named nobody we know.
bool FindAskingUser(AgentUser& user) {
    // The real id is the fallback. PKEXEC_UID counts only when the effective user is root, since
    // anyone can set the variable for a start of their own.
    uid_t uid = getuid();
    const char* named = getenv("PKEXEC_UID");
    if (named && geteuid() == 0) {
        char* end = nullptr;
        errno = 0;
        unsigned long value = std::strtoul(named, &end, 10);
        // An empty value, text after the digits as in "1000x" or a range error is refused. So is
        // 4294967295, which as a uid_t is -1 and stands for no user.
        if (!*named || *end || errno || value > 0xFFFFFFFEul)
            return false;
        uid = static_cast<uid_t>(value);
    }
    return LookUpUser(uid, user);
}

// One conversation for one user. The actions are held by reference, so they must outlive the
// agent; the user is a copy.
class Agent {
public:
    Agent(const AgentActions& actions, const AgentUser& user)
        : fActions(actions), fUser(user), fComm(-1, -1, -1), fPrivileged(geteuid() == 0) {}

    void Run();

private:
    // What a command line asks for: its fields and context.
    struct Line {
        std::vector<std::string> fields;
        int32_t context = 0;
        // Fields 1 up to the one before the context.
        size_t ArgumentCount() const { return fields.size() > 2 ? fields.size() - 2 : 0; }
        // A missing argument comes back empty, so a handler's test for empty covers both cases.
        // With the four fields word, "/a", "/b" and context, the count is 2, Argument(1) is
        // fields[2], "/b", and Argument(2) is empty.
        std::string Argument(size_t i) const {
            return i < ArgumentCount() ? fields[i + 1] : std::string();
        }
    };

    // The result tells whether the reply was written, not whether the action worked: a failed
    // action with a delivered answer gives true and the conversation goes on.
    bool Reply(const char* word, bool ok, const std::string& message, int32_t context) {
        return fComm.SendResponse(word, ok ? "OK:" : "FAIL:", message, context);
    }

    bool HandleExists(const Line& line);
    bool HandleReboot(const Line& line);
    bool HandleOpen(const Line& line);
    bool HandleRename(const Line& line);
    bool HandleDelete(const Line& line);
    bool HandleCopy(const Line& line);
    bool HandleExecute(const Line& line);
    bool HandleTransfer(const Line& line, const char* word, const char* verb, bool move);

    const AgentActions& fActions;
    AgentUser fUser;
    Comm fComm;
    // Read once at the start; makes copies, and moves that have to copy, keep the source's owner.
    bool fPrivileged;
};

void Agent::Run() {
    if (fPrivileged)
        Comm::Log("> Process is Root");
    bool running = true;
    while (running) {
        // Comes before the read so that turns ending in a timeout collect children too.
        ReapChildren();
        Comm::ReadResult result = fComm.Read(kPollMs);
        if (result == Comm::kReadTimeout)
            continue;
        if (result == Comm::kReadEnd)
            break;
        std::string text;
        // One read can bring several commands, so all are taken before the next read. After QUIT
        // or an unwritten reply the rest stay undone.
        while (running && fComm.PopCommand(text)) {
            Line line;
            Comm::ParseFields(text, line.fields);
            line.context = Comm::GetContext(line.fields);
            // Stays true for QUIT and for an unknown word: neither gets a reply, so neither counts
            // as a lost reader.
            bool written = true;
            if (Comm::HasWord(text, "QUIT:"))
                running = false;
            else if (Comm::HasWord(text, "COPY:"))
                written = HandleCopy(line);
            else if (Comm::HasWord(text, "RENAME:"))
                written = HandleRename(line);
            else if (Comm::HasWord(text, "DELETE:"))
                written = HandleDelete(line);
            else if (Comm::HasWord(text, "OPEN:"))
                written = HandleOpen(line);
            else if (Comm::HasWord(text, "EXECUTE:"))
                written = HandleExecute(line);
            else if (Comm::HasWord(text, "REBOOT:"))
                written = HandleReboot(line);
            else if (Comm::HasWord(text, "EXISTS:"))
                written = HandleExists(line);
            // A reply nobody reads ends the conversation like end of input.
            if (!written)
                running = false;
        }
    }
    // Sent on each way out of the loop, even when the reader has gone; SIGPIPE is ignored by then,
    // so the write cannot end the process.
    fComm.SendCommand("QUIT:", std::string(), 0);
    Comm::Log("> Exiting.");
}

// FAIL is also the plain answer "no": the status carries the result of the test.
bool Agent::HandleExists(const Line& line) {
    std::string path = line.Argument(0);
    if (path.empty())
        return Reply("EXISTS:", false, kEmptyParameter, line.context);
    if (line.ArgumentCount() > 1)
        return Reply("EXISTS:", false, kTooManyParameters, line.context);
    if (PathExists(path))
        return Reply("EXISTS:", true, "File or directory '" + path + "' exists", line.context);
    return Reply("EXISTS:", false, "File or directory '" + path + "' does not exist", line.context);
}

// Takes no arguments, so extra fields are ignored. The reply waits until the restart command has
// ended.
bool Agent::HandleReboot(const Line& line) {
    if (RunAndWait(fActions.reboot))
        return Reply("REBOOT:", true, "Reboot initiated successfully", line.context);
    return Reply("REBOOT:", false, "Failed to initiate reboot", line.context);
}

bool Agent::HandleOpen(const Line& line) {
    std::string path = line.Argument(0);
    if (path.empty())
        return Reply("OPEN:", false, kEmptyParameter, line.context);
    if (line.ArgumentCount() > 1)
        return Reply("OPEN:", false, kTooManyParameters, line.context);
    if (OpenWithWorkspace(fActions, fUser, path))
        return Reply("OPEN:", true, "Successfully opened '" + path + "'", line.context);
    return Reply("OPEN:", false, "Failure opening '" + path + "'", line.context);
}

bool Agent::HandleDelete(const Line& line) {
    std::string path = line.Argument(0);
    if (path.empty())
        return Reply("DELETE:", false, kEmptyParameter, line.context);
    if (line.ArgumentCount() > 1)
        return Reply("DELETE:", false, kTooManyParameters, line.context);
    if (RemovePath(path))
        return Reply("DELETE:", true, "Deleted '" + path + "' or it did not exist", line.context);
    return Reply("DELETE:", false, "Could not delete '" + path + "'", line.context);
}

bool Agent::HandleCopy(const Line& line) {
    return HandleTransfer(line, "COPY:", "Copy", false);
}

bool Agent::HandleRename(const Line& line) {
    return HandleTransfer(line, "RENAME:", "Rename", true);
}

// COPY and RENAME share these checks and differ in the reply word, the verb and whether the source
// stays. Only the destination has its tilde expanded; the source is used as it came.
bool Agent::HandleTransfer(const Line& line, const char* word, const char* verb, bool move) {
    std::string source = line.Argument(0);
    std::string destination = line.Argument(1);
    if (source.empty() || destination.empty())
        return Reply(word, false, kEmptyParameter, line.context);
    if (line.ArgumentCount() > 2)
        return Reply(word, false, kTooManyParameters, line.context);
    if (!PathExists(source))
        return Reply(word, false, "'" + source + "' does not exist", line.context);
    // Messages show the destination as it came, before the tilde is expanded.
    std::string target = ExpandTilde(destination, fUser);
    // Owners are kept only as root, because an ordinary user may not give files to others and the
    // copy would fail on them.
    bool done =
        move ? MovePath(source, target, fPrivileged) : CopyPath(source, target, fPrivileged);
    std::string message = std::string(verb) + " '" + source + "' to '" + destination + "' " +
                          (done ? "succeeded" : "failed");
    return Reply(word, done, message, line.context);
}

bool Agent::HandleExecute(const Line& line) {
    std::string program = line.Argument(0);
    if (program.empty())
        return Reply("EXECUTE:", false, kEmptyParameter, line.context);
    std::vector<std::string> arguments;
    // Argument 0 is the program, so "/bin/x", "a" and "b" give a count of 3 and the list "a", "b".
    // Any number is accepted here, unlike in the path commands.
    for (size_t i = 1; i < line.ArgumentCount(); ++i)
        arguments.push_back(line.Argument(i));
    // Arguments a and b are logged as ("a", "b"), and an empty list as ().
    std::string list = "> Arguments: (";
    for (size_t i = 0; i < arguments.size(); ++i)
        list += (i ? ", \"" : "\"") + arguments[i] + "\"";
    Comm::Log(list + ")");
    if (LaunchTask(program, arguments))
        return Reply("EXECUTE:", true, "Launched '" + program + "' successfully.", line.context);
    return Reply("EXECUTE:", false, "Failed to launch '" + program + "'", line.context);
}

// The first start, as the user: the privileged child serves on the same
// standard streams; only a refusal needs a word from us.
void RequestPrivileges(const AgentActions& actions) {
    // Returns only when the child has ended, so the Comm built below takes no input meant for it.
    // With any other status the child has run, and the closing word was left to it.
    int status = RunPrivileged(actions.pkexecPath, OwnExecutablePath(), actions.pkexecEnvironment);
    if (status == -1 || status == kPkexecRefused || status == kPkexecFailed) {
        Comm comm(-1, -1, -1);
        comm.SendCommand("CANCEL:", std::string(), 0);
    }
}

} // namespace

AgentActions DefaultAgentActions() {
    AgentActions actions;
    actions.pkexecPath = TESSELLAR_PKEXEC_PATH;
    // Full paths, so that PATH has no say in which program a root process starts.
    actions.opener = {"/usr/bin/gio", "open"};
    actions.reboot = {"/usr/bin/systemctl", "reboot"};
    actions.runtimeRoot = "/run/user";
    actions.pkexecEnvironment = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"};
    return actions;
}

// The order of the tests matters: -t needs no pipe, and no password is asked for before the input
// has proved to be a pipe. Refusals return 0 as well, so the exit status tells the caller nothing.
int AgentMain(int argc, char** argv, const AgentActions& actions) {
    // A reader that has gone makes writes fail instead of ending the helper.
    signal(SIGPIPE, SIG_IGN);
    Comm::Log(std::string("> Testing: ") + (argc > 0 && argv[0] ? argv[0] : ""));
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "-t") == 0) {
        // Nothing is ever made set-user-id here, so there is nothing to repair.
        Comm::Log("> Got -t flag!");
        return 0;
    }
    bool root = IsRunningAsRoot();
    bool serve = std::strcmp(mode, "--serve") == 0;

    // Commands come only from a plug-in that holds the other end of a pipe.
    if (!InputIsPipe()) {
        Comm::Log(std::string("> ") + kDisplayName + " takes its commands through a pipe");
        return 0;
    }
    if (serve && !root && !getenv("PKEXEC_UID")) {
        Comm::Log("> --serve is only for pkexec");
        return 0;
    }
    // A start with --serve is left out, because a child that asked for rights again could start
    // pkexec without end.
    if (!root && !serve) {
        RequestPrivileges(actions);
        return 0;
    }
    AgentUser user;
    if (!FindAskingUser(user)) {
        Comm::Log(std::string("> ") + kDisplayName + " cannot find the user who asked");
        return 0;
    }
    Agent agent(actions, user);
    agent.Run();
    return 0;
}
