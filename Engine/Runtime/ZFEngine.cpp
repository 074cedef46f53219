#include "ZFEngine.h"

#include "ZFFileUtils.h"
#include "ZFLoginSession.h"
#include "ZFWidgetContext.h"
#include "ZFWidgetCookieJar.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepScreenWatcher.h"
#include "ZepSupport.h"
#include "ZepSystemInfo.h"
#include "ZepUtils.h"

#include <glib.h>
#include <sys/prctl.h>

#include <atomic>
#include <mutex>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

std::atomic<ZFEngine*> sEngine{nullptr};
ZFWidgetContext* sCurrentContext = nullptr;

const char kLastEngineKey[] = "zephyrantineLastEngine";
const char kWidgetDomainPrefix[] = "Pelmo Tessellar/";

// The number of "%s" conversions of a format; -1 when it holds any other
// conversion ("%%" aside).
int CountStringConversions(const ZFString& format) {
    int count = 0;
    for (const char* p = format.c_str(); *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == 's')
            ++count;
        else if (*p != '%')
            return -1;
    }
    return count;
}

// The translated format of the key when it takes exactly one text; otherwise
// the English sentence, so that a table never decides what gets formatted.
ZFString OneTextFormat(const char* key, const char* english) {
    ZFString format = ZepGetLocalizedString(key);
    return CountStringConversions(format) == 1 ? format : ZFString(english);
}

void DefaultShowWidgetOpenError(const ZFString& path, const ZFString& detail,
                                const ZFString& operation, const ZFString& error) {
    ZFString message;
    message.format(OneTextFormat("Could not open Widget %s.", "Could not open Widget %s.").c_str(),
                   path.c_str());
    message += ZFString(" ");
    message += detail.empty()
                   ? ZepGetLocalizedString("It either isn't a Widget or you don't have access to "
                                           "that file.")
                   : detail;
    if (!operation.empty() || !error.empty()) {
        message += ZFString(" (");
        message += operation;
        message += ZFString(": ");
        message += error;
        message += ZFString(")");
    }
    std::fprintf(stderr, "%s\n", message.c_str());
}

int DefaultShowAlert(const ZFString& title, const ZFString& message, const ZFString&,
                     const ZFString&, const ZFString&) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    return 1;
}

void DefaultTerminate() {
    std::exit(EXIT_SUCCESS);
}

void DefaultSetProcessName(const ZFString& name) {
    // The kernel keeps the first 15 bytes.
    prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
}

// The widget's own script runtime and preference store, then the context's
// start: the description builds the windows and runs the scripts.
ZFWidgetStartResult DefaultStart(ZFWidgetContext* context) {
    if (ZFEngine* engine = ZFEngine::Get(); engine->GetWidgetPrefs())
        context->SetPreferences(engine->GetWidgetPrefs());
    if (!context->MakeScriptRuntime())
        return ZFWidgetStartResult::kNoScriptRuntime;
    return context->Start();
}

void DefaultUnload(ZFWidgetContext* context) {
    context->Unload();
}

ZepEngineShell sShell = {&DefaultShowWidgetOpenError, &DefaultShowAlert, &DefaultTerminate,
                         &DefaultSetProcessName, nullptr};
ZepEngineMessages sMessages = {nullptr, nullptr, nullptr};
ZepContextLifeCycle sLifeCycle = {&DefaultStart, &DefaultUnload, nullptr};
ZFEngine::VisibilityReporter sVisibilityReporter = nullptr;
ZepDebugConsoleShell sConsoleShell = {nullptr, nullptr};
ZFEngine::VitalityReporter sVitalityReporter = nullptr;

gboolean RunDelayedActions(gpointer) {
    if (ZFEngine* engine = sEngine.load())
        engine->DoDelayedActions();
    return G_SOURCE_REMOVE;
}

