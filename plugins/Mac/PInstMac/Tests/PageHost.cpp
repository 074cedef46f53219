// The page host: SpiderMonkey for the page, the plug-in interface for the
// plug-in, and a bridge each way (plug-in objects appear to scripts as
// proxies; script objects appear to the plug-in as browser objects).
//
// Compiled without type information: the script engine's proxy handler base
// comes from a library built without it.
#include "PageHost.h"

#include "PluginInterface.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <jsapi.h>
#include <jsfriendapi.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/Proxy.h>
#include <js/SourceText.h>
#include <js/Array.h>
#include <js/Conversions.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Embed compares this with the element's type attribute after lower-casing that attribute, so the
// constant itself has to be lower case or no element would ever match.
const char kDefaultMimeType[] = "application/x-pelmo-installer";

// --- output -------------------------------------------------------------------

void Print(const char* kind, const std::string& text) {
    std::string line = std::string(kind) + ": " + text;
    // One write per line keeps lines whole beside the plug-in's own output.
    std::printf("%s\n", line.c_str());
    // Flushing after every line keeps the host's lines in order with whatever the plug-in writes,
    // also when the output goes to a pipe and would otherwise sit in a buffer.
    std::fflush(stdout);
}

// --- the page's state ---------------------------------------------------------------

struct Instance;

// State of the one page being run, living on RunPage's stack and reached everywhere through sPage.
// The rooted objects in it are created by BuildWindow and Embed and have to be deleted before the
// script context is destroyed, which the end of RunPage does by hand; no destructor here does it.
struct Page {
    JSContext* cx = nullptr;
    JS::PersistentRootedObject* global = nullptr;
    JS::PersistentRootedObject* documentObject = nullptr;
    std::string address;    // document.URL
    // This differs from address when the caller gives an address of its own: scripts then see that
    // one in document.URL and location, while relative script sources still resolve against the
    // place the markup was really read from.
    std::string loadedFrom; // base of relative script addresses
    std::string userAgent;
    std::string mimeType = kDefaultMimeType;
    NPNetscapeFuncs funcs{};
    NPPluginFuncs pluginFuncs{};
    void* library = nullptr;
    // Held by pointer because the plug-in is handed the address of the NPP_t inside an Instance;
    // growing the vector moves the pointers and leaves the instances where they are.
    std::vector<std::unique_ptr<Instance>> instances;
    // Maps a name to its heap copy. The copies stay put until RunPage frees them at its very end,
    // so an identifier the plug-in stored stays valid through its shutdown.
    std::map<std::string, char*> identifiers; // an identifier is its name's address
    std::set<NPObject*> ownIdentifierless;
    // Made on first use by WindowObject. The host keeps one reference of its own, released at the
    // end of RunPage, and GetValue adds another for the plug-in on each request.
    NPObject* window = nullptr; // the window as the plug-in sees it
    JS::Realm* oldRealm = nullptr;
    // Set by the script's window.close(). ParsePage stops after the current element, onload is
    // skipped and the main loop ends; a script that is already running goes on to its end.
    bool closed = false;
    // Once set, FromPlugin and GetValue refuse, so an object the plug-in still holds cannot reach
    // a script context that is being taken down.
    bool shuttingDown = false;
    // Entries nest: a string timer counts 1 in FireTimer and 2 in RunScript. Plug-in objects
    // waiting for release are given back when the count returns to 0, and the collector in RunPage
    // leaves the heap alone while it is above 0.
    int entryDepth = 0; // host-started script entries running
    SoupSession* session = nullptr;
};

Page* sPage = nullptr;

// An element that embeds the plug-in.
struct Instance {
    // The plug-in receives this member's address in newp and the same address again in getvalue
    // and destroy, so an Instance must not move while it is live.
    NPP_t npp{};
    std::string id;
    std::string tag;
    NPError created = NPERR_GENERIC_ERROR;
    // True from a successful newp until destroy has been called; UnloadPlugin uses it to skip
    // elements whose creation failed.
    bool live = false;
    NPObject* scriptable = nullptr; // the plug-in's interface, without a reference of ours
    // Null until Embed has built the script object. Lookups by id or tag skip such an element, so
    // a script that runs while newp is still at work does not find it.
    JS::PersistentRootedObject* element = nullptr;
};

// --- identifiers ------------------------------------------------------------------

NPIdentifier IdentifierFor(const std::string& name) {
    auto it = sPage->identifiers.find(name);
    if (it != sPage->identifiers.end())
        return it->second;
    char* copy = strdup(name.c_str());
    sPage->identifiers[name] = copy;
    return copy;
}

// Compares addresses and never reads through the pointer, so a value that is not an identifier can
// be asked about without being dereferenced. The cost is a walk over every known name.
bool IsIdentifier(NPIdentifier id) {
    if (!id)
        return false;
    for (const auto& [name, stored] : sPage->identifiers)
        if (stored == id)
            return true;
    return false;
}

// An unknown or null identifier yields an empty name, the same result as for an identifier made
// from an empty string; callers cannot tell the two apart.
std::string NameOf(NPIdentifier id) {
    return IsIdentifier(id) ? std::string(static_cast<const char*>(id)) : std::string();
}

// --- errors ------------------------------------------------------------------------

// Prints and clears the pending exception after a failed entry.
void ReportException(JSContext* cx) {
    if (!JS_IsExceptionPending(cx))
        return;
    JS::ExceptionStack stack(cx);
    // Stealing takes the exception off the context, which leaves the engine free to run more
    // script while the message is built.
    if (!JS::StealPendingExceptionStack(cx, &stack)) {
        JS_ClearPendingException(cx);
        Print("error", "an exception that cannot be read");
        return;
    }
    JS::ErrorReportBuilder builder(cx);
    // WithSideEffects lets the builder run script, for example the toString of a thrown object, to
    // get its text. That script can throw in turn, hence the clearing of a second exception on
    // failure.
    if (!builder.init(cx, stack, JS::ErrorReportBuilder::WithSideEffects)) {
        JS_ClearPendingException(cx);
        Print("error", "an exception that cannot be described");
        return;
    }
    JSErrorReport* report = builder.report();
    // Gives messages a prefix such as "a.js:12: " when the engine knows the place, and nothing
    // when it does not, as with some thrown values that are not errors.
    std::string where;
    if (report && report->filename)
        where = std::string(report->filename) + ":" + std::to_string(report->lineno) + ": ";
    const char* message = builder.toStringResult().c_str();
    Print("error", where + (message ? message : "error"));
}

// Converts as script's String() would for most values, so an object's own toString may run here.
// If the conversion throws, as it does for a symbol, the exception is dropped and the result is an
// empty string: console.log of such a value prints an empty piece instead of failing the caller.
std::string ToUTF8(JSContext* cx, JS::HandleValue value) {
    JS::RootedString text(cx, JS::ToString(cx, value));
    if (!text) {
        JS_ClearPendingException(cx);
        return std::string();
    }
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, text);
    return chars ? std::string(chars.get()) : std::string();
}

// Turns a property key into the text the plug-in is asked about. Integer keys become decimal text,
// so element[0] asks for "0". Symbols have no name a plug-in could know and give an empty string;
// the proxy handlers test for symbols before they come here.
std::string IdName(JSContext* cx, JS::HandleId id) {
    JS::RootedValue value(cx);
    if (!JS_IdToValue(cx, id, &value))
        return std::string();
    if (value.isSymbol())
        return std::string();
    return ToUTF8(cx, value);
}

// --- crossing: values -----------------------------------------------------------------

NPObject* WrapScriptObject(JSContext* cx, JS::HandleObject object);
JSObject* WrapPluginObject(JSContext* cx, NPObject* object);
NPObject* PluginObjectOf(JSObject* object);
JSObject* ScriptObjectOf(NPObject* object);

