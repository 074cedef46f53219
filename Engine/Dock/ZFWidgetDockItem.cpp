/*
 * Holds what the dock knows of one widget and passes changes on to listeners. The setters store
 * first and notify last, so a callback that reads the item finds the new values. Each registration
 * gets its own serial; Notify walks a copy of the list and looks each serial up in the live list
 * before it calls.
 */
#include "ZFWidgetDockItem.h"

#include <algorithm>

ZRK::SmartPtr<ZFWidgetDockItem> ZFWidgetDockItem::Make(const ZRK::SmartPtr<ZFWidget>& widget) {
    return ZRK::SmartPtr<ZFWidgetDockItem>(new ZFWidgetDockItem(widget));
}

void ZFWidgetDockItem::SetUpdate(const ZRK::SmartPtr<ZFWidgetUpdate>& newUpdate) {
    update = newUpdate;
    Notify(kUpdateChanged);
}

void ZFWidgetDockItem::SetVitality(const ZFString& text, const ZFString& transition) {
    vitalityXML = text;
    vitalityTransition = transition;
    Notify(kVitalityChanged);
}

void ZFWidgetDockItem::AddListener(ListenerCallback callback, void* context) {
    fListeners.push_back({callback, context, fNextSerial++});
}

void ZFWidgetDockItem::RemoveListener(ListenerCallback callback, void* context) {
    auto it = std::find_if(fListeners.begin(), fListeners.end(), [&](const Listener& l) {
        return l.callback == callback && l.context == context;
    });
    if (it != fListeners.end())
        fListeners.erase(it);
}

void ZFWidgetDockItem::Notify(uint32_t event) {
    // A callback may drop the last reference a holder keeps; the round keeps
    // the item alive until it ends.
    ZRK::SmartPtr<ZFWidgetDockItem> self = ZRK::SmartPtr<ZFWidgetDockItem>::make_ref(this);
    std::vector<Listener> round = fListeners;
    for (const Listener& listener : round) {
        // Serials are compared, not callback and context: a listener that removes and re-adds
        // itself during the round has a new serial and waits for the next round.
        bool stillListed =
            std::any_of(fListeners.begin(), fListeners.end(),
                        [&](const Listener& l) { return l.serial == listener.serial; });
        if (stillListed)
            listener.callback(event, listener.context);
    }
}
