/*
 * Lets scripts animate interface elements and run timed callbacks through a global animator
 * object. A constructor checks its arguments, builds a native animation and hands it to Adopt,
 * which ties the two together: the script object keeps the animation, and the animation holds a
 * plain back pointer that is cleared when the script object goes. start and runUntilDone collect
 * animations and pass them to ZFAnimator. Target animations read their starting value in Begin and
 * move it on in Step, which returns false at the end; a custom one calls the script's onUpdate
 * instead.
 */
#include "ZepJSAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <js/Array.h>
#include <js/PropertyAndElement.h>

#include "ZFAnimator.h"
#include "ZFLogger.h"
#include "ZFViewHost.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSHost.h"
#include "ZepJSView.h"

namespace {

constexpr int32_t kDefaultEase = ZFAnimation::kEaseOut;

// The animation clock of a step: elapsed milliseconds since the first step,
// 0 while the clock is behind, at most the duration.
double Elapsed(uint64_t start, int32_t duration) {
    // The unsigned difference is read as signed, so a clock behind the start gives a small
    // negative number and not a huge one: start 5000 and now 4990 give -10, which becomes 0. A
    // negative duration caps the result at 0.
    auto elapsed = static_cast<int64_t>(ZFAnimation::Now() - start);
    if (elapsed < 0)
        elapsed = 0;
    return static_cast<double>(std::min<int64_t>(elapsed, std::max(duration, 0)));
}

// Drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. NaN gives 0 and values beyond the
// int32 range stop at its ends, because casting either one directly is undefined behaviour.
int32_t Truncate(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// A number argument: a value that is not a number counts as 0.
double NumberOf(JSContext* cx, JS::HandleValue v) {
    double d = 0;
    ZepJSValueToNumber(cx, v, d);
    // Converting an object can run script, which may throw. The exception is cleared so that the
    // caller can go on with 0; left pending, it would surface at a later, unrelated call.
    if (JS_IsExceptionPending(cx))
        ZepJSClearException(cx, "a value that is not a number counts as 0");
    return std::isnan(d) ? 0 : d;
}

bool Throw(JSContext* cx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer, so a message longer than 511 bytes is cut. Callers return the
// result straight to the engine as their own.
bool Throw(JSContext* cx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[512];
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return ZepJSThrowString(cx, ZFString(buffer));
}

// The ease argument: an integer value from 0 to 4; absent or undefined gives
// the default.
bool EaseArg(const JS::CallArgs& args, unsigned index, int32_t& ease) {
    ease = kDefaultEase;
    if (args.length() <= index || args[index].isUndefined())
        return true;
    JS::HandleValue v = args[index];
    // Only real numbers are taken: a string such as "2", a boolean or null becomes -1 and is
    // refused. The negated test below also refuses NaN, for which d >= 0 is false.
    double d = v.isInt32() ? v.toInt32() : v.isDouble() ? v.toDouble() : -1;
    if (!(d >= 0 && d <= 4 && d == std::floor(d)))
        return false;
    ease = static_cast<int32_t>(d);
    return true;
}

// The done (or update) argument: anything that converts to an object.
bool FunctionArg(const JS::CallArgs& args, unsigned index, bool& present) {
    // An absent argument is accepted with present false, while an explicit null or undefined is
    // refused. A number or string passes here; Adopt then stores null for a done value that is not
    // an object.
    present = args.length() > index;
    return !present || !args[index].isNullOrUndefined();
}

// Gives the native element behind a script value if its class name is in the null-ended list,
// otherwise null. The names are compared exactly, including case.
ZepJSUIObject* ElementOf(JS::HandleValue v, const char* const* classes) {
    if (!v.isObject())
        return nullptr;
    auto* element = dynamic_cast<ZepJSUIObject*>(ZepJSObject::FromObject(&v.toObject()));
    if (!element)
        return nullptr;
    ZFString name = element->GetClassName();
    for (const char* const* c = classes; *c; ++c)
        if (name == ZFString(*c))
            return element;
    return nullptr;
}

// MoveAnimation uses this list too. The lists differ on purpose of use: ScrollBar and Canvas can
// be faded, moved and rotated but not resized, while TextArea and Window cannot be rotated.
const char* const kFadeClasses[] = {"Image",  "Text",      "TextArea", "Frame",
                                    "Window", "ScrollBar", "Canvas",   nullptr};
const char* const kRotateClasses[] = {"Image", "Text", "Frame", "ScrollBar", "Canvas", nullptr};
const char* const kResizeClasses[] = {"Image", "Text", "TextArea", "Frame", "Window", nullptr};

ZFLogger* LoggerOf(JSContext* cx) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    return context ? context->GetLogger() : nullptr;
}

} // namespace

// Native animations ------------------------------------------------------------------

JSObject* ZepJSAnimation::GetScriptObject() const {
    return fWrapper ? fWrapper->GetScriptObject() : nullptr;
}

// Looks the callback up by name on the script object at each call and reports an exception to the
// context, so a failing callback does not leave one pending for the caller. False means that
// nothing was called or that the call threw; result holds a return value only after true.
bool ZepJSAnimation::CallFunction(const char* name, JS::MutableHandleValue result) {
    JSObject* raw = GetScriptObject();
    if (!raw || !fContext)
        return false;
    JSContext* cx = fContext->GetContext();
    JS::RootedObject obj(cx, raw);
    JS::RootedValue fun(cx);
    if (!JS_GetProperty(cx, obj, name, &fun) || !fun.isObject()) {
        // A getter that throws ends this entry as a throwing function would.
        fContext->ReportPendingException();
        return false;
    }
    // The call may collect this animation's script object.
    auto hold = ZRK::SmartPtr<ZepJSAnimation>::make_ref(this);
    if (!JS_CallFunctionValue(cx, obj, fun, JS::HandleValueArray::empty(), result)) {
        fContext->ReportPendingException();
        return false;
    }
    return true;
}

// Calls onDone only if a done function was given and the script object still exists. The return
// value of onDone is ignored.
void ZepJSAnimation::Finished() {
    if (!fWrapper || !fHasDone || !fContext)
        return;
    bool version4 = false;
    if (ZepJSHost* host = fContext->GetOwner())
        version4 = (host->GetCompatibilityFlags() & kCompatVersion4) != 0;
    // An animation that never went through Added, which is what marks it as started with start,
    // reports its end only to hosts with the version 4 compatibility flag.
    if (!fStartedWithStart && !version4)
        return;
    JS::RootedValue ignored(fContext->GetContext());
    CallFunction("onDone", &ignored);
}

namespace {

// animator.runningAnimations, made when absent; false when there is no animator.
bool RunningArray(JSContext* cx, JS::MutableHandleObject array, bool create) {
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    JS::RootedValue animator(cx);
    if (!global || !JS_GetProperty(cx, global, "animator", &animator) || !animator.isObject())
        return false;
    JS::RootedObject animatorObj(cx, &animator.toObject());
    JS::RootedValue v(cx);
    if (!JS_GetProperty(cx, animatorObj, "runningAnimations", &v))
        return false;
    if (v.isObject()) {
        array.set(&v.toObject());
        return true;
    }
    if (!create)
        return false;
    array.set(JS::NewArrayObject(cx, 0));
    if (!array)
        return false;
    JS::RootedValue arrayValue(cx, JS::ObjectValue(*array));
    // With no attribute flags the property stays out of enumeration, but scripts can replace or
    // delete it. Callers therefore look it up afresh each time and cope with its absence.
    return JS_DefineProperty(cx, animatorObj, "runningAnimations", arrayValue, 0);
}

} // namespace

void ZepJSAnimation::Added() {
    // Set before any early return, because Finished depends on it even when the animation cannot
    // be listed.
    fStartedWithStart = true;
    JSObject* raw = GetScriptObject();
    if (!raw || !fContext)
        return;
    JSContext* cx = fContext->GetContext();
    // Rooted before the array may be made: a collection then may move it.
    JS::RootedValue item(cx, JS::ObjectValue(*raw));
    JS::RootedObject array(cx);
    if (!RunningArray(cx, &array, true)) {
        ZepJSClearException(cx, "the animation runs without being listed in animator.running");
        return;
    }
    uint32_t length = 0;
    // Storing at index length appends the item and makes the array one longer.
    if (!JS::GetArrayLength(cx, array, &length) || !JS_SetElement(cx, array, length, item))
        ZepJSClearException(cx, "the animation runs without being listed in animator.running");
}

void ZepJSAnimation::Removed() {
    JSObject* raw = GetScriptObject();
    if (!raw || !fContext)
        return;
    JSContext* cx = fContext->GetContext();
    JS::RootedObject self(cx, raw);
    JS::RootedObject array(cx);
    // create is false here: taking an entry out of a missing list must not make a new one.
    if (!RunningArray(cx, &array, false)) {
        ZepJSClearException(cx, "the animation stays listed in animator.running, as when the "
                                "list is gone");
        return;
    }
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length)) {
        ZepJSClearException(cx, "the animation stays listed in animator.running, as when the "
                                "list is gone");
        return;
    }
    JS::RootedValue item(cx);
    // Takes out the first match only. With [a, b, c] and b to go, c is copied from index 2 to
    // index 1 and the length becomes 2, which drops the old last slot.
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, array, i, &item))
            break;
        if (!item.isObject() || &item.toObject() != self)
            continue;
        // The later entries move down by one.
        for (uint32_t j = i + 1; j < length; ++j) {
            if (!JS_GetElement(cx, array, j, &item) || !JS_SetElement(cx, array, j - 1, item))
                break;
        }
        JS::SetArrayLength(cx, array, length - 1);
        break;
    }
    // The loops leave by break when an element cannot be read or written, so an exception from any
    // of those steps may still be pending at this point.
    ZepJSClearException(cx, "a step of taking the animation out of animator.running failed: the "
                            "list keeps what is left");
}

