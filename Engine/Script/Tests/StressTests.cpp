#include "ScriptTestSupport.h"

#include <string>
#include <vector>

#include <js/Array.h>
#include <js/GCAPI.h>
#include <js/PropertyAndElement.h>
#include <js/SliceBudget.h>

#include "ZepJSArgs.h"
#include "ZepJSRows.h"

namespace {

bool ForceGC(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS_GC(cx, JS::GCReason::API);
    args.rval().setUndefined();
    return true;
}

bool CompactGC(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSGetOwnerContext(cx)->CompactGarbage();
    args.rval().setUndefined();
    return true;
}

class StressTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        JS::RootedObject global(cx, context->GetGlobal());
        ASSERT_TRUE(JS_DefineFunction(cx, global, "forceGC", ForceGC, 0, 0));
        ASSERT_TRUE(JS_DefineFunction(cx, global, "compactGC", CompactGC, 0, 0));
    }

    // Every wrapper still alive answers its own script object, and that
    // object leads back to it.
    void ExpectWrappersIntact(const std::vector<ZRK::SmartPtr<ZepJSGadget>>& held) {
        for (const auto& w : held) {
            JSObject* obj = w->GetScriptObject();
            ASSERT_NE(obj, nullptr);
            ASSERT_EQ(ZepJSObject::FromObject(obj), w.get());
        }
    }
};

TEST_F(StressTest, HundredThousandWrappersWithHandlersAcrossCollections) {
    const int before = ZepJSGadget::sLive;
    std::vector<ZRK::SmartPtr<ZepJSGadget>> held;
    ASSERT_TRUE(Eval("var kept = []; var pokes = 0;"));

    for (int round = 0; round < 10; ++round) {
        // Script-made wrappers: most become garbage at once, every 100th is kept.
        ASSERT_TRUE(Eval("for (var i = 0; i < 9000; i++) {"
                         "  var g = new Gadget();"
                         "  g.onPoke = function() { pokes++; };"
                         "  g.label = 'label' + i; g.size = i;"
                         "  if (i % 100 == 0) kept.push(g);"
                         "}"
                         "g = undefined;"
                         "forceGC();"));
        // Native-made wrappers: the creator keeps every 10th and roots its
        // script object, as the loader does while it builds an object.
        for (int i = 0; i < 1000; ++i) {
            ZRK::SmartPtr<ZepJSGadget> w = ZepJSGadget::Make(cx);
            ASSERT_TRUE(w);
            w->AddHandler(ZFString("onPoke"), ZFString("pokes++"), ZFString("stress.zep"), i);
            if (i % 10 == 0) {
                w->Root();
                held.push_back(w);
            }
        }
        if (round % 2)
            context->CompactGarbage();
        else
            context->CollectGarbage();
        ExpectWrappersIntact(held);
        ASSERT_TRUE(Eval("compactGC();"
                         "for (var k = 0; k < kept.length; k++) {"
                         "  if (kept[k].label.indexOf('label') != 0) throw 'lost label';"
                         "  kept[k].onPoke();"
                         "}"));
        ExpectWrappersIntact(held);
    }
    EXPECT_TRUE(ErrorTexts().empty());

    // Handlers of the held wrappers still run on their own script objects.
    for (size_t i = 0; i < held.size(); i += 97)
        ASSERT_TRUE(ZepJSObject::RunHandler(held[i].get(), ZFString("onPoke"), false));

    // Only the kept objects remain once the rest has been collected.
    ASSERT_TRUE(Eval("forceGC();"));
    EXPECT_EQ(ZepJSGadget::sLive - before, int(90 * 10 + held.size()));
    ASSERT_TRUE(Eval("kept = null;"));
    context->CompactGarbage();
    EXPECT_EQ(ZepJSGadget::sLive - before, int(held.size()));

    // Unrooted, the held wrappers' script objects go; the wrappers outlive
    // them as long as their creator holds them.
    for (auto& w : held) {
        EXPECT_EQ(w->GetRetainCount(), 2u);
        w->Unroot();
    }
    context->CompactGarbage();
    for (auto& w : held) {
        EXPECT_EQ(w->GetScriptObject(), nullptr);
        EXPECT_EQ(w->GetRetainCount(), 1u);
    }
    held.clear();
    context->CollectGarbage();
    EXPECT_EQ(ZepJSGadget::sLive, before);
    EXPECT_EQ(context->CountWeakObjects(), 0u);
}

