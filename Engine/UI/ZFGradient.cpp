/*
 * Keeps a cairo gradient pattern and paints with it, either as a context's source or directly
 * within a path. The Create functions pass a new pattern to the gradient, whose destructor
 * releases it.
 */
#include "ZFGradient.h"

#include "ZFGraphicsContext.h"

ZFGradient::~ZFGradient() {
    cairo_pattern_destroy(fPattern);
}

void ZFGradient::AddColorStop(float offset, const ZFColor& color) {
    fStops.emplace_back(offset, color);
    // Cairo wants fractions with alpha last: a component of 51 becomes 0.2.
    cairo_pattern_add_color_stop_rgba(fPattern, offset, color.red / 255.0, color.green / 255.0,
                                      color.blue / 255.0, color.alpha / 255.0);
}

void ZFGradient::SetCairoSource(ZFGraphicsContext& context) {
    if (cairo_t* cr = context.GetCairoContext())
        cairo_set_source(cr, fPattern);
}

void ZFGradient::FillPath(cairo_t* native, float alpha) {
    cairo_save(native);
    cairo_set_source(native, fPattern);
    // Filling has no alpha argument, so the path becomes a clip and the gradient is painted
    // through it. The clip uses up the path; restore undoes clip and source only.
    cairo_clip(native);
    cairo_paint_with_alpha(native, alpha);
    cairo_restore(native);
}

void ZFGradient::StrokePath(cairo_t* native, float alpha) {
    // The stroke is drawn opaquely into a group, then faded as a whole.
    cairo_push_group(native);
    cairo_set_source(native, fPattern);
    cairo_stroke(native);
    cairo_pop_group_to_source(native);
    cairo_paint_with_alpha(native, alpha);
}

ZRK::SmartPtr<ZFLinearGradient> ZFLinearGradient::Create(float x0, float y0, float x1, float y1) {
    return ZRK::SmartPtr<ZFLinearGradient>(
        new ZFLinearGradient(cairo_pattern_create_linear(x0, y0, x1, y1)));
}

ZRK::SmartPtr<ZFRadialGradient> ZFRadialGradient::Create(float x0, float y0, float r0, float x1,
                                                         float y1, float r1) {
    return ZRK::SmartPtr<ZFRadialGradient>(
        new ZFRadialGradient(cairo_pattern_create_radial(x0, y0, r0, x1, y1, r1)));
}
