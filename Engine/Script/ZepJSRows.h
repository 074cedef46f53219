// Table rows as accessor properties that compiled scripts call directly.
//
// Every class of wrappers is flagged as a DOM class and registered here; a
// row becomes an accessor property (on the class's prototype, or on one
// object) whose getter and setter functions carry JIT info naming the class.
// The engine's JIT then calls the row's typed operation straight from
// compiled code, with the wrapper read from slot 0, and compiles the getter
// of a stored row in a fixed slot to a plain load of that slot.
//
// A row keeps its value in the object's reserved slot of the same number as
// its tiny id (slot 0 is the wrapper), so classes reserve 1 + their largest
// id, and rows read most often should have ids below 16 (the fixed slots).
// A class may reserve fewer (ZepJSClass's kMaxSlotRowId) when all its rows
// above them are fresh: such rows keep nothing, and small objects are made
// and collected faster.
// Kinds of rows:
// - stored: a read gives the slot; a write calls the wrapper's RowSet and
//   stores the value it leaves when it succeeds;
// - computed: a read hands the slot's value to RowGet and stores back what it
//   leaves; a write as for stored rows;
// - handler: computed, with the lazy reference resolved before a read and the
//   handler's source forgotten before a write;
// - fresh: computed, for rows whose wrapper answers every read; what it
//   answers is not stored back (a read then never writes the object, so a
//   new string per read stays a short-lived one). A write as for stored rows,
//   except beyond the class's slots, where nothing is kept.
// Read-only rows have no setter. A row's accessor used on an object of
// another class of ours reaches only that wrapper's Foreign* operations; on
// any other object it does nothing and reads undefined.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <jsapi.h>
#include <js/Object.h>
#include <js/experimental/JitInfo.h>
#include <js/shadow/Object.h>

#include "ZepJSWrapper.h"

enum class ZepJSRowKind : uint8_t { kStored = 0, kComputed = 1, kHandler = 2, kFresh = 3 };

// Tiny ids that can be rows: 1 to this.
constexpr int kZepJSMaxRowId = 127;

// The reserved slots of a class whose largest row id is maxRowId.
constexpr uint32_t ZepJSRowSlots(int maxRowId) {
    return 1 + uint32_t(maxRowId > 0 ? maxRowId : 0);
}

// Objects keep their first reserved slots (up to this many) inside
// themselves; ZepJSClass's Make checks that the engine did so, spare slots
// included.
constexpr int kZepJSFixedSlots = int(JS::shadow::Object::MAX_FIXED_SLOTS);

// The property id handed to the wrappers' property operations for a row.
// Integer ids are no collector things: handles on constants are safe.
inline constexpr std::array<jsid, kZepJSMaxRowId + 1> kZepJSRowIds = [] {
    std::array<jsid, kZepJSMaxRowId + 1> ids{};
    for (int i = 0; i <= kZepJSMaxRowId; ++i)
        ids[i] = JS::PropertyKey::Int(i);
    return ids;
}();
inline JS::HandleId ZepJSRowIdHandle(int id) {
    return JS::HandleId::fromMarkedLocation(
        &kZepJSRowIds[id >= 0 && id <= kZepJSMaxRowId ? id : 0]);
}

// Slot N of an object of one of our classes, read and written without the
// engine's look-up of where the slot lives.
template <int N> inline JS::Value ZepJSGetSlot(JSObject* obj) {
    if constexpr (N < kZepJSFixedSlots)
        return reinterpret_cast<JS::shadow::Object*>(obj)->fixedSlots()[N];
    else
        return JS::GetReservedSlot(obj, N);
}

template <int N> inline void ZepJSSetSlot(JSObject* obj, const JS::Value& v) {
    if constexpr (N < kZepJSFixedSlots) {
        JS::Value& slot = reinterpret_cast<JS::shadow::Object*>(obj)->fixedSlots()[N];
        // Collector things have the highest bits: one test covers both values.
#if defined(JS_PUNBOX64)
        static_assert(JS::detail::ValueLowerInclShiftedGCThingTag == JSVAL_SHIFTED_TAG_STRING &&
                          JSVAL_SHIFTED_TAG_OBJECT > JSVAL_SHIFTED_TAG_STRING &&
                          JSVAL_SHIFTED_TAG_MAX_DOUBLE < JSVAL_SHIFTED_TAG_STRING,
                      "collector things no longer take the highest bits of a value");
#endif
        if (JS::Value::fromRawBits(std::max(slot.asRawBits(), v.asRawBits())).isGCThing())
            JS::detail::SetReservedSlotWithBarrier(obj, N, v);
        else
            slot = v;
    } else {
        JS::SetReservedSlot(obj, N, v);
    }
}

// The first write of slot N of an object just made, whose slot still holds
// undefined: there is no old value for the collector's pre-write barrier, so
// the engine is needed only to remember a young thing stored in an old object.
template <int N> inline void ZepJSInitSlot(JSObject* obj, const JS::Value& v) {
    static_assert(N < kZepJSFixedSlots, "slots written at creation sit inside the object");
    if (v.isGCThing() && js::gc::IsInsideNursery(reinterpret_cast<js::gc::Cell*>(v.toGCThing())) &&
        !js::gc::IsInsideNursery(obj))
        JS::detail::SetReservedSlotWithBarrier(obj, N, v);
    else
        reinterpret_cast<JS::shadow::Object*>(obj)->fixedSlots()[N] = v;
}

