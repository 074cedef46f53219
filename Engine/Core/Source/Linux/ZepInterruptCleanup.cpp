// The signal side of the interrupt cleanup. The handler may only make calls
// that are safe inside a signal handler, so registered paths live in a fixed
// table of character arrays and folders are removed with raw directory reads.
#include "ZepInterruptCleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

enum : int { kFree = 0, kFilling = 1, kActive = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    bool folder = false;
    char path[PATH_MAX];
};

constexpr int kSlots = 16;
Slot sSlots[kSlots];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The layout the getdents64 system call fills in.
struct DirectoryEntry {
    unsigned long long inode;
    long long next;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Deeper trees are left partly in place rather than risk the stack.
constexpr int kMostDepth = 1024;

// True when the item is gone. An entry that stays (a folder too deep, one
// that cannot be opened or written) must not make the passes below repeat
// forever: the handler would then never end the process.
bool RemoveTreeAt(int parent, const char* name, int depth) {
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return true;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (depth < kMostDepth) {
        // Removing entries while reading the folder may hide some from the
        // same pass: read it again from the start until a pass removes none.
        for (bool removed = true; removed;) {
            removed = false;
            lseek(fd, 0, SEEK_SET);
            alignas(8) char buffer[512];
            for (;;) {
                long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (long at = 0; at < n;) {
                    auto* entry = reinterpret_cast<DirectoryEntry*>(buffer + at);
                    at += entry->length;
                    if (strcmp(entry->name, ".") == 0 || strcmp(entry->name, "..") == 0)
                        continue;
                    if (RemoveTreeAt(fd, entry->name, depth + 1))
                        removed = true;
                }
            }
        }
    }
    close(fd);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void OnSignal(int signal) {
    const int savedErrno = errno;
    for (Slot& slot : sSlots) {
        if (slot.state.load() != kActive)
            continue;
        if (slot.folder)
            RemoveTreeAt(AT_FDCWD, slot.path, 0);
        else
            unlink(slot.path);
    }
    errno = savedErrno;
    // End as the signal would have ended the process without us.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

} // namespace

void ZepInstallInterruptCleanup() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits for the first cleanup.
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals) {
        struct sigaction old = {};
        // A signal the caller's parent set to be ignored stays ignored.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

ZepRemoveOnInterrupt::ZepRemoveOnInterrupt(const std::string& path, bool folder) {
    if (path.empty() || path.size() >= PATH_MAX)
        return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!sSlots[i].state.compare_exchange_strong(expected, kFilling))
            continue;
        memcpy(sSlots[i].path, path.c_str(), path.size() + 1);
        sSlots[i].folder = folder;
        sSlots[i].state.store(kActive);
        fSlot = i;
        return;
    }
    // A full table leaves the item unregistered: it may then be left behind.
}

ZepRemoveOnInterrupt::~ZepRemoveOnInterrupt() {
    Release();
}

void ZepRemoveOnInterrupt::Release() {
    if (fSlot >= 0)
        sSlots[fSlot].state.store(kFree);
    fSlot = -1;
}

ZepDeferInterrupts::ZepDeferInterrupts() {
    static_assert(sizeof(sigset_t) <= sizeof fSaved, "the saved mask must fit");
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals)
        sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(fSaved));
}

ZepDeferInterrupts::~ZepDeferInterrupts() {
    sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(fSaved), nullptr);
}