// Also clears the pointer in the union, so a receiver that looks at the value without checking the
// type finds null, not leftover bytes.
void SetVoid(NPVariant& v) {
    v.type = NPVariantType_Void;
    v.value.objectValue = nullptr;
}

// Handed to the plug-in as memalloc. A request for 0 bytes is raised to 1, because malloc(0) may
// return null, which would look like a failed allocation.
void* MemAlloc(uint32_t size) {
    return std::malloc(size ? size : 1);
}

void MemFree(void* p) {
    std::free(p);
}

NPObject* RetainObject(NPObject* object) {
    if (object)
        ++object->referenceCount;
    return object;
}

// Drops one reference and destroys the object at zero. The early return for a count of 0 matters
// during destruction: if deallocate causes another release of the same object, that call does
// nothing and does not destroy it twice. An object whose class has no deallocate goes to MemFree,
// the counterpart of the MemAlloc in CreateObject.
void ReleaseObject(NPObject* object) {
    if (!object || object->referenceCount == 0)
        return;
    if (--object->referenceCount > 0)
        return;
    if (object->_class && object->_class->deallocate)
        object->_class->deallocate(object);
    else
        MemFree(object);
}

// Frees what a variant owns: a string's bytes, which must come from MemAlloc, or one object
// reference. The variant ends up void, so calling this twice on it does no harm.
void ReleaseVariantValue(NPVariant* v) {
    if (!v)
        return;
    if (v->type == NPVariantType_String)
        MemFree(const_cast<char*>(v->value.stringValue.UTF8Characters));
    else if (v->type == NPVariantType_Object)
        ReleaseObject(v->value.objectValue);
    SetVoid(*v);
}

// Stores a fresh copy with a closing zero byte that the length leaves out: "abc" takes 4 bytes and
// is passed on with length 3. The receiver frees the bytes through ReleaseVariantValue.
void StringVariant(const std::string& text, NPVariant& v) {
    auto* bytes = static_cast<char*>(MemAlloc(static_cast<uint32_t>(text.size() + 1)));
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    v.type = NPVariantType_String;
    v.value.stringValue = {bytes, static_cast<uint32_t>(text.size())};
}

// A script value as a variant the receiver owns (and releases).
void ToVariant(JSContext* cx, JS::HandleValue value, NPVariant& out) {
    // Starting from void covers undefined, symbols and big integers, which have no branch below,
    // and means the caller may pass an uninitialised variant.
    SetVoid(out);
    if (value.isNull()) {
        out.type = NPVariantType_Null;
    } else if (value.isBoolean()) {
        out.type = NPVariantType_Bool;
        out.value.boolValue = value.toBoolean();
    } else if (value.isInt32()) {
        out.type = NPVariantType_Int32;
        out.value.intValue = value.toInt32();
    } else if (value.isDouble()) {
        out.type = NPVariantType_Double;
        out.value.doubleValue = value.toDouble();
    } else if (value.isString()) {
        StringVariant(ToUTF8(cx, value), out);
    } else if (value.isObject()) {
        JS::RootedObject object(cx, &value.toObject());
        // A plug-in object that comes back from the page is unwrapped and handed over as itself
        // with one more reference, so the plug-in recognises its own object. Other script objects
        // get a new wrapper each time they cross, so two wrappers may stand for the same script
        // object.
        NPObject* plugin = PluginObjectOf(object);
        out.type = NPVariantType_Object;
        out.value.objectValue = plugin ? RetainObject(plugin) : WrapScriptObject(cx, object);
        if (!out.value.objectValue)
            SetVoid(out);
    }
}

