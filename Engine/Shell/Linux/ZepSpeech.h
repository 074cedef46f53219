// The speech service's client library, loaded the first time a text is
// spoken. The header gives the types; the library itself is not linked.
#pragma once

#include <libspeechd.h>

#include <string>

struct ZepSpeechFunctions {
    decltype(&spd_open2) open2;
    decltype(&spd_cancel) cancel;
    decltype(&spd_say) say;
};

// The functions, or null when the library or one of them is missing; then
// `error` (when given) says why. Loaded once per process.
const ZepSpeechFunctions* ZepSpeech(std::string* error = nullptr);
