/*
 * Logs the exceptions widget script throws and runs script text at chosen bytecode offsets,
 * through a Debugger object that lives in a global of its own. The first call that needs it builds
 * that global, evaluates kDebuggerScript there and keeps it in States() under the context's
 * address. Native code enters through CallDebugger, and the script reports back through the
 * natives traceThrow and trapError. ZepJSShutDownDebugger has to run while the JSContext still
 * works, since it evaluates script before it releases the root.
 */
#include "ZepJSDebugger.h"

#include <map>
#include <memory>

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Debug.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SourceText.h>

#include "ZepJSArgs.h"
#include "ZepJSContext.h"

namespace {

const JSClass kDebugGlobalClass = {
    "DebuggerGlobal", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Runs in the debugger's global. `target` is the widget's global; it is a
// debuggee only while the trace is on or traps are set.
const char kDebuggerScript[] = R"JS(
var dbg = new Debugger();
var targetD = null;
var traceOn = false;
var lastValue, lastOlder;
var traps = [];

function attach() {
  if (!targetD) targetD = dbg.addDebuggee(target);
}
function detachIfIdle() {
  if (!traceOn && traps.length == 0 && targetD) {
    dbg.removeDebuggee(target);
    targetD = null;
  }
}
function describe(v) {
  try {
    if (v instanceof Debugger.Object) return String(v.unsafeDereference());
    return String(v);
  } catch (e) {
    return "";
  }
}
function onUnwind(frame, value) {
  // The hook runs for every frame the exception leaves; log it once.
  if (value === lastValue && frame === lastOlder) {
    lastOlder = frame.older;
    return undefined;
  }
  lastValue = value;
  lastOlder = frame.older;
  var line = 0, url = "";
  if (frame.script) {
    line = frame.script.getOffsetLocation(frame.offset).lineNumber;
    url = frame.script.url || "";
  }
  traceThrow(line, url, describe(value));
  return undefined;
}
function setTrace(on) {
  traceOn = on;
  if (on) attach();
  dbg.onExceptionUnwind = on ? onUnwind : undefined;
  lastValue = lastOlder = undefined;
  detachIfIdle();
}
function targetScript(fn) {
  if (fn) {
    var d = targetD.makeDebuggeeValue(fn);
    return d.script || null;
  }
  var frame = dbg.getNewestFrame();
  return frame ? frame.script : null;
}
function resolveOffset(script, offset) {
  var offsets = script.getPossibleBreakpointOffsets();
  if (offsets.length == 0) return -1;
  for (var i = 0; i < offsets.length; i++)
    if (offsets[i] >= offset) return offsets[i];
  return offsets[offsets.length - 1];
}
function setTrap(fn, offset, text) {
  attach();
  var script = targetScript(fn);
  if (!script) { detachIfIdle(); return false; }
  var at = resolveOffset(script, offset);
  if (at < 0) { detachIfIdle(); return false; }
  clearTrapAt(script, at);
  var handler = {
    hit: function (frame) {
      var scope = frame.older || frame;
      var c = scope.eval(text, { url: scope.script ? scope.script.url : "",
                                 lineNumber: scope.script ? scope.script.startLine : 1 });
      if (c === null) return null;
      if ("throw" in c) { trapError(describe(c["throw"])); return null; }
      if (c["return"] === undefined) return undefined;
      return { "return": c["return"] };
    }
  };
  script.setBreakpoint(at, handler);
  traps.push({ script: script, offset: at, handler: handler });
  return true;
}
function clearTrapAt(script, at) {
  for (var i = 0; i < traps.length; i++) {
    if (traps[i].script === script && traps[i].offset === at) {
      script.clearBreakpoint(traps[i].handler, at);
      traps.splice(i, 1);
      return;
    }
  }
}
function clearTrap(fn, offset) {
  if (!targetD) return true;
  var script = targetScript(fn);
  if (script) {
    var at = resolveOffset(script, offset);
    if (at >= 0) clearTrapAt(script, at);
  }
  detachIfIdle();
  return true;
}
)JS";

// The root keeps the debugger global alive and follows it when a collection moves it. It stays
// null until DebuggerGlobal has passed every setup step, so a half-built global is not reused.
struct DebuggerState {
    std::unique_ptr<JS::PersistentRootedObject> global;
};

// Never destroyed: a context held by a process-wide object is destroyed after
// the static objects made after it, and still looks its debugger up here.
std::map<ZepJSContext*, DebuggerState>& States() {
    static auto* states = new std::map<ZepJSContext*, DebuggerState>;
    return *states;
}

// The debugger script's onUnwind calls this with line, url and text. It runs in the debugger's
// realm, yet finds the owner through the JSContext, which both globals share.
bool TraceThrow(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    if (!context || !context->GetLogger())
        return true;
    ZFString url = ZepJSValueToString(cx, args.get(1));
    ZFString text = ZepJSValueToString(cx, args.get(2));
    context->GetLogger()->LogDebug("Exception thrown from line %d in %s: %s",
                                   static_cast<int>(ZepJSValueToDouble(cx, args.get(0))),
                                   url.c_str(), text.c_str());
    return true;
}

// Called by a trap's hit handler when the trap text itself threw. The handler then returns null,
// which in the Debugger API ends the trapped script.
bool TrapError(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    if (context && context->GetLogger())
        context->GetLogger()->LogError("%s", ZepJSValueToString(cx, args.get(0)).c_str());
    return true;
}

// The debugger global, made on first use.
JSObject* DebuggerGlobal(JSContext* cx) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    if (!context)
        return nullptr;
    // operator[] adds an entry even if the setup below fails; its null root then makes the next
    // call start over.
    DebuggerState& state = States()[context];
    if (state.global)
        return *state.global;