// The target is retained for the animation's whole life, so Begin and Step can use fTarget without
// a null check even after the script has let go of the element.
ZepJSTargetAnimation::ZepJSTargetAnimation(ZepJSContext* context, ZepJSUIObject* target,
                                           int32_t duration, int32_t ease)
    : ZepJSAnimation(context), fTarget(ZRK::SmartPtr<ZepJSUIObject>::make_ref(target)),
      fDuration(duration), fEase(ease) {}

// Gives the elapsed share of the duration, from 0 to 1, and sets ended by the clock. With start
// 5000 and duration 1000, a step at 5250 gives 0.25, and one at 6000 or later sets ended. A
// duration of 0 or less gives 1 at once, which also avoids a division by zero.
float ZepJSTargetAnimation::Progress(bool& ended) const {
    uint64_t start = GetStartTime();
    ended = ZFAnimation::Now() >= start + static_cast<uint64_t>(std::max(fDuration, 0));
    if (fDuration <= 0)
        return 1.0f;
    return static_cast<float>(Elapsed(start, fDuration)) / static_cast<float>(fDuration);
}

ZepJSFadeAnimation::ZepJSFadeAnimation(ZepJSContext* context, ZepJSUIObject* target, int32_t to,
                                       int32_t duration, int32_t ease)
    : ZepJSTargetAnimation(context, target, duration, ease), fTo(to) {}

