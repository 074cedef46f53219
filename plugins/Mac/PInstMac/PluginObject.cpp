// Name tables, dispatch, the status gate and the live-object list.
#include "PluginObject.h"
#include "Installer.h"
#include "ThreadedUnzip.h"
#include "PluginEntry.h"
#include "PluginLog.h"
#include "StatusCheck.h"

#include <algorithm>

namespace {

// Ties scriptable page objects to the browser's records and routes script calls to their C++
// handlers. Allocation fills in the record and then runs Init, which gathers names and handlers
// into tables and swaps the names for browser identifiers. A later call arrives with a record, is
// resolved through FromNPObject, matched by identifier, gated, and only then handed to its
// handler. All of this rests on the live-object list: constructors add to it, destructors take
// from it, and a pointer not on it is treated as dead.
std::vector<PluginObject*>& LiveObjects() {
    static std::vector<PluginObject*> objects;
    return objects;
}

} // namespace

void StoreObject(PluginObject* object) {
    LiveObjects().push_back(object);
    PLOG("%s, Vector Size: %d\n", "StoreObject", static_cast<int>(LiveObjects().size()));
}

void RemoveObject(PluginObject* object) {
    auto& objects = LiveObjects();
    // Removing a pointer that is not listed changes nothing.
    objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
    PLOG("%s, Vector Size: %d\n", "RemoveObject", static_cast<int>(objects.size()));
}

// Only compares addresses and never dereferences the pointer, so it can be asked about an object
// that is already deleted.
bool IsStoredObject(const PluginObject* object) {
    const auto& objects = LiveObjects();
    return object && std::find(objects.begin(), objects.end(), object) != objects.end();
}

size_t StoredObjectCount() {
    return LiveObjects().size();
}

void CleanupObjects() {
    // Works on a copy because each delete runs RemoveObject, which erases from the list and would
    // invalidate an iteration over it.
    std::vector<PluginObject*> copy = LiveObjects();
    for (PluginObject* object : copy) {
        // Deleting a root object releases its children first; the test skips them.
        if (!IsStoredObject(object))
            continue;
        PLOG("Cleaning up unreclaimed object: %s\n", object->GetClassName().c_str());
        delete object;
    }
    LiveObjects().clear();
    // Nothing of the plug-in may run after unload: extraction workers end,
    // helper drivers close their pipes and stop polling.
    ThreadedUnzip::DestroyAll();
    Installer::DestroyAll();
    StatusCheck::Destroy();
}

PluginObject::PluginObject() {
    PLOG("PluginObject\n");
    StoreObject(this);
}

PluginObject::~PluginObject() {
    PLOG("%s: ReferenceCount: %d\n", "~PluginObject",
         GetRecord() ? static_cast<int>(GetRecord()->header.referenceCount) : -1);
    RemoveObject(this);
}

// The cast needs the header to be the first member of the record. The record's memory must still
// be readable here, while the native object may be gone, since its pointer is only looked up in
// the list.
PluginObject* PluginObject::FromNPObject(NPObject* object) {
    if (!object)
        return nullptr;
    auto* native =
        static_cast<PluginObject*>(reinterpret_cast<PluginObjectRecord*>(object)->object);
    return IsStoredObject(native) ? native : nullptr;
}

// Runs after construction because the Register calls are virtual and a base constructor would not
// reach the subclass versions. Clearing first keeps a repeated call from doubling entries;
// identifiers come last since they need the complete tables.
void PluginObject::Init() {
    fProperties.clear();
    fMethods.clear();
    RegisterProperties();
    RegisterMethods();
    RegisterIdentifiers();
}

bool PluginObject::IsAlwaysAllowed(const std::string&) const {
    return false;
}

void PluginObject::RegisterProperties() {
    AddProperty(
        "objectName",
        [this](NPVariant& result) {
            StringToVariant(fClassName.c_str(), result);
            // A write is accepted and dropped, so the class name stays as it was.
            return 0;
        },
        [](const NPVariant&) { return 0; });
}

void PluginObject::RegisterMethods() {
    AddMethod("getPropertyNames", [this](const NPVariant*, uint32_t, NPVariant& result) {
        StringToVariant(GetPropertyNames().c_str(), result);
        return 0;
    });
    AddMethod("getMethodNames", [this](const NPVariant*, uint32_t, NPVariant& result) {
        StringToVariant(GetMethodNames().c_str(), result);
        return 0;
    });
}

// The table keeps the name pointer itself, so the text must outlive the object, as a string
// literal does.
void PluginObject::AddProperty(const char* name, Getter getter, Setter setter) {
    fProperties.push_back({name, nullptr, std::move(getter), std::move(setter)});
}

void PluginObject::AddMethod(const char* name, Method method) {
    fMethods.push_back({name, nullptr, std::move(method)});
}

