/*
 * Ties script objects to engine objects through tables of property rows: it defines the rows as
 * accessors, routes row reads and writes to the virtual GetProperty() and SetProperty(), and
 * refuses names that are no row unless the widget allows them. The constructor registers the base
 * table first and classes add theirs after it, so lookups, which run from the newest table back,
 * let a class override a base row. Handlers carry two side records by property name, the source
 * position and a lazy reference to a global, and these must change together with the handler's
 * value. Names, handler runs and GC roots go through the owning widget or the script context,
 * either of which can be null, so both are tested before use.
 */
#include "ZepJSObject.h"

#include <cstring>
#include <strings.h>

#include <jsfriendapi.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>

#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"

// The attributes are 1 | 2 | 4 = 7 and the id is 1, which makes the code 0x0701. GetProperty()
// tests for that id literally, so the two must change together. Being read-only, the row counts as
// computed and gets no setter.
const ZepJSPropDef ZepJSObject::kBaseTable[] = {
    {"name", kZepJSName, ZepJSPropCode(0, kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent, 1)},
    {nullptr, 0, 0},
};

namespace {

// Read-only rows get no setter; the other bits map to the engine's.
unsigned EngineAttributes(int32_t attributes) {
    // The read-only bit is dropped here because DefineRows() passes it on separately. Attributes
    // of 7 therefore become JSPROP_ENUMERATE | JSPROP_PERMANENT.
    unsigned attrs = 0;
    if (attributes & kZepJSEnumerate)
        attrs |= JSPROP_ENUMERATE;
    if (attributes & kZepJSPermanent)
        attrs |= JSPROP_PERMANENT;
    return attrs;
}

} // namespace

// ---- Class hooks ----

const JSClassOps ZepJSObject::kClassOps = {
    AddPropertyHook, nullptr,      nullptr, nullptr, nullptr,
    nullptr,         FinalizeHook, nullptr, nullptr, TraceHook,
};

// The address of the shared hook table serves as the type tag: a class that uses kClassOps is
// taken to have a ZepJSObject behind it. The test has to come before the cast, which checks
// nothing itself.
ZepJSObject* ZepJSObject::FromObject(JSObject* obj) {
    if (!obj || JS::GetClass(obj)->cOps != &kClassOps)
        return nullptr;
    return static_cast<ZepJSObject*>(ZepJSWrapper::FromObject(obj));
}

// Script assignments that add a property of their own to an engine object are
// refused unless the widget allows custom attributes.
bool ZepJSObject::AddPropertyHook(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                                  JS::HandleValue v) {
    ZepJSObject* self = FromObject(obj);
    if (!self)
        return true;
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
    if (!JS_GetOwnPropertyDescriptorById(cx, obj, id, &desc))
        return false;
    // Natives define methods, rows and links with other attributes; a plain
    // writable, deletable, enumerable data property is what scripts add.
    if (desc.isNothing() || !desc->isDataDescriptor() || !desc->enumerable() || !desc->writable() ||
        !desc->configurable())
        return true;
    // An element index has the integer form of a row's tiny id: it must not
    // reach the class, which would take it for that row.
    if (id.isInt()) {
        // Reading fOwner first matters because an object without a widget has nobody to grant
        // custom attributes, so its indexed additions go to the error path.
        if (self->fOwner && self->fOwner->AllowCustomObjectAttributes())
            return true;
        return ZepJSReportBadAttribute(cx, obj, id, self->GetClassName());
    }
    // SetProperty() is virtual and may run code that lets go of the wrapper, so a reference is
    // held until it returns.
    ZRK::SmartPtr<ZepJSObject> keep = ZRK::SmartPtr<ZepJSObject>::make_ref(self);
    // SetProperty() takes a mutable handle; it works on this copy, and a change it makes does not
    // reach the value the script assigned.
    JS::RootedValue value(cx, v);
    return self->SetProperty(id, &value);
}

