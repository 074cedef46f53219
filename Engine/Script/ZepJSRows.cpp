#include "ZepJSRows.h"

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <jsfriendapi.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/experimental/JitInfo.h>

#include "ZepJSContext.h"
#include "ZepJSWrapper.h"

namespace {

// ---- Classes ----

struct ClassEntry {
    const JSClass* clasp;
    int parent;
};

// Written on the main thread while classes are set up; the JIT consults it
// from the main thread when it attaches a call.
std::vector<ClassEntry>& Classes() {
    static std::vector<ClassEntry> classes;
    return classes;
}

int FindClass(const JSClass* clasp) {
    const std::vector<ClassEntry>& classes = Classes();
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i].clasp == clasp)
            return int(i);
    return -1;
}

int RegisterClass(const JSClass* clasp, const JSClass* parent) {
    int index = FindClass(clasp);
    if (index >= 0)
        return index;
    int parentIndex = -1;
    if (parent)
        parentIndex = RegisterClass(parent, nullptr);
    Classes().push_back({clasp, parentIndex});
    return int(Classes().size() - 1);
}

bool ClassMatches(const JSClass* clasp, uint32_t protoID, uint32_t /*depth*/) {
    const std::vector<ClassEntry>& classes = Classes();
    if (protoID >= classes.size() || !clasp->isDOMClass())
        return false;
    if (classes[protoID].clasp == clasp)
        return true;
    for (int i = FindClass(clasp); i >= 0; i = classes[i].parent)
        if (uint32_t(i) == protoID)
            return true;
    return false;
}

const js::DOMCallbacks kDOMCallbacks = {ClassMatches};

// ---- Operations through the virtual interface ----

struct VirtualDispatch {
    // Rows defined outside a class's prototype keep their slots, which
    // ZepJSDefineRow checks against the class.
    static constexpr uint32_t kSlots = ZepJSRowSlots(kZepJSMaxRowId);
    static bool Get(ZepJSWrapper* wrapper, int id, JS::MutableHandleValue vp) {
        return wrapper->RowGet(id, vp);
    }
    static bool Set(ZepJSWrapper* wrapper, int id, JS::MutableHandleValue vp) {
        return wrapper->RowSet(id, vp);
    }
};

// ---- JIT info of rows ----

// The JIT info of one accessor function, with the row id for the calls that
// do not come from compiled code. The function points at `info`, the first
// member, so the id is found from it.
struct RowJitInfo {
    JSJitInfo info;
    int id;
};

struct RowAccessors {
    RowJitInfo getter;
    RowJitInfo setter;
};

// Per class and row, for the life of the process: functions of every
// context point at them.
std::map<std::pair<const JSClass*, const void*>, std::unique_ptr<RowAccessors>>& RowInfos() {
    static std::map<std::pair<const JSClass*, const void*>, std::unique_ptr<RowAccessors>> infos;
    return infos;
}

JSJitInfo MakeInfo(JSJitInfo::OpType type, int protoID) {
    JSJitInfo info{};
    info.protoID = uint16_t(protoID);
    info.depth = 0;
    info.type_ = type;
    info.aliasSet_ = JSJitInfo::AliasEverything;
    info.returnType_ = JSVAL_TYPE_UNKNOWN;
    return info;
}

const RowAccessors* GetRowAccessors(const JSClass* clasp, const void* rowKey, int id,
                                    ZepJSRowKind kind, const ZepJSRowOps& ops) {
    auto& infos = RowInfos();
    auto key = std::make_pair(clasp, rowKey);
    auto it = infos.find(key);
    if (it != infos.end())
        return it->second.get();
    int protoID = RegisterClass(clasp, nullptr);
    auto accessors = std::make_unique<RowAccessors>();
    JSJitInfo getter = MakeInfo(JSJitInfo::Getter, protoID);
    switch (kind) {
    case ZepJSRowKind::kStored:
        getter.getter = ops.storedGet;
        // Only the row's setter changes the slot: the read neither fails nor
        // depends on anything else, so compiled code may move or drop it.
        getter.aliasSet_ = JSJitInfo::AliasDOMSets;
        getter.isInfallible = 1;
        getter.isMovable = 1;
        getter.isEliminatable = 1;
        if (id < kZepJSFixedSlots && id < int(JSCLASS_RESERVED_SLOTS(clasp))) {
            getter.isAlwaysInSlot = 1;
            getter.slotIndex = uint32_t(id);
        }
        break;
    case ZepJSRowKind::kComputed:
        getter.getter = ops.computedGet;
        break;
    case ZepJSRowKind::kHandler:
        getter.getter = ops.handlerGet;
        break;
    case ZepJSRowKind::kFresh:
        getter.getter = ops.freshGet;
        break;
    }
    JSJitInfo setter = MakeInfo(JSJitInfo::Setter, protoID);
    setter.setter = kind == ZepJSRowKind::kHandler ? ops.handlerSet : ops.set;
    accessors->getter = {getter, id};
    accessors->setter = {setter, id};
    const RowAccessors* result = accessors.get();
    infos.emplace(key, std::move(accessors));
    return result;
}

