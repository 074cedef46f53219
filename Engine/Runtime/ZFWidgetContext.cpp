/*
 * Runs one widget from start to unload: Start makes sure of a script runtime and calls Load, which
 * reads the description, restores the hidden state, fires onLoad and then shows the windows and
 * resumes the timers. Unload takes this down in a fixed order, and Reload joins the two. SendEvent
 * tells the registered callback, while FireEvent runs the script's handler. Windows are shown or
 * hidden by comparing the widget-wide fVisible with each script window's own flag and the native
 * window's state; the changes end in FadeWindows, which holds the caller until the fades are done.
 */
#include "ZFWidgetContext.h"
#include "ZFWidgetContextHost.h"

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
#include "ZepHotKeys.h"
#include "ZepJSHotKey.h"
#include "ZepJSObject.h"
#include "ZepJSTimer.h"
#include "ZepLocalizedStrings.h"
#include "ZepMemoryBudget.h"
#include "ZepObjAboutBox.h"
#include "ZepObjectBuilder.h"
#include "ZepSupport.h"
#include "ZepPowerNotifications.h"
#include "ZepProgramAdapters.h"
#include "ZepTextValues.h"
#include "ZepUtils.h"
#include "ZepWidgetScriptRuntime.h"
#include "ZepWidgetSystemServices.h"
#include "ZepWindowPrefsStore.h"

namespace {

bool LoadElementScriptFile(ZFWidgetContext* context, const ZFString& path, const ZFString& charset,
                           ZFString& text) {
    // The context may be null and so may its widget; both count as a file that could not be read.
    ZRK::SmartPtr<ZFWidget> widget = context ? context->GetWidget() : nullptr;
    return widget && widget->LoadTextFile(path, charset, text);
}

void EvaluateElementScript(ZFWidgetContext* context, const ZFString& text, const ZFString& file,
                           int line) {
    if (ZepWidgetScripting* scripting = context ? context->GetScripting() : nullptr)
        scripting->EvaluateScript(text, file, line);
}

void StdTerminate() {
    std::exit(1);
}

constexpr int32_t kFadeMilliseconds = 350;

// The fades hold their target by reference; a window is not reference
// counted, so they reach it through this small counted handle.
class FadeTarget : public ZRK::Retainable {
public:
    // The handle does not own the window, so the window must outlive the fades; FadeWindows runs
    // them to their end before it returns.
    explicit FadeTarget(ZFWindow* window) : fWindow(window) {}
    void SetOpacity(int32_t opacity) { fWindow->SetOpacity(opacity); }

private:
    ZFWindow* fWindow;
};

ZFWidgetContext::TerminateHook sTerminateHook = &StdTerminate;

} // namespace

ZepJSWindow* ZFWidgetContext::ScriptWindow(const ZRK::SmartPtr<ZepProgramWindow>& window) {
    // Answers null for an empty pointer and for a window whose script object is missing or of
    // another type, so callers test the result and skip.
    return window ? dynamic_cast<ZepJSWindow*>(window->GetScriptObject()) : nullptr;
}

void ZFWidgetContext::InstallScriptElementHost() {
    // Replaces the host set by an earlier context. The two functions keep no state and get their
    // context with each call, so that context is served as before.
    ZepScriptElementHost host;
    host.loadScriptFile = &LoadElementScriptFile;
    host.evaluate = &EvaluateElementScript;
    ZepSetScriptElementHost(host);
}

ZFWidgetContext::ZFWidgetContext(const ZRK::SmartPtr<ZFWidget>& widget, bool debug)
    : fWidget(widget), fLogger(ZFLogger::Make()), fDebug(debug), fHost(new Host(*this)) {
    fLogger->fLevel = 0;
    InstallScriptElementHost();
    // SetContext asks this context for its logger, so fLogger has to exist by now; the initializer
    // list makes it.
    if (fWidget)
        fWidget->SetContext(this);
    TakeHotKeys();
}

ZFWidgetContext::~ZFWidgetContext() {
    // Returns at once when the context is not started, so the steps below release the session, the
    // runtime, the pending windows and the timers themselves.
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
    ForgetRememberedPrefs();
    ReleaseHotKeys();
}

