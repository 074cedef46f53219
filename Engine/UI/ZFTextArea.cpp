/*
 * Wraps a native text editor as a view: the editor does the editing, while settings, style, place
 * and opacity are pushed down to it and its key, focus and redraw calls come back through the
 * nested callback class. Style changes mostly just mark state as stale. The font is pushed by the
 * deferred update or by the first measurement that needs it, alignment by the deferred update, and
 * colours at the start of the next draw. Layout asks for the content size, which measures the
 * displayed text or a sample row. Drawing has the editor paint into the window's cairo context.
 */
#include "ZFTextArea.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZFCSSProperties.h"
#include "ZFEvent.h"
#include "ZFGraphicsContext.h"
#include "ZFTextView.h"
#include "ZFWindow.h"
#include "ZepTextAreaView.h"

// The editor's calls, passed on to the text area.
class ZFTextArea::Editor : public ZepTextAreaOwner {
public:
    explicit Editor(ZFTextArea* area) : fArea(area) {}
    void KeyPress(ZepTextAreaView& view, const ZFEvent& event) override {
        // Drops a refusal left by an earlier key before the handler runs, so SetRejectKeyPress
        // called from the handler counts for this change alone.
        view.setRejectKeyPress(false);
        // Handlers take a mutable event; the copy keeps their changes out of the editor's own.
        ZFEvent copy(event);
        fArea->OnKeyPress(copy);
        fArea->fEditorDirty = true;
    }
    void SetText(const ZFString& text) override {
        // Takes over the editor's text without writing it back. Remeasuring is left to the
        // separate InvalidateSize call.
        fArea->fText = text;
        fArea->fEditorDirty = true;
    }
    void BecomeFocus() override { fArea->BecomeFocus(); }
    void ResignFocus() override { fArea->ResignFocus(); }
    void RunHandler(const char* name, const ZFEvent& event) override {
        ZFEvent copy(event);
        // Key down and key up pass through the virtual methods, so a subclass can step in. Any
        // other name goes straight to the owner under that same name, and is dropped when there is
        // no owner.
        if (strcmp(name, "onKeyDown") == 0)
            fArea->OnKeyDown(copy);
        else if (strcmp(name, "onKeyUp") == 0)
            fArea->OnKeyUp(copy);
        else if (ZFViewOwner* owner = fArea->GetOwner())
            owner->RunHandlerWithEvent(name, copy, true);
    }
    int32_t GetOpacity() override { return fArea->GetOpacity(); }
    void InvalidateSize() override {
        fArea->InvalidateSize();
        fArea->SetNeedsDisplay(true);
    }
    void NeedsDisplay() override { fArea->SetNeedsDisplay(true); }
    bool IsCoveredAt(const ZFPoint& windowPt) override {
        // The point counts as covered when the window would give the mouse there to some other
        // view, including a child of the area. Without a ZFWindow or a target it counts as
        // uncovered.
        auto* window = dynamic_cast<ZFWindow*>(fArea->GetWindow());
        ZFView* target = window ? window->MouseTargetAt(windowPt) : nullptr;
        if (!target || target == fArea)
            return false;
        // The area's own parents lie beneath it.
        for (ZFView* parent = fArea->GetParent(); parent; parent = parent->GetParent())
            if (parent == target)
                return false;
        return true;
    }

private:
    // Not owned: the area owns this object and outlives it.
    ZFTextArea* fArea;
};

namespace {

// Hides, shows and describes the editor for the view tree.
class TextAreaNative : public ZFNativeView {
public:
    explicit TextAreaNative(ZepTextAreaView* area) : fArea(area) {}
    void SetHidden(bool hidden) override { fArea->setHidden(hidden); }
    void SetToolTip(const ZFString& text) override { fArea->setToolTip(text); }

private:
    // Not owned: the area's destructor removes this wrapper before it deletes the editor.
    ZepTextAreaView* fArea;
};

std::vector<ZFString> FamilyNames(const ZFStyleValue& value) {
    std::vector<ZFString> names;
    ZRK::CSS::FontFamilies(value, names);
    return names;
}

} // namespace

