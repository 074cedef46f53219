// ZepJSStyle: the script class "Style". It wraps a ZFStyle, shared with the
// view or window that hands the object out (so an assignment restyles it at
// once), and exposes the twenty CSS properties under camel-case names. Values
// assigned are lower-cased and parsed with the property's grammar; an invalid
// value logs a warning and leaves the declaration as it was. Reads return the
// last value a script assigned, or else the declared value as CSS text.
#pragma once

#include "ZFStyle.h"
#include "ZRKSmartPtr.h"
#include "ZepJSClass.h"

class ZepJSStyle final : public ZepJSClass<ZepJSStyle, ZepJSBase> {
public:
    // Row ids are the CSS property ids plus one (row id 0 is taken).
    static constexpr int kRowOffset = 1;
    static constexpr int kMaxRowId = 19 + kRowOffset;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];

    ZepJSStyle(JSContext* cx, JS::HandleObject obj);

    // A new Style object over style, which stays shared with its owner. Null
    // with an exception pending on failure.
    [[nodiscard]] static ZRK::SmartPtr<ZepJSStyle> Make(JSContext* cx,
                                                        const ZRK::SmartPtr<ZFStyle>& style);

    // After a script changed a styled attribute of an element directly: for
    // widgets of minimum version 4.0 or later, forget the value last assigned
    // to the property of that script name on the element's style object, so
    // the next read comes from the style.
    [[nodiscard]] static bool ClearViewStyleProperty(JSContext* cx, JS::HandleObject object,
                                                     const char* scriptName);

    const ZRK::SmartPtr<ZFStyle>& GetStyle() const { return fStyle; }

    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;

private:
    ZRK::SmartPtr<ZFStyle> fStyle;
};
