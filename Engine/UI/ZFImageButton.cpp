/*
 * Draws a button from pictures and turns pointer events into looks, clicks or a menu. The pointer
 * methods record the press in fState, fInside and fTracking and ask for a redraw; Draw then picks
 * the image list and icon from that state. Image lists are either one-part or three-part, and
 * fThreePart says which kind the button holds. Setters ask for a new size where it may change, and
 * Layout passes the final bounds to the lists and the title.
 */
#include "ZFImageButton.h"

#include <cmath>

#include "ZFGraphicsContext.h"
#include "ZFTextView.h"
#include "ZFWindow.h"
#include "ZepImageButtonView.h"

ZFImageButton::ZFImageButton(ZFViewOwner* owner) : ZFView(owner) {
    SetNativeView(std::make_unique<ZepImageButtonView>(this));
}

ZFImageButton::~ZFImageButton() {
    ClearImages();
}

// Looks ----------------------------------------------------------------------------

void ZFImageButton::SetOnePart(ZRK::SmartPtr<ZFImageList>& slot,
                               const ZRK::SmartPtr<ZFImage>& image) {
    // Lists of the other kind are dropped, so after a change of kind the remaining looks must be
    // set again. This has to come before the slot is filled, since the slot may be one of the
    // fields being cleared.
    if (fThreePart)
        ClearImages();
    fThreePart = 0;
    slot = ZFOnePartImageList::Create(image);
    InvalidateSize();
    SetNeedsDisplay(true);
}

void ZFImageButton::SetThreePart(ZRK::SmartPtr<ZFImageList>& slot,
                                 const ZRK::SmartPtr<ZFImage>& left,
                                 const ZRK::SmartPtr<ZFImage>& fill,
                                 const ZRK::SmartPtr<ZFImage>& right) {
    // The mirror of SetOnePart: the first three-part look clears the one-part ones, and later
    // calls add to the set.
    if (!fThreePart)
        ClearImages();
    fThreePart = 1;
    slot = ZFThreePartImageList::Create(left, fill, right, true);
    InvalidateSize();
    SetNeedsDisplay(true);
}

void ZFImageButton::SetNormalImage(const ZRK::SmartPtr<ZFImage>& image) {
    SetOnePart(fNormal, image);
}

void ZFImageButton::SetNormalImage(const ZFString& path) {
    SetOnePart(fNormal, ZFImage::LoadFile(path));
}

void ZFImageButton::SetOverImage(const ZRK::SmartPtr<ZFImage>& image) {
    SetOnePart(fOver, image);
}

void ZFImageButton::SetPressedImage(const ZRK::SmartPtr<ZFImage>& image) {
    SetOnePart(fPressed, image);
}

void ZFImageButton::SetPressedImage(const ZFString& path) {
    SetOnePart(fPressed, ZFImage::LoadFile(path));
}

void ZFImageButton::SetCheckedImage(const ZRK::SmartPtr<ZFImage>& image) {
    SetOnePart(fChecked, image);
}

void ZFImageButton::SetNormalImages(const ZFString& left, const ZFString& fill,
                                    const ZFString& right) {
    SetNormalImages(ZFImage::LoadFile(left), ZFImage::LoadFile(fill), ZFImage::LoadFile(right));
}

void ZFImageButton::SetPressedImages(const ZFString& left, const ZFString& fill,
                                     const ZFString& right) {
    SetPressedImages(ZFImage::LoadFile(left), ZFImage::LoadFile(fill), ZFImage::LoadFile(right));
}

void ZFImageButton::SetNormalImages(const ZRK::SmartPtr<ZFImage>& left,
                                    const ZRK::SmartPtr<ZFImage>& fill,
                                    const ZRK::SmartPtr<ZFImage>& right) {
    SetThreePart(fNormal, left, fill, right);
}

void ZFImageButton::SetPressedImages(const ZRK::SmartPtr<ZFImage>& left,
                                     const ZRK::SmartPtr<ZFImage>& fill,
                                     const ZRK::SmartPtr<ZFImage>& right) {
    SetThreePart(fPressed, left, fill, right);
}

void ZFImageButton::ClearImages() {
    fNormal = nullptr;
    fOver = nullptr;
    fPressed = nullptr;
}

// Title and settings -------------------------------------------------------------------

void ZFImageButton::SetTitle(const ZFString& title) {
    if (fTitleView) {
        fTitleView->SetText(title);
        // An explicit width of -1 means none was set, so the title may decide the size; a fixed
        // width makes a new measurement needless.
        if (GetExplicitWidth() == -1)
            InvalidateSize();
        SetNeedsDisplay(true);
        return;
    }
    auto view = ZRK::SmartPtr<ZFTextView>(new ZFTextView());
    view->SetText(title);
    view->SetAnchorStyle(ZFTextView::kAnchorTopLeft);
    view->SetHAlign(kAlignCenter);
    view->SetVAlign(kAlignCenter);
    fTitleView = view.get();
    // A button holds no other children: it accepts this one only.
    bool accepts = AcceptsSubviews();
    // The flag is opened for this one call and put back to what it was, not simply to false.
    SetAcceptsSubviews(true);
    AddSubview(fTitleView);
    SetAcceptsSubviews(accepts);
    InvalidateSize();
    SetNeedsDisplay(true);
}