ZFTextArea::ZFTextArea(ZFViewOwner* owner) : ZFView(owner) {
    Init();
}

ZFTextArea::ZFTextArea() {
    Init();
}

void ZFTextArea::Init() {
    // The order matters: the editor is given the callback object, and the wrapper below is given
    // the editor.
    fEditor = std::make_unique<Editor>(this);
    fNativeTextArea = std::make_unique<ZepTextAreaView>(fEditor.get());
    // Hidden editors stay hidden when their window shows all it holds.
    fNativeTextArea->showOnItsOwn();
    SetNativeView(std::make_unique<TextAreaNative>(fNativeTextArea.get()));
}

ZFTextArea::~ZFTextArea() {
    // The callbacks are cut first, so the editor's teardown cannot call into an area that is being
    // destroyed. The wrapper goes next because it holds a raw pointer to the editor; the base
    // class outlives the members and would otherwise keep it with that pointer dangling.
    fNativeTextArea->setOwner(nullptr);
    SetNativeView(nullptr);
    fNativeTextArea.reset();
}

// Text, selection and focus ----------------------------------------------------------

ZFString ZFTextArea::GetText() const {
    // Asks the editor itself, not the fText copy.
    return ZFString(fNativeTextArea->getText().c_str());
}

void ZFTextArea::SetText(const ZFString& text) {
    if (fNativeTextArea->getText() == text.c_str())
        return;
    fText = text;
    // -1 means no explicit size on that axis, so the size depends on the text. With both axes
    // fixed, a new text needs a redraw but no new layout.
    if (GetExplicitWidth() == -1 || GetExplicitHeight() == -1)
        InvalidateSize();
    fNativeTextArea->setText(text.c_str());
    SetNeedsDisplay(true);
}

void ZFTextArea::SetSelection(int32_t start, int32_t end) {
    fNativeTextArea->setSelection(start, end);
}

ZFString ZFTextArea::GetSelection() const {
    int32_t start = 0, end = 0;
    fNativeTextArea->getSelection(start, end);
    // A bare caret, or a range that ends before it starts, gives an empty text.
    if (end <= start)
        return ZFString();
    // A password's selection reads as the bullets the user sees, never as
    // the password itself.
    if (fSecure) {
        // One bullet, three bytes in UTF-8, per selected position: a selection from 2 to 5 gives
        // three bullets.
        std::string bullets;
        for (int32_t i = start; i < end; ++i)
            bullets += "\xE2\x80\xA2";
        return ZFString(bullets.c_str());
    }
    ZFString text(fNativeTextArea->getText().c_str());
    return text.substr(static_cast<unsigned long>(start), end - start);
}

void ZFTextArea::ReplaceSelection(const ZFString& text) {
    int32_t start = 0, end = 0;
    // Rebuilds the whole text around the selection. With 1 to 3 selected in "hello", inserting
    // "XY" gives "hXYlo" and leaves the caret at 3. When start equals end, this is a plain
    // insertion.
    fNativeTextArea->getSelection(start, end);
    ZFString all(fNativeTextArea->getText().c_str());
    ZFString result = all.substr(0, start) + text +
                      all.substr(static_cast<unsigned long>(end), static_cast<int>(all.length()));
    fNativeTextArea->setText(result.c_str());
    // The caret goes behind the inserted text. It is set after setText, since the position refers
    // to the new text.
    int32_t caret = start + static_cast<int32_t>(text.length());
    fNativeTextArea->setSelection(caret, caret);
    fText = result;
    if (GetExplicitWidth() == -1 || GetExplicitHeight() == -1)
        InvalidateSize();
    SetNeedsDisplay(true);
}

void ZFTextArea::Focus() {
    fNativeTextArea->focus();
}

void ZFTextArea::Blur() {
    fNativeTextArea->blur();
}

