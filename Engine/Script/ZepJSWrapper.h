// What every script wrapper shares, whichever base it has: one script object
// whose reserved slot 0 holds the wrapper, a weak back pointer to that object,
// the finalize and trace hooks, the reserved slots that keep the rows' values,
// and the operations that the row accessors of ZepJSRows.h call.
#pragma once

#include <cstdint>

#include <jsapi.h>

#include "ZRKRetainable.h"

class ZepJSContext;

// Classes whose objects may be made in the young generation: most of them die
// there, and the engine then frees them without finalising them. The class
// record takes these flags and kZepJSYoungClassExtension (which follows the
// object when the collector moves it); the context releases the wrappers of
// the young objects that died after each young collection.
constexpr uint32_t kZepJSYoungClassFlags = JSCLASS_SKIP_NURSERY_FINALIZE;
extern const js::ClassExtension kZepJSYoungClassExtension;

// The class record of such a class.
constexpr JSClass ZepJSYoungClassRecord(const char* name, uint32_t flags, const JSClassOps* ops) {
    return {name, flags | kZepJSYoungClassFlags, ops, nullptr, &kZepJSYoungClassExtension, nullptr};
}

class ZepJSWrapper : public ZRK::Retainable {
public:
    // The wrapper behind a script object of one of our classes (every class
    // flagged as a DOM class is ours), or null.
    [[nodiscard]] static ZepJSWrapper* FromObject(JSObject* obj);

    JSContext* GetContext() const { return fContext; }
    JSObject* GetScriptObject() const { return fScriptObject; }
    ZepJSContext* GetScriptContext() const { return fScriptContext; }

    // A row of this object's class is read (vp holds the stored value, or
    // undefined for a row without a slot, and takes the result) or written
    // (vp holds the new value, which is stored when the call succeeds and the
    // row has a slot). False with an exception pending or an
    // uncatchable error reported.
    [[nodiscard]] virtual bool RowGet(int id, JS::MutableHandleValue vp) = 0;
    [[nodiscard]] virtual bool RowSet(int id, JS::MutableHandleValue vp) = 0;
    // A row that another class defined, used on this object: the id means
    // nothing to this class, so only the base may answer; nothing is stored.
    [[nodiscard]] virtual bool ForeignRowGet(int /*id*/, JS::MutableHandleValue /*vp*/) {
        return true;
    }
    [[nodiscard]] virtual bool ForeignRowSet(int /*id*/, JS::MutableHandleValue /*vp*/) {
        return true;
    }
    // Handler rows: before a read, and before a write.
    virtual void HandlerRowRead(int /*id*/, JS::MutableHandleValue /*vp*/) {}
    virtual void HandlerRowWritten(int /*id*/) {}

    // Cuts the engine object loose; runs in the finalizer, so no engine calls
    // (script values a class keeps must be forgotten with unbarrieredSet).
    virtual void Detach() {}
    // Traces script values the class keeps; called by the collector.
    virtual void Trace(JSTracer* /*trc*/) {}
    // The engine asks that obj (this wrapper's object) stay the object of
    // its native thing for as long as that lives: a script gave it properties
    // of its own or made it a weak key. Most wrappers' objects live as long
    // as their native thing anyway. False with an exception pending.
    [[nodiscard]] virtual bool Preserve(JSContext* /*cx*/, JS::HandleObject /*obj*/) {
        return true;
    }

    // After a young collection: the object was moved out of the young
    // generation (it then joins the registry of weak pointers and is
    // finalised as any other) or died there (the wrapper is released as a
    // finaliser would). Called by the context only; no engine calls.
    void YoungCollected();
    // The class extension's hook: the collector moved the object.
    static size_t MovedHook(JSObject* obj, JSObject* old);

    // The value a row keeps in the script object (undefined when the object
    // is gone or the id has no slot), and setting it without the setter.
    // Set it only from a native the script calls (or outside scripts), never
    // from a finalizer or a collection callback: compiled code may keep a
    // stored row's value across anything that is not a call.
    JS::Value GetStoredValue(int id) const;
    void SetStoredValue(int id, const JS::Value& v);

protected:
    // Ties the wrapper to the script object; the reference count stays 1.
    ZepJSWrapper(JSContext* cx, JS::HandleObject obj);
    ~ZepJSWrapper() override;

    static void FinalizeHook(JS::GCContext* gcx, JSObject* obj);
    static void TraceHook(JSTracer* trc, JSObject* obj);
    // Steps of finalisation around Detach; no engine calls.
    virtual void Finalizing() {}
    virtual void Finalized() {}

    ZepJSContext* fScriptContext = nullptr;
    JSContext* fContext = nullptr;
    JS::Heap<JSObject*> fScriptObject;
    // The wrapper's place in the context's registry of weak pointers.
    uint32_t fWeakIndex = UINT32_MAX;

private:
    // Detach and release, once the object is gone.
    void Forget();
    // Set when the collector moves the object: a young object then left the
    // young generation alive.
    bool fMoved = false;
};
