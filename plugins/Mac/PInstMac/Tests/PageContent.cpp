// The page side of the host: fetching the page and its scripts (file: and
// http(s): addresses), reading the markup's tags in document order, running
// scripts as host-started entries, timers on the GLib main context, and the
// window, document, location, navigator and console objects install pages
// use. Embedding an element hands the plug-in's interface to the page
// through the bridge. Apart from the bridge so what a page sees can grow
// without touching how objects cross.
#include "PageHostInternal.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <jsapi.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>
#include <js/Array.h>
#include <js/Conversions.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pagehost {

namespace {

// --- fetching ------------------------------------------------------------------------------

std::string Resolve(const std::string& base, const std::string& reference) {
    // A page in /dir/ that asks for "app.js" gets /dir/app.js on the same host. If the two cannot
    // be combined, the reference is returned as written and Fetch decides whether it can be used.
    GError* error = nullptr;
    char* resolved =
        g_uri_resolve_relative(base.c_str(), reference.c_str(), G_URI_FLAGS_NONE, &error);
    if (!resolved) {
        g_clear_error(&error);
        return reference;
    }
    std::string result = resolved;
    g_free(resolved);
    return result;
}

} // namespace

// The body at a file: or http(s): address. False with a message.
bool Fetch(const std::string& address, std::string& body, std::string& error) {
    // A search that may match only at position 0 is a prefix test; it is case sensitive, as are
    // the two for http below.
    if (address.rfind("file://", 0) == 0) {
        GError* failure = nullptr;
        // This also decodes percent escapes, so "%20" in the address becomes a space in the path.
        char* path = g_filename_from_uri(address.c_str(), nullptr, &failure);
        if (!path) {
            error = failure ? failure->message : "not a file address";
            g_clear_error(&failure);
            return false;
        }
        std::ifstream in(path, std::ios::binary);
        g_free(path);
        if (!in) {
            error = "cannot read " + address;
            return false;
        }
        body.assign(std::istreambuf_iterator<char>(in), {});
        return true;
    }
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) {
        error = "unsupported address " + address;
        return false;
    }
    // The session is made at the first network fetch and kept in sPage for later ones. It
    // announces the same user agent that scripts read from navigator.
    if (!sPage->session)
        sPage->session =
            soup_session_new_with_options("user-agent", sPage->userAgent.c_str(), nullptr);
    SoupMessage* message = soup_message_new("GET", address.c_str());
    if (!message) {
        error = "malformed address " + address;
        return false;
    }
    GError* failure = nullptr;
    // Blocks until the body has arrived, so page scripts run strictly in document order and a slow
    // server holds up the whole page.
    GBytes* bytes = soup_session_send_and_read(sPage->session, message, nullptr, &failure);
    // The status must be read before the message reference is given up on the next line.
    unsigned status = soup_message_get_status(message);
    g_object_unref(message);
    if (!bytes) {
        error = failure ? failure->message : "request failed";
        g_clear_error(&failure);
        return false;
    }
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty body may come with a null data pointer, which the string cannot be built from; the
    // empty literal with size 0 stands in for it.
    body.assign(data ? data : "", size);
    g_bytes_unref(bytes);
    // By now the body holds the server's error page, so callers have to go by the return value and
    // not by whether the body is empty.
    if (status < 200 || status >= 300) {
        error = "HTTP status " + std::to_string(status) + " for " + address;
        return false;
    }
    return true;
}

