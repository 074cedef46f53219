// The bridge between the page and the plug-in, each way, as a browser builds
// it: identifiers are interned names; script values cross as variants the
// receiver owns; a script object the plug-in is handed becomes a browser
// object whose calls run in the page; a plug-in object the page is handed
// becomes a proxy whose reads, writes and calls go to the plug-in. The
// browser function table the plug-in calls back through lives here too.
// Kept apart from the page itself so the reference and root rules of the
// crossing stay in one place.
//
// Compiled without type information: the script engine's proxy handler base
// comes from a library built without it.
#include "PageHostInternal.h"

#include <jsapi.h>
#include <jsfriendapi.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Proxy.h>
#include <js/SourceText.h>
#include <js/Conversions.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace pagehost {

namespace {

// --- identifiers ------------------------------------------------------------------

NPIdentifier IdentifierFor(const std::string& name) {
    // An identifier is the address of the one strdup copy kept for its name, so equal names give
    // equal pointers and can be compared as such. The copy is also the text that NameOf reads
    // back, so it has to stay allocated while the plug-in may hold the identifier.
    auto it = sPage->identifiers.find(name);
    if (it != sPage->identifiers.end())
        return it->second;
    char* copy = strdup(name.c_str());
    sPage->identifiers[name] = copy;
    return copy;
}

// Compares addresses across the interned names without reading through the pointer, so a value
// that did not come from IdentifierFor is turned down before NameOf treats it as text. The cost is
// a walk over the whole map.
bool IsIdentifier(NPIdentifier id) {
    if (!id)
        return false;
    for (const auto& [name, stored] : sPage->identifiers)
        if (stored == id)
            return true;
    return false;
}

// An unknown identifier comes back as the empty string, the same answer as for an identifier
// interned from an empty name; callers cannot tell the two apart.
std::string NameOf(NPIdentifier id) {
    return IsIdentifier(id) ? std::string(static_cast<const char*>(id)) : std::string();
}

} // namespace

// --- errors ------------------------------------------------------------------------

// Prints and clears the pending exception after a failed entry.
void ReportException(JSContext* cx) {
    // Callers may come here after a failure that raised nothing, such as a method lookup that
    // simply answered no; in that case nothing is printed.
    if (!JS_IsExceptionPending(cx))
        return;
    JS::ExceptionStack stack(cx);
    // Stealing takes the exception out of the context, so building the report below starts with
    // none pending.
    if (!JS::StealPendingExceptionStack(cx, &stack)) {
        JS_ClearPendingException(cx);
        Print("error", "an exception that cannot be read");
        return;
    }
    // Describing the exception WithSideEffects may call the page's own toString, which can throw
    // in turn; that second exception is cleared so it does not leak into the next entry.
    JS::ErrorReportBuilder builder(cx);
    if (!builder.init(cx, stack, JS::ErrorReportBuilder::WithSideEffects)) {
        JS_ClearPendingException(cx);
        Print("error", "an exception that cannot be described");
        return;
    }
    JSErrorReport* report = builder.report();
    // The prefix is built only when the report knows a file, for example "install.js:12: " in
    // front of the message; a thrown plain value may have none.
    std::string where;
    if (report && report->filename)
        where = std::string(report->filename) + ":" + std::to_string(report->lineno) + ": ";
    const char* message = builder.toStringResult().c_str();
    Print("error", where + (message ? message : "error"));
}

// The conversion can run page code through an object's toString, and it throws for a symbol. Such
// a failure is swallowed and gives an empty string, so callers need no error path but cannot
// distinguish it from empty text.
std::string ToUTF8(JSContext* cx, JS::HandleValue value) {
    JS::RootedString text(cx, JS::ToString(cx, value));
    if (!text) {
        JS_ClearPendingException(cx);
        return std::string();
    }
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, text);
    return chars ? std::string(chars.get()) : std::string();
}