// The starting opacity is read here and not in the constructor, so a change made between building
// and starting the animation counts.
void ZepJSFadeAnimation::Begin() {
    fFrom = fTarget->GetOpacity();
}

bool ZepJSFadeAnimation::Step() {
    bool ended = false;
    float t = Progress(ended);
    if (ended) {
        // The last step sets the requested value itself and not an eased one, so rounding cannot
        // leave the element slightly off.
        fTarget->SetOpacity(fTo);
        return false;
    }
    // Opacity is a whole number: an eased 191.25 is set as 191.
    fTarget->SetOpacity(Truncate(Ease(fFrom, fTo, t, fEase)));
    return true;
}

ZepJSMoveAnimation::ZepJSMoveAnimation(ZepJSContext* context, ZepJSUIObject* target, float x,
                                       float y, int32_t duration, int32_t ease)
    : ZepJSTargetAnimation(context, target, duration, ease), fTo(x, y) {}

void ZepJSMoveAnimation::Begin() {
    fFrom = ZFPoint(static_cast<float>(fTarget->GetHOffset()),
                    static_cast<float>(fTarget->GetVOffset()));
}

// Eases both coordinates with the same progress. The last step uses fTo directly, so the element
// lands on the requested point whatever the ease curve gives.
bool ZepJSMoveAnimation::Step() {
    bool ended = false;
    float t = Progress(ended);
    ZFPoint p = ended ? fTo : EasePoint(fFrom, fTo, t, fEase);
    fTarget->SetHOffset(Truncate(p.x));
    fTarget->SetVOffset(Truncate(p.y));
    return !ended;
}

// The base constructor has already set fTarget when fFrom is initialised, which CurrentRotation
// needs. Begin reads the rotation again, so this first value only stands until then.
ZepJSRotateAnimation::ZepJSRotateAnimation(ZepJSContext* context, ZepJSUIObject* target, float to,
                                           int32_t duration, int32_t ease)
    : ZepJSTargetAnimation(context, target, duration, ease), fFrom(CurrentRotation()), fTo(to) {}

// An element that is not a view, or has no native view at the moment, counts as rotation 0.
float ZepJSRotateAnimation::CurrentRotation() const {
    auto* view = dynamic_cast<ZepJSView*>(fTarget.get());
    return view && view->GetView() ? view->GetView()->GetRotation() : 0;
}

void ZepJSRotateAnimation::Begin() {
    fFrom = CurrentRotation();
}

bool ZepJSRotateAnimation::Step() {
    auto* view = dynamic_cast<ZepJSView*>(fTarget.get());
    // The native view is looked up on each step because it can be absent; without one there is
    // nothing to turn, and the animation ends.
    if (!view || !view->GetView())
        return false;
    bool ended = false;
    float t = Progress(ended);
    // Rotation keeps its fraction, unlike opacity, position and size, which are truncated.
    view->GetView()->SetRotation(ended ? fTo : static_cast<float>(Ease(fFrom, fTo, t, fEase)));
    return !ended;
}

