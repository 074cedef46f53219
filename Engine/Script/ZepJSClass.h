// The boilerplate of a script class, written once. A class derives from
// ZepJSClass<T> (wrappers of engine objects, base ZepJSObject) or from
// ZepJSClass<T, ZepJSBase> (the light base) and supplies:
//   enum of its row ids, whose largest is given as `kMaxRowId`;
//   kMaxSlotRowId optional: the largest id with a slot, when every row above
//               it is fresh (its objects then reserve no slots for those);
//   kTable      its rows (ZepJSPropDef, or ZepJSBasePropSpec over ZepJSBase);
//               a class with several tables gives `kTables`, a null-ended
//               list, oldest first, in its place;
//   kMethods    optional: its methods (JSFunctionSpec, ending with JS_FS_END),
//               each starting with `T::FromThis`; plain natives without JIT
//               info, which compiled code expects to change any stored row;
//               a class with several lists (a view class: the view methods
//               and its own) gives `kMethodLists`, a null-ended list, in its
//               place. Methods live on the prototype only: an instance gets
//               own members only where the class says why;
//   kClass      its class record: `const JSClass T::kClass =
//               ZepJSClass<T>::ClassRecord("Name");`
//   T(JSContext*, JS::HandleObject) its constructor;
//   kReplacesNameRow optional: true when kTable has a name row of its own.
//   Constructed optional: `bool Constructed(const JS::CallArgs&)`, run when a
//               script makes an object with `new` (false with an exception).
// It gets the prototype (made once per context with the rows and methods),
// Make, InitClass (the script constructor), a typed FromObject and FromThis.
// Mark T final and keep its GetProperty/SetProperty overrides public: the row
// operations then call them without a virtual call. Base may also be an
// intermediate class derived from ZepJSObject (ZepJSUIObject kinds).
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include <jsapi.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>

#include "ZRKSmartPtr.h"
#include "ZepJSBase.h"
#include "ZepJSContext.h"
#include "ZepJSObject.h"
#include "ZepJSRows.h"

template <class T, class Base = ZepJSObject> class ZepJSClass : public Base {
    // Wrappers of engine objects (ZepJSObject and its descendants), or light ones.
    static constexpr bool kEngineObject = std::is_base_of_v<ZepJSObject, Base>;

public:
    static constexpr JSClass ClassRecord(const char* name) {
        if constexpr (requires { Base::kYoungObjects; })
            return ZepJSYoungClassRecord(name, Base::ClassFlags(MaxSlotRowId()), &Base::kClassOps);
        else
            return {name,   Base::ClassFlags(MaxSlotRowId()), &Base::kClassOps, nullptr, nullptr,
                    nullptr};
    }

    // The largest row id whose row keeps a slot.
    static constexpr int MaxSlotRowId() {
        if constexpr (requires { T::kMaxSlotRowId; }) {
            static_assert(T::kMaxSlotRowId <= T::kMaxRowId);
            return T::kMaxSlotRowId;
        } else {
            return T::kMaxRowId;
        }
    }

    // The prototype of the class in the context, made on first need; null
    // with an exception pending when the engine refuses it.
    [[nodiscard]] static JSObject* GetPrototype(JSContext* cx) {
        ZepJSContext* context = ZepJSGetOwnerContext(cx);
        if (!context)
            return nullptr;
        if (JSObject* proto = context->FindPrototype(&T::kClass))
            return proto;
        ZepJSRegisterClass(&T::kClass);
        JS::RootedObject proto(cx, JS_NewPlainObject(cx));
        if (!proto)
            return nullptr;
        const auto& ops = kZepJSRowOps<Dispatch, T::kMaxRowId>;
        if constexpr (kEngineObject && !ReplacesNameRow()) {
            if (!ZepJSObject::DefineClassRows(cx, proto, &T::kClass, ZepJSObject::kBaseTable,
                                              ops.data(), int(ops.size())))
                return nullptr;
        }
        for (auto table : Tables())
            if (!Base::DefineClassRows(cx, proto, &T::kClass, table, ops.data(), int(ops.size())))
                return nullptr;
        for (const JSFunctionSpec* methods : MethodLists())
            if (!JS_DefineFunctions(cx, proto, methods))
                return nullptr;
        context->AddPrototype(&T::kClass, proto);
        return proto;
    }

    // A new script object and its wrapper; the pointer holds the creator's
    // reference. Null with an exception pending on failure.
    [[nodiscard]] static ZRK::SmartPtr<T> Make(JSContext* cx) {
        JS::RootedObject proto(cx, GetPrototype(cx));
        if (!proto)
            return nullptr;
        JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &T::kClass, proto));
        if (!obj)
            return nullptr;
        // Compiled row accessors load the first slots from inside the object,
        // and slots first written without the engine (ZepJSInitSlot) must be
        // there too, spare slots beyond the rows included.
        const size_t inside =
            std::min<size_t>(JSCLASS_RESERVED_SLOTS(&T::kClass), size_t(kZepJSFixedSlots));
        if (reinterpret_cast<JS::shadow::Object*>(obj.get())->numFixedSlots() < inside) {
            JS_ReportErrorASCII(cx, "%s objects do not keep their slots inside", T::kClass.name);
            return nullptr;
        }
        T* wrapper = new T(cx, obj);
        // Wrappers of engine objects start with the creator's reference;
        // light wrappers start with the script object's only.
        if constexpr (kEngineObject)
            return ZRK::SmartPtr<T>(wrapper);
        else
            return ZRK::SmartPtr<T>::make_ref(wrapper);
    }

    // Defines the script constructor, named after the class, on global.
    [[nodiscard]] static bool InitClass(JSContext* cx, JS::HandleObject global) {
        JS::RootedObject proto(cx, GetPrototype(cx));
        if (!proto)
            return false;
        JSFunction* fun = JS_NewFunction(cx, Construct, 0, JSFUN_CONSTRUCTOR, T::kClass.name);
        if (!fun)
            return false;
        JS::RootedObject ctor(cx, JS_GetFunctionObject(fun));
        return JS_LinkConstructorAndPrototype(cx, ctor, proto) &&
               JS_DefineProperty(cx, global, T::kClass.name, ctor, 0);
    }

    // The wrapper of an object of this class (or of one registered as using
    // its rows), or null.
    [[nodiscard]] static T* FromObject(JSObject* obj) {
        if (!obj)
            return nullptr;
        // Objects of the class itself are by far the most common: no look-up.
        const JSClass* clasp = JS::GetClass(obj);
        if (clasp != &T::kClass && !ZepJSClassUsesRowsOf(clasp, &T::kClass))
            return nullptr;
        return static_cast<T*>(ZepJSWrapper::FromObject(obj));
    }

    // The wrapper of a native's `this`, or null with the class's error
    // pending: natives never cast `this` unchecked.
    [[nodiscard]] static T* FromThis(JSContext* cx, const JS::CallArgs& args) {
        T* self = args.thisv().isObject() ? FromObject(&args.thisv().toObject()) : nullptr;
        if (!self) {
            const char* name = T::kClass.name;
            JS_ReportErrorASCII(cx, "this is not %s %s object",
                                name[0] && strchr("aeiouAEIOU", name[0]) ? "an" : "a", name);
        }
        return self;
    }

