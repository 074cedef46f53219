// The script class "Shadow": the value object of a text shadow. Text objects
// copy records in and out of it; scripts make their own with `new Shadow()`.
#pragma once

#include "ZFGeometry.h"
#include "ZepJSClass.h"

// The empty shadow record: no shadow, offset (0, 0), opaque black, opacity 255.
ZFShadow ZepEmptyShadow();

class ZepJSShadow final : public ZepJSClass<ZepJSShadow> {
public:
    enum ShadowId : int8_t {
        kShadowIdHOffset = 2,
        kShadowIdVOffset = 3,
        kShadowIdColor = 4,
        kShadowIdOpacity = 5,
    };
    static constexpr int kMaxRowId = kShadowIdOpacity;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];

    ZepJSShadow(JSContext* cx, JS::HandleObject obj);
    // `new Shadow()` is a present shadow.
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    using ZepJSClass::Make;
    // A Shadow holding a copy of the record, flag included.
    [[nodiscard]] static ZRK::SmartPtr<ZepJSShadow> Make(JSContext* cx, const ZFShadow& shadow);
    // The wrapper behind a Shadow value, or null for any other value.
    [[nodiscard]] static ZepJSShadow* FromValue(JSContext* cx, JS::HandleValue v);

    ZFString GetClassName() override { return ZFString("Shadow"); }
    ZFString MakeDefaultName() override { return ZFString("shadow"); }
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

    const ZFShadow& GetShadow() const { return fShadow; }
    void SetShadow(const ZFShadow& shadow) { fShadow = shadow; }

private:
    ZFShadow fShadow;
};
