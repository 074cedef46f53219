/*
 * Turns an image's cairo surface into a cairo pattern and sets it as the source of a canvas
 * context. The two paint calls on a bare cairo context only drop the current path, so they draw
 * nothing and ignore the alpha.
 */
#include "ZFPattern.h"

#include "ZFGraphicsContext.h"

ZRK::SmartPtr<ZFPattern> ZFPattern::Create(const ZRK::SmartPtr<ZFImage>& image, int repeatMode) {
    if (!image)
        return nullptr;
    cairo_surface_t* surface = image->GetCairoSurface();
    if (!surface)
        return nullptr;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_extend(pattern, repeatMode != 0 ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
    return ZRK::SmartPtr<ZFPattern>(new ZFPattern(image, pattern));
}

ZFPattern::~ZFPattern() {
    // The pattern draws from the image's surface: destroy it before the image may go.
    cairo_pattern_destroy(fPattern);
    fImage = nullptr;
}

void ZFPattern::SetCairoSource(ZFGraphicsContext& context) {
    if (cairo_t* cr = context.GetCairoContext())
        cairo_set_source(cr, fPattern);
}

void ZFPattern::FillPath(cairo_t* native, float alpha) {
    (void)alpha;
    // The path is still used up, so its shape does not run into the next one.
    cairo_new_path(native);
}

void ZFPattern::StrokePath(cairo_t* native, float alpha) {
    (void)alpha;
    cairo_new_path(native);
}
