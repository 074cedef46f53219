// Small readers of the arguments a page passes.
#pragma once

#include "PluginInterface.h"

#include <string>

inline bool IsStringArgument(const NPVariant* args, uint32_t count, uint32_t index) {
    return args && index < count && args[index].type == NPVariantType_String;
}

inline std::string ArgumentText(const NPVariant& variant) {
    const NPString& s = variant.value.stringValue;
    return std::string(s.UTF8Characters ? s.UTF8Characters : "", s.UTF8Length);
}

inline void SetBoolResult(NPVariant& result, bool value) {
    result.type = NPVariantType_Bool;
    result.value.boolValue = value;
}

inline void SetIntResult(NPVariant& result, int32_t value) {
    result.type = NPVariantType_Int32;
    result.value.intValue = value;
}

inline void SetObjectResult(NPVariant& result, NPObject* object) {
    result.type = NPVariantType_Object;
    result.value.objectValue = object;
}

#include "Browser.h"

// Replaces the value in `slot`: the old one released, an object retained, a
// string copied into browser memory.
inline void StoreVariant(const Browser& browser, NPVariant& slot, const NPVariant& value) {
    browser.ReleaseVariant(slot);
    Browser::SetVoid(slot);
    if (value.type == NPVariantType_String) {
        std::string text = ArgumentText(value);
        browser.StringToVariant(text.c_str(), slot);
    } else {
        slot = value;
        if (value.type == NPVariantType_Object)
            browser.RetainVariantObject(value);
    }
}

// A stored value for the page: an object with a reference of its own, a
// string as a copy of its own.
inline void HandOutVariant(const Browser& browser, const NPVariant& slot, NPVariant& result) {
    if (slot.type == NPVariantType_String) {
        std::string text = ArgumentText(slot);
        browser.StringToVariant(text.c_str(), result);
        return;
    }
    result = slot;
    if (slot.type == NPVariantType_Object)
        browser.RetainVariantObject(slot);
}