// An action that replaces or deletes a widget context must not run while a
// handler of that context waits in a loop of its own (a script's sleep(), a
// modal panel): the main loop runs its sources at depth 1, so anything deeper
// means such a handler is still on the stack. The action is posted again a
// little later; true when it was put off.
bool PutOffWhileNested(const ZRK::SmartPtr<ZFAction>& action) {
    if (g_main_depth() <= 1)
        return false;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 100,
        [](gpointer held) -> gboolean {
            if (ZFEngine* engine = sEngine.load())
                engine->PostAction(*static_cast<ZRK::SmartPtr<ZFAction>*>(held));
            return G_SOURCE_REMOVE;
        },
        new ZRK::SmartPtr<ZFAction>(action),
        [](gpointer held) { delete static_cast<ZRK::SmartPtr<ZFAction>*>(held); });
    return true;
}

// Runs another action once no handler waits in a nested loop.
class UnnestedAction : public ZFAction {
public:
    explicit UnnestedAction(const ZRK::SmartPtr<ZFAction>& action) : fAction(action) {}
    void Run() override {
        if (!PutOffWhileNested(ZRK::SmartPtr<ZFAction>::make_ref(this)))
            fAction->Run();
    }

private:
    ZRK::SmartPtr<ZFAction> fAction;
};

} // namespace

ZFWidgetContext* ZepGetCurrentWidgetContext() {
    return sCurrentContext;
}

// ---- actions

ZRK::SmartPtr<ZFAction> ZFHookAction::Make(Function function, void* context) {
    return ZRK::SmartPtr<ZFAction>(new ZFHookAction(function, context));
}

void ZFHookAction::Run() {
    if (fFunction)
        fFunction(fContext);
}

ZRK::SmartPtr<ZFAction> ZFReloadAction::Make(ZFWidgetContext* context) {
    return ZRK::SmartPtr<ZFAction>(new ZFReloadAction(context));
}

void ZFReloadAction::Run() {
    if (PutOffWhileNested(ZRK::SmartPtr<ZFAction>::make_ref(this)))
        return;
    // The context may have been unloaded between the post and this turn of
    // the loop: only a live one is reloaded.
    ZFEngine* engine = ZFEngine::Get();
    if (fContext && (fContext == sCurrentContext || fContext == engine->GetLoginContext()))
        fContext->Reload();
}

ZRK::SmartPtr<ZFAction> ZFCloseDockAction::Make() {
    return ZRK::SmartPtr<ZFAction>(new ZFCloseDockAction);
}

void ZFCloseDockAction::Run() {
    ZFEngine::CloseDock();
}

// ---- the engine

ZFEngine* ZFEngine::Get() {
    ZFEngine* engine = sEngine.load();
    if (!engine) {
        // Worker threads (web completions, the catalogue's jobs) may ask
        // first: only one of them makes the engine.
        static std::mutex creation;
        std::lock_guard<std::mutex> lock(creation);
        engine = sEngine.load();
        if (!engine) {
            engine = new ZFEngine();
            sEngine.store(engine);
        }
    }
    return engine;
}

ZFEngine* ZFEngine::Peek() {
    return sEngine.load();
}

void ZFEngine::Destroy() {
    ZFEngine* engine = sEngine.exchange(nullptr);
    if (engine && engine->fDebugConsole) {
        // The context may be gone already: nothing more is read from it.
        engine->fDebugConsole->Dispose();
        engine->fDebugConsole = nullptr;
        engine->fDebugContext = nullptr;
    }
    delete engine;
}

ZFEngine::ZFEngine() {
    GetPrefs()->GetBool("SoundsEnabled", fSoundsEnabled, true);
    GetPrefs()->GetBool("AutoWidgetUpdateEnabled", fAutoWidgetUpdateEnabled, true);
}

ZFEngine::~ZFEngine() = default;

