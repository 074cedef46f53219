// ZFWindow: the base of every window the engine shows. A window owns one
// native window (ZepWindow) and one root view (a ZFContainerView) holding its
// tree of views; the two point at each other. Its life is a use count rather
// than a reference count: the owner's ReleaseRef puts it on the list of
// windows waiting to be closed, and ClosePendingWindows closes them once the
// runtime is between screen updates.
//
// Coordinates are top-left: the origin is the main display's top-left corner
// and y grows downward. The native layer converts to whatever its window
// system uses.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZFContainerView.h"
#include "ZFGeometry.h"
#include "ZFMutex.h"
#include "ZRKSmartPtr.h"
#include "ZepWindow.h"

class ZFDisplay;
class ZFEvent;
class ZFMenuItem;
class ZFWindowGroup;

class ZFWindow : public ZFViewWindow {
public:
    enum Visibility : int32_t { kHide = 1, kShow = 2 };
    static constexpr uint32_t kFadeMilliseconds = 250;

    // A per-display or per-desktop frame: the bounds and the window frame there.
    struct DisplayEntry {
        ZFRect bounds;
        ZFRect frame;
    };

    // A plain engine window, with its native window and root view made.
    static ZFWindow* Create();
    static int32_t GetLiveCount();

    // Makes the native window and the root view and links them; a factory
    // calls it once right after construction.
    void CreateNativeWindow();

    ZepWindow* GetNativeWindow() const { return fNativeWindow.get(); }
    ZFContainerView* GetRootView() const { return fRootView; }
    ZFMutex& GetMutex() { return fMutex; }
    bool IsClosed() const { return fClosed; }
    bool IsMain() const { return fIsMain; }

    // ZFViewWindow.
    void ForgetView(ZFView* view) override;
    // Takes no lock: views call it with the window lock held.
    void SetNeedsDisplay() override;
    bool NeedsDisplay() const { return fNeedsDisplay; }
    void LockDirtyState() override { fMutex.Lock(); }
    void UnlockDirtyState() override { fMutex.Unlock(); }
    // Runs the drawing pass when something is dirty (or always when forced).
    void UpdateIfNeeded(bool force) override;
    // Runs the drawing pass when something is dirty and puts the window's
    // picture and opacity on screen at once, for callers that hold the main
    // loop (fades).
    void DisplayNow();

    // Size and position.
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    void SetMaxSize(const ZFSize& size);
    void SetHOffset(int32_t x);
    void SetVOffset(int32_t y);
    int32_t GetHOffset() const { return fHOffset; }
    int32_t GetVOffset() const { return fVOffset; }
    void SetAutoHOffset();
    void SetAutoVOffset();
    bool IsAutoHOffset() const { return fAutoHOffset; }
    bool IsAutoVOffset() const { return fAutoVOffset; }
    void SetHAlign(ZFView::Align align);
    void SetVAlign(ZFView::Align align);
    ZFView::Align GetHAlign() const { return fHAlign; }
    ZFView::Align GetVAlign() const { return fVAlign; }
    void SetNeedsLayout();
    bool IsPositionStale() const { return fPositionStale; }
    bool IsSizeStale() const { return fSizeStale; }
    ZFRect GetFrame() const;
    void SetTopLeft(float x, float y);
    void SetFrame(const ZFRect& rect);
    // Whole numbers.
    ZFPoint GetScreenTopLeft() const;
    // Moves the window, eased in and out, blocking; duration in tenths of a
    // second (0 means a tenth).
    void MoveTo(int32_t x, int32_t y, int32_t duration);

    // Level, opacity and appearance.
    int32_t GetLevel() const { return fLevel; }
    void SetLevel(int32_t level);
    void SetFloating(bool floating);
    ZFWindowGroup* GetWindowGroup() const { return fGroup.get(); }
    void SetWindowGroup(const ZRK::SmartPtr<ZFWindowGroup>& group);
    void SetOpacity(int32_t opacity);
    void ApplyOpacity();
    bool HasShadow() const { return fHasShadow; }
    void SetHasShadow(bool shadow);
    void InvalidateShadow();
    bool IsClickThrough() const { return fClickThrough; }
    void SetDockWindow(bool dock);
    void SetRouteHoverThroughRoot(bool route) { fRouteHoverThroughRoot = route; }
    bool RoutesHoverThroughRoot() const override { return fRouteHoverThroughRoot; }
    void SetDraggable(bool draggable) { fDraggable = draggable; }
    int32_t AddView(ZFView* view);
    void ClearMouseDownView() { fMouseDownView = nullptr; }

