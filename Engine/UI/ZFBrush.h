// Brushes paint fills and strokes of a graphics context. Script-canvas contexts
// ask a brush to become the cairo source; platform contexts ask it to fill or
// stroke (and so consume) the current path of their native cairo context.
#pragma once

#include <cairo.h>

#include "ZFGeometry.h"
#include "ZRKSmartPtr.h"

class ZFGraphicsContext;

class ZFBrush : public ZRK::Retainable {
public:
    ~ZFBrush() override = default;

    // Sets the brush as the source of the context's cairo (canvas) context,
    // taking the context's global alpha into account.
    virtual void SetCairoSource(ZFGraphicsContext& context) = 0;
    // Fill or stroke the current path of a native context at an alpha; the path is consumed.
    virtual void FillPath(cairo_t* native, float alpha) = 0;
    virtual void StrokePath(cairo_t* native, float alpha) = 0;
};

class ZFSolidBrush : public ZFBrush {
public:
    explicit ZFSolidBrush(const ZFColor& color) : fColor(color) {}
    static ZRK::SmartPtr<ZFBrush> Make(const ZFColor& color) {
        return ZRK::SmartPtr<ZFBrush>(new ZFSolidBrush(color));
    }

    const ZFColor& GetColor() const { return fColor; }

    void SetCairoSource(ZFGraphicsContext& context) override;
    void FillPath(cairo_t* native, float alpha) override;
    void StrokePath(cairo_t* native, float alpha) override;

private:
    void SetSource(cairo_t* cr, double alpha) const;

    ZFColor fColor;
};
