#include "ZFWidgetContext.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "ZFAnimationTemplates.h"
#include "ZFAnimator.h"
#include "ZFHotKey.h"
#include "ZFLinkTracker.h"
#include "ZFEngine.h"
#include "ZFWidget.h"
#include "ZFLoginSession.h"
#include "ZFWidgetCookieJar.h"
#include "ZFWidgetDocument.h"
#include "ZFWidgetImageLoader.h"
#include "ZFWidgetWindow.h"
#include "ZFWindow.h"
#include "ZepGtkWindow.h"
#include "ZepHotKeys.h"
#include "ZepJSHotKey.h"
#include "ZepJSObject.h"
#include "ZepJSTimer.h"
#include "ZepLocalizedStrings.h"
#include "ZepObjAboutBox.h"
#include "ZepObjectBuilder.h"
#include "ZepSupport.h"
#include "ZepPowerNotifications.h"
#include "ZepProgramAdapters.h"
#include "ZepTextValues.h"
#include "ZepWidgetScriptRuntime.h"
#include "ZepWidgetSystemServices.h"
#include "ZepWindowPrefsStore.h"

namespace {

bool LoadElementScriptFile(ZFWidgetContext* context, const ZFString& path, const ZFString& charset,
                           ZFString& text) {
    ZRK::SmartPtr<ZFWidget> widget = context ? context->GetWidget() : nullptr;
    return widget && widget->LoadTextFile(path, charset, text);
}

void EvaluateElementScript(ZFWidgetContext* context, const ZFString& text, const ZFString& file,
                           int line) {
    if (ZepWidgetScripting* scripting = context ? context->GetScripting() : nullptr)
        scripting->EvaluateScript(text, file, line);
}

// The form's view of the widget's preference store. The mark of a value kept
// in the secret store holds a control character, which a property list cannot
// carry in a string, so it is kept as a small dictionary instead.
class WidgetFormPrefs : public ZFFormPrefs {
public:
    explicit WidgetFormPrefs(const ZRK::SmartPtr<ZFPrefs>& prefs) : fPrefs(prefs) {}
    bool GetString(const ZFString& key, ZFString& out) override {
        ZepPlistValue object = fPrefs->GetObject(key);
        if (object.GetKind() == ZepPlistValue::kDictionary) {
            const auto& entries = object.GetDictionary();
            auto it = entries.find(kSecretEntry);
            if (it == entries.end() || !it->second.IsNumber())
                return false;
            out = ZFString(ZFFormField::kSecretMarker);
            return true;
        }
        return fPrefs->GetString(key, out, ZFString());
    }
    bool GetData(const ZFString& key, ZFBuffer& out) override { return fPrefs->GetData(key, out); }
    void SetString(const ZFString& key, const ZFString& value) override {
        if (value == ZFFormField::kSecretMarker)
            fPrefs->SetObject(
                key, ZepPlistValue::MakeDictionary({{kSecretEntry, ZepPlistValue::Boolean(true)}}));
        else
            fPrefs->SetString(key, value);
    }
    void Remove(const ZFString& key) override { fPrefs->Remove(key); }
    ZFString GetDomain() override { return fPrefs->GetDomainName(); }

private:
    static constexpr const char* kSecretEntry = "inSecretStore";
    ZRK::SmartPtr<ZFPrefs> fPrefs;
};

// The context whose script hot keys receive the system's hot-key events: the
// newest one (a process runs one widget).
ZFWidgetContext* sHotKeyContext = nullptr;

// What SavePreferences remembers for SaveEngineDebugPrefs, and the context
// whose store writes that domain.
struct RememberedDebugPrefs {
    ZFString domain;
    bool hasLastGroup = false;
    ZFString lastGroup;
    ZFWidgetContext* owner = nullptr;
};
RememberedDebugPrefs sRemembered;

void StdTerminate() {
    std::exit(1);
}

int DefaultAlert(const ZFString& title, const ZFString& message, const ZFString&, const ZFString&,
                 const ZFString&) {
    ZFWidget::ShowAlert(title, message);
    return 1;
}

ZFWidgetContext::AlertRunner sAlertRunner = &DefaultAlert;
ZFWidgetContext::AboutBoxPresenter sAboutBoxPresenter = {};
ZFWidgetContext::PreferencesDialog sPreferencesDialog = {};

constexpr int32_t kFadeMilliseconds = 350;

// The fades hold their target by reference; a window is not reference
// counted, so they reach it through this small counted handle.
class FadeTarget : public ZRK::Retainable {
public:
    explicit FadeTarget(ZFWindow* window) : fWindow(window) {}
    void SetOpacity(int32_t opacity) { fWindow->SetOpacity(opacity); }

private:
    ZFWindow* fWindow;
};

ZepJSWindow* ScriptWindow(const ZRK::SmartPtr<ZepProgramWindow>& window) {
    return window ? dynamic_cast<ZepJSWindow*>(window->GetScriptObject()) : nullptr;
}
ZFWidgetContext::TerminateHook sTerminateHook = &StdTerminate;

} // namespace

// What the script bindings see of the widget.
class ZFWidgetContext::Host : public ZepJSHost {
public:
    explicit Host(ZFWidgetContext& context) : fContext(context) {}