// A row read that runs scripts (a handler row resolving its lazy reference
// through a global getter) may move the object it reads: the value stored
// back, and the values kept in fixed and dynamic slots, must follow it.
TEST_F(StressTest, RowValuesFollowObjectsMovedDuringAReadOfThem) {
    // Each held object is made between two groups of other objects, which
    // the read of that object drops before it collects: the held object is
    // then nearly alone in its arena, and the compacting collection moves it.
    std::vector<ZRK::SmartPtr<ZepJSGadget>> held;
    ASSERT_TRUE(Eval("var junk = [];"));
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(Eval("var group = []; junk.push(group);"
                         "for (var i = 0; i < 100; i++) group.push(new Gadget());"));
        ZRK::SmartPtr<ZepJSGadget> w = ZepJSGadget::Make(cx);
        ASSERT_TRUE(w);
        w->SetLazyReference(ZFString("onPoke"), ZFString("mover"));
        w->Root();
        held.push_back(w);
    }
    ASSERT_TRUE(Eval("junk.push([]);"));
    JS::RootedObject global(cx, context->GetGlobal());
    JS::RootedObject list(cx, JS::NewArrayObject(cx, 0));
    ASSERT_TRUE(list);
    std::vector<JSObject*> before;
    for (size_t i = 0; i < held.size(); ++i) {
        JS::RootedObject obj(cx, held[i]->GetScriptObject());
        ASSERT_TRUE(JS_DefineElement(cx, list, uint32_t(i), obj, JSPROP_ENUMERATE));
        before.push_back(obj);
    }
    ASSERT_TRUE(JS_DefineProperty(cx, global, "held", list, 0));
    ASSERT_TRUE(
        Eval("Object.defineProperty(this, 'mover', {"
             "  get: function() {"
             "    junk[cur] = junk[cur + 1] = null; compactGC();"
             "    return function() { return 'moved'; };"
             "  }"
             "});"
             "var bad = 0, cur = 0;"
             "for (var k = 0; k < held.length; k++) {"
             "  var o = held[k];"
             "  o.label = 'label' + k; o.memo = 'memo' + k; o.size = k;"
             "}"
             "for (var k = 0; k < held.length; k++) {"
             "  var o = held[k];"
             "  cur = k;"
             "  if (o.onPoke() !== 'moved') bad++;"
             "  if (o.label !== 'label' + k || o.memo !== 'memo' + k || o.size !== k) bad++;"
             "}"
             "compactGC();"
             "for (var k = 0; k < held.length; k++) {"
             "  var o = held[k];"
             "  if (o.onPoke() !== 'moved' || o.memo !== 'memo' + k) bad++;"
             "}"));
    EXPECT_EQ(EvalToString("bad"), "0");
    EXPECT_TRUE(ErrorTexts().empty());
    int moved = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        ASSERT_EQ(ZepJSObject::FromObject(held[i]->GetScriptObject()), held[i].get());
        moved += held[i]->GetScriptObject() != before[i];
        JS::RootedValue memo(cx, held[i]->GetStoredValue(ZepJSGadget::kGadgetIdMemo));
        EXPECT_EQ(ZepJSValueToString(cx, memo), ZFString(("memo" + std::to_string(i)).c_str()));
    }
    // The collections did move objects: otherwise the test proves nothing.
    EXPECT_GT(moved, int(held.size()) / 4);
    for (auto& w : held)
        w->Unroot();
}

// Values of every kind (collector things and plain values, negative doubles
// among them) written over one another in a stored row kept in a fixed slot,
// which the row's write stores with the collector's barriers when either the
// old or the new value is a collector thing. kindValue(k, i) makes the value
// of kind k for object i, new at each call; isKindValue checks one.
constexpr const char* kKindsScript =
    "var kinds = ["
    "  function(i) { return {k: i}; },"
    "  function(i) { return 'x' + i; },"
    "  function(i) { return BigInt(i) * 1000000000000000000000n; },"
    "  function(i) { return Symbol('s' + i); },"
    "  function(i) { return i + 0.5; },"
    "  function(i) { return -1.5 - i; },"
    "  function(i) { return -Infinity; },"
    "  function(i) { return -0; },"
    "  function(i) { return NaN; },"
    "  function(i) { return undefined; },"
    "  function(i) { return null; },"
    "  function(i) { return i % 2 == 0; },"
    "  function(i) { return i; },"
    "];"
    "function isKindValue(k, i, v) {"
    "  switch (k) {"
    "  case 0: return typeof v == 'object' && v !== null && v.k === i;"
    "  case 3: return typeof v == 'symbol' && v.description === 's' + i;"
    "  default: return Object.is(v, kinds[k](i));"
    "  }"
    "}"
    // Fills freed cells of every kind of thing again.
    "function churn() {"
    "  var a = [];"
    "  for (var c = 0; c < 20000; c++)"
    "    a.push({k: -1}, 'y' + c, BigInt(c) * 7000000000000000000000n, Symbol('t'));"
    "  return a.length;"
    "}";

