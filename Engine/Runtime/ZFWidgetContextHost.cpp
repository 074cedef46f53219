/*
 * Answers what the widget's scripts ask of their surroundings, mostly by passing the call on to
 * the one context it serves, to that context's program base or to the engine. Script windows,
 * timers and loose views are wrapped in program adapters on the way in, and ScriptWindow finds the
 * script window again on the way out. Form fields and groups are edited directly in the context's
 * own lists. Login calls pick a session by the kind of process, and windows and timers are not
 * removed while the script runtime collects garbage.
 */
#include "ZFWidgetContextHost.h"

#include <string>
#include <utility>

#include "ZFEngine.h"
#include "ZFLinkTracker.h"
#include "ZFLoginSession.h"
#include "ZFWidget.h"
#include "ZFWidgetImageLoader.h"
#include "ZFWidgetWindow.h"
#include "ZepJSHotKey.h"
#include "ZepJSObject.h"
#include "ZepJSTimer.h"
#include "ZepJSWindow.h"
#include "ZepProgramAdapters.h"
#include "ZepSupport.h"
#include "ZepWidgetWindowDrag.h"

ZepJSObject* ZFWidgetContext::Host::GetWidgetObject() {
    ZRK::SmartPtr<ZepProgramObject> object = fContext.ZepProgram::GetWidgetObject();
    // The caller gets a bare pointer and no reference of its own; null when the program has no
    // widget object.
    return object ? object->GetScriptObject() : nullptr;
}

bool ZFWidgetContext::Host::AllowCustomObjectAttributes() {
    return fContext.AllowCustomObjectAttributes();
}

uint32_t ZFWidgetContext::Host::GetCompatibilityFlags() {
    return fContext.GetCompatibility();
}

void ZFWidgetContext::Host::UpdateNow(bool force) {
    fContext.UpdateNow(force);
}

void ZFWidgetContext::Host::SetAutoUpdates(bool on) {
    fContext.SetAutoUpdates(on);
}

bool ZFWidgetContext::Host::IsWidgetWindowDragging() {
    ZepJSWindow* main = ScriptWindow(fContext.GetMainWindow());
    // Without a main window of the script kind the answer is false.
    return main && ZepIsWindowDragging(main->GetWindow());
}

void ZFWidgetContext::Host::SetWidgetWindowsMovable(bool movable) {
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    fContext.GetWindows(windows);
    for (const auto& window : windows) {
        ZepJSWindow* script = ScriptWindow(window);
        ZFWidgetWindow* widgetWindow = script ? script->GetWindow() : nullptr;
        if (!widgetWindow)
            continue;
        // A request to make windows movable is narrowed for each window: a locked one or one at
        // desktop level is set to not movable even when movable is true. With movable false, every
        // window reached here is set to not movable.
        ZepSetWindowMovableByBackground(widgetWindow, movable && !widgetWindow->IsLocked() &&
                                                          widgetWindow->GetWindowLevel() !=
                                                              ZFWidgetWindow::kLevelDesktop);
    }
}

void ZFWidgetContext::Host::UnregisterObjectName(const ZFString& name) {
    fContext.ZepProgram::UnregisterObjectName(name);
}

void ZFWidgetContext::Host::SetCurrentEvent(const ZRK::SmartPtr<ZFEvent>& event) {
    fContext.SetCurrentEvent(event);
}

void ZFWidgetContext::Host::Log(const ZFString& text) {
    // The text goes in as an argument, not as the format, so a percent sign in a script's message
    // is printed as it stands.
    fContext.Log(ZFWidgetContext::LogKind::kMessage, "%s", text.c_str());
}

bool ZFWidgetContext::Host::LogLineError(const ZFString& file, int line, const ZFString& text) {
    fContext.LogText(ZFWidgetContext::LogLine::At(file, line), text);
    // True also when the debug mode keeps the line out of the log; the result does not tell
    // whether it was written.
    return true;
}

void ZFWidgetContext::Host::ScriptRanOutOfMemory(bool canGoOn) {
    fContext.HandleScriptOutOfMemory(canGoOn);
}

bool ZFWidgetContext::Host::LogSourceMessage(const ZFString& source, const ZFString& text) {
    fContext.LogText(ZFWidgetContext::LogLine::Source(source), text);
    return true;
}

ZFCookieJar* ZFWidgetContext::Host::GetCookieJar() {
    // Passing true makes the jar on first use, so a script's first cookie access is enough to
    // create it.
    return fContext.GetCookieJar(true);
}

