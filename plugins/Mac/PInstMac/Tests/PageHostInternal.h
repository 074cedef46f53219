// What the page host's three files share: the page's state (one page per
// process, reached through sPage), the elements that embed the plug-in, the
// proxies' links to plug-in objects and the page's timers (which the host
// gives back before the plug-in unloads), and the few functions each side
// calls on the other. Private to the page host; the program sees PageHost.h.
#pragma once

#include "PluginInterface.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <jsapi.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pagehost {

const char kDefaultMimeType[] = "application/x-pelmo-installer";

// One line of output: "kind: text".
void Print(const char* kind, const std::string& text);

// --- the page's state ---------------------------------------------------------------

struct Instance;

struct Page {
    JSContext* cx = nullptr;
    JS::PersistentRootedObject* global = nullptr;
    JS::PersistentRootedObject* documentObject = nullptr;
    std::string address;    // document.URL
    std::string loadedFrom; // base of relative script addresses
    std::string userAgent;
    std::string mimeType = kDefaultMimeType;
    NPNetscapeFuncs funcs{};
    NPPluginFuncs pluginFuncs{};
    void* library = nullptr;
    std::vector<std::unique_ptr<Instance>> instances;
    std::map<std::string, char*> identifiers; // an identifier is its name's address
    std::set<NPObject*> ownIdentifierless;
    NPObject* window = nullptr; // the window as the plug-in sees it
    JS::Realm* oldRealm = nullptr;
    bool closed = false;
    bool shuttingDown = false;
    int entryDepth = 0; // host-started script entries running
    SoupSession* session = nullptr;
};

extern Page* sPage;

// An element that embeds the plug-in.
struct Instance {
    NPP_t npp{};
    std::string id;
    std::string tag;
    NPError created = NPERR_GENERIC_ERROR;
    bool live = false;
    NPObject* scriptable = nullptr; // the plug-in's interface, without a reference of ours
    JS::PersistentRootedObject* element = nullptr;
};

// --- the bridge (PageBridge.cpp) ---------------------------------------------------

// Prints and clears the pending exception after a failed entry.
void ReportException(JSContext* cx);
std::string ToUTF8(JSContext* cx, JS::HandleValue value);
void ReleaseObject(NPObject* object);
// Lets the roots of script objects the plug-in still holds go.
void DropScriptRoots();
// A proxy for the plug-in object, holding one reference to it.
JSObject* WrapPluginObject(JSContext* cx, NPObject* object);
// Gives back plug-in objects the collector let go.
void ReleaseDeferred();
// The browser function table, for the given table version.
void FillFunctions(NPNetscapeFuncs& f, int version);

// What a proxy holds: one reference to the plug-in object, given back after a
// collection (finalizers may not call into the plug-in) or at unload.
struct Link {
    NPObject* object;
};
extern std::set<Link*> sLinks;

// --- the page side (PageContent.cpp) ------------------------------------------------

// The body at a file: or http(s): address. False with a message.
bool Fetch(const std::string& address, std::string& body, std::string& error);
// The global object and what hangs from it; enters its realm.
bool BuildWindow(JSContext* cx);
// Runs the page's scripts and embeds the plug-in, in document order; the
// body's onload handler is returned.
void ParsePage(const std::string& html, std::string& onload);
// Runs the body's onload attribute, or else window.onload.
void RunOnLoad(const std::string& attribute);

// A page's setTimeout or setInterval, until it fires for the last time or is
// cleared.
struct Timer {
    int id;
    guint source = 0;
    bool repeat;
    JS::PersistentRootedValue* callback;
    std::vector<JS::PersistentRootedValue*> arguments;
};
extern std::map<int, Timer*> sTimers;
void FreeTimer(Timer* timer);

} // namespace pagehost
