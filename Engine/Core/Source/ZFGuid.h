// A globally unique identifier, made fresh for every object, in the usual
// text form: "{" 8-4-4-4-12 upper-case hexadecimal digits "}".
#pragma once

#include "ZFString.h"

class ZFGuid {
public:
    ZFGuid();

    // Empty when the system could not make one.
    const ZFString& GetText() const { return fText; }

private:
    ZFString fText;
};
