// ZFXMLNodeSupport: the small name helpers that the node classes of
// ZFXMLNode.cpp and ZFXMLNodeKinds.cpp share. Inline, as they were when one
// file held them all, so that no call site pays for the split.
#pragma once

#include <cstring>

#include "ZFScanner.h"
#include "ZFString.h"

namespace ZFXMLNodeSupport {

inline bool SameBytes(const ZFString& a, const ZFString& b) {
    return a.size() == b.size() && std::memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}

inline bool IsValidXMLName(const ZFString& name) {
    if (name.empty())
        return false;
    bool first = true;
    for (auto it = name.begin(); it != name.end(); ++it) {
        unsigned long c = *it;
        if (first ? !IsNameStart(c) : !IsNameChar(c))
            return false;
        first = false;
    }
    return true;
}

} // namespace ZFXMLNodeSupport
