/*
 * Manages three image buttons for one dock tile: close, hide or show the widget; preferences; and
 * an available update. SetItem binds the view to a dock item, moving the listener across and
 * creating the buttons on first use. Afterwards ItemListener follows update changes, while
 * RefreshMode must be called when the close mode may have changed, because that mode is cached.
 * The buttons are raw pointers whose references the destructor gives back.
 */
#include "ZFWidgetDockOverlayView.h"

#include "ZFWidgetDockView.h"
#include "ZFWidgetDockWindow.h"
#include "ZepLocalizedStrings.h"

namespace {

// Icon, command and tooltip change together, so a button that switches roles cannot show one
// action and send another.
void SetLook(ZFImageButton* button, const char* icon, uint32_t code, const char* toolTip) {
    button->SetIcon(ZFWidgetDockView::LoadDockImage(icon));
    button->SetCommand(static_cast<int32_t>(code));
    button->SetToolTip(ZepGetLocalizedString(ZFString(toolTip)));
}

} // namespace

// The dock must not be null: ComputeCloseMode reads it at once.
ZFWidgetDockOverlayView::ZFWidgetDockOverlayView(ZFWidgetDock* dock)
    : ZFView(nullptr), fDock(dock) {
    SetAcceptsSubviews(true);
    ComputeCloseMode();
}

ZFWidgetDockOverlayView::~ZFWidgetDockOverlayView() {
    // The item may outlive this view, and its listener holds a bare `this`, so it is unregistered
    // first.
    if (fItem)
        fItem->RemoveListener(&ItemListener, this);
    fItem = nullptr;
    for (ZFImageButton** button : {&fHideShowButton, &fPrefsButton, &fUpdateButton}) {
        if (!*button)
            continue;
        (*button)->RemoveFromSuperview();
        (*button)->Release();
        *button = nullptr;
    }
}

void ZFWidgetDockOverlayView::ComputeCloseMode() {
    fCloseMode =
        fDock->GetDisplayMode() == ZFWidgetDock::kAllWidgets || ZFWidgetDockWindow::InHeadsUpMode();
}

ZFImageButton* ZFWidgetDockOverlayView::MakeButton() {
    auto* button = new ZFImageButton(nullptr);
    button->SetNormalImage(ZFWidgetDockView::LoadDockImage("Dock/Overlays/Button.png"));
    button->SetPressedImage(ZFWidgetDockView::LoadDockImage("Dock/Overlays/ButtonDown.png"));
    AddSubview(button);
    return button;
}

// Can be called repeatedly, as each button is made once. Preferences and update have fixed looks
// set at creation; the first button's look is renewed on every call.
void ZFWidgetDockOverlayView::EnsureButtons() {
    if (!fHideShowButton)
        fHideShowButton = MakeButton();
    if (!fPrefsButton) {
        fPrefsButton = MakeButton();
        SetLook(fPrefsButton, "Dock/Overlays/PreferencesOverlay.png", kPreferencesCode,
                "preferences_tooltip");
    }
    if (!fUpdateButton) {
        fUpdateButton = MakeButton();
        SetLook(fUpdateButton, "Dock/Overlays/Update.png", kUpdateCode, "update_tooltip");
    }
    UpdateFirstButton();
}

void ZFWidgetDockOverlayView::UpdateFirstButton() {
    if (!fItem || !fHideShowButton)
        return;
    // Close mode wins over visibility, so even a visible widget gets Close. Outside it, an item
    // without a widget falls through to Show.
    if (fCloseMode)
        SetLook(fHideShowButton, "Dock/Overlays/CloseOverlay.png", kCloseCode, "Close Widget");
    else if (fItem->widget && fItem->widget->IsVisible())
        SetLook(fHideShowButton, "Dock/Overlays/HideOverlay.png", kHideCode, "hide_widget_tooltip");
    else
        SetLook(fHideShowButton, "Dock/Overlays/ShowOverlay.png", kShowCode, "show_widget_tooltip");
    fHideShowButton->SetNeedsDisplay(true);
}

void ZFWidgetDockOverlayView::RefreshMode() {
    ComputeCloseMode();
    UpdateFirstButton();
}

void ZFWidgetDockOverlayView::SetUpdateVisible(bool visible) {
    // The update button may not exist yet.
    EnsureButtons();
    fUpdateButton->SetVisible(visible);
}

void ZFWidgetDockOverlayView::SetItem(const ZRK::SmartPtr<ZFWidgetDockItem>& item,
                                      ZFWidgetDockItemView* tile) {
    // Must precede the assignment, or the old item would go on calling this view. Setting the same
    // item again still leaves one registration.
    if (fItem)
        fItem->RemoveListener(&ItemListener, this);
    fItem = item;
    fTile = tile;
    if (fItem) {
        // Needs the new fItem in place, because this call also refreshes the first button from it.
        SetUpdateVisible(fItem->update != nullptr);
        fItem->AddListener(&ItemListener, this);
    }
    // Also runs for a null item: the buttons then exist, but the first keeps its previous look.
    EnsureButtons();
}

ZRK::SmartPtr<ZFWidget> ZFWidgetDockOverlayView::GetWidget() const {
    return fItem ? fItem->widget : nullptr;
}

void ZFWidgetDockOverlayView::ItemListener(uint32_t event, void* context) {
    auto* self = static_cast<ZFWidgetDockOverlayView*>(context);
    if (event != ZFWidgetDockItem::kUpdateChanged)
        return;
    // The tile's item decides when there is a tile; otherwise the view's own item does.
    const ZRK::SmartPtr<ZFWidgetDockItem>& item =
        self->fTile ? self->fTile->GetItem() : self->fItem;
    self->SetUpdateVisible(item && item->update != nullptr);
}

ZFSize ZFWidgetDockOverlayView::GetNaturalSize() {
    // Room for three buttons of the first one's width, or 0 before the buttons are made.
    float width = fHideShowButton ? 3 * fHideShowButton->GetNaturalSize().width : 0;
    return ZFSize(width, ZFWidgetDockItemView::GetTileSize().height);
}

void ZFWidgetDockOverlayView::Layout() {
    // Only changes are applied: a new position marks the view for layout
    // again.
    auto place = [](ZFImageButton* button, const ZFPoint& at) {
        // A button still on automatic offsets is placed even if its position already matches.
        if (button &&
            (button->IsAutoHOffset() || button->IsAutoVOffset() || button->GetPosition() != at))
            button->SetPosition(at);
    };
    if (fHideShowButton) {
        place(fHideShowButton, ZFPoint(0, 0));
        // Overlaps the first button by 2: with a width of 20, this one starts at 18.
        place(fPrefsButton, ZFPoint(fHideShowButton->GetNaturalSize().width - 2, 0));
    }
    // Placed against the far end of the tile's height: a tile of 80 and a button of 20 give a y of
    // 60.
    if (fUpdateButton)
        place(fUpdateButton, ZFPoint(0, ZFWidgetDockItemView::GetTileSize().height -
                                            fUpdateButton->GetNaturalSize().height));
    ZFView::Layout();
}