void ZFTextArea::BecomeFocus() {
    // The flag lets a repeated report from the editor pass without a second handler run. It
    // changes before the handler is called, so a nested call returns here as well.
    if (fHasFocus)
        return;
    fHasFocus = true;
    OnGainFocus();
}

void ZFTextArea::ResignFocus() {
    // Also reached when the area fades out or is hidden outside a window, so it must be harmless
    // without focus.
    if (!fHasFocus)
        return;
    fHasFocus = false;
    OnLoseFocus();
}

// Settings -------------------------------------------------------------------------

void ZFTextArea::SetColumns(int32_t columns) {
    if (columns == fColumns)
        return;
    // -1 means unset. Columns replace the real text in measuring only when lines are set too; see
    // MeasureText.
    fColumns = columns;
    fNativeTextArea->setColumns(columns);
    InvalidateSize();
    SetNeedsDisplay(true);
}

void ZFTextArea::SetLines(int32_t lines) {
    if (lines == fLines)
        return;
    fLines = lines;
    fNativeTextArea->setLines(lines);
    // Unknown again until GetContentSize works it out.
    fVisibleLines = -1;
    InvalidateSize();
    SetNeedsDisplay(true);
}

void ZFTextArea::SetSecure(bool secure) {
    if (secure == fSecure)
        return;
    fSecure = secure;
    fNativeTextArea->setSecure(secure);
    // MeasureText measures what the editor displays, which can differ from the text it holds, so
    // switching secure mode makes the size and line count stale.
    fVisibleLines = -1;
    InvalidateSize();
    SetNeedsDisplay(true);
}

void ZFTextArea::SetSpellcheck(bool spellcheck) {
    if (spellcheck == fSpellcheck)
        return;
    fSpellcheck = spellcheck;
    fNativeTextArea->setSpellcheck(spellcheck);
}

void ZFTextArea::SetScrollbar(bool scrollbar) {
    if (scrollbar == fScrollbar)
        return;
    fScrollbar = scrollbar;
    fNativeTextArea->setScrollbar(scrollbar);
}

void ZFTextArea::SetHandleLinks(bool handle) {
    fHandleLinks = handle;
    fNativeTextArea->setHandleLinks(handle);
}

void ZFTextArea::SetEditable(bool editable) {
    if (editable == fEditable)
        return;
    fEditable = editable;
    fNativeTextArea->setEditable(editable);
    // Tells the owner directly, without the virtual focus methods and without touching fHasFocus,
    // so HasFocus does not follow this change.
    RunOwnerHandler(editable ? "onGainFocus" : "onLoseFocus");
}

void ZFTextArea::SetRejectKeyPress() {
    fNativeTextArea->setRejectKeyPress(true);
}

// Style ----------------------------------------------------------------------------

void ZFTextArea::SetColor(const ZFColor& color) {
    // Goes into the style, not to the editor. ApplyStyleProperty drops the cached colour, and
    // ApplyColors later hands over the new one.
    GetStyle()->SetProperty(ZFString("color"), ZFStyleValue(color));
}

void ZFTextArea::SetBackgroundColor(const ZFColor& color) {
    GetStyle()->SetProperty(ZFString("background-color"), ZFStyleValue(color));
}

void ZFTextArea::SetFontFamily(const ZFString& families) {
    GetStyle()->SetProperty(ZFString("font-family"), ZFTextStyle::FamilyList(families));
}

void ZFTextArea::SetFontSize(int32_t size) {
    GetStyle()->SetProperty(ZFString("font-size"), ZFStyleValue(size, ZFStyleQuantity::kPx));
}

void ZFTextArea::SetFontStyle(const ZFString& words) {
    ZFTextStyle::WriteStyleBits(GetStyle(), ZFTextStyle::BitsFromWords(words));
}

ZFColor ZFTextArea::GetTextColor() {
    // The cached colour holds until ApplyStyleProperty sees a new "color" value.
    if (!fColorCached) {
        fColor = ZFView::GetColor();
        fColorCached = true;
    }
    return fColor;
}

