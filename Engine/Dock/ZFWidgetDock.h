// ZFWidgetDock: the dock's model in the engine process, one at most, alive
// while the dock is open. It holds where the dock sits (anchor, orientation,
// screen), how it behaves (auto-hide, always on top), which widgets it lists
// (the display mode and the items) and who listens to it, and keeps that
// state in the engine preferences between launches. It follows the engine's
// widget events so that its items follow the widget processes, and tells
// every widget process when the dock opens or closes.
//
// Main thread only; nothing here takes a lock.
#pragma once

#include "ZFGeometry.h"
#include "ZFPath.h"
#include "ZFString.h"
#include "ZFWidget.h"
#include "ZFWidgetDockItem.h"
#include "ZFWidgetUpdate.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <vector>

class ZFWidgetDock;

// What the model needs of the dock window, which shows the dock view. The
// model makes it through the window factory when the dock opens and owns it
// until Close, which takes it off the screen and destroys it.
class ZFWidgetDockWindowHost {
public:
    virtual ~ZFWidgetDockWindowHost() = default;
    virtual void Show() = 0;
    virtual ZFRect GetFrame() const = 0;
    // Whether the native window is marked as the dock's window.
    virtual void SetDockWindow(bool dock) = 0;
    // Sets the level of the dock's window group.
    virtual void SetGroupLevel(int32_t level) = 0;
    // Slides a dock that auto-hide took away back in (with its sound).
    virtual void BringIntoView() = 0;
    virtual void RefreshOverlay() = 0;
    virtual void Close() = 0;
};

class ZFWidgetDock {
public:
    using ListenerCallback = void (*)(uint32_t event, ZRK::SmartPtr<ZFWidgetDockItem> item,
                                      void* context);
    enum Event : uint32_t {
        kItemAdded = 0,
        kItemRemoved = 1,
        kItemStarted = 2,
        kItemEnded = 3,
        kItemVisibilityChanged = 4,
        kAnchorChanged = 5,
        kAutoHideChanged = 6,
        kAlwaysOnTopChanged = 7,
        kDisplayModeWillChange = 8,
        kDisplayModeChanged = 9,
        kScreenChanged = 10,
        kCalloutChanged = 11,
    };
    enum DisplayMode : uint32_t { kRunningWidgets = 0, kAllWidgets = 1 };
    enum Side : uint32_t { kTop = 0, kLeft = 1, kBottom = 2, kRight = 3 };
    static constexpr int32_t kHeadsUpLevel = 92;

    using ItemList = std::vector<ZRK::SmartPtr<ZFWidgetDockItem>>;

    // ---- process-wide
    static ZFWidgetDock* Get() { return sDock; }
    static void OpenDock();
    static void CloseDock();
    // At launch: opens the dock when "DockOpen" is true or absent.
    static void RestoreOpenState();
    // At engine exit: ends an open dock without touching "DockOpen" and
    // without telling the widget processes.
    static void Destroy();

    static uint32_t ReadAnchorPref();
    static bool ReadOrientPref(); // true: horizontal
    static bool ReadAutoHidePref();
    static bool ReadAlwaysOnTopPref();
    static uint32_t ReadDisplayIDPref();
    // The number of "*.widget" entries of the Widgets folder; 0 when it
    // cannot be read.
    static unsigned ListWidgetFolder();

    // Hooks the program installs. The window factory makes the dock window
    // (none: the model runs without one); the callout hook shows the
    // first-run callout beside the dock's frame; the update lookup gives the
    // pending update of a widget identifier (none: no update is pending).
    using WindowFactory = ZFWidgetDockWindowHost* (*)(ZFWidgetDock* dock);
    using CalloutHook = void (*)(ZFWidgetDock* dock, uint32_t side, const ZFRect& frame);
    using UpdateLookup = ZRK::SmartPtr<ZFWidgetUpdate> (*)(const ZFString& widgetID);
    static void SetWindowFactory(WindowFactory factory);
    static void SetCalloutHook(CalloutHook hook);
    static void SetUpdateLookup(UpdateLookup lookup);