// Needs fOwner, which Finalized() can clear; once that is null the name can no longer be taken out
// of the widget's records.
void ZepJSObject::Finalizing() {
    if (fOwner && !fName.empty())
        fOwner->UnregisterObjectName(fName);
}

// Ends the tie to the script side. The root has to be removed while fScriptContext is still set,
// and clearing fRooted makes a later Unroot() do nothing.
void ZepJSObject::Finalized() {
    if (fScriptContext && fRooted)
        fScriptContext->RemoveRoot(&fScriptObject);
    fRooted = false;
    // The context's final collection: a wrapper that its creator still holds
    // must not reach the context or the widget afterwards.
    if (fScriptContext && !fScriptContext->IsAlive()) {
        // Both pointers are tested before use elsewhere, so nulling them turns later calls such as
        // RunHandler() or PublishName() into early returns.
        fScriptContext = nullptr;
        fOwner = nullptr;
    }
}

// ---- Construction ----

ZepJSObject::ZepJSObject(JSContext* cx, JS::HandleObject obj) : ZepJSWrapper(cx, obj) {
    fOwner = fScriptContext ? fScriptContext->GetOwner() : nullptr;
    RegisterTable(kBaseTable);
    Retain();
}

// The context is given the address of the member itself as the root, so that registration must not
// outlive the wrapper's memory.
ZepJSObject::~ZepJSObject() {
    if (fScriptContext && fScriptObject.unbarrieredGet())
        fScriptContext->RemoveRoot(&fScriptObject);
}

// Walks the table up to the row with a null name and stops at the first row the engine refuses,
// leaving the earlier ones defined.
bool ZepJSObject::DefineRows(JSContext* cx, JS::HandleObject target, const JSClass* clasp,
                             const ZepJSPropDef* table, const ZepJSRowOps* ops, int opsCount) {
    for (const ZepJSPropDef* row = table; row->name; ++row) {
        int id = row->TinyId();
        // A row with id 0 gets no accessor, yet FindProperty() still finds it by name once its
        // table is registered.
        if (id == 0)
            continue;
        // The row's address is part of the key under which its accessors are cached for the life
        // of the process, so a table must be static and never move. With opsCount 5, ids 1 to 4
        // take the class's own operations and id 5 the virtual ones.
        if (!ZepJSDefineRow(cx, target, clasp, row, row->name, id, row->Kind(),
                            row->Attributes() & kZepJSReadOnly, EngineAttributes(row->Attributes()),
                            ops && id < opsCount ? ops[id] : ZepJSVirtualRowOps(id)))
            return false;
    }
    return true;
}

// Registers nothing with any wrapper: each object still needs RegisterTable() for the same table,
// or its name and handler lookups will miss these rows.
bool ZepJSObject::DefineClassRows(JSContext* cx, JS::HandleObject proto, const JSClass* clasp,
                                  const ZepJSPropDef* table, const ZepJSRowOps* ops, int opsCount) {
    return DefineRows(cx, proto, clasp, table, ops, opsCount);
}

// The table is registered before anything can fail, so lookups know its rows even when false is
// returned.
bool ZepJSObject::DefineProperties(const ZepJSPropDef* table) {
    RegisterTable(table);
    JSObject* raw = fScriptObject;
    if (!raw || !fScriptContext)
        return false;
    JS::RootedObject obj(fContext, raw);
    // Without an operations array each row uses the virtual operations, which come back through
    // RowGet() and RowSet().
    if (!DefineRows(fContext, obj, JS::GetClass(raw), table, nullptr, 0)) {
        // A refused row is the caller's failure, not a script error.
        ZepJSClearException(fContext, "a refused row is the caller's failure, not a script error");
        return false;
    }
    return true;
}

// ---- Row operations ----