// A new thing written over a plain value must be found by the collection of
// new things (the write's post barrier), for every pair of kinds; compacting
// collections then move what the slots hold.
TEST_F(StressTest, StoredRowsKeepEveryKindWrittenOverEveryOther) {
    ASSERT_TRUE(Eval(kKindsScript));
    ASSERT_TRUE(Eval("var n = kinds.length, gs = [];"
                     "for (var j = 0; j < n * n * 8; j++) gs.push(new Gadget());"
                     "for (var j = 0; j < gs.length; j++) gs[j].label = kinds[(j / n | 0) % n](j);"
                     "compactGC();"
                     "for (var j = 0; j < gs.length; j++) gs[j].label = kinds[j % n](j);"
                     "forceGC(); churn(); compactGC(); churn();"
                     "var bad = 0;"
                     "for (var j = 0; j < gs.length; j++)"
                     "  if (!isKindValue(j % n, j, gs[j].label)) bad++;"));
    EXPECT_EQ(EvalToString("bad"), "0");
    EXPECT_TRUE(ErrorTexts().empty());
}

// The first write of a slot of a new old object leaves out the pre-write
// barrier; a new thing written there must still be found by the collection of
// new things, for every kind, and follow compacting collections. With an
// incremental collection running, the object is made before a slice (which
// also makes the value old) and written after it, as when making a node's name
// or document object runs one.
void NoFinalize(JS::GCContext*, JSObject*) {}
const JSClassOps kOldObjectOps = {nullptr, nullptr,    nullptr, nullptr, nullptr,
                                  nullptr, NoFinalize, nullptr, nullptr, nullptr};
constexpr uint32_t kOldObjectFlags = JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE;
const JSClass kOldObjectClass = {"OldObject", kOldObjectFlags, &kOldObjectOps,
                                 nullptr,     nullptr,         nullptr};

TEST_F(StressTest, SlotsWrittenAtCreationKeepEveryKind) {
    ASSERT_TRUE(Eval(kKindsScript));
    JS::RootedValue kindsValue(cx), n(cx), isKind(cx);
    ASSERT_TRUE(context->EvaluateScript(ZFString("kinds.length"), "test.js", 1, &n));
    JS::RootedObject global(cx, context->GetGlobal());
    ASSERT_TRUE(JS_GetProperty(cx, global, "kinds", &kindsValue));
    ASSERT_TRUE(JS_GetProperty(cx, global, "isKindValue", &isKind));
    JS::RootedObject kinds(cx, &kindsValue.toObject());
    const uint32_t incrementalWas = JS_GetGCParameter(cx, JSGC_INCREMENTAL_GC_ENABLED);
    JS_SetGCParameter(cx, JSGC_INCREMENTAL_GC_ENABLED, 1);
    const int count = n.toInt32() * 64;
    for (bool collecting : {false, true}) {
        SCOPED_TRACE(collecting ? "incremental collection running" : "no collection running");
        auto slice = [&] {
            if (!collecting)
                return;
            if (JS::IsIncrementalGCInProgress(cx)) {
                JS::IncrementalGCSlice(cx, JS::GCReason::API, js::SliceBudget(js::WorkBudget(50)));
            } else {
                JS::PrepareForFullGC(cx);
                JS::StartIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API,
                                       js::SliceBudget(js::WorkBudget(50)));
            }
        };
        JS::RootedObjectVector held(cx);
        int writtenWhileCollecting = 0;
        for (int j = 0; j < count; ++j) {
            JS::RootedValue make(cx), v(cx);
            ASSERT_TRUE(JS_GetElement(cx, kinds, uint32_t(j % n.toInt32()), &make));
            JS::RootedValueArray<1> args(cx);
            args[0].setInt32(j);
            ASSERT_TRUE(JS_CallFunctionValue(cx, nullptr, make, args, &v));
            JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &kOldObjectClass, nullptr));
            ASSERT_NE(obj, nullptr);
            ASSERT_FALSE(js::gc::IsInsideNursery(obj));
            // Half of them wait for a slice between being made and written.
            if (j % 2)
                slice();
            writtenWhileCollecting += JS::IsIncrementalGCInProgress(cx);
            ZepJSInitSlot<1>(obj, v);
            ASSERT_TRUE(held.append(obj));
            if (j % 2 == 0)
                slice();
        }
        if (collecting) {
            EXPECT_GT(writtenWhileCollecting, count / 4);
        }
        if (JS::IsIncrementalGCInProgress(cx))
            JS::FinishIncrementalGC(cx, JS::GCReason::API);
        ASSERT_TRUE(Eval("churn();"));
        context->CollectGarbage();
        ASSERT_TRUE(Eval("churn();"));
        context->CompactGarbage();
        ASSERT_TRUE(Eval("churn();"));
        int bad = 0;
        for (int j = 0; j < count; ++j) {
            JS::RootedValueArray<3> args(cx);
            args[0].setInt32(j % n.toInt32());
            args[1].setInt32(j);
            args[2].set(JS::GetReservedSlot(held[j], 1));
            JS::RootedValue ok(cx);
            ASSERT_TRUE(JS_CallFunctionValue(cx, nullptr, isKind, args, &ok));
            bad += !ok.toBoolean();
        }
        EXPECT_EQ(bad, 0);
    }
    JS_SetGCParameter(cx, JSGC_INCREMENTAL_GC_ENABLED, incrementalWas);
}

} // namespace
