// ZFWidgetUpdate: one available update of a widget, as the widget update
// check finds it: what the service offers, where its download goes and the
// download while it runs. The widget's dock item holds it so that its tile
// can show the update badge.
#pragma once

#include "ZFString.h"
#include "ZFWidget.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

class ZFUpdateRequest;

class ZFWidgetUpdate : public ZRK::Retainable {
public:
    static ZRK::SmartPtr<ZFWidgetUpdate> Make() {
        return ZRK::SmartPtr<ZFWidgetUpdate>(new ZFWidgetUpdate);
    }
    static ZRK::SmartPtr<ZFWidgetUpdate> Make(const ZRK::SmartPtr<ZFWidget>& widget) {
        ZRK::SmartPtr<ZFWidgetUpdate> update = Make();
        update->widget = widget;
        return update;
    }
    const ZRK::SmartPtr<ZFWidget>& GetWidget() const { return widget; }

    ZRK::SmartPtr<ZFWidget> widget;     // the open widget the update belongs to
    ZFString id;                        // the widget identifier
    ZFString name;                      // its display name
    ZFString installedVersion;          // the running widget's version
    ZFString version;                   // the version the service offers
    ZFString webID;                     // the service's name of the download
    ZFString downloadPath;              // empty until a download started or was found
    ZFUpdateRequest* request = nullptr; // the running download, or null

protected:
    ZFWidgetUpdate() = default;
};