namespace {

// --- running script -----------------------------------------------------------------------

// A host-started entry into the page: errors are printed, and plug-in
// objects the collector let go are given back once no entry runs.
struct Entry {
    // Entries nest: a timer with a text callback opens one and RunScript opens another, taking the
    // depth from 0 to 1 to 2 and back.
    Entry() { ++sPage->entryDepth; }
    ~Entry() {
        // Only the outermost entry reaches zero and gives the collected objects back, so the
        // plug-in's deallocate hook does not run beneath a script that is still on the stack.
        if (--sPage->entryDepth == 0)
            ReleaseDeferred();
    }
};

bool RunScript(const std::string& text, const std::string& file, unsigned line) {
    JSContext* cx = sPage->cx;
    // Declared ahead of the roots below so it is destroyed after them: the result is no longer
    // rooted and an error has been reported by the time deferred releases run.
    Entry entry;
    JS::CompileOptions options(cx);
    options.setFileAndLine(file.c_str(), line);
    JS::SourceText<mozilla::Utf8Unit> source;
    // The engine reads the caller's string in place, so the string must outlive the evaluation.
    if (!source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed)) {
        ReportException(cx);
        return false;
    }
    JS::RootedValue result(cx);
    if (!JS::Evaluate(cx, options, source, &result)) {
        ReportException(cx);
        return false;
    }
    return true;
}

} // namespace

// --- timers ---------------------------------------------------------------------------------

std::map<int, Timer*> sTimers;

namespace {
// Starts at 1 because StartTimer returns 0 to the page when it refuses a callback.
int sNextTimer = 1;
} // namespace

void FreeTimer(Timer* timer) {
    // The id is read for the erase before the timer is deleted. The GLib source is not touched
    // here: the caller has removed it or is about to end it through its return value.
    sTimers.erase(timer->id);
    delete timer->callback;
    for (auto* argument : timer->arguments)
        delete argument;
    delete timer;
}

namespace {

gboolean FireTimer(gpointer data) {
    // GLib carries the id and not a pointer, so a timer that has been freed is found missing in
    // the map instead of being read.
    int id = static_cast<int>(reinterpret_cast<intptr_t>(data));
    auto it = sTimers.find(id);
    if (it == sTimers.end() || sPage->shuttingDown)
        return G_SOURCE_REMOVE;
    Timer* timer = it->second;
    JSContext* cx = sPage->cx;
    bool repeat = timer->repeat;
    if (!repeat)
        timer->source = 0;
    {
        Entry entry;
        // Copied into a local root because FreeTimer deletes the persistent one before the
        // callback runs, and an interval may clear itself while running.
        JS::RootedValue callback(cx, timer->callback->get());
        if (callback.isString()) {
            std::string text = ToUTF8(cx, callback);
            // The text has been copied out, so the timer can go first; clearing the same id from
            // inside the script then finds nothing.
            if (!repeat)
                FreeTimer(timer);
            RunScript(text, "(timer)", 1);
        } else {
            // The arguments are copied for the same reason as the callback: an interval that
            // clears itself deletes the stored ones in the middle of its own call.
            JS::RootedValueVector values(cx);
            for (auto* argument : timer->arguments)
                if (!values.append(argument->get()))
                    break;
            if (!repeat)
                FreeTimer(timer); // the callback may set a new one at once
            JS::RootedValue thisValue(cx, JS::ObjectValue(**sPage->global));
            JS::RootedValue ignored(cx);
            // An exception is printed and the timer goes on, so an interval that throws once is
            // still called the next time.
            if (!JS::Call(cx, thisValue, callback, JS::HandleValueArray(values), &ignored))
                ReportException(cx);
        }
    }
    // Uses the copy taken at the start, since by now the timer itself may have been deleted.
    if (!repeat)
        return G_SOURCE_REMOVE;
    // An interval cleared by its own callback has gone.
    return sTimers.count(id) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool StartTimer(JSContext* cx, unsigned argc, JS::Value* vp, bool repeat) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The callback may be a function or script text. With neither, the page gets id 0 and no
    // exception.
    if (args.length() < 1 ||
        !(args[0].isString() || (args[0].isObject() && JS::IsCallable(&args[0].toObject())))) {
        args.rval().setInt32(0);
        return true;
    }
    double delay = 0;
    if (args.length() > 1 && !JS::ToNumber(cx, args[1], &delay))
        return false;
    // Written as a negated comparison so NaN fails it along with negative values. Delays are in
    // milliseconds, and one above 86400000 is turned into 0 as well: 250 stays 250, while NaN, -5
    // and 90000000 become 0.
    if (!(delay >= 0) || delay > 86400000.0)
        delay = 0;
    // The persistent root keeps the callback alive while nothing else in the page refers to it.
    // The source is 0 until GLib supplies its number below.
    auto* timer =
        new Timer{sNextTimer++, 0, repeat, new JS::PersistentRootedValue(cx, args[0]), {}};
    // Arguments from the third on are handed to the callback: setTimeout(f, 10, "a", 2) later
    // calls f("a", 2).
    for (unsigned i = 2; i < args.length(); ++i)
        timer->arguments.push_back(new JS::PersistentRootedValue(cx, args[i]));
    sTimers[timer->id] = timer;
    // The cast drops a fraction, so 1.9 becomes 1. The callback cannot run from within this call;
    // it waits until the main context is next served.
    timer->source = g_timeout_add(static_cast<guint>(delay), &FireTimer,
                                  reinterpret_cast<gpointer>(static_cast<intptr_t>(timer->id)));
    args.rval().setInt32(timer->id);
    return true;
}

bool SetTimeoutNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    return StartTimer(cx, argc, vp, false);
}