void ZFEngine::SetShell(const ZepEngineShell& shell) {
    sShell.showWidgetOpenError =
        shell.showWidgetOpenError ? shell.showWidgetOpenError : &DefaultShowWidgetOpenError;
    sShell.showAlert = shell.showAlert ? shell.showAlert : &DefaultShowAlert;
    sShell.terminate = shell.terminate ? shell.terminate : &DefaultTerminate;
    sShell.setProcessName = shell.setProcessName ? shell.setProcessName : &DefaultSetProcessName;
    sShell.playAudioFile = shell.playAudioFile;
}

void ZFEngine::SetMessages(const ZepEngineMessages& messages) {
    sMessages = messages;
}

void ZFEngine::SetVisibilityReporter(VisibilityReporter reporter) {
    sVisibilityReporter = reporter;
}

void ZFEngine::SetVitalityReporter(VitalityReporter reporter) {
    sVitalityReporter = reporter;
}

void ZFEngine::OnWidgetContextEvent(ZFWidgetContext* context, int code, void* data) {
    auto* engine = static_cast<ZFEngine*>(data);
    // A context can outlive the engine object that loaded it: it then still
    // names the engine that is gone.
    if (!context || !engine || engine != sEngine.load())
        return;
    if (code == ZFWidgetContext::kEventVisibilityChanged) {
        if (engine->IsWidgetProcess() && sVisibilityReporter)
            sVisibilityReporter(context->IsVisible());
    } else if (code == ZFWidgetContext::kEventDebugModeChanged) {
        int mode = context->GetDebugMode();
        if (mode == ZFWidgetContext::kDebugOn || mode == ZFWidgetContext::kDebugVerbose)
            engine->OpenDebugWindow(context);
        else
            engine->ReleaseDebugConsole();
    }
}

// ---- the debug console

namespace {

// The store of the widget's own preference domain: the context's when it has
// one, so that the two never write the same keys apart.
ZRK::SmartPtr<ZFPrefs> ConsolePrefs(ZFWidgetContext* context) {
    if (context->GetPreferences())
        return context->GetPreferences();
    if (context->GetName().empty())
        return nullptr;
    return ZFPrefs::Make(ZFString(kWidgetDomainPrefix) + context->GetName());
}

ZFString CurrentDateText() {
    GDateTime* now = g_date_time_new_now_local();
    gchar* text = g_date_time_format(now, "%Y-%m-%d %H:%M:%S %z");
    ZFString result(text ? text : "");
    g_free(text);
    g_date_time_unref(now);
    return result;
}

} // namespace

void ZFEngine::SetDebugConsoleShell(const ZepDebugConsoleShell& shell) {
    sConsoleShell = shell;
}

void ZFEngine::OpenDebugWindow(ZFWidgetContext* context) {
    if (fDebugConsole || !context || !sConsoleShell.make)
        return;
    ZepDebugConsole* console = sConsoleShell.make(context);
    if (!console)
        return;
    fDebugConsole = console;
    fDebugContext = context;

    ZRK::SmartPtr<ZFPrefs> prefs = ConsolePrefs(context);
    ZFString frame;
    if (prefs) {
        prefs->Synchronize();
        prefs->GetString(ZFString("debugWindowFrame"), frame, ZFString());
    }
    ZFString name =
        context->GetWidget() ? context->GetWidget()->GetWidgetName(false) : context->GetName();
    // The title is text substitution: a widget's name is never a format.
    std::string title = ZepGetLocalizedString(ZFString("Zephyrantine: %@")).c_str();
    size_t at = title.find("%@");
    if (at == std::string::npos) {
        title = "Zephyrantine: %@";
        at = title.find("%@");
    }
    title.replace(at, 2, name.c_str());

    if (frame.empty() || context->DontRememberWindowPosition() ||
        !console->SetFrameFromString(frame))
        console->PlaceAtTopLeft(10);
    console->SetTitle(ZFString(title.c_str()));
    // A console opened after the preferences were read gets its commands now;
    // one opened while the widget loads gets them with the preferences.
    if (context->IsStarted() && prefs) {
        std::vector<ZFString> history;
        prefs->GetStringArray(ZFString("DebugHistory"), history);
        console->SetHistory(&history);
    }
    context->GetLogger()->SetLogReporter(&ZFEngine::ReportLogLine, nullptr);
    ZFString info = sConsoleShell.infoString ? sConsoleShell.infoString() : ZFString("Tessellar");
    context->Log(ZFWidgetContext::LogKind::kMessage, "%s on %s\n", info.c_str(),
                 CurrentDateText().c_str());
    if (context->GetWidget()) {
        ZFString version = context->GetWidget()->GetVersion();
        if (!version.empty())
            context->Log(ZFWidgetContext::LogKind::kMessage, "%s %s\n", name.c_str(),
                         version.c_str());
    }
    console->ShowWindow();
}

