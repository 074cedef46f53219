// What the script bindings need of the widget that owns them: its settings and windows, its widget
// object and its registry of names. The widget context implements these; tests use doubles.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ZFFormField.h"
#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

class ZFWindow;
class ZepJSObject;
class ZepJSHotKey;
class ZFEvent;
class ZFCookieJar;
class ZFBuffer;
class ZFLoginHook;
class ZepJSSystemServices;
class ZFWindowPrefs;
class ZFImage;
class ZFImageLoader;
struct ZFImageSource;

class ZepJSHost {
public:
    virtual ~ZepJSHost() = default;

    // The Widget wrapper, fallback of handler lookups; null before it exists.
    virtual ZepJSObject* GetWidgetObject() = 0;
    // The widget setting allowCustomObjectAttributes.
    virtual bool AllowCustomObjectAttributes() = 0;
    // The compatibility word of the widget's minimum version (0 before it is known).
    virtual uint32_t GetCompatibilityFlags() { return 0; }
    // Settles pending view changes and redraws (every window when forced).
    virtual void UpdateNow(bool force) = 0;
    // Whether the user is dragging the widget's main window.
    virtual bool IsWidgetWindowDragging() = 0;
    // Makes the widget's windows movable by their background, or not.
    virtual void SetWidgetWindowsMovable(bool movable) = 0;
    // Drops a name from the widget's registry of object names.
    virtual void UnregisterObjectName(const ZFString& name) = 0;
    // The event that system.event shows from now on, and the one it shows.
    virtual void SetCurrentEvent(const ZRK::SmartPtr<ZFEvent>& event) = 0;
    virtual ZRK::SmartPtr<ZFEvent> GetCurrentEvent();
    // A plain message entry of the widget's debug output.
    virtual void Log(const ZFString& text) = 0;
    // An error at a line of a file, and a message attributed to a source,
    // written in the widget's own forms (named after the widget); false
    // when the host keeps no such log and the caller writes the line itself.
    virtual bool LogLineError(const ZFString& /*file*/, int /*line*/, const ZFString& /*text*/) {
        return false;
    }
    virtual bool LogSourceMessage(const ZFString& /*source*/, const ZFString& /*text*/) {
        return false;
    }
    // A script run ran out of memory (the collection after it has run).
    // `canGoOn` is false when what the widget holds still fills its memory,
    // or its runs keep failing so: its handlers can no longer run.
    virtual void ScriptRanOutOfMemory(bool /*canGoOn*/) {}
    // Whether the widget's description has finished loading.
    virtual bool IsLoaded() { return true; }
    // The widget program's timer map: holds one reference to each timer by name.
    virtual void AddTimer(ZepJSObject* /*timer*/) {}
    virtual void RemoveTimer(const ZFString& /*name*/) {}
    // The widget's minimum engine version ("" when it names none).
    virtual ZFString GetMinVersion() { return ZFString(); }
    // The widget's name, the title of its alerts.
    virtual ZFString GetWidgetName() { return ZFString(); }
    // Reads a text file of the widget's package, relative to its base.
    virtual bool LoadTextFile(const ZFString& /*path*/, ZFString& /*text*/) { return false; }
    // Automatic screen updates after handlers; also held off while a
    // synchronous fetch blocks.
    virtual bool GetAutoUpdates() { return true; }
    virtual void SetAutoUpdates(bool /*on*/) {}
    // The widget program's window map: the first window added is the main
    // window; an empty name gets the next generated one.
    virtual void AddWindow(ZepJSObject* /*window*/) {}
    virtual void RemoveWindow(const ZFString& /*name*/) {}
    // Widget control: the preferences dialog, saving preferences and window
    // positions, closing, reloading after the running script, and bringing the
    // widget's windows to the front.
    virtual void ShowPreferences() {}
    virtual void SavePreferences() {}
    virtual void CloseWidget() {}
    virtual void ReloadWidget() {}
    virtual void FocusWidget() {}
    // The Window wrapper a popup menu attaches to: the key window, else the
    // main window; null when the widget has none.
    virtual ZepJSObject* GetMenuWindow() { return nullptr; }
    // The widget's main window, whose screen the script's screen object
    // describes; null when the widget has none.
    virtual ZFWindow* GetMainWindowView() { return nullptr; }

    // The widget's web settings: its cookie jar (null for none) and whether
    // it carries the maker's signature.
    virtual ZFCookieJar* GetCookieJar() { return nullptr; }
    virtual bool IsMakerSigned() { return false; }
    // The link that sends a maker-signed widget's request for target through
    // the click-redirect service, carrying the space ids and the anonymous
    // user id; the target itself where the widget has no link tracker.
    virtual ZFString MakeTrackedURL(const ZFString& target,
                                    const std::vector<ZFString>& /*spaceIDs*/) {
        return target;
    }