// The operations compiled code calls for a row with one id. The JIT passes
// the object and its wrapper, nothing that names the row, hence one set per
// id (and per class, so that the class's property operations are called
// directly).
struct ZepJSRowOps {
    JSJitGetterOp storedGet;
    JSJitGetterOp computedGet;
    JSJitGetterOp handlerGet;
    JSJitSetterOp set;
    JSJitSetterOp handlerSet;
    JSJitGetterOp freshGet;
    // False for an id beyond the slots of the class: the operations then
    // touch no slot, and only a fresh row may take them (its reads start
    // from undefined and its writes keep nothing).
    bool slotted;
};

// D gives static Get and Set (wrapper, id, value) -> bool, and kSlots, the
// reserved slots of its class's objects.
template <class D, int N> struct ZepJSRowOpsOf {
    static constexpr bool kSlotted = N < int(D::kSlots);
    static JS::Value Slot(JSObject* obj) {
        if constexpr (kSlotted)
            return ZepJSGetSlot<N>(obj);
        else
            return JS::UndefinedValue();
    }
    static void Store(JSObject* obj, const JS::Value& v) {
        if constexpr (kSlotted)
            ZepJSSetSlot<N>(obj, v);
    }

    [[nodiscard]] static bool StoredGet(JSContext*, JS::HandleObject obj, void*,
                                        JSJitGetterCallArgs args) {
        args.rval().set(Slot(obj));
        return true;
    }
    [[nodiscard]] static bool ComputedGet(JSContext*, JS::HandleObject obj, void* self,
                                          JSJitGetterCallArgs args) {
        args.rval().set(Slot(obj));
        auto* wrapper = static_cast<ZepJSWrapper*>(self);
        if (!wrapper)
            return true;
        if (!D::Get(wrapper, N, args.rval()))
            return false;
        if (Slot(obj) != args.rval().get())
            Store(obj, args.rval());
        return true;
    }
    [[nodiscard]] static bool FreshGet(JSContext*, JS::HandleObject obj, void* self,
                                       JSJitGetterCallArgs args) {
        args.rval().set(Slot(obj));
        auto* wrapper = static_cast<ZepJSWrapper*>(self);
        return !wrapper || D::Get(wrapper, N, args.rval());
    }
    [[nodiscard]] static bool HandlerGet(JSContext*, JS::HandleObject obj, void* self,
                                         JSJitGetterCallArgs args) {
        args.rval().set(Slot(obj));
        auto* wrapper = static_cast<ZepJSWrapper*>(self);
        if (!wrapper)
            return true;
        wrapper->HandlerRowRead(N, args.rval());
        if (!D::Get(wrapper, N, args.rval()))
            return false;
        if (Slot(obj) != args.rval().get())
            Store(obj, args.rval());
        return true;
    }
    [[nodiscard]] static bool Set(JSContext*, JS::HandleObject obj, void* self,
                                  JSJitSetterCallArgs args) {
        auto* wrapper = static_cast<ZepJSWrapper*>(self);
        if (!wrapper)
            return true;
        if (!D::Set(wrapper, N, args[0]))
            return false;
        Store(obj, args[0]);
        return true;
    }
    [[nodiscard]] static bool HandlerSet(JSContext*, JS::HandleObject obj, void* self,
                                         JSJitSetterCallArgs args) {
        auto* wrapper = static_cast<ZepJSWrapper*>(self);
        if (!wrapper)
            return true;
        wrapper->HandlerRowWritten(N);
        if (!D::Set(wrapper, N, args[0]))
            return false;
        Store(obj, args[0]);
        return true;
    }
    static constexpr ZepJSRowOps kOps = {.storedGet = StoredGet,
                                         .computedGet = ComputedGet,
                                         .handlerGet = HandlerGet,
                                         .set = Set,
                                         .handlerSet = HandlerSet,
                                         .freshGet = FreshGet,
                                         .slotted = kSlotted};
};

template <class D, int... N>
constexpr std::array<ZepJSRowOps, sizeof...(N)> ZepJSMakeRowOps(std::integer_sequence<int, N...>) {
    return {ZepJSRowOpsOf<D, N>::kOps...};
}

// The operations of ids 0 to maxRowId for the dispatch D.
template <class D, int maxRowId>
inline constexpr std::array<ZepJSRowOps, maxRowId + 1>
    kZepJSRowOps = ZepJSMakeRowOps<D>(std::make_integer_sequence<int, maxRowId + 1>{});

// The operations of an id that reach the wrapper through its virtual RowGet
// and RowSet, for rows defined outside a class's prototype.
const ZepJSRowOps& ZepJSVirtualRowOps(int id);

// Registers a class of wrappers (once; later calls change nothing). Rows
// defined for `parent` then also serve objects of clasp, and compiled code
// hands those objects to the parent's row operations: only for a wrapper
// derived from the parent's that keeps the parent's slots.
void ZepJSRegisterClass(const JSClass* clasp, const JSClass* parent = nullptr);
// True when objects of objectClass are served by rows defined for rowClass.
bool ZepJSClassUsesRowsOf(const JSClass* objectClass, const JSClass* rowClass);
// Lets the JIT check the class of an object before calling a row directly.
void ZepJSInstallRowCallbacks(JSContext* cx);

// Defines one row as an accessor property of target for objects of clasp (a
// DOM class whose reserved slots cover the id, unless the row is fresh and
// its operations touch no slot), with the operations of its id. rowKey
// identifies the row (its table entry) for the accessor functions, which are
// made once per context. engineAttributes are JSPROP_ flags. False with an
// exception pending.
[[nodiscard]] bool ZepJSDefineRow(JSContext* cx, JS::HandleObject target, const JSClass* clasp,
                                  const void* rowKey, const char* name, int id, ZepJSRowKind kind,
                                  bool readOnly, unsigned engineAttributes, const ZepJSRowOps& ops);