    JS::RealmOptions options;
    // A Debugger refuses a debuggee from its own compartment, so this global needs a new one.
    options.creationOptions().setNewCompartmentAndZone();
    JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kDebugGlobalClass, nullptr,
                                                   JS::DontFireOnNewGlobalHook, options));
    if (!global)
        return nullptr;
    JS::RootedObject target(cx, context->GetGlobal());
    {
        // From here new objects belong to the debugger's realm. target must be wrapped before it
        // may be stored on this global, and the evaluation comes last because the script's first
        // statement already constructs a Debugger.
        JSAutoRealm realm(cx, global);
        if (!JS::InitRealmStandardClasses(cx) || !JS_DefineDebuggerObject(cx, global) ||
            !JS_DefineFunction(cx, global, "traceThrow", TraceThrow, 3, 0) ||
            !JS_DefineFunction(cx, global, "trapError", TrapError, 1, 0) ||
            !JS_WrapObject(cx, &target) ||
            !JS_DefineProperty(cx, global, "target", target, JSPROP_READONLY | JSPROP_PERMANENT))
            return nullptr;
        JS::CompileOptions compile(cx);
        compile.setFileAndLine("debugger", 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        JS::RootedValue ignored(cx);
        if (!source.init(cx, kDebuggerScript, sizeof kDebuggerScript - 1,
                         JS::SourceOwnership::Borrowed) ||
            !JS::Evaluate(cx, compile, source, &ignored))
            return nullptr;
    }
    state.global = std::make_unique<JS::PersistentRootedObject>(cx, global);
    return global;
}

// Calls a function of the debugger global with arguments from the widget's realm.
bool CallDebugger(JSContext* cx, const char* name, JS::HandleValueArray args,
                  JS::MutableHandleValue result) {
    JS::RootedObject global(cx, DebuggerGlobal(cx));
    if (!global)
        return false;
    // Objects of the widget's compartment may not be used unwrapped in this realm. The loop turns
    // a function into a cross-compartment wrapper, while numbers and booleans pass unchanged.
    JSAutoRealm realm(cx, global);
    JS::RootedValueVector wrapped(cx);
    for (size_t i = 0; i < args.length(); ++i) {
        JS::RootedValue v(cx, args[i]);
        if (!JS_WrapValue(cx, &v) || !wrapped.append(v))
            return false;
    }
    if (!JS_CallFunctionName(cx, global, name, wrapped, result))
        return false;
    return JS_WrapValue(cx, result);
}

