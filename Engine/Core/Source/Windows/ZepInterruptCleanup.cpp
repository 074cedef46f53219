// The console side of the interrupt cleanup: a control handler (Ctrl+C,
// Ctrl+Break, the console closing) removes the registered items. The handler
// runs on a thread of its own, so the table is guarded by a lock that the
// deferring object also holds.
#include "ZepInterruptCleanup.h"

#include "ZFFileUtils.h"
#include "ZepWide.h"

#include <windows.h>

#include <mutex>
#include <new>

namespace {

struct Slot {
    bool used = false;
    bool folder = false;
    std::wstring path;
};

constexpr int kSlots = 16;
Slot sSlots[kSlots];
std::recursive_mutex sLock;

BOOL WINAPI OnControl(DWORD) {
    std::lock_guard<std::recursive_mutex> lock(sLock);
    for (Slot& slot : sSlots) {
        if (!slot.used)
            continue;
        if (slot.folder)
            ZepDeleteDirectory(ZFString(ZepNarrow(slot.path).c_str()));
        else
            DeleteFileW(slot.path.c_str());
        slot.used = false;
    }
    // Not handled: the default handler then ends the process.
    return FALSE;
}

} // namespace

void ZepInstallInterruptCleanup() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

ZepRemoveOnInterrupt::ZepRemoveOnInterrupt(const std::string& path, bool folder) {
    std::lock_guard<std::recursive_mutex> lock(sLock);
    for (int i = 0; i < kSlots; ++i) {
        if (sSlots[i].used)
            continue;
        sSlots[i].path = ZepWide(path);
        sSlots[i].folder = folder;
        sSlots[i].used = true;
        fSlot = i;
        return;
    }
}

ZepRemoveOnInterrupt::~ZepRemoveOnInterrupt() {
    Release();
}

void ZepRemoveOnInterrupt::Release() {
    if (fSlot < 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(sLock);
    sSlots[fSlot].used = false;
    sSlots[fSlot].path.clear();
    fSlot = -1;
}

// The saved bytes hold nothing here: the lock is all that keeps the handler
// out while the steps run.
ZepDeferInterrupts::ZepDeferInterrupts() : fSaved() {
    sLock.lock();
}

ZepDeferInterrupts::~ZepDeferInterrupts() {
    sLock.unlock();
}