bool ZepJSObject::RowGet(int id, JS::MutableHandleValue vp) {
    // The tiny id travels as an integer id, which is how GetProperty() tells a row from a named
    // property. The call is virtual, so a class's override sees it first.
    return GetProperty(ZepJSRowIdHandle(id), vp);
}

bool ZepJSObject::RowSet(int id, JS::MutableHandleValue vp) {
    return SetProperty(ZepJSRowIdHandle(id), vp);
}

// A row of another class reaches the base only: its id may be one of this
// class's own rows with another meaning.
bool ZepJSObject::ForeignRowGet(int id, JS::MutableHandleValue vp) {
    // The qualified call switches off virtual dispatch. Id 1 still answers with the name, while
    // another id succeeds and leaves the value as it was.
    return ZepJSObject::GetProperty(ZepJSRowIdHandle(id), vp);
}

bool ZepJSObject::ForeignRowSet(int id, JS::MutableHandleValue vp) {
    // The base accepts any integer id without acting on it, so a write through another class's row
    // succeeds and changes nothing here.
    return ZepJSObject::SetProperty(ZepJSRowIdHandle(id), vp);
}

// The type is compared as well as the id, so a newer table's plain row with the same id does not
// hide a handler row.
const ZepJSPropDef* ZepJSObject::FindHandlerRow(int id) const {
    for (auto it = fTables.rbegin(); it != fTables.rend(); ++it)
        for (const ZepJSPropDef* row = *it; row->name; ++row)
            if (row->type == kZepJSHandler && row->TinyId() == id)
                return row;
    return nullptr;
}

void ZepJSObject::HandlerRowRead(int id, JS::MutableHandleValue vp) {
    // Most reads find no pending reference, and leaving here saves them the search through the
    // tables.
    if (fLazyReferences.empty())
        return;
    if (const ZepJSPropDef* row = FindHandlerRow(id))
        ResolveLazyReference(ZFString(row->name), vp);
}

// A newly written handler makes both side records stale: the source position describes the old
// text, and a pending reference would replace the new value on the next read.
void ZepJSObject::HandlerRowWritten(int id) {
    if (const ZepJSPropDef* row = FindHandlerRow(id))
        Forget(ZFString(row->name));
}

bool ZepJSObject::GetNameProperty(JS::MutableHandleValue vp) {
    if (vp.isUndefined())
        return ZepJSSetStringResult(fContext, fName, vp);
    return true;
}

// A read of a name the object lacks passes and gives undefined, because ZepJSReportBadAttribute()
// complains only about a plain data property found on the object itself.
bool ZepJSObject::CheckNamedProperty(JS::HandleId id) {
    if (fOwner && fOwner->AllowCustomObjectAttributes())
        return true;
    JS::RootedObject obj(fContext, fScriptObject);
    return ZepJSReportBadAttribute(fContext, obj, id, GetClassName());
}

bool ZepJSReportBadAttribute(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                             const ZFString& className) {
    // Symbol ids pass without complaint; only string names and element indices are reported.
    if (!obj || !(id.isString() || id.isInt()))
        return true;
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
    if (!JS_GetOwnPropertyDescriptorById(cx, obj, id, &desc)) {
        ZepJSClearException(cx, "a property that cannot be looked up is not reported as a bad "
                                "attribute");
        return true;
    }
    if (desc.isNothing() || !desc->isDataDescriptor() || !desc->enumerable() || !desc->writable() ||
        !desc->configurable())
        return true;
    JS::RootedValue idValue(cx);
    if (!JS_IdToValue(cx, id, &idValue))
        return true;
    return ZepJSReportBadAttributeName(cx, ZepJSValueToString(cx, idValue), className);
}

