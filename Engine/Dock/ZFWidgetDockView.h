// ZFWidgetDockView: the one view of the dock window. It shows one tile per
// dock item in a strip along a screen edge and pages the strip when it holds
// more tiles than the screen has room for: every tile of every page stays
// placed in the scroll view, the tiles of earlier pages before its start, so
// that paging moves tiles rather than making or destroying them. An empty
// dock shows a glyph in place of the tiles.
//
// Main thread only.
#pragma once

#include "ZFAnimationTemplates.h"
#include "ZFContainerView.h"
#include "ZFDockAnimations.h"
#include "ZFDockPager.h"
#include "ZFTimer.h"
#include "ZFWidgetDockOverlayView.h"
#include "ZFWindow.h"
#include "ZFImage.h"
#include "ZFImageButton.h"
#include "ZFImageList.h"
#include "ZFScrollView.h"
#include "ZFView.h"
#include "ZFWidgetDock.h"
#include "ZFWidgetDockItemView.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <map>
#include <vector>

class ZFWidgetDockView : public ZFView {
public:
    // A tile slot and the strip's margin along the dock, in points.
    static constexpr float kSlotWidth = 79;
    static constexpr float kSlotHeight = 74;
    static constexpr float kMargin = 10;
    // The command ids of the buttons at the two ends of the strip and of
    // the empty-dock glyph.
    enum Command : int32_t {
        kShowAllCommand = 1,
        kHeadsUpCommand = 2,
        kPageUpCommand = 3,
        kPageDownCommand = 4,
        kSearchCommand = 5,
        kEmptyGlyphCommand = 6,
    };

    struct ViewInfo : public ZRK::Retainable {
        ~ViewInfo() override;
        ZRK::SmartPtr<ZFWidgetDockItem> item;
        ZFWidgetDockItemView* tile = nullptr; // one reference held
        ZFPoint target;
        ZRK::SmartPtr<ZFAnimation> moveAnimation;
        ZRK::SmartPtr<ZFAnimation> animation;
        bool removing = false;
        bool hidden = false;
    };

    explicit ZFWidgetDockView(ZFWidgetDock* dock);
    ~ZFWidgetDockView() override;

    // A picture of the dock art, by its path under the application's
    // resources ("Dock/...").
    static ZRK::SmartPtr<ZFImage> LoadDockImage(const char* path);

    void LayoutControls();
    void UpdatePageCapacity();
    void UpdateMinSize();
    void UpdateSize(bool animate);
    void UpdatePageCount();
    ZFSize GetTargetSize();
    void LayoutPage(bool animate);
    void SetSizeFloored(float width, float height);
    void FlushWindow();

    ZRK::SmartPtr<ViewInfo> FindEntry(const ZRK::SmartPtr<ZFWidget>& widget);
    void MoveEntry(const ZRK::SmartPtr<ViewInfo>& entry, float x, float y, int32_t durationMs);
    ZFPoint GetEntryPosition(const ZRK::SmartPtr<ViewInfo>& entry);
    // The end of a tile's fade-in or growth: clickable again, its animation
    // let go.
    void OnEntryShown(const ZRK::SmartPtr<ViewInfo>& entry);
    void StartAnimation(const ZRK::SmartPtr<ZFAnimation>& animation);

    // ---- tiles coming and going
    // A new item's tile goes in by the widgets' display names, slides to its
    // place and grows and fades in while the tiles behind it make room; a
    // tile still fading out for the same widget is brought back instead.
    void AddItemTile(const ZRK::SmartPtr<ZFWidgetDockItem>& item);
    // The tile of the item's package fades out; the tiles behind it close
    // the gap once it is gone.
    void RemoveItemTile(const ZRK::SmartPtr<ZFWidgetDockItem>& item);
    // Grows a tile to its natural size and fades it in, or only fades it in
    // when it already has its size.
    void RevealEntry(const ZRK::SmartPtr<ViewInfo>& entry);
    void FadeOutEntry(const ZRK::SmartPtr<ViewInfo>& entry);
    // The end of a tile's fade-out: the tile leaves the strip and the tiles
    // behind it slide back.
    void RemoveEntryNow(const ZRK::SmartPtr<ViewInfo>& entry);
    // The tiles from the index on move along by the entry's tile length.
    void OpenGapAt(const ZRK::SmartPtr<ViewInfo>& entry, size_t index);
    // The tiles behind the index move back by the length of its tile.
    void CloseGapAfter(size_t index, bool animate);

