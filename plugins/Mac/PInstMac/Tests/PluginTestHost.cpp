// The test host's browser side.
#include "PluginTestHost.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

// The host that the callbacks work on. The browser function table holds plain function pointers
// with no room for a host, so they find it here; the newest host takes the place, and there should
// be one at a time.
PluginTestHost* sCurrent = nullptr;

// Clears the pointer along with the type, so a released variant keeps no stale address.
void SetVoid(NPVariant& v) {
    v.type = NPVariantType_Void;
    v.value.objectValue = nullptr;
}

} // namespace

// The functions behind the host's two tables. The first group is what the plug-in calls through
// the browser table, and its object calls go on through the class of the object concerned. The
// second group is the class of the host's own page objects, so a page object and an object with a
// plug-in's class are reached in the same way.
struct HostCallbacks {
    // Needs a living host: sCurrent is set in the host's constructor and cleared as the last step
    // of its destructor.
    static PluginTestHost& Host() { return *sCurrent; }

    static void* MemAlloc(uint32_t size) {
        // malloc may answer a request for zero bytes with null, so one byte is asked for and null
        // is left to mean failure.
        void* p = std::malloc(size ? size : 1);
        if (p)
            ++Host().fAllocations;
        return p;
    }
    static void MemFree(void* p) {
        if (!p)
            return;
        // Only blocks from MemAlloc may come here; any other block would make the count too low.
        --Host().fAllocations;
        std::free(p);
    }

    // A copy in browser memory, as a browser hands values out.
    static void CopyOut(const NPVariant& from, NPVariant& to) {
        // This is enough for numbers and booleans. A string still needs its own bytes and an
        // object its own reference, or both variants would release the same thing.
        to = from;
        if (from.type == NPVariantType_String) {
            // The length is taken from the variant, as its text need not end in a zero. The copy
            // gets one byte more for a terminator, so a 3-byte text takes 4 bytes, while the
            // length stays 3.
            uint32_t n = from.value.stringValue.UTF8Length;
            auto* bytes = static_cast<char*>(MemAlloc(n + 1));
            std::memcpy(bytes, from.value.stringValue.UTF8Characters, n);
            bytes[n] = '\0';
            to.value.stringValue.UTF8Characters = bytes;
        } else if (from.type == NPVariantType_Object && from.value.objectValue) {
            RetainObject(from.value.objectValue);
        }
    }

    // Undoes CopyOut: string bytes return to browser memory and an object loses one reference. The
    // variant ends up void, so releasing it again does nothing.
    static void ReleaseVariantValue(NPVariant* v) {
        if (!v)
            return;
        if (v->type == NPVariantType_String)
            MemFree(const_cast<char*>(v->value.stringValue.UTF8Characters));
        else if (v->type == NPVariantType_Object && v->value.objectValue)
            ReleaseObject(v->value.objectValue);
        SetVoid(*v);
    }

    static NPError GetValue(NPP, NPNVariable variable, void* value) {
        if (variable != NPNVWindowNPObject || !value)
            return NPERR_GENERIC_ERROR;
        NPObject* window = &Host().fWindow->header;
        // The caller receives a reference of its own and has to release it.
        RetainObject(window);
        *static_cast<NPObject**>(value) = window;
        return NPERR_NO_ERROR;
    }
    static NPError SetValue(NPP, NPPVariable, void*) { return NPERR_NO_ERROR; }
    // The pointer leads into the host's string, so it holds only until the user agent is changed.
    static const char* UserAgent(NPP) { return Host().fUserAgent.c_str(); }

    static NPIdentifier GetStringIdentifier(const char* name) {
        return Host().Identifier(name ? name : "");
    }
    static void GetStringIdentifiers(const char** names, int32_t count, NPIdentifier* ids) {
        for (int32_t i = 0; i < count; ++i)
            ids[i] = GetStringIdentifier(names[i]);
    }
    // The copy is browser memory that the caller returns with memfree. An identifier the host does
    // not know gives an empty text.
    static char* UTF8FromIdentifier(NPIdentifier id) {
        std::string name = Host().NameOf(id);
        auto* copy = static_cast<char*>(MemAlloc(static_cast<uint32_t>(name.size() + 1)));
        std::memcpy(copy, name.c_str(), name.size() + 1);
        return copy;
    }

