// The plug-in's side of the privileged helper: `Installer` starts the helper
// program beside the plug-in on two pipes when the first command is due,
// writes commands in the helper's line protocol, polls for its lines once a
// second from the main loop, and hands every reply to a result sink. The
// helper's path can be replaced (tests).
//
// The browser's signal dispositions are left alone: a write blocks the
// broken-pipe signal for its own duration only, and the helper is reaped by a
// child watch. When the helper refuses (CANCEL) or ends without saying QUIT,
// the driver stops counting as running, so the next command starts it again,
// and every command it had not answered reaches the sink as a failure. A
// command is pending from its writing until its reply; only unanswered ones
// are written again after a relaunch.
// Browser main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <sys/types.h>

class Comm;
class Installer;

// Receives every result of the helper.
class FileResultNotification {
public:
    virtual ~FileResultNotification() = default;
    virtual void FileResult(const std::string& word, bool success, const std::string& message,
                            int32_t context) = 0;
};

// Whether `field` followed by ":" equals `word` ("OK:").
bool ParseResponseStatus(const std::string& field, const std::string& word);

// Schedules the driver's polls on the main loop, one second apart.
class MInstaller {
public:
    MInstaller() = default;
    ~MInstaller();
    MInstaller(const MInstaller&) = delete;
    MInstaller& operator=(const MInstaller&) = delete;

    void SetInstance(Installer* instance) { theInstance = instance; }
    // Cancels a pending poll and asks for one a second from now.
    void StartTimer();
    void StopTimer();

private:
    static int TimerCallback(void* data);

    Installer* theInstance = nullptr;
    unsigned fTimer = 0;
};

class Installer {
public:
    Installer();
    // Stops the polls and closes the pipes; the helper, when it still runs,
    // sees the end of its input.
    ~Installer();
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    // Null stops every callback.
    void SetSink(FileResultNotification* sink) { fSink = sink; }
    FileResultNotification* GetSink() const { return fSink; }
    bool IsRunning() const { return fRunning; }
    pid_t GetHelperProcess() const { return fChild; }

    // Starts the helper; the driver stays not running when that fails.
    void Launch();
    // Starts the helper when it does not run, then writes "+word args:context"
    // and keeps the command as pending. False, with nothing sent, when the
    // text holds a line break or no helper could be started. The caller joins
    // the escaped arguments (Comm::JoinArguments).
    bool SendCommand(const std::string& word, const std::string& argumentText, int32_t context);
    // Asks a running helper to end; the driver frees itself when the helper's
    // "QUIT:" or the end of its output arrives. A driver whose helper does not
    // run frees itself at once. The caller must forget the driver.
    void Quit();
    void ClosePipes();
    // One poll; false when polling must not go on (the driver may be gone).
    bool Poll();

    size_t GetPendingCount() const { return fPendingWords.size(); }

    // The helper program: beside the plug-in file unless a test names another.
    static std::string GetHelperPath();
    static void SetHelperPath(const std::string& path);
    // Frees every driver still alive (plug-in unload).
    static void DestroyAll();
    static size_t LiveCount();

    // The messages of the failures the driver reports itself.
    static const char kHelperNotStarted[];
    static const char kHelperEnded[];
    static const char kRefused[];

private:
    bool Write(const std::string& word, const std::string& argumentText, int32_t context);
    // The helper has gone (refused, crashed or ended): not running, every
    // pending command reported to the sink as failed with `message`.
    void Stopped(const char* message);
    // A reply came: its command is no longer pending.
    void Answered(const std::string& word, int32_t context);

    int fToHelper[2] = {-1, -1};
    int fFromHelper[2] = {-1, -1};
    std::unique_ptr<MInstaller> fTimer;
    std::unique_ptr<Comm> fChannel;
    bool fRunning = false;
    bool fQuitRequested = false;
    bool fPolling = false;
    pid_t fChild = -1;
    FileResultNotification* fSink = nullptr;
    std::deque<std::string> fPendingWords;
    std::deque<std::string> fPendingArguments;
    std::deque<int32_t> fPendingContexts;
};