    // ---- following the model
    // Rebuilds the view for the model's side: every animation ends, the
    // controls and the overlay go, the ends, the background, the window's
    // place and the strip follow the new orientation.
    void Reorient();
    // Brings every running tile animation and the resize to its end at once.
    void FinishAnimations();
    bool IsBatching() const { return fBatching; }
    const std::vector<ZRK::SmartPtr<ViewInfo>>& GetPendingRemovals() const {
        return fPendingRemovals;
    }

    void ShowEmptyGlyph();
    void PlaceEmptyGlyph();
    void RemoveEmptyGlyph();

    // ---- state, for the window and for tests
    ZFWidgetDock* GetDock() const { return fDock; }
    ZFScrollView* GetScrollView() const { return fScrollView; }
    const std::vector<ZRK::SmartPtr<ViewInfo>>& GetEntries() const { return fEntries; }
    uint32_t GetPageCount() const { return fPageCount; }
    uint32_t GetItemsPerPage() const { return fItemsPerPage; }
    uint32_t GetCurrentPage() const { return fCurrentPage; }
    // Clamped to 1 .. the page count; lays the page out.
    void SetCurrentPage(uint32_t page, bool animate);
    void SetPage(uint32_t page, bool animate) { SetCurrentPage(page, animate); }
    ZFSize GetContentSize() const { return fContentSize; }
    float GetLeadingCapSize() const { return fLeadingCapSize; }
    float GetTrailingCapSize() const { return fTrailingCapSize; }
    bool IsHorizontal() const { return fHorizontal; }
    ZFImageButton* GetEmptyGlyph() const { return fEmptyGlyph; }
    const ZRK::SmartPtr<ZFImageList>& GetBackground() const { return fBackground; }
    void LoadBackground();

    // ---- the control groups at the two ends of the strip
    void LoadOverlayImages();
    void CreateControls();
    void CreatePagingButtons();
    void AddPagingButtons();
    void RemovePagingButtons();
    // Paging buttons for two pages or more, none for one; their enabled
    // states follow the page shown.
    void UpdatePagingControls();
    void SetControlsLayout(float leading, float trailing, float alpha);
    void SetControlsAlpha(float alpha);
    void RemoveControls();
    void SetControlsShown(bool show, bool animate);
    // Shown while the pointer is inside, on an auto-hiding dock and while
    // the first-run callout shows; hidden otherwise.
    void UpdateControlsShown(bool animate);
    bool AreControlsShown() const { return fControlsShown; }
    float GetLeadingOffset() const { return fLeadingOffset; }
    float GetTrailingOffset() const { return fTrailingOffset; }
    float GetControlsAlpha() const { return fControlsAlpha; }
    ZFContainerView* GetLeadingControls() const { return fLeadingControls; }
    ZFContainerView* GetTrailingControls() const { return fTrailingControls; }
    ZFImageButton* GetMenuButton() const { return fMenuButton; }
    ZFImageButton* GetSearchButton() const { return fSearchButton; }
    ZFImageButton* GetShowAllButton() const { return fShowAllButton; }
    ZFImageButton* GetHeadsUpButton() const { return fHeadsUpButton; }
    ZFImageButton* GetPageUpButton() const { return fPageUpButton; }
    ZFImageButton* GetPageDownButton() const { return fPageDownButton; }
    const ZRK::SmartPtr<ZFImage>& GetLeadingOverlay() const { return fLeadingOverlay; }

    // ---- the overlay over the tile under the pointer, with its balloon
    // The engine's install of a widget's pending update (by identifier; 0 or
    // less: not installed); the program installs it.
    using UpdateInstaller = int (*)(const ZFString& widgetID);
    static void SetUpdateInstaller(UpdateInstaller installer);
    ZFImageButton* CreateBalloon();
    void ShowOverlay(ZFWidgetDockItemView* tile);
    void PlaceOverlay(ZFWidgetDockItemView* tile);
    void HideOverlay(bool animate);
    void DestroyOverlay();
    void RefreshOverlay();
    void TrackMouse(float x, float y);
    ZFWidgetDockOverlayView* GetOverlayView() const { return fOverlayView; }
    ZFWindow* GetOverlayWindow() const { return fOverlayWindow; }
    ZFImageButton* GetBalloon() const { return fBalloon; }
    ZFWidgetDockItemView* GetHoveredTile() const { return fHoveredTile; }
    // The page indicator while the pointer rests on a page button.
    void ShowPager();
    void StartPagerHideTimer();
    void ClosePager();
    void PositionPager();
    void RepositionPager();
    ZFDockPager* GetPager() const { return fPager; }
    // The balloon and the page indicator, when the dock goes.
    void CloseFloatingWindows();
    // When the dock's window closes: the animations stop (they hold the
    // view), the floating windows close and the view stops hearing the
    // model, which may go before the view does.
    void LeaveDock();
    const ZRK::SmartPtr<ZFImage>& GetTrailingOverlay() const { return fTrailingOverlay; }