    static NPObject* CreateObject(NPP npp, NPClass* aClass) {
        if (!aClass)
            return nullptr;
        // A class may supply its own storage; without an allocate function the object is a bare
        // NPObject in counted browser memory.
        NPObject* object = aClass->allocate ? aClass->allocate(npp, aClass)
                                            : static_cast<NPObject*>(MemAlloc(sizeof(NPObject)));
        if (!object)
            return nullptr;
        // Class and count are set after allocation, so an allocate function need not fill them in.
        // The caller holds the first reference.
        object->_class = aClass;
        object->referenceCount = 1;
        return object;
    }
    static NPObject* RetainObject(NPObject* object) {
        if (object)
            ++object->referenceCount;
        return object;
    }
    static void ReleaseObject(NPObject* object) {
        // A count of zero means the object is already being taken down, so a release arriving
        // during its deallocation does not start a second one.
        if (!object || object->referenceCount == 0)
            return;
        if (--object->referenceCount > 0)
            return;
        // Mirrors CreateObject: a class with a deallocate function frees its own storage,
        // otherwise the block goes back to browser memory.
        if (object->_class && object->_class->deallocate)
            object->_class->deallocate(object);
        else
            MemFree(object);
    }

    static bool Invoke(NPP, NPObject* object, NPIdentifier method, const NPVariant* args,
                       uint32_t count, NPVariant* result) {
        // A missing object, class or function counts as a failed call, and the result is then left
        // as it was.
        if (!object || !object->_class || !object->_class->invoke)
            return false;
        return object->_class->invoke(object, method, args, count, result);
    }
    static bool Evaluate(NPP, NPObject*, NPString* script, NPVariant* result) {
        // No script is run: the text is recorded and the answer prepared in the host is returned.
        Host().fEvaluations.emplace_back(script->UTF8Characters, script->UTF8Length);
        SetVoid(*result);
        // Strings and objects are passed on; an answer of another type reaches the caller as void.
        const HostValue& answer = Host().fEvaluateResult;
        if (answer.type == NPVariantType_String) {
            NPVariant v;
            v.type = NPVariantType_String;
            // Only borrows the prepared text; CopyOut then makes the copy that the caller may
            // release.
            v.value.stringValue = {answer.stringValue.c_str(),
                                   static_cast<uint32_t>(answer.stringValue.size())};
            CopyOut(v, *result);
        } else if (answer.type == NPVariantType_Object) {
            result->type = NPVariantType_Object;
            result->value.objectValue = RetainObject(answer.objectValue);
        }
        return true;
    }
    static bool GetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
        if (!object || !object->_class || !object->_class->getProperty)
            return false;
        return object->_class->getProperty(object, name, result);
    }
    static bool SetProperty(NPP, NPObject* object, NPIdentifier name, const NPVariant* value) {
        if (!object || !object->_class || !object->_class->setProperty)
            return false;
        return object->_class->setProperty(object, name, value);
    }
    static void SetException(NPObject*, const char*) {}

    // --- the class of the host's own objects ---

    static NPObject* Allocate(NPP, NPClass*) {
        // Created with new and deleted in Deallocate, so page objects do not enter the allocation
        // count. The casts between NPObject and HostObject rely on the header standing at the very
        // start of the object.
        auto* object = new HostObject;
        object->header = {};
        return &object->header;
    }
    // A value the host stored for itself.
    static void FreeStored(NPVariant& v) {
        // For values stored by SetProperty, whose strings come from plain malloc.
        // ReleaseVariantValue would not do here, as it would lower the count for a block that was
        // never added.
        if (v.type == NPVariantType_String)
            std::free(const_cast<char*>(v.value.stringValue.UTF8Characters));
        else if (v.type == NPVariantType_Object && v.value.objectValue)
            ReleaseObject(v.value.objectValue);
        SetVoid(v);
    }
    static void Deallocate(NPObject* npobj) {
        auto* object = reinterpret_cast<HostObject*>(npobj);
        // Stored values go before the object: a released window thereby drops its references to
        // the document and the location.
        for (auto& [name, value] : object->properties)
            FreeStored(value);
        delete object;
    }
    static bool HasMethod(NPObject* npobj, NPIdentifier) {
        // A callable object has a method of any name; the name shows up only in the record of the
        // call.
        return reinterpret_cast<HostObject*>(npobj)->callable;
    }
    static bool InvokeMethod(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                             uint32_t count, NPVariant* result) {
        auto* object = reinterpret_cast<HostObject*>(npobj);
        // Set before the check, so a refused call also leaves a defined result.
        SetVoid(*result);
        if (!object->callable)
            return false;
        PluginTestHost::Invocation call;
        call.object = object->name;
        call.method = Host().NameOf(name);
        // Strings are copied into the record, but an object is kept as a bare pointer without a
        // reference, so it is good only while something else holds the object.
        for (uint32_t i = 0; i < count; ++i)
            call.arguments.push_back(HostValue::From(args[i]));
        // Recorded before the handler runs, so the handler already finds the call in the list. It
        // is given the local copy, which stays valid even if the handler makes further calls or
        // clears the records.
        Host().fInvocations.push_back(call);
        if (Host().fCallHandler)
            Host().fCallHandler(call);
        const HostValue& answer = object->callResult;
        // Only integer answers are passed on; for any other type the result stays void.
        if (answer.type == NPVariantType_Int32) {
            result->type = NPVariantType_Int32;
            result->value.intValue = answer.intValue;
        }
        return true;
    }
    static bool HasProperty(NPObject* npobj, NPIdentifier name) {
        auto* object = reinterpret_cast<HostObject*>(npobj);
        return object->properties.count(Host().NameOf(name)) != 0;
    }
    static bool GetObjectProperty(NPObject* npobj, NPIdentifier name, NPVariant* result) {
        auto* object = reinterpret_cast<HostObject*>(npobj);
        SetVoid(*result);
        auto it = object->properties.find(Host().NameOf(name));
        if (it == object->properties.end())
            return true; // undefined, as a page answers
        CopyOut(it->second, *result);
        return true;
    }
    static bool SetObjectProperty(NPObject* npobj, NPIdentifier name, const NPVariant* value) {
        auto* object = reinterpret_cast<HostObject*>(npobj);
        // Takes the host's own route, so the value is copied and writing undefined removes the
        // property.
        Host().SetProperty(object, Host().NameOf(name), HostValue::From(*value));
        return true;
    }

    static NPClass sClass;
};

