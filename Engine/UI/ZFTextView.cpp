/*
 * Draws a piece of styled text and works out its size, sideways scrolling and sliding. The setters
 * for colour, font, truncation and shadow only write to the view's style; the change comes back
 * through ApplyStyleProperty, which drops the cached font, layout or shadow it affects. The caches
 * are filled again on demand, LoadFont before LayoutText, and Draw and the size queries go through
 * them. UpdateScrolling decides from the measured width whether a ScrollAnimation runs, and that
 * animation then moves fScrollPos, which Draw adds to the slide offset.
 */
#include "ZFTextView.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "ZFAnimationTemplates.h"
#include "ZFAnimator.h"
#include "ZFCSSProperties.h"
#include "ZFGraphicsContext.h"
#include "ZepView.h"

namespace ZFTextStyle {

// Matches substrings, not whole words, so "SemiBold Italic" gives bold and italic, 1 | 2 = 3.
// Words it doesn't know add nothing, and an empty text gives 0.
uint32_t BitsFromWords(const ZFString& words) {
    ZFString lower(words);
    lower.to_lower();
    uint32_t bits = 0;
    if (lower.contains("italic"))
        bits |= ZFView::kFontItalic;
    if (lower.contains("bold") || lower.contains("heavy"))
        bits |= ZFView::kFontBold;
    if (lower.contains("condensed"))
        bits |= ZFView::kFontCondensed;
    return bits;
}

// Writes all three properties every time: a bit that is not set becomes "normal", so it also
// overrides a bold or italic inherited from a parent view.
void WriteStyleBits(ZFStyle* style, uint32_t bits) {
    auto keyword = [](const char* word) {
        return ZFStyleValue(ZFStyleValue::kIdentifier, ZFString(word));
    };
    style->SetProperty(ZFString("font-style"),
                       keyword(bits & ZFView::kFontItalic ? "italic" : "normal"));
    style->SetProperty(ZFString("font-weight"),
                       keyword(bits & ZFView::kFontBold ? "bold" : "normal"));
    style->SetProperty(ZFString("font-stretch"),
                       keyword(bits & ZFView::kFontCondensed ? "condensed" : "normal"));
}

ZFStyleValue FamilyList(const ZFString& families) {
    std::vector<ZFStyleValue> items;
    for (const ZFString& name : ZFFont::SplitFamilies(families)) {
        // Empty names, as from a doubled comma, are dropped so that they never become families of
        // their own.
        if (!name.empty())
            items.emplace_back(ZFStyleValue::kString, name);
    }
    return ZFStyleValue(items);
}

// A width of -1 measures without wrapping, which is how LayoutText and LoadFont ask for a single
// line. The baseline pointer may be null, as it is when LoadFont measures the scroll gap.
ZFSize Measure(const ZFString& text, const ZRK::SmartPtr<ZFFont>& font, float width,
               float* baseline) {
    // Measuring lays the text out in the fonts' own measuring context; the
    // graphics context only needs a target to exist.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ZFSize size;
    {
        // The inner block ends the context's life before the cairo_t it draws with is destroyed.
        ZFGraphicsContext context(cr);
        size = context.MeasureText(text, font, width, baseline);
    }
    cairo_destroy(cr);
    return size;
}

} // namespace ZFTextStyle

namespace {

std::vector<ZFString> FamilyNames(const ZFStyleValue& value) {
    std::vector<ZFString> names;
    ZRK::CSS::FontFamilies(value, names);
    return names;
}

} // namespace

ZFTextView::ZFTextView(ZFViewOwner* owner) : ZFView(owner) {
    Init();
}

ZFTextView::ZFTextView() {
    Init();
}

// Shared by both constructors. The shadow starts with the same colour and opacity that
// ZFView::GetShadow reports when the style has none, because fShadowStale starts false and the
// first GetTextShadow returns this value as it is.
void ZFTextView::Init() {
    fShadow.color = ZFColor(255, 0, 0, 0);
    fShadow.opacity = 255;
    auto native = std::make_unique<ZepTextView>(this, nullptr);
    // The plain pointer has to be taken before the move, which empties the unique_ptr. The base
    // class owns the native view from then on.
    fNativeTextView = native.get();
    SetNativeView(std::move(native));
}

// The native view is still alive here because the base class, which owns it, is destroyed after
// this body. The scroll animation keeps a plain pointer to this view, so it must be killed before
// the view is gone.
ZFTextView::~ZFTextView() {
    if (fNativeTextView)
        fNativeTextView->removeFromSuperview();
    StopScrollAnimation();
}

