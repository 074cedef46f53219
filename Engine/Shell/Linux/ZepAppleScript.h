// The one place where the engine compiles and runs scripts that drive other
// applications: a process-wide cache of compiled scripts keyed by their whole
// source text, the time-out and ignoring-responses wrappers, and the error
// texts. Every result is text; a failure is a text that begins
// "AppleScript Error:".
//
// The scripting engine itself is the desktop's. This desktop has none, so the
// executor in use by default fails to compile every script and the callers
// get the error text; tests put an executor of their own in its place.
#pragma once

#include "ZFString.h"

#include <cstdint>
#include <memory>
#include <string>

class ZFLogger;

// What the scripting engine tells of a failed compile or run.
struct ZepAppleScriptError {
    int number = 0;
    // The full description, for the log.
    std::string description;
    // The brief message for the user; empty when the engine gave none.
    std::string brief;
};

// The value a script ran to: a string (UTF-8 bytes), else an integer, else
// nothing.
struct ZepAppleScriptValue {
    bool hasString = false;
    std::string utf8;
    bool hasInteger = false;
    int32_t integer = 0;
};

class ZepCompiledAppleScript {
public:
    virtual ~ZepCompiledAppleScript() = default;
    // False, with the error, when running failed.
    virtual bool Execute(ZepAppleScriptValue& value, ZepAppleScriptError& error) = 0;
};

class ZepAppleScriptExecutor {
public:
    virtual ~ZepAppleScriptExecutor() = default;
    // The compiled script, or null with the error.
    virtual std::shared_ptr<ZepCompiledAppleScript> Compile(const std::string& source,
                                                            ZepAppleScriptError& error) = 0;
};

// Replaces the executor (null restores the default) and empties the cache of
// compiled scripts, which belonged to the one before; returns the previous.
ZepAppleScriptExecutor* ZepSetAppleScriptExecutor(ZepAppleScriptExecutor* executor);

// Compiles the source (once: a compiled script is kept for the rest of the
// process under its text) and runs it. Errors are logged to the logger when
// one is given. Main thread only.
ZFString ZepDoAppleScript(const ZFString& source, ZFLogger* logger);

// Runs the script inside "with timeout of N seconds" or, for a time-out of
// -1, inside "ignoring application responses".
ZFString ZepExecuteAppleScript(const ZFString& script, int32_t timeoutSeconds, ZFLogger* logger);