ZFColor ZFTextArea::GetTextBackgroundColor() {
    if (!fBgColorCached) {
        fBgColor = ZFView::GetBackgroundColor();
        fBgColorCached = true;
    }
    return fBgColor;
}

uint32_t ZFTextArea::GetTextFontStyle() {
    if (!fFontStyleCached) {
        // Narrowed to 16 bits, the width ZFFont::Create is given.
        fFontStyle = static_cast<uint16_t>(ZFView::GetFontStyle());
        fFontStyleCached = true;
    }
    return fFontStyle;
}

ZFString ZFTextArea::GetTextFontFamily() const {
    return ZFFont::JoinFamilies(FamilyNames(GetFontFamily()));
}

void ZFTextArea::ApplyStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                                    const ZFStyleValue& newValue) {
    if (name == "color") {
        // Two flags with separate jobs: the first makes the getter read the style again, the
        // second makes the next Draw push the result to the editor.
        fColorCached = false;
        fColorApplied = false;
        SetNeedsDisplay(true);
    } else if (name == "background-color") {
        fBgColorCached = false;
        fBgColorApplied = false;
        SetNeedsDisplay(true);
    } else if (name == "font-family" || name == "font-size" || name == "font-weight" ||
               name == "font-style" || name == "font-stretch" || name == "text-decoration") {
        // The style bits are part of the font, so both go stale together. EnsureFont rebuilds the
        // font on the deferred update, or sooner if something measures first.
        fFontValid = false;
        fFontStyleCached = false;
        if (fColumns != -1 || fLines != -1)
            InvalidateSize();
        RequestDeferredUpdate();
        SetNeedsDisplay(true);
    } else if (name == "text-align") {
        fAlignmentApplied = false;
        RequestDeferredUpdate();
        SetNeedsDisplay(true);
    }
    ZFView::ApplyStyleProperty(name, oldValue, newValue);
}

void ZFTextArea::EnsureFont() {
    if (fFontValid)
        return;
    uint32_t bits = GetTextFontStyle();
    int32_t size = GetFontSize();
    // A font needs a positive size; zero or less falls back to 12.
    if (size <= 0)
        size = 12;
    fFont = ZFFont::Create(FamilyNames(GetFontFamily()), static_cast<uint16_t>(bits),
                           static_cast<unsigned>(size));
    // fFontValid stays false here, so the next call tries again. The line height and the editor's
    // font keep their previous values.
    if (!fFont)
        return;
    // Rounded up so that a row is never shorter than the font needs: 14.2 becomes 15.
    fLineHeight = static_cast<int32_t>(std::ceil(fFont->GetLineHeight()));
    std::string name = fFont->GetFamilyName().c_str();
    int32_t flags = static_cast<int32_t>(bits);
    // The editor takes family and style separately, so style words inside the family name are
    // moved into the flags. "Sans Bold Italic" becomes "Sans" with bits 1 and 2 set, which makes
    // 3.
    auto strip = [&name, &flags](const char* part, int32_t bit) {
        size_t at = name.find(part);
        if (at != std::string::npos) {
            name.erase(at, strlen(part));
            flags |= bit;
        }
    };
    strip(" Bold", 1);
    strip(" Italic", 2);
    fNativeTextArea->setFont(name, size);
    fNativeTextArea->setStyle(flags);
    fFontValid = true;
}

void ZFTextArea::DeferredUpdate() {
    // Returns at once if a measurement has already brought the font up to date.
    EnsureFont();
    if (!fAlignmentApplied) {
        // Left also serves when no alignment is set.
        ZepTextJustification justify = ZepTextJustification::kLeft;
        switch (GetTextAlign()) {
        case kTextAlignCenter:
            justify = ZepTextJustification::kCenter;
            break;
        case kTextAlignRight:
            justify = ZepTextJustification::kRight;
            break;
        case kTextAlignJustify:
            justify = ZepTextJustification::kFill;
            break;
        case kTextAlignUnset:
        case kTextAlignLeft:
            break;
        }
        fNativeTextArea->setJustification(justify);
        fAlignmentApplied = true;
    }
}