    ZepJSObject* GetWidgetObject() override {
        ZRK::SmartPtr<ZepProgramObject> object = fContext.ZepProgram::GetWidgetObject();
        return object ? object->GetScriptObject() : nullptr;
    }
    bool AllowCustomObjectAttributes() override { return fContext.AllowCustomObjectAttributes(); }
    uint32_t GetCompatibilityFlags() override { return fContext.GetCompatibility(); }
    void UpdateNow(bool force) override { fContext.UpdateNow(force); }
    void SetAutoUpdates(bool on) override { fContext.SetAutoUpdates(on); }
    // Whether the user drags the main window now: handlers wait for the
    // drag to end.
    bool IsWidgetWindowDragging() override {
        ZepJSWindow* main = ScriptWindow(fContext.GetMainWindow());
        auto* native =
            main ? dynamic_cast<ZepGtkWindow*>(main->GetWindow()->GetNativeWindow()) : nullptr;
        return native && native->isDragging();
    }
    // While a handler runs, a drag by the window's background moves the
    // window (a modal loop may run inside the handler); locked windows and
    // windows on the desktop level never move so.
    void SetWidgetWindowsMovable(bool movable) override {
        std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
        fContext.GetWindows(windows);
        for (const auto& window : windows) {
            ZepJSWindow* script = ScriptWindow(window);
            ZFWidgetWindow* widgetWindow = script ? script->GetWindow() : nullptr;
            auto* native = widgetWindow
                               ? dynamic_cast<ZepGtkWindow*>(widgetWindow->GetNativeWindow())
                               : nullptr;
            if (!native)
                continue;
            native->setMovableByWindowBackground(movable && !widgetWindow->IsLocked() &&
                                                 widgetWindow->GetWindowLevel() !=
                                                     ZFWidgetWindow::kLevelDesktop);
        }
    }
    void UnregisterObjectName(const ZFString& name) override {
        fContext.ZepProgram::UnregisterObjectName(name);
    }
    void SetCurrentEvent(const ZRK::SmartPtr<ZFEvent>& event) override {
        fContext.SetCurrentEvent(event);
    }
    void Log(const ZFString& text) override { fContext.Log("%s", text.c_str()); }
    ZFCookieJar* GetCookieJar() override { return fContext.GetCookieJar(true); }
    // The reload tears down the running script engine: it waits for the
    // main loop's next turn.
    void ReloadWidget() override { ZFEngine::Get()->PostAction(ZFReloadAction::Make(&fContext)); }
    bool LoadPackageFile(const ZFString& path, ZFBuffer& data) override {
        ZRK::SmartPtr<ZFWidget> widget = fContext.GetWidget();
        return widget && widget->LoadBinaryFile(path, data);
    }
    ZFString GetLastWidgetUpdate() override {
        ZFString value;
        ZFEngine::Get()->GetPrefs()->GetString(ZFString("lastUpdateWidget"), value, ZFString());
        return value;
    }
    bool IsLoginWidget() override {
        return fContext.IsLoginWidget() || ZFEngine::Get()->GetLoginContext() == &fContext;
    }
    bool IsEngineProcess() override { return !ZFEngine::Get()->IsWidgetProcess(); }
    // The engine process runs only the login widget, which works on the
    // engine's session; a widget process's widget on its own.
    ZFLoginSession* LoginSession() {
        ZFEngine* engine = ZFEngine::Get();
        return engine->IsWidgetProcess() ? fContext.GetLoginSession() : engine->GetLoginSession();
    }
    void Login(const ZFString& user, const ZFString& password, bool autoLogin,
               const ZRK::SmartPtr<ZFLoginHook>& hook) override {
        ZFEngine::Get()->GetLoginSession()->Login(user, password, autoLogin, hook);
    }
    bool LoginFromWidget(const ZFString& region) override {
        return LoginSession()->LoginFromWidget(region);
    }
    bool Logout() override { return LoginSession()->Logout(); }
    bool CheckLogin(const ZFString& region) override { return LoginSession()->CheckLogin(region); }
    ZFString GetLoginName() override { return ZFEngine::Get()->GetLoginSession()->GetLoginName(); }
    ZFString GetLoginDB() override { return LoginSession()->GetLoginDB(); }
    ZFString GetSupportString(const ZFString& key) override { return ZepGetSupportString(key); }
    bool IsMakerSigned() override {
        ZRK::SmartPtr<ZFWidget> widget = fContext.GetWidget();
        return widget && widget->IsPelmoSigned();
    }
    ZFString MakeTrackedURL(const ZFString& target,
                            const std::vector<ZFString>& spaceIDs) override {
        ZFLinkTracker tracker;
        tracker.SetTargetURL(target);
        for (const ZFString& id : spaceIDs)
            tracker.AddSpaceID(id);
        tracker.AddUserID();
        return tracker.GetURL();
    }

    // The program's counters, so that names made by scripts and by the
    // description never meet.
    ZFString NextObjectName(const char* pattern) override {
        const std::string kind(pattern ? pattern : "");
        if (kind == "pref%03d")
            return fContext.NextPrefName();
        if (kind == "prefGroup%03d")
            return fContext.NextPrefGroupName();
        if (kind == "hotKey%03d")
            return fContext.NextHotKeyName();
        return ZepJSHost::NextObjectName(pattern);
    }