// Text and settings ---------------------------------------------------------------

void ZFTextView::SetText(const ZFString& text) {
    // Setting the same text again costs no layout and no redraw. A real change drops the layout
    // but keeps the font and the scroll gap.
    if (text == fText)
        return;
    fText = text;
    fLayoutValid = false;
    InvalidateSize();
    SetNeedsDisplay(true);
}

void ZFTextView::SetWrap(bool wrap) {
    if (wrap == fWrap)
        return;
    fWrap = wrap;
    fLayoutValid = false;
    InvalidateSize();
    SetNeedsDisplay(true);
}

// The anchor only changes how AlignY places the view, so the position is invalidated while the
// measured text stays valid.
void ZFTextView::SetAnchorStyle(int32_t style) {
    if (style == fAnchorStyle)
        return;
    fAnchorStyle = style;
    InvalidatePosition();
    SetNeedsDisplay(true);
}

void ZFTextView::SetScrolling(ScrollMode mode) {
    if (mode == fScrollMode)
        return;
    fScrollMode = mode;
    // Puts the text back at its start and starts, keeps or stops the animation to suit the new
    // mode.
    UpdateScrolling(GetWidth());
    SetNeedsDisplay(true);
}

// Also the setter that the animation in Slide calls for each new offset. It touches neither layout
// nor frame, only where Draw puts the text.
void ZFTextView::SetSlideOffset(float x, float y) {
    fSlideOffset = ZFPoint(x, y);
    SetNeedsDisplay(true);
}

void ZFTextView::SetColor(const ZFColor& color) {
    GetStyle()->SetProperty(ZFString("color"), ZFStyleValue(color));
}

void ZFTextView::SetBackgroundColor(const ZFColor& color) {
    GetStyle()->SetProperty(ZFString("background-color"), ZFStyleValue(color));
}

void ZFTextView::SetFontFamily(const ZFString& families) {
    GetStyle()->SetProperty(ZFString("font-family"), ZFTextStyle::FamilyList(families));
}

void ZFTextView::SetFontSize(int32_t size) {
    GetStyle()->SetProperty(ZFString("font-size"), ZFStyleValue(size, ZFStyleQuantity::kPx));
}

void ZFTextView::SetFontStyle(const ZFString& words) {
    SetFontStyleBits(ZFTextStyle::BitsFromWords(words));
}

void ZFTextView::SetFontStyleBits(uint32_t bits) {
    ZFTextStyle::WriteStyleBits(GetStyle(), bits);
}

// A mode other than end or middle is written as "none", which overrides an inherited truncation
// instead of clearing the property.
void ZFTextView::SetTruncation(ZFTextTruncation mode) {
    const char* word = mode == kTextTruncateEnd      ? "end"
                       : mode == kTextTruncateMiddle ? "middle"
                                                     : "none";
    GetStyle()->SetProperty(ZFString("-zep-text-truncation"),
                            ZFStyleValue(ZFStyleValue::kIdentifier, ZFString(word)));
}

// Only kind 1 is stored as a shadow; with another kind both properties are cleared. The opacity
// travels as the alpha of the stored colour, replacing the alpha the colour came with. GetShadow
// splits them again: opacity 128 is stored as alpha 128 and read back as opacity 128 with alpha
// 255.
void ZFTextView::SetShadow(const ZFShadow& shadow) {
    ZFStyle* style = GetStyle();
    if (shadow.kind != 1) {
        style->ClearProperty(ZFString("-zep-shadow-offset"));
        style->ClearProperty(ZFString("-zep-shadow-color"));
        return;
    }
    style->SetProperty(ZFString("-zep-shadow-offset"),
                       ZFStyleValue(std::vector<ZFStyleValue>{
                           ZFStyleValue(shadow.offset.x, ZFStyleQuantity::kPx),
                           ZFStyleValue(shadow.offset.y, ZFStyleQuantity::kPx)}));
    ZFColor color = shadow.color;
    // The limit is applied while the value is still unsigned, so a huge opacity becomes 255 and
    // not a negative alpha.
    color.alpha = static_cast<int32_t>(std::min<uint32_t>(shadow.opacity, 255));
    style->SetProperty(ZFString("-zep-shadow-color"), ZFStyleValue(color));
}

