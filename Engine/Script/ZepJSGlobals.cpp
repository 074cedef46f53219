/*
 * Gives a widget's script its plain global functions, such as logging, dialogs, text conversion,
 * including files and controlling the widget. InitClass puts them on the global object; after that
 * the script engine calls each native directly, which reads its arguments through the ZepJSArgs
 * helpers, passes the work to the widget's host or the shell services, and leaves its answer in
 * args.rval(). A native that returns false fails the script's call, so refusals that the script
 * should survive are logged and answered with a value instead. Two functions whose work outlasts
 * the call also carry an owner object with a shared context token, which the owner's finalizer
 * clears so that late completions find no context.
 */
#include "ZepJSGlobals.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <memory>

#include <glib.h>
#include <jsfriendapi.h>
#include <js/Array.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/SourceText.h>

#include "ZFBuffer.h"
#include "ZFEvent.h"
#include "ZFFileUtils.h"
#include "ZFPath.h"
#include "ZepDigest.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSFormField.h"
#include "ZepJSGlobalsShared.h"
#include "ZepJSHost.h"
#include "ZepJSMenuItem.h"
#include "ZepJSObject.h"
#include "ZepJSWindow.h"
#include "ZepTextValues.h"
#include "ZepShellServices.h"
#include "ZepUtils.h"

using namespace ZepJSGlobalParts;

namespace {

// The error line at the calling script's file and line.
void CallerError(JSContext* cx, const ZFString& text) {
    // AutoFilename keeps the script's file name valid while it is in scope, so it has to outlive
    // the uses of file.get() below.
    JS::AutoFilename file;
    unsigned line = 0;
    ZepJSContext* context = Context(cx);
    ZFLogger* logger = context ? context->GetLogger() : nullptr;
    // Without a logger nothing is reported at all, not even through the host.
    if (!logger)
        return;
    // This fails when no script is on the stack; then, or when the script has no file name, the
    // text goes out as a plain error line without a position.
    if (JS::DescribeScriptedCaller(cx, &file, &line) && file.get()) {
        ZepJSHost* host = Host(cx);
        // The host gets the line first; the logger writes it only when there is no host or the
        // host answers false, so the error appears by one route and not both.
        if (!host || !host->LogLineError(ZFString(file.get()), int(line), text))
            logger->LogErrorWithFileInfo(ZFString(file.get()), int(line), text);
    } else {
        logger->Log(ZFLogger::kError, text);
    }
}

// A message of the calling script, attributed to its file.
void CallerMessage(JSContext* cx, const ZFString& text) {
    // Here the host alone can attribute the text to a file. With no host, no calling script or a
    // false answer from the host, the text falls back to an ordinary message line.
    JS::AutoFilename file;
    ZepJSHost* host = Host(cx);
    if (host && JS::DescribeScriptedCaller(cx, &file) && file.get() &&
        host->LogSourceMessage(ZFString(file.get()), text))
        return;
    Write(cx, ZFLogger::kMessage, text);
}

// The widgets that ask for the 4.0 engine get exact argument counts; older
// ones may pass surplus arguments.
[[nodiscard]] bool VersionGate(JSContext* cx, unsigned argc, const char* name) {
    // The exact count checked here is zero, so only functions without parameters can use this
    // gate. A widget with a minimum version of 4.0 or above fails on beep(1), while an older one,
    // or a context without a host, has the surplus argument ignored.
    ZepJSHost* host = Host(cx);
    if (host && ZepCompareVersionNumbers(host->GetMinVersion(), ZFString("4.0")) >= 0)
        return ZepJSCheckArgCount(cx, argc, 0, name);
    return true;
}

// Accepts values of any type, converts each to text and joins them with single spaces, so print(1,
// "a") writes "1 a". Without arguments it still writes an empty line, where log writes nothing.
bool Print(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string text;
    for (unsigned i = 0; i < argc; ++i) {
        if (i)
            text += ' ';
        text += ZepJSValueToString(cx, args[i]).c_str();
    }
    Write(cx, ZFLogger::kMessage, ZFString(text.c_str()));
    args.rval().setBoolean(true);
    return true;
}

// Stricter than print: each argument has to pass ZepJSGetStringArg, and the line is written only
// after the loop, so one bad argument fails the call with nothing logged. The time stamp stands
// once before the joined text, not before each part.
bool Log(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string text;
    for (unsigned i = 0; i < argc; ++i) {
        ZFString part;
        if (!ZepJSGetStringArg(cx, args[i], int(i + 1), "log", part))
            return false;
        if (i)
            text += ' ';
        text += part.c_str();
    }
    if (argc)
        Write(cx, ZFLogger::kMessage,
              ZFString((std::string(ZepGetTimeStampString().c_str()) + ": " + text).c_str()));
    args.rval().setBoolean(true);
    return true;
}

bool Alert(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // args.get() yields undefined for an argument that was not passed, so calls with one to four
    // arguments take the same path without a count check.
    ZFString message = ZepJSValueToString(cx, args.get(0));
    ZFString b1 = ZepJSValueToString(cx, args.get(1));
    ZFString b2 = ZepJSValueToString(cx, args.get(2));
    ZFString b3 = ZepJSValueToString(cx, args.get(3));
    // An empty message shows no dialog and answers 0; otherwise the script gets the number that
    // RunAlert returns.
    if (!message.length()) {
        args.rval().setInt32(0);
        return true;
    }
    ZepJSHost* host = Host(cx);
    ZFString title = host ? host->GetWidgetName() : ZFString();
    if (!title.length())
        title = ZFString("Pelmo Tessellar");
    args.rval().setInt32(ZepGetShellServices()->RunAlert(title, message, b1, b2, b3));
    return true;
}

bool Beep(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!VersionGate(cx, argc, "beep"))
        return false;
    ZepGetShellServices()->Beep();
    args.rval().setBoolean(true);
    return true;
}

