// Reads and writes a table-defined property of a script object ten million
// times from a script, against a plain JavaScript object property and an empty
// loop in the same run: a stored row (its value kept in the object), a
// computed row (its value in the engine object), a row whose setter does
// nothing (what the engine's call from compiled code costs by itself), and
// the former scheme of rows (generic accessor functions and a value store
// outside the object), rebuilt here for comparison. The last cases split
// reads from writes.
//
// The figures are meant to hold on a busy machine: times are this thread's
// processor time; each case's function is compiled before it is timed (on
// this thread, so that no timed call waits for a delayed compilation); the
// cases of a round take turns in short blocks, so that each meets the same
// load; and a case's ratio is taken to the plain property of the same round,
// then its median over the rounds printed with min and max. Collections
// during the timed calls are counted (the loops allocate nothing).
//
// Arguments: the number of rounds, and a text that keeps only the cases whose
// label holds it (with the plain property). The context is set up as in a
// widget process (no fence after calls from compiled code into natives), like
// for like with what widgets get; --engine-process measures the engine
// process's set-up instead.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include <jsfriendapi.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>

#include "ZepJSArgs.h"
#include "ZepJSClass.h"
#include "ZepJSContext.h"
#include "ZepJSNullHost.h"

namespace {

// A class whose "level" row lives in its engine object and whose "note" row
// is a stored value.
class Meter final : public ZepJSClass<Meter> {
public:
    enum MeterId : int8_t { kMeterIdLevel = 2, kMeterIdNote = 3, kMeterIdFloor = 4 };
    static constexpr int kMaxRowId = kMeterIdFloor;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];
    Meter(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    ZFString GetClassName() override { return ZFString("Meter"); }
    ZFString MakeDefaultName() override { return ZFString("meter"); }
    bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override {
        if (id.isInt() && id.toInt() == kMeterIdLevel) {
            vp.setInt32(level);
            return true;
        }
        return ZepJSObject::GetProperty(id, vp);
    }
    bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override {
        if (id.isInt() && id.toInt() == kMeterIdLevel)
            return ZepJSValueToInt32(GetContext(), vp, level);
        return ZepJSObject::SetProperty(id, vp);
    }
    int32_t level = 0;
};

const JSClass Meter::kClass = ZepJSClass<Meter>::ClassRecord("Meter");
const ZepJSPropDef Meter::kTable[] = {
    {"level", kZepJSInteger,
     ZepJSPropCode(kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent, kMeterIdLevel)},
    {"note", kZepJSInteger, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, kMeterIdNote)},
    {nullptr, 0, 0},
};

// The engine's own cost of a row write from compiled code: the "floor" row
// of Meter reads its slot as a stored row does, and its setter does nothing.
bool FloorSet(JSContext*, JS::HandleObject, void*, JSJitSetterCallArgs) {
    return true;
}

bool DefineFloorRow(JSContext* cx) {
    JS::RootedObject proto(cx, Meter::GetPrototype(cx));
    if (!proto)
        return false;
    ZepJSRowOps ops = ZepJSVirtualRowOps(Meter::kMeterIdFloor);
    ops.set = FloorSet;
    static const char kKey = 0;
    return ZepJSDefineRow(cx, proto, &Meter::kClass, &kKey, "floor", Meter::kMeterIdFloor,
                          ZepJSRowKind::kStored, false, JSPROP_ENUMERATE | JSPROP_PERMANENT, ops);
}

// The former scheme: accessor functions with the row id in a reserved slot of
// the function, called through the engine's generic native call; the wrapper
// found from the object; a rooted id and virtual property operations; the
// value kept in a traced store outside the object and written back on reads.
class Classic {
public:
    virtual ~Classic() = default;
    virtual bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
        if (id.isInt() && id.toInt() == 2)
            vp.setInt32(level);
        return true;
    }
    virtual bool SetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
        if (id.isInt() && id.toInt() == 2)
            return ZepJSValueToInt32(cx, vp, level);
        return true;
    }
    int32_t level = 0;
    std::vector<JS::Heap<JS::Value>> store = std::vector<JS::Heap<JS::Value>>(4);
};

void ClassicTrace(JSTracer* trc, JSObject* obj) {
    if (auto* self = JS::GetMaybePtrFromReservedSlot<Classic>(obj, 0))
        for (auto& v : self->store)
            JS::TraceEdge(trc, &v, "stored value");
}

const JSClassOps kClassicOps = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, ClassicTrace};
const JSClass kClassicClass = {
    "Classic",    JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
    &kClassicOps, nullptr,
    nullptr,      nullptr};