ZepJSResizeAnimation::ZepJSResizeAnimation(ZepJSContext* context, ZepJSUIObject* target,
                                           int32_t width, int32_t height, int32_t duration,
                                           int32_t ease)
    : ZepJSTargetAnimation(context, target, duration, ease),
      fFrom(static_cast<float>(target->GetWidth()), static_cast<float>(target->GetHeight())),
      fTo(static_cast<float>(width), static_cast<float>(height)) {}

// Replaces the size taken in the constructor, so the animation starts from the size the element
// has when it begins.
void ZepJSResizeAnimation::Begin() {
    fFrom =
        ZFSize(static_cast<float>(fTarget->GetWidth()), static_cast<float>(fTarget->GetHeight()));
}

bool ZepJSResizeAnimation::Step() {
    bool ended = false;
    float t = Progress(ended);
    ZFSize size = EaseSize(fFrom, fTo, t, fEase);
    fTarget->SetWidth(Truncate(size.width));
    fTarget->SetHeight(Truncate(size.height));
    // The eased size has already been set by now; the exact target size is set over it so that the
    // result does not depend on the curve or on rounding.
    if (ended) {
        fTarget->SetWidth(Truncate(fTo.width));
        fTarget->SetHeight(Truncate(fTo.height));
        return false;
    }
    return true;
}

void ZepJSCustomAnimation::Added() {
    // Taken before the base class lists the animation. This is the clock value that scripts read
    // as startTime.
    fStartClock = Now();
    ZepJSAnimation::Added();
}

bool ZepJSCustomAnimation::Step() {
    JSObject* raw = GetScriptObject();
    if (!raw || !fContext)
        return false;
    JSContext* cx = fContext->GetContext();
    JS::RootedValue result(cx);
    // A missing onUpdate, or one that throws, ends the animation. The callback gets no arguments,
    // so a script works out its progress from startTime and animator.milliseconds.
    if (!CallFunction("onUpdate", &result))
        return false;
    // Only the boolean true goes on.
    return result.isBoolean() && result.toBoolean();
}

bool ZepJSCustomAnimation::SetProperty(int id, JS::HandleValue v) {
    // The assigned value is truncated like the constructor's, so 40.9 becomes 40. Other ids are
    // ignored and still report success.
    if (id == kIntervalId && fContext)
        fInterval = Truncate(NumberOf(fContext->GetContext(), v));
    return true;
}

bool ZepJSCustomAnimation::GetProperty(int id, JS::MutableHandleValue vp) {
    if (id == kIntervalId)
        vp.setInt32(fInterval);
    else if (id == kStartTimeId)
        vp.setNumber(static_cast<double>(fStartClock));
    return true;
}

// Script objects ---------------------------------------------------------------------

ZepJSAnimationObject::~ZepJSAnimationObject() {
    // Clears the back pointer only while it still points here, so another wrapper's link, or one
    // that Finalizing has already cut, is left alone.
    if (fAnimation && fAnimation->GetWrapper() == this)
        fAnimation->SetWrapper(nullptr);
}

void ZepJSAnimationObject::Finalizing() {
    if (!fAnimation)
        return;
    // No later onDone; a running animation stops at the animator's next pass.
    fAnimation->SetWrapper(nullptr);
    // An animation that was built but never started is not known to an animator, so there is
    // nothing to stop.
    if (fAnimation->GetAnimator() || fAnimation->IsStarted())
        fAnimation->Kill();
}

// Gives null for primitives, for objects of other classes and for a wrapper that has no animation
// yet. CollectAnimations relies on this to sort out bad arguments and array items.
ZepJSAnimation* ZepJSAnimationObject::AnimationOf(JSContext*, JS::HandleValue v) {
    if (!v.isObject())
        return nullptr;
    auto* wrapper = dynamic_cast<ZepJSAnimationObject*>(ZepJSBase::FromObject(&v.toObject()));
    return wrapper ? wrapper->GetAnimation() : nullptr;
}

bool ZepJSAnimationObject::RowGet(int id, JS::MutableHandleValue vp) {
    // Without an animation a read leaves the value as it was and still succeeds, so property
    // access does not throw.
    return fAnimation ? fAnimation->GetProperty(id, vp) : true;
}

bool ZepJSAnimationObject::RowSet(int id, JS::MutableHandleValue vp) {
    return fAnimation ? fAnimation->SetProperty(id, vp) : true;
}

