// ZFWidgetUpdate: one available update of a widget, as the widget update
// check finds it, held by the widget's dock item so that its tile can show
// the update badge. Until the update check brings its full record, the dock
// knows of an update only which widget it concerns.
#pragma once

#include "ZFWidget.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

class ZFWidgetUpdate : public ZRK::Retainable {
public:
    static ZRK::SmartPtr<ZFWidgetUpdate> Make(const ZRK::SmartPtr<ZFWidget>& widget) {
        return ZRK::SmartPtr<ZFWidgetUpdate>(new ZFWidgetUpdate(widget));
    }
    const ZRK::SmartPtr<ZFWidget>& GetWidget() const { return fWidget; }

protected:
    explicit ZFWidgetUpdate(const ZRK::SmartPtr<ZFWidget>& widget) : fWidget(widget) {}

private:
    ZRK::SmartPtr<ZFWidget> fWidget;
};