// The order of the entries is fixed by NPClass. The null ones are operations that page objects do
// not offer, and the callbacks above test such an entry before calling it.
NPClass HostCallbacks::sClass = {NP_CLASS_STRUCT_VERSION,
                                 &HostCallbacks::Allocate,
                                 &HostCallbacks::Deallocate,
                                 nullptr,
                                 &HostCallbacks::HasMethod,
                                 &HostCallbacks::InvokeMethod,
                                 nullptr,
                                 &HostCallbacks::HasProperty,
                                 &HostCallbacks::GetObjectProperty,
                                 &HostCallbacks::SetObjectProperty,
                                 nullptr};

// --- values ------------------------------------------------------------------

HostValue HostValue::From(const NPVariant& v) {
    // Strings are copied, so they outlive the variant. Object pointers are borrowed: no reference
    // is taken.
    HostValue h;
    h.type = v.type;
    switch (v.type) {
    case NPVariantType_Bool:
        h.boolValue = v.value.boolValue;
        break;
    case NPVariantType_Int32:
        h.intValue = v.value.intValue;
        break;
    case NPVariantType_Double:
        h.doubleValue = v.value.doubleValue;
        break;
    case NPVariantType_String:
        // Goes by the stated length, so zero bytes within the text survive.
        h.stringValue.assign(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
        break;
    case NPVariantType_Object:
        h.objectValue = v.value.objectValue;
        break;
    default:
        break;
    }
    return h;
}

HostValue HostValue::String(const std::string& text) {
    HostValue h;
    h.type = NPVariantType_String;
    h.stringValue = text;
    return h;
}

// Takes no reference either; SetProperty adds one when it stores the value.
HostValue HostValue::Object(NPObject* object) {
    HostValue h;
    h.type = NPVariantType_Object;
    h.objectValue = object;
    return h;
}

HostValue HostValue::Int(int32_t value) {
    HostValue h;
    h.type = NPVariantType_Int32;
    h.intValue = value;
    return h;
}

// --- the host ----------------------------------------------------------------------

PluginTestHost::PluginTestHost() {
    // Comes first, since the callbacks entered in the table below find the host through it.
    sCurrent = this;
    fFuncs.size = sizeof(NPNetscapeFuncs);
    fFuncs.version = 19;
    fFuncs.getvalue = &HostCallbacks::GetValue;
    fFuncs.setvalue = &HostCallbacks::SetValue;
    fFuncs.uagent = &HostCallbacks::UserAgent;
    fFuncs.memalloc = &HostCallbacks::MemAlloc;
    fFuncs.memfree = &HostCallbacks::MemFree;
    fFuncs.getstringidentifier = &HostCallbacks::GetStringIdentifier;
    fFuncs.getstringidentifiers = &HostCallbacks::GetStringIdentifiers;
    fFuncs.utf8fromidentifier = &HostCallbacks::UTF8FromIdentifier;
    fFuncs.createobject = &HostCallbacks::CreateObject;
    fFuncs.retainobject = &HostCallbacks::RetainObject;
    fFuncs.releaseobject = &HostCallbacks::ReleaseObject;
    fFuncs.invoke = &HostCallbacks::Invoke;
    fFuncs.evaluate = &HostCallbacks::Evaluate;
    fFuncs.getproperty = &HostCallbacks::GetProperty;
    fFuncs.setproperty = &HostCallbacks::SetProperty;
    fFuncs.releasevariantvalue = &HostCallbacks::ReleaseVariantValue;
    fFuncs.setexception = &HostCallbacks::SetException;

    fWindow = NewObject("window");
    fDocument = NewObject("document");
    fLocation = NewObject("location");
    // Storing adds a reference, so the document and the location stand at 2 and the window at 1.
    // Neither of them points back to the window, so no cycle keeps the objects alive.
    SetProperty(fWindow, "document", HostValue::Object(&fDocument->header));
    SetProperty(fWindow, "location", HostValue::Object(&fLocation->header));
}

PluginTestHost::~PluginTestHost() {
    // The plug-in goes first, because its shutdown may still call back for memory, objects or
    // identifiers.
    if (fLibrary)
        Unload();
    // The window holds the other two.
    HostObject* window = fWindow;
    fWindow = nullptr;
    // The document and the location drop from 2 to 1, and the window's own end then takes them to
    // 0.
    Release(fDocument);
    Release(fLocation);
    Release(window);
    for (char* name : fIdentifierNames)
        std::free(name);
    // Cleared last, as the releases above can still reach the callbacks.
    sCurrent = nullptr;
}

PluginTestHost* PluginTestHost::Current() {
    return sCurrent;
}

// Keeps both places a plug-in may read the address from in step; a test that wants them to differ
// overwrites one of them afterwards.
void PluginTestHost::SetPageURL(const std::string& url) {
    SetProperty(fDocument, "URL", HostValue::String(url));
    SetProperty(fLocation, "href", HostValue::String(url));
}

// The caller owns the one reference of the new object and gives it back with Release.
HostObject* PluginTestHost::NewObject(const std::string& name, bool callable) {
    auto* object = reinterpret_cast<HostObject*>(
        HostCallbacks::CreateObject(&fInstance, &HostCallbacks::sClass));
    object->name = name;
    object->callable = callable;
    return object;
}

void PluginTestHost::Release(HostObject* object) {
    if (object)
        HostCallbacks::ReleaseObject(&object->header);
}

void PluginTestHost::SetProperty(HostObject* object, const std::string& name,
                                 const HostValue& value) {
    auto it = object->properties.find(name);
    if (it != object->properties.end()) {
        // The entry leaves the map before its value is freed, because freeing can release an
        // object and run its deallocation, which should not meet a half-removed property.
        NPVariant old = it->second;
        object->properties.erase(it);
        HostCallbacks::FreeStored(old);
    }
    NPVariant v;
    SetVoid(v);
    v.type = value.type;
    switch (value.type) {
    // Storing void amounts to deletion: the old value is gone and nothing takes its place, so the
    // property reads as undefined.
    case NPVariantType_Void:
        return;
    case NPVariantType_Bool:
        v.value.boolValue = value.boolValue;
        break;
    case NPVariantType_Int32:
        v.value.intValue = value.intValue;
        break;
    case NPVariantType_Double:
        v.value.doubleValue = value.doubleValue;
        break;
    case NPVariantType_String: {
        // The host's own copy, not counted among the blocks handed out.
        auto* bytes = static_cast<char*>(std::malloc(value.stringValue.size() + 1));
        std::memcpy(bytes, value.stringValue.c_str(), value.stringValue.size() + 1);
        // The length leaves out the terminator that was copied along.
        v.value.stringValue = {bytes, static_cast<uint32_t>(value.stringValue.size())};
        break;
    }
    case NPVariantType_Object:
        // The property holds its own reference, which FreeStored gives back.
        v.value.objectValue = HostCallbacks::RetainObject(value.objectValue);
        break;
    default:
        break;
    }
    object->properties[name] = v;
}

// Empties the two logs only; page objects, their properties and the allocation count stay as they
// are.
void PluginTestHost::ClearRecords() {
    fInvocations.clear();
    fEvaluations.clear();
}

// The same name gives the same pointer for as long as the host lives, so identifiers can be
// compared by address. The identifier is the address of the stored copy, which the destructor
// frees.
NPIdentifier PluginTestHost::Identifier(const std::string& name) {
    auto it = fIdentifiers.find(name);
    if (it != fIdentifiers.end())
        return it->second;
    char* copy = strdup(name.c_str());
    fIdentifierNames.push_back(copy);
    fIdentifiers[name] = copy;
    return copy;
}

// Searches by address and never reads through the identifier, so an unknown one just gives an
// empty name.
std::string PluginTestHost::NameOf(NPIdentifier identifier) const {
    for (const auto& [name, id] : fIdentifiers)
        if (id == identifier)
            return name;
    return std::string();
}

bool PluginTestHost::Load(const std::string& path, std::string& error) {
    // Kept mapped after dlclose, as browsers keep plug-in files: what the
    // file's static objects hold stays reachable.
    fLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!fLibrary) {
        const char* message = dlerror();
        error = message ? message : "cannot load";
        return false;
    }
    auto initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(fLibrary, "NP_Initialize"));
    auto entryPoints =
        reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(fLibrary, "NP_GetEntryPoints"));
    // NP_Shutdown is not needed until Unload, but a library without it is turned down now, before
    // anything in it has been started.
    if (!initialize || !entryPoints || !dlsym(fLibrary, "NP_Shutdown")) {
        error = "the library lacks a plug-in entry point";
        return false;
    }
    // The plug-in gets the address of the host's table, not a copy, so the table has to outlive
    // the loaded plug-in.
    NPError result = initialize(&fFuncs);
    if (result != NPERR_NO_ERROR) {
        error = "NP_Initialize failed with " + std::to_string(result);
        return false;
    }
    // Entries the plug-in does not fill in stay null, which NewInstance and DestroyInstance test
    // for.
    fPluginFuncs = {};
    fPluginFuncs.size = sizeof(NPPluginFuncs);
    result = entryPoints(&fPluginFuncs);
    if (result != NPERR_NO_ERROR) {
        error = "NP_GetEntryPoints failed with " + std::to_string(result);
        return false;
    }
    return true;
}