namespace {

// Integer keys arrive as numbers and leave as their decimal text, so index 0 becomes "0". Symbols
// have no name a plug-in could use and give an empty string.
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
// Declared early because the two directions depend on each other: ToVariant and ToValue unwrap an
// object that is merely going home before they consider a new wrapper.
NPObject* PluginObjectOf(JSObject* object);
JSObject* ScriptObjectOf(NPObject* object);

// Clearing the pointer along with the type leaves a variant that ReleaseVariantValue can be given
// at no cost, which is why results are set to void before a call that may fail.
void SetVoid(NPVariant& v) {
    v.type = NPVariantType_Void;
    v.value.objectValue = nullptr;
}

// A request for zero bytes still allocates one, so null keeps its single meaning of failure.
// Strings placed in variants must come from this allocator, since ReleaseVariantValue frees them
// with MemFree.
void* MemAlloc(uint32_t size) {
    return std::malloc(size ? size : 1);
}

void MemFree(void* p) {
    std::free(p);
}

// Returns its argument so a reference can be taken inside an expression; null passes through
// untouched.
NPObject* RetainObject(NPObject* object) {
    if (object)
        ++object->referenceCount;
    return object;
}

} // namespace

void ReleaseObject(NPObject* object) {
    // A count already at zero is left alone, which keeps the unsigned count from wrapping round
    // and the deallocation from running a second time.
    if (!object || object->referenceCount == 0)
        return;
    if (--object->referenceCount > 0)
        return;
    // A class with its own deallocate hook frees its own memory. Without one the block is handed
    // to MemFree, matching the MemAlloc that CreateObject uses for a class with no allocate hook.
    if (object->_class && object->_class->deallocate)
        object->_class->deallocate(object);
    else
        MemFree(object);
}

namespace {

void ReleaseVariantValue(NPVariant* v) {
    if (!v)
        return;
    // Strings and objects are the two types that own something: the bytes are freed, the object
    // loses one reference. The variant is then void, so releasing it twice does no harm.
    if (v->type == NPVariantType_String)
        MemFree(const_cast<char*>(v->value.stringValue.UTF8Characters));
    else if (v->type == NPVariantType_Object)
        ReleaseObject(v->value.objectValue);
    SetVoid(*v);
}

void StringVariant(const std::string& text, NPVariant& v) {
    // One byte more than the length is allocated for the terminator, which the stored length
    // leaves out: "abc" takes 4 bytes and reports 3. The receiver can thus use the text with or
    // without the length.
    auto* bytes = static_cast<char*>(MemAlloc(static_cast<uint32_t>(text.size() + 1)));
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    v.type = NPVariantType_String;
    v.value.stringValue = {bytes, static_cast<uint32_t>(text.size())};
}

// A script value as a variant the receiver owns (and releases).
void ToVariant(JSContext* cx, JS::HandleValue value, NPVariant& out) {
    // Starting from void covers the values with no branch below, undefined and symbols among them.
    // Numbers follow the engine's own representation: one held as an integer crosses as Int32, 3.5
    // crosses as Double.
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
        // A proxy for a plug-in object is unwrapped, so the plug-in gets back the very object it
        // handed out. Both branches yield one reference for the receiver: RetainObject adds it,
        // WrapScriptObject starts with a count of 1.
        NPObject* plugin = PluginObjectOf(object);
        out.type = NPVariantType_Object;
        out.value.objectValue = plugin ? RetainObject(plugin) : WrapScriptObject(cx, object);
        if (!out.value.objectValue)
            SetVoid(out);
    }
}