ZFString ZFTextView::GetTextFontFamily() const {
    return ZFFont::JoinFamilies(FamilyNames(GetFontFamily()));
}

// Looks the shadow up in the style only after a shadow property has changed; otherwise it returns
// the cached copy, which spares Draw the walk through the parents.
ZFShadow ZFTextView::GetTextShadow() {
    if (fShadowStale) {
        fShadow = ZFView::GetShadow();
        fShadowStale = false;
    }
    return fShadow;
}

// Style ----------------------------------------------------------------------------

void ZFTextView::ApplyStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                                    const ZFStyleValue& newValue) {
    if (name == "color" || name == "background-color" || name == "-zep-text-truncation" ||
        name == "text-align") {
        SetNeedsDisplay(true);
    } else if (name == "font-family" || name == "font-size" || name == "font-weight" ||
               name == "font-style" || name == "font-stretch" || name == "text-decoration") {
        // When no font is loaded, the next LoadFont reads the new value anyway, so several font
        // changes in a row invalidate the view just once.
        if (fFontLoaded) {
            fFontLoaded = false;
            fLayoutValid = false;
            InvalidateSize();
            SetNeedsDisplay(true);
        }
    } else if (name == "-zep-shadow-offset" || name == "-zep-shadow-color") {
        fShadowStale = true;
        fLayoutValid = false;
        InvalidateSize();
        SetNeedsDisplay(true);
    }
    // The base class handles "opacity", which none of the branches above cover, so this call must
    // stay for every name.
    ZFView::ApplyStyleProperty(name, oldValue, newValue);
}

// Layout ---------------------------------------------------------------------------

void ZFTextView::LoadFont() {
    if (fFontLoaded)
        return;
    // A negative size would become a huge number in the cast to unsigned, so it is raised to 0
    // first.
    fFont = ZFFont::Create(FamilyNames(GetFontFamily()), static_cast<uint16_t>(GetFontStyle()),
                           static_cast<unsigned>(std::max(GetFontSize(), 0)));
    // The ascent is the starting value for the baseline; LayoutText hands it to Measure, which can
    // replace it.
    if (fFont)
        fBaselineOffset = fFont->GetAscent();
    // The gap between the copies of scrolling text depends on the font alone,
    // so changes of text (a clock's, every second) do not measure it again.
    fScrollGap =
        static_cast<int32_t>(ZFTextStyle::Measure(ZFString("     "), fFont, -1, nullptr).width);
    fFontLoaded = true;
}

// Fills fTextSize and fBaselineOffset, and must run before either is read. LoadFont has to come
// first because the measuring uses its font and ascent.
void ZFTextView::LayoutText() {
    if (fLayoutValid)
        return;
    LoadFont();
    // Works on a copy: line breaks are taken out for measuring a single line, so "a\nb" measures
    // as "ab", while fText keeps them for GetText and for a later switch to wrapping.
    ZFString text(fText);
    float wrapWidth = -1;
    if (!fWrap) {
        text.replace(ZFString("\n"), ZFString(""));
        text.replace(ZFString("\r"), ZFString(""));
    } else if (GetExplicitWidth() != -1) {
        // Wrapping follows the explicit width without its fraction, 100.7 giving 100. With no
        // explicit width it stays -1 and only the text's own breaks make new lines.
        wrapWidth = std::trunc(GetExplicitWidth());
    }
    float baseline = fBaselineOffset;
    ZFSize size = ZFTextStyle::Measure(text, fFont, wrapWidth, &baseline);
    if (fFont)
        fBaselineOffset = baseline;
    // Rounded up so that the text is never given less room than it needs: 41.2 by 14.5 becomes 42
    // by 15.
    fTextSize = ZFSize(std::ceil(size.width), std::ceil(size.height));
    fLayoutValid = true;
}

ZFSize ZFTextView::GetTextSize() {
    LayoutText();
    return fTextSize;
}

float ZFTextView::GetBaselineOffset() {
    LayoutText();
    return fBaselineOffset;
}

ZRK::SmartPtr<ZFFont> ZFTextView::GetFont() {
    LoadFont();
    return fFont;
}

ZFSize ZFTextView::GetNaturalSize() {
    LayoutText();
    float height = fTextSize.height;
    // Text that measures 0 high, as empty text can, still takes one line of the font, so the view
    // does not collapse.
    if (height == 0 && fFont)
        height = fFont->GetLineHeight();
    return ZFSize(std::ceil(fTextSize.width), std::ceil(height));
}

