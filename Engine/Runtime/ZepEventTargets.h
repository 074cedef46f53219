// The events a widget knows: each handler name with the kinds of element that
// accept it ("image, text, textarea"). The table is fixed for the life of the
// process; the program looks events up in it (ZepProgram::LookupEventTarget).
#pragma once

#include <cstddef>

struct ZepEventTarget {
    const char* event;
    const char* kinds;
};

constexpr size_t kZepEventTargetCount = 33;
extern const ZepEventTarget kZepEventTargets[kZepEventTargetCount];
