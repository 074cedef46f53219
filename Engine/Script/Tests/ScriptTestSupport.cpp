/*
 * Implements the Gadget wrapper class and the fixture that script tests build on. Gadget's table
 * gives each row an id; GetProperty and SetProperty answer the ids backed by the model and pass
 * the rest to the base class. The fixture makes a context over its fake host, attaches a recording
 * logger and registers Gadget, after which tests evaluate script text and look at the results, the
 * log and the host. Teardown lets go of the host's timers and windows before it destroys the
 * context.
 */
#include "ScriptTestSupport.h"

#include <js/PropertyAndElement.h>

#include "ZFWindow.h"
#include "ZepJSArgs.h"

const JSClass ZepJSGadget::kClass = ZepJSClass<ZepJSGadget>::ClassRecord("Gadget");

// size (read-write, computed from the engine object), label (read-write,
// stored), count (read-only), dimension (alias of size), color (description
// only), onPoke (handler) and memo (stored, past the fixed slots).
const ZepJSPropDef ZepJSGadget::kTable[] = {
    {"size", kZepJSInteger,
     ZepJSPropCode(kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent, kGadgetIdSize)},
    {"label", kZepJSString, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, kGadgetIdLabel)},
    {"count", kZepJSScriptOnly,
     ZepJSPropCode(0, kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent, kGadgetIdCount)},
    {"dimension", kZepJSInteger,
     ZepJSPropCode(kZepJSAliasFlag | kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent,
                   kGadgetIdSize)},
    {"color", kZepJSString, 0},
    {"onPoke", kZepJSHandler, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, kGadgetIdOnPoke)},
    {"memo", kZepJSString, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, kGadgetIdMemo)},
    {nullptr, 0, 0},
};

const JSFunctionSpec ZepJSGadget::kMethods[] = {
    JS_FN("grow", Grow, 1, 0),
    JS_FS_END,
};

int ZepJSGadget::sLive = 0;

// Paired with the destructor, so sLive tells a test how many wrappers the collector has not yet
// finalized.
ZepJSGadget::ZepJSGadget(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {
    ++sLive;
}

ZepJSGadget::~ZepJSGadget() {
    --sLive;
}

bool ZepJSGadget::Constructed(const JS::CallArgs&) {
    SetDefaultName();
    return true;
}

// The counter belongs to the process, not the context: names run gadget001, gadget002 and on,
// without starting again for the next test.
ZFString ZepJSGadget::MakeDefaultName() {
    static int counter = 0;
    ZFString name;
    name.format("gadget%03d", ++counter);
    return name;
}

bool ZepJSGadget::Grow(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSGadget* self = FromThis(cx, args);
    if (!self)
        return false;
    int32_t amount;
    // args.get(0) yields undefined when the argument is missing, so no count check is needed
    // before converting.
    if (!ZepJSValueToInt32(cx, args.get(0), amount))
        return false;
    // Changes the model directly rather than through SetProperty; the next read of size sees it,
    // since size is computed from the model. With size 5, grow(3) returns 8.
    self->model.size += amount;
    args.rval().setInt32(self->model.size);
    return true;
}

bool ZepJSGadget::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        switch (id.toInt()) {
        case kGadgetIdSize:
            vp.setInt32(model.size);
            return true;
        // Each read counts itself, giving 1, then 2, so a test can tell how often the getter
        // really ran.
        case kGadgetIdCount:
            vp.setInt32(++model.getCalls);
            return true;
        }
    }
    return ZepJSObject::GetProperty(id, vp);
}

bool ZepJSGadget::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && id.toInt() == kGadgetIdSize) {
        // Converts into a local first, so a value that fails to convert leaves the old size in
        // place.
        int32_t size;
        if (!ZepJSValueToInt32(GetContext(), vp, size))
            return false;
        model.size = size;
        return true;
    }
    return ZepJSObject::SetProperty(id, vp);
}

void ScriptTest::SetUp() {
    context = std::make_unique<ZepJSContext>(&host, role);
    // The smart pointer handed to the context shares the logger; the plain pointer is kept for
    // reading its entries.
    logger = new RecordingLogger;
    context->SetLogger(ZRK::SmartPtr<ZFLogger>(logger));
    cx = context->GetContext();
    JS::RootedObject global(cx, context->GetGlobal());
    ASSERT_TRUE(ZepJSGadget::InitClass(cx, global));
}

void ScriptTest::TearDown() {
    // These maps hold references to script wrappers, which have to be dropped while their context
    // still exists.
    host.timers.clear();
    host.windows.clear();
    context.reset();
    // Windows given back by their wrappers close between updates.
    ZFWindow::ClosePendingWindows();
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
    // The name is set before PublishName, which makes the gadget reachable under it. The returned
    // pointer holds a reference for the caller.
    ZRK::SmartPtr<ZepJSGadget> gadget = ZepJSGadget::Make(cx);
    gadget->SetName(ZFString(name));
    gadget->PublishName();
    return gadget;
}