    ZRK::SmartPtr<ZFFormPrefs> GetFormPrefs() override { return fContext.GetFormPrefs(); }
    void AddFormField(const ZRK::SmartPtr<ZFFormField>& field) override {
        if (!field)
            return;
        for (auto& existing : fContext.fFields) {
            if (existing->GetName() == field->GetName()) {
                existing = field;
                return;
            }
        }
        fContext.fFields.push_back(field);
    }
    void RemoveFormField(const ZFString& name) override {
        auto& fields = fContext.fFields;
        std::erase_if(fields, [&](const auto& field) { return field->GetName() == name; });
    }
    ZRK::SmartPtr<ZFFormField> GetFormField(const ZFString& name) override {
        return fContext.FindFormField(name);
    }
    bool HasFormGroup(const ZFString& id) override { return bool(fContext.FindFormGroup(id)); }
    void AddFormGroup(const ZRK::SmartPtr<ZFFormGroup>& group) override {
        if (!group)
            return;
        for (auto& existing : fContext.fGroups) {
            if (existing->GetID() == group->GetID()) {
                existing = group;
                return;
            }
        }
        fContext.fGroups.push_back(group);
    }
    void RemoveFormGroup(const ZFString& id) override {
        std::erase_if(fContext.fGroups, [&](const auto& group) { return group->GetID() == id; });
    }
    ZRK::SmartPtr<ZFFormGroup> GetFormGroup(const ZFString& id) override {
        return fContext.FindFormGroup(id);
    }
    // Pictures the widget names: engine resources, complete paths, files of its package.
    ZRK::SmartPtr<ZFImageLoader> MakeImageLoader(const ZFImageSource& source) override {
        return ZepLoadWidgetImage(source, fContext.GetWidget());
    }
    // A placeholder picture of the package, under the same rule as the
    // pictures themselves: a name that climbs out of the package gives none.
    ZRK::SmartPtr<ZFImage> LoadWidgetImage(const ZFString& path) override {
        ZRK::SmartPtr<ZFWidget> widget = fContext.GetWidget();
        return widget ? ZepMakeWidgetImageLoader(ZFPath(path), widget)->Load() : nullptr;
    }
    bool IsLoaded() override { return fContext.ZepProgram::IsLoaded(); }
    ZFString GetMinVersion() override {
        return fContext.fWidget ? fContext.fWidget->GetMinVersion() : ZFString();
    }
    ZFString GetWidgetName() override { return fContext.PrefixName(); }
    // Windows and timers that scripts make are filed as the description's are.
    void AddWindow(ZepJSObject* window) override {
        auto* script = dynamic_cast<ZepJSWindow*>(window);
        if (!script)
            return;
        fContext.ZepProgram::AddWindow(
            script->GetName(), ZepMakeProgramWindow(ZRK::SmartPtr<ZepJSWindow>::make_ref(script)));
    }
    // A window or timer the program files cannot be collected, so one that
    // is collected is no longer filed: the name may belong to a newer one.
    void RemoveWindow(const ZFString& name) override {
        if (!fContext.IsScriptCollecting())
            fContext.ZepProgram::RemoveWindow(name);
    }
    void AddTimer(ZepJSObject* timer) override {
        if (auto* script = dynamic_cast<ZepJSTimer*>(timer))
            fContext.ZepProgram::AddTimer(
                ZepMakeProgramTimer(ZRK::SmartPtr<ZepJSTimer>::make_ref(script)));
    }
    void RemoveTimer(const ZFString& name) override {
        if (!fContext.IsScriptCollecting())
            fContext.ZepProgram::RemoveTimer(name);
    }
    void ShowPreferences() override { fContext.ShowPreferences(); }
    void SavePreferences() override { fContext.SavePrefs(); }
    void FocusWidget() override { fContext.Focus(); }
    void CloseWidget() override { ZFEngine::Get()->CloseWidgetOf(&fContext); }
    // Popup menus go to the window that has the focus, else the main window.
    ZepJSObject* GetMenuWindow() override {
        std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
        fContext.GetWindows(windows);
        for (const auto& window : windows)
            if (ZepJSWindow* script = ScriptWindow(window))
                if (script->GetWindow()->IsMain())
                    return script;
        return ScriptWindow(fContext.GetMainWindow());
    }
    void AddHotKey(ZepJSHotKey* hotKey) override { fContext.AddScriptHotKey(hotKey); }
    void RemoveHotKey(const ZFString& name) override { fContext.RemoveScriptHotKey(name); }

    ZRK::SmartPtr<ZFEvent> GetCurrentEvent() override { return fContext.GetCurrentEvent(); }
    bool GetAutoUpdates() override { return fContext.GetAutoUpdates(); }
    // Relative paths of include() and filesystem.readFile() name files of
    // the package; the description's encoding is the hint for theirs.
    bool LoadTextFile(const ZFString& path, ZFString& text) override {
        ZRK::SmartPtr<ZFWidget> widget = fContext.GetWidget();
        return widget && widget->LoadTextFile(path, ZFString(), text);
    }
    bool LoadWidgetTextFile(const ZFString& path, ZFString& text) override {
        return LoadTextFile(path, text);
    }

    // What the widget's windows need of it.
    bool IsWidgetVisible() override { return fContext.IsVisible(); }
    bool RemembersWindowPositions() override { return !fContext.DontRememberWindowPosition(); }
    // The position name the process was started with ("--pos-").
    bool GetLaunchPosition(ZFString& name) override {
        ZRK::SmartPtr<ZFWidget> widget = fContext.GetWidget();
        if (!widget || widget->GetLaunchPosition().empty())
            return false;
        name = widget->GetLaunchPosition();
        return true;
    }
    // A window shown before, in any earlier run, left one of these behind.
    bool HasDisplayHistory() override {
        const ZRK::SmartPtr<ZFPrefs>& prefs = fContext.GetPreferences();
        if (!prefs)
            return false;
        return !prefs->GetObject(ZFString("FirstDisplay")).IsNone() ||
               !prefs->GetObject(ZFString("WindowGeometries")).IsNone();
    }
    // The geometry store over the widget's preference store; made anew when
    // the context is given another store.
    ZFWindowPrefs* GetWindowPrefs() override {
        const ZRK::SmartPtr<ZFPrefs>& prefs = fContext.GetPreferences();
        if (!prefs)
            return nullptr;
        if (!fWindowPrefs || fWindowPrefsStore != prefs) {
            fWindowPrefs = std::make_unique<ZepWindowPrefsStore>(prefs);
            fWindowPrefsStore = prefs;
        }
        return fWindowPrefs.get();
    }
    // Views that scripts of older widgets make without a window wait for the
    // main window; the program keeps them alive until then.
    void AddUnattachedView(ZepJSObject* view) override {
        if (view)
            fContext.ZepProgram::AddUnattachedView(
                ZepMakeHeldProgramView(ZRK::SmartPtr<ZepJSObject>::make_ref(view)));
    }
    int32_t NextZOrder() override { return fContext.ZepProgram::NextZOrder(); }
    ZepJSSystemServices* GetSystemServices() override { return &fSystemServices; }

    ZFWidgetContext& fContext;
    ZepWidgetSystemServices fSystemServices{fContext};
    std::unique_ptr<ZepWindowPrefsStore> fWindowPrefs;
    ZRK::SmartPtr<ZFPrefs> fWindowPrefsStore;
};

void ZFWidgetContext::InstallScriptElementHost() {
    ZepScriptElementHost host;
    host.loadScriptFile = &LoadElementScriptFile;
    host.evaluate = &EvaluateElementScript;
    ZepSetScriptElementHost(host);
}

ZFWidgetContext::ZFWidgetContext(const ZRK::SmartPtr<ZFWidget>& widget, bool debug)
    : fWidget(widget), fLogger(ZFLogger::Make()), fDebug(debug), fHost(new Host(*this)) {
    fLogger->fLevel = 0;
    InstallScriptElementHost();
    if (fWidget)
        fWidget->SetContext(this);
    sHotKeyContext = this;
    ZepSetHotKeyHandler(&HotKeyEvent);
}