bool SetIntervalNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    return StartTimer(cx, argc, vp, true);
}

bool ClearTimerNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    // Timeouts and intervals share one id sequence and one map, so this function serves both
    // clearing names and either one clears either kind.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    int32_t id = 0;
    if (args.length() < 1 || !JS::ToInt32(cx, args[0], &id))
        return true;
    // An id that has already fired, was cleared or was never given out is ignored, as pages
    // expect.
    auto it = sTimers.find(id);
    if (it == sTimers.end())
        return true;
    // The field is zero for a one-shot that is firing now. Removing the source before freeing the
    // timer leaves no source behind to look the id up again.
    if (it->second->source)
        g_source_remove(it->second->source);
    FreeTimer(it->second);
    return true;
}

// --- window, document, console ------------------------------------------------------------

std::string JoinArguments(JSContext* cx, const JS::CallArgs& args) {
    // Arguments are separated by single spaces, so ("a", 1) gives "a 1". One that cannot be
    // converted adds empty text but keeps its space.
    std::string text;
    for (unsigned i = 0; i < args.length(); ++i) {
        if (i)
            text += ' ';
        text += ToUTF8(cx, args[i]);
    }
    return text;
}

bool ConsoleLog(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Serves both log and info; the second console function does the same for warn and error.
    Print("log", JoinArguments(cx, args));
    args.rval().setUndefined();
    return true;
}

bool ConsoleError(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    Print("log error", JoinArguments(cx, args));
    args.rval().setUndefined();
    return true;
}

bool Alert(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The alert is printed and returns at once, so the script does not wait for anyone to dismiss
    // it.
    Print("alert", JoinArguments(cx, args));
    args.rval().setUndefined();
    return true;
}

bool DocumentWrite(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The pieces are joined with nothing between them and go to the output alone: markup written
    // this way is not parsed, so it embeds nothing and runs no script. The same function serves
    // writeln, with no line end added.
    std::string text;
    for (unsigned i = 0; i < args.length(); ++i)
        text += ToUTF8(cx, args[i]);
    Print("write", text);
    args.rval().setUndefined();
    return true;
}

bool WindowClose(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Just sets a flag. The calling script runs to its end, and ParsePage stops before the next
    // tag.
    sPage->closed = true;
    args.rval().setUndefined();
    return true;
}

bool GetElementById(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setNull();
    if (args.length() < 1)
        return true;
    std::string id = ToUTF8(cx, args[0]);
    // Searches the embedded plug-in elements and no other markup; the first match in document
    // order wins. An instance still being created has no element yet, so script the plug-in runs
    // at that moment gets null for it.
    for (const auto& instance : sPage->instances) {
        if (instance->id == id && instance->element) {
            args.rval().setObject(*instance->element->get());
            break;
        }
    }
    return true;
}