    // Visibility: kHide fades out, kShow fades in (at once when transparent).
    void SetVisibility(Visibility mode);
    void SetVisibilityImmediately(Visibility mode);
    bool IsVisible() const;
    bool HideAndClose();
    void MakeKeyAndOrderFront();
    void Focus();

    // Closing.
    void ReleaseRef();
    int32_t GetUseCount() const { return fUseCount; }
    void RetainUse() { ++fUseCount; }
    static void ClosePendingWindows();
    // Tears the window down and deletes it; nothing may use it afterwards.
    void Close();

    // Runs a modal loop on the main context until StopModal; timers and
    // other sources of the context keep running meanwhile. Closing the window
    // from a handler ends the run, and the window is closed as it returns.
    bool RunModal();
    static bool StopModal();

    // Menus and cursor.
    void PopUpMenu(const std::vector<ZFMenuItem*>& items, float x, float y);
    // The native window refreshes the cursor shortly, for wherever the
    // pointer then is.
    void UpdateCursorSoon();
    // The cursor of the view under a window point (top-left window points);
    // nothing outside the window.
    void UpdateCursorAt(const ZFPoint& windowPt);

    // Operations the native window calls, with top-left window and global
    // points. The input routing fills them in; the base takes nothing.
    virtual void SetClickThrough(bool clickThrough);
    virtual ZFPoint GetPosition() const;
    virtual ZFSize GetContentSize() const;
    virtual bool CanShow() { return true; }
    // The drawing pass: places the native window when its place or size
    // changed, lays the tree out and redraws the dirty area of the backing store.
    virtual void Update();
    // Recomputes fFrame from the offsets, the alignment and the display.
    void ComputeWindowFrame();
    ZFRect GetComputedFrame() const { return fFrame; }
    // The display arrangement changed: redraw and re-place the window.
    virtual void ScreenChanged();
    virtual bool MouseMoved(const ZFPoint& windowPt, const ZFPoint& globalPt);
    virtual bool MouseDown(const ZFPoint& windowPt, const ZFPoint& globalPt);
    virtual bool MouseUp(const ZFPoint& windowPt, const ZFPoint& globalPt);
    virtual bool MouseExited(const ZFPoint& windowPt, const ZFPoint& globalPt);
    virtual bool NativeMouseExited(ZFEvent& event);
    virtual ZFView* TargetNextMouseDown(float x, float y);
    virtual bool ScrollWheel(int32_t delta, const ZFPoint& windowPt, const ZFPoint& globalPt);
    virtual bool DragUpdated(ZFEvent& event);
    virtual bool DragPerformed(ZFEvent& event);
    virtual void DragExited(ZFEvent& event);
    virtual bool IsDraggable() { return fDraggable; }
    // Brings the offsets in line with the native frame after it moved.
    virtual void SyncOffsetsFromFrame();
    void HandleCommand(int32_t command, uint32_t modifiers) override;
    virtual int32_t GetOpacity() { return fOpacity; }
    // The opacity set on the window, before any widget preference scales it.
    int32_t GetOwnOpacity() const { return fOpacity; }
    virtual void BecameMain();
    virtual void ResignedMain();
    // The menu items for a context menu opened at a window point.
    virtual void CollectContextMenu(const ZFPoint& windowPt, std::vector<ZFMenuItem*>& items);
    virtual void ContextMenuAt(const ZFPoint& windowPt);
    virtual ZFView* MouseTargetAt(const ZFPoint& windowPt);
    virtual void ShowContextMenu(const ZFPoint& windowPt, const std::vector<ZFMenuItem*>& items);
    // The root view's target of a kind at a window point.
    ZFView* FindTargetAt(float x, float y, int32_t kind);
    enum RouteKind { kRoutePress, kRouteRelease, kRouteMove };
    // Routes a press, release or move to the view it belongs to.
    bool RouteMouse(ZFEvent& event, RouteKind what);
    virtual ZRK::SmartPtr<ZFDisplay> GetDisplay();
    virtual void DisplayChanged(const ZRK::SmartPtr<ZFDisplay>& display);
    virtual bool ShouldRememberPosition() { return true; }

