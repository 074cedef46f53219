/*
 * Runs one line typed into a debugging console against a script context. A line that begins with a
 * slash is matched by prefix against the built-in commands, and everything else is evaluated as
 * script with its value printed. Tracing, watching and dumping work by filling the user's words
 * into a script template and evaluating that, so those words are run as code and must form valid
 * script. Output goes to the context's logger, and without a logger it is dropped.
 */
#include "ZepDebugConsoleCommands.h"

#include "ZFImage.h"
#include "ZFLogger.h"
#include "ZFView.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"

#include <glib.h>

#include <jsapi.h>
#include <js/GCAPI.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The words of a line split at single spaces: two spaces in a row make an
// empty word.
std::vector<std::string> SplitWords(const std::string& line) {
    // There is at least one word, even for an empty line. "/dump" gives one word and "/dump "
    // gives two, the second empty, and the callers treat these two cases differently.
    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        size_t space = line.find(' ', start);
        words.push_back(line.substr(start, space == std::string::npos ? space : space - start));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    return words;
}

// Output is always written as it stands: a value's text or a property name
// may hold "%".
void Write(ZepJSContext* context, ZFLogger::LogType type, const std::string& text) {
    if (ZFLogger* logger = context->GetLogger())
        logger->LogIfEnabled(type, ZFString(text.c_str()));
}

void Message(ZepJSContext* context, const std::string& text) {
    Write(context, ZFLogger::kMessage, text);
}

void Error(ZepJSContext* context, const std::string& text) {
    Write(context, ZFLogger::kError, text);
}

void Debug(ZepJSContext* context, const std::string& text) {
    Write(context, ZFLogger::kDebug, text);
}

// Throws away the script's value and returns only whether it ran, so callers can confirm a command
// after success alone.
bool Evaluate(ZepJSContext* context, const std::string& text) {
    JS::RootedValue ignored(context->GetContext());
    return context->EvaluateScript(ZFString(text.c_str()), nullptr, 0, &ignored);
}

// Replaces every "%s" of the template with the next argument, as text.
std::string Fill(const char* pattern, const std::vector<std::string>& arguments) {
    std::string result;
    size_t next = 0;
    // Only the pattern is scanned, so a "%s" inside an argument stays as it is. A "%s" with no
    // argument left disappears, and a "%" before another character is copied.
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < arguments.size())
                result += arguments[next++];
            ++p;
        } else {
            result += *p;
        }
    }
    return result;
}

// The script engine no longer gives every object a watch method, which the
// watchpoints rely on: the console adds one (not enumerable) the first time a
// watchpoint is set. The handler gets the property name, the old and the new
// value, and what it returns is stored. The property becomes an accessor, so
// one that cannot be redefined (a variable declared with var) cannot be
// watched: the script error says so.
const char kWatchSupport[] =
    "(function () {"
    " if (typeof Object.prototype.watch == 'function') return;"
    " Object.defineProperty(Object.prototype, 'watch', { configurable: true, writable: true,"
    "  enumerable: false, value: function (property, handler) {"
    "   var owner = this, desc = Object.getOwnPropertyDescriptor(owner, property);"
    "   var value = (desc && 'value' in desc) ? desc.value : owner[property];"
    "   Object.defineProperty(owner, property, { configurable: true,"
    "    enumerable: desc ? desc.enumerable : true,"
    "    get: function () { return value; },"
    "    set: function (v) { value = handler.call(owner, property, value, v); } });"
    "  } });"
    "})()";

size_t GCBytes(ZepJSContext* context) {
    return size_t(JS_GetGCParameter(context->GetContext(), JSGC_BYTES));
}

void WriteGCBytes(ZepJSContext* context) {
    Message(context, "GC Bytes: " + std::to_string(long(GCBytes(context))));
}

void Help(ZepJSContext* context) {
    static const char* const kLines[] = {
        "Tessellar Debugging Commands:",
        "   /dump object              print all the properties of 'object'",
        "   /trace function           print a message every time 'function' is called",
        "   /untrace function         stop tracing 'function'",
        "   /watch object.property    display a message when the given 'property' of 'object' "
        "changes",
        "   /tracethrow [on|off]\t\tturns on/off messages whenever an exception is thrown (on by "
        "default)",
        "   (arbitrary JavaScript)    execute the given JavaScript",
        "   /clear                    clear the debug output",
        "   /help                     this list of commands",
    };
    for (const char* line : kLines)
        Message(context, line);
}

// Too few words are reported but still return true, while an empty object or property returns
// false; the command passes this result on to its caller.
bool Watch(ZepJSContext* context, const std::vector<std::string>& words) {
    if (words.size() < 2) {
        Error(context, "watch: not enough parameters specified.");
        return true;
    }
    std::string object = words[1];
    std::string property = words.size() > 2 ? words[2] : std::string();
    // With one word the target is split at the first dot, if there is text on both sides of it:
    // "a.b.c" watches b of a and drops the rest. A word without a dot, such as "x", is taken as a
    // property of "this".
    if (!object.empty() && property.empty()) {
        size_t dot = object.find('.');
        if (dot != std::string::npos && dot > 0 && dot + 1 < object.size()) {
            std::string after = object.substr(dot + 1);
            property = after.substr(0, after.find('.'));
            object = object.substr(0, dot);
        } else {
            property = object;
            object = "this";
        }
    }
    if (object.empty() || property.empty()) {
        Error(context, "Usage: /watch objectname propertyname");
        return false;
    }
    (void)Evaluate(context, kWatchSupport);
    // The handler must return the new value, since what it returns is what gets stored. While it
    // runs, the property still reads as the old value, so the quotes depend on the old value's
    // type: changing x.a from the text u to v logs x.a: "u" --> "v".
    std::string script =
        Fill("%s.watch('%s', function wf(property, oldval, newval) { var quote = ''; if ((typeof "
             "%s.%s) == 'string') quote = '\"'; ; log('Watched value changed: %s.%s: "
             "'+quote+oldval+quote+' --> '+quote+newval+quote); return newval; } )",
             {object, property, object, property, object, property});
    if (Evaluate(context, script))
        Debug(context, "Watchpoint set");
    return true;
}