ZFWidgetContext::~ZFWidgetContext() {
    Unload();
    // A console of a context that never started outlives no context.
    if (ZFEngine* engine = ZFEngine::Peek(); engine && engine->GetDebugConsoleContext() == this)
        engine->ReleaseDebugConsole();
    fLoginSession.reset();
    // The script objects refer to the host: the script runtime goes first.
    if (fOwnedScripting && fScripting == fOwnedScripting.get())
        fScripting = nullptr;
    fOwnedScripting.reset();
    // The collection at its end let go of the script windows.
    ZFWindow::ClosePendingWindows();
    fWidgetTimer = nullptr;
    fIdleTimer = nullptr;
    if (sRemembered.owner == this)
        sRemembered.owner = nullptr;
    if (sHotKeyContext == this) {
        sHotKeyContext = nullptr;
        ZepSetHotKeyHandler(nullptr);
    }
}

bool ZFWidgetContext::MakeScriptRuntime() {
    if (fOwnedScripting) {
        fScripting = fOwnedScripting.get();
        return true;
    }
    try {
        fOwnedScripting = std::make_unique<ZepWidgetScriptRuntime>(this);
    } catch (...) {
        RunAlert(ZepGetLocalizedString(ZFString("product_name")),
                 ZFString("Unable to start Javascript!"), ZFString("OK"), ZFString(), ZFString());
        return false;
    }
    fScripting = fOwnedScripting.get();
    fMakesScriptRuntime = true;
    return true;
}

bool ZFWidgetContext::IsScriptCollecting() const {
    auto* runtime = dynamic_cast<ZepWidgetScriptRuntime*>(fScripting);
    return runtime && runtime->GetScriptContext() && runtime->GetScriptContext()->IsCollecting();
}

ZepJSHost* ZFWidgetContext::GetScriptHost() {
    return fHost.get();
}

ZFWidgetContext* ZFWidgetContext::FromScriptHost(ZepJSHost* host) {
    auto* ours = dynamic_cast<Host*>(host);
    return ours ? &ours->fContext : nullptr;
}

void ZFWidgetContext::SendEvent(int code) {
    if (fEventCallback)
        fEventCallback(this, code, fEventRefcon);
}

void ZFWidgetContext::SetVisible(bool visible) {
    if (visible == fVisible)
        return;
    fVisible = visible;
    SendEvent(kEventVisibilityChanged);
    FireEvent(ZFString("onVisibilityChanged"));
    ShowWindows();
    if (fPrefs)
        fPrefs->SetBool(ZFString("zephyrantineHidden"), !visible);
}

void ZFWidgetContext::Focus() {
    // Backwards, so that the first window of the program ends up in front.
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (ZepJSWindow* script = ScriptWindow(*it))
            if (script->GetWindow()->IsVisible())
                script->GetWindow()->MakeKeyAndOrderFront();
    SendEvent(kEventFocused);
}

void ZFWidgetContext::HandleActivation() {
    if (!fVisible)
        SetVisible(true);
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    const ZRK::SmartPtr<ZepProgramWindow> main = GetMainWindow();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        ZepJSWindow* script = ScriptWindow(*it);
        if (!script)
            continue;
        if (*it == main && !script->IsVisibleFlag()) {
            SetMainWindowVisible(true);
            script->GetWindow()->SetVisibility(ZFWindow::kShow);
        }
        if (script->GetWindow()->IsVisible())
            script->GetWindow()->MakeKeyAndOrderFront();
    }
    if (ZepJSWindow* script = ScriptWindow(main))
        script->GetWindow()->Focus();
    SendEvent(kEventFocused);
}

bool ZFWidgetContext::FireEvent(const ZFString& name) {
    ZRK::SmartPtr<ZepProgramObject> widget = ZepProgram::GetWidgetObject();
    ZepJSObject* object = widget ? widget->GetScriptObject() : nullptr;
    return object && ZepJSObject::RunHandler(object, name, false);
}

bool ZFWidgetContext::DispatchEventRecord(const ZFString& name, const ZFEvent& event) {
    SetCurrentEvent(ZRK::SmartPtr<ZFEvent>(new ZFEvent(event)));
    return FireEvent(name);
}

void ZFWidgetContext::SetCurrentEvent(const ZRK::SmartPtr<ZFEvent>& event) {
    fCurrentEvent = event;
}

void ZFWidgetContext::SetTimerRunning(bool on) {
    if (on && GetTimerInterval() > 0)
        fWidgetTimer = ZFTimer::Make(GetTimerInterval(), true, &OnTimer, this);
    else
        fWidgetTimer = nullptr;
}

void ZFWidgetContext::SetIdleRunning(bool on) {
    fIdleTimer = on ? ZFTimer::Make(kIdleInterval, true, &OnIdle, this) : nullptr;
}

void ZFWidgetContext::OnTimer(const ZRK::SmartPtr<ZFTimer>& /*timer*/, void* refcon) {
    auto* self = static_cast<ZFWidgetContext*>(refcon);
    self->SetCurrentEvent(ZRK::SmartPtr<ZFEvent>(new ZFEvent(kTimerEventKind)));
    self->FireEvent(ZFString("onTimer"));
    self->RefreshAfterEvent();
}

void ZFWidgetContext::OnIdle(const ZRK::SmartPtr<ZFTimer>& /*timer*/, void* refcon) {
    auto* self = static_cast<ZFWidgetContext*>(refcon);
    self->FireEvent(ZFString("onIdle"));
    self->RefreshAfterEvent();
}

void ZFWidgetContext::RefreshAfterEvent() {
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    for (const auto& window : windows) {
        ZepJSWindow* script = ScriptWindow(window);
        if (script && script->IsVisibleFlag() && !script->GetWindow()->IsVisible())
            script->GetWindow()->UpdateCursorSoon();
    }
    ResumeTimers();
}

void ZFWidgetContext::UpdateMainWindowCursor() {
    if (ZepJSWindow* main = ScriptWindow(GetMainWindow()))
        main->GetWindow()->UpdateCursorSoon();
}