    // ZFView.
    ZFSize GetNaturalSize() override;
    bool WantsMouseTracking() override { return true; }
    bool HitTest(float x, float y) override;
    bool HandleCommand(int32_t command, uint32_t modifiers) override;
    // A context click over a tile offers the tile's widget menu.
    bool HandleContextMenu(const ZFPoint& point, std::vector<ZFMenuItem*>& items) override;
    ZFString GetTypeName() const override { return ZFString("Dock"); }

protected:
    void FrameChanged(const ZFRect& oldFrame) override;
    void Draw(ZFGraphicsContext& context) override;
    void HandleMouseEnter(ZFEvent& event) override;
    void HandleMouseExit(ZFEvent& event) override;
    void HandleMouseMove(ZFEvent& event) override;

private:
    // Takes the entry out of the widget map, unless the widget has a newer
    // tile there.
    void Unmap(const ZRK::SmartPtr<ViewInfo>& entry);
    static void DockListener(uint32_t event, ZRK::SmartPtr<ZFWidgetDockItem> item, void* context);
    void OnDockEvent(uint32_t event, const ZRK::SmartPtr<ZFWidgetDockItem>& item);
    // A change of display mode: its tile animations are collected between
    // the two events and run to their end as one batch.
    void EnterBatching();
    void LeaveBatching();
    // Runs the collected animations to their end, redrawing the window
    // after every pass, and lets go of them.
    void RunBatch();
    static void FlushWindowPass(void* view);
    // The cap lengths at both ends of the strip for the orientation.
    void MeasureCaps();
    // Lengths and places along the dock: widths for a horizontal dock,
    // heights for a vertical one.
    float Along(const ZFSize& size) const { return fHorizontal ? size.width : size.height; }
    float Along(const ZFPoint& point) const { return fHorizontal ? point.x : point.y; }
    ZFPoint AlongPoint(const ZFPoint& point, float along) const {
        return fHorizontal ? ZFPoint(along, point.y) : ZFPoint(point.x, along);
    }
    ZFSize AlongSize(const ZFSize& size, float along) const {
        return fHorizontal ? ZFSize(along, size.height) : ZFSize(size.width, along);
    }
    // Where the strip's first tile stands for the page shown.
    float PageOrigin() const;
    // After entries came or went: the page count, and the page shown when
    // the last one went.
    void EntriesCountChanged();
    // The background's natural size (loaded when absent).
    ZFSize BackgroundSize();
    // A control button with its pictures, icon and tool tip, invisible.
    ZFImageButton* MakeButton(const char* normal, const char* pressed, const char* icon,
                              const char* toolTip, int32_t command);
    void DropButton(ZFImageButton*& button);
    void ShowAllToolTip();
    void PlaceControlGroups();
    static void OverlayFaded(const ZRK::SmartPtr<ZFAnimation>& animation, void* view);
    static void AutoHideTimerFired(const ZRK::SmartPtr<ZFTimer>& timer, void* view);
    static void PagerTimerFired(const ZRK::SmartPtr<ZFTimer>& timer, void* view);
    bool IsWindowAutoHidden();
    bool HandleOverlayCommand(uint32_t code);

