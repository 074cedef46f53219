// Saves a graphics context's state for the length of a scope: views draw their
// children between a save and a restore that an early return cannot skip.
#pragma once

#include "ZFGraphicsContext.h"

class ZFGraphicsStateSaver {
public:
    explicit ZFGraphicsStateSaver(ZFGraphicsContext& context) : fContext(context) {
        fContext.SaveState();
    }
    ~ZFGraphicsStateSaver() { fContext.RestoreState(); }
    ZFGraphicsStateSaver(const ZFGraphicsStateSaver&) = delete;
    ZFGraphicsStateSaver& operator=(const ZFGraphicsStateSaver&) = delete;

private:
    ZFGraphicsContext& fContext;
};