bool ZFWidgetContext::MakeScriptRuntime() {
    // A repeated call keeps the existing runtime and makes it the current one again.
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
    // Outlasts Unload, which destroys the runtime, so that Start knows it has to make a new one.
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
    // Set before the events go out, so handlers see the new state and a nested call with the same
    // value returns at once.
    fVisible = visible;
    SendEvent(kEventVisibilityChanged);
    FireEvent(ZFString("onVisibilityChanged"));
    // Works both ways: with fVisible now false it fades the windows out.
    ShowWindows();
    // Stored inverted, as Load reads it: showing the widget writes false.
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
        // Activation brings the main window back even when its script flag says hidden; the other
        // windows are raised only if they are already on screen.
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
    // False is also the answer when there is no widget object or it has no script object;
    // RunOnLoad takes that as a failed load.
    ZepJSObject* object = widget ? widget->GetScriptObject() : nullptr;
    return object && ZepJSObject::RunHandler(object, name, false);
}

bool ZFWidgetContext::DispatchEventRecord(const ZFString& name, const ZFEvent& event) {
    // The event is copied, so the caller's record need not last. The copy stays current after the
    // handler until another event replaces it.
    SetCurrentEvent(ZRK::SmartPtr<ZFEvent>(new ZFEvent(event)));
    return FireEvent(name);
}

void ZFWidgetContext::SetCurrentEvent(const ZRK::SmartPtr<ZFEvent>& event) {
    fCurrentEvent = event;
}

void ZFWidgetContext::SetTimerRunning(bool on) {
    // A new timer takes the place of the old one, so calling this while it runs restarts it with
    // the present interval; an interval of 0 or less stops it. The timer carries `this` as a plain
    // pointer and therefore has to be dropped before the context goes.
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
    // Unlike OnTimer, this sets no event of its own, so the one set last stays current during the
    // handler.
    self->FireEvent(ZFString("onIdle"));
    self->RefreshAfterEvent();
}

