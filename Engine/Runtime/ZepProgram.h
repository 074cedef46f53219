// ZepProgram: the part of a running widget that its description loader fills
// and its script objects register with: the program name, the compatibility
// word taken from the widget's minimum version, the automatic object names and
// the registry of names in use, the windows (the first one being the main
// window), timers and hot keys, the widget object, the views that scripts of
// old widgets made without a window, and the web-API hosts that may receive the
// user's maker login. The widget context derives from it; it lives for the
// whole process and Clear empties it when the widget unloads. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "ZFString.h"
#include "ZRKSmartPtr.h"
#include "ZepJSWindow.h"
#include "ZepProgramObjects.h"

// Compatibility bits, each set when the minimum version reaches its threshold.
enum ZepCompatibility : uint32_t {
    kZepCompatTreeOps = 0x1,            // 3.0: view tree operations of scripts
    kZepCompatNoEntityDecode = 0x2,     // 3.0: script texts are taken as they stand
    kZepCompatNoUnattachedViews = 0x4,  // 3.0: views made without a window stay alone
    kZepCompatViewBehaviour = 0x8,      // 3.0
    kZepCompatNoHandlerFiles = 0x10,    // 3.0: handler texts never name a file
    kZepCompat31 = 0x20,                // 3.1
    kZepCompatOwnZOrder = 0x40,         // 4.0: z-orders are the widget's own
    kZepCompat40 = 0x80,                // 4.0
    kZepCompatNoCommentText = 0x100,    // 4.0: comments never hold handler text
    kZepCompatStyles = 0x200,           // 4.0: style objects
    kZepCompatAcceptAllCookies = 0x400, // 4.0
    kZepCompatMouseModel = 0x800,       // 4.0
    kZepCompatAlwaysComplete = 0x1000,  // 4.0: animations always complete
    kZepCompatLegacy = 0x2000,          // cleared at 4.0
};

// The compatibility word of a minimum version, starting from `word`: an empty
// version keeps it.
uint32_t ZepCompatibilityFor(const ZFString& minimumVersion, uint32_t word);

// ZepIsValidObjectName, the rule for object names, comes with the Window
// class that also needs it.

class ZepProgram {
public:
    struct AllowedHost {
        ZFString host;
        ZFString name;
    };

    ZepProgram();
    ~ZepProgram();
    ZepProgram(const ZepProgram&) = delete;
    ZepProgram& operator=(const ZepProgram&) = delete;

    // ---- automatic names: the kind's counter is raised, then formatted
    ZFString NextTextName();
    ZFString NextTextAreaName();
    ZFString NextImageName();
    ZFString NextFrameName();
    ZFString NextScrollBarName();
    ZFString NextPrefName();
    ZFString NextPrefGroupName();
    ZFString NextContextMenuItemName();
    ZFString NextTimerName();
    ZFString NextHotKeyName();
    ZFString NextCanvasName();
    ZFString NextButtonName();
    ZFString NextWindowName();

    // ---- names and flags
    ZFString GetName() const { return fName; }
    void SetName(const ZFString& name) { fName = name; }
    bool IsLoaded() const { return fLoaded; }
    void SetLoaded(bool loaded) { fLoaded = loaded; }
    bool IsRunning() const { return fRunning; }
    void SetRunning(bool running) { fRunning = running; }
    uint32_t GetCompatibility() const { return fCompatibility; }
    bool HasCompatibility(uint32_t bits) const { return (fCompatibility & bits) == bits; }
    void SetCompatibility(const ZFString& minimumVersion);
    int GetDefaultTracking() const { return fDefaultTracking; }
    // 0 for "rectangle" in any case, 1 (by opacity) for anything else.
    void SetDefaultTracking(const ZFString& text);
    float GetTimerInterval() const { return fTimerInterval; }
    void SetTimerInterval(float seconds) { fTimerInterval = seconds; }
    // The counter is raised, then used: the first view numbered gets 1.
    int NextZOrder() { return ++fZOrder; }

    void RegisterObjectName(const ZFString& name);
    void UnregisterObjectName(const ZFString& name);
    // True, with "The name '<name>' is already used by another object.", when
    // the name is registered (compared with case).
    bool IsNameTaken(const ZFString& name, ZFString& error) const;

