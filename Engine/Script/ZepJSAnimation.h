// Script animations: FadeAnimation, MoveAnimation, RotateAnimation,
// ResizeAnimation and CustomAnimation, and the global "animator" that starts
// them in the background, runs them to their end, eases values and tells the
// animation clock.
//
// Each script object owns its native animation (a ZFAnimation); the native
// animation points back at the script wrapper without owning it, and loses
// that pointer when the script object is collected. The animated element and
// the script functions stay alive through the read-only properties owner,
// onDone and onUpdate of the animation's script object.
#pragma once

#include <jsapi.h>

#include "ZFAnimation.h"
#include "ZRKSmartPtr.h"
#include "ZepJSBase.h"
#include "ZepJSClass.h"
#include "ZepJSObject.h"

class ZepJSAnimationObject;

class ZepJSAnimation : public ZFAnimation {
public:
    enum PropertyId : int8_t { kIntervalId = 1, kStartTimeId = 2 };

    explicit ZepJSAnimation(ZepJSContext* context) : fContext(context) {}

    // Script properties by small id; nothing in the base.
    [[nodiscard]] virtual bool SetProperty(int id, JS::HandleValue v) {
        (void)id;
        (void)v;
        return true;
    }
    [[nodiscard]] virtual bool GetProperty(int id, JS::MutableHandleValue vp) {
        (void)id;
        (void)vp;
        return true;
    }

    void Finished() override;
    void Added() override;
    void Removed() override;

    void SetWrapper(ZepJSAnimationObject* wrapper) { fWrapper = wrapper; }
    ZepJSAnimationObject* GetWrapper() const { return fWrapper; }
    void SetHasDone(bool has) { fHasDone = has; }
    bool WasStartedWithStart() const { return fStartedWithStart; }

    // The animation's script object; null once it was collected.
    JSObject* GetScriptObject() const;
    // The script object's function property of that name, called with the
    // object as this. False when the call failed (the error is reported).
    bool CallFunction(const char* name, JS::MutableHandleValue result);

protected:
    ZepJSContext* fContext;
    ZepJSAnimationObject* fWrapper = nullptr;
    bool fHasDone = false;
    bool fStartedWithStart = false;
};

// An animation of an element's opacity, position, rotation or size.
class ZepJSTargetAnimation : public ZepJSAnimation {
public:
    ZepJSTargetAnimation(ZepJSContext* context, ZepJSUIObject* target, int32_t duration,
                         int32_t ease);
    int32_t GetInterval() override { return 1; }

protected:
    // The progress of this step, and whether the end is reached.
    float Progress(bool& ended) const;

    ZRK::SmartPtr<ZepJSUIObject> fTarget;
    int32_t fDuration;
    int32_t fEase;
};

class ZepJSFadeAnimation : public ZepJSTargetAnimation {
public:
    ZepJSFadeAnimation(ZepJSContext* context, ZepJSUIObject* target, int32_t to, int32_t duration,
                       int32_t ease);
    void Begin() override;
    bool Step() override;

private:
    int32_t fFrom = 0;
    int32_t fTo;
};

class ZepJSMoveAnimation : public ZepJSTargetAnimation {
public:
    ZepJSMoveAnimation(ZepJSContext* context, ZepJSUIObject* target, float x, float y,
                       int32_t duration, int32_t ease);
    void Begin() override;
    bool Step() override;

private:
    ZFPoint fFrom;
    ZFPoint fTo;
};

class ZepJSRotateAnimation : public ZepJSTargetAnimation {
public:
    ZepJSRotateAnimation(ZepJSContext* context, ZepJSUIObject* target, float to, int32_t duration,
                         int32_t ease);
    void Begin() override;
    bool Step() override;

private:
    float CurrentRotation() const;
    float fFrom;
    float fTo;
};

class ZepJSResizeAnimation : public ZepJSTargetAnimation {
public:
    ZepJSResizeAnimation(ZepJSContext* context, ZepJSUIObject* target, int32_t width,
                         int32_t height, int32_t duration, int32_t ease);
    void Begin() override;
    bool Step() override;

private:
    ZFSize fFrom;
    ZFSize fTo;
};

class ZepJSCustomAnimation : public ZepJSAnimation {
public:
    ZepJSCustomAnimation(ZepJSContext* context, int32_t interval)
        : ZepJSAnimation(context), fInterval(interval) {}
    // Never below 1 ms, whatever the script set.
    int32_t GetInterval() override { return ClampInterval(fInterval); }
    void Begin() override { fStartClock = GetStartTime(); }
    bool Step() override;
    void Added() override;
    [[nodiscard]] bool SetProperty(int id, JS::HandleValue v) override;
    [[nodiscard]] bool GetProperty(int id, JS::MutableHandleValue vp) override;

private:
    int32_t fInterval;
    uint64_t fStartClock = 0;
};

// The script wrapper of an animation: its private data is the native animation.
class ZepJSAnimationObject : public ZepJSBase {
public:
    ZepJSAnimationObject(JSContext* cx, JS::HandleObject obj) : ZepJSBase(cx, obj) {}
    ~ZepJSAnimationObject() override;

    ZepJSAnimation* GetAnimation() const { return fAnimation.get(); }
    ZRK::SmartPtr<ZepJSAnimation> GetAnimationRef() const { return fAnimation; }
    // The native animation behind a script value, or null.
    [[nodiscard]] static ZepJSAnimation* AnimationOf(JSContext* cx, JS::HandleValue v);

    [[nodiscard]] bool RowGet(int id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool RowSet(int id, JS::MutableHandleValue vp) override;

    // Registers the animator object and the five classes.
    [[nodiscard]] static bool InitClasses(JSContext* cx, JS::HandleObject global);

protected:
    // Takes the native animation and defines onDone (and owner) on the object.
    [[nodiscard]] bool Adopt(const ZRK::SmartPtr<ZepJSAnimation>& animation, JS::HandleValue done,
                             JS::HandleValue owner);
    void Finalizing() override;

    ZRK::SmartPtr<ZepJSAnimation> fAnimation;
};

#define ZEP_JS_ANIMATION_CLASS(Name)                                                               \
    class Name final : public ZepJSClass<Name, ZepJSAnimationObject> {                             \
    public:                                                                                        \
        static constexpr int kMaxRowId = ZepJSAnimation::kStartTimeId;                             \
        static const JSClass kClass;                                                               \
        static const ZepJSBasePropSpec kTable[];                                                   \
        static const JSFunctionSpec kMethods[];                                                    \
        Name(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}                         \
        [[nodiscard]] bool Constructed(const JS::CallArgs& args);                                  \
    }

ZEP_JS_ANIMATION_CLASS(ZepJSFadeAnimationObject);
ZEP_JS_ANIMATION_CLASS(ZepJSMoveAnimationObject);
ZEP_JS_ANIMATION_CLASS(ZepJSRotateAnimationObject);
ZEP_JS_ANIMATION_CLASS(ZepJSResizeAnimationObject);
ZEP_JS_ANIMATION_CLASS(ZepJSCustomAnimationObject);

#undef ZEP_JS_ANIMATION_CLASS