// Ties the new animation to this script object in both directions, then stores the callback and
// the element as properties. The properties keep both reachable for the garbage collector as long
// as the script object lives, and being read-only and permanent they cannot be swapped by a
// script. False means an exception from the engine.
bool ZepJSAnimationObject::Adopt(const ZRK::SmartPtr<ZepJSAnimation>& animation,
                                 JS::HandleValue done, JS::HandleValue owner) {
    JSContext* cx = GetContext();
    fAnimation = animation;
    fAnimation->SetWrapper(this);
    fAnimation->SetHasDone(done.isObject());
    JS::RootedObject obj(cx, GetScriptObject());
    // onDone is defined even without a done function, as null, so scripts can read it and cannot
    // add one later.
    JS::RootedValue doneValue(cx, done.isObject() ? done : JS::NullValue());
    if (!JS_DefineProperty(cx, obj, "onDone", doneValue, JSPROP_READONLY | JSPROP_PERMANENT))
        return false;
    // Custom animations pass undefined, having no target element, and so get no owner property.
    if (!owner.isUndefined() &&
        !JS_DefineProperty(cx, obj, "owner", owner,
                           JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE))
        return false;
    return true;
}

namespace {

// Called on anything but an animation object, or on one without an animation, this does nothing
// and returns undefined.
bool Kill(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.thisv().isObject())
        if (auto* wrapper = dynamic_cast<ZepJSAnimationObject*>(
                ZepJSBase::FromObject(&args.thisv().toObject())))
            if (ZepJSAnimation* animation = wrapper->GetAnimation())
                animation->Kill();
    args.rval().setUndefined();
    return true;
}

constexpr uint8_t kRowAttrs = kZepJSEnumerate | kZepJSPermanent;

} // namespace

// Generates the class record and the method list that the five script classes have in common; they
// differ only in name, constructor and property table.
#define ZEP_JS_ANIMATION_RECORDS(Name, ScriptName)                                                 \
    const JSClass Name::kClass = ZepJSClass<Name, ZepJSAnimationObject>::ClassRecord(ScriptName);  \
    const JSFunctionSpec Name::kMethods[] = {JS_FN("kill", Kill, 0, 0), JS_FS_END};

ZEP_JS_ANIMATION_RECORDS(ZepJSFadeAnimationObject, "FadeAnimation")
ZEP_JS_ANIMATION_RECORDS(ZepJSMoveAnimationObject, "MoveAnimation")
ZEP_JS_ANIMATION_RECORDS(ZepJSRotateAnimationObject, "RotateAnimation")
ZEP_JS_ANIMATION_RECORDS(ZepJSResizeAnimationObject, "ResizeAnimation")
ZEP_JS_ANIMATION_RECORDS(ZepJSCustomAnimationObject, "CustomAnimation")

#undef ZEP_JS_ANIMATION_RECORDS

const ZepJSBasePropSpec ZepJSFadeAnimationObject::kTable[] = {{nullptr, 0, 0}};
const ZepJSBasePropSpec ZepJSMoveAnimationObject::kTable[] = {{nullptr, 0, 0}};
const ZepJSBasePropSpec ZepJSRotateAnimationObject::kTable[] = {{nullptr, 0, 0}};
const ZepJSBasePropSpec ZepJSResizeAnimationObject::kTable[] = {{nullptr, 0, 0}};
// The only class here with table properties of its own. RowGet and RowSet pass them by id to the
// animation; startTime is read-only, while interval can be assigned during a run. The null name
// ends the table.
const ZepJSBasePropSpec ZepJSCustomAnimationObject::kTable[] = {
    {"interval", ZepJSAnimation::kIntervalId, kRowAttrs},
    {"startTime", ZepJSAnimation::kStartTimeId, kRowAttrs | kZepJSReadOnly},
    {nullptr, 0, 0},
};

// Takes element, target opacity, duration, then optionally ease and done. FadeAnimation(image, 0,
// 500) fades to 0 in 500 milliseconds with the default ease and no callback. As in the other
// constructors, the arguments are checked before the native animation is made, so a refused call
// leaves nothing behind.
bool ZepJSFadeAnimationObject::Constructed(const JS::CallArgs& args) {
    JSContext* cx = GetContext();
    if (args.length() < 3)
        return Throw(cx, "FadeAnimation constructor: Not enough parameters. Got %u, expected %d.",
                     args.length(), 3);
    ZepJSUIObject* element = ElementOf(args[0], kFadeClasses);
    if (!element)
        return Throw(cx, "FadeAnimation constructor: Wrong type for parameter 1");
    int32_t ease = 0;
    if (!EaseArg(args, 3, ease))
        return Throw(cx, "FadeAnimation: Ease parameter out of range");
    bool hasDone = false;
    if (!FunctionArg(args, 4, hasDone))
        return Throw(cx, "FadeAnimation: Invalid parameter (%s instead of function object)",
                     ZepJSGetTypeName(cx, args[4]));
    auto animation = ZRK::SmartPtr<ZepJSAnimation>(
        new ZepJSFadeAnimation(ZepJSGetOwnerContext(cx), element, Truncate(NumberOf(cx, args[1])),
                               Truncate(NumberOf(cx, args[2])), ease));
    // The element is passed on as the owner property, besides the native reference that the
    // animation itself holds.
    return Adopt(animation, hasDone ? args[4] : JS::UndefinedHandleValue, args[0]);
}