const RowJitInfo* CalleeInfo(const JS::CallArgs& args) {
    return reinterpret_cast<const RowJitInfo*>(FUNCTION_VALUE_TO_JITINFO(args.calleev()));
}

// The calls that do not come from compiled code (the interpreter, call and
// apply of the accessor functions) check the object themselves.
bool GenericGetter(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The callee first: the result takes its place.
    const RowJitInfo* row = CalleeInfo(args);
    args.rval().setUndefined();
    if (!args.thisv().isObject())
        return true;
    JS::RootedObject obj(cx, &args.thisv().toObject());
    if (ClassMatches(JS::GetClass(obj), row->info.protoID, 0)) {
        void* self = JS::GetMaybePtrFromReservedSlot<ZepJSWrapper>(obj, 0);
        return row->info.getter(cx, obj, self, JSJitGetterCallArgs(args));
    }
    if (ZepJSWrapper* wrapper = ZepJSWrapper::FromObject(obj))
        return wrapper->ForeignRowGet(row->id, args.rval());
    return true;
}

bool GenericSetter(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const RowJitInfo* row = CalleeInfo(args);
    JS::RootedValue value(cx, args.get(0));
    args.rval().setUndefined();
    if (!args.thisv().isObject())
        return true;
    JS::RootedObject obj(cx, &args.thisv().toObject());
    if (ClassMatches(JS::GetClass(obj), row->info.protoID, 0)) {
        void* self = JS::GetMaybePtrFromReservedSlot<ZepJSWrapper>(obj, 0);
        return row->info.setter(cx, obj, self, JSJitSetterCallArgs(&value));
    }
    if (ZepJSWrapper* wrapper = ZepJSWrapper::FromObject(obj))
        return wrapper->ForeignRowSet(row->id, &value);
    return true;
}

} // namespace

void ZepJSRegisterClass(const JSClass* clasp, const JSClass* parent) {
    RegisterClass(clasp, parent);
}

bool ZepJSClassUsesRowsOf(const JSClass* objectClass, const JSClass* rowClass) {
    int index = FindClass(rowClass);
    return index >= 0 && ClassMatches(objectClass, uint32_t(index), 0);
}

void ZepJSInstallRowCallbacks(JSContext* cx) {
    js::SetDOMCallbacks(cx, &kDOMCallbacks);
}

const ZepJSRowOps& ZepJSVirtualRowOps(int id) {
    static constexpr auto ops = kZepJSRowOps<VirtualDispatch, kZepJSMaxRowId>;
    return ops[id >= 0 && id <= kZepJSMaxRowId ? id : 0];
}

bool ZepJSDefineRow(JSContext* cx, JS::HandleObject target, const JSClass* clasp,
                    const void* rowKey, const char* name, int id, ZepJSRowKind kind, bool readOnly,
                    unsigned engineAttributes, const ZepJSRowOps& ops) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    // Only a fresh row whose operations touch no slot may lie beyond the slots.
    const bool hasSlot = unsigned(id) < JSCLASS_RESERVED_SLOTS(clasp);
    if (!context || !clasp->isDOMClass() || id < 1 || id > kZepJSMaxRowId ||
        (!hasSlot && (kind != ZepJSRowKind::kFresh || ops.slotted))) {
        JS_ReportErrorASCII(cx, "property '%s' has no slot in class %s", name, clasp->name);
        return false;
    }
    const RowAccessors* accessors = GetRowAccessors(clasp, rowKey, id, kind, ops);
    JS::RootedObject getter(cx), setter(cx);
    if (!context->GetRowAccessors(accessors, name, GenericGetter, &accessors->getter.info,
                                  readOnly ? nullptr : GenericSetter, &accessors->setter.info,
                                  &getter, &setter))
        return false;
    return JS_DefineProperty(cx, target, name, getter, setter, engineAttributes);
}
