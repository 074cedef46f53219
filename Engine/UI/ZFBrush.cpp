/*
 * Paints with one solid colour by making it the cairo source, with channels scaled from 0-255 to
 * 0-1 and the colour's alpha multiplied by the caller's. Filling or stroking then consumes the
 * path.
 */
#include "ZFBrush.h"

#include "ZFGraphicsContext.h"

void ZFSolidBrush::SetSource(cairo_t* cr, double alpha) const {
    cairo_set_source_rgba(cr, fColor.red / 255.0, fColor.green / 255.0, fColor.blue / 255.0,
                          fColor.alpha / 255.0 * alpha);
}

void ZFSolidBrush::SetCairoSource(ZFGraphicsContext& context) {
    if (cairo_t* cr = context.GetCairoContext())
        SetSource(cr, context.GetAlpha());
}

void ZFSolidBrush::FillPath(cairo_t* native, float alpha) {
    SetSource(native, alpha);
    cairo_fill(native);
}

void ZFSolidBrush::StrokePath(cairo_t* native, float alpha) {
    SetSource(native, alpha);
    cairo_stroke(native);
}