bool SuppressUpdates(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!VersionGate(cx, argc, "suppressUpdates"))
        return false;
    if (ZepJSHost* host = Host(cx)) {
        // The state is tested before it is set, so repeated calls trace only the change and not
        // each call.
        if (host->GetAutoUpdates())
            Trace(cx, ZFString("Automatic screen updates suppressed"));
        host->SetAutoUpdates(false);
    }
    args.rval().setBoolean(true);
    return true;
}

bool ResumeUpdates(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!VersionGate(cx, argc, "resumeUpdates"))
        return false;
    if (ZepJSHost* host = Host(cx)) {
        if (!host->GetAutoUpdates())
            Trace(cx, ZFString("Automatic screen updates resumed"));
        // The collection runs while automatic updates are still off; switching them on first would
        // let updates happen with garbage objects still waiting to be finalized.
        JS_GC(cx, JS::GCReason::API);
        host->SetAutoUpdates(true);
    }
    args.rval().setBoolean(true);
    return true;
}

bool UpdateNow(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!VersionGate(cx, argc, "updateNow"))
        return false;
    Trace(cx, ZFString("Screen update requested"));
    // Context(cx) may be null here; the called function checks for that, so this one needs no test
    // of its own.
    ZepJSCollectGarbageAndUpdate(Context(cx));
    args.rval().setBoolean(true);
    return true;
}

// Takes no bounds, an upper bound, or a lower and an upper one. A single argument that is no
// number, a first of two that is no number, or more than two arguments leave the default range
// from 0 to 2147483647. Bounds are swapped only in the two-argument form, so random(-5) counts
// from 0 down to -4.
bool Random(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Shared by all contexts of the process, so seeding happens once. Seeding by the clock on each
    // call would repeat the same number for calls within one second.
    static bool seeded = false;
    double lower = 0, upper = 2147483647.0;
    if (argc == 1 && args[0].isNumber()) {
        upper = args[0].toNumber();
    } else if (argc == 2 && args[0].isNumber()) {
        lower = args[0].toNumber();
        // Only the first bound must already be a number; the second is converted, and a NaN from
        // it passes the comparison below unswapped and is caught at the end.
        upper = ZepJSValueToDouble(cx, args[1]);
        if (lower > upper)
            std::swap(lower, upper);
    }
    if (!seeded) {
        srand(unsigned(time(nullptr)));
        seeded = true;
    }
    // rand() is scaled by 1/2^31 to a fraction below 1, so with ordinary bounds the upper one is
    // not reached: random(10, 20) with a fraction of 0.5 gives 15, and its largest result is 19.
    // Truncation goes toward zero, so in a range such as -3 to 3 the 0 collects everything between
    // -1 and 1 and comes up more often than its neighbours.
    double value = std::trunc(lower + double(rand()) * (1.0 / 2147483648.0) * (upper - lower));
    // A bound that is no number gives NaN; it reads as 0.
    args.rval().setNumber(std::isnan(value) ? 0.0 : value);
    return true;
}

// Only whole numbers set the time; a string, a fraction such as 2.5 or no argument at all leaves
// the default of 1000 ms. The script gets back the time that was used. A whole number can arrive
// stored as a double, which is why there are two branches, and the limit of 2^31 keeps the
// conversion to int within range.
bool Sleep(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    int ms = 1000;
    if (argc >= 1 && args[0].isInt32())
        ms = args[0].toInt32();
    else if (argc >= 1 && args[0].isDouble() &&
             args[0].toDouble() == std::trunc(args[0].toDouble()) &&
             std::fabs(args[0].toDouble()) < 2147483648.0)
        ms = int(args[0].toDouble());
    ZFString line;
    line.format("sleeping for %dms\n", ms);
    Trace(cx, line);
    // The update is requested before the wait, because the script cannot go on to request one
    // until Sleep returns.
    if (ZepJSHost* host = Host(cx))
        host->UpdateNow(false);
    ZepGetShellServices()->Sleep(ms);
    args.rval().setInt32(ms);
    return true;
}

bool Escape(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString text;
    if (!ZepJSCheckArgCount(cx, argc, 1, "escape") ||
        !ZepJSGetStringArg(cx, args[0], 1, "escape", text))
        return false;
    // The encoder works in place and may throw halfway, so it gets a copy and text stays intact
    // for the error line and as the fallback result. The exception has to be caught here, since it
    // must not unwind through the script engine that called this function.
    ZFString encoded(text);
    try {
        encoded.encode_url();
    } catch (...) {
        Write(cx, ZFLogger::kError, Formatted("escape: cannot encode string '%s'", text));
        encoded = text;
    }
    return ZepJSSetStringResult(cx, encoded, args.rval());
}

