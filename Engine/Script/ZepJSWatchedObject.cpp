/*
 * Builds proxies that forward script operations to a plain target object, which holds the values,
 * and that call a pair of C++ hooks after a successful write or delete. The handler's traps do the
 * real operation first and look at its result, so a refused change reaches no hook.
 * ZepJSDefineWatchedGlobal finds or makes the handler for the two hooks, then the target, then the
 * proxy, and puts the proxy on the global.
 */
#include "ZepJSWatchedObject.h"

#include <list>
#include <utility>

#include <js/PropertyAndElement.h>
#include <js/Proxy.h>
#include <js/Wrapper.h>

#include "ZepJSArgs.h"

namespace {

class WatchedObjectHandler : public js::ForwardingProxyHandler {
public:
    using Attach = ZepJSWatchAttach;
    using Detach = ZepJSWatchDetach;
    static const char sFamily;

    // The address of sFamily is the family tag of these proxies; its value is not used.
    constexpr WatchedObjectHandler(Attach attach, Detach detach)
        : js::ForwardingProxyHandler(&sFamily), fAttach(attach), fDetach(detach) {}

    bool Watches(Attach attach, Detach detach) const {
        return fAttach == attach && fDetach == detach;
    }

    bool defineProperty(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
                        JS::Handle<JS::PropertyDescriptor> desc,
                        JS::ObjectOpResult& result) const override {
        if (!js::ForwardingProxyHandler::defineProperty(cx, proxy, id, desc, result))
            return false;
        // A call can return true and still carry a refusal in result, so both are tested. A
        // descriptor without a value, such as a getter and setter pair, does not run attach.
        if (result.ok() && desc.hasValue()) {
            JS::RootedValue value(cx, desc.value());
            fAttach(cx, NameOf(cx, id), value);
        }
        return true;
    }
    bool set(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue v,
             JS::HandleValue, JS::ObjectOpResult& result) const override {
        // Stored on the target directly, so that the definition trap does not
        // run the hook a second time.
        JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
        JS::RootedValue receiver(cx, JS::ObjectValue(*target));
        if (!JS_ForwardSetPropertyTo(cx, target, id, v, receiver, result))
            return false;
        if (result.ok())
            fAttach(cx, NameOf(cx, id), v);
        return true;
    }
    bool delete_(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
                 JS::ObjectOpResult& result) const override {
        if (!js::ForwardingProxyHandler::delete_(cx, proxy, id, result))
            return false;
        // Deleting a property that does not exist also succeeds in JavaScript, so detach must cope
        // with names that were never attached.
        ZFString name = NameOf(cx, id);
        if (result.ok() && !name.empty())
            fDetach(cx, name);
        return true;
    }

private:
    // Integer ids become text too: index 7 gives "7". A failed conversion gives an empty name.
    static ZFString NameOf(JSContext* cx, JS::HandleId id) {
        JS::RootedValue v(cx);
        if (!JS_IdToValue(cx, id, &v))
            return ZFString();
        return ZepJSValueToString(cx, v);
    }
    Attach fAttach;
    Detach fDetach;
};
const char WatchedObjectHandler::sFamily = 0;

} // namespace

bool ZepJSDefineWatchedGlobal(JSContext* cx, JS::HandleObject global, const char* name,
                              ZepJSWatchAttach attach, ZepJSWatchDetach detach) {
    // One handler per pair of hooks, for the life of the process.
    static std::list<WatchedObjectHandler> handlers;
    const WatchedObjectHandler* handler = nullptr;
    for (const WatchedObjectHandler& h : handlers)
        if (h.Watches(attach, detach))
            handler = &h;
    // Proxies keep a bare pointer to their handler. A std::list never moves its elements when it
    // grows, so earlier proxies stay valid; a vector would break them.
    if (!handler)
        handler = &handlers.emplace_back(attach, detach);
    JS::RootedObject target(cx, JS_NewPlainObject(cx));
    if (!target)
        return false;
    JS::RootedValue targetValue(cx, JS::ObjectValue(*target));
    JS::RootedObject proxy(cx, js::NewProxyObject(cx, handler, targetValue, nullptr));
    // Read-only covers the global binding alone: scripts cannot assign another object to the name,
    // but can still write properties of this one.
    return proxy && JS_DefineProperty(cx, global, name, proxy, JSPROP_ENUMERATE | JSPROP_READONLY);
}
