// Reads and writes a table-defined property of a script object ten million
// times from a script, against a plain JavaScript object property and an empty
// loop in the same run: a stored row (its value kept in the object), a
// computed row (its value in the engine object), and the former scheme of
// rows (generic accessor functions and a value store outside the object),
// rebuilt here for comparison. Each case runs several times, interleaved;
// min, median and max are printed, with each case's ratio to the plain
// property (the plain figure is mostly the loop's own cost). The last cases
// split reads from writes. Arguments: the number of rounds, and a text that
// keeps only the cases whose label holds it (with the plain property).
// The context is set up as in a widget process (no fence after calls from
// compiled code into natives); --engine-process measures the engine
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
    enum MeterId : int8_t { kMeterIdLevel = 2, kMeterIdNote = 3 };
    static constexpr int kMaxRowId = kMeterIdNote;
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

// Runs `body` (which reads and writes o.P from i) in a loop of its own, as a
// fresh function so that no case shares the caches of another.
double Run(ZepJSContext& context, const char* object, const char* body) {
    std::string script = std::string("(function(o) { var s = 0; for (var i = 0; i < 10000000; "
                                     "i++) { ") +
                         body + " } return s; })(" + object + ")";
    double start = ThreadSeconds();
    JS::RootedValue result(context.GetContext());
    if (!context.EvaluateScript(ZFString(script.c_str()), "bench.js", 1, &result))
        return -1;
    return ThreadSeconds() - start;
}

struct Case {
    const char* label;
    const char* object;
    const char* body;
    std::vector<double> times;
};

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
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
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
        if (!meter || !DefineClassic(cx, global, &classic))
            return 1;
        meter->SetName(ZFString("meter"));
        meter->PublishName();
    }
    if (!context.EvaluateScript(ZFString("var plain = {level: 0};"), "bench.js", 1))
        return 1;

    std::vector<Case> cases = {
        {"empty loop (v = i & 255; s += v)", "plain", "var v = i & 255; s += v;", {}},
        {"plain object property", "plain", "o.level = i & 255; s += o.level;", {}},
        {"stored row", "meter", "o.note = i & 255; s += o.note;", {}},
        {"computed row", "meter", "o.level = i & 255; s += o.level;", {}},
        {"former scheme row", "classic", "o.level = i & 255; s += o.level;", {}},
        {"stored read", "meter", "s += o.note;", {}},
        {"stored write", "meter", "o.note = i & 255;", {}},
        {"computed read", "meter", "s += o.level;", {}},
        {"plain read", "plain", "s += o.level;", {}},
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
    for (int round = 0; round < rounds; ++round) {
        for (Case& c : cases) {
            double t = Run(context, c.object, c.body);
            if (t < 0)
                return 1;
            c.times.push_back(t);
        }
    }
    double plain = 0;
    for (const Case& c : cases)
        if (std::string(c.label) == "plain object property")
            plain = Median(c.times);
    printf("Set-up of %s process: calls from compiled code into natives %s\n",
           role == ZepJSContext::Role::kWidgetProcess ? "a widget" : "the engine",
           ZepJSContext::FencesCallsIntoNatives() ? "fenced" : "not fenced");
    printf("10,000,000 iterations of one write and one read, %d rounds (min / median / max, "
           "ns of this thread's processor time per iteration; ratio of medians to the plain "
           "property)\n",
           rounds);
    for (const Case& c : cases) {
        double lo = *std::min_element(c.times.begin(), c.times.end());
        double hi = *std::max_element(c.times.begin(), c.times.end());
        double med = Median(c.times);
        printf("  %-34s %6.2f / %6.2f / %6.2f   x%.1f\n", c.label, lo * 100, med * 100, hi * 100,
               med / plain);
    }
    return 0;
}