// For baseline anchoring y is where the baseline goes, so the top of the view lies one rounded
// baseline offset higher: y 50 with an offset of 12.4 gives 50 - 12 = 38, and 12.5 gives 37.
// Wrapped or top-left anchored text uses the base class's rule.
float ZFTextView::AlignY(float y, float height) {
    if (fAnchorStyle != kAnchorTopLeft && !fWrap)
        return y - std::floor(0.5f + GetBaselineOffset());
    return ZFView::AlignY(y, height);
}

// Besides returning the size it restarts the scrolling for that width, so a call puts fScrollPos
// back to 0.
ZFSize ZFTextView::GetContentSize() {
    ZFSize size = ZFView::GetContentSize();
    UpdateScrolling(size.width);
    return size;
}

void ZFTextView::FrameChanged(const ZFRect& oldFrame) {
    ZFRect frame = GetFrame();
    // With an explicit height a new width cannot change the size of the view, so wrapped text is
    // measured again only when its height is free.
    if (fWrap && frame.size.width != oldFrame.size.width && GetExplicitHeight() == -1) {
        fLayoutValid = false;
        InvalidateSize();
        SetNeedsDisplay(true);
    }
    UpdateScrolling(frame.size.width);
}

// Drops fractions toward zero in each member separately: an x of 10.7 becomes 10 and a width of
// 20.9 becomes 20.
ZFRect ZFTextView::GetNativeFrame() {
    ZFRect r = GetFrame();
    return ZFRect(std::trunc(r.origin.x), std::trunc(r.origin.y), std::trunc(r.size.width),
                  std::trunc(r.size.height));
}

void ZFTextView::NativeFrameChanged() {
    if (fNativeTextView)
        fNativeTextView->setMyBounds(GetNativeFrame());
}

// Points on the edges count as inside. A slid text is hit only where its moved box still overlaps
// the view, the same area Draw clips to: with a width of 100 and a slide of 30 to the right, x =
// 20 misses and x = 60 hits.
bool ZFTextView::HitTest(float x, float y) {
    if (!IsVisible() || GetOpacity() <= 0)
        return false;
    ZFRect r = GetBounds();
    auto inside = [x, y](const ZFRect& b) {
        return x >= b.origin.x && y >= b.origin.y && x <= b.origin.x + b.size.width &&
               y <= b.origin.y + b.size.height;
    };
    if (!inside(r))
        return false;
    if (fSlideOffset.x != 0 || fSlideOffset.y != 0) {
        ZFRect moved(r.origin.x + fSlideOffset.x, r.origin.y + fSlideOffset.y, r.size.width,
                     r.size.height);
        return inside(moved);
    }
    return true;
}

ZFString ZFTextView::GetDebugText() const {
    if (fText.empty())
        return ZFString();
    ZFString text("txt: ");
    if (fText.length() > 20)
        text += fText.substr(0, 20) + ZFString("...");
    else
        text += fText;
    return text;
}

// Drawing --------------------------------------------------------------------------

bool ZFTextView::ShouldTruncate() {
    if (GetExplicitWidth() == -1 || fScrollMode != kScrollOff)
        return false;
    ZFTextTruncation truncation = GetTextTruncation();
    return truncation == kTextTruncateEnd || truncation == kTextTruncateMiddle;
}