void ZFWidgetContext::SetZepsposeActive(bool active) {
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    auto headsUp = [&](bool on) {
        for (const auto& window : windows)
            if (ZepJSWindow* script = ScriptWindow(window))
                if (auto* native = dynamic_cast<ZFWidgetWindow*>(script->GetWindow()))
                    native->SetInHeadsUpMode(on);
    };
    if (active) {
        FireEvent(ZFString("onZepsposeActivated"));
        headsUp(true);
        fHiddenBeforeReveal = !fVisible;
        if (!fVisible)
            SetVisible(true);
    } else {
        if (fHiddenBeforeReveal)
            SetVisible(false);
        headsUp(false);
        FireEvent(ZFString("onZepsposeDeactivated"));
    }
}

void ZFWidgetContext::OnScreenChanged() {
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    for (const auto& window : windows)
        if (ZepJSWindow* script = ScriptWindow(window))
            script->GetWindow()->ScreenChanged();
    FireEvent(ZFString("onScreenChanged"));
}

void ZFWidgetContext::SetTerminateHook(TerminateHook hook) {
    sTerminateHook = hook ? hook : &StdTerminate;
}

int ZFWidgetContext::Start() {
    if (fStarted)
        return 0;
    // A context that made its own script runtime makes it again after Unload.
    if (!fScripting && fMakesScriptRuntime && !MakeScriptRuntime())
        return 1;
    if (!fScripting) {
        ZFWidget::ShowAlert(ZepGetLocalizedString(ZFString("product_name")),
                            ZFString("Unable to start Javascript!"));
        return 1;
    }
    int result = Load();
    if (result != 0)
        return result;
    fAutoUpdates = true;
    fStarted = true;
    SendEvent(kEventStarted);
    return 0;
}

int ZFWidgetContext::Load() {
    const ZFString path = fWidget ? fWidget->GetWidgetPath().native_string() : ZFString();
    try {
        // The engine's builders, unless others were installed.
        if (!ZepGetDescriptionBuilders())
            ZepSetDescriptionBuilders(ZepGetObjectBuilders());
        if (!fWidget || !fWidget->Load(this, fDebug))
            return 2;
        LoadPrefs();
        bool hidden = false;
        if (fPrefs && fPrefs->GetBool(ZFString("zephyrantineHidden"), hidden, false) && hidden)
            SetVisible(false);
        if (fDebugMode == kDebugOn || fDebugMode == kDebugVerbose)
            Log("Loaded Widget '%s' from %s", fWidget->GetWidgetName(false).c_str(), path.c_str());
        UpdateNow(false);
        if (!RunOnLoad())
            return 0;
        ShowWindows();
        SetRunning(true);
        ResumeTimers();
        if (FindEventHandler(nullptr, ZFString("onWakeFromSleep")))
            RegisterForSystemPowerNotifications();
        return 0;
    } catch (const ZFString::InvalidEncoding&) {
        ZFString message = ZepGetLocalizedString(ZFString("Invalid string encoding encountered."));
        LogError("%s: %s", path.c_str(), message.c_str());
        ZFWidget::ShowAlert(ZepGetLocalizedString(ZFString("Zephyrantine Error")), message);
    } catch (...) {
        ZFString message =
            ZepGetLocalizedString(ZFString("Unknown exception encountered during onLoad."));
        LogError("%s: %s", path.c_str(), message.c_str());
        ZFWidget::ShowAlert(ZepGetLocalizedString(ZFString("Zephyrantine Error")), message);
    }
    return 3;
}

bool ZFWidgetContext::RunOnLoad() {
    if (FireEvent(ZFString("onLoad")))
        return true;
    if (fDebugMode == kDebugOff) {
        // The translated text is no format: only its "%s" is replaced.
        ZFString name = fWidget ? fWidget->GetWidgetName(false) : fWidgetName;
        std::string text =
            ZepGetLocalizedString(ZFString("%s was unable to load itself successfully.")).c_str();
        if (size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, name.c_str());
        ZFWidget::ShowAlert(ZepGetLocalizedString(ZFString("Zephyrantine")),
                            ZFString(text.c_str()));
        sTerminateHook();
    } else {
        LogError("onLoad() failed. Most likely an exception was encountered.");
    }
    return false;
}

int ZFWidgetContext::Reload() {
    if (!fStarted)
        return 4;
    Unload();
    if (fWidget) {
        fWidget->FlushMetadata();
        (void)fWidget->Open();
    }
    return Start();
}

void ZFWidgetContext::UpdateNow(bool force) {
    ZFWindow::ClosePendingWindows();
    AttachUnattachedViews();
    if (!fAutoUpdates && !force)
        return;
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    for (const auto& window : windows)
        if (ZepJSWindow* script = ScriptWindow(window))
            script->GetWindow()->UpdateIfNeeded(false);
    ShowWindows();
}

void ZFWidgetContext::ShowWindows() {
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    std::vector<std::pair<ZepJSWindow*, bool>> fades;
    for (const auto& window : windows) {
        ZepJSWindow* script = ScriptWindow(window);
        if (!script)
            continue;
        ZFWindow* native = script->GetWindow();
        if (!fVisible) {
            if (native->IsVisible())
                fades.emplace_back(script, false);
        } else if (script->IsVisibleFlag() && !native->IsVisible() && native->CanShow()) {
            fades.emplace_back(script, true);
        }
    }
    FadeWindows(fades);
}

void ZFWidgetContext::HideWindows() {
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    std::vector<std::pair<ZepJSWindow*, bool>> fades;
    for (const auto& window : windows) {
        ZepJSWindow* script = ScriptWindow(window);
        if (script && script->IsVisibleFlag())
            fades.emplace_back(script, false);
    }
    FadeWindows(fades);
}