void ZFEngine::ReleaseDebugConsole() {
    ZepDebugConsole* console = fDebugConsole;
    ZFWidgetContext* context = fDebugContext;
    if (!console)
        return;
    fDebugConsole = nullptr;
    fDebugContext = nullptr;
    if (context) {
        if (ZRK::SmartPtr<ZFPrefs> prefs = ConsolePrefs(context)) {
            prefs->SetStringArray(ZFString("DebugHistory"), console->GetHistory());
            ZFString frame = console->GetFrameString();
            if (!frame.empty())
                prefs->SetString(ZFString("debugWindowFrame"), frame);
            prefs->Synchronize();
        }
    }
    console->Dispose();
}

void ZFEngine::ReportLogLine(ZFLogger::LogType type, const ZFString& text, void*) {
    ZFEngine* engine = sEngine.load();
    ZepDebugConsole* console = engine ? engine->fDebugConsole : nullptr;
    if (!console)
        return;
    if (type == ZFLogger::kError)
        console->LogError(text);
    else if (type == ZFLogger::kDebug)
        console->LogDebug(text);
    else
        console->LogMessage(text);
}

void ZFEngine::SetWidgetVitality(const ZFString& vitality, const ZFString& transition) {
    if (sVitalityReporter)
        sVitalityReporter(vitality, transition);
}

void ZFEngine::SetContextLifeCycle(const ZepContextLifeCycle& lifeCycle) {
    sLifeCycle.start = lifeCycle.start ? lifeCycle.start : &DefaultStart;
    sLifeCycle.unload = lifeCycle.unload ? lifeCycle.unload : &DefaultUnload;
    sLifeCycle.fireEvent = lifeCycle.fireEvent;
}

ZRK::SmartPtr<ZFPrefs> ZFEngine::GetPrefs() {
    if (!fPrefs)
        fPrefs = ZFPrefs::Make(fPrefsDomain);
    return fPrefs;
}

void ZFEngine::SetSoundsEnabled(bool enabled) {
    if (enabled == fSoundsEnabled)
        return;
    fSoundsEnabled = enabled;
    GetPrefs()->SetBool("SoundsEnabled", enabled);
}

void ZFEngine::SetAutoWidgetUpdateEnabled(bool enabled) {
    if (enabled == fAutoWidgetUpdateEnabled)
        return;
    fAutoWidgetUpdateEnabled = enabled;
    GetPrefs()->SetBool("AutoWidgetUpdateEnabled", enabled);
}

void ZFEngine::PlayDockSound(const ZFString& name) {
    if (!fSoundsEnabled || !sShell.playAudioFile)
        return;
    ZFPath sound =
        ZepGetApplicationResourcesDirectory() / ZFPath("Dock") / ZFPath("Sounds") / ZFPath(name);
    // A sound that cannot be played is no reason to bother anybody.
    (void)sShell.playAudioFile(sound.native_string());
}

void ZFEngine::OnDockEvent(int state) {
    if (state != 0 && state != 1)
        return;
    fDockOpen = state == 0;
    if (sCurrentContext && sLifeCycle.fireEvent)
        sLifeCycle.fireEvent(sCurrentContext,
                             ZFString(fDockOpen ? "onDockOpened" : "onDockClosed"));
}

