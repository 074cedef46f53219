// What the login session tells about an attempt; -1 reports a failed one.
// The script bindings derive the hook that calls a script function from it.
#pragma once

#include "ZRKRetainable.h"

class ZFLoginHook : public ZRK::Retainable {
public:
    virtual void Hook(int result) = 0;
};