bool Dump(ZepJSContext* context, const std::vector<std::string>& words) {
    if (words.size() < 2) {
        Error(context, "Usage: /dump objectname");
        return true;
    }
    // For "foo" this prints a heading and then a line such as "foo[key]: value" for each
    // enumerable property, inherited ones included. The watch method added by the console is not
    // enumerable and so does not appear.
    const std::string& name = words[1];
    if (name.empty()) {
        Error(context, "Usage: /dump objectname");
        return false;
    }
    (void)Evaluate(context, Fill("print('Object \"%s\":'); for (var m in %s) print('    %s[' + m + "
                                 "']: ' + %s[m]);",
                                 {name, name, name, name}));
    return true;
}

void RunScript(ZepJSContext* context, const std::string& line) {
    JSContext* cx = context->GetContext();
    // Rooted, so the garbage collector keeps the value alive and up to date while it is turned
    // into text.
    JS::RootedValue result(cx);
    if (!context->EvaluateScript(ZFString(line.c_str()), nullptr, 0, &result))
        return;
    // An empty line runs nothing and is answered like a statement.
    if (result.isNull())
        Message(context, "null");
    else if (result.isUndefined())
        Message(context, "undefined");
    else
        Message(context, ZepJSValueToString(cx, result).c_str());
}

// A plain prefix test: "/gcnow" counts as "/gc", while a line shorter than the command does not
// match. Where one command begins with another, the longer one has to be tested first.
bool StartsWith(const std::string& line, const char* command) {
    return line.compare(0, strlen(command), command) == 0;
}

} // namespace

// Returns false without a usable context, for an unknown slash command, and when a watch or dump
// is given an empty name. A script that fails still counts as a command that was handled, so the
// result is true.
bool ZepDebugConsoleRunCommand(ZepJSContext* context, const ZFString& text,
                               ZepDebugConsoleCallback callback, void* data) {
    if (!context || !context->GetContext())
        return false;
    const std::string line = text.c_str();
    JSContext* cx = context->GetContext();

    if (StartsWith(line, "/help")) {
        Help(context);
    } else if (StartsWith(line, "/stats")) {
        Message(context, "Images: " + std::to_string(ZFImage::GetLiveCount()));
        Message(context, "Views: " + std::to_string(ZFView::GetLiveCount()));
        Message(context, "View Bytes: " + std::to_string(ZFView::GetObjectSize()));
    } else if (StartsWith(line, "/mem")) {
        WriteGCBytes(context);
    } else if (StartsWith(line, "/gc")) {
        // Collects first, so the figure that follows is what survived; "/mem" prints the same
        // figure without collecting.
        JS_GC(cx, JS::GCReason::API);
        WriteGCBytes(context);
    } else if (StartsWith(line, "/clear")) {
        // The console holds no output of its own, so clearing is left to the caller, told by the
        // code 0. Without a callback nothing happens.
        if (callback)
            callback(0, data);
    } else if (StartsWith(line, "/vars")) {
        Message(context, "Global variables:");
        context->ListVariables("global");
    } else if (StartsWith(line, "/tracethrow")) {
        // Tested ahead of "/trace", which is a prefix of this command and would otherwise take it
        // and look for a function name.
        std::vector<std::string> words = SplitWords(line);
        // No second word means "on". A trailing space gives an empty word instead, which is
        // reported as invalid. Upper and lower case are treated alike.
        std::string argument = words.size() > 1 ? words[1] : "on";
        if (g_ascii_strcasecmp(argument.c_str(), "on") == 0) {
            context->SetThrowTrace(true);
            Debug(context, "throw() trace enabled");
        } else if (g_ascii_strcasecmp(argument.c_str(), "off") == 0) {
            context->SetThrowTrace(false);
            Debug(context, "throw() trace disabled");
        } else {
            Debug(context, "Invalid parameter: " + argument);
        }
    } else if (StartsWith(line, "/trace") || StartsWith(line, "/untrace")) {
        // "/untrace" does not begin with "/trace", so this one test tells the two apart.
        bool trace = StartsWith(line, "/trace");
        std::vector<std::string> words = SplitWords(line);
        if (words.size() < 2) {
            Error(context, "No function name was specified.");
            return true;
        }
        const std::string& name = words[1];
        if (trace) {
            // A trap whose text yields a value returns that value from the
            // trapped function at once; log() yields true, so the text is
            // made to yield nothing and the traced function still runs.
            if (Evaluate(context, Fill("_trap(%s, 'void log(\"Traced function called: %s()\")')",
                                       {name, name})))
                Debug(context, "Tracepoint set");
        } else if (Evaluate(context, Fill("_untrap(%s)", {name}))) {
            Debug(context, "Tracepoint unset");
        }
    } else if (StartsWith(line, "/watch")) {
        return Watch(context, SplitWords(line));
    } else if (StartsWith(line, "/dump")) {
        return Dump(context, SplitWords(line));
    } else if (StartsWith(line, "/")) {
        // Reached only when no command above matched, so a mistyped command is reported and not
        // run as script.
        Error(context, "Unrecognized debugger command: " + line);
        return false;
    } else {
        RunScript(context, line);
    }
    return true;
}