bool Unescape(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString text;
    if (!ZepJSCheckArgCount(cx, argc, 1, "unescape") ||
        !ZepJSGetStringArg(cx, args[0], 1, "unescape", text))
        return false;
    // Same scheme as escape: decode a copy, and keep the original to return if decoding throws.
    ZFString decoded(text);
    try {
        decoded.decode_url();
    } catch (...) {
        // A broken escape or bytes that are no UTF-8: the input comes back.
        Write(cx, ZFLogger::kError, Formatted("unescape: cannot decode string '%s'", text));
        decoded = text;
    }
    return ZepJSSetStringResult(cx, decoded, args.rval());
}

bool Md5(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString text;
    if (!ZepJSCheckArgCount(cx, argc, 1, "md5") || !ZepJSGetStringArg(cx, args[0], 1, "md5", text))
        return false;
    MD5Context md5;
    MD5Init(&md5);
    // The length comes from strlen, so the digest covers the string's bytes up to the first NUL
    // and leaves out the terminator.
    MD5Update(&md5, reinterpret_cast<const unsigned char*>(text.c_str()),
              unsigned(strlen(text.c_str())));
    // An MD5 digest is 16 bytes, which makes 32 hexadecimal digits and one terminating NUL.
    char digest[33];
    MD5FinalString(digest, &md5);
    return ZepJSSetStringResult(cx, ZFString(digest), args.rval());
}

// Picks the largest 1024-based unit that fits and shows at most one decimal: 512 gives "512
// bytes", 2048 gives "2 KB" and 1536 gives "1.5 KB". Negative numbers reach none of the unit sizes
// and stay in bytes.
bool BytesToUIString(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!ZepJSCheckArgCount(cx, argc, 1, "bytesToUIString"))
        return false;
    double n = ZepJSValueToDouble(cx, args[0]);
    struct Unit {
        double size;
        const char* name;
    };
    static const Unit kUnits[] = {
        {1099511627776.0, "TB"}, {1073741824.0, "GB"}, {1048576.0, "MB"}, {1024.0, "KB"}};
    double value = n;
    const char* unit = "bytes";
    for (const Unit& u : kUnits) {
        // The first match wins, so the table has to stay sorted from the largest unit to the
        // smallest; with KB first, a gigabyte would be shown in KB. A NaN fails each comparison
        // and keeps the unit "bytes".
        if (n >= u.size) {
            value = n / u.size;
            unit = u.name;
            break;
        }
    }
    // Cuts after the first decimal instead of rounding: 2047 / 1024 is 1.999, times 10 is 19.99,
    // which truncates to 19 and gives "1.9 KB". A size just under a limit is therefore not shown
    // as the full next number.
    value = std::trunc(value * 10) / 10;
    ZFString text;
    // A whole value is printed without a decimal, so the result is "2 KB" and not "2.0 KB".
    if (value == std::trunc(value))
        text.format("%d %s", int(value), unit);
    else
        text.format("%.1f %s", value, unit);
    return ZepJSSetStringResult(cx, text, args.rval());
}

bool ResolvePath(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!argc) {
        args.rval().setUndefined();
        return true;
    }
    // An empty path fails the call, both before and after resolving, so a script does not receive
    // an empty string as a resolved path. Only a missing argument gives undefined.
    ZFString path = ZepJSValueToString(cx, args[0]);
    if (!path.length())
        return false;
    ZFString resolved = ZepResolvePath(path);
    if (!resolved.length())
        return false;
    return ZepJSSetStringResult(cx, resolved, args.rval());
}

bool ConvertPathToPlatform(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!argc) {
        args.rval().setUndefined();
        return true;
    }
    // No path conversion takes place; the argument comes back as its text.
    return ZepJSSetStringResult(cx, ZepJSValueToString(cx, args[0]), args.rval());
}

