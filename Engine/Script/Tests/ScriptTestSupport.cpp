#include "ScriptTestSupport.h"

#include <js/PropertyAndElement.h>

#include "ZepJSArgs.h"

const JSClass ZepJSGadget::kClass = {
    "Gadget", ZepJSObject::ClassFlags(), ZepJSObject::ClassOps(), nullptr, nullptr, nullptr};

// size (read-write, served by the engine object), label (read-write, stored),
// count (read-only), dimension (alias of size), color (description only) and
// onPoke (handler).
const ZepJSPropDef ZepJSGadget::kTable[] = {
    {"size", kZepJSInteger, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, 2)},
    {"label", kZepJSString, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, 3)},
    {"count", kZepJSScriptOnly,
     ZepJSPropCode(0, kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent, 4)},
    {"dimension", kZepJSInteger,
     ZepJSPropCode(kZepJSAliasFlag, kZepJSEnumerate | kZepJSPermanent, 2)},
    {"color", kZepJSString, 0},
    {"onPoke", kZepJSHandler, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, 5)},
    {nullptr, 0, 0},
};

int ZepJSGadget::sLive = 0;

ZepJSGadget::ZepJSGadget(JSContext* cx, JS::HandleObject obj) : ZepJSObject(cx, obj) {
    ++sLive;
    DefineProperties(kTable);
}

ZepJSGadget::~ZepJSGadget() {
    --sLive;
}

ZFString ZepJSGadget::MakeDefaultName() {
    static int counter = 0;
    ZFString name;
    name.format("gadget%03d", ++counter);
    return name;
}

ZRK::SmartPtr<ZepJSGadget> ZepJSGadget::Make(JSContext* cx) {
    JS::RootedObject obj(cx, JS_NewObject(cx, &kClass));
    if (!obj)
        return nullptr;
    return ZRK::SmartPtr<ZepJSGadget>(new ZepJSGadget(cx, obj));
}

namespace {
bool Construct(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZRK::SmartPtr<ZepJSGadget> gadget = ZepJSGadget::Make(cx);
    if (!gadget)
        return false;
    gadget->SetDefaultName();
    args.rval().setObject(*gadget->GetScriptObject());
    return true;
}
} // namespace

bool ZepJSGadget::InitClass(JSContext* cx, JS::HandleObject global) {
    return JS_DefineFunction(cx, global, "Gadget", Construct, 0, JSFUN_CONSTRUCTOR);
}

bool ZepJSGadget::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        switch (id.toInt()) {
        case 2:
            vp.setInt32(model.size);
            return true;
        case 4:
            vp.setInt32(++model.getCalls);
            return true;
        }
    }
    return ZepJSObject::GetProperty(id, vp);
}

bool ZepJSGadget::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && id.toInt() == 2) {
        int32_t size;
        if (!ZepJSValueToInt32(GetContext(), vp, size))
            return false;
        model.size = size;
        return true;
    }
    return ZepJSObject::SetProperty(id, vp);
}

void ScriptTest::SetUp() {
    context = std::make_unique<ZepJSContext>(&host);
    logger = new RecordingLogger;
    context->SetLogger(ZRK::SmartPtr<ZFLogger>(logger));
    cx = context->GetContext();
    JS::RootedObject global(cx, context->GetGlobal());
    ASSERT_TRUE(ZepJSGadget::InitClass(cx, global));
}

void ScriptTest::TearDown() {
    context.reset();
    logger = nullptr;
}

bool ScriptTest::Eval(const char* text, const char* file, unsigned line) {
    return context->EvaluateScript(ZFString(text), file, line);
}

std::string ScriptTest::EvalToString(const char* text) {
    JS::RootedValue v(cx);
    if (!context->EvaluateScript(ZFString(text), "test.js", 1, &v))
        return "<error>";
    return ZepJSValueToString(cx, v).c_str();
}

std::vector<std::string> ScriptTest::ErrorTexts() const {
    std::vector<std::string> texts;
    for (const LogEntry& e : logger->entries)
        if (e.kind == "error")
            texts.push_back(e.text);
    return texts;
}

ZRK::SmartPtr<ZepJSGadget> ScriptTest::PublishedGadget(const char* name) {
    ZRK::SmartPtr<ZepJSGadget> gadget = ZepJSGadget::Make(cx);
    gadget->SetName(ZFString(name));
    gadget->PublishName();
    return gadget;
}