// Takes element, x, y and duration, then optionally ease and done, so the optional arguments sit
// one place later than for a fade.
bool ZepJSMoveAnimationObject::Constructed(const JS::CallArgs& args) {
    JSContext* cx = GetContext();
    if (args.length() < 4)
        return Throw(cx, "MoveAnimation constructor: Not enough parameters. Got %u, expected %d.",
                     args.length(), 4);
    ZepJSUIObject* element = ElementOf(args[0], kFadeClasses);
    if (!element)
        return Throw(cx,
                     "MoveAnimation constructor: Wrong type for parameter 1. Got %s, expected "
                     "Text, TextArea, Image, or Window.",
                     ZepJSGetTypeName(cx, args[0]));
    int32_t ease = 0;
    if (!EaseArg(args, 4, ease))
        return Throw(cx, "MoveAnimation: Ease parameter out of range");
    bool hasDone = false;
    if (!FunctionArg(args, 5, hasDone))
        return Throw(cx, "MoveAnimation: Invalid parameter (%s instead of function object)",
                     ZepJSGetTypeName(cx, args[5]));
    // Coordinates are cut to whole numbers before they become floats: 10.7 moves to 10. This
    // matches the steps, which set whole offsets.
    auto animation = ZRK::SmartPtr<ZepJSAnimation>(new ZepJSMoveAnimation(
        ZepJSGetOwnerContext(cx), element, static_cast<float>(Truncate(NumberOf(cx, args[1]))),
        static_cast<float>(Truncate(NumberOf(cx, args[2]))), Truncate(NumberOf(cx, args[3])),
        ease));
    return Adopt(animation, hasDone ? args[5] : JS::UndefinedHandleValue, args[0]);
}

// Takes element, angle and duration, then optionally ease and done.
bool ZepJSRotateAnimationObject::Constructed(const JS::CallArgs& args) {
    JSContext* cx = GetContext();
    if (args.length() < 3)
        return Throw(cx, "RotateAnimation constructor: Not enough parameters. Got %u, expected %d.",
                     args.length(), 3);
    ZepJSUIObject* element = ElementOf(args[0], kRotateClasses);
    if (!element)
        return Throw(cx,
                     "RotateAnimation constructor: Wrong type for parameter 1. Got %s, expected "
                     "Image.",
                     ZepJSGetTypeName(cx, args[0]));
    int32_t ease = 0;
    if (!EaseArg(args, 3, ease))
        return Throw(cx, "RotateAnimation: Ease parameter out of range");
    bool hasDone = false;
    if (!FunctionArg(args, 4, hasDone))
        return Throw(cx, "RotateAnimation: Invalid parameter (%s instead of function)",
                     ZepJSGetTypeName(cx, args[4]));
    // The angle keeps its fraction, and only the duration is truncated: 22.5 stays 22.5.
    auto animation = ZRK::SmartPtr<ZepJSAnimation>(new ZepJSRotateAnimation(
        ZepJSGetOwnerContext(cx), element, static_cast<float>(NumberOf(cx, args[1])),
        Truncate(NumberOf(cx, args[2])), ease));
    return Adopt(animation, hasDone ? args[4] : JS::UndefinedHandleValue, args[0]);
}

bool ZepJSResizeAnimationObject::Constructed(const JS::CallArgs& args) {
    JSContext* cx = GetContext();
    // The one constructor here with an upper limit: four to six arguments, where the others ignore
    // extra ones.
    if (!ZepJSCheckArgCountRange(cx, args.length(), 4, 6, "ResizeAnimation"))
        return false;
    ZepJSUIObject* element = ElementOf(args[0], kResizeClasses);
    if (!element)
        return Throw(cx,
                     "ResizeAnimation(): Wrong type for parameter 1. Got %s, expected Text, "
                     "TextArea, Image, or Window.",
                     ZepJSGetTypeName(cx, args[0]));
    int32_t ease = 0;
    if (!EaseArg(args, 4, ease))
        return Throw(cx, "ResizeAnimation(): Ease parameter out of range");
    bool hasDone = false;
    if (!FunctionArg(args, 5, hasDone))
        return Throw(cx, "ResizeAnimation(): Invalid parameter (%s instead of function object)",
                     ZepJSGetTypeName(cx, args[5]));
    auto animation = ZRK::SmartPtr<ZepJSAnimation>(new ZepJSResizeAnimation(
        ZepJSGetOwnerContext(cx), element, Truncate(NumberOf(cx, args[1])),
        Truncate(NumberOf(cx, args[2])), Truncate(NumberOf(cx, args[3])), ease));
    return Adopt(animation, hasDone ? args[5] : JS::UndefinedHandleValue, args[0]);
}