bool GetElementsByTagName(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string tag = args.length() > 0 ? ToUTF8(cx, args[0]) : std::string();
    // Embed stores tag names in lower case, so "EMBED" has to be folded to match "embed".
    for (char& c : tag)
        c = static_cast<char>(g_ascii_tolower(c));
    // The result is an ordinary array filled once; elements embedded later do not appear in it.
    JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
    if (!list)
        return false;
    uint32_t n = 0;
    for (const auto& instance : sPage->instances) {
        if ((tag == "*" || instance->tag == tag) && instance->element) {
            JS::RootedValue element(cx, JS::ObjectValue(*instance->element->get()));
            if (!JS_SetElement(cx, list, n++, element))
                return false;
        }
    }
    args.rval().setObject(*list);
    return true;
}

bool DefineString(JSContext* cx, JS::HandleObject object, const char* name,
                  const std::string& value) {
    // A false return leaves the engine's exception pending, so callers can chain these calls with
    // && and stop at the first failure.
    JS::UTF8Chars chars(value.data(), value.size());
    JS::RootedString text(cx, JS_NewStringCopyUTF8N(cx, chars));
    return text && JS_DefineProperty(cx, object, name, text, JSPROP_ENUMERATE);
}

// The parts of the page address a location object offers.
bool MakeLocation(JSContext* cx, JS::MutableHandleObject out) {
    // A plain object describing the address at the time of building: assigning to href changes the
    // property and loads nothing.
    out.set(JS_NewPlainObject(cx));
    if (!out)
        return false;
    const std::string& href = sPage->address;
    std::string protocol, host, hostname, port, pathname = "/", search, hash;
    // If the address cannot be parsed, href is still given in full while the other parts stay
    // empty and pathname stays "/".
    GUri* uri = g_uri_parse(href.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri) {
        protocol = std::string(g_uri_get_scheme(uri)) + ":";
        hostname = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
        // The port is -1 when the address names none, which leaves the port text empty. With port
        // 8080 on "example" the host reads "example:8080" while hostname stays "example".
        if (g_uri_get_port(uri) > 0)
            port = std::to_string(g_uri_get_port(uri));
        host = port.empty() ? hostname : hostname + ":" + port;
        pathname = g_uri_get_path(uri);
        if (g_uri_get_query(uri))
            search = std::string("?") + g_uri_get_query(uri);
        if (g_uri_get_fragment(uri))
            hash = std::string("#") + g_uri_get_fragment(uri);
        // The getters return pointers into the parsed address, so it is given up only after the
        // strings have been copied.
        g_uri_unref(uri);
    }
    return DefineString(cx, out, "href", href) && DefineString(cx, out, "protocol", protocol) &&
           DefineString(cx, out, "host", host) && DefineString(cx, out, "hostname", hostname) &&
           DefineString(cx, out, "port", port) && DefineString(cx, out, "pathname", pathname) &&
           DefineString(cx, out, "search", search) && DefineString(cx, out, "hash", hash);
}

bool MakeNavigator(JSContext* cx, JS::MutableHandleObject out) {
    out.set(JS_NewPlainObject(cx));
    if (!out || !DefineString(cx, out, "userAgent", sPage->userAgent) ||
        !DefineString(cx, out, "platform", "Linux x86_64") ||
        !DefineString(cx, out, "appName", "Netscape"))
        return false;
    // One plug-in with its one type, under its type in mimeTypes too.
    JS::RootedObject mime(cx, JS_NewPlainObject(cx));
    JS::RootedObject plugin(cx, JS_NewPlainObject(cx));
    JS::RootedObject plugins(cx, JS::NewArrayObject(cx, 0));
    JS::RootedObject mimeTypes(cx, JS::NewArrayObject(cx, 0));
    if (!mime || !plugin || !plugins || !mimeTypes)
        return false;
    // The type and the plug-in refer to each other, through enabledPlugin and index 0, so both
    // must exist before either is filled in.
    JS::RootedValue pluginValue(cx, JS::ObjectValue(*plugin));
    JS::RootedValue mimeValue(cx, JS::ObjectValue(*mime));
    // The two objects are linked both ways, as install pages may start from either list. The
    // plug-in is a plain object and needs an explicit length, while the arrays keep their own. The
    // entry under the type's name has no enumerate flag, so a loop over mimeTypes meets index 0
    // alone.
    return DefineString(cx, mime, "type", sPage->mimeType) &&
           DefineString(cx, mime, "suffixes", "") &&
           JS_DefineProperty(cx, mime, "enabledPlugin", pluginValue, JSPROP_ENUMERATE) &&
           DefineString(cx, plugin, "name", "Pelmo Installer") &&
           JS_SetElement(cx, plugin, 0, mimeValue) &&
           JS_DefineProperty(cx, plugin, "length", 1, JSPROP_ENUMERATE) &&
           JS_SetElement(cx, plugins, 0, pluginValue) &&
           JS_SetElement(cx, mimeTypes, 0, mimeValue) &&
           JS_DefineProperty(cx, mimeTypes, sPage->mimeType.c_str(), mimeValue, 0) &&
           JS_DefineProperty(cx, out, "plugins", plugins, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, out, "mimeTypes", mimeTypes, JSPROP_ENUMERATE);
}

