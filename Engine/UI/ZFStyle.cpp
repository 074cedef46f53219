#include "ZFStyle.h"

#include <algorithm>

#include "ZFCSSProperties.h"

ZRK::SmartPtr<ZFStyle> ZFStyle::Make() {
    return ZRK::SmartPtr<ZFStyle>(new ZFStyle());
}

void ZFStyle::Notify(const ZFString& name, const ZFStyleValue& oldValue,
                     const ZFStyleValue& newValue) {
    // A listener may add or remove listeners, or drop the last other reference
    // to this style, while it runs.
    auto self = ZRK::SmartPtr<ZFStyle>::make_ref(this);
    auto listeners = fListeners;
    for (const auto& listener : listeners) {
        // One removed by an earlier listener is not called: its context (a
        // view sharing this style, say) may already be gone.
        if (std::find(fListeners.begin(), fListeners.end(), listener) == fListeners.end())
            continue;
        listener.first(name, oldValue, newValue, listener.second);
    }
}

void ZFStyle::SetProperty(const ZFString& name, const ZFStyleValue& value) {
    auto it = fProperties.find(name);
    ZFStyleValue oldValue;
    if (it != fProperties.end()) {
        if (it->second == value)
            return;
        oldValue = it->second;
        it->second = value;
    } else {
        fProperties.emplace(name, value);
    }
    // The stored copy may change from a listener; hand out one of our own.
    ZFStyleValue newValue(value);
    Notify(name, oldValue, newValue);
}

bool ZFStyle::GetProperty(const ZFString& name, ZFStyleValue& value) const {
    if (const auto* longhands = ZRK::CSS::ShorthandLonghands(name)) {
        std::vector<ZFStyleValue> items;
        for (const char* longhand : *longhands) {
            auto it = fProperties.find(ZFString(longhand));
            if (it != fProperties.end())
                items.push_back(it->second);
        }
        if (items.empty())
            return false;
        value.SetList(items);
        return true;
    }
    auto it = fProperties.find(name);
    if (it == fProperties.end())
        return false;
    value = it->second;
    return true;
}

void ZFStyle::ClearProperty(const ZFString& name) {
    if (const auto* longhands = ZRK::CSS::ShorthandLonghands(name)) {
        for (const char* longhand : *longhands)
            ClearProperty(ZFString(longhand));
        return;
    }
    auto it = fProperties.find(name);
    if (it == fProperties.end())
        return;
    ZFStyleValue oldValue = it->second;
    Notify(name, oldValue, ZFStyleValue());
    fProperties.erase(name);
}

void ZFStyle::AddListener(Listener callback, void* context) {
    fListeners.emplace_back(callback, context);
}

void ZFStyle::RemoveListener(Listener callback, void* context) {
    auto pair = std::make_pair(callback, context);
    fListeners.erase(std::remove(fListeners.begin(), fListeners.end(), pair), fListeners.end());
}