NPError PluginTestHost::NewInstance() {
    // Null before a successful Load and again after Unload.
    if (!fPluginFuncs.newp)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // An array and not a literal, because the plug-in interface takes the type as writable text.
    char mime[] = "application/x-pelmo-installer";
    // Set before the call and kept when the plug-in refuses, so DestroyInstance can follow in
    // either case.
    fInstanceLive = true;
    return fPluginFuncs.newp(mime, &fInstance, 1, 0, nullptr, nullptr, nullptr);
}

NPError PluginTestHost::DestroyInstance() {
    if (!fPluginFuncs.destroy || !fInstanceLive)
        return NPERR_INVALID_INSTANCE_ERROR;
    // Cleared before the call, so a second DestroyInstance returns an error and does not reach the
    // plug-in.
    fInstanceLive = false;
    return fPluginFuncs.destroy(&fInstance, nullptr);
}

NPError PluginTestHost::Unload() {
    if (!fLibrary)
        return NPERR_GENERIC_ERROR;
    // The order is fixed: the instance ends before the plug-in is shut down, and the library is
    // closed only after its last function has returned.
    if (fInstanceLive)
        DestroyInstance();
    NPError result = NPERR_GENERIC_ERROR;
    // Looked up again and tested, as Load keeps the library open even when an entry point was
    // missing.
    if (auto shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(fLibrary, "NP_Shutdown")))
        result = shutdown();
    dlclose(fLibrary);
    fLibrary = nullptr;
    // With the table empty, NewInstance fails cleanly and no call goes to the closed plug-in.
    fPluginFuncs = {};
    return result;
}

bool PluginTestHost::RunUntil(const std::function<bool()>& done, double seconds) {
    // The clock counts microseconds and ignores changes to the system time: 0.2 seconds adds
    // 200000.
    gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    // The condition is asked first, so one that already holds returns at once, even with zero
    // seconds.
    while (!done() && g_get_monotonic_time() < end) {
        // Never waits inside the main loop, so the deadline is looked at again after each round.
        // The pause of one millisecond comes only when nothing was ready, which saves the
        // processor without slowing a busy loop.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    // Asked once more, so a condition met just as the time ran out still counts. It may thus be
    // called again after it was true and should change nothing itself.
    return done();
}

void PluginTestHost::RunFor(double seconds) {
    // A condition that never holds uses up the whole time while events go on being handled.
    RunUntil([] { return false; }, seconds);
}