// The global refers to this description for its whole life, so it has static storage.
const JSClass kGlobalClass = {
    "Window", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The number after each function is the length property the page sees, not a limit on arguments;
// the natives check the count themselves. The end marker is what stops JS_DefineFunctions.
const JSFunctionSpec kWindowFunctions[] = {JS_FN("alert", Alert, 1, 0),
                                           JS_FN("setTimeout", SetTimeoutNative, 2, 0),
                                           JS_FN("setInterval", SetIntervalNative, 2, 0),
                                           JS_FN("clearTimeout", ClearTimerNative, 1, 0),
                                           JS_FN("clearInterval", ClearTimerNative, 1, 0),
                                           JS_FN("close", WindowClose, 0, 0),
                                           JS_FS_END};

const JSFunctionSpec kDocumentFunctions[] = {
    JS_FN("write", DocumentWrite, 1, 0), JS_FN("writeln", DocumentWrite, 1, 0),
    JS_FN("getElementById", GetElementById, 1, 0),
    JS_FN("getElementsByTagName", GetElementsByTagName, 1, 0), JS_FS_END};

const JSFunctionSpec kConsoleFunctions[] = {
    JS_FN("log", ConsoleLog, 0, 0), JS_FN("info", ConsoleLog, 0, 0),
    JS_FN("warn", ConsoleError, 0, 0), JS_FN("error", ConsoleError, 0, 0), JS_FS_END};

} // namespace