    // Placement and the per-display memory of frames.
    // "alert" 0, "center" 1, "top-left" 2 ... "bottom-right" 10, in any case.
    void SetPlacement(const ZFString& name);
    int32_t GetPlacement() const { return fPlacement; }
    void PlaceByPlacement(const ZRK::SmartPtr<ZFDisplay>& display);
    // Centred horizontally and one third down the display's usable area.
    void CenterOnDisplay(const ZRK::SmartPtr<ZFDisplay>& display);
    void RememberPositionOnDisplay();
    // Moves to the frame's origin when it shows on a display; whether it did.
    bool MoveToIfVisible(const ZFRect& frame);
    bool RestoreSavedGeometry(const ZRK::SmartPtr<ZFDisplay>& display);
    const std::vector<DisplayEntry>& GetPositions() const { return fPositions; }
    const std::vector<DisplayEntry>& GetGeometries() const { return fGeometries; }

protected:
    ZFWindow();
    virtual ~ZFWindow();
    ZFWindow(const ZFWindow&) = delete;
    ZFWindow& operator=(const ZFWindow&) = delete;

    virtual ZFContainerView* CreateRootView();
    virtual void BuildContent() {}
    virtual void ConfigureNative() {}
    virtual void RestoreGeometry() {}
    virtual void SaveGeometry() {}
    virtual void Reposition() {}
    virtual void HandleGainFocus() {}
    virtual void HandleLoseFocus() {}
    virtual bool HasMultiClickHandler() { return false; }
    virtual bool HandleMouseDown(ZFEvent& event);
    virtual bool HandleMouseUp(ZFEvent& event);
    virtual bool HandleMultiClick(ZFEvent& event);
    virtual void HandleMouseEnter(ZFEvent& event);
    virtual void HandleMouseExit(ZFEvent& event);

    void FadeOut();
    void FadeIn();

    // Each hands the view its own copy of the event, at the view's point,
    // through the view's DispatchEvent, or calls the window's own handler
    // when there is no view.
    bool DispatchMouseDown(ZFView* view, ZFEvent& event);
    void DispatchMouseDragged(ZFView* view, ZFEvent& event);
    bool DispatchMouseUp(ZFView* view, ZFEvent& event);
    bool DispatchMultiClick(ZFView* view, ZFEvent& event);
    void SendEnter(ZFView* view, ZFEvent& event);
    void SendExit(ZFView* view, ZFEvent& event);
    void SendMove(ZFView* view, ZFEvent& event);
    void PointerLeft(ZFEvent& event);

    bool fClosed = false;
    ZFContainerView* fRootView = nullptr;
    int32_t fOpacity = 255;
    int32_t fLevel;
    bool fHasShadow = false;
    ZFView::Align fHAlign = ZFView::kAlignStart;
    ZFView::Align fVAlign = ZFView::kAlignStart;
    bool fAutoHOffset = false;
    bool fAutoVOffset = false;
    int32_t fHOffset = -1;
    int32_t fVOffset = -1;
    int32_t fWidth = -1;
    int32_t fHeight = -1;
    ZFRect fFrame;
    bool fPositionStale = true;
    bool fSizeStale = true;
    ZFView* fHoverView = nullptr;
    ZFPoint fLastMousePoint;
    ZFView* fMouseDownView = nullptr;
    ZFView* fDragTarget = nullptr;
    bool fMouseInside = false;
    bool fNeedsDisplay = true;
    bool fIsMain = false;
    bool fForceTarget = false;
    ZFView* fForcedTarget = nullptr;
    int32_t fPlacement = 0;
    int32_t fUseCount = 1;
    std::vector<DisplayEntry> fPositions;
    std::vector<DisplayEntry> fGeometries;
    bool fDraggable = false;
    bool fClickThrough = false;
    ZFMutex fMutex;
    bool fRouteHoverThroughRoot = false;
    ZRK::SmartPtr<ZFWindowGroup> fGroup;
    std::unique_ptr<ZepWindow> fNativeWindow;

private:
    // Leaves the pending list and the group, closes the native window and
    // gives the root view back. Close and the destructor both run it; a
    // second run finds nothing left to do.
    void LetGo();
    void RedrawSoon();
    // Clears, clips to and renders one area of the backing store, then shows it.
    void DrawRect(const ZFRect& dirty);

    int32_t fModalRuns = 0;
    // Drawing passes under way; a close waits for them like for modal runs.
    int32_t fDrawRuns = 0;
    bool fCloseAfterModal = false;
};
