/*
 * Binds three client functions into one static table on the first call. The static initializer
 * runs once, even with several threads, so a failed load is remembered and not tried again.
 */
#include "ZepSpeech.h"

#include "ZepOptionalLibrary.h"

const ZepSpeechFunctions* ZepSpeech(std::string* error) {
    static ZepSpeechFunctions table;
    static std::string failure;
    static const bool loaded = [] {
        ZepOptionalLibrary library("libspeechd.so.2");
        bool ok = library.Bind(table.open2, "spd_open2") &&
                  library.Bind(table.cancel, "spd_cancel") && library.Bind(table.say, "spd_say");
        if (!ok)
            failure = library.Error();
        return ok;
    }();
    if (!loaded && error)
        *error = failure;
    return loaded ? &table : nullptr;
}