// Returns false even when cx has no owner context and so nothing is reported, which means the
// caller always stops.
bool ZepJSReportBadAttributeName(JSContext* cx, const ZFString& name, const ZFString& className) {
    const char* cls = className.c_str();
    // strchr() also matches the terminating null, so the second test keeps an empty class name
    // from getting "an". "Image" gives "an Image", "Text" gives "a Text".
    const char* article = strchr("aeiouAEIOU", cls[0]) && cls[0] ? "an" : "a";
    ZFString message;
    message.format("'%s' is not %s %s object attribute (check spelling and case)", name.c_str(),
                   article, cls);
    if (ZepJSContext* context = ZepJSGetOwnerContext(cx))
        context->ReportUncatchableError(message);
    return false;
}

// Attribute mode ignores case and skips script-only rows; the other mode wants the exact spelling
// and sees them all. For a row "onClick", "ONCLICK" is found in the first mode only.
const ZepJSPropDef* ZepJSObject::FindInTable(const char* name, ZepJSLookupMode mode,
                                             const ZepJSPropDef* table) {
    for (const ZepJSPropDef* row = table; row->name; ++row) {
        if (mode == kZepJSLookupAttribute) {
            if (row->type != kZepJSScriptOnly && strcasecmp(row->name, name) == 0)
                return row;
        } else if (strcmp(row->name, name) == 0) {
            return row;
        }
    }
    return nullptr;
}

const ZepJSPropDef* ZepJSObject::FindProperty(const char* name, ZepJSLookupMode mode) const {
    for (auto it = fTables.rbegin(); it != fTables.rend(); ++it)
        if (const ZepJSPropDef* row = FindInTable(name, mode, *it))
            return row;
    return nullptr;
}

// ---- Names ----

void ZepJSObject::SetName(const ZFString& name) {
    // Only the stored name changes. A global already made by PublishName() under the old name
    // stays, so the name should be final before publishing.
    fName = name;
    fNameGenerated = false;
}

void ZepJSObject::SetDefaultName() {
    fName = MakeDefaultName();
    fNameGenerated = true;
}

// The caller's counter moves only when there is no widget, and it is raised before use:
// "image%03d" with a counter of 0 gives "image001".
ZFString ZepJSObject::CountedName(const char* pattern, int& processCounter) {
    if (fOwner)
        return fOwner->NextObjectName(pattern);
    ZFString name;
    name.format(pattern, ++processCounter);
    return name;
}

// Makes the object a global variable under its name. Neither read-only nor permanent is asked for,
// so scripts can reassign or delete the variable.
void ZepJSObject::PublishName() {
    JSObject* raw = fScriptObject;
    if (!raw || !fScriptContext || fName.empty())
        return;
    JS::RootedObject global(fContext, fScriptContext->GetGlobal());
    JS::RootedObject obj(fContext, raw);
    if (!JS_DefineProperty(fContext, global, fName.c_str(), obj, JSPROP_ENUMERATE))
        ZepJSClearException(fContext, "an object whose name cannot be published is still "
                                      "reachable through its parent");
}

// ---- Property assignment ----

bool ZepJSObject::SetValueProperty(const char* name, JS::HandleValue value) {
    JSObject* raw = fScriptObject;
    // False here comes with no exception pending, unlike a refusal by a setter, so callers cannot
    // count on finding one.
    if (!raw)
        return false;
    JS::RootedObject obj(fContext, raw);
    // Runs the same path as a script assignment: a row's setter is called, and a new name goes
    // through AddPropertyHook().
    return JS_SetProperty(fContext, obj, name, value);
}

bool ZepJSObject::SetStringProperty(const char* name, const ZFString& value) {
    JS::RootedValue v(fContext);
    return ZepJSSetStringResult(fContext, value, &v) && SetValueProperty(name, v);
}

bool ZepJSObject::SetIntProperty(const char* name, int32_t value) {
    JS::RootedValue v(fContext, JS::Int32Value(value));
    return SetValueProperty(name, v);
}

bool ZepJSObject::SetDoubleProperty(const char* name, double value) {
    // NumberValue() stores a whole number in int32 range as an integer, so 3.0 reaches the setter
    // as int32 3; setters must accept both forms.
    JS::RootedValue v(fContext, JS::NumberValue(value));
    return SetValueProperty(name, v);
}