bool BuildWindow(JSContext* cx) {
    // The order below matters: the global comes first, then its realm is entered, and only then
    // are the other objects made, since new objects belong to the realm the context is in.
    JS::RealmOptions options;
    JS::RootedObject global(
        cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
    if (!global)
        return false;
    sPage->global = new JS::PersistentRootedObject(cx, global);
    // The realm stays entered after this function returns, so scripts, timers and plug-in calls
    // need not enter it again. The previous one is kept for leaving it later.
    sPage->oldRealm = JS::EnterRealm(cx, global);
    if (!JS::InitRealmStandardClasses(cx) || !JS_DefineFunctions(cx, global, kWindowFunctions))
        return false;
    JS::RootedValue self(cx, JS::ObjectValue(*global));
    JS::RootedObject location(cx), navigator(cx);
    JS::RootedObject document(cx, JS_NewPlainObject(cx));
    JS::RootedObject console(cx, JS_NewPlainObject(cx));
    if (!document || !console || !MakeLocation(cx, &location) || !MakeNavigator(cx, &navigator))
        return false;
    // Embed reaches the document through this root, which still holds the original object if the
    // page puts something else under that name.
    sPage->documentObject = new JS::PersistentRootedObject(cx, document);
    JS::RootedObject embeds(cx, JS::NewArrayObject(cx, 0));
    // The list of embeds starts empty and Embed appends to it. Window and document share one
    // location object, so a change seen through one is seen through the other.
    return embeds && JS_DefineProperty(cx, global, "window", self, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, global, "self", self, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, global, "document", document, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, global, "location", location, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, global, "navigator", navigator, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, global, "console", console, JSPROP_ENUMERATE) &&
           JS_DefineFunctions(cx, console, kConsoleFunctions) &&
           JS_DefineFunctions(cx, document, kDocumentFunctions) &&
           DefineString(cx, document, "URL", sPage->address) &&
           JS_DefineProperty(cx, document, "location", location, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, document, "embeds", embeds, JSPROP_ENUMERATE);
}

namespace {

// --- the page's markup --------------------------------------------------------------------

struct Tag {
    std::string name; // lower case; "/name" for an end tag
    // The map sorts by name, so the plug-in receives its attributes in alphabetical order and not
    // in the order of the markup.
    std::map<std::string, std::string> attributes;
    size_t end = 0; // just after ">"
};

// The tag that starts at `at` ("<"); false when there is none.
std::string Lower(std::string text) {
    // Changes ASCII letters alone and keeps the byte length, so UTF-8 text passes through intact
    // and positions stay valid.
    for (char& c : text)
        c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

bool ReadTag(const std::string& html, size_t at, Tag& tag) {
    // On failure the tag may be partly filled, so the caller should start with a new one for the
    // next attempt. Declarations and a lone "less than" sign in text have no name here and are
    // refused.
    size_t i = at + 1;
    size_t start = i;
    if (i < html.size() && html[i] == '/')
        ++i;
    while (i < html.size() && (g_ascii_isalnum(html[i]) || html[i] == '-'))
        ++i;
    // Refuses an empty name as well as a slash with nothing after it.
    if (i == start || (i == start + 1 && html[start] == '/'))
        return false;
    tag.name = Lower(html.substr(start, i - start));
    for (;;) {
        // Slashes between attributes are skipped like spaces, so a self-closing tag ends the same
        // way as a plain one.
        while (i < html.size() && (g_ascii_isspace(html[i]) || html[i] == '/'))
            ++i;
        if (i >= html.size())
            return false;
        if (html[i] == '>') {
            tag.end = i + 1;
            return true;
        }
        size_t nameStart = i;
        // A stray "=" gives an empty attribute name here, but it is consumed below, so each pass
        // moves forward and the loop ends.
        while (i < html.size() && !g_ascii_isspace(html[i]) && html[i] != '=' && html[i] != '>')
            ++i;
        std::string name = html.substr(nameStart, i - nameStart);
        for (char& c : name)
            c = static_cast<char>(g_ascii_tolower(c));
        std::string value;
        while (i < html.size() && g_ascii_isspace(html[i]))
            ++i;
        // Without "=" the value stays empty, as for a bare attribute such as hidden; spaces on
        // either side of the sign are allowed.
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && g_ascii_isspace(html[i]))
                ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                char quote = html[i++];
                // The value runs to the same quote character, so it may contain spaces, the other
                // quote and a closing bracket. With no closing quote the whole tag is refused.
                size_t close = html.find(quote, i);
                if (close == std::string::npos)
                    return false;
                value = html.substr(i, close - i);
                i = close + 1;
            } else {
                size_t valueStart = i;
                // An unquoted value ends at a space or the closing bracket; a slash belongs to it,
                // so a.js/ keeps its slash.
                while (i < html.size() && !g_ascii_isspace(html[i]) && html[i] != '>')
                    ++i;
                value = html.substr(valueStart, i - valueStart);
            }
        }
        // When an attribute is repeated, the last value replaces the earlier ones.
        tag.attributes[name] = value;
    }
}

unsigned LineAt(const std::string& text, size_t at) {
    unsigned line = 1;
    for (size_t i = 0; i < at && i < text.size(); ++i)
        line += text[i] == '\n';
    return line;
}

std::string Attribute(const Tag& tag, const char* name) {
    // An absent attribute and an empty one both give an empty string. The name must be in lower
    // case, as ReadTag stores it.
    auto it = tag.attributes.find(name);
    return it == tag.attributes.end() ? std::string() : it->second;
}