// The counterpart of ToVariant; it copies or wraps and leaves the variant with its owner, who
// still has to release it. False means the engine failed and an exception may be pending. Void and
// unknown types become undefined, as does an object variant that holds null.
bool ToValue(JSContext* cx, const NPVariant& v, JS::MutableHandleValue out) {
    out.setUndefined();
    switch (v.type) {
    case NPVariantType_Null:
        out.setNull();
        return true;
    case NPVariantType_Bool:
        out.setBoolean(v.value.boolValue);
        return true;
    case NPVariantType_Int32:
        out.setInt32(v.value.intValue);
        return true;
    case NPVariantType_Double:
        out.setDouble(v.value.doubleValue);
        return true;
    case NPVariantType_String: {
        JS::UTF8Chars chars(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
        JSString* text = JS_NewStringCopyUTF8N(cx, chars);
        if (!text)
            return false;
        out.setString(text);
        return true;
    }
    case NPVariantType_Object: {
        if (!v.value.objectValue)
            return true;
        // An object that is one of the host's own wrappers turns back into the script object
        // inside it. Anything else belongs to the plug-in and gets a proxy.
        JSObject* object = ScriptObjectOf(v.value.objectValue);
        if (!object)
            object = WrapPluginObject(cx, v.value.objectValue);
        if (!object)
            return false;
        out.setObject(*object);
        return true;
    }
    default:
        return true;
    }
}

// --- script objects seen by the plug-in ----------------------------------------------

struct ScriptObject {
    NPObject header;
    JS::PersistentRootedObject* object;
};
// Every one alive: their roots go before the script context does, whatever
// the plug-in still holds.
std::set<ScriptObject*> sScriptObjects;

// Matches the allocate slot of the class but leaves _class, the count and the root for
// WrapScriptObject to fill in. Registering the wrapper at once lets DropScriptRoots find it
// whatever happens to it later.
NPObject* AllocateScriptObject(NPP, NPClass*) {
    auto* o = new ScriptObject;
    o->header = {};
    o->object = nullptr;
    sScriptObjects.insert(o);
    return &o->header;
}

void DeallocateScriptObject(NPObject* npobj) {
    auto* o = reinterpret_cast<ScriptObject*>(npobj);
    sScriptObjects.erase(o);
    delete o->object;
    delete o;
}

// Empties the wrappers without freeing them, since the plug-in may still own references. A wrapper
// released afterwards goes through DeallocateScriptObject as usual, where deleting the null root
// has no effect.
void DropScriptRoots() {
    for (ScriptObject* o : sScriptObjects) {
        delete o->object;
        o->object = nullptr;
    }
}

// Null after DropScriptRoots. The callers turn that into a failed call, so an emptied wrapper has
// no properties and no methods.
JSObject* Target(NPObject* npobj) {
    auto* o = reinterpret_cast<ScriptObject*>(npobj);
    return o->object ? o->object->get() : nullptr;
}

bool PropertyKey(JSContext* cx, NPIdentifier name, JS::MutableHandleId id) {
    std::string text = NameOf(name);
    JS::RootedString string(cx, JS_NewStringCopyZ(cx, text.c_str()));
    return string && JS_StringToId(cx, string, id);
}

// Runs a call from the plug-in into the page; a script error is printed and
// the call fails.
template <class Fn> bool FromPlugin(Fn fn) {
    JSContext* cx = sPage->cx;
    // This path does not count as an entry. It runs beneath plug-in code, and giving back deferred
    // objects when it ends could destroy plug-in objects in the middle of the plug-in's own call.
    if (sPage->shuttingDown)
        return false;
    bool ok = fn(cx);
    // A false without a pending exception, such as a property that does not exist, prints nothing,
    // because ReportException returns at once in that case.
    if (!ok)
        ReportException(cx);
    return ok;
}

// Reads the property to see whether its value can be called, so a getter on the page's object runs
// each time the plug-in asks.
bool ScriptHasMethod(NPObject* npobj, NPIdentifier name) {
    return FromPlugin([&](JSContext* cx) {
        JS::RootedObject object(cx, Target(npobj));
        JS::RootedId id(cx);
        JS::RootedValue value(cx);
        if (!object || !PropertyKey(cx, name, &id) || !JS_GetPropertyById(cx, object, id, &value))
            return false;
        return value.isObject() && JS::IsCallable(&value.toObject());
    });
}

// Converts the arguments in order and stops at the first that fails, before the function is
// called. The arguments stay the plug-in's; the answer becomes the plug-in's to release.
bool CallScript(JSContext* cx, JS::HandleValue thisValue, JS::HandleValue function,
                const NPVariant* args, uint32_t count, NPVariant* result) {
    JS::RootedValueVector values(cx);
    for (uint32_t i = 0; i < count; ++i) {
        JS::RootedValue value(cx);
        if (!ToValue(cx, args[i], &value) || !values.append(value))
            return false;
    }
    JS::RootedValue answer(cx);
    if (!JS::Call(cx, thisValue, function, JS::HandleValueArray(values), &answer))
        return false;
    if (result)
        ToVariant(cx, answer, *result);
    return true;
}

bool ScriptInvoke(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t count,
                  NPVariant* result) {
    // The result is made void before anything can fail, so the plug-in can release it even after a
    // false return. The other functions here that return a value do the same.
    SetVoid(*result);
    return FromPlugin([&](JSContext* cx) {
        JS::RootedObject object(cx, Target(npobj));
        JS::RootedId id(cx);
        JS::RootedValue function(cx);
        if (!object || !PropertyKey(cx, name, &id) ||
            !JS_GetPropertyById(cx, object, id, &function))
            return false;
        // The object the method was looked up on becomes "this", just as in object.name(...) in
        // script. If the property is missing or cannot be called, JS::Call throws a type error,
        // which is printed.
        JS::RootedValue thisValue(cx, JS::ObjectValue(*object));
        return CallScript(cx, thisValue, function, args, count, result);
    });
}

bool ScriptInvokeDefault(NPObject* npobj, const NPVariant* args, uint32_t count,
                         NPVariant* result) {
    SetVoid(*result);
    return FromPlugin([&](JSContext* cx) {
        JSObject* target = Target(npobj);
        if (!target)
            return false;
        JS::RootedValue function(cx, JS::ObjectValue(*target));
        // "this" stays undefined for a bare call; a function that is not in strict mode then sees
        // the global object, as with f() in script.
        JS::RootedValue thisValue(cx);
        return CallScript(cx, thisValue, function, args, count, result);
    });
}

bool ScriptHasProperty(NPObject* npobj, NPIdentifier name) {
    return FromPlugin([&](JSContext* cx) {
        JS::RootedObject object(cx, Target(npobj));
        JS::RootedId id(cx);
        bool found = false;
        return object && PropertyKey(cx, name, &id) && JS_HasPropertyById(cx, object, id, &found) &&
               found;
    });
}

bool ScriptGetProperty(NPObject* npobj, NPIdentifier name, NPVariant* result) {
    SetVoid(*result);
    return FromPlugin([&](JSContext* cx) {
        JS::RootedObject object(cx, Target(npobj));
        JS::RootedId id(cx);
        JS::RootedValue value(cx);
        if (!object || !PropertyKey(cx, name, &id) || !JS_GetPropertyById(cx, object, id, &value))
            return false;
        ToVariant(cx, value, *result);
        return true;
    });
}

bool ScriptSetProperty(NPObject* npobj, NPIdentifier name, const NPVariant* value) {
    return FromPlugin([&](JSContext* cx) {
        JS::RootedObject object(cx, Target(npobj));
        JS::RootedId id(cx);
        JS::RootedValue v(cx);
        return object && PropertyKey(cx, name, &id) && ToValue(cx, *value, &v) &&
               JS_SetPropertyById(cx, object, id, v);
    });
}

bool ScriptRemoveProperty(NPObject* npobj, NPIdentifier name) {
    return FromPlugin([&](JSContext* cx) {
        JS::RootedObject object(cx, Target(npobj));
        JS::RootedId id(cx);
        // The engine call returns true even when a property refuses deletion and records the
        // refusal here, so both have to be checked before success is reported.
        JS::ObjectOpResult deleted;
        return object && PropertyKey(cx, name, &id) &&
               JS_DeletePropertyById(cx, object, id, deleted) && deleted.ok();
    });
}

// The order of the entries is the order of the NPClass fields. The null is the invalidate slot;
// the wrappers need none, since DropScriptRoots cuts them off. The address of this table also
// serves as the mark by which ScriptObjectOf tells the host's wrappers from the plug-in's objects.
NPClass sScriptObjectClass = {
    NP_CLASS_STRUCT_VERSION, &AllocateScriptObject, &DeallocateScriptObject, nullptr,
    &ScriptHasMethod,        &ScriptInvoke,         &ScriptInvokeDefault,    &ScriptHasProperty,
    &ScriptGetProperty,      &ScriptSetProperty,    &ScriptRemoveProperty};

// Returns a wrapper with one reference, which belongs to the caller. The persistent root keeps the
// script object alive for as long as the wrapper holds it, even if the page itself drops it.
NPObject* WrapScriptObject(JSContext* cx, JS::HandleObject object) {
    NPObject* npobj = AllocateScriptObject(nullptr, &sScriptObjectClass);
    npobj->_class = &sScriptObjectClass;
    npobj->referenceCount = 1;
    reinterpret_cast<ScriptObject*>(npobj)->object = new JS::PersistentRootedObject(cx, object);
    return npobj;
}

JSObject* ScriptObjectOf(NPObject* object) {
    return object && object->_class == &sScriptObjectClass ? Target(object) : nullptr;
}

// --- plug-in objects seen by the page ------------------------------------------------------

// What a proxy holds: one reference to the plug-in object, given back after a
// collection (finalizers may not call into the plug-in) or at unload.
struct Link {
    NPObject* object;
};
// Each link whose proxy has not been finalized. UnloadPlugin walks this to take the objects back
// while the plug-in can still destroy them, without waiting for a collection.
std::set<Link*> sLinks;
// Filled by the proxy finalizer and emptied by ReleaseDeferred at moments when no collection is in
// progress.
std::vector<NPObject*> sDeferredReleases;

void ReleaseDeferred() {
    std::vector<NPObject*> objects;
    // The list is swapped out first because releasing may run plug-in code, and whatever that
    // leads to could add to the shared list while it is being walked.
    objects.swap(sDeferredReleases);
    for (NPObject* object : objects)
        ReleaseObject(object);
}

// Null once UnloadPlugin has emptied the link. The handlers below treat that as an object without
// properties, so a script still holding the element reads undefined.
NPObject* LinkedObject(JSObject* proxy) {
    auto* link = static_cast<Link*>(js::GetProxyPrivate(proxy).toPrivate());
    return link ? link->object : nullptr;
}

bool MethodNative(JSContext* cx, unsigned argc, JS::Value* vp);

// Makes a plug-in object look like an element to scripts by passing property access on to the
// object's NPClass. Nothing is cached: each read, write or "in" test asks the plug-in again.
// Refusals by the plug-in show up as undefined or are ignored, and do not become script
// exceptions.
class PluginProxy : public js::BaseProxyHandler {
public:
    // Its address, not its value, identifies this kind of handler to the engine.
    static const char sFamily;
    constexpr PluginProxy() : js::BaseProxyHandler(&sFamily) {}

    // Builds a descriptor from has and get, so asking for one makes the plug-in answer hasProperty
    // twice and then getProperty. A method appears as a data property whose value is a new
    // function.
    bool getOwnPropertyDescriptor(
        JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
        JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc) const override {
        bool found = false;
        if (!has(cx, proxy, id, &found))
            return false;
        desc.set(mozilla::Nothing());
        if (!found)
            return true;
        JS::RootedValue value(cx);
        JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
        if (!get(cx, proxy, receiver, id, &value))
            return false;
        desc.set(mozilla::Some(JS::PropertyDescriptor::Data(
            value, {JS::PropertyAttribute::Enumerable, JS::PropertyAttribute::Writable,
                    JS::PropertyAttribute::Configurable})));
        return true;
    }
    bool defineProperty(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
                        JS::Handle<JS::PropertyDescriptor> desc,
                        JS::ObjectOpResult& result) const override {
        // A descriptor without a value, such as one with a getter, has no counterpart in a plug-in
        // object and is refused. One with a value becomes a plain assignment, and its attributes
        // are dropped.
        if (!desc.hasValue())
            return result.failReadOnly();
        JS::RootedValue value(cx, desc.value());
        JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
        return set(cx, proxy, id, value, receiver, result);
    }
    // Adds no keys, so for-in and Object.keys find nothing on the element even though single
    // properties can be read by name.
    bool ownPropertyKeys(JSContext*, JS::HandleObject, JS::MutableHandleIdVector) const override {
        return true;
    }
    // Reports success but leaves the plug-in's object as it is; the property can still be read
    // afterwards.
    bool delete_(JSContext*, JS::HandleObject, JS::HandleId,
                 JS::ObjectOpResult& result) const override {
        return result.succeed();
    }
    bool getPrototypeIfOrdinary(JSContext*, JS::HandleObject, bool* isOrdinary,
                                JS::MutableHandleObject protop) const override {
        *isOrdinary = true;
        // With no prototype nothing is inherited from Object.prototype. Unless the plug-in offers
        // toString or valueOf itself, turning the element into text throws, and console.log then
        // prints an empty piece for it.
        protop.set(nullptr);
        return true;
    }
    bool preventExtensions(JSContext*, JS::HandleObject,
                           JS::ObjectOpResult& result) const override {
        return result.failCantPreventExtensions();
    }
    bool isExtensible(JSContext*, JS::HandleObject, bool* extensible) const override {
        *extensible = true;
        return true;
    }
    bool has(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* bp) const override {
        *bp = false;
        NPObject* object = LinkedObject(proxy);
        if (!object || !object->_class || id.isSymbol())
            return true;
        // Plug-in classes know properties and methods separately while script knows one kind of
        // member, so either answer counts as present.
        NPIdentifier name = IdentifierFor(IdName(cx, id));
        *bp = (object->_class->hasProperty && object->_class->hasProperty(object, name)) ||
              (object->_class->hasMethod && object->_class->hasMethod(object, name));
        return true;
    }
    bool hasOwn(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* bp) const override {
        return has(cx, proxy, id, bp);
    }
    bool get(JSContext* cx, JS::HandleObject proxy, JS::HandleValue, JS::HandleId id,
             JS::MutableHandleValue vp) const override {
        vp.setUndefined();
        NPObject* object = LinkedObject(proxy);
        if (!object || !object->_class || id.isSymbol())
            return true;
        std::string text = IdName(cx, id);
        NPIdentifier name = IdentifierFor(text);
        // A property wins over a method of the same name. If getProperty fails, the read gives
        // undefined without an exception; converted is false only when the engine could not make
        // the value.
        if (object->_class->hasProperty && object->_class->hasProperty(object, name)) {
            NPVariant result;
            SetVoid(result);
            bool ok =
                object->_class->getProperty && object->_class->getProperty(object, name, &result);
            bool converted = !ok || ToValue(cx, result, vp);
            ReleaseVariantValue(&result);
            return converted;
        }
        if (object->_class->hasMethod && object->_class->hasMethod(object, name)) {
            // A function that calls the method on this object, as browsers
            // hand out plug-in methods.
            JSFunction* function =
                js::NewFunctionWithReserved(cx, &MethodNative, 0, 0, text.c_str());
            if (!function)
                return false;
            JSObject* functionObject = JS_GetFunctionObject(function);
            js::SetFunctionNativeReserved(functionObject, 0, JS::ObjectValue(*proxy));
            JSString* nameString = JS_NewStringCopyZ(cx, text.c_str());
            if (!nameString)
                return false;
            js::SetFunctionNativeReserved(functionObject, 1, JS::StringValue(nameString));
            vp.setObject(*functionObject);
        }
        return true;
    }
    // The plug-in's answer is not looked at: a refused write reports success, so even strict-mode
    // script sees no error. The variant is the host's and is released after the call; a plug-in
    // that wants to keep an object from it has to retain it.
    bool set(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue v,
             JS::HandleValue, JS::ObjectOpResult& result) const override {
        NPObject* object = LinkedObject(proxy);
        if (!object || !object->_class || !object->_class->setProperty || id.isSymbol())
            return result.succeed();
        NPVariant value;
        ToVariant(cx, v, value);
        object->_class->setProperty(object, IdentifierFor(IdName(cx, id)), &value);
        ReleaseVariantValue(&value);
        return result.succeed();
    }
    // The element itself cannot be called from script; its methods are reached by name, through
    // the functions that get returns.
    bool isCallable(JSObject*) const override { return false; }
    const char* className(JSContext*, JS::HandleObject) const override {
        return "HTMLEmbedElement";
    }
    // Finalizing has to stay on the main thread, because finalize changes sLinks and
    // sDeferredReleases, and neither has a lock.
    bool finalizeInBackground(const JS::Value&) const override { return false; }
    void finalize(JS::GCContext*, JSObject* proxy) const override {
        auto* link = static_cast<Link*>(js::GetProxyPrivate(proxy).toPrivate());
        if (!link)
            return;
        // The object is passed on with the reference the link held; the count does not change
        // here. An empty link, left behind by UnloadPlugin, queues nothing.
        if (link->object)
            sDeferredReleases.push_back(link->object);
        sLinks.erase(link);
        delete link;
    }
};

const char PluginProxy::sFamily = 0;
const PluginProxy sPluginProxy;

// Body of each function that get hands out for a plug-in method. Slot 0 holds the proxy and slot 1
// the method's name, so the script's "this" plays no part: var f = element.run; f() still calls
// run on that element. Each read of element.run makes another such function, so two reads do not
// compare equal.
bool MethodNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The callee's slots first: the return value shares its place.
    JS::RootedObject proxy(cx, &js::GetFunctionNativeReserved(&args.callee(), 0).toObject());
    JS::RootedValue nameValue(cx, js::GetFunctionNativeReserved(&args.callee(), 1));
    std::string name = ToUTF8(cx, nameValue);
    args.rval().setUndefined();
    NPObject* object = LinkedObject(proxy);
    if (!object || !object->_class || !object->_class->invoke)
        return true;
    std::vector<NPVariant> variants(args.length());
    for (unsigned i = 0; i < args.length(); ++i)
        ToVariant(cx, args[i], variants[i]);
    NPVariant result;
    SetVoid(result);
    bool ok = object->_class->invoke(object, IdentifierFor(name), variants.data(),
                                     static_cast<uint32_t>(variants.size()), &result);
    for (NPVariant& v : variants)
        ReleaseVariantValue(&v);
    // If the plug-in reports failure the script gets undefined and goes on; only a failed
    // conversion is passed to the engine as an exception.
    bool converted = !ok || ToValue(cx, result, args.rval());
    ReleaseVariantValue(&result);
    return converted;
}

