// ZFWidgetContext::Host: what the script bindings see of the widget, the
// ZepJSHost of one widget context. It answers from the context and its
// program (windows, timers, hot keys, the preference form, the package's
// files), and owns the system services and the window-geometry store that the
// bindings reach through it. The context owns it; the script objects refer
// to it, so the context's script runtime goes before it does.
#pragma once

#include "ZFWidgetContext.h"
#include "ZepJSHost.h"
#include "ZepWidgetSystemServices.h"
#include "ZepWindowPrefsStore.h"

#include <memory>
#include <vector>

class ZFWidgetContext::Host : public ZepJSHost {
public:
    explicit Host(ZFWidgetContext& context) : fContext(context) {}

    ZepJSObject* GetWidgetObject() override;
    bool AllowCustomObjectAttributes() override;
    uint32_t GetCompatibilityFlags() override;
    void UpdateNow(bool force) override;
    void SetAutoUpdates(bool on) override;
    // Whether the user drags the main window now: handlers wait for the
    // drag to end.
    bool IsWidgetWindowDragging() override;
    // While a handler runs, a drag by the window's background moves the
    // window (a modal loop may run inside the handler); locked windows and
    // windows on the desktop level never move so.
    void SetWidgetWindowsMovable(bool movable) override;
    void UnregisterObjectName(const ZFString& name) override;
    void SetCurrentEvent(const ZRK::SmartPtr<ZFEvent>& event) override;
    void Log(const ZFString& text) override;
    bool LogLineError(const ZFString& file, int line, const ZFString& text) override;
    void ScriptRanOutOfMemory(bool canGoOn) override;
    bool LogSourceMessage(const ZFString& source, const ZFString& text) override;
    ZFCookieJar* GetCookieJar() override;
    // The reload tears down the running script engine: it waits for the
    // main loop's next turn.
    void ReloadWidget() override;
    bool LoadPackageFile(const ZFString& path, ZFBuffer& data) override;
    ZFString GetLastWidgetUpdate() override;
    bool IsLoginWidget() override;
    bool IsEngineProcess() override;
    // The engine process runs only the login widget, which works on the
    // engine's session; a widget process's widget on its own.
    ZFLoginSession* LoginSession();
    void Login(const ZFString& user, const ZFString& password, bool autoLogin,
               const ZRK::SmartPtr<ZFLoginHook>& hook) override;
    bool LoginFromWidget(const ZFString& region) override;
    bool Logout() override;
    bool CheckLogin(const ZFString& region) override;
    ZFString GetLoginName() override;
    ZFString GetLoginDB() override;
    ZFString GetSupportString(const ZFString& key) override;
    bool IsMakerSigned() override;
    ZFString MakeTrackedURL(const ZFString& target, const std::vector<ZFString>& spaceIDs) override;

    // The program's counters, so that names made by scripts and by the
    // description never meet.
    ZFString NextObjectName(const char* pattern) override;

    ZRK::SmartPtr<ZFFormPrefs> GetFormPrefs() override;
    void AddFormField(const ZRK::SmartPtr<ZFFormField>& field) override;
    void RemoveFormField(const ZFString& name) override;
    ZRK::SmartPtr<ZFFormField> GetFormField(const ZFString& name) override;
    bool HasFormGroup(const ZFString& id) override;
    void AddFormGroup(const ZRK::SmartPtr<ZFFormGroup>& group) override;
    void RemoveFormGroup(const ZFString& id) override;
    ZRK::SmartPtr<ZFFormGroup> GetFormGroup(const ZFString& id) override;
    // Pictures the widget names: engine resources, complete paths, files of its package.
    ZRK::SmartPtr<ZFImageLoader> MakeImageLoader(const ZFImageSource& source) override;
    // A placeholder picture of the package, under the same rule as the
    // pictures themselves: a name that climbs out of the package gives none.
    ZRK::SmartPtr<ZFImage> LoadWidgetImage(const ZFString& path) override;
    bool IsLoaded() override;
    ZFString GetMinVersion() override;
    ZFString GetWidgetName() override;
    // Windows and timers that scripts make are filed as the description's are.
    void AddWindow(ZepJSObject* window) override;
    // A window or timer the program files cannot be collected, so one that
    // is collected is no longer filed: the name may belong to a newer one.
    void RemoveWindow(const ZFString& name) override;
    void AddTimer(ZepJSObject* timer) override;
    void RemoveTimer(const ZFString& name) override;
    void ShowPreferences() override;
    void SavePreferences() override;
    void FocusWidget() override;
    void CloseWidget() override;
    // Popup menus go to the window that has the focus, else the main window.
    ZepJSObject* GetMenuWindow() override;
    ZFWindow* GetMainWindowView() override;
    void AddHotKey(ZepJSHotKey* hotKey) override;
    void RemoveHotKey(const ZFString& name) override;

    ZRK::SmartPtr<ZFEvent> GetCurrentEvent() override;
    bool GetAutoUpdates() override;
    // Relative paths of include() and filesystem.readFile() name files of
    // the package; the description's encoding is the hint for theirs.
    bool LoadTextFile(const ZFString& path, ZFString& text) override;
    bool LoadWidgetTextFile(const ZFString& path, ZFString& text) override;

    // What the widget's windows need of it.
    bool IsWidgetVisible() override;
    bool RemembersWindowPositions() override;
    // The position name the process was started with ("--pos-").
    bool GetLaunchPosition(ZFString& name) override;
    // A window shown before, in any earlier run, left one of these behind.
    bool HasDisplayHistory() override;
    // The geometry store over the widget's preference store; made anew when
    // the context is given another store.
    ZFWindowPrefs* GetWindowPrefs() override;
    // Views that scripts of older widgets make without a window wait for the
    // main window; the program keeps them alive until then.
    void AddUnattachedView(ZepJSObject* view) override;
    int32_t NextZOrder() override;
    ZepJSSystemServices* GetSystemServices() override;

    ZFWidgetContext& fContext;
    ZepWidgetSystemServices fSystemServices{fContext};
    std::unique_ptr<ZepWindowPrefsStore> fWindowPrefs;
    ZRK::SmartPtr<ZFPrefs> fWindowPrefsStore;
};