void ZFWidgetContext::Host::ReloadWidget() {
    // Posted to the engine instead of calling Reload here: Reload unloads the widget, and that
    // deletes the script runtime which the calling script is still running in.
    ZFEngine::Get()->PostAction(ZFReloadAction::Make(&fContext));
}

bool ZFWidgetContext::Host::LoadPackageFile(const ZFString& path, ZFBuffer& data) {
    ZRK::SmartPtr<ZFWidget> widget = fContext.GetWidget();
    return widget && widget->LoadBinaryFile(path, data);
}

ZFString ZFWidgetContext::Host::GetLastWidgetUpdate() {
    ZFString value;
    // Read from the engine's preferences, not from the widget's own store.
    ZFEngine::Get()->GetPrefs()->GetString(ZFString("lastUpdateWidget"), value, ZFString());
    return value;
}

bool ZFWidgetContext::Host::IsLoginWidget() {
    // Either is enough: the mark set on the context, or the engine naming this context as its
    // login context.
    return fContext.IsLoginWidget() || ZFEngine::Get()->GetLoginContext() == &fContext;
}

bool ZFWidgetContext::Host::IsEngineProcess() {
    return !ZFEngine::Get()->IsWidgetProcess();
}

ZFLoginSession* ZFWidgetContext::Host::LoginSession() {
    ZFEngine* engine = ZFEngine::Get();
    // A widget process uses the session over the widget's own cookie jar, made on first use; the
    // engine process uses the engine's session.
    return engine->IsWidgetProcess() ? fContext.GetLoginSession() : engine->GetLoginSession();
}

void ZFWidgetContext::Host::Login(const ZFString& user, const ZFString& password, bool autoLogin,
                                  const ZRK::SmartPtr<ZFLoginHook>& hook) {
    // Goes to the engine's session in both kinds of process, as GetLoginName does; the other login
    // calls choose through LoginSession.
    ZFEngine::Get()->GetLoginSession()->Login(user, password, autoLogin, hook);
}

bool ZFWidgetContext::Host::LoginFromWidget(const ZFString& region) {
    return LoginSession()->LoginFromWidget(region);
}

bool ZFWidgetContext::Host::Logout() {
    return LoginSession()->Logout();
}

bool ZFWidgetContext::Host::CheckLogin(const ZFString& region) {
    return LoginSession()->CheckLogin(region);
}

ZFString ZFWidgetContext::Host::GetLoginName() {
    return ZFEngine::Get()->GetLoginSession()->GetLoginName();
}

ZFString ZFWidgetContext::Host::GetLoginDB() {
    return LoginSession()->GetLoginDB();
}

ZFString ZFWidgetContext::Host::GetSupportString(const ZFString& key) {
    return ZepGetSupportString(key);
}

bool ZFWidgetContext::Host::IsMakerSigned() {
    ZRK::SmartPtr<ZFWidget> widget = fContext.GetWidget();
    return widget && widget->IsPelmoSigned();
}

ZFString ZFWidgetContext::Host::MakeTrackedURL(const ZFString& target,
                                               const std::vector<ZFString>& spaceIDs) {
    // A fresh tracker for each call, so no space IDs carry over from an earlier link.
    ZFLinkTracker tracker;
    tracker.SetTargetURL(target);
    for (const ZFString& id : spaceIDs)
        tracker.AddSpaceID(id);
    tracker.AddUserID();
    return tracker.GetURL();
}

// Objects a script makes are named from the same counters as those of the
// description, so that no automatic name is given twice.
ZFString ZFWidgetContext::Host::NextObjectName(const char* pattern) {
    using Next = ZFString (ZepProgram::*)();
    // The key is the exact pattern text: "timer%03d" takes the next timer name from the program,
    // while "Timer%03d" matches nothing here and falls through to the base class. A new kind of
    // object needs a row here to share the description's counter.
    static const std::pair<const char*, Next> kKinds[] = {
        {"text%03d", &ZepProgram::NextTextName},
        {"textArea%03d", &ZepProgram::NextTextAreaName},
        {"image%03d", &ZepProgram::NextImageName},
        {"frame%03d", &ZepProgram::NextFrameName},
        {"scrollbar%03d", &ZepProgram::NextScrollBarName},
        {"pref%03d", &ZepProgram::NextPrefName},
        {"prefGroup%03d", &ZepProgram::NextPrefGroupName},
        {"contextMenuItem%03d", &ZepProgram::NextContextMenuItemName},
        {"timer%03d", &ZepProgram::NextTimerName},
        {"hotKey%03d", &ZepProgram::NextHotKeyName},
        {"canvas%03d", &ZepProgram::NextCanvasName},
        {"button%03d", &ZepProgram::NextButtonName},
        {"window%03d", &ZepProgram::NextWindowName},
    };
    // A null pattern becomes an empty text, which equals no key, so it also ends at the base
    // class.
    const std::string kind(pattern ? pattern : "");
    for (const auto& [format, next] : kKinds)
        if (kind == format)
            return (static_cast<ZepProgram&>(fContext).*next)();
    return ZepJSHost::NextObjectName(pattern);
}