bool ZFEngine::HandlePortMessage(int32_t id, const std::vector<uint8_t>& data) {
    if (id != 1 || data.size() != 8)
        return false;
    uint32_t state = 0;
    memcpy(&state, data.data(), sizeof state);
    OnDockEvent(int(state));
    return true;
}

ZFCookieJar* ZFEngine::GetCookieJar(bool create) {
    if (!fCookieJar && create) {
        auto jar = std::make_unique<ZFWidgetCookieJar>(nullptr);
        jar->Load();
        fCookieJar = std::move(jar);
    }
    return fCookieJar.get();
}

void ZFEngine::RefreshCookies() {
    ZFCookieJar* jar = nullptr;
    if (fIsWidgetProcess)
        jar = sCurrentContext ? sCurrentContext->GetCookieJar(true) : nullptr;
    else
        jar = fCookieJar.get();
    if (auto* widgetJar = dynamic_cast<ZFWidgetCookieJar*>(jar))
        widgetJar->Load();
    else if (jar)
        ZFWidgetCookieJar::LoadStoredCookies(*jar);
}

void ZFEngine::NotifyRefreshCookies() {
    if (sMessages.notifyRefreshCookies)
        sMessages.notifyRefreshCookies();
}

void ZFEngine::SendBCookie(const ZFString& cookie) {
    if (sMessages.setBCookie)
        sMessages.setBCookie(cookie);
}

void ZFEngine::CloseDock() {
    if (sMessages.closeDock)
        sMessages.closeDock();
}

// ---- account login

ZFLoginSession* ZFEngine::GetLoginSession() {
    if (!fLoginSession) {
        fLoginSession = std::make_unique<ZFLoginSession>(nullptr, GetCookieJar(true));
        ZFString name;
        if (GetPrefs()->GetScrambledString(ZFString("PLID"), name))
            fLoginSession->SetLoginName(name);
    }
    return fLoginSession.get();
}

void ZFEngine::HandleLoginChanged() {
    if (fIsWidgetProcess) {
        if (sCurrentContext)
            sCurrentContext->GetLoginSession()->OnLoginChanged();
        return;
    }
    GetLoginSession()->OnLoginChanged();
}

void ZFEngine::SignIn() {
    // The login widget runs in the engine process only.
    if (fIsWidgetProcess)
        return;
    ZFLoginSession* session = GetLoginSession();
    if (session->IsSignedIn())
        session->SignOut();
    if (ZepGetSupportString(ZFString("locale")) == "JP")
        session->SetLoginDB(ZFString("JP"));
    OpenVelloquin();
}

void ZFEngine::OpenVelloquin() {
    if (fIsWidgetProcess)
        return;
    if (fLoginContext) {
        fLoginContext->HandleActivation();
        return;
    }
    if (fOpeningLoginWidget)
        return;
    ZFPath path = ZepGetApplicationResourcesDirectory() / ZFPath("Velloquin.widget");
    // The login widget must carry the maker's signature, so no build ships
    // one of its own: without the package there is nothing to open.
    if (!ZFFileUtils::Exists(path)) {
        ZepLog("The login widget is not installed (%s); nothing to sign in with",
               path.native_string().c_str());
        return;
    }
    fOpeningLoginWidget = true;
    GetPrefs()->SetBool("AutoLogin", false);
    fLoginContext = LoadWidget(ZFWidget::Make(path.native_string()), false, true);
    if (fLoginContext)
        fLoginContext->SetLoginWidget(true);
    fOpeningLoginWidget = false;
}

void ZFEngine::CloseVelloquin() {
    if (fLoginContext) {
        if (sCurrentContext == fLoginContext)
            sCurrentContext = nullptr;
        delete fLoginContext;
    }
    fLoginContext = nullptr;
}

void ZFEngine::AddListener(ListenerCallback callback, void* context) {
    fListeners.emplace_back(callback, context);
}

void ZFEngine::RemoveListener(ListenerCallback callback, void* context) {
    for (auto it = fListeners.begin(); it != fListeners.end(); ++it) {
        if (it->first == callback && it->second == context) {
            fListeners.erase(it);
            return;
        }
    }
}