void Embed(const Tag& tag) {
    std::string type = Attribute(tag, "type");
    for (char& c : type)
        c = static_cast<char>(g_ascii_tolower(c));
    // The type was folded to lower case, so the page's own type must be in lower case to match.
    // Elements of another type get neither an instance nor a script object.
    if (type != sPage->mimeType)
        return;
    auto instance = std::make_unique<Instance>();
    instance->tag = tag.name;
    instance->id = Attribute(tag, "id");
    // Older pages name the element by its name attribute; storing it as the id lets getElementById
    // and the global name work for them too.
    if (instance->id.empty())
        instance->id = Attribute(tag, "name");
    // Writable copies are needed because the plug-in's creation function takes non-const strings.
    // They last until this function returns.
    std::vector<std::string> names, values;
    for (const auto& [name, value] : tag.attributes) {
        names.push_back(name);
        values.push_back(value);
    }
    std::vector<char*> argn, argv;
    // Pointers are taken only once both lists are complete, since growing a vector moves its
    // strings and would leave earlier pointers dangling.
    for (size_t i = 0; i < names.size(); ++i) {
        argn.push_back(names[i].data());
        argv.push_back(values[i].data());
    }
    std::string mime = sPage->mimeType;
    // Ownership moves to the page's list before the plug-in is called, so the instance is listed
    // if the plug-in calls back while being created. The raw pointer stays good when the list
    // grows, because the instance itself does not move.
    Instance* self = instance.get();
    sPage->instances.push_back(std::move(instance));
    self->created = sPage->pluginFuncs.newp
                        ? sPage->pluginFuncs.newp(
                              mime.data(), &self->npp, 1 /* embedded in the page */,
                              static_cast<int16_t>(argn.size()), argn.data(), argv.data(), nullptr)
                        : static_cast<NPError>(NPERR_INVALID_FUNCTABLE_ERROR);
    // A plug-in without a creation function or with a failing one is still recorded, but it is not
    // asked for its script interface.
    self->live = self->created == NPERR_NO_ERROR;
    NPObject* scriptable = nullptr;
    if (self->live && sPage->pluginFuncs.getvalue &&
        sPage->pluginFuncs.getvalue(&self->npp, NPPVpluginScriptableNPObject, &scriptable) ==
            NPERR_NO_ERROR)
        self->scriptable = scriptable;
    Print("plug-in", "<" + tag.name + (self->id.empty() ? "" : " id=" + self->id) + ">: instance " +
                         std::to_string(self->created) + ", script interface " +
                         (self->scriptable ? "yes" : "none"));
    JSContext* cx = sPage->cx;
    JS::RootedObject element(cx);
    if (self->scriptable) {
        // The proxy takes a reference of its own, separate from the one kept in the instance, so
        // the page's hold and the host's hold end independently.
        element = WrapPluginObject(cx, self->scriptable);
    } else {
        // An element without the plug-in's interface: a plain object, as a
        // browser leaves a plug-in that refused.
        element = JS_NewPlainObject(cx);
        if (element)
            DefineString(cx, element, "id", self->id);
    }
    if (!element)
        return;
    // Keeps the element alive even if the page drops it, since getElementById and
    // getElementsByTagName read it from here.
    self->element = new JS::PersistentRootedObject(cx, element);
    JS::RootedObject document(cx, *sPage->documentObject);
    JS::RootedValue embeds(cx);
    uint32_t length = 0;
    // Read back from the document because the page may have replaced the list; the element goes at
    // its current length, so with two entries present it gets index 2.
    if (JS_GetProperty(cx, document, "embeds", &embeds) && embeds.isObject()) {
        JS::RootedObject list(cx, &embeds.toObject());
        JS::RootedValue value(cx, JS::ObjectValue(*element));
        if (JS::GetArrayLength(cx, list, &length))
            JS_SetElement(cx, list, length, value);
    }
    // A named element is a global of the page too, as browsers make it.
    if (!self->id.empty()) {
        JS::RootedObject global(cx, *sPage->global);
        bool present = false;
        // A name already present on the global wins, so an element called "location" does not
        // replace the real one.
        if (JS_HasProperty(cx, global, self->id.c_str(), &present) && !present)
            JS_DefineProperty(cx, global, self->id.c_str(), element, JSPROP_ENUMERATE);
    }
    // A failure to list or name the element is dropped here; left pending, it would surface in
    // whatever script runs next.
    JS_ClearPendingException(cx);
}

} // namespace