void ZFWidgetContext::RefreshAfterEvent() {
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    GetWindows(windows);
    for (const auto& window : windows) {
        ZepJSWindow* script = ScriptWindow(window);
        // Picks the windows that the script wants visible but whose native window is not.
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
    // Taken once, before any handler runs; the smart pointers hold the program windows until both
    // loops over them are done.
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
        // Remembers whether the reveal has to be undone. A hidden widget sets this to true, is
        // shown now and hidden again at the end; a visible one sets it to false and is left as it
        // is.
        fHiddenBeforeReveal = !fVisible;
        if (!fVisible)
            SetVisible(true);
    } else {
        if (fHiddenBeforeReveal)
            SetVisible(false);
        // The reverse of the activation: the windows are hidden while still in heads-up mode, and
        // the script hears of the end last.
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

ZFWidgetStartResult ZFWidgetContext::Start() {
    // Starting twice is no error: the running widget is left alone and no second load takes place.
    if (fStarted)
        return ZFWidgetStartResult::kStarted;
    // A context that made its own script runtime makes it again after Unload.
    if (!fScripting && fMakesScriptRuntime && !MakeScriptRuntime())
        return ZFWidgetStartResult::kNoScriptRuntime;
    if (!fScripting) {
        ZFWidget::ShowAlert(ZepGetLocalizedString(ZFString("product_name")),
                            ZFString("Unable to start Javascript!"));
        return ZFWidgetStartResult::kNoScriptRuntime;
    }
    ZFWidgetStartResult result = Load();
    if (result != ZFWidgetStartResult::kStarted)
        return result;
    // Set after a successful Load only. Until fStarted is true, Unload and Reload return without
    // doing anything.
    fAutoUpdates = true;
    fStarted = true;
    SendEvent(kEventStarted);
    return ZFWidgetStartResult::kStarted;
}

ZFWidgetStartResult ZFWidgetContext::Load() {
    // Taken outside the try block because the handlers below name it in the log.
    const ZFString path = fWidget ? fWidget->GetWidgetPath().native_string() : ZFString();
    try {
        // The engine's builders, unless others were installed.
        if (!ZepGetDescriptionBuilders())
            ZepSetDescriptionBuilders(ZepGetObjectBuilders());
        if (!fWidget || !fWidget->Load(this, fDebug))
            return ZFWidgetStartResult::kNotLoaded;
        LoadPrefs();
        bool hidden = false;
        // Applied before the windows are first shown, so a widget saved as hidden does not appear
        // briefly. If this changes fVisible, the script gets onVisibilityChanged ahead of onLoad.
        if (fPrefs && fPrefs->GetBool(ZFString("zephyrantineHidden"), hidden, false) && hidden)
            SetVisible(false);
        if (fDebugMode == kDebugOn || fDebugMode == kDebugVerbose)
            Log(LogKind::kMessage, "Loaded Widget '%s' from %s",
                fWidget->GetWidgetName(false).c_str(), path.c_str());
        // While fAutoUpdates is off, this closes pending windows and attaches waiting views but
        // returns before drawing, so onLoad finds the views in their windows.
        UpdateNow(false);
        // A failed onLoad still counts as started, so that a later Unload cleans up, but the
        // windows are not shown here and the timers are not resumed. This point is reached in a
        // debug mode, or when the terminate hook returns.
        if (!RunOnLoad())
            return ZFWidgetStartResult::kStarted;
        ShowWindows();
        SetRunning(true);
        ResumeTimers();
        // Registers just for widgets that have a handler for it; Unload unregisters in either
        // case.
        if (FindEventHandler(nullptr, ZFString("onWakeFromSleep")))
            RegisterForSystemPowerNotifications();
        return ZFWidgetStartResult::kStarted;
    } catch (const ZFString::InvalidEncoding&) {
        ZFString message = ZepGetLocalizedString(ZFString("Invalid string encoding encountered."));
        Log(LogKind::kError, "%s: %s", path.c_str(), message.c_str());
        ZFWidget::ShowAlert(ZepGetLocalizedString(ZFString("Zephyrantine Error")), message);
    } catch (...) {
        // Whatever else the load throws ends here, so Start answers kLoadThrew instead of letting
        // the exception out.
        ZFString message =
            ZepGetLocalizedString(ZFString("Unknown exception encountered during onLoad."));
        Log(LogKind::kError, "%s: %s", path.c_str(), message.c_str());
        ZFWidget::ShowAlert(ZepGetLocalizedString(ZFString("Zephyrantine Error")), message);
    }
    return ZFWidgetStartResult::kLoadThrew;
}

bool ZFWidgetContext::RunOnLoad() {
    if (FireEvent(ZFString("onLoad")))
        return true;
    if (fDebugMode == kDebugOff) {
        // The translated text is no format: only its "%s" is replaced.
        ZFString name = fWidget ? fWidget->GetWidgetName(false) : fWidgetName;
        std::string text =
            ZepGetLocalizedString(ZFString("%s was unable to load itself successfully.")).c_str();
        // With the name "Clock" the text becomes "Clock was unable to load itself successfully.";
        // a "%" in a name stays as it is. A translation without "%s" is shown unchanged.
        if (size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, name.c_str());
        ZFWidget::ShowAlert(ZepGetLocalizedString(ZFString("Zephyrantine")),
                            ZFString(text.c_str()));
        // An installed hook may return, unlike the default, which exits the process; the caller
        // then gets false.
        sTerminateHook();
    } else {
        Log(LogKind::kError, "onLoad() failed. Most likely an exception was encountered.");
    }
    return false;
}

void ZFWidgetContext::HandleScriptOutOfMemory(bool canGoOn) {
    // Holds after the final failure only: as long as the widget can go on, each call is logged.
    if (fEndedOutOfMemory)
        return;
    ZFString name = fWidget ? fWidget->GetWidgetName(false) : fWidgetName;
    // Logged whatever the debug mode: a widget that fails so is otherwise
    // silent.
    ZFString line;
    line.format("[%s] Error: out of memory: the scripts of the widget used all the memory it "
                "may use%s",
                name.c_str(), canGoOn ? "" : "; the widget is closed");
    fLogger->Log(ZFLogger::kError, line);
    ZepLog("%s", line.c_str());
    if (canGoOn)
        return;
    // Set before the alert, so that another failure reported while it is up returns at the first
    // test.
    fEndedOutOfMemory = true;
    // The translated text is no format: only its "%s" is replaced.
    std::string text =
        ZepGetLocalizedString(ZFString("%s ran out of memory and was closed.")).c_str();
    if (size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, name.c_str());
    // Its timers would only fail the same way while the alert is up.
    SetTimerRunning(false);
    // The budget is spent: the alert and the end need a little room.
    ZepMemoryBudget::ReleaseReserve();
    (void)RunAlert(ZepGetLocalizedString(ZFString("Zephyrantine")), ZFString(text.c_str()),
                   ZepGetLocalizedString(ZFString("OK")), ZFString(), ZFString());
    sTerminateHook();
}

ZFWidgetStartResult ZFWidgetContext::Reload() {
    if (!fStarted)
        return ZFWidgetStartResult::kNeverStarted;
    Unload();
    // Unload closed the package and ZFWidget::Load refuses a closed one, so it is opened again
    // here. The result of Open can be ignored: if it fails, Start reports kNotLoaded. Flushing the
    // metadata makes the reload read it anew.
    if (fWidget) {
        fWidget->FlushMetadata();
        (void)fWidget->Open();
    }
    return Start();
}

void ZFWidgetContext::UpdateNow(bool force) {
    ZFWindow::ClosePendingWindows();
    AttachUnattachedViews();
    // The two steps above run in any case; `force` is for drawing and showing while automatic
    // updates are off.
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
        // A hidden widget fades out whatever is on screen but leaves the script flags alone. They
        // then tell, once the widget is visible again, which windows to bring back: those with the
        // flag set, not yet on screen and able to show.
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
        // Goes by the script flag and leaves fVisible and the stored preference unchanged, so a
        // widget that was visible before a Reload is shown again after it.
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
        // Read before anything changes it, as it is the end of a fade-in and the value to restore
        // after a fade-out. A window at 200 shows by going from 0 to 200 within 350 ms, and hides
        // by going from 200 to 0, leaving the screen and being set back to 200.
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
    // Captures nothing, so it converts to a plain function pointer; the window list travels
    // through the void pointer instead and has to live until RunUntilDone returns.
    auto display = [](void* list) {
        for (ZFWindow* native : *static_cast<std::vector<ZFWindow*>*>(list))
            native->DisplayNow();
    };
    display(&natives);
    // All windows of the list fade together in one run. The window pointers are plain, so the
    // callers keep their lists of program windows alive across this call.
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
    // Keeps an UpdateNow without force from drawing or showing windows while the widget is being
    // taken down.
    fAutoUpdates = false;
    CloseAboutBox();
    FireEvent(ZFString("onUnload"));
    // A handler that set "onTimer" or "onIdle" started its timer again.
    fWidgetTimer = nullptr;
    fIdleTimer = nullptr;
    // Comes after onUnload, so preferences set by that handler are saved too.
    SavePrefs();
    fLoginSession.reset();
    // Needs the program's windows, so it has to run before Clear.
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
        // The plain pointer is cleared before its runtime is destroyed, so nothing reaches the
        // runtime through it meanwhile. A runtime that this context does not own stays set for the
        // next Start.
        if (fScripting == fOwnedScripting.get())
            fScripting = nullptr;
        fOwnedScripting.reset();
    }
    ZFWindow::ClosePendingWindows();
    fStarted = false;
    // Sent last, with fStarted already false, so a callback that asks for a new Start gets a real
    // load.
    SendEvent(kEventUnloaded);
}

ZFLoginSession* ZFWidgetContext::GetLoginSession() {
    // Made on first use, and the jar with it. Unload drops the session but keeps the jar, so its
    // cookies are still there after a reload.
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
        // Kept only once Load has returned; had it thrown, the next call would begin with a new
        // jar. Without `create`, the answer is null until a jar exists.
        fCookieJar = std::move(jar);
    }
    return fCookieJar.get();
}

void ZFWidgetContext::LoadStrings() {
    if (fStringsLoaded)
        return;
    // Set before the attempt, so a widget without strings is looked up once and not with each
    // call.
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
    // A key without a translation is answered with itself, so callers always have a text to show.
    return it == fStrings.end() ? key : it->second;
}

void ZFWidgetContext::SetEventCallback(EventCallback callback, void* refcon) {
    // The refcon is handed back unchanged with each event; a null callback turns the events off.
    fEventCallback = callback;
    fEventRefcon = refcon;
}
