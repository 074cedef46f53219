#include "ZepJSHost.h"

#include "ZFEvent.h"

ZFString ZepJSHost::NextObjectName(const char* pattern) {
    ZFString name;
    name.format(pattern, ++fNameCounters[pattern]);
    return name;
}

ZRK::SmartPtr<ZFEvent> ZepJSHost::GetCurrentEvent() {
    return nullptr;
}
