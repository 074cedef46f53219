// The engine's log, alone in its file: a program of its own (the converter)
// supplies another ZepLog in its place, and the linker then leaves this one
// out.
#include "ZepUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <syslog.h>

void ZepLog(const char* fmt, ...) {
    if (!fmt || ZepReadUserDefaultBool("disableLogging"))
        return;
    va_list args;
    va_start(args, fmt);
    char* text = nullptr;
    int n = vasprintf(&text, fmt, args);
    va_end(args);
    if (n < 0)
        return;
    // The formatted text may hold anything, so it is only ever an argument.
    syslog(LOG_NOTICE, "%s", text);
    std::free(text);
}