void ZFEngine::NotifyListeners(uint32_t event, const ZRK::SmartPtr<ZFWidget>& widget) {
    for (const auto& [callback, context] : fListeners) {
        ZRK::SmartPtr<ZFWidget> copy = widget;
        callback(event, &copy, context);
    }
}

void ZFEngine::SetFirstRunCallout(int kind, const ZFString& name) {
    fFirstRunCalloutKind = kind;
    fFirstRunCalloutName = name;
}

bool ZFEngine::GetFirstRunCallout(int& kind, ZFString& name) const {
    if (fFirstRunCalloutKind == 0)
        return false;
    kind = fFirstRunCalloutKind;
    name = fFirstRunCalloutName;
    return true;
}

void ZFEngine::PostAction(const ZRK::SmartPtr<ZFAction>& action) {
    {
        std::lock_guard<std::mutex> lock(fActionLock);
        fActions.push_back(action);
    }
    // One request per post; a request that finds the queue empty does nothing.
    // A source of its own (rather than an invocation) so that an action posted
    // by a running action waits for the next turn of the loop.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &RunDelayedActions, nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void ZFEngine::DoDelayedActions() {
    std::vector<ZRK::SmartPtr<ZFAction>> batch;
    {
        std::lock_guard<std::mutex> lock(fActionLock);
        batch.swap(fActions);
    }
    // One failing action must not cost the others their turn: they were
    // posted by unrelated code that expects them to run.
    for (const ZRK::SmartPtr<ZFAction>& action : batch) {
        try {
            action->Run();
        } catch (const std::exception& e) {
            ZepLog("Delayed action failed: %s", e.what());
        } catch (...) {
            ZepLog("Delayed action failed with an unknown exception");
        }
    }
}

// ---- loading the widget of the process