// Loads a script file and runs it at once, before the call returns. A file that cannot be read is
// only logged and the calling script goes on, while an error in compiling or running the included
// script fails the call.
bool Include(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString file;
    if (!ZepJSCheckArgCount(cx, argc, 1, "include") ||
        !ZepJSGetStringArg(cx, args[0], 1, "include", file))
        return false;
    ZFString text;
    bool read = false;
    // A complete path is read directly from disk; any other name is left to the host to find. A
    // relative name without a host leaves read false and ends in the error below.
    if (ZFPath(file).is_complete()) {
        unsigned encoding = ZepGetZepFileEncoding();
        read = ZepReadFile(file, encoding, text);
    } else if (ZepJSHost* host = Host(cx)) {
        read = host->LoadTextFile(file, text);
    }
    if (!read) {
        CallerError(cx, Formatted("Could not include file '%s'", file));
        args.rval().setUndefined();
        return true;
    }
    // This buffer backs the UTF-16 text. The source below only borrows the characters, so units
    // has to stay alive and unchanged until Evaluate has returned.
    ZFBuffer units;
    const unsigned short* utf16 = text.get_utf16(units);
    // GetLength counts bytes and the source wants 16-bit units: 10 bytes are 5 units. When there
    // is no UTF-16 text the count is 0 and kEmpty is evaluated, which does nothing.
    size_t count = utf16 ? units.GetLength() / 2 : 0;
    static const char16_t kEmpty[] = u"";
    JS::SourceText<char16_t> source;
    if (!source.init(cx, utf16 ? reinterpret_cast<const char16_t*>(utf16) : kEmpty, count,
                     JS::SourceOwnership::Borrowed))
        return false;
    JS::CompileOptions options(cx);
    options.setFileAndLine(file.c_str(), 1);
    JS::RootedValue result(cx);
    bool ok;
    // Run in the scope of the calling object: its properties are the
    // included script's variables first.
    JS::RootedObject scope(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
    // A plain include("a.js") normally passes undefined as this, so it runs at global scope. Only
    // a call on some other object needs the scope chain.
    if (!scope || JS_IsGlobalObject(scope)) {
        ok = JS::Evaluate(cx, options, source, &result);
    } else {
        JS::RootedObjectVector chain(cx);
        ok = chain.append(scope) && JS::Evaluate(cx, chain, options, source, &result);
    }
    if (!ok) {
        // This line names the script that did the including; returning false then lets an
        // exception from the included script travel on to that caller.
        CallerError(cx, Formatted("Error while including file '%s'", file));
        return false;
    }
    CallerMessage(cx, Formatted("Included file '%s'", file));
    args.rval().setUndefined();
    return true;
}

// http, https and mailto only: scripts of downloaded widgets must not open
// local files or hand other schemes to the desktop.
bool OpenURL(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString url;
    if (!ZepJSCheckArgCount(cx, argc, 1, "openURL") ||
        !ZepJSGetStringArg(cx, args[0], 1, "openURL", url))
        return false;
    std::string text = url.c_str();
    bool opened = false;
    if (!text.empty()) {
        std::string lower = text;
        for (char& c : lower)
            c = char(tolower(static_cast<unsigned char>(c)));
        size_t sep = lower.find("://");
        bool schemeGiven = false;
        if (sep != std::string::npos) {
            schemeGiven = sep > 0 && isalpha(static_cast<unsigned char>(lower[0]));
            for (size_t i = 0; schemeGiven && i < sep; ++i)
                schemeGiven = isalnum(static_cast<unsigned char>(lower[i])) || lower[i] == '+' ||
                              lower[i] == '-' || lower[i] == '.';
        }
        if (lower.rfind("mailto:", 0) == 0) {
            opened = ZepGetShellServices()->OpenURL(url);
        } else if (schemeGiven) {
            std::string scheme = lower.substr(0, sep);
            if (scheme == "http" || scheme == "https")
                opened = ZepGetShellServices()->OpenURL(url);
            else
                Write(cx, ZFLogger::kError, Formatted("openURL: refused to open '%s'", url));
        } else {
            opened = ZepGetShellServices()->OpenURL(ZFString(("http://" + text).c_str()));
        }
    }
    args.rval().setBoolean(opened);
    return true;
}

// The allowed extensions of chooseFile and saveAs: an array's elements, or one
// non-empty string; any other type is refused with the function's error line.
bool ReadExtensions(JSContext* cx, JS::HandleValue v, const char* name,
                    std::vector<ZFString>& out) {
    // False has two meanings here: a script exception may be pending, or the type was refused and
    // only logged. The callers tell them apart with JS_IsExceptionPending and fail the script only
    // in the first case. On success the list may be empty, which is what an empty string gives.
    if (v.isObject()) {
        JS::RootedObject obj(cx, &v.toObject());
        bool isArray = false;
        if (JS::IsArrayObject(cx, obj, &isArray) && isArray) {
            uint32_t length = 0;
            if (!JS::GetArrayLength(cx, obj, &length))
                return false;
            for (uint32_t i = 0; i < length; ++i)
                out.push_back(ZepJSGetStringElement(cx, obj, i));
            return true;
        }
        // The array test can itself throw, and that exception must not stay pending. An object
        // that is no array goes on to the type check, where it is refused because it is not a
        // string value.
        ZepJSClearException(cx, "not an array: read as one string below");
    }
    if (!v.isString()) {
        ZFString line;
        line.format("%s: Invalid parameter type passed", name);
        Write(cx, ZFLogger::kError, line);
        return false;
    }
    ZFString text = ZepJSValueToString(cx, v);
    if (text.length())
        out.push_back(text);
    return true;
}

bool ChooseColor(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!ZepJSCheckArgCountRange(cx, argc, 0, 1, "chooseColor"))
        return false;
    ZFColor start(255, 0, 0, 0);
    if (argc)
        ZepParseColor(start, ZepJSValueToString(cx, args[0]));
    ZFColor chosen;
    // False from the shell means that no colour was chosen, and the script sees null.
    if (!ZepGetShellServices()->ChooseColor(start, chosen)) {
        args.rval().setNull();
        return true;
    }
    ZFString text;
    // Each part is masked to 0 to 255, so it fills exactly two digits: red 255, green 128 and blue
    // 0 give "#FF8000".
    text.format("#%02X%02X%02X", unsigned(chosen.red) & 0xFF, unsigned(chosen.green) & 0xFF,
                unsigned(chosen.blue) & 0xFF);
    return ZepJSSetStringResult(cx, text, args.rval());
}