void ZFTextView::Draw(ZFGraphicsContext& context) {
    int32_t opacity = GetEffectiveOpacity();
    ZFColor color = GetColor();
    ZFColor background = GetBackgroundColor();
    // Scales the colour's alpha by the opacity of the view and its parents: alpha 128 at opacity
    // 128 gives 64.
    color.alpha = static_cast<int32_t>(color.alpha / 255.0f * opacity);
    background.alpha = static_cast<int32_t>(background.alpha / 255.0f * opacity);
    // Must come before fTextSize is read below, since a changed text or font leaves the old size
    // in place until then.
    LayoutText();
    ZFRect bounds = GetBounds();
    float textWidth = fTextSize.width;
    float xOffset = 0;
    if (GetHAlign() == kAlignCenter)
        xOffset = std::floor(bounds.size.width * 0.5f - std::ceil(textWidth) * 0.5f);
    else if (GetHAlign() == kAlignEnd)
        xOffset = std::floor(bounds.size.width - std::ceil(textWidth));
    ZFPoint origin(xOffset + fScrollPos.x + fSlideOffset.x, fScrollPos.y + fSlideOffset.y);

    // The part of the view that the slid text still covers. For a view from 0 to 100, a slide of
    // 30 leaves 30 to 100 and a slide of -30 leaves 0 to 70. A slide of 120 would give a width of
    // -20, which is held at 0.
    ZFRect r = bounds;
    if (fSlideOffset.x != 0 || fSlideOffset.y != 0) {
        float left = std::max(r.origin.x, r.origin.x + fSlideOffset.x);
        float top = std::max(r.origin.y, r.origin.y + fSlideOffset.y);
        float right =
            std::min(r.origin.x + r.size.width, r.origin.x + fSlideOffset.x + r.size.width);
        float bottom =
            std::min(r.origin.y + r.size.height, r.origin.y + fSlideOffset.y + r.size.height);
        r = ZFRect(left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f));
    }
    context.ClipToRect(r);
    if (background.alpha > 0) {
        context.SetFillColor(background);
        context.FillRect(r);
    }
    ZFShadow shadow = GetTextShadow();
    bool truncate = ShouldTruncate();
    if (!fWrap && !truncate) {
        context.DrawTextLine(fText, origin.x, origin.y, fFont, color, shadow);
    } else {
        ZFGraphicsContext::Alignment alignment = ZFGraphicsContext::kAlignLeft;
        // Wrapped lines follow "text-align", where justify and unset count as left; a single
        // truncated line follows the view's horizontal alignment.
        if (fWrap) {
            TextAlign align = GetTextAlign();
            alignment = align == kTextAlignCenter  ? ZFGraphicsContext::kAlignCenter
                        : align == kTextAlignRight ? ZFGraphicsContext::kAlignRight
                                                   : ZFGraphicsContext::kAlignLeft;
        } else {
            alignment = GetHAlign() == kAlignCenter ? ZFGraphicsContext::kAlignCenter
                        : GetHAlign() == kAlignEnd  ? ZFGraphicsContext::kAlignRight
                                                    : ZFGraphicsContext::kAlignLeft;
        }
        ZFTextTruncation truncation = truncate ? GetTextTruncation() : kTextTruncateNone;
        // The bounds moved by the slide, inside the clip.
        ZFRect box(bounds.origin.x + fSlideOffset.x, bounds.origin.y + fSlideOffset.y,
                   bounds.size.width, bounds.size.height);
        context.DrawText(fText, box, fFont, color, shadow, alignment, truncation);
    }
    // Draws the second copy that follows the text once there is room behind it. In a view 100 wide
    // with text 150 and gap 20, a position of -80 ends the text at 70; 70 is less than 100 - 20,
    // so the copy starts at 90.
    if (fScrollMode == kScrollAutoLeft && fScrollStepX != 0 &&
        bounds.origin.x + bounds.size.width - fScrollGap > origin.x + textWidth) {
        context.DrawTextLine(fText, origin.x + textWidth + fScrollGap, origin.y, fFont, color,
                             shadow);
    } else if (fScrollMode == kScrollAutoRight && fScrollStepX != 0 && fScrollPos.x > fScrollGap) {
        context.DrawTextLine(fText, origin.x - (fScrollGap + textWidth), origin.y, fFont, color,
                             shadow);
    }
}

// Scrolling ------------------------------------------------------------------------

void ZFTextView::StopScrollAnimation() {
    if (fScrollAnimation) {
        fScrollAnimation->Kill();
        fScrollAnimation = nullptr;
    }
}

// A new animation is not yet moving, so its first interval is the long one and the text rests
// before it sets off.
void ZFTextView::StartScrollAnimation() {
    fScrollAnimation = ZRK::SmartPtr<ScrollAnimation>(new ScrollAnimation(this));
    ZFAnimator::GetCurrent()->Start(fScrollAnimation);
}

// Starts again from position 0 each time. The plain modes always move, the automatic ones only
// when the text is wider than the view: text of 100 in a width of 100 stays still. An animation
// already running is kept and picks up the new step.
void ZFTextView::UpdateScrolling(float width) {
    fScrollPos = ZFPoint(0, 0);
    fScrollStepX = 0;
    fScrollStepY = 0;
    if (!fWrap && !ShouldTruncate()) {
        LayoutText();
        bool wider = fTextSize.width > width;
        switch (fScrollMode) {
        case kScrollRight:
            fScrollStepX = 1;
            break;
        case kScrollLeft:
            fScrollStepX = -1;
            break;
        case kScrollAutoRight:
            fScrollStepX = wider ? 1 : 0;
            break;
        case kScrollAutoLeft:
            fScrollStepX = wider ? -1 : 0;
            break;
        default:
            break;
        }
    }
    if (fScrollStepX == 0 && fScrollStepY == 0)
        StopScrollAnimation();
    else if (GetWindow() && !fScrollAnimation)
        StartScrollAnimation();
}

