/*
 * Wraps a ZFTimer as a script object and runs the script's onTimerFired handler each time it
 * fires. The native timer holds a plain pointer to this object, passed at construction, and the
 * destructor stops it for that reason. A timer made by script is named first and then registered
 * with the owner, which later removes it by that name in Detach.
 */
#include "ZepJSTimer.h"

#include "ZFEvent.h"
#include "ZepJSArgs.h"
#include "ZepJSHost.h"
#include "ZepTextValues.h"

const JSClass ZepJSTimer::kClass = ZepJSClass<ZepJSTimer>::ClassRecord("Timer");

// interval and ticking report the timer's own state, which changes without a
// script write (a zero interval stops it), so they are computed on each read.
const ZepJSPropDef ZepJSTimer::kTable[] = {
    {"id", kZepJSString,
     ZepJSPropCode(kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent, kTimerIdId)},
    {"interval", kZepJSNumber,
     ZepJSPropCode(kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent, kTimerIdInterval)},
    {"ticking", kZepJSBoolean,
     ZepJSPropCode(kZepJSComputedFlag, kZepJSEnumerate | kZepJSPermanent, kTimerIdTicking)},
    {"onTimerFired", kZepJSHandler,
     ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, kTimerIdOnTimerFired)},
    {nullptr, 0, 0},
};

const JSFunctionSpec ZepJSTimer::kMethods[] = {
    JS_FN("reset", Reset, 0, 0),
    JS_FS_END,
};

ZepJSTimer::ZepJSTimer(JSContext* cx, JS::HandleObject obj)
    : ZepJSClass(cx, obj), fTimer(ZFTimer::Make(1.0, false, Fired, this)) {
    // Without an owner there is no loading to wait for, so the timer is left unpaused.
    if (GetOwner() && !GetOwner()->IsLoaded())
        fTimer->Pause();
}

ZepJSTimer::~ZepJSTimer() {
    fTimer->Stop();
}

// The name has to be set before AddTimer, since the owner files timers by name.
bool ZepJSTimer::Constructed(const JS::CallArgs&) {
    SetDefaultName();
    if (GetOwner())
        GetOwner()->AddTimer(this);
    return true;
}

// The counter is shared by all timers in the process, whichever widget they belong to: the first
// is "timer001", the next "timer002".
ZFString ZepJSTimer::MakeDefaultName() {
    static int counter = 0;
    ZFString name;
    name.format("timer%03d", ++counter);
    return name;
}

void ZepJSTimer::Detach() {
    if (GetOwner())
        GetOwner()->RemoveTimer(GetName());
}

void ZepJSTimer::Fired(const ZRK::SmartPtr<ZFTimer>&, void* refcon) {
    auto* self = static_cast<ZepJSTimer*>(refcon);
    // The handler may drop the last other reference to the timer.
    ZRK::SmartPtr<ZepJSTimer> keep = ZRK::SmartPtr<ZepJSTimer>::make_ref(self);
    // The event is set before the handler runs, so the handler sees a timer event as the current
    // one.
    if (self->GetOwner())
        self->GetOwner()->SetCurrentEvent(
            ZRK::SmartPtr<ZFEvent>(new ZFEvent(int(ZFEvent::kTimer))));
    RunHandler(self, ZFString("onTimerFired"), false);
}

bool ZepJSTimer::Reset(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZepJSTimer* self = FromThis(cx, args);
    if (!self)
        return false;
    self->fTimer->Reset();
    args.rval().setUndefined();
    return true;
}

// The handler row has no case here; it and non-integer ids go to the base class.
bool ZepJSTimer::GetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        switch (id.toInt()) {
        case kTimerIdId:
            return ZepJSSetStringResult(GetContext(), fID, vp);
        case kTimerIdInterval:
            vp.setNumber(fTimer->GetInterval());
            return true;
        case kTimerIdTicking:
            vp.setInt32(fTimer->IsRunning() ? 1 : 0);
            return true;
        }
    }
    return ZepJSObject::GetProperty(id, vp);
}

bool ZepJSTimer::SetProperty(JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt()) {
        switch (id.toInt()) {
        case kTimerIdId:
            fID = ZepJSValueToString(GetContext(), vp);
            return true;
        case kTimerIdInterval:
            fTimer->SetInterval(ZepJSValueToDouble(GetContext(), vp));
            return true;
        case kTimerIdTicking:
            // Writing "ticking" starts or stops the native timer directly, with the value parsed
            // from its text form.
            fTimer->SetRunning(ZepParseBoolString(ZepJSValueToString(GetContext(), vp)));
            return true;
        }
    }
    return ZepJSObject::SetProperty(id, vp);
}