void ZFTextArea::ApplyColors() {
    if (!fColorApplied) {
        ZFColor c = GetTextColor();
        // The text colour's alpha is not passed on; the editor's opacity is set in OpacityChanged.
        fNativeTextArea->setColor(c.red, c.green, c.blue);
        fColorApplied = true;
    }
    if (!fBgColorApplied) {
        ZFColor c = GetTextBackgroundColor();
        // The area's own opacity only: the parents' fade is laid over the
        // whole picture as it is drawn, and would otherwise count twice.
        int32_t alpha = static_cast<int32_t>(c.alpha * GetOpacity() / 255);
        // The two are multiplied on a scale of 255: alpha 128 at opacity 128 gives 64, sent as
        // about 0.25. This is why OpacityChanged has to mark the background as not applied.
        fNativeTextArea->setBgOpacity(static_cast<float>(alpha) / 255.0f);
        fNativeTextArea->setBgColor(c.red, c.green, c.blue);
        fBgColorApplied = true;
    }
}

// Size -----------------------------------------------------------------------------

ZFSize ZFTextArea::MeasureText(float limit) {
    // Must come first, as fFont is handed to the measuring below.
    EnsureFont();
    ZFString text;
    // With both columns and lines set, the size must not depend on the content, so a row of digits
    // is measured instead: 12 columns give "012345678901". GetContentSize multiplies its height by
    // the lines.
    if (fColumns != -1 && fLines != -1) {
        std::string digits;
        for (int32_t i = 0; i < fColumns; ++i)
            digits += static_cast<char>('0' + i % 10);
        text = ZFString(digits.c_str());
    } else {
        text = ZFString(fNativeTextArea->displayedText().c_str());
    }
    // A limit of 200 lays the text out in 190. The floor at 0 matters because a limit of 9 would
    // otherwise become -1, which stands for no limit.
    float width = limit == -1 ? -1 : std::max(0.0f, limit - 10);
    ZFSize size = ZFTextStyle::Measure(text, fFont, width, nullptr);
    return ZFSize(std::trunc(size.width), std::trunc(size.height));
}

ZFSize ZFTextArea::GetNaturalSize() {
    return MeasureText(-1);
}

bool ZFTextArea::HasMarkedText() {
    // A subclass that returns true gets 2 more units of height when the size is given in lines.
    return false;
}

ZFSize ZFTextArea::GetContentSize() {
    // fLineHeight is used directly below, so the font has to be ready even when nothing is
    // measured.
    EnsureFont();
    float width = GetExplicitWidth();
    // An explicit width wins. Otherwise the unwrapped text sets it, with 16 added for the
    // scrollbar.
    if (width == -1)
        width = MeasureText(-1).width + (fScrollbar ? 16 : 0);
    float height;
    if (GetExplicitHeight() != -1) {
        height = GetExplicitHeight();
        // An explicit height does not recompute the line count; it just raises it to at least 2,
        // so a reset value of -1 becomes 2.
        if (fVisibleLines < 2)
            fVisibleLines = 2;
    } else if (fLines == -1) {
        height = MeasureText(std::trunc(width)).height;
        // Counts one line beyond the full ones: height 45 at line height 15 gives 4. Without a
        // known line height it is 1, which also avoids dividing by zero.
        fVisibleLines = fLineHeight > 0 ? static_cast<int32_t>(height / fLineHeight) + 1 : 1;
    } else {
        height = fLines * MeasureText(std::trunc(width)).height;
        // When measuring yields no height, the line height stands in: 3 lines of 15 make 45.
        if (height <= 0)
            height = static_cast<float>(fLines * fLineHeight);
        if (HasMarkedText())
            height += 2;
        fVisibleLines = fLines;
    }
    // Even an empty text keeps room for one line.
    height = std::max(static_cast<float>(fLineHeight), height);
    return ZFSize(width, height);
}