bool ToValue(JSContext* cx, const NPVariant& v, JS::MutableHandleValue out) {
    // The variant is read and not released; it stays with the caller. Void, unknown types and a
    // null object pointer become undefined and count as success, while false means a string or a
    // proxy could not be made.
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
        // A wrapper around a page object is opened first, so a page object that went to the
        // plug-in and back is still identical to itself in script. What is left is treated as the
        // plug-in's own object and gets a proxy.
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
    // Must stay the first member: the plug-in holds a pointer to this header, and the functions
    // below cast that pointer back to the whole struct.
    NPObject header;
    // The root keeps the page object alive for as long as the plug-in holds the wrapper. It is
    // held by pointer so DropScriptRoots can destroy it earlier than the wrapper.
    JS::PersistentRootedObject* object;
};
// Every one alive: their roots go before the script context does, whatever
// the plug-in still holds.
std::set<ScriptObject*> sScriptObjects;

NPObject* AllocateScriptObject(NPP, NPClass*) {
    // The header is zeroed here; WrapScriptObject fills in the class, the count and the root.
    // Registering in sScriptObjects is what lets DropScriptRoots find the wrapper later.
    auto* o = new ScriptObject;
    o->header = {};
    o->object = nullptr;
    sScriptObjects.insert(o);
    return &o->header;
}

void DeallocateScriptObject(NPObject* npobj) {
    // Reached through ReleaseObject when the count falls to zero. The root may already be gone
    // after DropScriptRoots, in which case deleting the null pointer does nothing.
    auto* o = reinterpret_cast<ScriptObject*>(npobj);
    sScriptObjects.erase(o);
    delete o->object;
    delete o;
}

} // namespace

void DropScriptRoots() {
    // Only the roots go; the wrappers stay allocated because the plug-in may still have references
    // to release. From then on Target gives null for them and calls into them fail.
    for (ScriptObject* o : sScriptObjects) {
        delete o->object;
        o->object = nullptr;
    }
}

namespace {

JSObject* Target(NPObject* npobj) {
    // The cast is unchecked, so the argument must be a wrapper from WrapScriptObject;
    // ScriptObjectOf tests the class before it calls here. Null means the root has been dropped.
    auto* o = reinterpret_cast<ScriptObject*>(npobj);
    return o->object ? o->object->get() : nullptr;
}

// An unknown identifier ends up as the property with the empty name. JS_StringToId turns a name
// such as "0" into an index key, so array elements can be reached by their decimal text.
bool PropertyKey(JSContext* cx, NPIdentifier name, JS::MutableHandleId id) {
    std::string text = NameOf(name);
    JS::RootedString string(cx, JS_NewStringCopyZ(cx, text.c_str()));
    return string && JS_StringToId(cx, string, id);
}

// Runs a call from the plug-in into the page; a script error is printed and
// the call fails.
template <class Fn> bool FromPlugin(Fn fn) {
    // During shutdown the call fails before the context is touched. At other times an exception
    // stops here: it is printed and cleared, so the plug-in sees a plain false and the page script
    // further up the stack sees nothing.
    JSContext* cx = sPage->cx;
    if (sPage->shuttingDown)
        return false;
    bool ok = fn(cx);
    if (!ok)
        ReportException(cx);
    return ok;
}

bool ScriptHasMethod(NPObject* npobj, NPIdentifier name) {
    // The answer comes from reading the property, so a getter on the page object runs. A value
    // that is absent or not callable gives false with no exception pending, and nothing is
    // printed.
    return FromPlugin([&](JSContext* cx) {
        JS::RootedObject object(cx, Target(npobj));
        JS::RootedId id(cx);
        JS::RootedValue value(cx);
        if (!object || !PropertyKey(cx, name, &id) || !JS_GetPropertyById(cx, object, id, &value))
            return false;
        return value.isObject() && JS::IsCallable(&value.toObject());
    });
}

bool CallScript(JSContext* cx, JS::HandleValue thisValue, JS::HandleValue function,
                const NPVariant* args, uint32_t count, NPVariant* result) {
    // The converted arguments sit in a rooted vector because converting a later one can allocate,
    // and an allocation may start the collector, which must see the earlier ones.
    JS::RootedValueVector values(cx);
    for (uint32_t i = 0; i < count; ++i) {
        JS::RootedValue value(cx);
        if (!ToValue(cx, args[i], &value) || !values.append(value))
            return false;
    }
    JS::RootedValue answer(cx);
    if (!JS::Call(cx, thisValue, function, JS::HandleValueArray(values), &answer))
        return false;
    // A caller that passes no result has the answer dropped. When the call throws, the result
    // keeps what the caller put there, which is void for both users of this function.
    if (result)
        ToVariant(cx, answer, *result);
    return true;
}

bool ScriptInvoke(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t count,
                  NPVariant* result) {
    // Set before FromPlugin so the plug-in finds a valid void result on each failing path,
    // including the early return at shutdown.
    SetVoid(*result);
    return FromPlugin([&](JSContext* cx) {
        JS::RootedObject object(cx, Target(npobj));
        JS::RootedId id(cx);
        JS::RootedValue function(cx);
        // A missing method is not caught here: the lookup yields undefined, and JS::Call then
        // raises the type error that FromPlugin prints.
        if (!object || !PropertyKey(cx, name, &id) ||
            !JS_GetPropertyById(cx, object, id, &function))
            return false;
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
        // The object itself is the function, called with an undefined this value.
        JS::RootedValue function(cx, JS::ObjectValue(*target));
        JS::RootedValue thisValue(cx);
        return CallScript(cx, thisValue, function, args, count, result);
    });
}

bool ScriptHasProperty(NPObject* npobj, NPIdentifier name) {
    // The test includes inherited properties. An absent one gives false with no exception, so
    // FromPlugin has nothing to report.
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
        // The getter, if there is one, has already run by now. The variant filled in belongs to
        // the plug-in, which has to release it.
        ToVariant(cx, value, *result);
        return true;
    });
}

