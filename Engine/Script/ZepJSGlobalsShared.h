// What the files of the global functions share (ZepJSGlobals.cpp, the
// commands in ZepJSGlobalCommands.cpp, the login functions in
// ZepJSGlobalLogin.cpp): the widget's context, host and log as a native sees
// them, the context token of functions whose work ends after they return,
// and the natives the global table names from the other files.
#pragma once

#include <memory>

#include <jsapi.h>

#include "ZFLogger.h"
#include "ZFString.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"

namespace ZepJSGlobalParts {

[[nodiscard]] inline ZepJSContext* Context(JSContext* cx) {
    return ZepJSGetOwnerContext(cx);
}

[[nodiscard]] inline ZepJSHost* Host(JSContext* cx) {
    ZepJSContext* context = Context(cx);
    return context ? context->GetOwner() : nullptr;
}

// Every text reaches the log as text, never as a format.
inline void Write(JSContext* cx, ZFLogger::LogType type, const ZFString& text) {
    if (ZepJSContext* context = Context(cx))
        if (ZFLogger* logger = context->GetLogger())
            logger->Log(type, text);
}

inline void Trace(JSContext* cx, const ZFString& text) {
    if (ZepJSContext* context = Context(cx))
        if (ZFLogger* logger = context->GetLogger())
            logger->LogVerbose("%s", text.c_str());
}

inline ZFString Formatted(const char* format, const ZFString& a) {
    ZFString text;
    text.format(format, a.c_str());
    return text;
}

// The script context while it lives: completions that arrive after the
// widget's context is gone are dropped. Cleared by the finalizer of an
// object the deferred functions (runCommandInBg, pelmoLogin) keep.
using ContextToken = std::shared_ptr<ZepJSContext*>;

// The token a deferred function keeps, or null.
[[nodiscard]] ContextToken* TokenOf(const JS::CallArgs& args);

// Shell commands (ZepJSGlobalCommands.cpp).
bool RunCommand(JSContext* cx, unsigned argc, JS::Value* vp);
bool RunCommandInBg(JSContext* cx, unsigned argc, JS::Value* vp);
bool AppleScript(JSContext* cx, unsigned argc, JS::Value* vp);

// The login service (ZepJSGlobalLogin.cpp).
bool PelmoLogin(JSContext* cx, unsigned argc, JS::Value* vp);
bool PelmoLogout(JSContext* cx, unsigned argc, JS::Value* vp);
bool PelmoCheckLogin(JSContext* cx, unsigned argc, JS::Value* vp);
bool PelmoID(JSContext* cx, unsigned argc, JS::Value* vp);
bool PlidDB(JSContext* cx, unsigned argc, JS::Value* vp);
bool GetPelmoURL(JSContext* cx, unsigned argc, JS::Value* vp);

} // namespace ZepJSGlobalParts