Classic* ClassicFrom(const JS::CallArgs& args) {
    if (!args.thisv().isObject() || JS::GetClass(&args.thisv().toObject()) != &kClassicClass)
        return nullptr;
    return JS::GetMaybePtrFromReservedSlot<Classic>(&args.thisv().toObject(), 0);
}

bool ClassicGetter(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    int id = js::GetFunctionNativeReserved(&args.callee(), 0).toInt32();
    args.rval().setUndefined();
    Classic* self = ClassicFrom(args);
    if (!self)
        return true;
    args.rval().set(self->store[id]);
    JS::RootedId rid(cx, JS::PropertyKey::Int(id));
    if (!self->GetProperty(rid, args.rval()))
        return false;
    self->store[id] = args.rval();
    return true;
}

bool ClassicSetter(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedValue value(cx, args.get(0));
    int id = js::GetFunctionNativeReserved(&args.callee(), 0).toInt32();
    args.rval().setUndefined();
    Classic* self = ClassicFrom(args);
    if (!self)
        return true;
    JS::RootedId rid(cx, JS::PropertyKey::Int(id));
    if (!self->SetProperty(cx, rid, &value))
        return false;
    self->store[id] = value;
    return true;
}

bool DefineClassic(JSContext* cx, JS::HandleObject global, Classic* classic) {
    JS::RootedObject obj(cx, JS_NewObject(cx, &kClassicClass));
    if (!obj)
        return false;
    JS::SetReservedSlot(obj, 0, JS::PrivateValue(classic));
    JS::RootedObject getter(
        cx, JS_GetFunctionObject(js::NewFunctionWithReserved(cx, ClassicGetter, 0, 0, "level")));
    JS::RootedObject setter(
        cx, JS_GetFunctionObject(js::NewFunctionWithReserved(cx, ClassicSetter, 1, 0, "level")));
    js::SetFunctionNativeReserved(getter, 0, JS::Int32Value(2));
    js::SetFunctionNativeReserved(setter, 0, JS::Int32Value(2));
    return JS_DefineProperty(cx, obj, "level", getter, setter,
                             JSPROP_ENUMERATE | JSPROP_PERMANENT) &&
           JS_DefineProperty(cx, global, "classic", obj, 0);
}

// The processor time of this thread, in seconds: time lost to other
// processes on a busy machine stays out of the figures.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Collections so far; the rounds count those during their timed calls.
int gCollections = 0;

void CountCollection(JSContext*, JSGCStatus status, JS::GCReason, void*) {
    if (status == JSGC_BEGIN)
        ++gCollections;
}

// Makes `body` (which reads and writes o.P from i) the loop of a fresh
// function, so that no case shares the caches of another, and runs it once
// untimed so that the timed calls run fully compiled code. The loop's bound is
// a constant, as in a script's own loops. Returns the call, or an empty text
// when the script failed.
std::string Prepare(ZepJSContext& context, const char* object, const char* body, int iterations) {
    static int functions = 0;
    std::string name = "bench" + std::to_string(++functions);
    std::string define = "var " + name + " = function(o) { var s = 0; for (var i = 0; i < " +
                         std::to_string(iterations) + "; i++) { " + body + " } return s; };";
    std::string call = name + "(" + object + ")";
    if (!context.EvaluateScript(ZFString(define.c_str()), "bench.js", 1) ||
        !context.EvaluateScript(ZFString(call.c_str()), "bench.js", 1))
        return {};
    return call;
}

// This thread's processor time for one call of a prepared function, or a
// negative time when the script failed.
double Run(ZepJSContext& context, const std::string& call) {
    JS::RootedValue result(context.GetContext());
    double start = ThreadSeconds();
    if (!context.EvaluateScript(ZFString(call.c_str()), "bench.js", 1, &result))
        return -1;
    return ThreadSeconds() - start;
}

struct Case {
    const char* label;
    const char* object;
    const char* body;
    std::string call;
    std::vector<double> times;
    std::vector<double> ratios; // to the plain property's time in the same round
};

