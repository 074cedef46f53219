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

class ZFWidgetDockWindow;

// Collapses the window to its strip or expands it to its natural size along
// the dimension across the dock, eased out, with the window's own size
// changes.
class AutoHideAnimation : public ZFAnimation {
public:
    static ZRK::SmartPtr<AutoHideAnimation> Make(ZFWidgetDockWindow* window, bool hiding,
                                                 int32_t durationMs);
    int32_t GetInterval() override { return 1; }
    bool Step() override;
    bool IsHiding() const { return fHiding; }

private:
    AutoHideAnimation(ZFWidgetDockWindow* window, bool hiding, int32_t durationMs);

    ZFWidgetDockWindow* fWindow; // not owned: the window stops it before it goes
    int32_t fDuration;
    bool fHiding;
    float fFrom;
    float fTo;
};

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
    void StopAutoHideAnimation();
    const ZRK::SmartPtr<AutoHideAnimation>& GetAutoHideAnimation() const {
        return fAutoHideAnimation;
    }
    // The collapsing dimension: a vertical dock's width, a horizontal one's
    // height, now; and the dock view's natural one.
    int32_t GetCollapsingSize() const;
    float GetNaturalCollapsingSize() const;
    // The collapsing dimension; -1 leaves it to the content.
    void SetCollapsingSize(int32_t size);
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
    // The page indicator stands beside the window wherever it went.
    void Reposition() override {
        if (fDockView)
            fDockView->RepositionPager();
    }

protected:
    ~ZFWidgetDockWindow() override;

private:
    explicit ZFWidgetDockWindow(ZFWidgetDock* dock);
    static void DockListener(uint32_t event, ZRK::SmartPtr<ZFWidgetDockItem> item, void* context);
    void OnDockEvent(uint32_t event);
    void StopHearingDock();

    ZFWidgetDock* fDock;
    bool fHearingDock = true;
    ZFWidgetDockView* fDockView = nullptr; // one reference held
    bool fAutoHidden = false;
    ZRK::SmartPtr<AutoHideAnimation> fAutoHideAnimation;
};
