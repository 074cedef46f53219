// ZFWidgetDockItem: the dock's record of one widget it lists. Beyond the
// widget it carries what the widget's tile shows of it: the dock-item
// description the widget last sent (its vitality) with the name of the
// transition to it, and the record of an available update. Tiles and
// overlays hold references to items and listen to their changes.
//
// Main thread only; the count has no lock.
#pragma once

#include "ZFString.h"
#include "ZFWidget.h"
#include "ZFWidgetUpdate.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <utility>
#include <vector>

class ZFWidgetDockItem : public ZRK::Retainable {
public:
    using ListenerCallback = void (*)(uint32_t event, void* context);
    enum Event : uint32_t { kUpdateChanged = 0, kVitalityChanged = 1 };

    static ZRK::SmartPtr<ZFWidgetDockItem> Make(const ZRK::SmartPtr<ZFWidget>& widget);

    // Replaces the update record (null clears it) and tells the listeners,
    // also when the record is the one already held.
    void SetUpdate(const ZRK::SmartPtr<ZFWidgetUpdate>& update);
    // Stores the description and the transition name and tells the
    // listeners, also when both are unchanged.
    void SetVitality(const ZFString& text, const ZFString& transition);

    // Appends (duplicates allowed); removes the first entry equal in both.
    void AddListener(ListenerCallback callback, void* context);
    void RemoveListener(ListenerCallback callback, void* context);
    // Calls every listener in registration order. The list is copied first,
    // so a callback may add or remove listeners: one removed during the round
    // is not called any more, one added is called from the next round on.
    void Notify(uint32_t event);

    const ZRK::SmartPtr<ZFWidget> widget;
    ZRK::SmartPtr<ZFWidgetUpdate> update;
    ZFString vitalityXML;
    ZFString vitalityTransition;
    bool keepWhenClosed = false;

private:
    explicit ZFWidgetDockItem(const ZRK::SmartPtr<ZFWidget>& w) : widget(w) {}

    struct Listener {
        ListenerCallback callback;
        void* context;
        // The registration's own number, so a round that copied the list
        // can skip the entries removed meanwhile.
        uint64_t serial;
    };
    std::vector<Listener> fListeners;
    uint64_t fNextSerial = 0;
};
