// ZFWidgetDockOverlayView: the small buttons the dock lays over the tile
// under the pointer: hide or show the widget (close it, while the dock shows
// every widget or the reveal mode is on), its preferences, and the install
// of its pending update, shown only while the tile's item carries one. The
// buttons only send their command codes up the view tree; the dock view
// carries them out.
//
// Main thread only.
#pragma once

#include "ZFImageButton.h"
#include "ZFView.h"
#include "ZFWidgetDock.h"
#include "ZFWidgetDockItem.h"
#include "ZFWidgetDockItemView.h"
#include "ZRKSmartPtr.h"

#include <cstdint>

// The four-character codes of the overlay's buttons, packed big-endian.
constexpr uint32_t ZFDockCode(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

class ZFWidgetDockOverlayView : public ZFView {
public:
    static constexpr uint32_t kCloseCode = ZFDockCode("clos");
    static constexpr uint32_t kHideCode = ZFDockCode("hide");
    static constexpr uint32_t kShowCode = ZFDockCode("show");
    static constexpr uint32_t kPreferencesCode = ZFDockCode("shpr");
    static constexpr uint32_t kUpdateCode = ZFDockCode("uptw");

    explicit ZFWidgetDockOverlayView(ZFWidgetDock* dock);
    ~ZFWidgetDockOverlayView() override;

    // The tile the overlay lies over, with its item; none lets go of both.
    void SetItem(const ZRK::SmartPtr<ZFWidgetDockItem>& item, ZFWidgetDockItemView* tile);
    // After the display mode or the reveal mode changed.
    void RefreshMode();
    // After the widget showed or hid its windows.
    void UpdateFirstButton();
    void SetUpdateVisible(bool visible);
    ZRK::SmartPtr<ZFWidget> GetWidget() const;

    bool IsCloseMode() const { return fCloseMode; }
    ZFImageButton* GetHideShowButton() const { return fHideShowButton; }
    ZFImageButton* GetPrefsButton() const { return fPrefsButton; }
    ZFImageButton* GetUpdateButton() const { return fUpdateButton; }
    const ZRK::SmartPtr<ZFWidgetDockItem>& GetItem() const { return fItem; }

    // ZFView.
    ZFSize GetNaturalSize() override;
    void Layout() override;
    ZFString GetTypeName() const override { return ZFString("DockOverlay"); }

private:
    static void ItemListener(uint32_t event, void* context);
    void ComputeCloseMode();
    void EnsureButtons();
    ZFImageButton* MakeButton();

    ZFWidgetDock* fDock;                      // not owned
    ZFImageButton* fHideShowButton = nullptr; // one reference held each
    ZFImageButton* fPrefsButton = nullptr;
    ZFImageButton* fUpdateButton = nullptr;
    bool fCloseMode = false;
    ZFWidgetDockItemView* fTile = nullptr; // not owned
    ZRK::SmartPtr<ZFWidgetDockItem> fItem;
};