// Comparing the handler's address is what makes the unwrapping possible: other proxies, including
// those a script makes with new Proxy, give null and are then wrapped like ordinary script
// objects.
NPObject* PluginObjectOf(JSObject* object) {
    if (!object || !js::IsProxy(object) || js::GetProxyHandler(object) != &sPluginProxy)
        return nullptr;
    return LinkedObject(object);
}

// Each call makes a new proxy with its own link and its own reference, so an object returned twice
// by the plug-in appears as two script objects that are not equal. If the proxy cannot be made,
// the reference is given back here, since no finalizer will do it.
JSObject* WrapPluginObject(JSContext* cx, NPObject* object) {
    auto* link = new Link{RetainObject(object)};
    JS::RootedValue priv(cx, JS::PrivateValue(link));
    JSObject* proxy = js::NewProxyObject(cx, &sPluginProxy, priv, nullptr);
    if (!proxy) {
        ReleaseObject(object);
        delete link;
        return nullptr;
    }
    sLinks.insert(link);
    return proxy;
}

// --- the browser's functions -----------------------------------------------------------

NPObject* WindowObject() {
    if (!sPage->window) {
        JS::RootedObject global(sPage->cx, *sPage->global);
        sPage->window = WrapScriptObject(sPage->cx, global);
    }
    return sPage->window;
}

