/*
 * Draws paths, images and text with cairo and Pango for a window, a native view or a bitmap. Most
 * setters keep a value in a field for the getters and pass it to cairo at once, while brushes and
 * the global alpha wait in fields until something is painted. Path calls build up the current path
 * in PathContext(), and Stroke, Fill and Clip then use it, so the order of calls matters. Images
 * and bitmaps end in PaintSurface, and text goes through LayoutText to the native context.
 * SaveState and RestoreState must be paired, because they move the cairo states and fStates in
 * step.
 */
#include "ZFGraphicsContext.h"

#include <pango/pangocairo.h>

#include <cfloat>
#include <cmath>

#include "ZFFont.h"
#include "ZFImage.h"

namespace {

// Degrees to radians with the constant the canvas and the views were tuned to.
constexpr double kDegreesToRadians = 0.01745329252;

// Indexed directly by CompositeOperation, so the order and the count must match that enum: kDarker
// is 9 and picks SATURATE, kLighter is 10 and picks ADD.
const cairo_operator_t kCairoOperators[12] = {
    CAIRO_OPERATOR_SOURCE,   CAIRO_OPERATOR_OVER,     CAIRO_OPERATOR_IN,
    CAIRO_OPERATOR_OUT,      CAIRO_OPERATOR_ATOP,     CAIRO_OPERATOR_DEST_OVER,
    CAIRO_OPERATOR_DEST_IN,  CAIRO_OPERATOR_DEST_OUT, CAIRO_OPERATOR_DEST_ATOP,
    CAIRO_OPERATOR_SATURATE, CAIRO_OPERATOR_ADD,      CAIRO_OPERATOR_XOR,
};

cairo_line_cap_t CairoCap(ZFGraphicsContext::LineCap cap) {
    return cap == ZFGraphicsContext::kRoundCap    ? CAIRO_LINE_CAP_ROUND
           : cap == ZFGraphicsContext::kSquareCap ? CAIRO_LINE_CAP_SQUARE
                                                  : CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t CairoJoin(ZFGraphicsContext::LineJoin join) {
    return join == ZFGraphicsContext::kRoundJoin   ? CAIRO_LINE_JOIN_ROUND
           : join == ZFGraphicsContext::kBevelJoin ? CAIRO_LINE_JOIN_BEVEL
                                                   : CAIRO_LINE_JOIN_MITER;
}

void Rectangle(cairo_t* cr, const ZFRect& r) {
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
}

// Runs op on the native context without disturbing its current path (the
// platform's rectangle clip and clear leave the path alone).
template <class Op> void KeepingPath(cairo_t* cr, Op op) {
    // The copy is in user space coordinates, so op must leave the transform as it found it;
    // otherwise the path would come back in another place. There is no cairo_save here, so a clip
    // set by op stays in force afterwards.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    op();
    cairo_new_path(cr);
    // A failed copy comes back as a path with an error status, and appending that would pass the
    // error on to the context.
    if (path->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

// Paints the source rectangle of a surface into the destination rectangle.
// Empty or degenerate rectangles paint nothing (a singular pattern matrix
// would put the cairo context into a permanent error state).
void PaintSurface(cairo_t* cr, cairo_surface_t* surface, const ZFRect& src, const ZFRect& dst,
                  double opacity, cairo_extend_t extend, cairo_filter_t filter) {
    if (!surface || src.size.width == 0 || src.size.height == 0 || dst.size.width == 0 ||
        dst.size.height == 0)
        return;
    // Source units per destination unit, because a pattern matrix maps user space to the surface
    // and not the other way round. A source 100 wide drawn 50 wide gives sx = 2; with a source
    // origin of 20, the point 10 units into the destination samples 2 * 10 + 20 = 40.
    double sx = static_cast<double>(src.size.width) / dst.size.width;
    double sy = static_cast<double>(src.size.height) / dst.size.height;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(src.origin.x) ||
        !std::isfinite(src.origin.y))
        return;
    cairo_save(cr);
    // The clip is set before the translation below, while dst is still in the caller's
    // coordinates. It confines the paint to the destination, which would otherwise cover
    // everything, since the extend mode continues the pattern past its edges.
    Rectangle(cr, dst);
    cairo_clip(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, src.origin.x, src.origin.y);
    cairo_matrix_scale(&m, sx, sy);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_extend(pattern, extend);
    cairo_pattern_set_filter(pattern, filter);
    // Must come before cairo_set_source, which ties the pattern to the transform in force at that
    // moment. The matrix above counts from the destination's corner.
    cairo_translate(cr, dst.origin.x, dst.origin.y);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
    // Gives up the reference made here; the context held its own while the pattern was its source.
    cairo_pattern_destroy(pattern);
}

cairo_font_options_t* TextFontOptions() {
    // Built on first use and then shared by later calls, so callers must not change or destroy it.
    // With hinting off, glyph advances are not rounded to whole pixels.
    static cairo_font_options_t* opts = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        return o;
    }();
    return opts;
}

// The defaults describe plain measuring. MeasureText changes just the width, so alignment and
// truncation have no part in its result; DrawText fills in all four.
struct LayoutOptions {
    float width = -1;
    bool paragraph = false;
    ZFGraphicsContext::Alignment alignment = ZFGraphicsContext::kAlignLeft;
    ZFTextTruncation truncation = kTextTruncateNone;
};

// Lays out text the way the text system does: a box of the given width (-1
// unlimited, other negative widths count as 0), no padding, word wrapping
// when the width is limited unless a truncation asks for one line per paragraph.
PangoLayout* LayoutText(PangoContext* context, const ZFString& text, const ZFFont& font,
                        const LayoutOptions& o) {
    // The caller owns the returned layout and must release it with g_object_unref.
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font.GetNativeFont());
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    bool unlimited = o.width == -1;
    if (!unlimited) {
        float w = o.width < 0 ? 0 : o.width;
        // Pango counts in 1/1024 of a unit, so a width of 120.5 becomes 123392. The wrap mode
        // breaks between words and splits a word only when it does not fit on a line by itself.
        pango_layout_set_width(layout, static_cast<int>(std::lround(w * PANGO_SCALE)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    PangoAttrList* attrs = pango_attr_list_new();
    if (font.GetStyle() & ZFFont::kUnderline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.GetStyle() & ZFFont::kStrikethrough)
        pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    // The layout keeps its own reference to the list, so this one can go.
    pango_attr_list_unref(attrs);
    if (o.paragraph) {
        pango_layout_set_alignment(
            layout, o.alignment == ZFGraphicsContext::kAlignCenter  ? PANGO_ALIGN_CENTER
                    : o.alignment == ZFGraphicsContext::kAlignRight ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);
        // Ellipsizing needs a limited width to have an effect. Other truncation values leave the
        // wrapping set above.
        if (o.truncation == kTextTruncateMiddle)
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
        else if (o.truncation == kTextTruncateEnd)
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    return layout;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

void ZFGraphicsContext::InitState() {
    // ZFColor takes alpha first, so both brushes start as opaque black.
    fStrokeBrush = ZFSolidBrush::Make(ZFColor(255, 0, 0, 0));
    fFillBrush = ZFSolidBrush::Make(ZFColor(255, 0, 0, 0));
    fLineWidth = 1.0f;
    fLineJoin = kMiterJoin;
    fLineCap = kButtCap;
    fMiterLimit = 10.0f;
    fAlpha = 1.0f;
    fNativeAlpha = 1.0f;
    fCompositeOperation = kSourceOver;
}

// The context is borrowed: fOwns stays false, the destructor leaves it alone, and the caller must
// keep it alive as long as this object is used.
ZFGraphicsContext::ZFGraphicsContext(cairo_t* windowContext, unsigned int height)
    : fNative(windowContext), fFlipHeight(height) {
    InitState();
}

ZFGraphicsContext::ZFGraphicsContext(cairo_t* viewContext) : fNative(viewContext) {
    InitState();
}

// fBitmap keeps the bitmap while the surfaces draw straight into its pixels. Members are released
// after the destructor's body has run, so the pixels are still there when the surface is finished.
ZFGraphicsContext::ZFGraphicsContext(const ZRK::SmartPtr<ZFBitmap>& bitmap)
    : fOwns(true), fBitmap(bitmap) {
    InitState();
    if (!bitmap) {
        // Nothing to draw into: a 0 x 0 surface keeps every operation harmless.
        fNativeSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
        fNative = cairo_create(fNativeSurface);
        return;
    }
    fFlipHeight = static_cast<unsigned>(bitmap->GetHeight());
    if (cairo_surface_t* canvas = bitmap->GetCairoSurface(false)) {
        // Both contexts draw on one surface, but each has its own transform, clip, path and
        // operator. That is why some methods below must update the two together.
        fCairo = cairo_create(canvas);
        // A new cairo context has a line width of 2, so this brings it in line with fLineWidth.
        // The cap, join, miter limit and operator from InitState already equal cairo's defaults.
        cairo_set_line_width(fCairo, 1.0);
        fNative = cairo_create(canvas);
    } else {
        // Wraps the bitmap's memory without copying it, so drawing changes the bitmap directly.
        fNativeSurface = cairo_image_surface_create_for_data(
            bitmap->GetData(), CAIRO_FORMAT_ARGB32, bitmap->GetWidth(), bitmap->GetHeight(),
            static_cast<int>(bitmap->GetRowBytes()));
        fNative = cairo_create(fNativeSurface);
    }
}

ZFGraphicsContext::~ZFGraphicsContext() {
    if (fCairo)
        cairo_destroy(fCairo);
    if (fOwns) {
        cairo_destroy(fNative);
        if (fNativeSurface) {
            // Finishing makes the surface let go of the bitmap's pixels even if something else
            // still holds a reference to it. The context goes first because it draws on this
            // surface.
            cairo_surface_finish(fNativeSurface);
            cairo_surface_destroy(fNativeSurface);
        }
    }
}

// ---------------------------------------------------------------------------
// State

void ZFGraphicsContext::SetAlpha(float alpha) {
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(alpha > 0))
        alpha = 0;
    if (alpha > 1)
        alpha = 1;
    // The two values part after a restore: SaveState at alpha 1, SetAlpha(0.5), RestoreState
    // leaves fAlpha at 0.5 but fNativeAlpha back at 1.
    fAlpha = alpha;
    fNativeAlpha = alpha;
}

void ZFGraphicsContext::SetCompositeOperation(CompositeOperation operation) {
    // Guards the table lookup below against an index outside 0 to 11.
    if (operation < kCopy || operation > kXor)
        return;
    fCompositeOperation = operation;
    cairo_set_operator(PathContext(), kCairoOperators[operation]);
}

// A transform that would make the matrix singular or non-finite is refused:
// cairo would otherwise stop drawing for good.
bool ZFGraphicsContext::CanTransform(double a, double b, double c, double d) const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

void ZFGraphicsContext::Translate(float dx, float dy) {
    if (!CanTransform(dx, dy, 0, 0))
        return;
    // Translation goes to both contexts so that text, which is drawn on the native one, moves
    // along with the canvas shapes.
    if (fCairo)
        cairo_translate(fCairo, dx, dy);
    cairo_translate(fNative, dx, dy);
}

void ZFGraphicsContext::Rotate(float degrees) {
    if (!CanTransform(degrees, 0, 0, 0))
        return;
    cairo_rotate(PathContext(), degrees * kDegreesToRadians);
}

void ZFGraphicsContext::Scale(float sx, float sy) {
    // A zero factor is finite, so CanTransform lets it through and it has to be tested here.
    if (!CanTransform(sx, sy, 0, 0) || sx == 0 || sy == 0)
        return;
    // On a canvas this does not reach the native context, and neither does Rotate. After
    // Translate(10, 0) and Scale(2, 2), a shape at x = 5 lands at 2 * 5 + 10 = 20, but text at x =
    // 5 lands at 15.
    cairo_scale(PathContext(), sx, sy);
}

void ZFGraphicsContext::SetLineWidth(float width) {
    fLineWidth = width;
    cairo_set_line_width(PathContext(), width);
}

void ZFGraphicsContext::SetLineCap(LineCap cap) {
    fLineCap = cap;
    cairo_set_line_cap(PathContext(), CairoCap(cap));
}

void ZFGraphicsContext::SetLineJoin(LineJoin join) {
    fLineJoin = join;
    cairo_set_line_join(PathContext(), CairoJoin(join));
}

void ZFGraphicsContext::SetMiterLimit(float limit) {
    // Raises anything below 1, and NaN too, to 1, the smallest ratio a miter can have.
    if (!(limit >= 1.0f))
        limit = 1.0f;
    fMiterLimit = limit;
    cairo_set_miter_limit(PathContext(), limit);
}

void ZFGraphicsContext::SaveState() {
    // The values follow the field order of ZFGraphicsState, fill before stroke. They are kept here
    // because cairo's saved state knows nothing of brushes or a global alpha; line settings,
    // operator, clip and transform are covered by cairo_save.
    fStates.push_back(ZFGraphicsState{fFillBrush, fStrokeBrush, fNativeAlpha});
    cairo_save(fNative);
    if (fCairo)
        cairo_save(fCairo);
}

void ZFGraphicsContext::RestoreState() {
    // An unmatched call is ignored, since cairo_restore without a save puts the context into a
    // lasting error state.
    if (fStates.empty())
        return;
    cairo_restore(fNative);
    if (fCairo)
        cairo_restore(fCairo);
    fFillBrush = fStates.back().fill;
    fStrokeBrush = fStates.back().stroke;
    fNativeAlpha = fStates.back().nativeAlpha;
    fStates.pop_back();
}

void ZFGraphicsContext::SetFillBrush(const ZRK::SmartPtr<ZFBrush>& brush) {
    fFillBrush = brush;
}
void ZFGraphicsContext::SetStrokeBrush(const ZRK::SmartPtr<ZFBrush>& brush) {
    fStrokeBrush = brush;
}
void ZFGraphicsContext::SetFillColor(const ZFColor& color) {
    fFillBrush = ZFSolidBrush::Make(color);
}
void ZFGraphicsContext::SetStrokeColor(const ZFColor& color) {
    fStrokeBrush = ZFSolidBrush::Make(color);
}
void ZFGraphicsContext::SetStrokeColor(float red, float green, float blue, float alpha) {
    // Truncates and keeps the low eight bits: 0.5 gives 127, and a value above 1 wraps instead of
    // stopping at 255, so 1.5 gives 382 & 255 = 126.
    auto c = [](float v) { return static_cast<int32_t>(v * 255) & 255; };
    fStrokeBrush = ZFSolidBrush::Make(ZFColor(c(alpha), c(red), c(green), c(blue)));
}

ZFRect ZFGraphicsContext::GetClipBounds() const {
    double x1, y1, x2, y2;
    // Clip and ClipToRect on a canvas narrow the canvas context alone, so their effect does not
    // show in these bounds.
    cairo_clip_extents(fNative, &x1, &y1, &x2, &y2);
    // The size is truncated from the exact difference, not from the truncated edges: 10.6 to 20.4
    // gives x = 10 and width 9.
    return ZFRect(std::trunc(x1), std::trunc(y1), std::trunc(x2 - x1), std::trunc(y2 - y1));
}

// ---------------------------------------------------------------------------
// Paths

void ZFGraphicsContext::BeginPath() {
    cairo_new_path(PathContext());
}
void ZFGraphicsContext::MoveTo(float x, float y) {
    cairo_move_to(PathContext(), x, y);
}
void ZFGraphicsContext::LineTo(float x, float y) {
    cairo_line_to(PathContext(), x, y);
}
void ZFGraphicsContext::ClosePath() {
    cairo_close_path(PathContext());
}
void ZFGraphicsContext::AddRect(const ZFRect& rect) {
    Rectangle(PathContext(), rect);
}

void ZFGraphicsContext::CurveTo(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y) {
    cairo_curve_to(PathContext(), cp1x, cp1y, cp2x, cp2y, x, y);
}

void ZFGraphicsContext::QuadCurveTo(float cpx, float cpy, float x, float y) {
    cairo_t* cr = PathContext();
    // Without a current point the curve starts at its own control point.
    double x0 = cpx, y0 = cpy;
    if (cairo_has_current_point(cr))
        cairo_get_current_point(cr, &x0, &y0);
    else
        cairo_move_to(cr, cpx, cpy);
    // Cairo has only cubic curves, so the quadratic is raised exactly: each cubic control point
    // lies two thirds of the way from an end to the single control point. With x going from 0 by
    // way of 30 to 90, they fall at 20 and 50.
    cairo_curve_to(cr, (x0 + 2.0 * cpx) / 3.0, (y0 + 2.0 * cpy) / 3.0, (x + 2.0 * cpx) / 3.0,
                   (y + 2.0 * cpy) / 3.0, x, y);
}

// Rounds the corner at (x1, y1) with a circle touching both legs. From (0, 0) with corner (10, 0),
// then (10, 10) and radius 4, the tangent points are (6, 0) and (10, 4) and the centre is (6, 4),
// so the path gains a line to (6, 0) and a quarter turn.
void ZepCairoArcTo(cairo_t* cr, double x1, double y1, double x2, double y2, double radius) {
    // A point or radius that is not a finite number adds nothing (cairo's arc
    // code asserts on the angles it would give).
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) ||
        !std::isfinite(radius))
        return;
    // With nothing to come from there is no corner to round, so the path just starts at (x1, y1).
    if (!cairo_has_current_point(cr)) {
        cairo_move_to(cr, x1, y1);
        return;
    }
    double x0, y0;
    cairo_get_current_point(cr, &x0, &y0);
    // Both legs are taken as vectors pointing away from the corner, so theta below is the angle
    // inside it.
    double ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    double cross = ax * by - ay * bx;
    // The cross product is la * lb * sin(theta), so this catches legs that lie almost on one line
    // whatever their length. They would push the tangent points towards infinity or leave the
    // bisector with no length to divide by.
    if (!(radius > 0) || la == 0 || lb == 0 || std::fabs(cross) < 1e-9 * la * lb) {
        cairo_line_to(cr, x1, y1);
        return;
    }
    ax /= la;
    ay /= la;
    bx /= lb;
    by /= lb;
    double cosTheta = ax * bx + ay * by;
    // Rounding can carry the cosine slightly past 1 or -1, where acos returns NaN.
    double theta = std::acos(cosTheta < -1 ? -1 : cosTheta > 1 ? 1 : cosTheta);
    double tangent = radius / std::tan(theta / 2);
    double t1x = x1 + ax * tangent, t1y = y1 + ay * tangent;
    double t2x = x1 + bx * tangent, t2y = y1 + by * tangent;
    // The sum of the two unit vectors points along the bisector, on which the centre lies.
    double mx = ax + bx, my = ay + by, lm = std::hypot(mx, my);
    double dist = radius / std::sin(theta / 2);
    double cx = x1 + mx / lm * dist, cy = y1 + my / lm * dist;
    double a1 = std::atan2(t1y - cy, t1x - cx), a2 = std::atan2(t2y - cy, t2x - cx);
    double delta = a2 - a1;
    // Brings the sweep into the range above -180 and up to 180 degrees, so the arc takes the short
    // way: from 170 to -170 degrees the difference of -340 becomes 20.
    while (delta > M_PI)
        delta -= 2 * M_PI;
    while (delta <= -M_PI)
        delta += 2 * M_PI;
    cairo_line_to(cr, t1x, t1y);
    // The direction must agree with the sign, because cairo_arc given a smaller end angle adds
    // full turns to it and would go the long way round.
    if (delta > 0)
        cairo_arc(cr, cx, cy, radius, a1, a1 + delta);
    else
        cairo_arc_negative(cr, cx, cy, radius, a1, a1 + delta);
}

void ZFGraphicsContext::ArcTo(float x1, float y1, float x2, float y2, float radius) {
    ZepCairoArcTo(PathContext(), x1, y1, x2, y2, radius);
}

void ZFGraphicsContext::AddArc(float x, float y, float radius, float startDegrees, float endDegrees,
                               bool increasing) {
    double a1 = startDegrees * kDegreesToRadians, a2 = endDegrees * kDegreesToRadians;
    // The negated radius test refuses NaN as well as negative values; a zero radius is allowed.
    if (!std::isfinite(a1) || !std::isfinite(a2) || !(radius >= 0))
        return;
    // Turns beyond the second draw nothing new but cost cairo time in
    // proportion (a script's huge angle would hang the stroke): the sweep keeps
    // its end angle and at most three turns.
    double sweep = a2 - a1;
    // From 0 to 3690 degrees the sweep is 20.5 pi; the remainder of 0.5 pi plus 4 pi makes 4.5 pi,
    // which still ends at 90 degrees.
    if (std::fabs(sweep) >= 6 * M_PI)
        a2 = a1 + std::fmod(sweep, 2 * M_PI) + (sweep > 0 ? 4 * M_PI : -4 * M_PI);
    if (increasing)
        cairo_arc(PathContext(), x, y, radius, a1, a2);
    else
        cairo_arc_negative(PathContext(), x, y, radius, a1, a2);
}

void ZFGraphicsContext::AddEllipse(const ZFPoint& center, float rx, float ry) {
    // Points are transformed as they are added and cairo does not save the path with the state, so
    // the ellipse stays after RestoreState. Going back to the old transform before stroking also
    // keeps the line width from being stretched by rx and ry.
    SaveState();
    Translate(center.x, center.y);
    Scale(rx, ry);
    // Starts a new subpath at the arc's first point; otherwise the arc would be joined by a line
    // to wherever the path was.
    MoveTo(1, 0);
    // The backward arc lowers the end angle by full turns until it is not above the start. 360
    // times kDegreesToRadians is a hair over 2 pi, so what remains is a nearly full turn, and
    // ClosePath shuts the tiny gap.
    AddArc(0, 0, 1, 0, 360, false);
    ClosePath();
    RestoreState();
}

void ZFGraphicsContext::AddEllipseInRect(const ZFRect& rect) {
    AddEllipse(ZFPoint(rect.GetMidX(), rect.GetMidY()), rect.size.width / 2, rect.size.height / 2);
}

// ---------------------------------------------------------------------------
// Painting

void ZFGraphicsContext::Clip() {
    // The new clip is intersected with the one in force, so clipping can only shrink the area
    // until RestoreState brings back the saved one.
    if (fCairo)
        cairo_clip_preserve(fCairo);
    else
        cairo_clip(fNative);
}

void ZFGraphicsContext::ClipToRect(const ZFRect& rect) {
    if (fCairo) {
        // The canvas branch discards the caller's path, while the native branch below puts it
        // back.
        cairo_new_path(fCairo);
        Rectangle(fCairo, rect);
        cairo_clip(fCairo);
    } else {
        KeepingPath(fNative, [&] {
            Rectangle(fNative, rect);
            cairo_clip(fNative);
        });
    }
}

void ZFGraphicsContext::Stroke() {
    if (fCairo) {
        if (fStrokeBrush)
            fStrokeBrush->SetCairoSource(*this);
        cairo_stroke_preserve(fCairo);
    } else if (fStrokeBrush) {
        fStrokeBrush->StrokePath(fNative, fNativeAlpha);
    } else {
        // Nothing is painted without a brush, but the path is still dropped so that the next shape
        // starts afresh.
        cairo_new_path(fNative);
    }
}

void ZFGraphicsContext::Fill() {
    if (fCairo) {
        // With no brush set, the canvas fills with whatever source its context already has.
        if (fFillBrush)
            fFillBrush->SetCairoSource(*this);
        cairo_fill_preserve(fCairo);
    } else if (fFillBrush) {
        fFillBrush->FillPath(fNative, fNativeAlpha);
    } else {
        cairo_new_path(fNative);
    }
}

void ZFGraphicsContext::StrokeRect(const ZFRect& rect) {
    cairo_t* cr = PathContext();
    // Drops the path built so far, so that the rectangle is stroked alone.
    cairo_new_path(cr);
    Rectangle(cr, rect);
    if (fCairo) {
        if (fStrokeBrush)
            fStrokeBrush->SetCairoSource(*this);
        cairo_stroke(fCairo);
    } else if (fStrokeBrush) {
        fStrokeBrush->StrokePath(fNative, fNativeAlpha);
    }
    // Leaves an empty path on both kinds of context, even when there was no brush; on a canvas
    // this differs from Stroke, which keeps it.
    cairo_new_path(cr);
}

void ZFGraphicsContext::FillRect(const ZFRect& rect) {
    cairo_t* cr = PathContext();
    cairo_new_path(cr);
    Rectangle(cr, rect);
    if (fCairo) {
        if (fFillBrush)
            fFillBrush->SetCairoSource(*this);
        cairo_fill(fCairo);
    } else if (fFillBrush) {
        fFillBrush->FillPath(fNative, fNativeAlpha);
    }
    cairo_new_path(cr);
}

void ZFGraphicsContext::ClearRect(const ZFRect& rect) {
    auto clear = [&](cairo_t* cr) {
        Rectangle(cr, rect);
        // Saves the operator so that the one chosen by SetCompositeOperation returns afterwards.
        // The rectangle can be added before the save because the path is not part of the saved
        // state. Clearing still respects the clip.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_fill(cr);
        cairo_restore(cr);
    };
    if (fCairo) {
        cairo_new_path(fCairo);
        clear(fCairo);
    } else {
        KeepingPath(fNative, [&] { clear(fNative); });
    }
}

void ZFGraphicsContext::FillEllipse(const ZFRect& rect) {
    // The caller's path is lost here, and on a canvas the ellipse remains as the current path
    // afterwards.
    BeginPath();
    AddEllipseInRect(rect);
    Fill();
}

void ZFGraphicsContext::StrokeEllipse(const ZFRect& rect) {
    BeginPath();
    AddEllipseInRect(rect);
    Stroke();
}

// ---------------------------------------------------------------------------
// Images

void ZFGraphicsContext::DrawImage(const ZRK::SmartPtr<ZFImage>& image, const ZFRect& destination,
                                  const ZFRect& source, float opacity) {
    if (!image || opacity * fAlpha == 0 ||
        (destination.size.width == 0 && destination.size.height == 0))
        return;
    // The surface is not released here. PaintSurface ignores a null one, and also a destination
    // with just one side of zero, which the test above lets through.
    cairo_surface_t* surface = image->GetCairoSurface();
    if (fCairo) {
        // The canvas applies its global alpha through the brushes only.
        PaintSurface(fCairo, surface, source, destination, opacity, CAIRO_EXTEND_REFLECT,
                     CAIRO_FILTER_GOOD);
    } else {
        // The extend mode matters where the filter samples beyond the image's edge: PAD repeats
        // the border pixels and the canvas's REFLECT mirrors them, so neither blends the edges
        // with transparency.
        PaintSurface(fNative, surface, source, destination, opacity * fNativeAlpha,
                     CAIRO_EXTEND_PAD, CAIRO_FILTER_GOOD);
    }
}

void ZFGraphicsContext::DrawImage(const ZRK::SmartPtr<ZFImage>& image, const ZFRect& destination,
                                  float opacity) {
    if (!image)
        return;
    DrawImage(image, destination, ZFRect(0, 0, image->GetWidth(), image->GetHeight()), opacity);
}

void ZFGraphicsContext::DrawImageAt(const ZRK::SmartPtr<ZFImage>& image, float x, float y,
                                    float opacity) {
    if (!image)
        return;
    DrawImage(image, ZFRect(x, y, image->GetWidth(), image->GetHeight()),
              ZFRect(0, 0, image->GetWidth(), image->GetHeight()), opacity);
}

void ZFGraphicsContext::DrawBitmap(const ZRK::SmartPtr<ZFBitmap>& bitmap, const ZFRect& source,
                                   const ZFRect& destination, float opacity) {
    if (!bitmap || opacity * fAlpha == 0 ||
        (destination.size.width == 0 && destination.size.height == 0) ||
        (source.size.width == 0 && source.size.height == 0))
        return;
    if (fCairo) {
        PaintSurface(fCairo, bitmap->GetCairoSurface(true), source, destination, opacity,
                     CAIRO_EXTEND_REFLECT, CAIRO_FILTER_GOOD);
        return;
    }
    // The platform draws the bitmap at the given opacity in place of the global alpha.
    cairo_surface_t* surface = bitmap->GetCairoSurface(false);
    cairo_surface_t* temporary = nullptr;
    if (!surface) {
        // Wraps the bitmap's pixels just for this draw, without a copy.
        temporary = cairo_image_surface_create_for_data(bitmap->GetData(), CAIRO_FORMAT_ARGB32,
                                                        bitmap->GetWidth(), bitmap->GetHeight(),
                                                        static_cast<int>(bitmap->GetRowBytes()));
        surface = temporary;
    }
    PaintSurface(fNative, surface, source, destination, opacity, CAIRO_EXTEND_PAD,
                 CAIRO_FILTER_GOOD);
    // Only the surface made here is released; one handed out by the bitmap is left alone.
    if (temporary)
        cairo_surface_destroy(temporary);
}

void ZFGraphicsContext::DrawBitmap(const ZRK::SmartPtr<ZFBitmap>& bitmap, const ZFRect& destination,
                                   float opacity) {
    if (!bitmap)
        return;
    DrawBitmap(bitmap, ZFRect(0, 0, bitmap->GetWidth(), bitmap->GetHeight()), destination, opacity);
}

// ---------------------------------------------------------------------------
// Text

ZFSize ZFGraphicsContext::MeasureText(const ZFString& text, const ZRK::SmartPtr<ZFFont>& font,
                                      float width, float* baseline) {
    if (!font)
        return ZFSize();
    LayoutOptions o;
    o.width = width;
    // Measuring does not use the drawing's own context, so the current transform has no influence
    // on the size.
    PangoLayout* layout = LayoutText(ZFFont::MeasuringContext(), text, *font, o);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    ZFSize size(static_cast<float>(logical.width) / PANGO_SCALE,
                static_cast<float>(logical.height) / PANGO_SCALE);
    if (baseline) {
        if (text.empty()) {
            *baseline = size.height - font->GetDescent();
        } else {
            // Height less the part of the first line below its baseline.
            PangoRectangle line;
            pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr,
                                          &line);
            *baseline = size.height - static_cast<float>(line.y + line.height) / PANGO_SCALE;
        }
    }
    g_object_unref(layout);
    return size;
}

void ZFGraphicsContext::DrawText(const ZFString& text, const ZFRect& rect,
                                 const ZRK::SmartPtr<ZFFont>& font, const ZFColor& color,
                                 const ZFShadow& shadow, Alignment alignment,
                                 ZFTextTruncation truncation) {
    if (!font)
        return;
    // Text goes to the native context even on a canvas, so a clip set on the canvas context does
    // not cut it.
    cairo_t* cr = fNative;
    PangoContext* context = pango_cairo_create_context(cr);
    // The options must be on the context before the layout is made, as they affect glyph widths
    // and therefore line breaks.
    pango_cairo_context_set_font_options(context, TextFontOptions());
    LayoutOptions o;
    o.width = rect.size.width;
    o.paragraph = true;
    o.alignment = alignment;
    o.truncation = truncation;
    PangoLayout* layout = LayoutText(context, text, *font, o);

    // Text leaves the caller's path alone, as the platform's text drawing does.
    KeepingPath(cr, [&] {
        cairo_save(cr);
        // The shadow is painted first so that the text covers it. Any other kind draws none.
        if (shadow.kind == 1) {
            // The shadow fades with the text: a text alpha of 128 and a shadow opacity of 128 give
            // about 0.25, before the global alpha. The alpha of shadow.color is not used.
            double a = (color.alpha / 255.0) * shadow.opacity / 255.0;
            cairo_set_source_rgba(cr, shadow.color.red / 255.0, shadow.color.green / 255.0,
                                  shadow.color.blue / 255.0, a * fNativeAlpha);
            cairo_move_to(cr, rect.origin.x + shadow.offset.x, rect.origin.y + shadow.offset.y);
            pango_cairo_show_layout(cr, layout);
        }
        cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                              color.alpha / 255.0 * fNativeAlpha);
        // Moves back from the shadow's position to the layout's top left corner. The height of
        // rect is not used, so lines that go past it are still drawn.
        cairo_move_to(cr, rect.origin.x, rect.origin.y);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
    });

    g_object_unref(layout);
    g_object_unref(context);
}

void ZFGraphicsContext::DrawTextLine(const ZFString& text, float x, float y,
                                     const ZRK::SmartPtr<ZFFont>& font, const ZFColor& color,
                                     const ZFShadow& shadow) {
    if (!font)
        return;
    // Works on a copy because line breaks must become spaces; Pango would start a new paragraph at
    // them. A "\r\n" pair turns into two spaces.
    ZFString line(text);
    line.replace(ZFString("\n"), ZFString(" "));
    line.replace(ZFString("\r"), ZFString(" "));
    float height = std::trunc(font->GetAscent() + font->GetDescent());
    // The width of 10000 is a real limit for the layout, so text longer than that would wrap onto
    // a second line.
    DrawText(line, ZFRect(x, y, 10000, height), font, color, shadow, kAlignLeft, kTextTruncateNone);
}
