/*
 * Turns a script into result text: the source is wrapped in a time-out or ignoring block, compiled
 * or taken from the cache, run, and its value or error formatted. ZepExecuteAppleScript builds the
 * wrapped source and passes it to ZepDoAppleScript, which calls the executor's Compile only on a
 * cache miss. The executor pointer and the cache are shared without a lock and change together.
 */
#include "ZepAppleScript.h"

#include "ZFBuffer.h"
#include "ZFLogger.h"
#include "ZepTextEncoding.h"

#include <cstring>
#include <unordered_map>

namespace {

constexpr int kApplicationUnavailable = -1713;

// This desktop has no scripting engine: every script fails to compile.
class UnavailableExecutor : public ZepAppleScriptExecutor {
public:
    std::shared_ptr<ZepCompiledAppleScript> Compile(const std::string&,
                                                    ZepAppleScriptError& error) override {
        // This number differs from kApplicationUnavailable, so the log gets the description alone.
        error.number = -2700;
        error.description = "No scripting engine is available on this desktop.";
        error.brief = "not available on this platform";
        return nullptr;
    }
};

UnavailableExecutor gUnavailable;
// Never null, so ZepDoAppleScript calls it unchecked. It is borrowed: whoever sets an executor
// keeps it alive while it is set.
ZepAppleScriptExecutor* gExecutor = &gUnavailable;

// Compiled scripts by their whole source text, for the life of the process.
// Main thread only, like the scripts themselves.
using Cache = std::unordered_map<std::string, std::shared_ptr<ZepCompiledAppleScript>>;
Cache& CompiledScripts() {
    // Allocated once and never freed, so no exit-time destructor runs on it. The 10 only presizes
    // the table.
    static Cache* cache = [] {
        auto* made = new Cache;
        made->reserve(10);
        return made;
    }();
    return *cache;
}

ZFString ErrorText(const ZepAppleScriptError& error) {
    if (error.brief.empty())
        return ZFString("AppleScript Error: Could not determine AppleScript error message");
    std::string text = "AppleScript Error: " + error.brief;
    return ZFString(text.data(), text.size());
}

ZFString Decoded(const std::string& utf8) {
    if (utf8.empty())
        return ZFString();
    ZFBuffer bytes;
    bytes.SetLength(utf8.size());
    memcpy(bytes.GetBytes(), utf8.data(), utf8.size());
    unsigned encoding = kZepEncodingUTF8;
    return ZepHandleCharacterEncodings(bytes, encoding);
}

} // namespace

ZepAppleScriptExecutor* ZepSetAppleScriptExecutor(ZepAppleScriptExecutor* executor) {
    ZepAppleScriptExecutor* previous = gExecutor;
    gExecutor = executor ? executor : &gUnavailable;
    CompiledScripts().clear();
    // The default is reported as null, so passing the result back in restores whichever executor
    // was set before.
    return previous == &gUnavailable ? nullptr : previous;
}

ZFString ZepDoAppleScript(const ZFString& source, ZFLogger* logger) {
    std::string text(source.c_str(), source.size());
    Cache& cache = CompiledScripts();
    std::shared_ptr<ZepCompiledAppleScript> script;
    auto cached = cache.find(text);
    if (cached != cache.end()) {
        // A shared reference keeps the script alive through Execute even if the cache is emptied
        // meanwhile.
        script = cached->second;
    } else {
        ZepAppleScriptError error;
        script = gExecutor->Compile(text, error);
        if (!script) {
            if (logger) {
                logger->LogDebug("AppleScript Compile Error: %s", error.description.c_str());
                if (error.number == kApplicationUnavailable)
                    logger->LogDebug(
                        "AppleScript Compile Error: targeted application may not be available");
            }
            // A failed compile is not cached, so the same source is compiled again on the next
            // call.
            return ErrorText(error);
        }
        cache.emplace(text, script);
    }
    ZepAppleScriptValue value;
    ZepAppleScriptError error;
    if (!script->Execute(value, error)) {
        if (logger)
            logger->LogDebug("AppleScript Execution Error: %s", error.description.c_str());
        return ErrorText(error);
    }
    if (value.hasString)
        return Decoded(value.utf8);
    // A string wins over an integer, even an empty one. Integer 7 gives "7", and a script with no
    // value gives "0".
    ZFString number;
    number.format("%d", value.hasInteger ? int(value.integer) : 0);
    return number;
}

ZFString ZepExecuteAppleScript(const ZFString& script, int32_t timeoutSeconds, ZFLogger* logger) {
    ZFString body = Decoded(std::string(script.c_str(), script.size()));
    std::string source;
    if (timeoutSeconds == -1) {
        source = "ignoring application responses\n";
        source.append(body.c_str(), body.size());
        source += "\nend ignoring\n";
    } else {
        // A time-out of 30 gives "with timeout of 30 seconds", the body, then "end timeout". The
        // wrapper is part of the cache key, so the same body with 60 compiles separately.
        source = "with timeout of " + std::to_string(timeoutSeconds) + " seconds\n";
        source.append(body.c_str(), body.size());
        source += "\nend timeout\n";
    }
    return ZepDoAppleScript(ZFString(source.data(), source.size()), logger);
}
