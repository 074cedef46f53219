// ZFWidgetWindow: the window of a widget. Every script window object owns
// one; it adds to ZFWindow the link to its script window and widget (through
// ZFWidgetWindowHost), the widget's window level, the lock and opacity
// preferences, key and focus handlers, the reveal-all mode, the saved window
// geometry and the first-display event.
#pragma once

#include <cstdint>

#include "ZFWindow.h"
#include "ZFWindowPrefs.h"

// The script window and its widget, as the window sees them. The script
// window implements it; it is not owned by the window.
class ZFWidgetWindowHost {
public:
    virtual ~ZFWidgetWindowHost() = default;
    // The script window's handlers: whether one is set, and running one (with
    // an event or none); the result is the handler's.
    virtual bool HasWindowHandler(const char* name) = 0;
    virtual bool RunWindowHandler(const char* name, ZFEvent* event, bool flag) = 0;
    // The widget object's handlers and events.
    virtual bool HasWidgetHandler(const char* name) = 0;
    virtual void FireWidgetEvent(const char* name) = 0;
    // The script window's visible flag, and the widget's (false while hidden).
    virtual bool IsScriptWindowVisible() = 0;
    virtual bool IsWidgetVisible() = 0;
    // A field of the widget's preferences; false when there is none.
    virtual bool GetPreferenceField(const char* key, ZFString& value) = 0;
    // False when the widget opts out of remembered window positions.
    virtual bool RemembersWindowPosition() = 0;
    // The position name the widget process was launched with, if any.
    virtual bool GetLaunchPosition(ZFString& name) = 0;
    // Whether the widget's preference domain holds "FirstDisplay" or "WindowGeometries".
    virtual bool HasDisplayHistory() = 0;
    // The widget's preference store; null when it has none.
    virtual ZFWindowPrefs* GetWindowPrefs() = 0;
    virtual uint32_t GetCompatibilityFlags() = 0;
};

class ZFWidgetWindow : public ZFWindow {
public:
    // Script level codes.
    enum LevelCode : int32_t {
        kLevelDesktop = 1,
        kLevelBelow = 2,
        kLevelNormal = 3,
        kLevelTop = 4
    };
    // The level a window takes above the reveal-all backdrop.
    static constexpr int32_t kHeadsUpLevel = 93;

    static ZFWidgetWindow* Create(ZFWidgetWindowHost* host);
    // Widget windows that are the main window of the process now.
    static int32_t GetMainWindowCount();

    void SetScriptWindow(ZFWidgetWindowHost* host) { fHost = host; }
    ZFWidgetWindowHost* GetScriptWindow() const { return fHost; }
    void SetName(const ZFString& name) { fName = name; }
    const ZFString& GetName() const { return fName; }
    void SetIsMainWindow(bool main) { fIsMainWindow = main; }
    bool IsMainWindow() const { return fIsMainWindow; }

    int32_t GetWindowLevel() const { return fLevelCode; }
    int32_t SetWindowLevel(int32_t code);
    void SetLocked(bool locked);
    void SetUseLockPreference(bool use);
    void RefreshLocked();
    bool IsLocked();
    void UpdateDraggable();
    void SetUseOpacityPreference(bool use);
    void RefreshOpacity();
    void SetInHeadsUpMode(bool on);
    bool IsInHeadsUpMode() const { return fInHeadsUpMode; }

    // Saved geometry.
    void RestorePosition();
    void RestoreGeometry() override;
    void SaveGeometry() override;
    void LoadGeometry();
    void SaveGeometryPreferences();

    // Keys the native window delivers.
    virtual void HandleKeyDown(ZFEvent& event);
    virtual void HandleTextInput(ZFEvent& event);
    virtual void HandleKeyUp(ZFEvent& event);

    // ZFWindow.
    void SetClickThrough(bool clickThrough) override;
    bool CanShow() override;
    bool IsDraggable() override { return fInHeadsUpMode || fDraggable; }
    int32_t GetOpacity() override;
    bool ShouldRememberPosition() override { return !fFirstRestorePending; }
    bool GetCompatibilityFlags(uint32_t& flags) const override;

protected:
    explicit ZFWidgetWindow(ZFWidgetWindowHost* host) : fHost(host) {}
    ~ZFWidgetWindow() override;

    void HandleGainFocus() override;
    void HandleLoseFocus() override;
    bool HasMultiClickHandler() override;
    bool HandleMouseDown(ZFEvent& event) override;
    bool HandleMouseUp(ZFEvent& event) override;
    bool HandleMultiClick(ZFEvent& event) override;
    void HandleMouseEnter(ZFEvent& event) override;
    void HandleMouseExit(ZFEvent& event) override;
    // Whether Control and Shift are both held now (they skip saved positions).
    virtual bool ControlShiftHeld();

private:
    void ApplyLevel();
    bool RunHandler(const char* name, ZFEvent* event, bool flag);
    ZFString PositionsKey() const;
    ZFString GeometriesKey() const;
    bool HasStoreKey() const { return fIsMainWindow || !fName.empty(); }

    ZFWidgetWindowHost* fHost;
    ZFString fName;
    bool fIsMainWindow = false;
    bool fLocked = false;
    int32_t fLevelCode = kLevelNormal;
    bool fPositionRestored = false;
    bool fFirstRestorePending = true;
    bool fInHeadsUpMode = false;
    bool fUseOpacityPreference = false;
    bool fUseLockPreference = false;
    // Click-through set from outside the level table, kept across levels.
    bool fClickThroughRequested = false;
};