// Answers the window request alone. The first call creates the wrapper with the host's reference
// and adds the plug-in's, which makes 2; the plug-in has to release its own.
NPError GetValue(NPP, NPNVariable variable, void* value) {
    if (variable != NPNVWindowNPObject || !value || sPage->shuttingDown)
        return NPERR_GENERIC_ERROR;
    *static_cast<NPObject**>(value) = RetainObject(WindowObject());
    return NPERR_NO_ERROR;
}

NPError SetValue(NPP, NPPVariable, void*) {
    return NPERR_NO_ERROR;
}

// The pointer leads into the Page, so it stays valid until RunPage returns and must not be freed
// by the plug-in.
const char* UserAgent(NPP) {
    return sPage->userAgent.c_str();
}

NPIdentifier GetStringIdentifier(const char* name) {
    return IdentifierFor(name ? name : "");
}

void GetStringIdentifiers(const char** names, int32_t count, NPIdentifier* ids) {
    for (int32_t i = 0; i < count; ++i)
        ids[i] = GetStringIdentifier(names[i]);
}

// The copy belongs to the plug-in, which frees it with memfree. An identifier the host never gave
// out yields an empty string, not null.
char* UTF8FromIdentifier(NPIdentifier id) {
    std::string name = NameOf(id);
    auto* copy = static_cast<char*>(MemAlloc(static_cast<uint32_t>(name.size() + 1)));
    std::memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

NPObject* CreateObject(NPP npp, NPClass* aClass) {
    if (!aClass)
        return nullptr;
    // A class without allocate gets a bare NPObject; a class with more state has to bring its own
    // allocate. The class pointer and the count are set afterwards in both cases, so allocate need
    // not fill them.
    NPObject* object = aClass->allocate ? aClass->allocate(npp, aClass)
                                        : static_cast<NPObject*>(MemAlloc(sizeof(NPObject)));
    if (!object)
        return nullptr;
    object->_class = aClass;
    object->referenceCount = 1;
    return object;
}

// Sends the call to the object's own class, so the same function serves the plug-in's objects and
// the wrappers around script objects. Where the class has no invoke, the call fails and result is
// left untouched.
bool Invoke(NPP, NPObject* object, NPIdentifier method, const NPVariant* args, uint32_t count,
            NPVariant* result) {
    if (!object || !object->_class || !object->_class->invoke)
        return false;
    return object->_class->invoke(object, method, args, count, result);
}

// Runs the text in the page's global scope whichever object the plug-in names. Errors are printed
// with "(evaluated by the plug-in)" as the file, and the value is the plug-in's to release.
bool Evaluate(NPP, NPObject*, NPString* script, NPVariant* result) {
    SetVoid(*result);
    return FromPlugin([&](JSContext* cx) {
        JS::CompileOptions options(cx);
        options.setFileAndLine("(evaluated by the plug-in)", 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        if (!source.init(cx, script->UTF8Characters, script->UTF8Length,
                         JS::SourceOwnership::Borrowed))
            return false;
        JS::RootedValue answer(cx);
        if (!JS::Evaluate(cx, options, source, &answer))
            return false;
        ToVariant(cx, answer, *result);
        return true;
    });
}

bool GetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
    if (!object || !object->_class || !object->_class->getProperty)
        return false;
    return object->_class->getProperty(object, name, result);
}

bool SetProperty(NPP, NPObject* object, NPIdentifier name, const NPVariant* value) {
    if (!object || !object->_class || !object->_class->setProperty)
        return false;
    return object->_class->setProperty(object, name, value);
}

// The message is printed and not thrown into the page: a script whose call made the plug-in report
// this goes on with undefined.
void SetException(NPObject*, const char* message) {
    Print("plug-in exception", message ? message : "");
}

// The version comes from the caller while size is that of the full table, so a run can show the
// plug-in a chosen version. Entries not assigned here stay null, because Page starts with the
// table zeroed.
void FillFunctions(NPNetscapeFuncs& f, int version) {
    f.size = sizeof(NPNetscapeFuncs);
    f.version = static_cast<uint16_t>(version);
    f.getvalue = &GetValue;
    f.setvalue = &SetValue;
    f.uagent = &UserAgent;
    f.memalloc = &MemAlloc;
    f.memfree = &MemFree;
    f.getstringidentifier = &GetStringIdentifier;
    f.getstringidentifiers = &GetStringIdentifiers;
    f.utf8fromidentifier = &UTF8FromIdentifier;
    f.createobject = &CreateObject;
    f.retainobject = &RetainObject;
    f.releaseobject = &ReleaseObject;
    f.invoke = &Invoke;
    f.evaluate = &Evaluate;
    f.getproperty = &GetProperty;
    f.setproperty = &SetProperty;
    f.releasevariantvalue = &ReleaseVariantValue;
    f.setexception = &SetException;
}

// --- fetching ------------------------------------------------------------------------------

std::string Resolve(const std::string& base, const std::string& reference) {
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

// The body at a file: or http(s): address. False with a message.
bool Fetch(const std::string& address, std::string& body, std::string& error) {
    // The schemes are matched by exact lower-case prefix, so another scheme, or the same one in
    // capitals, ends as an unsupported address.
    if (address.rfind("file://", 0) == 0) {
        GError* failure = nullptr;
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
    // The session is made at the first network request, so a page read purely from files never
    // creates one. RunPage releases it.
    if (!sPage->session)
        sPage->session =
            soup_session_new_with_options("user-agent", sPage->userAgent.c_str(), nullptr);
    SoupMessage* message = soup_message_new("GET", address.c_str());
    if (!message) {
        error = "malformed address " + address;
        return false;
    }
    GError* failure = nullptr;
    // Blocks until the whole body has arrived. Scripts therefore run strictly in document order,
    // and no timer fires while one is loading.
    GBytes* bytes = soup_session_send_and_read(sPage->session, message, nullptr, &failure);
    unsigned status = soup_message_get_status(message);
    g_object_unref(message);
    if (!bytes) {
        error = failure ? failure->message : "request failed";
        g_clear_error(&failure);
        return false;
    }
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    body.assign(data ? data : "", size);
    g_bytes_unref(bytes);
    // The body is already stored at this point, so callers have to go by the return value: an
    // error page sent with status 404 lands in body but gives false.
    if (status < 200 || status >= 300) {
        error = "HTTP status " + std::to_string(status) + " for " + address;
        return false;
    }
    return true;
}

// --- running script -----------------------------------------------------------------------

// A host-started entry into the page: errors are printed, and plug-in
// objects the collector let go are given back once no entry runs.
struct Entry {
    Entry() { ++sPage->entryDepth; }
    ~Entry() {
        if (--sPage->entryDepth == 0)
            ReleaseDeferred();
    }
};

bool RunScript(const std::string& text, const std::string& file, unsigned line) {
    JSContext* cx = sPage->cx;
    Entry entry;
    JS::CompileOptions options(cx);
    options.setFileAndLine(file.c_str(), line);
    JS::SourceText<mozilla::Utf8Unit> source;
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

// --- timers ---------------------------------------------------------------------------------

struct Timer {
    int id;
    // The GLib source that will fire this timer; 0 means there is none left to remove.
    guint source = 0;
    bool repeat;
    // Persistent roots keep the callback and its arguments alive between the call that set the
    // timer and the moment it fires; FreeTimer deletes them.
    JS::PersistentRootedValue* callback;
    std::vector<JS::PersistentRootedValue*> arguments;
};
std::map<int, Timer*> sTimers;
// Starts at 1 so that 0, which StartTimer returns for a callback it cannot use, never names a real
// timer.
int sNextTimer = 1;

// Forgets the timer and its roots but leaves the GLib source alone; callers outside FireTimer
// remove that first.
void FreeTimer(Timer* timer) {
    sTimers.erase(timer->id);
    delete timer->callback;
    for (auto* argument : timer->arguments)
        delete argument;
    delete timer;
}

gboolean FireTimer(gpointer data) {
    // The source carries the id, not a pointer to the timer, so a timer that has been freed is
    // simply not found here.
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
        // Copied to a local root because a one-shot timer, along with its persistent roots, is
        // freed before the callback runs. A clearTimeout with its own id inside the callback then
        // finds nothing and does not touch the source being dispatched.
        JS::RootedValue callback(cx, timer->callback->get());
        if (callback.isString()) {
            std::string text = ToUTF8(cx, callback);
            if (!repeat)
                FreeTimer(timer);
            RunScript(text, "(timer)", 1);
        } else {
            JS::RootedValueVector values(cx);
            for (auto* argument : timer->arguments)
                if (!values.append(argument->get()))
                    break;
            if (!repeat)
                FreeTimer(timer); // the callback may set a new one at once
            JS::RootedValue thisValue(cx, JS::ObjectValue(**sPage->global));
            JS::RootedValue ignored(cx);
            if (!JS::Call(cx, thisValue, callback, JS::HandleValueArray(values), &ignored))
                ReportException(cx);
        }
    }
    if (!repeat)
        return G_SOURCE_REMOVE;
    // An interval cleared by its own callback has gone.
    return sTimers.count(id) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool StartTimer(JSContext* cx, unsigned argc, JS::Value* vp, bool repeat) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.length() < 1 ||
        !(args[0].isString() || (args[0].isObject() && JS::IsCallable(&args[0].toObject())))) {
        args.rval().setInt32(0);
        return true;
    }
    double delay = 0;
    if (args.length() > 1 && !JS::ToNumber(cx, args[1], &delay))
        return false;
    // The comparison is written so that a delay that is not a number fails it too. Negative values
    // and those above 86400000 milliseconds also become 0: -5 and 90000000 fire at once, while
    // 250.7 is cut to 250 below.
    if (!(delay >= 0) || delay > 86400000.0)
        delay = 0;
    auto* timer =
        new Timer{sNextTimer++, 0, repeat, new JS::PersistentRootedValue(cx, args[0]), {}};
    // Arguments after the delay are kept for the callback: setTimeout(f, 100, "a") later calls
    // f("a").
    for (unsigned i = 2; i < args.length(); ++i)
        timer->arguments.push_back(new JS::PersistentRootedValue(cx, args[i]));
    sTimers[timer->id] = timer;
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
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    int32_t id = 0;
    if (args.length() < 1 || !JS::ToInt32(cx, args[0], &id))
        return true;
    // Timeouts and intervals share one table, so clearTimeout also stops an interval and the
    // reverse. An id that has fired or never existed is ignored.
    auto it = sTimers.find(id);
    if (it == sTimers.end())
        return true;
    if (it->second->source)
        g_source_remove(it->second->source);
    FreeTimer(it->second);
    return true;
}

// --- window, document, console ------------------------------------------------------------

std::string JoinArguments(JSContext* cx, const JS::CallArgs& args) {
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
    Print("alert", JoinArguments(cx, args));
    args.rval().setUndefined();
    return true;
}

bool DocumentWrite(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string text;
    for (unsigned i = 0; i < args.length(); ++i)
        text += ToUTF8(cx, args[i]);
    Print("write", text);
    args.rval().setUndefined();
    return true;
}

bool WindowClose(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    sPage->closed = true;
    args.rval().setUndefined();
    return true;
}

// Knows just the elements that Embed has finished, not the rest of the markup, so any other id
// gives null. When two share an id, the first in document order wins.
bool GetElementById(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setNull();
    if (args.length() < 1)
        return true;
    std::string id = ToUTF8(cx, args[0]);
    for (const auto& instance : sPage->instances) {
        if (instance->id == id && instance->element) {
            args.rval().setObject(*instance->element->get());
            break;
        }
    }
    return true;
}

// Returns an ordinary array filled at the time of the call; elements embedded later do not show up
// in it. "*" matches each embedded element.
bool GetElementsByTagName(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string tag = args.length() > 0 ? ToUTF8(cx, args[0]) : std::string();
    for (char& c : tag)
        c = static_cast<char>(g_ascii_tolower(c));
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
    JS::UTF8Chars chars(value.data(), value.size());
    JS::RootedString text(cx, JS_NewStringCopyUTF8N(cx, chars));
    return text && JS_DefineProperty(cx, object, name, text, JSPROP_ENUMERATE);
}

// The parts of the page address a location object offers.
bool MakeLocation(JSContext* cx, JS::MutableHandleObject out) {
    out.set(JS_NewPlainObject(cx));
    if (!out)
        return false;
    const std::string& href = sPage->address;
    std::string protocol, host, hostname, port, pathname = "/", search, hash;
    GUri* uri = g_uri_parse(href.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri) {
        protocol = std::string(g_uri_get_scheme(uri)) + ":";
        hostname = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
        // GLib reports -1 when the address names no port, and port then stays empty.
        if (g_uri_get_port(uri) > 0)
            port = std::to_string(g_uri_get_port(uri));
        host = port.empty() ? hostname : hostname + ":" + port;
        pathname = g_uri_get_path(uri);
        if (g_uri_get_query(uri))
            search = std::string("?") + g_uri_get_query(uri);
        if (g_uri_get_fragment(uri))
            hash = std::string("#") + g_uri_get_fragment(uri);
        g_uri_unref(uri);
    }
    return DefineString(cx, out, "href", href) && DefineString(cx, out, "protocol", protocol) &&
           DefineString(cx, out, "host", host) && DefineString(cx, out, "hostname", hostname) &&
           DefineString(cx, out, "port", port) && DefineString(cx, out, "pathname", pathname) &&
           DefineString(cx, out, "search", search) && DefineString(cx, out, "hash", hash);
}

// Builds the objects detection scripts look through. The type and the plug-in point at each other:
// plugins[0][0] is the type, and its enabledPlugin leads back to plugins[0]. The entry under the
// type's name in mimeTypes is not enumerable, so for-in over mimeTypes shows index 0 and not the
// same type a second time.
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
    JS::RootedValue pluginValue(cx, JS::ObjectValue(*plugin));
    JS::RootedValue mimeValue(cx, JS::ObjectValue(*mime));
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

const JSClass kGlobalClass = {
    "Window", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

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

bool BuildWindow(JSContext* cx) {
    JS::RealmOptions options;
    JS::RootedObject global(
        cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
    if (!global)
        return false;
    // Rooted before anything else is created, since the allocations below may start a collection.
    // RunPage also takes a set global as the sign that a realm was entered and has to be left, so
    // the two lines belong together.
    sPage->global = new JS::PersistentRootedObject(cx, global);
    sPage->oldRealm = JS::EnterRealm(cx, global);
    if (!JS::InitRealmStandardClasses(cx) || !JS_DefineFunctions(cx, global, kWindowFunctions))
        return false;
    JS::RootedValue self(cx, JS::ObjectValue(*global));
    JS::RootedObject location(cx), navigator(cx);
    JS::RootedObject document(cx, JS_NewPlainObject(cx));
    JS::RootedObject console(cx, JS_NewPlainObject(cx));
    if (!document || !console || !MakeLocation(cx, &location) || !MakeNavigator(cx, &navigator))
        return false;
    sPage->documentObject = new JS::PersistentRootedObject(cx, document);
    // The array Embed later appends to. It starts empty, so a script placed before the first
    // element sees a length of 0.
    JS::RootedObject embeds(cx, JS::NewArrayObject(cx, 0));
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

// --- the page's markup --------------------------------------------------------------------

struct Tag {
    std::string name; // lower case; "/name" for an end tag
    std::map<std::string, std::string> attributes;
    size_t end = 0; // just after ">"
};

// The tag that starts at `at` ("<"); false when there is none.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

// Reads a start or end tag with its attributes, starting at the "<" in position at. Names are
// lower-cased, values kept as written with character references left undecoded. For <embed ID=p
// hidden> it gives the name "embed" and attributes id="p" and hidden="". On false the tag may be
// half filled and its end must not be used.
bool ReadTag(const std::string& html, size_t at, Tag& tag) {
    size_t i = at + 1;
    size_t start = i;
    if (i < html.size() && html[i] == '/')
        ++i;
    while (i < html.size() && (g_ascii_isalnum(html[i]) || html[i] == '-'))
        ++i;
    // Rejects "<" or "</" with no name after it, so text such as "a < b" is passed over by the
    // caller one character at a time.
    if (i == start || (i == start + 1 && html[start] == '/'))
        return false;
    tag.name = Lower(html.substr(start, i - start));
    for (;;) {
        // A slash between attributes counts as space, which makes <embed/> and <embed /> read like
        // <embed>.
        while (i < html.size() && (g_ascii_isspace(html[i]) || html[i] == '/'))
            ++i;
        if (i >= html.size())
            return false;
        if (html[i] == '>') {
            tag.end = i + 1;
            return true;
        }
        size_t nameStart = i;
        while (i < html.size() && !g_ascii_isspace(html[i]) && html[i] != '=' && html[i] != '>')
            ++i;
        std::string name = html.substr(nameStart, i - nameStart);
        for (char& c : name)
            c = static_cast<char>(g_ascii_tolower(c));
        std::string value;
        while (i < html.size() && g_ascii_isspace(html[i]))
            ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && g_ascii_isspace(html[i]))
                ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                char quote = html[i++];
                // A quoted value may contain ">" and line breaks. Without its closing quote the
                // whole tag is rejected instead of swallowing the rest of the page.
                size_t close = html.find(quote, i);
                if (close == std::string::npos)
                    return false;
                value = html.substr(i, close - i);
                i = close + 1;
            } else {
                size_t valueStart = i;
                while (i < html.size() && !g_ascii_isspace(html[i]) && html[i] != '>')
                    ++i;
                value = html.substr(valueStart, i - valueStart);
            }
        }
        // When an attribute is repeated, the last value stays.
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
    auto it = tag.attributes.find(name);
    return it == tag.attributes.end() ? std::string() : it->second;
}

// Creates an instance for a matching element and publishes it to scripts in document.embeds, by id
// and as a global. Elements with another type or none are passed over without a message. A plug-in
// that refuses still gets an element, so a page can test for its missing methods.
void Embed(const Tag& tag) {
    std::string type = Attribute(tag, "type");
    for (char& c : type)
        c = static_cast<char>(g_ascii_tolower(c));
    if (type != sPage->mimeType)
        return;
    auto instance = std::make_unique<Instance>();
    instance->tag = tag.name;
    instance->id = Attribute(tag, "id");
    if (instance->id.empty())
        instance->id = Attribute(tag, "name");
    // Both lists are complete before any pointer into them is taken below. Adding to a vector may
    // move its strings, and short strings keep their characters inside themselves. The order is
    // that of the map, alphabetical by name, not that of the markup.
    std::vector<std::string> names, values;
    for (const auto& [name, value] : tag.attributes) {
        names.push_back(name);
        values.push_back(value);
    }
    std::vector<char*> argn, argv;
    for (size_t i = 0; i < names.size(); ++i) {
        argn.push_back(names[i].data());
        argv.push_back(values[i].data());
    }
    std::string mime = sPage->mimeType;
    Instance* self = instance.get();
    // Stored before newp runs, so that the instance is owned by the page should the plug-in call
    // back into it, and so that UnloadPlugin destroys it later.
    sPage->instances.push_back(std::move(instance));
    self->created = sPage->pluginFuncs.newp
                        ? sPage->pluginFuncs.newp(
                              mime.data(), &self->npp, 1 /* embedded in the page */,
                              static_cast<int16_t>(argn.size()), argn.data(), argv.data(), nullptr)
                        : static_cast<NPError>(NPERR_INVALID_FUNCTABLE_ERROR);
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
        // The proxy's link takes a reference of its own; the pointer in scriptable carries none.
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
    self->element = new JS::PersistentRootedObject(cx, element);
    JS::RootedObject document(cx, *sPage->documentObject);
    JS::RootedValue embeds(cx);
    uint32_t length = 0;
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
        // An existing global is kept, so an element with the id "alert" does not replace the
        // function.
        if (JS_HasProperty(cx, global, self->id.c_str(), &present) && !present)
            JS_DefineProperty(cx, global, self->id.c_str(), element, JSPROP_ENUMERATE);
    }
    // The steps above may fail one by one without stopping the element. Clearing here keeps such a
    // failure from surfacing in the next script that runs.
    JS_ClearPendingException(cx);
}

// Runs the page's scripts and embeds the plug-in, in document order; the
// body's onload handler is returned.
void ParsePage(const std::string& html, std::string& onload) {
    size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos) {
        if (html.compare(at, 4, "<!--") == 0) {
            size_t close = html.find("-->", at + 4);
            if (close == std::string::npos)
                return;
            at = close + 3;
            continue;
        }
        Tag tag;
        if (!ReadTag(html, at, tag)) {
            ++at;
            continue;
        }
        at = tag.end;
        if (tag.name == "script") {
            // The text runs up to the first "</script", in any case.
            size_t close = std::string::npos;
            for (size_t i = html.find("</", at); i != std::string::npos;
                 i = html.find("</", i + 2)) {
                if (Lower(html.substr(i, 8)) == "</script") {
                    // Counted from the start of the script text, not of the page, so it can serve
                    // directly as the length of the text below.
                    close = i - at;
                    break;
                }
            }
            // A script without an end tag takes the rest of the page.
            if (close == std::string::npos)
                close = html.size() - at;
            std::string inline_ = html.substr(at, close);
            unsigned line = LineAt(html, at);
            std::string src = Attribute(tag, "src");
            // Leaves the position on "</script", which the next round reads as a tag named
            // "/script" and ignores. The text between is never searched for tags, so markup inside
            // a script string embeds nothing.
            at += close;
            // With a src the inline text is not run, even when fetching fails; the failure is
            // printed and the page goes on.
            if (!src.empty()) {
                std::string address = Resolve(sPage->loadedFrom, src);
                std::string body, error;
                if (!Fetch(address, body, error)) {
                    Print("error", "script " + address + ": " + error);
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
        if (sPage->closed)
            return;
    }
}

// The body's attribute wins over a handler assigned to window.onload; just one of them runs. The
// attribute is evaluated as a script in the global scope, so there is no event object and a
// "return" in it is a syntax error.
void RunOnLoad(const std::string& attribute) {
    JSContext* cx = sPage->cx;
    if (!attribute.empty()) {
        RunScript(attribute, sPage->address + " (onload)", 1);
        return;
    }
    Entry entry;
    JS::RootedObject global(cx, *sPage->global);
    JS::RootedValue handler(cx);
    if (!JS_GetProperty(cx, global, "onload", &handler)) {
        ReportException(cx);
        return;
    }
    if (!handler.isObject() || !JS::IsCallable(&handler.toObject()))
        return;
    JS::RootedValue thisValue(cx, JS::ObjectValue(*global));
    JS::RootedValue ignored(cx);
    if (!JS::Call(cx, thisValue, handler, JS::HandleValueArray::empty(), &ignored))
        ReportException(cx);
}

// --- loading and unloading the plug-in --------------------------------------------------

bool LoadPlugin(const std::string& path, std::string& error) {
    // RTLD_NOW makes missing symbols fail here, with a message, and not at some later call.
    // RTLD_NODELETE keeps the code mapped after dlclose, so function pointers into the plug-in
    // that something still holds do not lead to unmapped memory.
    sPage->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!sPage->library) {
        const char* message = dlerror();
        error = message ? message : "cannot load";
        return false;
    }
    auto initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(sPage->library, "NP_Initialize"));
    auto entryPoints =
        reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(sPage->library, "NP_GetEntryPoints"));
    // NP_Shutdown is looked up merely to refuse an incomplete library early; UnloadPlugin fetches
    // it again when it needs it.
    if (!initialize || !entryPoints || !dlsym(sPage->library, "NP_Shutdown")) {
        error = "the library lacks a plug-in entry point";
        return false;
    }
    // The plug-in gets the address of the table inside Page, which stays in place until RunPage
    // returns, so it may keep the pointer.
    NPError result = initialize(&sPage->funcs);
    if (result != NPERR_NO_ERROR) {
        error = "NP_Initialize failed with " + std::to_string(result);
        return false;
    }
    sPage->pluginFuncs = {};
    // Tells the plug-in how much room the table has; what it does not fill in stays null, and
    // Embed and UnloadPlugin test the entries they call.
    sPage->pluginFuncs.size = sizeof(NPPluginFuncs);
    result = entryPoints(&sPage->pluginFuncs);
    if (result != NPERR_NO_ERROR) {
        error = "NP_GetEntryPoints failed with " + std::to_string(result);
        return false;
    }
    Print("plug-in", "loaded, table version " + std::to_string(sPage->pluginFuncs.version));
    return true;
}

// Takes the page's hold on plug-in objects back while the plug-in is still
// loaded, destroys the instances and unloads the file.
void UnloadPlugin() {
    // Walks a copy because FreeTimer erases from the real map. Timers go first so that none can
    // fire into a page whose plug-in is going away.
    for (auto& timer : std::map<int, Timer*>(sTimers)) {
        if (timer.second->source)
            g_source_remove(timer.second->source);
        FreeTimer(timer.second);
    }
    ReleaseDeferred();
    for (Link* link : sLinks) {
        ReleaseObject(link->object);
        // The proxies themselves live on until the context is destroyed. With the link empty,
        // their finalizers queue nothing for a plug-in that has been shut down by then.
        link->object = nullptr;
    }
    for (auto& instance : sPage->instances) {
        // The plug-in hands its interface out without a reference for the
        // browser (it entered through NP_Initialize): the instance's own one
        // goes with the instance.
        instance->scriptable = nullptr;
        if (instance->live && sPage->pluginFuncs.destroy)
            Print("plug-in", "destroy instance: " + std::to_string(sPage->pluginFuncs.destroy(
                                                        &instance->npp, nullptr)));
        instance->live = false;
    }
    if (!sPage->library)
        return;
    if (auto shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(sPage->library, "NP_Shutdown")))
        Print("plug-in", "shutdown: " + std::to_string(shutdown()));
    dlclose(sPage->library);
    sPage->library = nullptr;
}

} // namespace