ZRK::SmartPtr<ZFFormPrefs> ZFWidgetContext::Host::GetFormPrefs() {
    return fContext.GetFormPrefs();
}

void ZFWidgetContext::Host::AddFormField(const ZRK::SmartPtr<ZFFormField>& field) {
    if (!field)
        return;
    // A field of the same name is replaced in its old place, which keeps the order of the form:
    // adding a new b to a, b, c gives a, new b, c. Only an unused name goes to the end.
    for (auto& existing : fContext.fFields) {
        if (existing->GetName() == field->GetName()) {
            existing = field;
            return;
        }
    }
    fContext.fFields.push_back(field);
}

void ZFWidgetContext::Host::RemoveFormField(const ZFString& name) {
    auto& fields = fContext.fFields;
    // A name that no field has removes nothing and is no error.
    std::erase_if(fields, [&](const auto& field) { return field->GetName() == name; });
}

ZRK::SmartPtr<ZFFormField> ZFWidgetContext::Host::GetFormField(const ZFString& name) {
    return fContext.FindFormField(name);
}

bool ZFWidgetContext::Host::HasFormGroup(const ZFString& id) {
    return bool(fContext.FindFormGroup(id));
}

void ZFWidgetContext::Host::AddFormGroup(const ZRK::SmartPtr<ZFFormGroup>& group) {
    if (!group)
        return;
    // Works as AddFormField does, but groups are matched by their ID.
    for (auto& existing : fContext.fGroups) {
        if (existing->GetID() == group->GetID()) {
            existing = group;
            return;
        }
    }
    fContext.fGroups.push_back(group);
}

void ZFWidgetContext::Host::RemoveFormGroup(const ZFString& id) {
    std::erase_if(fContext.fGroups, [&](const auto& group) { return group->GetID() == id; });
}

ZRK::SmartPtr<ZFFormGroup> ZFWidgetContext::Host::GetFormGroup(const ZFString& id) {
    return fContext.FindFormGroup(id);
}

ZRK::SmartPtr<ZFImageLoader> ZFWidgetContext::Host::MakeImageLoader(const ZFImageSource& source) {
    return ZepLoadWidgetImage(source, fContext.GetWidget());
}

ZRK::SmartPtr<ZFImage> ZFWidgetContext::Host::LoadWidgetImage(const ZFString& path) {
    ZRK::SmartPtr<ZFWidget> widget = fContext.GetWidget();
    return widget ? ZepMakeWidgetImageLoader(ZFPath(path), widget)->Load() : nullptr;
}

bool ZFWidgetContext::Host::IsLoaded() {
    return fContext.ZepProgram::IsLoaded();
}

ZFString ZFWidgetContext::Host::GetMinVersion() {
    return fContext.fWidget ? fContext.fWidget->GetMinVersion() : ZFString();
}

ZFString ZFWidgetContext::Host::GetWidgetName() {
    // The same name that prefixes the widget's log lines: the package's, or else the one set on
    // the context.
    return fContext.PrefixName();
}

void ZFWidgetContext::Host::AddWindow(ZepJSObject* window) {
    // An object of another kind, or null, is ignored without an error.
    auto* script = dynamic_cast<ZepJSWindow*>(window);
    if (!script)
        return;
    fContext.ZepProgram::AddWindow(
        script->GetName(), ZepMakeProgramWindow(ZRK::SmartPtr<ZepJSWindow>::make_ref(script)));
}

void ZFWidgetContext::Host::RemoveWindow(const ZFString& name) {
    // A removal asked for while the garbage collector runs is dropped, not put off, so the
    // program's windows stay as they are during a collection. RemoveTimer keeps the same rule.
    if (!fContext.IsScriptCollecting())
        fContext.ZepProgram::RemoveWindow(name);
}

void ZFWidgetContext::Host::AddTimer(ZepJSObject* timer) {
    if (auto* script = dynamic_cast<ZepJSTimer*>(timer))
        fContext.ZepProgram::AddTimer(
            ZepMakeProgramTimer(ZRK::SmartPtr<ZepJSTimer>::make_ref(script)));
}

void ZFWidgetContext::Host::RemoveTimer(const ZFString& name) {
    if (!fContext.IsScriptCollecting())
        fContext.ZepProgram::RemoveTimer(name);
}