bool ScriptSetProperty(NPObject* npobj, NPIdentifier name, const NPVariant* value) {
    // The value is borrowed: ToValue makes a script copy or takes its own reference, and the
    // plug-in remains the one to release the variant.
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
        JS::ObjectOpResult deleted;
        // The engine can refuse a deletion, as for a non-configurable property, without raising an
        // exception. The refusal shows only in the result object, hence the second test.
        return object && PropertyKey(cx, name, &id) &&
               JS_DeletePropertyById(cx, object, id, deleted) && deleted.ok();
    });
}

// The address of this table is the mark by which ScriptObjectOf recognizes wrappers. The null is
// the invalidate slot, and the slots after property removal are left zero by the initialization.
NPClass sScriptObjectClass = {
    NP_CLASS_STRUCT_VERSION, &AllocateScriptObject, &DeallocateScriptObject, nullptr,
    &ScriptHasMethod,        &ScriptInvoke,         &ScriptInvokeDefault,    &ScriptHasProperty,
    &ScriptGetProperty,      &ScriptSetProperty,    &ScriptRemoveProperty};

NPObject* WrapScriptObject(JSContext* cx, JS::HandleObject object) {
    // No lookup for an existing wrapper is made, so a page object that crosses twice reaches the
    // plug-in as two different pointers. The count of 1 belongs to whoever receives the result.
    NPObject* npobj = AllocateScriptObject(nullptr, &sScriptObjectClass);
    npobj->_class = &sScriptObjectClass;
    npobj->referenceCount = 1;
    reinterpret_cast<ScriptObject*>(npobj)->object = new JS::PersistentRootedObject(cx, object);
    return npobj;
}

JSObject* ScriptObjectOf(NPObject* object) {
    return object && object->_class == &sScriptObjectClass ? Target(object) : nullptr;
}

} // namespace

// --- plug-in objects seen by the page ------------------------------------------------------

std::set<Link*> sLinks;

namespace {
// References whose proxies were collected, waiting to be released. Releasing can run the plug-in's
// deallocate hook, which may call back into script, and that cannot happen while the collector is
// finalizing.
std::vector<NPObject*> sDeferredReleases;
} // namespace