bool ChooseFile(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!ZepJSCheckArgCountRange(cx, argc, 0, 2, "chooseFile"))
        return false;
    std::vector<ZFString> extensions;
    // Null skips the extension list, so a script can ask for several files without a filter, as in
    // chooseFile(null, true).
    if (argc && !args[0].isNull() && !ReadExtensions(cx, args[0], "chooseFile", extensions)) {
        args.rval().setUndefined();
        // True when the type was merely refused, so the script goes on with undefined; false only
        // when an exception is waiting to be passed on.
        return !JS_IsExceptionPending(cx);
    }
    // A second argument of any value asks for several files.
    bool multiple = argc >= 2;
    std::vector<ZFString> chosen;
    if (!ZepGetShellServices()->ChooseFiles(extensions, multiple, false, chosen) ||
        chosen.empty()) {
        args.rval().setNull();
        return true;
    }
    // The count of arguments decides the result's type, not the count of files: with a second
    // argument even one chosen file comes back in an array.
    if (!multiple)
        return ZepJSSetStringResult(cx, chosen[0], args.rval());
    JS::RootedObject array(cx);
    if (!ZepJSNewStringArray(cx, chosen, &array))
        return false;
    args.rval().setObject(*array);
    return true;
}

bool ChooseFolder(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::vector<ZFString> chosen;
    // The same shell call as in chooseFile, with no extensions, one choice only, and the flag set
    // that chooseFile leaves false.
    if (!ZepGetShellServices()->ChooseFiles({}, false, true, chosen) || chosen.empty()) {
        args.rval().setNull();
        return true;
    }
    return ZepJSSetStringResult(cx, chosen[0], args.rval());
}

bool SaveAs(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!ZepJSCheckArgCountRange(cx, argc, 0, 1, "saveAs"))
        return false;
    std::vector<ZFString> extensions;
    // Unlike in chooseFile, null is not let through here; it reaches ReadExtensions, which refuses
    // it as a wrong type.
    if (argc && !ReadExtensions(cx, args[0], "saveAs", extensions)) {
        args.rval().setUndefined();
        return !JS_IsExceptionPending(cx);
    }
    ZFString chosen;
    if (!ZepGetShellServices()->ChooseSaveAs(extensions, chosen)) {
        args.rval().setNull();
        return true;
    }
    return ZepJSSetStringResult(cx, chosen, args.rval());
}

bool Prompt(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!ZepJSCheckArgCountRange(cx, argc, 1, 5, "prompt"))
        return false;
    ZFString texts[5];
    for (unsigned i = 0; i < argc; ++i)
        if (!ZepJSGetStringArg(cx, args[i], int(i + 1), "prompt", texts[i]))
            return false;
    // The second argument goes in as the starting value, and the same variable carries the user's
    // answer out. The shell takes the script's third argument before the first, so the order in
    // the call below is deliberate. Arguments that were not passed stay empty strings.
    ZFString value = texts[1];
    // A dismissed prompt gives undefined, where the choose functions give null; an empty answer
    // that was confirmed is an empty string.
    if (!ZepGetShellServices()->Prompt(texts[2], texts[0], texts[3], texts[4], value)) {
        args.rval().setUndefined();
        return true;
    }
    return ZepJSSetStringResult(cx, value, args.rval());
}

bool TellWidget(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString widget, message;
    if (!ZepJSCheckArgCount(cx, argc, 2, "tellWidget") ||
        !ZepJSGetStringArg(cx, args[0], 1, "tellWidget", widget) ||
        !ZepJSGetStringArg(cx, args[1], 2, "tellWidget", message))
        return false;
    // The true that follows says only that the message was handed over, not that a widget received
    // it.
    ZepTellWidget(widget, message);
    args.rval().setBoolean(true);
    return true;
}

// Whether a running process of the user has exactly this name.
bool IsApplicationRunning(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    bool running = false;
    ZFString name = argc ? ZepJSValueToString(cx, args[0]) : ZFString();
    if (name.length()) {
        GDir* dir = g_dir_open("/proc", 0, nullptr);
        // If /proc cannot be opened the loop does not run and the answer is false. Entries that do
        // not start with a digit are no processes and are skipped.
        while (const char* entry = dir ? g_dir_read_name(dir) : nullptr) {
            if (!g_ascii_isdigit(entry[0]))
                continue;
            gchar* path = g_build_filename("/proc", entry, "comm", nullptr);
            gchar* comm = nullptr;
            // A process can end between the listing and this read; then comm stays null, which
            // g_free accepts, and the search goes on.
            if (g_file_get_contents(path, &comm, nullptr, nullptr)) {
                // The kernel ends the name with a line feed, which would make the exact comparison
                // fail.
                g_strchomp(comm);
                running = strcmp(comm, name.c_str()) == 0;
            }
            g_free(comm);
            g_free(path);
            if (running)
                break;
        }
        if (dir)
            g_dir_close(dir);
    }
    args.rval().setBoolean(running);
    return true;
}

