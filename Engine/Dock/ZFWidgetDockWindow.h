// ZFWidgetDockWindow: the borderless window that shows the dock along one
// edge of one display. It holds the dock view, keeps its level in line with
// the model's auto-hide and always-on-top settings, aligns itself by the
// model's anchor and stays within the display's usable area. Auto-hidden, it
// shrinks to a strip of kCollapsedSize points across the dock.
//
// Main thread only.
#pragma once

#include "ZFDisplay.h"
#include "ZFWidgetDock.h"
#include "ZFWidgetDockView.h"
#include "ZFWindow.h"

class ZFWidgetDockWindow : public ZFWindow, public ZFWidgetDockWindowHost {
public:
    static constexpr int32_t kCollapsedSize = 5;

    static ZFWidgetDockWindow* Make(ZFWidgetDock* dock);
    // The window factory the model uses.
    static ZFWidgetDockWindowHost* Factory(ZFWidgetDock* dock) { return Make(dock); }
    // Whether the reveal-all-widgets mode is on; the program installs it
    // (none: never on).
    static void SetHeadsUpQuery(bool (*query)());
    static bool InHeadsUpMode();

    // The active display the model's number names, counted from 1: numbers
    // out of range name the first; null without displays.
    static ZRK::SmartPtr<ZFDisplay> ChooseDisplay(int64_t number);

    void AutoHide(bool animate);
    void AutoShow(bool animate);
    void Place();
    void FitToDisplay(ZRK::SmartPtr<ZFDisplay> display);
    bool IsAutoHidden() const { return fAutoHidden; }
    ZFWidgetDockView* GetDockView() const { return fDockView; }

    // ZFWidgetDockWindowHost.
    void Show() override;
    ZFRect GetFrame() const override { return ZFWindow::GetFrame(); }
    void SetDockWindow(bool dock) override { ZFWindow::SetDockWindow(dock); }
    void SetGroupLevel(int32_t level) override;
    void BringIntoView() override { AutoShow(true); }
    void RefreshOverlay() override;
    void Close() override;

    // ZFWindow.
    ZRK::SmartPtr<ZFDisplay> GetDisplay() override;
    void DisplayChanged(const ZRK::SmartPtr<ZFDisplay>& display) override;
    bool ShouldRememberPosition() override { return false; }

protected:
    ~ZFWidgetDockWindow() override;

private:
    explicit ZFWidgetDockWindow(ZFWidgetDock* dock);
    static void DockListener(uint32_t event, ZRK::SmartPtr<ZFWidgetDockItem> item, void* context);
    void OnDockEvent(uint32_t event);
    // The collapsing dimension: a vertical dock's width, a horizontal one's
    // height; -1 leaves it to the content.
    void SetCollapsingSize(int32_t size);

    ZFWidgetDock* fDock;
    ZFWidgetDockView* fDockView = nullptr; // one reference held
    bool fAutoHidden = false;
};
