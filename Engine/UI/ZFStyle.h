// The declared CSS values of one view, window or script style object, keyed by
// property name. A style tells its listeners, synchronously and in the order
// they registered, about every value that changes; views use that to re-apply
// a property and to pass inherited ones to their subviews. The two shorthands
// ("background", "-zep-shadow") are never keys: they are read and cleared
// through their longhands.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "ZFStyleValue.h"
#include "ZRKSmartPtr.h"

class ZFStyle : public ZRK::Retainable {
public:
    // Called with the property name, the old value (empty when none was
    // declared), the new value (empty when cleared) and the listener's context.
    using Listener = void (*)(const ZFString& name, const ZFStyleValue& oldValue,
                              const ZFStyleValue& newValue, void* context);

    static ZRK::SmartPtr<ZFStyle> Make();

    // Stores a longhand value; listeners hear of it unless the value is unchanged.
    void SetProperty(const ZFString& name, const ZFStyleValue& value);
    // The declared value; a shorthand gives the list of its declared longhands.
    // False when nothing is declared.
    bool GetProperty(const ZFString& name, ZFStyleValue& value) const;
    // Removes a declaration (each longhand of a shorthand), telling the listeners.
    void ClearProperty(const ZFString& name);
    bool HasProperty(const ZFString& name) const { return fProperties.count(name) != 0; }

    void AddListener(Listener callback, void* context);
    // Removes every registration of that pair.
    void RemoveListener(Listener callback, void* context);

    const std::map<ZFString, ZFStyleValue>& GetProperties() const { return fProperties; }

private:
    ZFStyle() = default;
    void Notify(const ZFString& name, const ZFStyleValue& oldValue, const ZFStyleValue& newValue);

    std::vector<std::pair<Listener, void*>> fListeners;
    std::map<ZFString, ZFStyleValue> fProperties;
};