bool EngineVersion(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    return ZepJSSetStringResult(cx, ZFString(TESSELLAR_VERSION), args.rval());
}

// The widget-control functions: exact counts only for widgets that ask for 4.0.
template <void (ZepJSHost::*Action)()>
bool GatedControl(JSContext* cx, unsigned argc, JS::Value* vp, const char* name) {
    // The host's method is a template argument, so each wrapper below keeps the plain signature
    // that the function table requires. The answer is true even when there is no host to act on.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!VersionGate(cx, argc, name))
        return false;
    if (ZepJSHost* host = Host(cx))
        (host->*Action)();
    args.rval().setBoolean(true);
    return true;
}

bool CloseWidget(JSContext* cx, unsigned argc, JS::Value* vp) {
    return GatedControl<&ZepJSHost::CloseWidget>(cx, argc, vp, "closeWidget");
}

bool ReloadWidget(JSContext* cx, unsigned argc, JS::Value* vp) {
    return GatedControl<&ZepJSHost::ReloadWidget>(cx, argc, vp, "reloadWidget");
}

bool FocusWidget(JSContext* cx, unsigned argc, JS::Value* vp) {
    return GatedControl<&ZepJSHost::FocusWidget>(cx, argc, vp, "focusWidget");
}

bool ShowWidgetPreferences(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // One argument is tolerated for widgets of any version, but it is not used.
    if (!ZepJSCheckArgCountRange(cx, argc, 0, 1, "showWidgetPreferences"))
        return false;
    if (ZepJSHost* host = Host(cx))
        host->ShowPreferences();
    args.rval().setBoolean(true);
    return true;
}

bool SavePreferences(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (ZepJSHost* host = Host(cx))
        host->SavePreferences();
    args.rval().setBoolean(true);
    return true;
}

bool PopupMenu(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!ZepJSCheckArgCount(cx, argc, 3, "popupMenu"))
        return false;
    std::vector<ZRK::SmartPtr<ZFMenuItem>> items = ZepJSReadMenuItems(cx, args[0]);
    double x = 0, y = 0;
    ZepJSValueToNumber(cx, args[1], x);
    ZepJSValueToNumber(cx, args[2], y);
    // Set before the early returns, so a menu without items or without a window still answers
    // true; only a wrong argument count fails the script.
    args.rval().setBoolean(true);
    if (items.empty())
        return true;
    ZepJSHost* host = Host(cx);
    // The script names no window: the host says which one the menu belongs to, and the coordinates
    // are handed to that window.
    ZepJSObject* target = host ? host->GetMenuWindow() : nullptr;
    ZepJSWindow* window = target && target->GetScriptObject()
                              ? ZepJSWindow::FromObject(target->GetScriptObject())
                              : nullptr;
    if (!window) {
        Write(cx, ZFLogger::kError, ZFString("popupMenu: no Window to attach menu to"));
        return true;
    }
    // The window takes bare pointers, while items holds the references that keep the menu items
    // alive until PopUpMenu returns.
    std::vector<ZFMenuItem*> raw;
    for (const auto& item : items)
        raw.push_back(item.get());
    window->GetWindow()->PopUpMenu(raw, float(std::trunc(x)), float(std::trunc(y)));
    return true;
}

bool DumpViews(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!ZepJSCheckArgCount(cx, argc, 1, "dumpViews"))
        return false;
    args.rval().setBoolean(true);
    ZepJSWindow* window = ZepJSWindow::FromValue(cx, args[0]);
    ZepJSContext* context = Context(cx);
    ZFLogger* logger = context ? context->GetLogger() : nullptr;
    // A value that is no window is passed over quietly, with true as the answer.
    if (!window || !logger)
        return true;
    ZFWindow* w = window->GetWindow();
    ZFString line;
    line.format("Window %p d:%d", static_cast<void*>(w), w->NeedsDisplay() ? 1 : 0);
    logger->Log(ZFLogger::kMessage, line);
    if (ZFView* root = w->GetRootView())
        root->Dump(logger, 0);
    return true;
}

bool Play(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setBoolean(true);
    if (!argc)
        return true;
    ZFString file = ZepJSToPlatformPath(ZepJSValueToString(cx, args[0]));
    bool truncate = argc >= 2 && ZepJSValueToBool(cx, args[1]);
    // Only a sound that was not found is logged; the script gets true whatever the outcome.
    if (ZepGetShellServices()->PlaySound(Host(cx), file, truncate) ==
        ZepShellServices::kSoundNotFound)
        Write(cx, ZFLogger::kError, Formatted("Cannot play the audio file: %s", file));
    return true;
}

bool Speak(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Each argument is handed to the shell as soon as it is read, so if the third is invalid the
    // call fails after the first two have already been passed on.
    for (unsigned i = 0; i < argc; ++i) {
        ZFString text;
        if (!ZepJSGetStringArg(cx, args[i], int(i + 1), "speak", text))
            return false;
        ZepGetShellServices()->Speak(text);
    }
    args.rval().setBoolean(true);
    return true;
}

