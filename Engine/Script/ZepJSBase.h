// The light base of script wrappers (DOM nodes, databases, styles): one script
// object, one wrapper, properties routed to two virtual operations.
#pragma once

#include <cstdint>

#include <jsapi.h>

#include "ZepJSObject.h"
#include "ZepJSWrapper.h"

// A row of an ordinary property table: name, tiny id, attributes
// (kZepJSEnumerate, kZepJSReadOnly, kZepJSPermanent, kZepJSBaseFresh,
// kZepJSBaseStored). Ends with a null name. Every row but a stored one is
// computed: GetProperty sees each read, with the stored value unless the row
// is fresh.
// A fresh row's GetProperty answers every read itself: its answer is not
// stored back, which spares the object a write (and the collector a young
// string kept by an old object) at every read. Rows whose answer is an
// object that the stored value must keep alive are never fresh.
constexpr uint8_t kZepJSBaseFresh = 8;
// A stored row is never computed: the wrapper writes its slot (SetStoredValue)
// when the object is made and whenever the value changes, and compiled code
// reads the slot without calling anything. Natives may change it; nothing
// else may, since compiled code keeps a read across anything but a call.
constexpr uint8_t kZepJSBaseStored = 16;

struct ZepJSBasePropSpec {
    const char* name;
    int8_t tinyId;
    uint8_t attributes;
};

class ZepJSBase : public ZepJSWrapper {
public:
    // The single reference belongs to the script object.
    ZepJSBase(JSContext* cx, JS::HandleObject obj);
    ~ZepJSBase() override;

    static const JSClassOps kClassOps;
    static const JSClassOps* ClassOps() { return &kClassOps; }
    // The flags of a class whose largest row id is maxRowId.
    static constexpr uint32_t ClassFlags(int maxRowId) {
        return JSCLASS_HAS_RESERVED_SLOTS(ZepJSRowSlots(maxRowId)) | JSCLASS_FOREGROUND_FINALIZE |
               JSCLASS_IS_DOMJSCLASS;
    }
    [[nodiscard]] static ZepJSBase* FromObject(JSObject* obj);

    // Defines accessor properties for the rows on obj (a prototype, or an
    // object of clasp) serving objects of clasp; reads and writes reach the
    // wrapper of the object used. False with an exception pending.
    [[nodiscard]] static bool DefineProperties(JSContext* cx, JS::HandleObject obj,
                                               const JSClass* clasp,
                                               const ZepJSBasePropSpec* specs) {
        return DefineClassRows(cx, obj, clasp, specs, nullptr, 0);
    }
    // The same with the operations of ids 0 to opsCount - 1 in ops.
    [[nodiscard]] static bool DefineClassRows(JSContext* cx, JS::HandleObject proto,
                                              const JSClass* clasp, const ZepJSBasePropSpec* specs,
                                              const ZepJSRowOps* ops, int opsCount);

    [[nodiscard]] virtual bool GetProperty(JSContext* cx, JS::HandleId id,
                                           JS::MutableHandleValue vp);
    [[nodiscard]] virtual bool SetProperty(JSContext* cx, JS::HandleId id,
                                           JS::MutableHandleValue vp);

    [[nodiscard]] bool RowGet(int id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool RowSet(int id, JS::MutableHandleValue vp) override;

private:
    friend void ZepJSBaseFinalize(JS::GCContext* gcx, JSObject* obj);
};

[[nodiscard]] bool ZepJSBaseGetProperty(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                                        JS::MutableHandleValue vp);
[[nodiscard]] bool ZepJSBaseSetProperty(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                                        JS::MutableHandleValue vp);
void ZepJSBaseFinalize(JS::GCContext* gcx, JSObject* obj);