void ZFWidgetContext::FadeWindows(const std::vector<std::pair<ZepJSWindow*, bool>>& windows) {
    if (windows.empty())
        return;
    ZFAnimator::AnimationList fades;
    std::vector<std::pair<ZFWindow*, int32_t>> hidden;
    for (const auto& [script, show] : windows) {
        ZFWindow* native = script->GetWindow();
        ZRK::SmartPtr<FadeTarget> target(new FadeTarget(native));
        const int32_t opacity = native->GetOpacity();
        if (show) {
            native->SetOpacity(0);
            // Laid out, sized and drawn before it is mapped: mapped first, a
            // new window goes on screen at its first size of one pixel, and
            // while the fade holds the main loop its real size may never
            // reach the server, so it would fade in as nothing.
            native->UpdateIfNeeded(true);
            native->SetVisibilityImmediately(ZFWindow::kShow);
            fades.push_back(ZFFadeAnimation<FadeTarget>::Make(target, 0, opacity, kFadeMilliseconds,
                                                              ZFAnimation::kEaseLinear));
        } else {
            fades.push_back(ZFFadeAnimation<FadeTarget>::Make(target, opacity, 0, kFadeMilliseconds,
                                                              ZFAnimation::kEaseLinear));
            hidden.emplace_back(native, opacity);
        }
    }
    // The fades hold the main loop: each window's picture goes on screen
    // before the first step and each step's opacity after it, so a window
    // fades in with its content rather than empty.
    std::vector<ZFWindow*> natives;
    for (const auto& entry : windows)
        natives.push_back(entry.first->GetWindow());
    auto display = [](void* list) {
        for (ZFWindow* native : *static_cast<std::vector<ZFWindow*>*>(list))
            native->DisplayNow();
    };
    display(&natives);
    ZFAnimator::RunUntilDone(fades, display, &natives);
    // A faded-out window leaves the screen and keeps its opacity for the
    // next show.
    for (const auto& [native, opacity] : hidden) {
        native->SetVisibilityImmediately(ZFWindow::kHide);
        native->SetOpacity(opacity);
    }
}

void ZFWidgetContext::Unload() {
    if (!fStarted)
        return;
    UnregisterForSystemPowerNotifications();
    fWidgetTimer = nullptr;
    fIdleTimer = nullptr;
    fAutoUpdates = false;
    CloseAboutBox();
    FireEvent(ZFString("onUnload"));
    // A handler that set "onTimer" or "onIdle" started its timer again.
    fWidgetTimer = nullptr;
    fIdleTimer = nullptr;
    SavePrefs();
    fLoginSession.reset();
    HideWindows();
    SetDebugMode(kDebugOff);
    fScriptHotKeys.clear();
    fFields.clear();
    fGroups.clear();
    Clear();
    // Views still waiting for a window hold their script objects: they go
    // before the script context does.
    ForgetUnattachedViews();
    if (fWidget)
        fWidget->Close();
    // The script context goes with the load, so that the next start runs the
    // scripts in a fresh one; its last collection lets go of the windows.
    if (fOwnedScripting) {
        if (fScripting == fOwnedScripting.get())
            fScripting = nullptr;
        fOwnedScripting.reset();
    }
    ZFWindow::ClosePendingWindows();
    fStarted = false;
    SendEvent(kEventUnloaded);
}

void ZFWidgetContext::SetPreferences(const ZRK::SmartPtr<ZFPrefs>& prefs) {
    fPrefs = prefs;
    fFormPrefs = prefs ? ZRK::SmartPtr<ZFFormPrefs>(new WidgetFormPrefs(prefs)) : nullptr;
}

ZRK::SmartPtr<ZFFormField> ZFWidgetContext::FindFormField(const ZFString& name) const {
    for (const auto& field : fFields)
        if (field->GetName() == name)
            return field;
    return nullptr;
}

ZRK::SmartPtr<ZFFormGroup> ZFWidgetContext::FindFormGroup(const ZFString& id) const {
    for (const auto& group : fGroups)
        if (group->GetID() == id)
            return group;
    return nullptr;
}

void ZFWidgetContext::LoadPrefs() {
    LoadPreferences();
    ApplyWindowPrefs();
}

void ZFWidgetContext::ApplyWindowPrefs() {
    ZRK::SmartPtr<ZFFormField> level = FindFormField(ZFString("zephyrantineWindowLevel"));
    ZRK::SmartPtr<ZFFormField> opacity = FindFormField(ZFString("zephyrantineWindowOpacity"));
    ZRK::SmartPtr<ZFFormField> lock = FindFormField(ZFString("zephyrantineLockWindowPosition"));
    ZRK::SmartPtr<ZFFormField> ignoreMouse = FindFormField(ZFString("zephyrantineIgnoreMouse"));
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    for (const auto& window : windows) {
        ZepJSWindow* script = ScriptWindow(window);
        if (!script)
            continue;
        auto* widgetWindow = dynamic_cast<ZFWidgetWindow*>(script->GetWindow());
        if (level)
            script->LevelFromString(level->GetValue());
        if (opacity) {
            if (widgetWindow)
                widgetWindow->RefreshOpacity();
            else
                script->SetOpacity(ZepParseIntOrPercent(opacity->GetValue(), 255));
        }
        if (lock && widgetWindow)
            widgetWindow->RefreshLocked();
        if (ignoreMouse)
            script->GetWindow()->SetClickThrough(ignoreMouse->GetValue().to_int() != 0);
    }
}

void ZFWidgetContext::SetPreferencesDialog(const PreferencesDialog& dialog) {
    sPreferencesDialog = dialog;
}

void ZFWidgetContext::ShowPreferences() {
    if (fPreferencesOpen) {
        if (sPreferencesDialog.front)
            sPreferencesDialog.front(this);
        return;
    }
    if (!sPreferencesDialog.run) {
        LogError("The preferences dialog is not available.");
        return;
    }
    FireEvent(ZFString("onWillChangePreferences"));
    fPreferencesOpen = true;
    Focus();
    const int result = sPreferencesDialog.run(this);
    fPreferencesOpen = false;
    if (result != kPreferencesConfirmed)
        return;
    ApplyWindowPrefs();
    SavePrefs();
    FireEvent(ZFString("onPreferencesChanged"));
}

void ZFWidgetContext::SavePrefs() {
    if (!fDontRememberWindowPosition) {
        std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
        GetWindows(windows);
        for (const auto& window : windows)
            if (ZepJSWindow* script = ScriptWindow(window))
                if (auto* native = dynamic_cast<ZFWidgetWindow*>(script->GetWindow()))
                    native->SaveGeometry();
    }
    SavePreferences();
}