void PluginObject::RegisterIdentifiers() {
    NPNetscapeFuncs* funcs = GetFuncs();
    // Without browser functions the identifiers stay null, and the Match methods refuse null, so
    // no member can be found.
    if (!funcs)
        return;
    // All names of a kind are turned into identifiers in one call.
    std::vector<const char*> names;
    std::vector<NPIdentifier> identifiers;
    for (const PropertyEntry& entry : fProperties)
        names.push_back(entry.name);
    identifiers.resize(names.size());
    if (!names.empty())
        funcs->getstringidentifiers(names.data(), static_cast<int32_t>(names.size()),
                                    identifiers.data());
    for (size_t i = 0; i < fProperties.size(); ++i)
        fProperties[i].identifier = identifiers[i];

    names.clear();
    for (const MethodEntry& entry : fMethods)
        names.push_back(entry.name);
    // Resets every slot to null, so no property identifier is left over in the method batch.
    identifiers.assign(names.size(), nullptr);
    if (!names.empty())
        funcs->getstringidentifiers(names.data(), static_cast<int32_t>(names.size()),
                                    identifiers.data());
    for (size_t i = 0; i < fMethods.size(); ++i)
        fMethods[i].identifier = identifiers[i];
}

std::string PluginObject::GetPropertyNames() const {
    std::string names;
    for (const PropertyEntry& entry : fProperties)
        names += (names.empty() ? "" : ",") + std::string(entry.name);
    return names;
}

std::string PluginObject::GetMethodNames() const {
    std::string names;
    for (const MethodEntry& entry : fMethods)
        names += (names.empty() ? "" : ",") + std::string(entry.name);
    return names;
}

bool PluginObject::IsCallAllowed(const std::string& name) const {
    // An always-allowed name short-circuits, so the status check is not consulted for it.
    bool allowed = IsAlwaysAllowed(name) || StatusCheck::Instance()->IsOk();
    if (allowed)
        PLOG("###################### CALL ALLOWED\n");
    else
        PLOG("##################### CALL BLOCKED\n");
    return allowed;
}

// The result tells whether the name exists, not whether the access succeeded: a blocked read
// returns true with a void value. The first matching entry wins, so a name the base class added
// cannot be overridden by adding it again.
bool PluginObject::MatchProperty(NPIdentifier identifier, bool write, NPVariant* variant) {
    auto it =
        std::find_if(fProperties.begin(), fProperties.end(),
                     [identifier](const PropertyEntry& e) { return e.identifier == identifier; });
    if (it == fProperties.end() || !identifier)
        return false;
    PLOG("%s: %s\n", "MatchProperty", it->name);
    // A pure lookup ends before the gate, so members are reported as present even while calls are
    // blocked.
    if (!variant)
        return true;
    if (!write)
        SetVoid(*variant);
    if (!IsCallAllowed(it->name))
        return true;
    if (write) {
        // The setter's return code is ignored, and a property without a setter swallows the write.
        if (it->setter)
            it->setter(*variant);
    } else if (it->getter && it->getter(*variant) != 0) {
        SetVoid(*variant);
    }
    return true;
}

bool PluginObject::MatchMethod(NPIdentifier identifier, bool lookupOnly, const NPVariant* args,
                               uint32_t count, NPVariant* result) {
    auto it = std::find_if(fMethods.begin(), fMethods.end(), [identifier](const MethodEntry& e) {
        return e.identifier == identifier;
    });
    if (it == fMethods.end() || !identifier)
        return false;
    PLOG("%s: %s\n", "MatchMethod", it->name);
    if (lookupOnly || !result)
        return true;
    // Set before the gate, so a blocked call leaves undefined instead of whatever the caller's
    // variant held.
    SetVoid(*result);
    if (!IsCallAllowed(it->name))
        return true;
    // A null argument array is passed on with count 0, so a handler that checks the count never
    // reads through it.
    if (it->method(args, args ? count : 0, *result) != 0)
        SetVoid(*result);
    return true;
}

namespace PluginClassDetail {

void LogCallback(const char* className, const char* callback) {
    PLOG("_%s_%s\n", className, callback);
}

NPObject* Allocate(NPP instance, PluginObject* object, const char* className) {
    object->SetClassName(className);
    // Must precede Init, which resolves identifiers through this table.
    object->SetFuncs(GetBrowserFuncs());
    PluginObjectRecord* record = object->GetRecord();
    if (!record) {
        // The destructor also takes the object off the live list, so a failed allocation leaves
        // nothing behind there.
        delete object;
        return nullptr;
    }
    record->instance = instance;
    record->object = object;
    object->Init();
    return &record->header;
}

void Deallocate(NPObject* record, const char* className) {
    LogCallback(className, "deallocate");
    // An object the unload clean-up already deleted is not deleted again.
    if (PluginObject* object = PluginObject::FromNPObject(record))
        delete object;
}

} // namespace PluginClassDetail
