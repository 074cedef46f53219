// Small engine utilities shared by the whole system: the gated system log, a
// time-stamp text, the path validity test and dotted version comparison.
#pragma once

#include "ZFString.h"

// Writes a printf-style message to the system log, unless the user default
// "disableLogging" is set. Only literal formats belong in `fmt`: pass outside
// text as an argument of "%s".
void ZepLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads a boolean from the engine's user defaults. Until a preference store
// installs its reader, every default reads as false.
using ZepUserDefaultBoolReader = bool (*)(const char* key);
bool ZepReadUserDefaultBool(const char* key);
// Installs the reader that ZepReadUserDefaultBool uses (null restores the
// built-in one). Safe to call from any thread.
void ZepSetUserDefaultBoolReader(ZepUserDefaultBoolReader reader);

// Reads a whole number from the engine's user defaults: `fallback` when no
// reader is installed or the key holds no number.
using ZepUserDefaultIntegerReader = long long (*)(const char* key, long long fallback);
long long ZepReadUserDefaultInteger(const char* key, long long fallback);
// Installs the reader that ZepReadUserDefaultInteger uses (null restores the
// built-in one). Safe to call from any thread.
void ZepSetUserDefaultIntegerReader(ZepUserDefaultIntegerReader reader);

// The current local time as "%x %X" followed by "." and three digits of
// milliseconds, for example "12/16/06 18:35:28.123" in the C locale.
ZFString ZepGetTimeStampString();

// Whether the text may name a file. Every text may on this platform.
bool ZepPathLooksValid(const ZFString& path);

// Compares dotted version numbers ("4", "4.1", "4.1.2"; further fields are
// ignored): -1 when `a` is older, 0 when equal or when either does not begin
// with a number, 1 when newer. An empty text is older than any other.
int ZepCompareVersionNumbers(const ZFString& a, const ZFString& b);