bool ZepJSCustomAnimationObject::Constructed(const JS::CallArgs& args) {
    JSContext* cx = GetContext();
    if (args.length() < 2)
        return Throw(cx, "CustomAnimation constructor: Not enough parameters. Got %u, expected %d.",
                     args.length(), 2);
    // Checked as a double before truncation. 0.5 and -0.5 both truncate to zero and get the first
    // message; -1.5 truncates to -1 and gets the second; 40.9 passes and becomes 40.
    double interval = NumberOf(cx, args[0]);
    // Not a number counts as 0 and is refused with it; a negative interval
    // would make the animator spin, so it is refused too.
    if (std::trunc(interval) == 0)
        return Throw(cx, "CustomAnimation constructor: Interval cannot be zero.");
    if (interval < 0)
        return Throw(cx, "CustomAnimation constructor: Interval cannot be negative.");
    bool hasUpdate = false, hasDone = false;
    if (!FunctionArg(args, 1, hasUpdate))
        return Throw(cx, "CustomAnimation: Invalid parameter (%s instead of function object)",
                     ZepJSGetTypeName(cx, args[1]));
    if (!FunctionArg(args, 2, hasDone))
        return Throw(cx, "CustomAnimation: Invalid parameter (%s instead of function object)",
                     ZepJSGetTypeName(cx, args[2]));
    auto animation = ZRK::SmartPtr<ZepJSAnimation>(
        new ZepJSCustomAnimation(ZepJSGetOwnerContext(cx), Truncate(interval)));
    if (!Adopt(animation, hasDone ? args[2] : JS::UndefinedHandleValue, JS::UndefinedHandleValue))
        return false;
    JS::RootedObject obj(cx, GetScriptObject());
    // Defined after Adopt and outside it, because only custom animations have this callback.
    // CallFunction finds it by this name on each step; a value that is not an object, such as a
    // number, ends the animation at its first step.
    return JS_DefineProperty(cx, obj, "onUpdate", args[1], JSPROP_READONLY | JSPROP_PERMANENT);
}

// The animator -----------------------------------------------------------------------

namespace {

const JSClass kAnimatorClass = {"Animator", 0, nullptr, nullptr, nullptr, nullptr};

// The animations of start's or runUntilDone's argument; bad array items are
// logged and skipped. False with an exception pending for a bad argument.
bool CollectAnimations(JSContext* cx, const JS::CallArgs& args, const char* name, bool skipRunning,
                       ZFAnimator::AnimationList& out) {
    if (!ZepJSCheckArgCount(cx, args.length(), 1, name))
        return false;
    JS::HandleValue v = args[0];
    bool isArray = false;
    if (v.isObject()) {
        JS::RootedObject obj(cx, &v.toObject());
        if (!JS::IsArrayObject(cx, obj, &isArray))
            return false;
    }
    // The argument must be one animation or an array. An array is not an animation object, so
    // single stays null for it and the loop further down handles it.
    ZepJSAnimation* single = ZepJSAnimationObject::AnimationOf(cx, v);
    if (!single && !isArray)
        return Throw(cx,
                     "%s(): Wrong type for parameter 1. Got %s, expected FadeAnimation, "
                     "MoveAnimation, Array.",
                     name, ZepJSGetTypeName(cx, v));
    ZFLogger* logger = LoggerOf(cx);
    if (single) {
        // An animation that already has an animator is left out but is no error for the script:
        // the call succeeds with an empty list. skipRunning only decides whether this is logged.
        if (single->GetAnimator()) {
            if (!skipRunning && logger)
                logger->LogError("%s(): animation already running via start()", name);
            return true;
        }
        out.push_back(ZRK::SmartPtr<ZFAnimation>::make_ref(single));
        return true;
    }
    JS::RootedObject array(cx, &v.toObject());
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length))
        return false;
    JS::RootedValue item(cx);
    for (uint32_t i = 0; i < length; ++i) {
        // Reading an item can run a getter that throws. Unlike a wrong item, that ends the whole
        // call, and the caller then starts none of the collected animations.
        if (!JS_GetElement(cx, array, i, &item))
            return false;
        ZepJSAnimation* animation = ZepJSAnimationObject::AnimationOf(cx, item);
        if (!animation) {
            if (logger)
                logger->LogError("%s(): Item %u is not a valid animation object. Got %s", name, i,
                                 ZepJSGetTypeName(cx, item));
            continue;
        }
        if (animation->GetAnimator()) {
            if (!skipRunning && logger)
                logger->LogError("%s(): Item %u is already running via start()", name, i);
            continue;
        }
        out.push_back(ZRK::SmartPtr<ZFAnimation>::make_ref(animation));
    }
    return true;
}