bool ZFTextView::ScrollAnimation::Step() {
    ZFTextView* v = fView;
    // Shortens the interval from 3000 to 40, so the pause is followed by steady steps of one
    // pixel.
    fMoving = true;
    v->fScrollPos.x += static_cast<float>(v->fScrollStepX);
    v->fScrollPos.y += static_cast<float>(v->fScrollStepY);
    float textWidth = v->fTextSize.width;
    float gap = static_cast<float>(v->fScrollGap);
    switch (v->fScrollMode) {
    case kScrollLeft:
        // Once the text has left on the left side it comes in again from the right edge;
        // kScrollRight does the reverse.
        if (v->fScrollPos.x < -textWidth)
            v->fScrollPos.x = v->GetWidth();
        break;
    case kScrollRight:
        if (v->fScrollPos.x > v->GetWidth())
            v->fScrollPos.x = -textWidth;
        break;
    case kScrollAutoRight:
        // After a full round of text and gap, the second copy stands about where the text started,
        // so going back to 0 hardly shows. Clearing fMoving brings the long pause before the next
        // round.
        if (v->fScrollPos.x > gap + textWidth) {
            v->fScrollPos.x = 0;
            fMoving = false;
        }
        break;
    case kScrollAutoLeft:
        if (v->fScrollPos.x < -(gap + textWidth)) {
            v->fScrollPos.x = 0;
            fMoving = false;
        }
        break;
    default:
        break;
    }
    v->SetNeedsDisplay(true);
    // Returned in every case: the animation does not end by itself but through
    // StopScrollAnimation.
    return true;
}

// The animation ends with the old window and a new one starts in the next, so a move between
// windows begins with the pause again. fWindow already holds the new window at this point.
void ZFTextView::WindowChanged(ZFViewWindow* oldWindow) {
    if (oldWindow && fScrollAnimation)
        StopScrollAnimation();
    if (GetWindow() && (fScrollStepX != 0 || fScrollStepY != 0) && !fScrollAnimation)
        StartScrollAnimation();
}

// Slides ---------------------------------------------------------------------------

void ZFTextView::UpdateWindowNow() {
    if (ZFViewWindow* window = GetWindow())
        window->UpdateIfNeeded(false);
}

void ZFTextView::Slide(int32_t directions, float percent, int32_t speed) {
    // The reset bit wins over all directions and takes effect without animation.
    if (directions & kSlideReset) {
        fSlideOffset = ZFPoint(0, 0);
        SetNeedsDisplay(true);
        return;
    }
    float cx = std::trunc(fSlideOffset.x);
    float cy = std::trunc(fSlideOffset.y);
    float w = GetWidth();
    float h = GetHeight();
    bool horizontal = directions & (kSlideLeft | kSlideRight);
    bool vertical = directions & (kSlideUp | kSlideDown);
    if (!horizontal && !vertical)
        return;
    ZFPoint target(0, 0);
    // Right wins over left and down over up when both bits are set. The distance is a share of the
    // view's size without its fraction: 50 percent of 201 gives 100.
    if (directions & kSlideRight)
        target.x = cx + std::trunc(percent / 100.0f * w);
    else if (directions & kSlideLeft)
        target.x = cx - std::trunc(percent / 100.0f * w);
    if (directions & kSlideDown)
        target.y = cy + std::trunc(percent / 100.0f * h);
    else if (directions & kSlideUp)
        target.y = cy - std::trunc(percent / 100.0f * h);
    // Speed counts in hundreds, 3 giving 300, and 0 means the same as 1.
    int32_t duration = speed == 0 ? 100 : speed * 100;
    // The reference keeps the view alive while the animation runs, whatever happens to it in its
    // parent meanwhile.
    auto self = ZRK::SmartPtr<ZFTextView>::make_ref(this);
    auto slide = SlideAnimation<ZFTextView>::Make(
        self, fSlideOffset, target, duration, ZFAnimation::kEaseInOut, &ZFTextView::UpdateWindowNow,
        &ZFTextView::SetSlideOffset);
    slide->RunSynchronously();
}
