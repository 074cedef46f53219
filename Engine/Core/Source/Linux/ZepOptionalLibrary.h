// A shared library the program can do without (sound, speech, the keyring,
// the sound server's volume, HTTP, databases, certificates), opened on first
// use by its versioned name instead of being linked: a process that never
// plays a sound or speaks does not map the library and everything it depends
// on.
//
// A service keeps one table of the few functions it calls and fills it with
// Bind on first use; when the library or one of its functions is missing,
// the service reports itself unavailable the way it does when its daemon is
// absent. The library stays loaded until the process ends, since the table
// (and any callback the library holds) points into it.
#pragma once

#include <string>

class ZepOptionalLibrary {
public:
    // Opens the library, or finds it already loaded.
    explicit ZepOptionalLibrary(const char* soname);

    bool IsOpen() const { return fHandle != nullptr; }

    // Points `slot` at the library's function `name`; false, with the reason
    // in Error(), when the library is not open or has no such function.
    template <typename Function> bool Bind(Function& slot, const char* name) {
        void* found = Find(name);
        slot = reinterpret_cast<Function>(found);
        return found != nullptr;
    }

    // Why the library or the last function asked for could not be found.
    const std::string& Error() const { return fError; }

private:
    void* Find(const char* name);

    void* fHandle = nullptr;
    std::string fError;
};