ZFString ZFImageButton::GetTitle() const {
    return fTitleView ? fTitleView->GetText() : ZFString();
}

void ZFImageButton::SetTitleMargin(float margin) {
    if (margin == fTitleMargin)
        return;
    fTitleMargin = margin;
    // The margin counts twice in the natural width, but only a button without a width of its own
    // follows it.
    if (GetExplicitWidth() == -1)
        InvalidateSize();
}

void ZFImageButton::SetMinWidth(float width) {
    if (width == fMinWidth)
        return;
    fMinWidth = width;
    // Only a minimum above the present width forces a new size: at 80 wide, 120 does and 60 does
    // not. Lowering it does not shrink the button at once.
    if (width > GetWidth()) {
        InvalidateSize();
        SetNeedsDisplay(true);
    }
}

void ZFImageButton::SetIcon(const ZRK::SmartPtr<ZFImage>& icon) {
    fIcon = icon;
    SetNeedsDisplay(true);
}

void ZFImageButton::SetCheckedIcon(const ZRK::SmartPtr<ZFImage>& icon) {
    fCheckedIcon = icon;
    SetNeedsDisplay(true);
}

void ZFImageButton::SetEnabled(bool enabled) {
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    SetNeedsDisplay(true);
}

void ZFImageButton::SetToggles(bool toggles) {
    if (toggles == fToggles)
        return;
    fToggles = toggles;
    // SetChecked ignores a button that does not toggle, so a check left on here could no longer be
    // taken off.
    if (!toggles)
        fIsChecked = false;
    SetNeedsDisplay(true);
}

void ZFImageButton::SetChecked(bool checked) {
    // SetToggles(true) has to come first, or the check is dropped without notice.
    if (!fToggles || checked == fIsChecked)
        return;
    fIsChecked = checked;
    SetNeedsDisplay(true);
}

void ZFImageButton::SetMenuItems(const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items) {
    if (items == fMenuItems)
        return;
    // A list with entries changes what a press does: MouseDown opens the menu and Click stays
    // silent.
    fMenuItems = items;
    SetNeedsDisplay(true);
}

// Size and layout -----------------------------------------------------------------------

ZFSize ZFImageButton::GetNaturalSize() {
    ZFSize natural = fNormal ? fNormal->GetNaturalSize() : ZFSize(0, 0);
    // A one-part button is as large as its normal picture; title, margin and minimum width play no
    // part.
    if (!fThreePart)
        return natural;
    float width = std::max(fMinWidth, natural.width);
    if (fTitleView)
        width = 2 * fTitleMargin + fTitleView->GetNaturalSize().width;
    return ZFSize(width, natural.height);
}

void ZFImageButton::Layout() {
    ZFView::Layout();
    ZFRect bounds = GetBounds();
    if (fTitleView) {
        // Only changes are applied: each setter marks the title, and through
        // it a button sized by its title, for layout again, and the window
        // asks frames (and so lays out) while it holds its drawing lock.
        float width = GetWidth() - 2 * fTitleMargin;
        // Floored so that the title sits on whole pixels: bounds of 101 x 25 at the origin give
        // (50, 12).
        ZFPoint place(bounds.origin.x + std::floor(bounds.size.width * 0.5f),
                      std::floor(bounds.origin.y + bounds.size.height * 0.5f));
        if (fTitleView->GetExplicitWidth() != width)
            fTitleView->SetWidth(width);
        ZFPoint at = fTitleView->GetPosition();
        // An automatic offset is replaced even when it happens to equal the wanted place, so that
        // the position is fixed from then on.
        if (fTitleView->IsAutoHOffset() || at.x != place.x)
            fTitleView->SetHOffset(place.x);
        if (fTitleView->IsAutoVOffset() || at.y != place.y)
            fTitleView->SetVOffset(place.y);
    }
    // The lists are stretched to the bounds whatever look is showing, so a change of state needs a
    // redraw but no layout.
    for (auto* list : {&fNormal, &fOver, &fPressed, &fChecked})
        if (*list)
            (*list)->SetSize(bounds.size.width, bounds.size.height);
}

bool ZFImageButton::HitTest(float x, float y) {
    // The plain rectangle counts, its right and bottom edges included, even where the picture is
    // transparent.
    if (fWholeRectHit) {
        ZFRect b = GetBounds();
        return x >= b.origin.x && y >= b.origin.y && x <= b.origin.x + b.size.width &&
               y <= b.origin.y + b.size.height;
    }
    if (!fNormal)
        return false;
    ZFRect b = GetBounds();
    // The normal look decides in every state, so the clickable shape does not change while the
    // button is pressed or hovered. Lists take points relative to their own corner.
    return fNormal->HitTest(x - b.origin.x, y - b.origin.y);
}

