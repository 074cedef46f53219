/*
 * Resolves a family list, style and size to a Pango font description and reads its metrics once,
 * at construction. Create joins the families, maps the style to finder traits and hands the
 * description found to the new font, which owns it from then on. Metrics are taken through the
 * shared measuring context.
 */
#include "ZFFont.h"

#include <pango/pangocairo.h>

#include "ZepFontFinder.h"

// Built on the first call and kept for the life of the process; callers must not unref it.
PangoContext* ZFFont::MeasuringContext() {
    static PangoContext* context = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* opts = cairo_font_options_create();
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(c, opts);
        // Pango keeps its own copy of the options, so they can be freed here.
        cairo_font_options_destroy(opts);
        return c;
    }();
    return context;
}

// The two sets number their bits differently, so a cast will not do: bold and condensed, 1 + 16,
// become 2 + 64 = 66.
unsigned ZFFont::TraitsForStyle(uint16_t style) {
    unsigned traits = 0;
    if (style & kBold)
        traits |= kBoldTrait;
    if (style & kItalic)
        traits |= kItalicTrait;
    if (style & kCondensed)
        traits |= kCondensedTrait;
    return traits;
}

ZFString ZFFont::JoinFamilies(const std::vector<ZFString>& families) {
    ZFString out;
    for (size_t i = 0; i < families.size(); i++) {
        if (i)
            out += ZFString(", ");
        out += families[i];
    }
    return out;
}

std::vector<ZFString> ZFFont::SplitFamilies(const ZFString& families) {
    std::vector<ZFString> out = families.explode(',');
    // Trimming removes the space that JoinFamilies puts after each comma.
    for (auto& s : out)
        s.trim();
    return out;
}

ZRK::SmartPtr<ZFFont> ZFFont::Create(const std::vector<ZFString>& families, uint16_t style,
                                     unsigned int size) {
    PangoFontDescription* d =
        ZepFindFontCalledSomethingLike(JoinFamilies(families).c_str(), size, TraitsForStyle(style));
    if (!d)
        return nullptr;
    return ZRK::SmartPtr<ZFFont>(new ZFFont(d, style));
}

ZFFont::ZFFont(PangoFontDescription* native, uint16_t style) : fNative(native), fStyle(style) {
    // Pango sizes count in units of 1/PANGO_SCALE; 12.5 points gives 12.5 here and a fSize of 12.
    double size = pango_font_description_get_size(fNative) / static_cast<double>(PANGO_SCALE);
    fSize = size > 0 ? static_cast<unsigned>(size) : 0;
    PangoContext* ctx = MeasuringContext();
    if (PangoFont* font = pango_context_load_font(ctx, fNative)) {
        PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
        fAscent = static_cast<float>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
        fDescent = static_cast<float>(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
        int height = pango_font_metrics_get_height(m);
        // Pango reports 0 when it knows no line height; ascent plus descent then stands in.
        fLineHeight = height > 0 ? static_cast<float>(height) / PANGO_SCALE : fAscent + fDescent;
        pango_font_metrics_unref(m);
        PangoFontDescription* actual = pango_font_describe(font);
        // The name belongs to the description, so it is read before that is freed. It is the
        // loaded font's family, which may differ from the one asked for.
        if (const char* family = pango_font_description_get_family(actual))
            fFamilyName = family;
        pango_font_description_free(actual);
        g_object_unref(font);
    }
    // Reached when the font did not load or gave no family; after a failed load the metrics stay
    // 0.
    if (fFamilyName.empty()) {
        if (const char* family = pango_font_description_get_family(fNative))
            fFamilyName = family;
    }
}

ZFFont::~ZFFont() {
    pango_font_description_free(fNative);
}