bool ZepJSObject::SetBoolProperty(const char* name, bool value) {
    JS::RootedValue v(fContext, JS::BooleanValue(value));
    return SetValueProperty(name, v);
}

// ---- Handlers ----

bool ZepJSObject::HasHandler(const char* name) {
    JSObject* raw = fScriptObject;
    if (!raw)
        return false;
    JS::RootedObject obj(fContext, raw);
    JS::RootedValue v(fContext);
    if (!JS_GetProperty(fContext, obj, name, &v)) {
        ZepJSClearException(fContext, "a handler that cannot be read counts as none");
        return false;
    }
    if (v.isNullOrUndefined())
        return false;
    // Empty text counts as no handler, while a value that yields no text at all counts as one.
    ZFString text;
    if (!ZepJSGetStringValue(fContext, v, text))
        return true;
    return !text.empty();
}

void ZepJSObject::AddHandler(const ZFString& name, const ZFString& text, const ZFString& file,
                             int line) {
    // Empty text drops only the source record; the property keeps its present value.
    if (text.empty()) {
        fHandlerSources.erase(name);
        return;
    }
    // A handler row hears of the text as of a script's write (the widget's
    // timer starts with its handler), but without the write's own dropping
    // of the source record the loader is adding.
    const ZepJSPropDef* row = FindProperty(name.c_str(), kZepJSLookupAny);
    if (row && row->type == kZepJSHandler && row->TinyId() != 0) {
        JS::RootedValue v(fContext);
        if (ZepJSSetStringResult(fContext, text, &v)) {
            // The value is stored only after the class has accepted it, and in the form RowSet()
            // left it, since v is passed as a mutable handle.
            if (RowSet(row->TinyId(), &v))
                SetStoredValue(row->TinyId(), v);
            else if (fScriptContext)
                fScriptContext->ReportPendingException();
        }
        // A reference left pending would overwrite the loader's text at the next read of the row.
        fLazyReferences.erase(name);
    } else if (!SetStringProperty(name.c_str(), text)) {
        if (fScriptContext)
            fScriptContext->ReportPendingException();
    }
    if (!file.empty() && fHandlerSources.find(name) == fHandlerSources.end())
        fHandlerSources.emplace(name, ScriptInfo{file, line});
}

// Both outputs are written in either case, so a caller never sees values left from an earlier
// call.
bool ZepJSObject::GetHandlerSource(const ZFString& name, ZFString& file, int& line) const {
    auto it = fHandlerSources.find(name);
    if (it == fHandlerSources.end()) {
        file.clear();
        line = 0;
        return false;
    }
    file = it->second.file;
    line = it->second.line;
    return true;
}

void ZepJSObject::Forget(const ZFString& name) {
    fLazyReferences.erase(name);
    fHandlerSources.erase(name);
}