void ReleaseDeferred() {
    // The list is swapped out first because a release may run plug-in code that leads to another
    // collection and new entries. Those go to the fresh list for the next round and leave this
    // loop undisturbed.
    std::vector<NPObject*> objects;
    objects.swap(sDeferredReleases);
    for (NPObject* object : objects)
        ReleaseObject(object);
}

namespace {

NPObject* LinkedObject(JSObject* proxy) {
    // A proxy without a link and a link without an object both give null. The handler's traps take
    // null to mean an object with no properties or methods and answer without an error.
    auto* link = static_cast<Link*>(js::GetProxyPrivate(proxy).toPrivate());
    return link ? link->object : nullptr;
}

bool MethodNative(JSContext* cx, unsigned argc, JS::Value* vp);

// Holds no state of its own: the Link in the proxy's private slot leads to the plug-in object, so
// one constant handler serves the proxies made by WrapPluginObject.
class PluginProxy : public js::BaseProxyHandler {
public:
    // Its address is the family tag handed to the base class; the value is not used.
    static const char sFamily;
    constexpr PluginProxy() : js::BaseProxyHandler(&sFamily) {}

    bool getOwnPropertyDescriptor(
        JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
        JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc) const override {
        // Built from has and get, so asking for a descriptor calls into the plug-in and may read
        // the property. Nothing means absent; what is found is described as an ordinary writable
        // data property, whether the plug-in would accept a write or not.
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
        // Just the value of a definition is passed on, as a plain assignment; the requested
        // attributes are dropped. An accessor definition carries no value and is refused.
        if (!desc.hasValue())
            return result.failReadOnly();
        JS::RootedValue value(cx, desc.value());
        JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
        return set(cx, proxy, id, value, receiver, result);
    }
    bool ownPropertyKeys(JSContext*, JS::HandleObject, JS::MutableHandleIdVector) const override {
        // Leaves the list empty, so enumeration finds no names even though has answers yes for the
        // plug-in's properties and methods.
        return true;
    }
    bool delete_(JSContext*, JS::HandleObject, JS::HandleId,
                 JS::ObjectOpResult& result) const override {
        // Reported as done without telling the plug-in; a reported failure would make the delete
        // throw in strict mode code.
        return result.succeed();
    }
    bool getPrototypeIfOrdinary(JSContext*, JS::HandleObject, bool* isOrdinary,
                                JS::MutableHandleObject protop) const override {
        *isOrdinary = true;
        // With a null prototype nothing is inherited from Object.prototype: a name such as
        // toString is found only if the plug-in offers it.
        protop.set(nullptr);
        return true;
    }
    bool preventExtensions(JSContext*, JS::HandleObject,
                           JS::ObjectOpResult& result) const override {
        // Refused to agree with isExtensible, which reports true.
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
        // Methods count as present as well as properties, and hasMethod is asked only after
        // hasProperty said no. Symbols were answered above, since they have no name to intern.
        NPIdentifier name = IdentifierFor(IdName(cx, id));
        *bp = (object->_class->hasProperty && object->_class->hasProperty(object, name)) ||
              (object->_class->hasMethod && object->_class->hasMethod(object, name));
        return true;
    }
    bool hasOwn(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* bp) const override {
        // There is no prototype to inherit from, so own and overall presence are the same
        // question.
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
        // Properties come before methods, so a name the plug-in claims as both reads as the
        // property value.
        if (object->_class->hasProperty && object->_class->hasProperty(object, name)) {
            NPVariant result;
            SetVoid(result);
            bool ok =
                object->_class->getProperty && object->_class->getProperty(object, name, &result);
            // A read the plug-in refuses leaves undefined and raises nothing. The conversion has
            // to precede the release, which frees the string bytes or gives up the reference that
            // ToValue reads from.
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
            // Slot 0 keeps the proxy, and with it the plug-in object, alive while the page holds
            // the function; slot 1 keeps the name. A method stored in a variable and called later
            // therefore still reaches its object.
            js::SetFunctionNativeReserved(functionObject, 0, JS::ObjectValue(*proxy));
            JSString* nameString = JS_NewStringCopyZ(cx, text.c_str());
            if (!nameString)
                return false;
            js::SetFunctionNativeReserved(functionObject, 1, JS::StringValue(nameString));
            vp.setObject(*functionObject);
        }
        return true;
    }
    bool set(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue v,
             JS::HandleValue, JS::ObjectOpResult& result) const override {
        NPObject* object = LinkedObject(proxy);
        // With nowhere to send it the assignment is dropped yet reported as done, and the
        // plug-in's own answer below is not looked at either. An assignment therefore raises no
        // exception, even in strict mode.
        if (!object || !object->_class || !object->_class->setProperty || id.isSymbol())
            return result.succeed();
        NPVariant value;
        ToVariant(cx, v, value);
        object->_class->setProperty(object, IdentifierFor(IdName(cx, id)), &value);
        // The variant is owned by this call and dies with it, so a plug-in that wants the string
        // or the object for longer needs its own copy or reference.
        ReleaseVariantValue(&value);
        return result.succeed();
    }
    bool isCallable(JSObject*) const override { return false; }
    const char* className(JSContext*, JS::HandleObject) const override {
        return "HTMLEmbedElement";
    }
    // finalize changes sLinks and sDeferredReleases without a lock, so it has to run on the main
    // thread.
    bool finalizeInBackground(const JS::Value&) const override { return false; }
    void finalize(JS::GCContext*, JSObject* proxy) const override {
        auto* link = static_cast<Link*>(js::GetProxyPrivate(proxy).toPrivate());
        if (!link)
            return;
        if (link->object)
            sDeferredReleases.push_back(link->object);
        sLinks.erase(link);
        delete link;
    }
};

const char PluginProxy::sFamily = 0;
// PluginObjectOf recognizes plug-in proxies by the address of this instance; a second one would
// make its proxies look like ordinary page objects.
const PluginProxy sPluginProxy;

bool MethodNative(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The callee's slots first: the return value shares its place.
    JS::RootedObject proxy(cx, &js::GetFunctionNativeReserved(&args.callee(), 0).toObject());
    JS::RootedValue nameValue(cx, js::GetFunctionNativeReserved(&args.callee(), 1));
    std::string name = ToUTF8(cx, nameValue);
    args.rval().setUndefined();
    // The object comes from the slot and not from the script's this value. If it is gone or cannot
    // be invoked, the call returns undefined without raising.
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
    // The arguments are released before the result is converted, so an object returned from among
    // them has to carry its own reference, as the plug-in interface expects of results.
    for (NPVariant& v : variants)
        ReleaseVariantValue(&v);
    bool converted = !ok || ToValue(cx, result, args.rval());
    ReleaseVariantValue(&result);
    return converted;
}

NPObject* PluginObjectOf(JSObject* object) {
    // A proxy made by the page itself is a proxy too, so the handler must match before the private
    // slot is read as a Link.
    if (!object || !js::IsProxy(object) || js::GetProxyHandler(object) != &sPluginProxy)
        return nullptr;
    return LinkedObject(object);
}

} // namespace

