// The script class HotKey: a ZFHotKey whose presses and releases run the
// object's onKeyDown and onKeyUp handlers. The widget keeps every hot-key
// wrapper in its map; the engine's dispatch finds the one whose hot key
// holds the registration that fired.
#pragma once

#include "ZFHotKey.h"
#include "ZepJSClass.h"

class ZepJSHotKey final : public ZepJSClass<ZepJSHotKey> {
public:
    enum HotKeyRowId : int8_t {
        kHotKeyIdID = 2,
        kHotKeyIdModifier = 3,
        kHotKeyIdKey = 4,
        kHotKeyIdOnKeyDown = 5,
        kHotKeyIdOnKeyUp = 6,
    };
    static constexpr int kMaxRowId = kHotKeyIdOnKeyUp;
    static const JSClass kClass;
    static const ZepJSPropDef kTable[];

    ZepJSHotKey(JSContext* cx, JS::HandleObject obj);
    ~ZepJSHotKey() override;
    // Scripts' hot keys get a generated name and join the widget's map.
    [[nodiscard]] bool Constructed(const JS::CallArgs& args);

    const ZRK::SmartPtr<ZFHotKey>& GetHotKey() const { return fHotKey; }
    const ZFString& GetID() const { return fID; }

    ZFString GetClassName() override { return ZFString("HotKey"); }
    ZFString MakeDefaultName() override;
    void Detach() override;
    [[nodiscard]] bool GetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JS::HandleId id, JS::MutableHandleValue vp) override;

private:
    static void KeyCallback(ZFHotKey* hotKey, int event, void* context);
    // Tells the widget's log when hot keys cannot be grabbed here at all.
    void ReportUnavailable();

    ZFString fID;
    ZRK::SmartPtr<ZFHotKey> fHotKey;
};