// Runs the page's scripts and embeds the plug-in, in document order; the
// body's onload handler is returned.
void ParsePage(const std::string& html, std::string& onload) {
    // One forward pass: each branch moves the position ahead, and scripts run the moment they are
    // met, so a script sees only the plug-in elements that come before it.
    size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos) {
        if (html.compare(at, 4, "<!--") == 0) {
            // Tags inside a comment are skipped with it. An unclosed comment hides the rest of the
            // page, and parsing ends there.
            size_t close = html.find("-->", at + 4);
            if (close == std::string::npos)
                return;
            at = close + 3;
            continue;
        }
        Tag tag;
        if (!ReadTag(html, at, tag)) {
            // Not a tag, so the search resumes one character later and a real tag further on is
            // still found.
            ++at;
            continue;
        }
        at = tag.end;
        if (tag.name == "script") {
            // The text runs up to the first "</script", in any case.
            size_t close = std::string::npos;
            // The script text is searched and not read as tags, because comparisons and strings in
            // it may look like markup.
            for (size_t i = html.find("</", at); i != std::string::npos;
                 i = html.find("</", i + 2)) {
                if (Lower(html.substr(i, 8)) == "</script") {
                    // Stored relative to the start of the text: with the text at 100 and the end
                    // tag at 150, this is 50. A script that is not closed takes the rest of the
                    // page.
                    close = i - at;
                    break;
                }
            }
            if (close == std::string::npos)
                close = html.size() - at;
            std::string inline_ = html.substr(at, close);
            // Taken before the position moves past the text, so it is the line where the script's
            // text begins.
            unsigned line = LineAt(html, at);
            std::string src = Attribute(tag, "src");
            // Stops on the end tag, which the next pass reads as a tag of its own and ignores.
            at += close;
            if (!src.empty()) {
                // A script with an address ignores its inline text. The address is resolved
                // against loadedFrom, while inline scripts report errors under the page's address;
                // the two are kept apart in sPage.
                std::string address = Resolve(sPage->loadedFrom, src);
                std::string body, error;
                if (!Fetch(address, body, error)) {
                    Print("error", "script " + address + ": " + error);
                    // A script that cannot be fetched is reported and skipped, and the rest of the
                    // page still runs.
                    continue;
                }
                RunScript(body, address, 1);
            } else {
                RunScript(inline_, sPage->address, line);
            }
        } else if (tag.name == "embed" || tag.name == "object") {
            Embed(tag);
        } else if (tag.name == "body") {
            onload = Attribute(tag, "onload");
        }
        // Checked after each tag is handled, so once a script closes the window the remaining
        // markup neither runs nor embeds.
        if (sPage->closed)
            return;
    }
}

void RunOnLoad(const std::string& attribute) {
    JSContext* cx = sPage->cx;
    // The body's attribute takes precedence: when it is present, a handler assigned to
    // window.onload is not called.
    if (!attribute.empty()) {
        RunScript(attribute, sPage->address + " (onload)", 1);
        return;
    }
    // Opened before the property is read, because a getter on the window would run page code as
    // well. The branch above needs none, since RunScript opens its own.
    Entry entry;
    JS::RootedObject global(cx, *sPage->global);
    JS::RootedValue handler(cx);
    if (!JS_GetProperty(cx, global, "onload", &handler)) {
        ReportException(cx);
        return;
    }
    // A page that sets no handler, or sets something that cannot be called, is passed over without
    // a message.
    if (!handler.isObject() || !JS::IsCallable(&handler.toObject()))
        return;
    // The handler runs with the window as its this value and gets no event argument.
    JS::RootedValue thisValue(cx, JS::ObjectValue(*global));
    JS::RootedValue ignored(cx);
    if (!JS::Call(cx, thisValue, handler, JS::HandleValueArray::empty(), &ignored))
        ReportException(cx);
}
} // namespace pagehost