JSObject* WrapPluginObject(JSContext* cx, NPObject* object) {
    // The link owns one reference, given back through the deferred list once the proxy is
    // collected. No existing proxy is searched for, so wrapping an object twice gives script two
    // distinct objects.
    auto* link = new Link{RetainObject(object)};
    JS::RootedValue priv(cx, JS::PrivateValue(link));
    JSObject* proxy = js::NewProxyObject(cx, &sPluginProxy, priv, nullptr);
    if (!proxy) {
        // Nothing will finalize a proxy that was not created, so the reference and the link are
        // undone by hand. The link enters sLinks only after success.
        ReleaseObject(object);
        delete link;
        return nullptr;
    }
    sLinks.insert(link);
    return proxy;
}

namespace {

// --- the browser's functions -----------------------------------------------------------

NPObject* WindowObject() {
    // Made on first request and kept in sPage with its own reference, so repeated requests give
    // the plug-in the same window pointer. GetValue adds the reference the plug-in releases.
    if (!sPage->window) {
        JS::RootedObject global(sPage->cx, *sPage->global);
        sPage->window = WrapScriptObject(sPage->cx, global);
    }
    return sPage->window;
}

NPError GetValue(NPP, NPNVariable variable, void* value) {
    // The window object is the single value offered. Other requests get an error, and the output
    // is left as it was.
    if (variable != NPNVWindowNPObject || !value || sPage->shuttingDown)
        return NPERR_GENERIC_ERROR;
    *static_cast<NPObject**>(value) = RetainObject(WindowObject());
    return NPERR_NO_ERROR;
}

NPError SetValue(NPP, NPPVariable, void*) {
    return NPERR_NO_ERROR;
}

const char* UserAgent(NPP) {
    // The pointer leads into the string kept in sPage, so it holds as long as that string is not
    // changed; the plug-in does not free it.
    return sPage->userAgent.c_str();
}

NPIdentifier GetStringIdentifier(const char* name) {
    // A null name is interned as the empty one, so the result is a valid identifier.
    return IdentifierFor(name ? name : "");
}

void GetStringIdentifiers(const char** names, int32_t count, NPIdentifier* ids) {
    for (int32_t i = 0; i < count; ++i)
        ids[i] = GetStringIdentifier(names[i]);
}

char* UTF8FromIdentifier(NPIdentifier id) {
    std::string name = NameOf(id);
    // The plug-in owns this copy and frees it through memfree, which is why it comes from
    // MemAlloc. An unknown identifier gives an allocated empty string, not null.
    auto* copy = static_cast<char*>(MemAlloc(static_cast<uint32_t>(name.size() + 1)));
    std::memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

NPObject* CreateObject(NPP npp, NPClass* aClass) {
    if (!aClass)
        return nullptr;
    NPObject* object = aClass->allocate ? aClass->allocate(npp, aClass)
                                        : static_cast<NPObject*>(MemAlloc(sizeof(NPObject)));
    if (!object)
        return nullptr;
    // Written after the allocate hook has run, so whatever the hook stored in these two fields is
    // replaced. The single reference belongs to the caller.
    object->_class = aClass;
    object->referenceCount = 1;
    return object;
}

bool Invoke(NPP, NPObject* object, NPIdentifier method, const NPVariant* args, uint32_t count,
            NPVariant* result) {
    // Goes through the object's class table, so one entry serves the plug-in's own objects and
    // page wrappers alike; for a wrapper it ends in ScriptInvoke. On refusal here the result is
    // not written.
    if (!object || !object->_class || !object->_class->invoke)
        return false;
    return object->_class->invoke(object, method, args, count, result);
}

bool Evaluate(NPP, NPObject*, NPString* script, NPVariant* result) {
    SetVoid(*result);
    return FromPlugin([&](JSContext* cx) {
        JS::CompileOptions options(cx);
        options.setFileAndLine("(evaluated by the plug-in)", 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        // Borrowed means the engine reads the plug-in's buffer in place, so the text has to stay
        // put until evaluation ends. The script runs in the page's global whichever object was
        // passed.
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

void SetException(NPObject*, const char* message) {
    // The message is printed and no exception is raised in the page, so the calling script carries
    // on.
    Print("plug-in exception", message ? message : "");
}

} // namespace

void FillFunctions(NPNetscapeFuncs& f, int version) {
    // Size and version tell the plug-in how much of the table it may expect. Entries not assigned
    // here keep what the caller stored, so the table should arrive zeroed.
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
} // namespace pagehost
