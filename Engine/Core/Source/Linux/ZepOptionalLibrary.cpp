#include "ZepOptionalLibrary.h"

#include <dlfcn.h>

ZepOptionalLibrary::ZepOptionalLibrary(const char* soname) {
    // Local binding: the library's names stay out of the program's global
    // scope, where they could stand in for another library's.
    fHandle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!fHandle) {
        const char* reason = dlerror();
        fError = reason ? reason : std::string(soname) + " could not be loaded";
    }
}

void* ZepOptionalLibrary::Find(const char* name) {
    if (!fHandle)
        return nullptr;
    dlerror();
    void* found = dlsym(fHandle, name);
    if (!found) {
        const char* reason = dlerror();
        fError = reason ? reason : std::string("no function ") + name;
    }
    return found;
}
