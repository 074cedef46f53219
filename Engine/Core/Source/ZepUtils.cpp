/*
 * Provides user default lookups through replaceable readers, a time stamp text and a version
 * comparison. The two readers are atomic function pointers that start at built-in functions, so a
 * lookup works before a store installs its own and never meets a null pointer.
 */
#include "ZepUtils.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool NoUserDefaults(const char*) {
    return false;
}

std::atomic<ZepUserDefaultBoolReader> sDefaultReader{&NoUserDefaults};

long long NoIntegerDefaults(const char*, long long fallback) {
    return fallback;
}

std::atomic<ZepUserDefaultIntegerReader> sIntegerReader{&NoIntegerDefaults};

} // namespace

bool ZepReadUserDefaultBool(const char* key) {
    return sDefaultReader.load(std::memory_order_acquire)(key);
}

void ZepSetUserDefaultBoolReader(ZepUserDefaultBoolReader reader) {
    // The release pairs with the acquire in ZepReadUserDefaultBool: a thread that sees the new
    // reader also sees what was written before it was installed.
    sDefaultReader.store(reader ? reader : &NoUserDefaults, std::memory_order_release);
}

long long ZepReadUserDefaultInteger(const char* key, long long fallback) {
    return sIntegerReader.load(std::memory_order_acquire)(key, fallback);
}

void ZepSetUserDefaultIntegerReader(ZepUserDefaultIntegerReader reader) {
    sIntegerReader.store(reader ? reader : &NoIntegerDefaults, std::memory_order_release);
}

ZFString ZepGetTimeStampString() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    char text[128];
    size_t n = strftime(text, sizeof(text), "%x %X", &local);
    // Nanoseconds are cut, not rounded: 123999999 gives ".123".
    snprintf(text + n, sizeof(text) - n, ".%03d", static_cast<int>(now.tv_nsec / 1000000));
    return ZFString(text);
}

bool ZepPathLooksValid(const ZFString&) {
    return true;
}

int ZepCompareVersionNumbers(const ZFString& a, const ZFString& b) {
    if (a.empty() && b.empty())
        return 0;
    if (a.empty())
        return -1;
    if (b.empty())
        return 1;

    // Missing fields stay 0, so "4" equals "4.0.0"; fields compare as numbers, which puts "4.10"
    // after "4.9".
    int va[3] = {0, 0, 0};
    int vb[3] = {0, 0, 0};
    int fieldsA = sscanf(a.c_str(), "%d.%d.%d", &va[0], &va[1], &va[2]);
    int fieldsB = sscanf(b.c_str(), "%d.%d.%d", &vb[0], &vb[1], &vb[2]);
    if (fieldsA < 1 || fieldsB < 1)
        return 0;
    for (int i = 0; i < 3; ++i) {
        if (va[i] != vb[i])
            return va[i] > vb[i] ? 1 : -1;
    }
    return 0;
}