ZFWidgetContext* ZFEngine::LoadWidget(const ZRK::SmartPtr<ZFWidget>& widget, bool debug,
                                      bool isLoginWidget) {
    if (!widget)
        return nullptr;
    ZFString path = widget->GetWidgetPath().native_string();

    int result = widget->Open();
    if (result != ZFWidgetFile::kOpenOK) {
        ZFString error;
        switch (result) {
        case ZFWidgetFile::kOpenNotFound:
            error = ZepGetLocalizedString("Path is invalid");
            break;
        case ZFWidgetFile::kOpenNoDescription:
            error = ZepGetLocalizedString("Unable to locate .zep file");
            break;
        case ZFWidgetFile::kOpenBadArchive:
            error = ZepGetLocalizedString("Error unzipping widget");
            break;
        case ZFWidgetFile::kOpenEmptyArchive:
            error = ZepGetLocalizedString("no_widget_in_zip");
            break;
        default:
            error = ZFString("Unknown error");
            break;
        }
        sShell.showWidgetOpenError(path, ZFString(), ZFString("OpenWidget"), error);
        return nullptr;
    }

    ZFPath zepFile = widget->GetZepFilePath();
    ZFPath zepFolder = zepFile.native_string().empty() ? ZFPath() : zepFile.branch_path();
    if (!zepFolder.native_string().empty())
        ZFFileUtils::SetCurrentDirectory(zepFolder);

    sShell.setProcessName(widget->GetWidgetName(true));

    bool signedByMaker = widget->IsPelmoSigned();
    if (isLoginWidget && !signedByMaker) {
        sShell.showAlert(ZepGetLocalizedString("security_alert_title"),
                         ZepGetLocalizedString("login_window_modified"),
                         ZepGetLocalizedString("Exit"), ZFString(), ZFString());
        sShell.terminate();
        return nullptr;
    }

    auto* context = new ZFWidgetContext(widget, debug);
    sCurrentContext = context;
    // Set before the start: a widget that hides itself while loading is
    // reported like any other change.
    context->SetEventCallback(&ZFEngine::OnWidgetContextEvent, this);
    fWidgetPelmoSigned = signedByMaker;
    // The program is named after the package file.
    if (context->GetName().empty())
        context->SetName(widget->GetWidgetPath().leaf());
    // Files the widget extracts from its package, and its scripts' own
    // files, go to a folder named after the program, as its preferences are:
    // two packages that give the same display name keep apart.
    context->SetDataFolder(ZepPlatform::GetWidgetDataFolder(context->GetName()));

    fWidgetPrefs = ZFPrefs::Make(ZFString(kWidgetDomainPrefix) + context->GetName());
    // The context reads its fields and window settings from this store and
    // writes them back when it unloads.
    context->SetPreferences(fWidgetPrefs);
    ZFString current = ZepGetCurrentVersion();
    ZFString last;
    fWidgetPrefs->GetString(kLastEngineKey, last, ZFString());
    if (last != current) {
        if (last.empty() || ZepCompareVersionNumbers(last, "4.0") < 0)
            ZepMigrateWindowLevelPrefs(*fWidgetPrefs);
        fWidgetPrefs->SetString(kLastEngineKey, current);
        fWidgetPrefs->Synchronize();
    }

    // The login widget's scripts may use its natives from their first line.
    if (isLoginWidget && !fIsWidgetProcess)
        context->SetLoginWidget(true);

    if (!zepFolder.native_string().empty())
        ZFFileUtils::SetCurrentDirectory(zepFolder);

    ZFWidgetStartResult started = sLifeCycle.start(context);
    if (started != ZFWidgetStartResult::kStarted) {
        if (started == ZFWidgetStartResult::kNotLoaded) {
            ZFString message;
            message.format(OneTextFormat("widget_load_xml_error",
                                         "The description of the Widget %s could not be loaded.")
                               .c_str(),
                           widget->GetWidgetName(false).c_str());
            sShell.showAlert(ZepGetLocalizedString("product_name"), message,
                             ZepGetLocalizedString("Exit"), ZFString(), ZFString());
        }
        if (sCurrentContext == context)
            sCurrentContext = nullptr;
        delete context;
        fWidgetPrefs = nullptr;
        return nullptr;
    }
    if (!fScreenWatcher)
        fScreenWatcher = ZepScreenWatcher::Start(
            [](void*) {
                if (ZFEngine* engine = sEngine.load())
                    engine->HandleScreenParametersChanged();
            },
            nullptr);
    return context;
}

void ZFEngine::HandleScreenParametersChanged() {
    if (sCurrentContext)
        sCurrentContext->OnScreenChanged();
    if (fLoginContext && fLoginContext != sCurrentContext)
        fLoginContext->OnScreenChanged();
}

void ZFEngine::CloseWidgetOf(ZFWidgetContext* context) {
    if (!context || context != fLoginContext) {
        sShell.terminate();
        return;
    }
    // The script that asked is still running in that context, and may wait
    // in a nested loop after asking.
    PostAction(ZRK::SmartPtr<ZFAction>(new UnnestedAction(ZFHookAction::Make(
        [](void* closing) {
            ZFEngine* engine = ZFEngine::Get();
            if (engine->fLoginContext != closing)
                return;
            if (sCurrentContext == engine->fLoginContext)
                sCurrentContext = nullptr;
            delete engine->fLoginContext;
            engine->fLoginContext = nullptr;
        },
        context))));
}

void ZFEngine::HandleFocusNotification() {
    if (sCurrentContext)
        sCurrentContext->HandleActivation();
}

void ZFEngine::UnloadWidgetContexts() {
    if (fLoginContext) {
        if (sCurrentContext == fLoginContext)
            sCurrentContext = nullptr;
        delete fLoginContext;
        fLoginContext = nullptr;
    }
    if (sCurrentContext) {
        ZFWidgetContext* context = sCurrentContext;
        sLifeCycle.unload(context);
        sCurrentContext = nullptr;
        delete context;
    }
    fWidgetPrefs = nullptr;
}