ZRK::SmartPtr<ZepObjAboutBox> ZFWidgetContext::GetAboutBoxRecord() const {
    ZRK::SmartPtr<ZRK::Retainable> box = GetAboutBox();
    return ZRK::SmartPtr<ZepObjAboutBox>::make_ref(dynamic_cast<ZepObjAboutBox*>(box.get()));
}

void ZFWidgetContext::SetAboutBoxPresenter(const AboutBoxPresenter& presenter) {
    sAboutBoxPresenter = presenter;
}

void ZFWidgetContext::ShowAboutBox() {
    if (fAboutBoxOpen) {
        if (sAboutBoxPresenter.front)
            sAboutBoxPresenter.front(this);
        return;
    }
    ZRK::SmartPtr<ZepObjAboutBox> box = GetAboutBoxRecord();
    if (box && sAboutBoxPresenter.open && sAboutBoxPresenter.open(this, box))
        fAboutBoxOpen = true;
}

void ZFWidgetContext::CloseAboutBox() {
    if (!fAboutBoxOpen)
        return;
    fAboutBoxOpen = false;
    if (sAboutBoxPresenter.close)
        sAboutBoxPresenter.close(this);
}

void ZFWidgetContext::SetAlertRunner(AlertRunner runner) {
    sAlertRunner = runner ? runner : &DefaultAlert;
}

int ZFWidgetContext::RunAlert(const ZFString& title, const ZFString& message,
                              const ZFString& defaultButton, const ZFString& alternateButton,
                              const ZFString& otherButton) {
    return sAlertRunner(title, message, defaultButton, alternateButton, otherButton);
}

bool ZFWidgetContext::RegisterForSystemPowerNotifications() {
    if (fPower)
        return true;
    ZFString error;
    fPower = ZepPowerWatcher::Start(&PowerEvent, this, error);
    if (!fPower) {
        Log("ZepRegisterForSystemPowerNotifications: logind is not available (%s)", error.c_str());
        return false;
    }
    return true;
}

void ZFWidgetContext::UnregisterForSystemPowerNotifications() {
    fPower.reset();
}

void ZFWidgetContext::PowerEvent(bool sleeping, void* refcon) {
    static_cast<ZFWidgetContext*>(refcon)->OnSystemPower(sleeping);
}

void ZFWidgetContext::OnSystemPower(bool sleeping) {
    // Only the script timers stop; the widget and idle timers go on.
    if (sleeping) {
        PauseTimers();
        return;
    }
    FireEvent(ZFString("onWakeFromSleep"));
    RefreshAfterEvent();
}

void ZFWidgetContext::LoadPreferences() {
    if (!fPrefs)
        return;
    fPrefs->Synchronize();
    for (const auto& field : fFields)
        field->AttachPrefs(fFormPrefs);
    fPrefs->GetString(ZFString("LastPreferenceGroupShown"), fLastGroupShown, ZFString());
    ZFEngine* engine = ZFEngine::Peek();
    if (engine && engine->GetDebugConsole() && engine->GetDebugConsoleContext() == this) {
        std::vector<ZFString> history;
        fPrefs->GetStringArray(ZFString("DebugHistory"), history);
        engine->GetDebugConsole()->SetHistory(&history);
    }
}

void ZFWidgetContext::SavePreferences() {
    if (!fPrefs)
        return;
    fPrefs->Synchronize();
    for (const auto& field : fFields) {
        if (field->GetPrefs() != fFormPrefs)
            field->AttachPrefs(fFormPrefs);
        field->StoreValue();
    }
    fPrefs->Synchronize();
    sRemembered.domain = fPrefs->GetDomainName();
    sRemembered.owner = this;
    if (!fDontRememberWindowPosition) {
        sRemembered.hasLastGroup = true;
        sRemembered.lastGroup = fLastGroupShown;
    }
}

void ZFWidgetContext::SaveEngineDebugPrefs() {
    if (sRemembered.domain.empty())
        return;
    if (sRemembered.owner && sRemembered.owner->fPrefs &&
        sRemembered.owner->fPrefs->GetDomainName() == sRemembered.domain)
        sRemembered.owner->fPrefs->Synchronize();
    // A console still open keeps its commands and frame with the widget; one
    // that closed earlier stored them then.
    ZepDebugConsole* console = ZFEngine::Peek() ? ZFEngine::Peek()->GetDebugConsole() : nullptr;
    if (!sRemembered.hasLastGroup && !console)
        return;
    ZRK::SmartPtr<ZFPrefs> store = ZFPrefs::Make(sRemembered.domain);
    if (sRemembered.hasLastGroup)
        store->SetString(ZFString("LastPreferenceGroupShown"), sRemembered.lastGroup);
    if (console) {
        store->SetStringArray(ZFString("DebugHistory"), console->GetHistory());
        ZFString frame = console->GetFrameString();
        if (!frame.empty())
            store->SetString(ZFString("debugWindowFrame"), frame);
    }
    store->Synchronize();
}

ZFLoginSession* ZFWidgetContext::GetLoginSession() {
    if (!fLoginSession)
        fLoginSession = std::make_unique<ZFLoginSession>(this, GetCookieJar(true));
    return fLoginSession.get();
}

ZFCookieJar* ZFWidgetContext::GetCookieJar(bool create) {
    if (!fCookieJar && create) {
        // The widget's jar lives as long as the context and is never
        // written: only the maker's "B" cookie reaches the shared list, by
        // way of the engine. Widgets for older engines keep only the maker's
        // cookies, as those engines did.
        auto jar = std::make_unique<ZFWidgetCookieJar>(this);
        jar->SetAcceptAll(HasCompatibility(kZepCompatAcceptAllCookies));
        jar->Load();
        fCookieJar = std::move(jar);
    }
    return fCookieJar.get();
}

void ZFWidgetContext::AddScriptHotKey(ZepJSHotKey* hotKey) {
    if (hotKey)
        fScriptHotKeys[hotKey->GetName()] = hotKey;
}

void ZFWidgetContext::RemoveScriptHotKey(const ZFString& name) {
    fScriptHotKeys.erase(name);
}