    // A text file of the widget's own package, by its path inside the
    // package; false when there is none.
    virtual bool LoadWidgetTextFile(const ZFString& /*path*/, ZFString& /*text*/) { return false; }

    // The bytes of a file of the widget's package, by its path relative to
    // the package's base; false when there is none.
    virtual bool LoadPackageFile(const ZFString& /*path*/, ZFBuffer& /*data*/) { return false; }
    // The engine preference "lastUpdateWidget" ("" when unset).
    virtual ZFString GetLastWidgetUpdate() { return ZFString(); }

    // Account login. The built-in login widget (which runs in the engine
    // process) signs in with credentials through the engine's login session
    // and hears the result through the hook; other widgets use their own
    // session, which asks the engine when it needs a login.
    virtual bool IsLoginWidget() { return false; }
    virtual bool IsEngineProcess() { return false; }
    virtual void Login(const ZFString& /*user*/, const ZFString& /*password*/, bool /*autoLogin*/,
                       const ZRK::SmartPtr<ZFLoginHook>& /*hook*/) {}
    // Whether the user is signed in afterwards.
    virtual bool LoginFromWidget(const ZFString& /*region*/) { return false; }
    // Whether session cookies were present.
    virtual bool Logout() { return false; }
    virtual bool CheckLogin(const ZFString& /*region*/) { return false; }
    // The engine session's login name and login region.
    virtual ZFString GetLoginName() { return ZFString(); }
    virtual ZFString GetLoginDB() { return ZFString(); }
    // The support site's text for a key ("" for none).
    virtual ZFString GetSupportString(const ZFString& /*key*/) { return ZFString(); }

    // The machine's figures for the system objects; null where there are none.
    virtual ZepJSSystemServices* GetSystemServices() { return nullptr; }

    // The next generated object name of a kind ("window%03d", "pref%03d",
    // ...), from the widget's counters.
    virtual ZFString NextObjectName(const char* pattern);

    // The widget's preference store (null until there is one) and its form of
    // preference fields and groups.
    virtual ZRK::SmartPtr<ZFFormPrefs> GetFormPrefs() { return nullptr; }
    virtual void AddFormField(const ZRK::SmartPtr<ZFFormField>& /*field*/) {}
    virtual void RemoveFormField(const ZFString& /*name*/) {}
    // The form's field of that name, null for none. A collected FormField
    // object takes its field out of the form only when the form still holds
    // that very field (not one that replaced it under the same name).
    virtual ZRK::SmartPtr<ZFFormField> GetFormField(const ZFString& /*name*/) { return nullptr; }
    virtual bool HasFormGroup(const ZFString& /*id*/) { return false; }
    virtual void AddFormGroup(const ZRK::SmartPtr<ZFFormGroup>& /*group*/) {}
    virtual void RemoveFormGroup(const ZFString& /*id*/) {}
    // The form's group of that id, null for none; used as GetFormField.
    virtual ZRK::SmartPtr<ZFFormGroup> GetFormGroup(const ZFString& /*id*/) { return nullptr; }

    // The loader of a picture the widget names: an engine resource for kind
    // 1, a file for a complete path, a file of the widget's package for a
    // relative one (none without a package, as here).
    virtual ZRK::SmartPtr<ZFImageLoader> MakeImageLoader(const ZFImageSource& source);
    // A picture of the widget's package by its path inside the package.
    virtual ZRK::SmartPtr<ZFImage> LoadWidgetImage(const ZFString& path);

    // The widget's map of hot-key wrappers, ordered by name.
    virtual void AddHotKey(ZepJSHotKey* /*hotKey*/) {}
    virtual void RemoveHotKey(const ZFString& /*name*/) {}

    // What the widget's windows need of it: whether the widget is shown,
    // whether it remembers window positions, the position name it was
    // launched with, whether its preference domain holds a first-display mark
    // or saved geometries, and its store of window geometry (null for none).
    virtual bool IsWidgetVisible() { return true; }
    virtual bool RemembersWindowPositions() { return true; }
    virtual bool GetLaunchPosition(ZFString& /*name*/) { return false; }
    virtual bool HasDisplayHistory() { return false; }
    virtual ZFWindowPrefs* GetWindowPrefs() { return nullptr; }
    // Views made by scripts of older widgets without a window, placed into
    // the main window after loading; and the widget's z-order counter.
    virtual void AddUnattachedView(ZepJSObject* /*view*/) {}
    virtual int32_t NextZOrder() { return 0; }

private:
    std::map<std::string, int> fNameCounters;
};