    // ---- state
    uint32_t GetAnchor() const { return fAnchor; }
    bool IsHorizontal() const { return fOrientation == 1; }
    uint32_t GetDisplayMode() const { return fDisplayMode; }
    bool IsAutoHide() const { return fAutoHide; }
    bool IsAlwaysOnTop() const { return fAlwaysOnTop; }
    uint32_t GetDisplayID() const { return fDisplayID; }
    bool IsCalloutClear() const { return fCalloutClear; }
    const ItemList& GetItems() const { return fItems; }
    ZFWidgetDockWindowHost* GetWindow() const { return fWindow; }
    uint32_t GetSide() const;

    // ---- listeners
    void AddListener(ListenerCallback callback, void* context);
    void RemoveListener(ListenerCallback callback, void* context);
    void Notify(uint32_t event, const ZRK::SmartPtr<ZFWidgetDockItem>& item);

    // ---- setters: nothing when the value is unchanged
    void SetAnchor(uint32_t anchor, uint32_t orientation);
    void SetAutoHide(bool on);
    void SetAlwaysOnTop(bool on);
    void SetDisplayID(uint32_t id);
    void SetCalloutShown(bool calloutClear);
    void SetDisplayMode(uint32_t mode);
    void SetHeadsUpLevel(bool headsUp);

    // ---- items
    ItemList::iterator FindItem(const ZRK::SmartPtr<ZFWidget>& widget);
    ZRK::SmartPtr<ZFWidgetDockItem> GetItem(const ZRK::SmartPtr<ZFWidget>& widget);
    void AddItem(const ZRK::SmartPtr<ZFWidget>& widget);
    void RemoveItem(const ZRK::SmartPtr<ZFWidget>& widget);
    void Populate();
    void SetItemFlag(const ZRK::SmartPtr<ZFWidget>& widget, bool keep);
    void SetItemUpdate(const ZRK::SmartPtr<ZFWidgetUpdate>& update);
    void ClearItemUpdate(const ZRK::SmartPtr<ZFWidget>& widget);
    // False when the widget has no item.
    bool SetItemVitality(const ZRK::SmartPtr<ZFWidget>& widget, const ZFString& text,
                         const ZFString& transition);
    // Force-quits a running widget, moves its package to the desktop's trash
    // and forgets it (item, recent list, catalogue record). When the package
    // cannot be moved nothing is forgotten, and the answer is false.
    bool MoveWidgetToTrash(const ZRK::SmartPtr<ZFWidget>& widget);

    static void EngineListener(uint32_t code, const ZRK::SmartPtr<ZFWidget>* widget, void* dock);

    virtual ~ZFWidgetDock();

private:
    ZFWidgetDock() = default;
    ZFWidgetDock(const ZFWidgetDock&) = delete;
    ZFWidgetDock& operator=(const ZFWidgetDock&) = delete;

    void Init(uint32_t mode);
    void Shutdown();
    void OnWidgetOpened(const ZRK::SmartPtr<ZFWidget>& widget);
    void OnWidgetClosed(const ZRK::SmartPtr<ZFWidget>& widget);
    void OnWidgetChanged(const ZRK::SmartPtr<ZFWidget>& widget);
    // The "*.widget" entries of the Widgets folder, in listing order.
    static std::vector<ZFPath> WidgetFolderEntries();

    static ZFWidgetDock* sDock;

    ZFWidgetDockWindowHost* fWindow = nullptr;
    uint32_t fAnchor = 3;
    uint32_t fOrientation = 0;
    ItemList fItems;
    uint32_t fDisplayMode = kAllWidgets;
    std::vector<std::pair<ListenerCallback, void*>> fListeners;
    bool fAutoHide = false;
    bool fAlwaysOnTop = false;
    uint32_t fDisplayID = 1;
    bool fCalloutClear = true;
    bool fEngineListening = false;
};
