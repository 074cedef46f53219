// Temporary files and folders that must not outlive a run cut short by an
// interrupt or a request to terminate. A program that wants this installs the
// handlers once; code that makes a temporary item registers it for as long as
// it exists. Registering costs next to nothing when no handler is installed.
#pragma once

#include <string>

// Installs handlers for the interrupt, terminate and hang-up signals: each
// removes every registered item, then ends the process as the signal would.
void ZepInstallInterruptCleanup();

// Registers a path for removal on such a signal while the object lives; the
// destructor (or Release) only ends the registration, it removes nothing.
// A folder is removed with everything inside it.
class ZepRemoveOnInterrupt {
public:
    ZepRemoveOnInterrupt(const std::string& path, bool folder);
    ~ZepRemoveOnInterrupt();
    ZepRemoveOnInterrupt(const ZepRemoveOnInterrupt&) = delete;
    ZepRemoveOnInterrupt& operator=(const ZepRemoveOnInterrupt&) = delete;

    void Release();

private:
    int fSlot = -1;
};

// Holds those signals back while it lives, for steps that must not be cut in
// two (moving an old item aside and the new one into its place); a signal
// that came meanwhile takes effect when the object goes.
class ZepDeferInterrupts {
public:
    ZepDeferInterrupts();
    ~ZepDeferInterrupts();
    ZepDeferInterrupts(const ZepDeferInterrupts&) = delete;
    ZepDeferInterrupts& operator=(const ZepDeferInterrupts&) = delete;

private:
    alignas(8) unsigned char fSaved[256]; // the signal mask before, as the platform keeps it
};