constexpr int kIterations = 10000000;
// Each case's iterations of a round run in blocks, taking turns with the
// other cases, so that every case of a round meets the same load of the
// machine.
constexpr int kBlocks = 10;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    ZepJSContext::Role role = ZepJSContext::Role::kWidgetProcess;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--engine-process")
            role = ZepJSContext::Role::kEngineProcess;
        else
            args.push_back(argv[i]);
    }
    argc = int(args.size());
    argv = args.data();
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    ZepJSNullHost host(stderr);
    // Before the context: the context's last collection still traces it.
    Classic classic;
    ZepJSContext context(&host, role);
    ZRK::SmartPtr<ZFLogger> logger = ZFLogger::Make();
    logger->fLevel = 1;
    context.SetLogger(logger);
    JSContext* cx = context.GetContext();
    ZRK::SmartPtr<Meter> meter = Meter::Make(cx);
    {
        JS::RootedObject global(cx, context.GetGlobal());
        if (!meter || !DefineFloorRow(cx) || !DefineClassic(cx, global, &classic))
            return 1;
        meter->SetName(ZFString("meter"));
        meter->PublishName();
    }
    if (!context.EvaluateScript(ZFString("var plain = {level: 0};"), "bench.js", 1))
        return 1;

    std::vector<Case> cases = {
        {"empty loop: var v = i & 255; s += v", "plain", "var v = i & 255; s += v;", {}, {}, {}},
        {"plain object property", "plain", "o.level = i & 255; s += o.level;", {}, {}, {}},
        {"stored row", "meter", "o.note = i & 255; s += o.note;", {}, {}, {}},
        {"no-op setter row (engine's floor)",
         "meter",
         "o.floor = i & 255; s += o.floor;",
         {},
         {},
         {}},
        {"computed row", "meter", "o.level = i & 255; s += o.level;", {}, {}, {}},
        {"former scheme row", "classic", "o.level = i & 255; s += o.level;", {}, {}, {}},
        {"stored read", "meter", "s += o.note;", {}, {}, {}},
        {"stored write", "meter", "o.note = i & 255;", {}, {}, {}},
        {"no-op setter write", "meter", "o.floor = i & 255;", {}, {}, {}},
        {"computed read", "meter", "s += o.level;", {}, {}, {}},
        {"plain read", "plain", "s += o.level;", {}, {}, {}},
    };
    // A second argument keeps only the cases whose label contains it.
    if (argc > 2)
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [&](const Case& c) {
                                       return std::string(c.label).find(argv[2]) ==
                                                  std::string::npos &&
                                              std::string(c.label) != "plain object property";
                                   }),
                    cases.end());
    JS_SetGCCallback(cx, CountCollection, nullptr);
    int collections = 0;
    // Compiled on this thread when warm: the timed calls never wait for a
    // compilation that a busy machine delays. The code is the same.
    JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_OFFTHREAD_COMPILATION_ENABLE, 0);
    for (int round = 0; round < rounds; ++round) {
        for (Case& c : cases) {
            c.call = Prepare(context, c.object, c.body, kIterations / kBlocks);
            if (c.call.empty())
                return 1;
            c.times.push_back(0);
        }
        int before = gCollections;
        for (int block = 0; block < kBlocks; ++block) {
            for (Case& c : cases) {
                double t = Run(context, c.call);
                if (t < 0)
                    return 1;
                c.times.back() += t;
            }
        }
        collections += gCollections - before;
        double plain = 0;
        for (Case& c : cases)
            if (std::string(c.label) == "plain object property")
                plain = c.times.back();
        for (Case& c : cases)
            c.ratios.push_back(c.times.back() / plain);
    }
    printf("Set-up of %s process: calls from compiled code into natives %s; each case's "
           "function compiled before it is timed\n",
           role == ZepJSContext::Role::kWidgetProcess ? "a widget" : "the engine",
           ZepJSContext::FencesCallsIntoNatives() ? "fenced" : "not fenced");
    printf("%d rounds of 10,000,000 iterations per case, in %d blocks taking turns with the other "
           "cases; collections during the timed calls: %d\n",
           rounds, kBlocks, collections);
    printf("ns of this thread's processor time per iteration (min / median / max over rounds); "
           "ratio to the plain property of the same round (median, min-max)\n");
    for (const Case& c : cases) {
        double lo = *std::min_element(c.times.begin(), c.times.end());
        double hi = *std::max_element(c.times.begin(), c.times.end());
        double rlo = *std::min_element(c.ratios.begin(), c.ratios.end());
        double rhi = *std::max_element(c.ratios.begin(), c.ratios.end());
        printf("  %-34s %6.2f / %6.2f / %6.2f   x%.2f (%.2f-%.2f)\n", c.label, lo * 100,
               Median(c.times) * 100, hi * 100, Median(c.ratios), rlo, rhi);
    }
    return 0;
}