// Reads the target function and the offset: (fn, offset, ...) or (offset, ...);
// `last` is the index after the arguments that may hold the offset.
bool ReadTrapArgs(JSContext* cx, const JS::CallArgs& args, unsigned last, JS::MutableHandleValue fn,
                  int32_t& offset) {
    // A leading callable is the target and shifts the offset to the second place. For _trap, last
    // leaves out the text: (f, 5, text) has last 2 and reads 5, (5, text) has last 1 and reads 5
    // with fn null, (f, text) has last 1 and keeps offset 0. With a null fn the debugger script
    // takes the newest debuggee frame's script.
    unsigned index = 0;
    fn.setNull();
    offset = 0;
    if (args.length() > 0 && args[0].isObject() && JS::IsCallable(&args[0].toObject())) {
        fn.set(args[0]);
        index = 1;
    }
    if (index < last)
        return ZepJSValueToInt32(cx, args[index], offset);
    return true;
}

// Sets a breakpoint that evaluates the last argument as script. The debugger script moves the
// offset to the first breakpoint position at or after it, or else to the last one: with positions
// 0, 4 and 9, offset 5 traps at 9 and so does 20. A trap already there is replaced. The result is
// false when no script or position is found.
bool Trap(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    // Tested first because argc - 1 serves as an index below. Returning false with no exception
    // pending ends the calling script in a way it cannot catch.
    if (argc == 0) {
        if (context)
            context->ReportUncatchableError(ZFString("No arguments passed. Expected 2."));
        return false;
    }
    JS::RootedString text(cx, JS::ToString(cx, args[argc - 1]));
    if (!text)
        return false;
    JS::RootedValue fn(cx);
    int32_t offset;
    if (!ReadTrapArgs(cx, args, argc - 1, &fn, offset))
        return false;
    JS::RootedValueArray<3> callArgs(cx);
    callArgs[0].set(fn);
    callArgs[1].setInt32(offset);
    callArgs[2].setString(text);
    return CallDebugger(cx, "setTrap", callArgs, args.rval());
}

// Resolves function and offset by the same rules as Trap, so the values given to _trap find the
// same breakpoint again. There is no text here, hence argc as the limit. The result is true even
// when no trap was there.
bool Untrap(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedValue fn(cx);
    int32_t offset;
    if (!ReadTrapArgs(cx, args, argc, &fn, offset))
        return false;
    JS::RootedValueArray<2> callArgs(cx);
    callArgs[0].set(fn);
    callArgs[1].setInt32(offset);
    JS::RootedValue ignored(cx);
    if (!CallDebugger(cx, "clearTrap", callArgs, &ignored))
        return false;
    args.rval().setBoolean(true);
    return true;
}

} // namespace

bool ZepJSDefineDebugFunctions(JSContext* cx, JS::HandleObject global) {
    return JS_DefineFunction(cx, global, "_trap", Trap, 3, 0) &&
           JS_DefineFunction(cx, global, "_untrap", Untrap, 2, 0);
}

void ZepJSSetThrowTrace(ZepJSContext* context, bool on) {
    JSContext* cx = context->GetContext();
    // Without this test, switching the trace off would build the whole debugger global just to
    // find nothing to stop.
    if (!on && States().find(context) == States().end())
        return;
    JS::RootedValueArray<1> callArgs(cx);
    callArgs[0].setBoolean(on);
    JS::RootedValue ignored(cx);
    if (!CallDebugger(cx, "setTrace", callArgs, &ignored))
        context->ReportPendingException();
}

void ZepJSShutDownDebugger(ZepJSContext* context) {
    auto it = States().find(context);
    if (it == States().end())
        return;
    JSContext* cx = context->GetContext();
    if (it->second.global) {
        JS::RootedObject global(cx, *it->second.global);
        JSAutoRealm realm(cx, global);
        // Drop every breakpoint and hook before the globals go away.
        static const char text[] = "dbg.onExceptionUnwind = undefined; dbg.removeAllDebuggees();";
        JS::CompileOptions compile(cx);
        JS::SourceText<mozilla::Utf8Unit> source;
        JS::RootedValue ignored(cx);
        if (!source.init(cx, text, sizeof text - 1, JS::SourceOwnership::Borrowed) ||
            !JS::Evaluate(cx, compile, source, &ignored))
            ZepJSClearException(cx, "the debugger global is being torn down: no script is left "
                                    "to see the error");
    }
    // Erased even when the script above failed. This takes the root off the engine's lists before
    // the context ends, and a later context at the same address starts without an old entry.
    States().erase(it);
}