    ZFWidgetDock* fDock;
    bool fHearingDock = true;
    ZFScrollView* fScrollView = nullptr;
    ZRK::SmartPtr<ZFImageList> fBackground;
    std::map<ZFWidget*, ZRK::SmartPtr<ViewInfo>> fEntryMap;
    std::vector<ZRK::SmartPtr<ViewInfo>> fEntries;
    ZRK::SmartPtr<ZFResizeAnimation<ZFWidgetDockView>> fResizeAnimation;
    ZFSize fTargetSize;
    ZFSize fContentSize;
    bool fHorizontal;
    uint32_t fPageCount = 1;
    uint32_t fItemsPerPage = 0;
    uint32_t fCurrentPage = 1;
    bool fBatching = false;
    std::vector<ZRK::SmartPtr<ZFAnimation>> fBatchAnimations;
    std::vector<ZRK::SmartPtr<ViewInfo>> fPendingRemovals;
    ZFImageButton* fEmptyGlyph = nullptr;
    float fLeadingCapSize = -1;
    float fTrailingCapSize = -1;
    float fLeadingOffset = 0;
    float fTrailingOffset = 0;
    float fControlsAlpha = 0;
    bool fControlsShown = false;
    bool fMouseInside = false;
    ZRK::SmartPtr<ButtonAnimation> fControlsAnimation;
    ZFContainerView* fLeadingControls = nullptr; // one reference held each
    ZFContainerView* fTrailingControls = nullptr;
    ZFImageButton* fMenuButton = nullptr;
    ZFImageButton* fSearchButton = nullptr;
    ZFImageButton* fShowAllButton = nullptr;
    ZFImageButton* fHeadsUpButton = nullptr;
    ZFImageButton* fPageUpButton = nullptr;
    ZFImageButton* fPageDownButton = nullptr;
    ZRK::SmartPtr<ZFImage> fLeadingOverlay;
    ZRK::SmartPtr<ZFImage> fTrailingOverlay;
    ZFWidgetDockOverlayView* fOverlayView = nullptr; // one reference held
    ZFWindow* fOverlayWindow = nullptr;              // closed, not released
    ZFImageButton* fBalloon = nullptr;               // one reference held
    // The last widget menu handed out, kept while the menu is shown.
    std::vector<ZRK::SmartPtr<ZFMenuItem>> fContextMenu;
    ZRK::SmartPtr<FadeOverlayAnimation> fOverlayFade;
    ZFWidgetDockItemView* fHoveredTile = nullptr; // not owned
    ZFDockPager* fPager = nullptr;                // closed, not released
    bool fOverPagingButtons = false;
    bool fRevealPending = false;
    ZRK::SmartPtr<ZFTimer> fPagerHideTimer;
    ZRK::SmartPtr<ZFTimer> fAutoHideTimer;
};

// Moves a tile to its place in the strip, eased out; a tile that carries the
// hover overlay takes the overlay and the balloon along.
class MoveAnimation : public ZFAnimation {
public:
    static ZRK::SmartPtr<MoveAnimation> Make(ZFWidgetDockView* view,
                                             const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry,
                                             float toX, float toY, int32_t durationMs);
    int32_t GetInterval() override { return 1; }
    bool Step() override;

private:
    MoveAnimation(ZFWidgetDockView* view, const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry,
                  float toX, float toY, int32_t durationMs);
    void Follow();

    ZFWidgetDockView* fView; // not owned
    ZRK::SmartPtr<ZFWidgetDockView::ViewInfo> fEntry;
    int32_t fDuration;
    ZFPoint fFrom;
    ZFPoint fTo;
};

// Fades a tile in (ending with the tile shown) or out (ending with its
// removal from the strip).
class FadeAnimation : public ZFAnimation {
public:
    static ZRK::SmartPtr<FadeAnimation> Make(ZFWidgetDockView* view,
                                             const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry,
                                             int32_t durationMs, bool fadeIn);
    int32_t GetInterval() override { return 1; }
    bool Step() override;

private:
    FadeAnimation(ZFWidgetDockView* view, const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry,
                  int32_t durationMs, bool fadeIn);

    ZFWidgetDockView* fView; // not owned
    ZRK::SmartPtr<ZFWidgetDockView::ViewInfo> fEntry;
    int32_t fDuration;
    int32_t fFrom;
    int32_t fTo;
    bool fFadeIn;
};

// A new tile grows from its current size to its natural one in the first
// half of the time, then fades in from its current opacity in the second.
class HideShowAnimation : public ZFAnimation {
public:
    static ZRK::SmartPtr<HideShowAnimation>
    Make(ZFWidgetDockView* view, const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry,
         int32_t durationMs);
    int32_t GetInterval() override { return 1; }
    bool Step() override;
    bool InSizePhase() const { return fSizePhase; }

private:
    HideShowAnimation(ZFWidgetDockView* view,
                      const ZRK::SmartPtr<ZFWidgetDockView::ViewInfo>& entry, int32_t durationMs);

    ZFWidgetDockView* fView; // not owned
    ZRK::SmartPtr<ZFWidgetDockView::ViewInfo> fEntry;
    int32_t fDuration;
    ZFSize fFromSize;
    ZFSize fToSize;
    int32_t fFromOpacity;
    bool fSizePhase = true;
};
