// The script class "Timer": a repeating timer on the main run loop that runs
// its onTimerFired handler. The description's timer elements and `new Timer()`
// make them; the widget program keeps one reference to each by name.
#pragma once

#include "ZFTimer.h"
#include "ZepJSClass.h"

class ZepJSTimer final : public ZepJSClass<ZepJSTimer> {
public:
    enum TimerId : int8_t {
        kTimerIdId = 2,
        kTimerIdInterval = 3,
        kTimerIdTicking = 4,
        kTimerIdOnTimerFired = 5,
    };
    static constexpr int kMaxRowId = kTimerIdOnTimerFired;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];
    static const JSFunctionSpec kMethods[];

    // The timer is made with an interval of 1 second, not started; while the
    // widget's description loads it is paused, so a description timer marked
    // ticking only starts when the program resumes its timers.
    ZepJSTimer(JSContext* cx, JS::HandleObject obj);
    ~ZepJSTimer() override;
    // `new Timer()`: a generated name, then handed to the widget program.
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    ZFString GetClassName() override { return ZFString("Timer"); }
    ZFString MakeDefaultName() override;
    void Detach() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    ZFTimer* GetTimer() const { return fTimer.get(); }
    const ZFString& GetID() const { return fID; }

private:
    static void Fired(const ZRK::SmartPtr<ZFTimer>& timer, void* refcon);
    // reset(): starts the current interval anew.
    static bool Reset(JSContext* cx, unsigned argc, JS::Value* vp);

    ZRK::SmartPtr<ZFTimer> fTimer;
    ZFString fID;
};
