// The base of every object that a page scripts through the plug-in. A class
// declares its page-visible properties and methods in name tables; a call
// from the page is matched against them by browser identifier and
// dispatched. Nearly every member waits behind one gate: until the status
// service has said "ok", a call yields `undefined` (a class names the few
// members that are always allowed). A refused or blocked call never raises
// an error in the page.
//
// Every object is listed in one process-wide live-object list from its
// construction to its destruction, so that the class's deallocate callback
// never deletes an object twice and the unload clean-up can delete what the
// browser left alive. Browser main thread only.
#pragma once

#include "Browser.h"

#include <functional>
#include <string>
#include <vector>

class PluginObject : public Browser {
public:
    // Each returns 0 when it handled the call; anything else refuses it and
    // leaves the result void.
    using Getter = std::function<int(NPVariant& result)>;
    using Setter = std::function<int(const NPVariant& value)>;
    using Method = std::function<int(const NPVariant* args, uint32_t count, NPVariant& result)>;

    PluginObject();
    ~PluginObject() override;

    // Builds the name tables (and, in subclasses, child objects). Called once
    // by the class's allocate callback, after the record is set up.
    virtual void Init();
    // Whether a member may be used before the status check says "ok".
    virtual bool IsAlwaysAllowed(const std::string& name) const;

    const std::string& GetClassName() const { return fClassName; }
    void SetClassName(const std::string& name) { fClassName = name; }
    int GetPropertyCount() const { return static_cast<int>(fProperties.size()); }
    int GetMethodCount() const { return static_cast<int>(fMethods.size()); }
    // The names joined with "," in table order.
    std::string GetPropertyNames() const;
    std::string GetMethodNames() const;

    // Property dispatch: false when no property has the identifier; a null
    // variant only looks the name up.
    bool MatchProperty(NPIdentifier identifier, bool write, NPVariant* variant);
    // Method dispatch: false when no method has the identifier.
    bool MatchMethod(NPIdentifier identifier, bool lookupOnly, const NPVariant* args,
                     uint32_t count, NPVariant* result);

    // The record as the browser sees it.
    NPObject* GetNPObject() const { return GetRecord() ? &GetRecord()->header : nullptr; }
    // The native object behind a record of one of our classes; null when it
    // is not (or no longer) a live page object.
    static PluginObject* FromNPObject(NPObject* object);

protected:
    // Each level calls its base first, then adds its own entries.
    virtual void RegisterProperties();
    virtual void RegisterMethods();
    void AddProperty(const char* name, Getter getter, Setter setter = nullptr);
    void AddMethod(const char* name, Method method);
    // Whether the call may go ahead: always-allowed, or status "ok".
    bool IsCallAllowed(const std::string& name) const;

private:
    struct PropertyEntry {
        const char* name;
        NPIdentifier identifier;
        Getter getter;
        Setter setter;
    };
    struct MethodEntry {
        const char* name;
        NPIdentifier identifier;
        Method method;
    };

    void RegisterIdentifiers();

    std::vector<PropertyEntry> fProperties;
    std::vector<MethodEntry> fMethods;
    std::string fClassName = "__Uninitialized_plugin";
};

// The live-object list.
void StoreObject(PluginObject* object);
void RemoveObject(PluginObject* object);
bool IsStoredObject(const PluginObject* object);
size_t StoredObjectCount();
// Deletes every page object still alive, then the status-check singleton.
void CleanupObjects();

// The class record of a page class by its name; null for an unknown name and
// for classes this build does not have yet.
NPClass* GetClass(const char* name);

// The class callbacks, one family for every page class. A class T gives
// `static constexpr const char* kClassName` and a default constructor.
template <class T> class PluginClass {
public:
    static NPClass* Get() {
        static NPClass record = {NP_CLASS_STRUCT_VERSION,
                                 &Allocate,
                                 &Deallocate,
                                 &Invalidate,
                                 &HasMethod,
                                 &Invoke,
                                 &InvokeDefault,
                                 &HasProperty,
                                 &GetProperty,
                                 &SetProperty,
                                 &RemoveProperty};
        return &record;
    }

private:
    static NPObject* Allocate(NPP instance, NPClass*);
    static void Deallocate(NPObject* record);
    static void Invalidate(NPObject*);
    static bool HasMethod(NPObject* record, NPIdentifier name);
    static bool Invoke(NPObject* record, NPIdentifier name, const NPVariant* args, uint32_t count,
                       NPVariant* result);
    static bool InvokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant* result);
    static bool HasProperty(NPObject* record, NPIdentifier name);
    static bool GetProperty(NPObject* record, NPIdentifier name, NPVariant* result);
    static bool SetProperty(NPObject* record, NPIdentifier name, const NPVariant* value);
    static bool RemoveProperty(NPObject*, NPIdentifier);
};

// The shared body of the class callbacks.
namespace PluginClassDetail {
NPObject* Allocate(NPP instance, PluginObject* object, const char* className);
void Deallocate(NPObject* record, const char* className);
void LogCallback(const char* className, const char* callback);
} // namespace PluginClassDetail

template <class T> NPObject* PluginClass<T>::Allocate(NPP instance, NPClass*) {
    PluginClassDetail::LogCallback(T::kClassName, "allocate");
    return PluginClassDetail::Allocate(instance, new T, T::kClassName);
}

template <class T> void PluginClass<T>::Deallocate(NPObject* record) {
    PluginClassDetail::Deallocate(record, T::kClassName);
}

template <class T> void PluginClass<T>::Invalidate(NPObject*) {
    PluginClassDetail::LogCallback(T::kClassName, "invalidate");
}

template <class T> bool PluginClass<T>::HasMethod(NPObject* record, NPIdentifier name) {
    PluginObject* object = PluginObject::FromNPObject(record);
    return object && object->MatchMethod(name, true, nullptr, 0, nullptr);
}

template <class T>
bool PluginClass<T>::Invoke(NPObject* record, NPIdentifier name, const NPVariant* args,
                            uint32_t count, NPVariant* result) {
    PluginClassDetail::LogCallback(T::kClassName, "invoke");
    PluginObject* object = PluginObject::FromNPObject(record);
    if (!object || !object->MatchMethod(name, false, args, count, result)) {
        if (result)
            Browser::SetVoid(*result);
    }
    return true;
}

template <class T>
bool PluginClass<T>::InvokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant* result) {
    if (result)
        Browser::SetVoid(*result);
    return true;
}

template <class T> bool PluginClass<T>::HasProperty(NPObject* record, NPIdentifier name) {
    PluginObject* object = PluginObject::FromNPObject(record);
    return object && object->MatchProperty(name, false, nullptr);
}

template <class T>
bool PluginClass<T>::GetProperty(NPObject* record, NPIdentifier name, NPVariant* result) {
    PluginClassDetail::LogCallback(T::kClassName, "getProperty");
    PluginObject* object = PluginObject::FromNPObject(record);
    if (!result)
        return false;
    Browser::SetVoid(*result);
    return object && object->MatchProperty(name, false, result);
}

template <class T>
bool PluginClass<T>::SetProperty(NPObject* record, NPIdentifier name, const NPVariant* value) {
    PluginClassDetail::LogCallback(T::kClassName, "setProperty");
    PluginObject* object = PluginObject::FromNPObject(record);
    if (!value)
        return false;
    return object && object->MatchProperty(name, true, const_cast<NPVariant*>(value));
}

template <class T> bool PluginClass<T>::RemoveProperty(NPObject*, NPIdentifier) {
    PluginClassDetail::LogCallback(T::kClassName, "removeProperty");
    return false;
}