// Geometry and placement -------------------------------------------------------------

ZFRect ZFTextArea::GetNativeFrame() {
    ZFRect r = GetFrame();
    return ZFRect(std::trunc(r.origin.x), std::trunc(r.origin.y), std::trunc(r.size.width),
                  std::trunc(r.size.height));
}

void ZFTextArea::PlaceNative() {
    // The editors of a window share one flat layer, so they are placed in
    // window coordinates.
    ZFRect bounds = GetBounds();
    // Bounds are local to the view, so the origin has to be converted before it means anything to
    // the editor.
    ZFPoint origin = ConvertPointToWindow(bounds.origin);
    // An axis without an explicit size is passed as -1 instead of its laid-out size.
    fNativeTextArea->setMyBounds(ZFRect(std::trunc(origin.x), std::trunc(origin.y),
                                        GetExplicitWidth() == -1 ? -1 : bounds.size.width,
                                        GetExplicitHeight() == -1 ? -1 : bounds.size.height));
}

void ZFTextArea::FrameChanged(const ZFRect& oldFrame) {
    (void)oldFrame;
    PlaceNative();
}

void ZFTextArea::NativeFrameChanged() {
    PlaceNative();
}

void ZFTextArea::WindowChanged(ZFViewWindow* oldWindow) {
    (void)oldWindow;
    // The cast gives null both without a window and for a window of another class; the editor is
    // then placed in none.
    auto* window = dynamic_cast<ZFWindow*>(GetWindow());
    if (fNativeTextArea->placeInWindow(window ? window->GetNativeWindow() : nullptr))
        PlaceNative();
}

// Drawing --------------------------------------------------------------------------

void ZFTextArea::Draw(ZFGraphicsContext& context) {
    // Done before painting so that this picture already shows a colour changed since the last one.
    ApplyColors();
    // The editor's picture goes into the window's drawing at the area's
    // place, under the views above it and in its parents' transform; the
    // caller's clip limits it.
    cairo_t* cr =
        context.GetCairoContext() ? context.GetCairoContext() : context.GetNativeContext();
    if (!cr)
        return;
    ZFRect bounds = GetBounds();
    // Paired with the restore at the end, so the shift does not leak into whatever is drawn next.
    cairo_save(cr);
    cairo_translate(cr, bounds.origin.x, bounds.origin.y);
    // The text colour carries the area's own opacity; a fading parent fades
    // the whole picture further.
    int32_t own = GetOpacity();
    int32_t effective = GetEffectiveOpacity();
    // True when parents fade the area further. The test on own also guards the division below.
    // With own 200 and effective 100, the group is painted at 0.5.
    bool fading = own > 0 && effective < own;
    if (fading)
        cairo_push_group(cr);
    fNativeTextArea->drawInto(cr);
    // Tests the same flag as the push, so group calls stay paired. Fading the finished group keeps
    // overlapping text and background from showing through each other.
    if (fading) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, static_cast<double>(effective) / own);
    }
    cairo_restore(cr);
}

ZFRect ZFTextArea::GetEditorDirtyRect() {
    // Asking uses up the mark, so a caller that ignores the rectangle loses that redraw. Key
    // presses and text reported by the editor set it; the editor's NeedsDisplay goes to
    // SetNeedsDisplay instead.
    if (!fEditorDirty)
        return ZFRect();
    fEditorDirty = false;
    return GetBounds();
}

// Input ----------------------------------------------------------------------------

bool ZFTextArea::WantsMouse() {
    // A read-only area still needs the mouse when its links can be clicked.
    return fEditable || fHandleLinks || ZFView::WantsMouse();
}

bool ZFTextArea::HasWheelHandler() {
    return fScrollbar || ZFView::HasWheelHandler();
}

bool ZFTextArea::HitTest(float x, float y) {
    if (GetOpacity() < 1)
        return false;
    ZFRect b = GetBounds();
    // All four edges count as inside: an area from 0 to 100 is still hit at exactly 100.
    return x >= b.origin.x && y >= b.origin.y && x <= b.origin.x + b.size.width &&
           y <= b.origin.y + b.size.height;
}