    // ---- windows
    // The first window becomes the main window. A window already filed under
    // the name moves to the name followed by "__" (or, when that is taken too,
    // the first free "__<n>" from 2 up) and keeps its place in the map.
    bool AddWindow(const ZFString& name, const ZRK::SmartPtr<ZepProgramWindow>& window);
    bool RemoveWindow(const ZFString& name);
    bool FindWindow(const ZFString& name, ZRK::SmartPtr<ZepProgramWindow>& window) const;
    void GetWindows(std::vector<ZRK::SmartPtr<ZepProgramWindow>>& windows) const;
    ZRK::SmartPtr<ZepProgramWindow> GetMainWindow() const { return fMainWindow; }
    ZFString GetMainWindowTitle() const;
    void SetMainWindowVisible(bool visible);

    // ---- timers and hot keys, filed under their object names
    bool AddTimer(const ZRK::SmartPtr<ZepProgramTimer>& timer);
    bool AddHotKey(const ZRK::SmartPtr<ZepProgramHotKey>& hotKey);
    bool RemoveTimer(const ZFString& name);
    bool RemoveHotKey(const ZFString& name);
    // The first in name order whose id equals the text without regard to case.
    ZRK::SmartPtr<ZepProgramTimer> FindTimerByID(const ZFString& id) const;
    ZRK::SmartPtr<ZepProgramHotKey> FindHotKeyByID(const ZFString& id) const;
    ZRK::SmartPtr<ZepProgramHotKey> FindHotKey(int registrationNumber) const;
    void PauseTimers();
    void ResumeTimers();

    // ---- the widget object and the about box
    ZRK::SmartPtr<ZepProgramObject> GetWidgetObject() const { return fWidgetObject; }
    void SetWidgetObject(const ZRK::SmartPtr<ZepProgramObject>& object) { fWidgetObject = object; }
    ZRK::SmartPtr<ZRK::Retainable> GetAboutBox() const { return fAboutBox; }
    void SetAboutBox(const ZRK::SmartPtr<ZRK::Retainable>& box) { fAboutBox = box; }

    // ---- views, handlers, hosts
    // Kept only for widgets below 3.0.
    void AddUnattachedView(const ZRK::SmartPtr<ZepProgramView>& view);
    size_t GetUnattachedViewCount() const { return fUnattachedViews.size(); }
    // Gives the kept views that are still alone to the main window.
    void AttachUnattachedViews();
    // Lets go of the kept views without placing them (the widget unloads).
    void ForgetUnattachedViews() { fUnattachedViews.clear(); }
    // Moves the widget object's key and mouse handlers to the main window.
    void WireEventHandlers();
    bool FindEventHandler(ZepProgramObject* object, const ZFString& name) const;
    // The event table's spelling of an event that the element kind accepts.
    bool LookupEventTarget(const ZFString& event, const ZFString& kind, ZFString& out) const;
    void AddAllowedAPIHost(const ZFString& host, const ZFString& name);
    const std::vector<AllowedHost>& GetAllowedAPIHosts() const { return fAllowedHosts; }
    // The request host is an accepted host or lies inside one, on a label
    // boundary, without regard to case.
    bool IsAllowedAPIHost(const ZFString& requestHost) const;

    // Empties everything but the name and the unattached views.
    void Clear();

private:
    enum NameKind {
        kNameText,
        kNameTextArea,
        kNameImage,
        kNameFrame,
        kNameScrollBar,
        kNamePref,
        kNamePrefGroup,
        kNameContextMenuItem,
        kNameTimer,
        kNameHotKey,
        kNameCanvas,
        kNameButton,
        kNameWindow,
        kNameKindCount
    };
    ZFString NextName(NameKind kind, const char* format);

    std::vector<ZRK::SmartPtr<ZepProgramView>> fUnattachedViews;
    int fZOrder = 0;
    bool fLoaded = false;
    bool fRunning = false;
    ZFString fName;
    ZRK::SmartPtr<ZepProgramWindow> fMainWindow;
    float fTimerInterval = 0;
    uint32_t fCompatibility = kZepCompatLegacy;
    int fDefaultTracking = 1;
    std::map<ZFString, ZRK::SmartPtr<ZepProgramHotKey>> fHotKeys;
    std::map<ZFString, ZRK::SmartPtr<ZepProgramWindow>> fWindows;
    std::map<ZFString, ZRK::SmartPtr<ZepProgramTimer>> fTimers;
    std::set<ZFString> fUsedNames;
    ZRK::SmartPtr<ZRK::Retainable> fAboutBox;
    int fNameCounters[kNameKindCount] = {};
    ZRK::SmartPtr<ZepProgramObject> fWidgetObject;
    std::vector<AllowedHost> fAllowedHosts;
};