void ZFWidgetContext::Host::ShowPreferences() {
    fContext.ShowPreferences();
}

void ZFWidgetContext::Host::SavePreferences() {
    // Calls SavePrefs, not the context's SavePreferences, so the window positions are stored too,
    // unless the description asked not to remember them.
    fContext.SavePrefs();
}

void ZFWidgetContext::Host::FocusWidget() {
    fContext.Focus();
}

void ZFWidgetContext::Host::CloseWidget() {
    ZFEngine::Get()->CloseWidgetOf(&fContext);
}

ZepJSObject* ZFWidgetContext::Host::GetMenuWindow() {
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    fContext.GetWindows(windows);
    for (const auto& window : windows)
        if (ZepJSWindow* script = ScriptWindow(window))
            if (script->GetWindow()->IsMain())
                return script;
    // No window reports itself as main at the moment, so the program's main window is used; the
    // result is null when there is none.
    return ScriptWindow(fContext.GetMainWindow());
}

ZFWindow* ZFWidgetContext::Host::GetMainWindowView() {
    ZepJSWindow* main = ScriptWindow(fContext.GetMainWindow());
    return main ? main->GetWindow() : nullptr;
}

void ZFWidgetContext::Host::AddHotKey(ZepJSHotKey* hotKey) {
    fContext.AddScriptHotKey(hotKey);
}

void ZFWidgetContext::Host::RemoveHotKey(const ZFString& name) {
    fContext.RemoveScriptHotKey(name);
}

ZRK::SmartPtr<ZFEvent> ZFWidgetContext::Host::GetCurrentEvent() {
    return fContext.GetCurrentEvent();
}

bool ZFWidgetContext::Host::GetAutoUpdates() {
    return fContext.GetAutoUpdates();
}

bool ZFWidgetContext::Host::LoadTextFile(const ZFString& path, ZFString& text) {
    ZRK::SmartPtr<ZFWidget> widget = fContext.GetWidget();
    return widget && widget->LoadTextFile(path, ZFString(), text);
}

bool ZFWidgetContext::Host::LoadWidgetTextFile(const ZFString& path, ZFString& text) {
    // Both names lead to the same lookup in the widget's package.
    return LoadTextFile(path, text);
}

bool ZFWidgetContext::Host::IsWidgetVisible() {
    return fContext.IsVisible();
}

bool ZFWidgetContext::Host::RemembersWindowPositions() {
    return !fContext.DontRememberWindowPosition();
}

bool ZFWidgetContext::Host::GetLaunchPosition(ZFString& name) {
    ZRK::SmartPtr<ZFWidget> widget = fContext.GetWidget();
    // An empty launch position counts as none; name is left untouched when the answer is false.
    if (!widget || widget->GetLaunchPosition().empty())
        return false;
    name = widget->GetLaunchPosition();
    return true;
}

bool ZFWidgetContext::Host::HasDisplayHistory() {
    const ZRK::SmartPtr<ZFPrefs>& prefs = fContext.GetPreferences();
    if (!prefs)
        return false;
    // One stored key is enough: a store with only "WindowGeometries" already counts as history.
    // Without a store the answer is false.
    return !prefs->GetObject(ZFString("FirstDisplay")).IsNone() ||
           !prefs->GetObject(ZFString("WindowGeometries")).IsNone();
}

ZFWindowPrefs* ZFWidgetContext::Host::GetWindowPrefs() {
    const ZRK::SmartPtr<ZFPrefs>& prefs = fContext.GetPreferences();
    if (!prefs)
        return nullptr;
    // The adapter is kept between calls and made again only when the context has been given
    // another store. That deletes the old adapter, so a caller should ask again instead of keeping
    // the pointer across a change of store.
    if (!fWindowPrefs || fWindowPrefsStore != prefs) {
        fWindowPrefs = std::make_unique<ZepWindowPrefsStore>(prefs);
        fWindowPrefsStore = prefs;
    }
    return fWindowPrefs.get();
}

void ZFWidgetContext::Host::AddUnattachedView(ZepJSObject* view) {
    // Such a view waits in the program until UpdateNow gives it to the main window. Null is
    // ignored.
    if (view)
        fContext.ZepProgram::AddUnattachedView(
            ZepMakeHeldProgramView(ZRK::SmartPtr<ZepJSObject>::make_ref(view)));
}

int32_t ZFWidgetContext::Host::NextZOrder() {
    return fContext.ZepProgram::NextZOrder();
}

ZepJSSystemServices* ZFWidgetContext::Host::GetSystemServices() {
    // Part of this host, so the pointer is good only as long as the host is and must not be
    // deleted by the caller.
    return &fSystemServices;
}
