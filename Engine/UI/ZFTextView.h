// ZFTextView: a piece of styled, non-editable text. Font, colours, alignment,
// truncation and shadow all come from the view's style. The text is drawn on
// one line, wrapped at the view's width or truncated with an ellipsis; it can
// scroll sideways through the view like a ticker, and be slid within the view.
#pragma once

#include <cstdint>
#include <vector>

#include "ZFAnimation.h"
#include "ZFFont.h"
#include "ZFView.h"

class ZepTextView;

class ZFTextView : public ZFView {
public:
    enum ScrollMode : int32_t {
        kScrollOff = 0,
        kScrollRight = 1,
        kScrollLeft = 2,
        kScrollAutoRight = 3,
        kScrollAutoLeft = 4,
    };
    enum AnchorStyle : int32_t { kAnchorBaseline = 0, kAnchorTopLeft = 1 };
    enum SlideDirection : int32_t {
        kSlideUp = 1,
        kSlideDown = 2,
        kSlideLeft = 4,
        kSlideRight = 16,
        kSlideReset = 32,
    };

    // Moves the text of a scrolling view one pixel per step, after a pause.
    class ScrollAnimation : public ZFAnimation {
    public:
        explicit ScrollAnimation(ZFTextView* view) : fView(view) {}
        int32_t GetInterval() override { return fMoving ? 40 : 3000; }
        bool Step() override;
        bool IsMoving() const { return fMoving; }

    private:
        bool fMoving = false;
        ZFTextView* fView; // not owned: the view stops the animation before it goes
    };

    explicit ZFTextView(ZFViewOwner* owner);
    ZFTextView();
    ~ZFTextView() override;

    void SetText(const ZFString& text);
    const ZFString& GetText() const { return fText; }
    void SetWrap(bool wrap);
    bool GetWrap() const { return fWrap; }
    void SetAnchorStyle(int32_t style);
    int32_t GetAnchorStyle() const { return fAnchorStyle; }
    void SetScrolling(ScrollMode mode);
    ScrollMode GetScrolling() const { return fScrollMode; }
    ZFPoint GetScrollPosition() const { return fScrollPos; }
    ScrollAnimation* GetScrollAnimation() const { return fScrollAnimation.get(); }
    // Directions are SlideDirection bits; blocks until the slide is done.
    void Slide(int32_t directions, float percent, int32_t speed);
    void SetSlideOffset(float x, float y);
    ZFPoint GetSlideOffset() const { return fSlideOffset; }

    // Style setters: each writes one property of the view's style.
    void SetColor(const ZFColor& color);
    void SetBackgroundColor(const ZFColor& color);
    void SetFontFamily(const ZFString& families);
    void SetFontSize(int32_t size);
    // Words: "italic", "bold" or "heavy", "condensed", in any case.
    void SetFontStyle(const ZFString& words);
    void SetFontStyleBits(uint32_t bits);
    void SetTruncation(ZFTextTruncation mode);
    void SetShadow(const ZFShadow& shadow);

    ZFColor GetTextColor() const { return ZFView::GetColor(); }
    ZFColor GetTextBackgroundColor() const { return ZFView::GetBackgroundColor(); }
    int32_t GetTextFontSize() const { return ZFView::GetFontSize(); }
    uint32_t GetTextFontStyle() const { return ZFView::GetFontStyle(); }
    // The family list joined with ", ".
    ZFString GetTextFontFamily() const;
    ZFTextTruncation GetTruncation() const { return GetTextTruncation(); }
    ZFShadow GetTextShadow();

    // The laid-out size of the text, both members rounded up.
    ZFSize GetTextSize();
    float GetBaselineOffset();
    ZRK::SmartPtr<ZFFont> GetFont();

    // ZFView.
    ZFRect GetNativeFrame() override;
    ZFSize GetNaturalSize() override;
    bool HitTest(float x, float y) override;
    ZFString GetTypeName() const override { return ZFString("Text"); }
    ZFString GetDebugText() const override;

protected:
    void WindowChanged(ZFViewWindow* oldWindow) override;
    void ApplyStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                            const ZFStyleValue& newValue) override;
    float AlignY(float y, float height) override;
    void FrameChanged(const ZFRect& oldFrame) override;
    ZFSize GetContentSize() override;
    void Draw(ZFGraphicsContext& context) override;
    void NativeFrameChanged() override;

    bool ShouldTruncate();

private:
    void Init();
    void LoadFont();
    void LayoutText();
    void UpdateScrolling(float width);
    void StopScrollAnimation();
    void StartScrollAnimation();
    void UpdateWindowNow();

    ZFString fText;
    ZRK::SmartPtr<ZFFont> fFont;
    float fBaselineOffset = 0;
    ZFSize fTextSize;
    bool fLayoutValid = false;
    ZFPoint fSlideOffset;
    ZFShadow fShadow;
    bool fShadowStale = false;
    bool fFontLoaded = false;
    int32_t fAnchorStyle = kAnchorBaseline;
    bool fWrap = false;
    ScrollMode fScrollMode = kScrollOff;
    int32_t fScrollStepX = 0;
    int32_t fScrollStepY = 0;
    ZFPoint fScrollPos;
    ZRK::SmartPtr<ScrollAnimation> fScrollAnimation;
    int32_t fScrollGap = 0;
    ZepTextView* fNativeTextView = nullptr; // owned as the view's native view
};

// Helpers shared by the text classes.
namespace ZFTextStyle {
// The style bits named by words: "italic" 2, "bold" or "heavy" 1, "condensed" 16.
uint32_t BitsFromWords(const ZFString& words);
// Writes "font-style", "font-weight" and "font-stretch" for the bits.
void WriteStyleBits(ZFStyle* style, uint32_t bits);
// The "font-family" list value for a comma-separated text.
ZFStyleValue FamilyList(const ZFString& families);
// A measuring-only graphics context (no drawing target that matters).
ZFSize Measure(const ZFString& text, const ZRK::SmartPtr<ZFFont>& font, float width,
               float* baseline);
} // namespace ZFTextStyle
