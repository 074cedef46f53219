// The login functions of widget scripts: the login widget logs in with a
// completion function (called with the result once the service answers),
// other widgets ask for the login window, log out or check the login; the
// engine's own scripts read the login's name, database and support URLs.
#include <new>

#include "ZFLoginHook.h"
#include "ZRKSmartPtr.h"
#include "ZepJSArgs.h"
#include "ZepJSGlobalsShared.h"

using namespace ZepJSGlobalParts;

namespace {

// Calls the login widget's function with the result of its login, while
// the widget's script context lives; the function stays a collector root as
// long as the hook exists.
class JSLoginHook : public ZFLoginHook {
public:
    JSLoginHook(const ContextToken& context, const JS::Value& function) : fContext(context) {
        new (&fFunction) JS::Heap<JS::Value>(function);
        if (ZepJSContext* owner = *fContext)
            owner->AddRoot(&fFunction);
    }
    // Once the script runtime is gone the slot must not be touched: its
    // barriers would reach the dead runtime.
    ~JSLoginHook() override {
        if (ZepJSContext* owner = *fContext) {
            owner->RemoveRoot(&fFunction);
            fFunction.~Heap();
        }
    }
    void Hook(int result) override { OnLoginChanged(result); }

    // 0 after a successful login, -1 when the service gave no usable answer,
    // otherwise the service's own result code.
    void OnLoginChanged(int state) {
        ZepJSContext* owner = *fContext;
        if (!owner || !owner->IsAlive())
            return;
        JSContext* cx = owner->GetContext();
        JS::RootedObject global(cx, owner->GetGlobal());
        if (!global)
            return;
        JSAutoRealm realm(cx, global);
        JS::RootedValue function(cx, fFunction);
        JS::RootedValueArray<1> argv(cx);
        argv[0].setInt32(state);
        JS::RootedValue ignored(cx);
        if (!JS_CallFunctionValue(cx, global, function, argv, &ignored))
            owner->ReportPendingException();
    }

private:
    ContextToken fContext;
    union {
        JS::Heap<JS::Value> fFunction;
    };
};

} // namespace

bool ZepJSGlobalParts::PelmoLogin(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSHost* host = Host(cx);
    if (host && host->IsLoginWidget()) {
        ZFString user, password, autoLogin;
        JS::RootedObject function(cx);
        if (!ZepJSCheckArgCount(cx, argc, 4, "pelmoLogin") ||
            !ZepJSGetStringArg(cx, args[0], 1, "pelmoLogin", user) ||
            !ZepJSGetStringArg(cx, args[1], 2, "pelmoLogin", password) ||
            !ZepJSGetStringArg(cx, args[2], 3, "pelmoLogin", autoLogin) ||
            !ZepJSGetFunctionArg(cx, args[3], 4, "pelmoLogin", &function))
            return false;
        JS::RootedValue flag(cx);
        if (!ZepJSSetStringResult(cx, autoLogin, &flag))
            return false;
        ContextToken* token = TokenOf(args);
        if (!token)
            return false;
        ZRK::SmartPtr<ZFLoginHook> hook(new JSLoginHook(*token, JS::ObjectValue(*function)));
        host->Login(user, password, ZepJSValueToBool(cx, flag), hook);
        args.rval().setBoolean(false);
        return true;
    }
    ZFString region;
    if (argc == 1 && !ZepJSGetStringArg(cx, args[0], 1, "pelmoLogin", region))
        return false;
    args.rval().setBoolean(host && host->LoginFromWidget(region));
    return true;
}

bool ZepJSGlobalParts::PelmoLogout(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSHost* host = Host(cx);
    args.rval().setBoolean(host && host->Logout());
    return true;
}

bool ZepJSGlobalParts::PelmoCheckLogin(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString region;
    if (argc == 1 && !ZepJSGetStringArg(cx, args[0], 1, "pelmoCheckLogin", region))
        return false;
    ZepJSHost* host = Host(cx);
    args.rval().setBoolean(host && host->CheckLogin(region));
    return true;
}

bool ZepJSGlobalParts::PelmoID(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSHost* host = Host(cx);
    if (!host || !host->IsLoginWidget()) {
        args.rval().setUndefined();
        return true;
    }
    if (!ZepJSCheckArgCount(cx, argc, 0, "_pelmoID"))
        return false;
    return ZepJSSetStringResult(cx, host->GetLoginName(), args.rval());
}

bool ZepJSGlobalParts::PlidDB(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSHost* host = Host(cx);
    if (!host || !host->IsEngineProcess()) {
        args.rval().setUndefined();
        return true;
    }
    if (!ZepJSCheckArgCount(cx, argc, 0, "_plidDB"))
        return false;
    return ZepJSSetStringResult(cx, host->GetLoginDB(), args.rval());
}

bool ZepJSGlobalParts::GetPelmoURL(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFString key;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getPelmoURL") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getPelmoURL", key))
        return false;
    ZepJSHost* host = Host(cx);
    ZFString value = host && key.length() ? host->GetSupportString(key) : ZFString();
    return ZepJSSetStringResult(cx, value, args.rval());
}