bool AnimatorStart(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFAnimator::AnimationList list;
    // Running animations are skipped without a log entry here, so calling start twice on the same
    // one is harmless; runUntilDone logs the same case.
    if (!CollectAnimations(cx, args, "start", true, list))
        return false;
    // The animator is checked again although the list was filtered: an animation that appears
    // twice in the array passes the filter both times, and may be running by its second turn.
    for (const auto& animation : list)
        if (!animation->GetAnimator())
            ZFAnimator::GetCurrent()->Start(animation);
    args.rval().setUndefined();
    return true;
}

// Lets the host redraw between passes, since the script call that waits in runUntilDone has not
// returned yet. refcon is the script context given there; without a context or host it does
// nothing.
void UpdateAfterPass(void* refcon) {
    auto* context = static_cast<ZepJSContext*>(refcon);
    if (context && context->GetOwner())
        context->GetOwner()->UpdateNow(false);
}

bool AnimatorRunUntilDone(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    ZFAnimator::AnimationList list;
    // Arguments are checked completely before anything runs, so a bad one throws without having
    // moved any element.
    if (!CollectAnimations(cx, args, "runUntilDone", false, list))
        return false;
    ZFAnimator::RunUntilDone(list, UpdateAfterPass, ZepJSGetOwnerContext(cx));
    args.rval().setUndefined();
    return true;
}

bool AnimatorEase(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.length() < 4)
        return Throw(cx, "ease(): Not enough parameters. Got %u, expected %d.", args.length(), 4);
    double from = NumberOf(cx, args[0]);
    double to = NumberOf(cx, args[1]);
    double t = NumberOf(cx, args[2]);
    int32_t type = 0;
    // EaseArg accepts undefined as the default ease, but here the type is required, so undefined
    // is refused separately. t is passed on as given, without being limited to 0 to 1.
    if (!EaseArg(args, 3, type) || args[3].isUndefined())
        return Throw(cx, "ease(): Ease type out of range");
    args.rval().setNumber(ZFAnimation::Ease(from, to, t, type));
    return true;
}

// The getter behind animator.milliseconds: each read gives the current value of the clock that the
// animations themselves use.
bool AnimatorMilliseconds(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setNumber(static_cast<double>(ZFAnimation::Now()));
    return true;
}

const JSFunctionSpec kAnimatorFunctions[] = {
    JS_FN("start", AnimatorStart, 1, 0),
    JS_FN("runUntilDone", AnimatorRunUntilDone, 1, 0),
    JS_FN("ease", AnimatorEase, 4, 0),
    JS_FS_END,
};

} // namespace

// Builds the animator object completely before making it visible on the global object, then
// registers the five constructors. Any failure returns false at once, and what was already defined
// stays in place.
bool ZepJSAnimationObject::InitClasses(JSContext* cx, JS::HandleObject global) {
    JS::RootedObject animator(cx, JS_NewObject(cx, &kAnimatorClass));
    if (!animator || !JS_DefineFunctions(cx, animator, kAnimatorFunctions))
        return false;
    // Scripts can list these properties but can neither change nor delete them, and the same holds
    // for animator itself.
    constexpr unsigned kConstant = JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE;
    static const struct {
        const char* name;
        int32_t value;
    } kEases[] = {{"kEaseNone", ZFAnimation::kEaseLinear},
                  {"kEaseIn", ZFAnimation::kEaseIn},
                  {"kEaseOut", ZFAnimation::kEaseOut},
                  {"kEaseInOut", ZFAnimation::kEaseInOut},
                  {"kBackOut", ZFAnimation::kEaseBackOut}};
    for (const auto& ease : kEases)
        if (!JS_DefineProperty(cx, animator, ease.name, ease.value, kConstant))
            return false;
    // Defined with a getter and no setter, so a script reads it like a plain property and gets a
    // fresh value each time.
    if (!JS_DefineProperty(cx, animator, "milliseconds", AnimatorMilliseconds, nullptr,
                           JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE))
        return false;
    if (!JS_DefineProperty(cx, global, "animator", animator, kConstant))
        return false;
    return ZepJSFadeAnimationObject::InitClass(cx, global) &&
           ZepJSMoveAnimationObject::InitClass(cx, global) &&
           ZepJSRotateAnimationObject::InitClass(cx, global) &&
           ZepJSResizeAnimationObject::InitClass(cx, global) &&
           ZepJSCustomAnimationObject::InitClass(cx, global);
}