// Shows a form built from an array of form field objects and returns the values as an array of
// strings. A missing or non-array first argument gives undefined, and a form that was not
// confirmed gives null, so a script can tell the two apart.
bool Form(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!argc)
        return true;
    ZFString labels[3];
    // Arguments 2 to 4 become labels 0 to 2 and further ones are ignored. They are read before the
    // array is looked at, so a bad label fails the call even when the first argument is no array.
    for (unsigned i = 1; i < argc && i < 4; ++i)
        if (!ZepJSGetStringArg(cx, args[i], int(i + 1), "form", labels[i - 1]))
            return false;
    if (!args[0].isObject())
        return true;
    JS::RootedObject array(cx, &args[0].toObject());
    bool isArray = false;
    if (!JS::IsArrayObject(cx, array, &isArray))
        return false;
    if (!isArray)
        return true;
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length))
        return false;
    std::vector<ZRK::SmartPtr<ZFFormField>> fields;
    for (uint32_t i = 0; i < length; ++i) {
        JS::RootedValue element(cx);
        if (!JS_GetElement(cx, array, i, &element))
            return false;
        ZepJSFormField* object =
            element.isObject() ? ZepJSFormField::FromObject(&element.toObject()) : nullptr;
        // Elements that are no form fields are left out, so positions in the result count only the
        // accepted fields: [field, 3, field] gives two values, the second at index 1.
        if (!object || !object->GetField())
            continue;
        const ZRK::SmartPtr<ZFFormField>& field = object->GetField();
        // The default fills in only for an empty value. A field that kept a value from an earlier
        // form shows that one again.
        if (!field->GetValue().length())
            field->SetValue(field->GetDefaultValue());
        // The smart pointer keeps the field alive while the form runs, even if the script's object
        // for it is collected in the meantime.
        fields.push_back(field);
    }
    if (!ZepGetShellServices()->RunForm(fields, labels[0], labels[1], labels[2])) {
        args.rval().setNull();
        return true;
    }
    std::vector<ZFString> values;
    // The answers are read from the same field objects that were given to the form, in the order
    // of the accepted elements.
    for (const auto& field : fields)
        values.push_back(field->GetValue());
    JS::RootedObject result(cx);
    if (!ZepJSNewStringArray(cx, values, &result))
        return false;
    args.rval().setObject(*result);
    return true;
}

bool ConvertPathToHFS(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!argc) {
        args.rval().setUndefined();
        return true;
    }
    ZFString path;
    if (!ZepJSGetStringArg(cx, args[0], 1, "convertPathToHFS", path))
        return false;
    bool displayNames = argc >= 2 && ZepJSValueToBool(cx, args[1]);
    return ZepJSSetStringResult(cx, ZepGetShellServices()->ConvertPathToHFS(path, displayNames),
                                args.rval());
}

bool LastWidgetUpdate(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSHost* host = Host(cx);
    return ZepJSSetStringResult(cx, host ? host->GetLastWidgetUpdate() : ZFString(), args.rval());
}

bool GetLocationOfGearMenu(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setInt32(ZepGetShellServices()->GetLocationOfGearMenu());
    return true;
}

// The script context while it lives: completions that arrive after the
// widget's context is gone are dropped. Cleared by the finalizer of an
// object the runCommandInBg function keeps.
void FinalizeOwner(JS::GCContext*, JSObject* obj) {
    // The slot can still be empty if the object dies before InitClass has filled it, hence the
    // test. The pointer inside the shared cell is cleared first, so that each copy of the token,
    // such as the one a login hook keeps, reads null from then on.
    auto* token = JS::GetMaybePtrFromReservedSlot<ContextToken>(obj, 0);
    if (token) {
        **token = nullptr;
        // This drops only the owner's reference; the shared cell itself lives on until the last
        // copy of the token is gone.
        delete token;
    }
}

const JSClassOps kOwnerOps = {nullptr, nullptr,       nullptr, nullptr, nullptr,
                              nullptr, FinalizeOwner, nullptr, nullptr, nullptr};
// The single slot holds the pointer to the heap-allocated token. Foreground finalization keeps
// FinalizeOwner off the collector's helper threads, as it changes a pointer that completions read
// without a lock.
const JSClass kOwnerClass = {"BackgroundCommandOwner",
                             JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                             &kOwnerOps,
                             nullptr,
                             nullptr,
                             nullptr};