bool ZFWidgetContext::DispatchHotKey(uint32_t registration, int kind) {
    if (registration == 0)
        return false;
    // Hot keys of the description first, then those that scripts made.
    if (ZRK::SmartPtr<ZepProgramHotKey> filed = FindHotKey(static_cast<int>(registration))) {
        if (auto* script = dynamic_cast<ZepJSHotKey*>(filed->GetScriptObject())) {
            if (kind == kZepHotKeyPressed)
                script->GetHotKey()->HotKeyPressed();
            else if (kind == kZepHotKeyReleased)
                script->GetHotKey()->HotKeyReleased();
            return true;
        }
    }
    for (const auto& entry : fScriptHotKeys) {
        const ZRK::SmartPtr<ZFHotKey>& hotKey = entry.second->GetHotKey();
        if (!hotKey || hotKey->GetRegistration() != registration)
            continue;
        if (kind == kZepHotKeyPressed)
            hotKey->HotKeyPressed();
        else if (kind == kZepHotKeyReleased)
            hotKey->HotKeyReleased();
        return true;
    }
    return false;
}

void ZFWidgetContext::HotKeyEvent(uint32_t registration, int kind) {
    if (sHotKeyContext)
        sHotKeyContext->DispatchHotKey(registration, kind);
}

void ZFWidgetContext::LoadStrings() {
    if (fStringsLoaded)
        return;
    fStringsLoaded = true;
    ZFString found;
    if (fWidget &&
        ZepLoadWidgetStrings(fWidget.get(), ZFString("Resources"), ZepGetCurrentLocale(), fStrings,
                             found) &&
        !found.empty())
        fStringsLocale = found;
    else
        fStringsLocale = ZepGetStringsLocale();
}

const ZepStringTable& ZFWidgetContext::GetStringTable() {
    LoadStrings();
    return fStrings;
}

ZFString ZFWidgetContext::GetLocale() {
    LoadStrings();
    return fStringsLocale;
}

ZFString ZFWidgetContext::GetLocalizedString(const ZFString& key) {
    LoadStrings();
    auto it = fStrings.find(key);
    return it == fStrings.end() ? key : it->second;
}

void ZFWidgetContext::SetEventCallback(EventCallback callback, void* refcon) {
    fEventCallback = callback;
    fEventRefcon = refcon;
}

ZFString ZFWidgetContext::GetDebugModeName() const {
    switch (fDebugMode) {
    case kDebugOff:
        return ZFString("off");
    case kDebugOn:
        return ZFString("on");
    case kDebugErrors:
        return ZFString("errors");
    case kDebugVerbose:
        return ZFString("verbose");
    default:
        return ZFString();
    }
}

void ZFWidgetContext::SetDebugMode(int mode) {
    fDebugMode = mode;
    if (mode == kDebugOn)
        fLogger->fLevel = 1;
    else if (mode == kDebugVerbose)
        fLogger->fLevel = 2;
    else if (mode == kDebugOff)
        fLogger->fLevel = 0;
    SendEvent(kEventDebugModeChanged);
}

void ZFWidgetContext::SetDebugModeByName(const ZFString& name) {
    static const struct {
        const char* name;
        int mode;
    } kModes[] = {
        {"off", kDebugOff}, {"errors", kDebugErrors}, {"on", kDebugOn}, {"verbose", kDebugVerbose}};
    for (const auto& entry : kModes) {
        if (name == entry.name) {
            SetDebugMode(entry.mode);
            return;
        }
    }
}

void ZFWidgetContext::LogFormatted(ZFLogger::LogType type, const char* format, va_list args) {
    ZFString text;
    text.format_v(format, args);
    fLogger->Log(type, text);
}

void ZFWidgetContext::Log(const char* format, ...) {
    if (fLogger->fLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(ZFLogger::kMessage, format, args);
    va_end(args);
}

void ZFWidgetContext::LogError(const char* format, ...) {
    if (fLogger->fLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(ZFLogger::kError, format, args);
    va_end(args);
}

void ZFWidgetContext::LogDebug(const char* format, ...) {
    if (fLogger->fLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(ZFLogger::kDebug, format, args);
    va_end(args);
}

void ZFWidgetContext::LogMessage(const char* format, ...) {
    if (fLogger->fLevel != 2)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(ZFLogger::kMessage, format, args);
    va_end(args);
}

ZFString ZFWidgetContext::PrefixName() const {
    if (fWidget)
        return fWidget->GetWidgetName(false);
    return fWidgetName;
}

void ZFWidgetContext::LogSourceMessage(const ZFString& source, const ZFString& text) {
    if (fLogger->fLevel == 0)
        return;
    ZFString body;
    body.format("%s (%s)", source.c_str(), text.c_str());
    ZFString line;
    line.format("[%s] %s", PrefixName().c_str(), body.c_str());
    fLogger->Log(ZFLogger::kMessage, line);
}

void ZFWidgetContext::SourceMessage(const ZFString& source, const char* format, ...) {
    if (fLogger->fLevel == 0)
        return;
    ZFString text;
    va_list args;
    va_start(args, format);
    text.format_v(format, args);
    va_end(args);
    LogSourceMessage(source, text);
}

void ZFWidgetContext::LogLineError(const ZFString& file, int line, const ZFString& text) {
    if (fLogger->fLevel == 0)
        return;
    ZFString body;
    body.format("%s (%s: Line %d)", text.c_str(), file.c_str(), line);
    ZFString entry;
    entry.format("[%s] %s", PrefixName().c_str(), body.c_str());
    fLogger->Log(ZFLogger::kError, entry);
}

void ZFWidgetContext::LineError(const ZFString& file, int line, const char* format, ...) {
    if (fLogger->fLevel == 0)
        return;
    ZFString text;
    va_list args;
    va_start(args, format);
    text.format_v(format, args);
    va_end(args);
    LogLineError(file, line, text);
}

bool ZFWidgetContext::CheckObjectName(const ZFString& name, const ZFString& file, int line,
                                      bool checkDuplicates) {
    if (!ZepIsValidObjectName(name)) {
        LineError(file, line,
                  "Error: '%s' is not a valid name for an object.  Names must start with a letter "
                  "and only letters, numbers and underscores are allowed",
                  name.c_str());
        return false;
    }
    ZFString error;
    if (checkDuplicates && IsNameTaken(name, error)) {
        LineError(file, line, "Error: %s", error.c_str());
        return false;
    }
    return true;
}