// Loads the page, runs it with the plug-in and takes everything down again. Returns 0 when the
// page closed itself, 1 when something could not be loaded or started, and 3 when the time ran out
// first.
int RunPage(const PageHostOptions& options, const std::string& pageArgument) {
    Page page;
    sPage = &page;
    page.userAgent = options.userAgent;
    FillFunctions(page.funcs, options.tableVersion);

    // The page's own address: a URL as given, a file as a file: address.
    std::string location = pageArgument;
    // Anything without "://" is taken as a path and made absolute from the working directory,
    // since relative script sources need a full base address to resolve against.
    if (location.find("://") == std::string::npos) {
        char* absolute = g_canonicalize_filename(pageArgument.c_str(), nullptr);
        char* uri = g_filename_to_uri(absolute, nullptr, nullptr);
        location = uri ? uri : pageArgument;
        g_free(uri);
        g_free(absolute);
    }
    page.loadedFrom = location;
    page.address = options.address.empty() ? location : options.address;

    std::string html, error;
    // The page is fetched before the script engine starts, so a wrong address ends the run with
    // nothing but the page state to undo.
    if (!Fetch(location, html, error)) {
        std::fprintf(stderr, "pinsthost: %s\n", error.c_str());
        sPage = nullptr;
        return 1;
    }

    if (!JS_Init()) {
        std::fprintf(stderr, "pinsthost: the script engine does not start\n");
        return 1;
    }
    int status = 0;
    page.cx = JS_NewContext(JS::DefaultHeapMaxBytes);
    if (!page.cx || !JS::InitSelfHostedCode(page.cx) || !BuildWindow(page.cx)) {
        std::fprintf(stderr, "pinsthost: the page's script context cannot be made\n");
        status = 1;
    } else if (!LoadPlugin(options.pluginFile, error)) {
        std::fprintf(stderr, "pinsthost: %s: %s\n", options.pluginFile.c_str(), error.c_str());
        status = 1;
    } else {
        Print("page", page.address);
        std::string onload;
        ParsePage(html, onload);
        if (!page.closed)
            RunOnLoad(onload);
        // A collection now and then gives back plug-in objects the page let go.
        guint collector = g_timeout_add(
            500,
            [](gpointer) -> gboolean {
                // Skipped while script is on the stack, which happens if the main loop is turned
                // from inside a script's call to the plug-in. Releasing objects then could destroy
                // one that is in use.
                if (sPage->entryDepth == 0) {
                    JS_MaybeGC(sPage->cx);
                    ReleaseDeferred();
                }
                return G_SOURCE_CONTINUE;
            },
            nullptr);
        // The time limit counts from here: scripts run during parsing and onload do not use it up.
        // With 2 seconds the loop ends 2000000 microseconds from now.
        gint64 end = g_get_monotonic_time() + static_cast<gint64>(options.seconds * G_USEC_PER_SEC);
        while (!page.closed && g_get_monotonic_time() < end) {
            // The iteration does not block, so the closed flag and the time limit are checked on
            // every round; the 2 ms sleep when nothing was due keeps the loop from using a whole
            // processor.
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(2000);
        }
        g_source_remove(collector);
        if (page.closed) {
            Print("page", "closed");
        } else {
            Print("page", "timed out");
            status = 3;
        }
    }

    // The order below matters. The plug-in goes first, while calls back into the page still work,
    // for a destroy that wants to run script. After that the page is shut to it, the roots are
    // deleted, and the context, which must not outlive them, is destroyed last.
    if (page.cx) {
        UnloadPlugin();
        page.shuttingDown = true;
        for (auto& instance : page.instances)
            delete instance->element;
        delete page.documentObject;
        // Drops the host's own reference. If the plug-in kept one, the wrapper stays allocated,
        // and DropScriptRoots on the next line takes the global object out of it.
        ReleaseObject(page.window);
        DropScriptRoots();
        if (page.global)
            JS::LeaveRealm(page.cx, page.oldRealm);
        delete page.global;
        page.global = nullptr;
        JS_DestroyContext(page.cx);
    }
    JS_ShutDown();
    if (page.session)
        g_object_unref(page.session);
    // Freed last, because the plug-in may use identifiers up to its shutdown and they are these
    // very pointers.
    for (auto& [name, id] : page.identifiers)
        std::free(id);
    sPage = nullptr;
    return status;
}
