#include "ZepJSHost.h"

ZFString ZepJSHost::NextObjectName(const char* pattern) {
    ZFString name;
    name.format(pattern, ++fNameCounters[pattern]);
    return name;
}