protected:
    ZepJSClass(JSContext* cx, JS::HandleObject obj) : Base(cx, obj) {
        if constexpr (kEngineObject) {
            for (auto table : Tables())
                this->RegisterTable(table);
        }
    }

    [[nodiscard]] bool Constructed(const JS::CallArgs&) { return true; }

private:
    // Row operations call the class's property operations directly (without
    // a virtual call when T is final).
    struct Dispatch {
        static constexpr uint32_t kSlots = ZepJSRowSlots(MaxSlotRowId());
        [[nodiscard]] static bool Get(ZepJSWrapper* wrapper, int id, JS::MutableHandleValue vp) {
            if constexpr (kEngineObject)
                return static_cast<T*>(wrapper)->GetProperty(ZepJSRowIdHandle(id), vp);
            else
                return static_cast<T*>(wrapper)->RowGet(id, vp);
        }
        [[nodiscard]] static bool Set(ZepJSWrapper* wrapper, int id, JS::MutableHandleValue vp) {
            if constexpr (kEngineObject)
                return static_cast<T*>(wrapper)->SetProperty(ZepJSRowIdHandle(id), vp);
            else
                return static_cast<T*>(wrapper)->RowSet(id, vp);
        }
    };

    // Whether the class's own table has a name row of its own (a
    // `static constexpr bool kReplacesNameRow = true`) in place of the base's.
    static constexpr bool ReplacesNameRow() {
        if constexpr (requires { T::kReplacesNameRow; })
            return T::kReplacesNameRow;
        else
            return false;
    }

    // The class's tables, oldest first.
    static auto Tables() {
        if constexpr (requires { T::kTables; }) {
            using Row = std::remove_cvref_t<decltype(*T::kTables[0])>;
            std::vector<const Row*> tables;
            for (auto* table = T::kTables; *table; ++table)
                tables.push_back(*table);
            return tables;
        } else {
            using Row = std::remove_cvref_t<decltype(T::kTable[0])>;
            return std::vector<const Row*>{T::kTable};
        }
    }

    // The class's method lists, in definition order (a later list's method
    // replaces an earlier one of the same name).
    static std::vector<const JSFunctionSpec*> MethodLists() {
        if constexpr (requires { T::kMethodLists; }) {
            static_assert(
                !requires { T::kMethods; }, "give kMethods or kMethodLists, not both");
            std::vector<const JSFunctionSpec*> lists;
            for (auto* list = T::kMethodLists; *list; ++list)
                lists.push_back(*list);
            return lists;
        } else if constexpr (requires { T::kMethods; }) {
            return {T::kMethods};
        } else {
            return {};
        }
    }

    static bool Construct(JSContext* cx, unsigned argc, JS::Value* vp) {
        JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
        ZRK::SmartPtr<T> wrapper = Make(cx);
        if (!wrapper)
            return false;
        JS::RootedObject obj(cx, wrapper->GetScriptObject());
        if (!wrapper->Constructed(args))
            return false;
        args.rval().setObject(*obj);
        return true;
    }
};