// Pointer --------------------------------------------------------------------------------

void ZFImageButton::PressedInside() {
    // MouseUp reads fInside to tell whether the press ended on the button.
    fInside = true;
    fState = kPressed;
    SetNeedsDisplay(true);
}

void ZFImageButton::PressedOutside() {
    fInside = false;
    fState = kNormal;
    SetNeedsDisplay(true);
}

void ZFImageButton::MouseDown(ZFEvent& event) {
    // Handlers run from here may release the button; this reference keeps it alive until the
    // method returns.
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    ZFView::MouseDown(event);
    // The base decides whether the press is taken, so this is read after its call. Without a taken
    // press no menu opens.
    fTracking = IsPressed();
    if (fMenuItems.empty() || !fTracking)
        return;
    // The menu opens under the button; the press ends with it.
    ZFRect b = GetBounds();
    // The bottom left corner of the bounds in window coordinates: a button 24 high at the window's
    // origin opens its menu at (0, 24).
    ZFPoint corner = ConvertPointToWindow(ZFPoint(b.origin.x, b.origin.y + b.size.height));
    if (auto* window = dynamic_cast<ZFWindow*>(GetWindow())) {
        std::vector<ZFMenuItem*> items;
        for (auto& item : fMenuItems)
            items.push_back(item.get());
        window->PopUpMenu(items, corner.x, corner.y);
        window->ClearMouseDownView();
    }
    // Reset by hand, and also when there is no ZFWindow to show the menu, so the button does not
    // stay drawn as pressed.
    fState = kNormal;
    fInside = false;
    fTracking = false;
    SetNeedsDisplay(true);
}

void ZFImageButton::MouseUp(ZFEvent& event) {
    auto hold = ZRK::SmartPtr<ZFView>::make_ref(this);
    // Read before the base call, because a click handler run by it can change these fields.
    bool inside = fInside && fTracking;
    // The base clicks when the press ends inside.
    ZFView::MouseUp(event);
    if (inside) {
        // The pointer is still over the button after a release inside. Without an over picture
        // Draw treats this state like the normal one.
        fState = kRollover;
        fInside = false;
        SetNeedsDisplay(true);
    }
    fTracking = false;
}

void ZFImageButton::Click(ZFEvent& event) {
    // The press already went to the menu, so neither the base click nor the callback follows.
    if (!fMenuItems.empty())
        return;
    ZFView::Click(event);
    if (fClickCallback)
        fClickCallback(this, fClickContext);
}

void ZFImageButton::MouseEntered(ZFEvent& event) {
    ZFView::MouseEntered(event);
    // During a press the look belongs to PressedInside and PressedOutside, so hovering must not
    // overwrite it. Without an over picture there is nothing to change.
    if (!fTracking && fOver) {
        fState = kRollover;
        SetNeedsDisplay(true);
    }
}

void ZFImageButton::MouseExited(ZFEvent& event) {
    ZFView::MouseExited(event);
    if (!fTracking && fOver) {
        fState = kNormal;
        SetNeedsDisplay(true);
    }
}

// Drawing --------------------------------------------------------------------------------

void ZFImageButton::Draw(ZFGraphicsContext& context) {
    // Maps 0 to 255 onto 0 to 1: an effective opacity of 51 draws at 0.2.
    float opacity = static_cast<float>(GetEffectiveOpacity()) / 255.0f;
    ZFRect b = GetBounds();
    ZFImageList* list = nullptr;
    bool shade = false;
    // Pressed comes before hovered, and hovered before checked, so the checked look shows only at
    // rest or when there is no over picture.
    if (fState == kPressed) {
        list = fPressed ? fPressed.get() : fNormal.get();
        // Shading stands in for a missing pressed picture; a button that has one is drawn with it
        // unshaded.
        shade = !fPressed && fShadeWhenPressed;
    } else if (fState == kRollover && fOver) {
        list = fOver.get();
    } else {
        list = fIsChecked && fChecked ? fChecked.get() : fNormal.get();
    }
    if (list)
        list->DrawParts(context, b.origin.x, b.origin.y, opacity, shade);
    // A checked button without a checked icon keeps the ordinary one.
    const ZRK::SmartPtr<ZFImage>& icon = fIsChecked && fCheckedIcon ? fCheckedIcon : fIcon;
    if (icon) {
        // Both halves are truncated so the icon lands on whole pixels when the bounds do: 101 wide
        // with a 24 wide icon gives 50 - 12 = 38.
        float x = b.origin.x + std::trunc(b.size.width / 2) - std::trunc(icon->GetWidth() / 2.0f);
        float y = b.origin.y + std::trunc(b.size.height / 2) - std::trunc(icon->GetHeight() / 2.0f);
        // A disabled button shows it through its icon alone, at half opacity; the parts drawn
        // above keep theirs.
        context.DrawImageAt(icon, x, y, fEnabled ? opacity : opacity / 2);
    }
}