void ZFTextArea::RedrawAfterPress(const ZFEvent& event) {
    // With a scrollbar, only a press in the rightmost 15 units asks for a redraw here: from x 185
    // on in an area 200 wide. Without one, a press anywhere does.
    if (!fEditable)
        return;
    ZFRect b = GetBounds();
    const float scroller = 15;
    float x = event.fViewPt.x;
    if (!fScrollbar || x >= b.origin.x + b.size.width - scroller)
        SetNeedsDisplay(true);
}

void ZFTextArea::MouseDown(ZFEvent& event) {
    ZFView::MouseDown(event);
    RedrawAfterPress(event);
}

void ZFTextArea::MouseDragged(ZFEvent& event) {
    ZFView::MouseMoved(event);
    RedrawAfterPress(event);
}

bool ZFTextArea::SetCursor(float x, float y) {
    // The point is compared in window coordinates, so the bounds are converted first.
    ZFRect r = ConvertRectToWindow(GetBounds());
    // Cuts the scrollbar strip off, so the pointer there gets the same cursor as outside the area.
    if (fScrollbar)
        r.size.width = std::max(0.0f, r.size.width - 15);
    bool inside = x >= r.origin.x && y >= r.origin.y && x <= r.origin.x + r.size.width &&
                  y <= r.origin.y + r.size.height;
    // Editable is tested first because WantsMouse is also true for an editable area and would pick
    // the other cursor.
    if (inside && fEditable)
        ZepSetThemeCursor(4);
    else if (inside && WantsMouse())
        ZepSetThemeCursor(1);
    else
        ZepSetThemeCursor(0);
    return true;
}

// Opacity and visibility --------------------------------------------------------------

void ZFTextArea::OpacityChanged(int32_t oldOpacity) {
    (void)oldOpacity;
    // Fully transparent inside a window, the area keeps its focus; it gives it up only when it has
    // no window either.
    if (GetOpacity() == 0 && !GetWindow())
        ResignFocus();
    // The background's alpha includes this opacity, so the next Draw has to push it again.
    fBgColorApplied = false;
    fNativeTextArea->setOpacity(static_cast<float>(GetOpacity()) / 255.0f);
}

void ZFTextArea::VisibilityChanged(bool visible) {
    fNativeTextArea->queueDraw();
    if (visible) {
        // Shown again, it takes up editing but leaves the keyboard where it is.
        if (fEditable)
            fNativeTextArea->setEditable(true, false);
    } else {
        // Turns editing off in the editor alone. fEditable keeps the setting, which is how showing
        // the area again knows whether to restore it.
        fNativeTextArea->setEditable(false, false);
        if (!GetWindow())
            ResignFocus();
    }
}

// Script handlers ------------------------------------------------------------------

void ZFTextArea::RunOwnerHandler(const char* name) {
    // An area without an owner simply drops the call.
    if (ZFViewOwner* owner = GetOwner())
        owner->RunHandler(name, true);
}

void ZFTextArea::OnKeyPress(ZFEvent& event) {
    // The event goes on by reference, so the handler works on the caller's object. An override
    // that does not call this method keeps the key from the owner.
    if (ZFViewOwner* owner = GetOwner())
        owner->RunHandlerWithEvent("onKeyPress", event, true);
}

void ZFTextArea::OnKeyDown(ZFEvent& event) {
    if (ZFViewOwner* owner = GetOwner())
        owner->RunHandlerWithEvent("onKeyDown", event, true);
}

void ZFTextArea::OnKeyUp(ZFEvent& event) {
    if (ZFViewOwner* owner = GetOwner())
        owner->RunHandlerWithEvent("onKeyUp", event, true);
}

void ZFTextArea::OnGainFocus() {
    RunOwnerHandler("onGainFocus");
}

void ZFTextArea::OnLoseFocus() {
    RunOwnerHandler("onLoseFocus");
}
