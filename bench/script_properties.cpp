// Reads and writes a table-defined property of a script object ten million
// times from a script, and the same on a plain JavaScript object in the same
// run, and prints both times and their ratio.
#include <chrono>
#include <cstdio>
#include <string>

#include <js/PropertyAndElement.h>

#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSObject.h"

namespace {

class Host : public ZepJSHost {
public:
    ZepJSObject* GetWidgetObject() override { return nullptr; }
    bool AllowCustomObjectAttributes() override { return false; }
    void UpdateNow(bool) override {}
    bool IsWidgetWindowDragging() override { return false; }
    void SetWidgetWindowsMovable(bool) override {}
    void UnregisterObjectName(const ZFString&) override {}
    void SetCurrentEvent(const ZRK::SmartPtr<ZFEvent>&) override {}
    void Log(const ZFString& text) override { fprintf(stderr, "%s\n", text.c_str()); }
};

// A wrapper whose "level" row lives in its engine object.
class Meter : public ZepJSObject {
public:
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];
    Meter(JSContext* cx, JS::HandleObject obj) : ZepJSObject(cx, obj) { DefineProperties(kTable); }
    ZFString GetClassName() override { return ZFString("Meter"); }
    ZFString MakeDefaultName() override { return ZFString("meter"); }
    bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override {
        if (id.isInt() && id.toInt() == 2) {
            vp.setInt32(level);
            return true;
        }
        return ZepJSObject::GetProperty(id, vp);
    }
    bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override {
        if (id.isInt() && id.toInt() == 2)
            return ZepJSValueToInt32(GetContext(), vp, level);
        return ZepJSObject::SetProperty(id, vp);
    }
    int32_t level = 0;
};

const JSClass Meter::kClass = {
    "Meter", ZepJSObject::ClassFlags(), ZepJSObject::ClassOps(), nullptr, nullptr, nullptr};
const ZepJSPropDef Meter::kTable[] = {
    {"level", kZepJSInteger, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, 2)},
    {nullptr, 0, 0},
};

double Run(ZepJSContext& context, const char* script) {
    auto start = std::chrono::steady_clock::now();
    JS::RootedValue result(context.GetContext());
    if (!context.EvaluateScript(ZFString(script), "bench.js", 1, &result))
        return -1;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

} // namespace

int main() {
    Host host;
    ZepJSContext context(&host);
    ZRK::SmartPtr<ZFLogger> logger = ZFLogger::Make();
    logger->fLevel = 1;
    context.SetLogger(logger);
    JSContext* cx = context.GetContext();
    {
        JS::RootedObject obj(cx, JS_NewObject(cx, &Meter::kClass));
        ZRK::SmartPtr<Meter> meter(new Meter(cx, obj));
        meter->SetName(ZFString("meter"));
        meter->PublishName();
    }
    const char* typed = "var s = 0; for (var i = 0; i < 10000000; i++) { meter.level = i & 255; "
                        "s += meter.level; } s";
    const char* plain = "var p = {level: 0}; var t = 0; for (var j = 0; j < 10000000; j++) { "
                        "p.level = j & 255; t += p.level; } t";
    Run(context, "var w = {level: 0}; for (var k = 0; k < 100000; k++) { meter.level = k & 1; "
                 "w.level = meter.level; }");
    double tTyped = Run(context, typed);
    double tPlain = Run(context, plain);
    if (tTyped < 0 || tPlain < 0)
        return 1;
    printf("table-defined property: %.3f s for 10,000,000 reads and writes (%.1f ns each)\n",
           tTyped, tTyped * 1e9 / 2e7);
    printf("plain object property:  %.3f s for 10,000,000 reads and writes (%.1f ns each)\n",
           tPlain, tPlain * 1e9 / 2e7);
    printf("ratio (table-defined / plain): %.1f\n", tTyped / tPlain);
    return 0;
}