// Moves value and source record together, then empties the property here, even when the target
// refused the value. A lazy reference of this object is not transferred as such.
void ZepJSObject::MoveHandler(const ZFString& name, ZepJSObject* target) {
    JSObject* raw = fScriptObject;
    if (!raw || !target)
        return;
    JS::RootedObject obj(fContext, raw);
    JS::RootedValue v(fContext);
    if (!JS_GetProperty(fContext, obj, name.c_str(), &v)) {
        ZepJSClearException(fContext, "a handler that cannot be read is not moved");
        return;
    }
    // Undefined means there is nothing to move; null is a value and is moved.
    if (v.isUndefined())
        return;
    target->fHandlerSources.erase(name);
    auto it = fHandlerSources.find(name);
    ScriptInfo info;
    bool hadSource = it != fHandlerSources.end();
    if (hadSource) {
        // Copied out before the erase, which invalidates the iterator.
        info = it->second;
        fHandlerSources.erase(it);
    }
    if (!target->SetValueProperty(name.c_str(), v))
        ZepJSClearException(fContext, "a handler the target refuses is dropped, as a refused "
                                      "assignment is");
    // The assignment dropped any record on the target; the moved one goes last.
    if (hadSource)
        target->fHandlerSources[name] = info;
    // A row lives on the prototype, where deleting from the object cannot
    // reach it: it is emptied like a permanent property.
    const ZepJSPropDef* row = FindProperty(name.c_str(), kZepJSLookupAny);
    // Deleting a name the object does not own succeeds without effect, so for a row the delete
    // would leave the handler in place and both objects would run it.
    bool permanent = row && row->TinyId() != 0;
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(fContext);
    if (!permanent && JS_GetOwnPropertyDescriptor(fContext, obj, name.c_str(), &desc) &&
        desc.isSome())
        permanent = !desc->configurable();
    // A failed look-up is treated as a deletable property.
    ZepJSClearException(fContext, "a failed look-up is treated as a deletable property");
    if (permanent) {
        // A rooted value starts out undefined, and assigning that is how the handler is emptied.
        JS::RootedValue undefined(fContext);
        if (!JS_SetProperty(fContext, obj, name.c_str(), undefined))
            ZepJSClearException(fContext, "the handler stays as it was");
    } else if (!JS_DeleteProperty(fContext, obj, name.c_str())) {
        ZepJSClearException(fContext, "the handler stays as it was");
    }
}

void ZepJSObject::SetLazyReference(const ZFString& property, const ZFString& globalName) {
    // One reference per property: a later call replaces the global's name.
    fLazyReferences[property] = globalName;
}

void ZepJSObject::ResolveLazyReference(const ZFString& property, JS::MutableHandleValue vp) {
    auto it = fLazyReferences.find(property);
    if (it == fLazyReferences.end() || !fScriptContext)
        return;
    // The copy must precede the erase, which destroys the string the iterator points to.
    ZFString globalName = it->second;
    // Erased before the global is read, since that read can run script that comes back here. It
    // also makes the reference good for one attempt: a failed read is not repeated.
    fLazyReferences.erase(it);
    JS::RootedObject global(fContext, fScriptContext->GetGlobal());
    JS::RootedValue v(fContext);
    if (JS_GetProperty(fContext, global, globalName.c_str(), &v))
        vp.set(v);
    else
        ZepJSClearException(fContext, "a global that cannot be read leaves the reference "
                                      "unresolved");
}

bool ZepJSObject::RunHandler(ZepJSObject* object, const ZFString& name, bool widgetFallback) {
    if (!object || !object->fScriptContext)
        return false;
    // The handler may drop the last other reference to its own object, so one is held for the
    // length of the run.
    ZRK::SmartPtr<ZepJSObject> keep = ZRK::SmartPtr<ZepJSObject>::make_ref(object);
    return object->fScriptContext->RunAction(name, keep, widgetFallback);
}

bool ZepJSObject::RunHandlerWithEvent(ZepJSObject* object, const ZFString& name,
                                      const ZRK::SmartPtr<ZFEvent>& event, bool widgetFallback) {
    // The event must be in place before the handler starts. It is not reset afterwards, and a null
    // event leaves the widget's current one untouched.
    if (object && event && object->fOwner)
        object->fOwner->SetCurrentEvent(event);
    return RunHandler(object, name, widgetFallback);
}

// Calls do not nest: fRooted lets one registration through, so after two calls a single Unroot()
// ends the protection.
void ZepJSObject::Root() {
    if (fRooted || !fScriptContext || !fScriptObject.unbarrieredGet())
        return;
    fScriptContext->AddRoot(&fScriptObject);
    fRooted = true;
}

void ZepJSObject::Unroot() {
    if (!fRooted || !fScriptContext)
        return;
    fScriptContext->RemoveRoot(&fScriptObject);
    fRooted = false;
}