// The number in each entry is only the function's length property as scripts see it; the engine
// does not enforce it, so each native has to check its own arguments. runCommandInBg and
// pelmoLogin are absent because they need a reserved slot, which InitClass gives them. JS_FS_END
// has to stay last, as it ends the table.
const JSFunctionSpec kFunctions[] = {
    JS_FN("print", Print, 0, 0),
    JS_FN("log", Log, 0, 0),
    JS_FN("alert", Alert, 0, 0),
    JS_FN("play", Play, 0, 0),
    JS_FN("speak", Speak, 0, 0),
    JS_FN("random", Random, 0, 0),
    JS_FN("sleep", Sleep, 1, 0),
    JS_FN("escape", Escape, 1, 0),
    JS_FN("unescape", Unescape, 1, 0),
    JS_FN("openURL", OpenURL, 1, 0),
    JS_FN("suppressUpdates", SuppressUpdates, 0, 0),
    JS_FN("updateNow", UpdateNow, 0, 0),
    JS_FN("resumeUpdates", ResumeUpdates, 0, 0),
    JS_FN("beep", Beep, 0, 0),
    JS_FN("appleScript", AppleScript, 1, 0),
    JS_FN("runCommand", RunCommand, 1, 0),
    JS_FN("resolvePath", ResolvePath, 1, 0),
    JS_FN("convertPathToPlatform", ConvertPathToPlatform, 1, 0),
    JS_FN("include", Include, 1, 0),
    JS_FN("bytesToUIString", BytesToUIString, 1, 0),
    JS_FN("md5", Md5, 1, 0),
    JS_FN("chooseColor", ChooseColor, 1, 0),
    JS_FN("chooseFile", ChooseFile, 1, 0),
    JS_FN("chooseFolder", ChooseFolder, 0, 0),
    JS_FN("saveAs", SaveAs, 0, 0),
    JS_FN("tellWidget", TellWidget, 2, 0),
    JS_FN("prompt", Prompt, 1, 0),
    JS_FN("isApplicationRunning", IsApplicationRunning, 1, 0),
    JS_FN("zephyrantineVersion", EngineVersion, 0, 0),
    JS_FN("showWidgetPreferences", ShowWidgetPreferences, 0, 0),
    JS_FN("savePreferences", SavePreferences, 0, 0),
    JS_FN("closeWidget", CloseWidget, 0, 0),
    JS_FN("reloadWidget", ReloadWidget, 0, 0),
    JS_FN("focusWidget", FocusWidget, 0, 0),
    JS_FN("popupMenu", PopupMenu, 3, 0),
    JS_FN("_dumpViews", DumpViews, 1, 0),
    JS_FN("form", Form, 1, 0),
    JS_FN("convertPathToHFS", ConvertPathToHFS, 1, 0),
    JS_FN("zephyrantineLastWidgetUpdate", LastWidgetUpdate, 0, 0),
    JS_FN("getLocationOfGearMenu", GetLocationOfGearMenu, 0, 0),
    JS_FN("pelmoLogout", PelmoLogout, 0, 0),
    JS_FN("pelmoCheckLogin", PelmoCheckLogin, 0, 0),
    JS_FN("_pelmoID", PelmoID, 0, 0),
    JS_FN("_plidDB", PlidDB, 0, 0),
    JS_FN("_getPelmoURL", GetPelmoURL, 1, 0),
    JS_FS_END,
};

} // namespace

// Follows two slots: slot 0 of the called function holds the owner object, and slot 0 of the owner
// holds the token. It may be used only in functions defined with reserved slots, as at the end of
// InitClass. The result is borrowed; work that outlasts the call has to copy the token.
ZepJSGlobalParts::ContextToken* ZepJSGlobalParts::TokenOf(const JS::CallArgs& args) {
    JS::Value owner = js::GetFunctionNativeReserved(&args.callee(), 0);
    return owner.isObject() ? JS::GetMaybePtrFromReservedSlot<ContextToken>(&owner.toObject(), 0)
                            : nullptr;
}

// Defines the table's functions first and then the two that need the owner. A failure part way
// returns false and leaves the functions defined so far on the global object.
bool ZepJSGlobals::InitClass(JSContext* cx, JS::HandleObject global) {
    if (!JS_DefineFunctions(cx, global, kFunctions))
        return false;
    // The functions whose work ends after they return hold the context's
    // token, which the owner's finalizer clears when the context goes.
    JS::RootedObject owner(cx, JS_NewObject(cx, &kOwnerClass));
    if (!owner)
        return false;
    // The slot takes ownership of the allocated token, and FinalizeOwner deletes it. The cell
    // holds a plain pointer to the context, so it does not keep the context alive.
    JS::SetReservedSlot(owner, 0,
                        JS::PrivateValue(new ContextToken(
                            std::make_shared<ZepJSContext*>(ZepJSGetOwnerContext(cx)))));
    // Both functions share one owner and so one token, which means that clearing it once reaches
    // the pending work of both.
    struct Deferred {
        const char* name;
        JSNative native;
        unsigned count;
    } const deferred[] = {{"runCommandInBg", RunCommandInBg, 2}, {"pelmoLogin", PelmoLogin, 0}};
    for (const Deferred& d : deferred) {
        JSFunction* fun = js::DefineFunctionWithReserved(cx, global, d.name, d.native, d.count, 0);
        if (!fun)
            return false;
        // The collector follows this slot, so from here on the function keeps the owner alive;
        // until then only the rooted local does.
        js::SetFunctionNativeReserved(JS_GetFunctionObject(fun), 0, JS::ObjectValue(*owner));
    }
    return true;
}

// Does nothing without a context, and only collects when the context has no host. The collection
// comes first, so the update that follows works on what is left after it.
void ZepJSCollectGarbageAndUpdate(ZepJSContext* context) {
    if (!context)
        return;
    context->CollectGarbage();
    if (ZepJSHost* host = context->GetOwner())
        host->UpdateNow(true);
}
