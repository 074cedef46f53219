// The shell commands of widget scripts: runCommand (waits for the output),
// runCommandInBg (handed to the shell, which runs it on a thread of its own;
// the output arrives as a global variable named by the tag, with the widget's
// onRunCommandInBgComplete), and appleScript, which the shell's scripting
// services run.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <jsfriendapi.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>

#include "ZFBuffer.h"
#include "ZepJSArgs.h"
#include "ZepJSGlobalsShared.h"
#include "ZepJSObject.h"
#include "ZepShellServices.h"
#include "ZepTextEncoding.h"

using namespace ZepJSGlobalParts;

namespace {

// Command output as UTF-8 text, whatever encoding the command wrote: the
// detection starts from UTF-8 and never fails.
std::string DecodeOutput(const std::string& bytes) {
    if (bytes.empty())
        return bytes;
    ZFBuffer buffer;
    buffer.SetLength(bytes.size());
    memcpy(buffer.GetBytes(), bytes.data(), bytes.size());
    unsigned encoding = kZepEncodingUTF8;
    ZFString text = ZepHandleCharacterEncodings(buffer, encoding);
    return std::string(text.c_str(), text.size());
}

// Runs the command under /bin/sh with standard output and error in one pipe;
// the output without one trailing line feed, empty when it cannot start.
std::string RunShell(const char* command) {
    // Neither end may reach another command that starts meanwhile (from a
    // background thread): one that inherits the write end would hold this
    // command's output open until it ends too.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::string();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::string();
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        // The widget's command gets its output pipe and nothing else of the
        // engine: no display, bus or network connection, no open file.
        close_range(3, ~0U, 0);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char piece[1024];
    for (;;) {
        ssize_t n = read(fds[0], piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(piece, size_t(n));
    }
    close(fds[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return DecodeOutput(output);
}

// Names the engine defines on the global object, whether or not this widget
// has them yet.
const char* const kEngineGlobals[] = {
    "widget",         "system",
    "preferences",    "preferenceGroups",
    "filesystem",     "screen",
    "animator",       "XMLDOM",
    "XMLHttpRequest", "URL",
    "SQLite",         "COM",
    "iTunes",         "runCommandInBg",
    "undefined",      "NaN",
    "Infinity",       "globalThis",
    "eval",
};

bool IsIdentifier(const std::string& text) {
    if (text.empty())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool ok = isalpha(c) || c == '_' || c == '$' || (i && isdigit(c));
        if (!ok)
            return false;
    }
    return true;
}

// A tag may name a new global variable or one that holds a plain value, never
// one of the engine's objects, functions or fixed properties.
bool IsUsableTag(JSContext* cx, const std::string& tag) {
    if (!IsIdentifier(tag))
        return false;
    for (const char* name : kEngineGlobals)
        if (tag == name)
            return false;
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
    if (!JS_GetOwnPropertyDescriptor(cx, global, tag.c_str(), &desc)) {
        ZepJSClearException(cx, "a tag that cannot be looked up is not usable");
        return false;
    }
    if (desc.isNothing())
        return true;
    const JS::PropertyDescriptor& d = *desc;
    return d.isDataDescriptor() && d.writable() && !d.value().isObject();
}

} // namespace

bool ZepJSGlobalParts::RunCommand(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!argc) {
        args.rval().setUndefined();
        return true;
    }
    ZFString command;
    if (!ZepJSGetStringArg(cx, args[0], 1, "runCommand", command))
        return false;
    Trace(cx, Formatted("runCommand: %s", command));
    std::string output = RunShell(command.c_str());
    return ZepJSSetStringResult(cx, ZFString(output.data(), output.size()), args.rval());
}

bool ZepJSGlobalParts::RunCommandInBg(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString command, tag;
    if (!ZepJSCheckArgCount(cx, argc, 2, "runCommandInBg") ||
        !ZepJSGetStringArg(cx, args[0], 1, "runCommandInBg", command) ||
        !ZepJSGetStringArg(cx, args[1], 2, "runCommandInBg", tag))
        return false;
    ZFString line;
    line.format("runCommandInBg: %s tag: %s", command.c_str(), tag.c_str());
    if (ZepJSContext* context = Context(cx))
        if (ZFLogger* logger = context->GetLogger())
            logger->Log(ZFLogger::kDebug, line);
    if (!IsUsableTag(cx, tag.c_str())) {
        Write(cx, ZFLogger::kError,
              Formatted("runCommandInBg: '%s' cannot name a variable for the output", tag));
        return false;
    }
    JS::RootedObject callee(cx, &args.callee());
    JS::Value ownerValue = js::GetFunctionNativeReserved(callee, 0);
    if (!ownerValue.isObject())
        return false;
    auto* token = JS::GetMaybePtrFromReservedSlot<ContextToken>(&ownerValue.toObject(), 0);
    if (!token)
        return false;
    // The shell runs it; a refusal (too many pending) is the script's error.
    if (!ZepRunBackgroundCommand(*token, command, tag))
        return false;
    args.rval().setUndefined();
    return true;
}

bool ZepJSGlobalParts::AppleScript(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!argc) {
        args.rval().setUndefined();
        return true;
    }
    ZFString script;
    if (!ZepJSGetStringArg(cx, args[0], 1, "appleScript", script))
        return false;
    if (!script.length()) {
        Write(cx, ZFLogger::kError, ZFString("appleScript: No script!"));
        return false;
    }
    // The time-out is the script's when it gives a whole number.
    int timeout = 2;
    if (argc > 1 && args[1].isInt32())
        timeout = args[1].toInt32();
    ZepJSContext* context = Context(cx);
    ZFString result = ZepGetShellServices()->ExecuteAppleScript(
        script, timeout, context ? context->GetLogger() : nullptr);
    return ZepJSSetStringResult(cx, result, args.rval());
}
