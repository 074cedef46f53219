#include "ScriptTestSupport.h"

#include <js/GCAPI.h>
#include <js/PropertyAndElement.h>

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

} // namespace
