// The engine's and the widget processes' message senders over the session
// bus, and the engine's scripting commands (open, close and tell a widget) as
// D-Bus methods on the engine's bus name. What opening, closing and finding a
// widget mean belongs to the engine: it hands those operations in.
#pragma once

#include "ZepNotifications.h"
#include "ZFString.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kZepEngineBusName = "org.tessellar.Engine";
inline constexpr const char* kZepEngineObjectPath = "/org/tessellar/Engine";
inline constexpr const char* kZepEngineInterface = "org.tessellar.Engine";

// The notifications' names.
inline constexpr const char* kZepNoteHeadsUp = "9kZC1";
inline constexpr const char* kZepNoteClose = "9kZC2";
inline constexpr const char* kZepNoteFocus = "9kZC3";
inline constexpr const char* kZepNoteShowPrefs = "9kZC4";
inline constexpr const char* kZepNoteGearMenuPos = "9kZC7";
inline constexpr const char* kZepNoteTellWidget = "9kZC8";
inline constexpr const char* kZepNoteLoginChanged = "9kZC9";
inline constexpr const char* kZepNoteRefreshCookies = "9kZCA";
inline constexpr const char* kZepNoteReload = "9kZCB";
inline constexpr const char* kZepNoteSetVisibility = "9kZCC";
inline constexpr const char* kZepNoteAlertShowing = "9kZW1";
inline constexpr const char* kZepNoteAlertNotShowing = "9kZW2";
inline constexpr const char* kZepNoteLoginRequest = "9kZW3";
inline constexpr const char* kZepNoteLogoutRequest = "9kZW4";
inline constexpr const char* kZepNoteSetBCookie = "9kZW5";
inline constexpr const char* kZepNoteSetVitality = "9kZW7";
inline constexpr const char* kZepNoteVisibilityChanged = "9kZW8";

// The senders of one process. The bus is borrowed; null posts nothing.
class ZepAppMessenger {
public:
    explicit ZepAppMessenger(GDBusConnection* bus) : fBus(bus) {}
    // The engine's connection (its unique name), which alone hears what only
    // the engine may know.
    void SetEngineName(const std::string& name) { fEngineName = name; }

    bool SendToChild(const std::string& name, int32_t processID, bool immediate = true);
    bool SetAlertShowing(bool showing);
    // The login state travels through the shared preferences: the token is
    // always sent empty.
    bool NotifyLoginChanged();
    bool NotifyRefreshCookies();
    // The cookie is a login credential: it goes to the engine's connection
    // only, never to every listener of the bus; false without an engine.
    bool SetBCookie(const std::string& cookie);
    bool RequestLogin(const std::string& widgetPath, const std::string& loginDB);
    bool RequestLogout(const std::string& widgetPath);
    bool SetVitality(const std::string& vitality, const std::string& transition);
    bool VisibilityChanged(bool visible);
    bool TellWidgetProcess(int32_t processID, const std::string& message);

private:
    GDBusConnection* fBus;
    std::string fEngineName;
};

// The two texts of a vitality message, in order; false unless there are two.
bool ZepSplitVitality(const std::vector<uint8_t>& data, std::string& vitality,
                      std::string& transition);

// What the engine hands in: finding a widget's process by name or path
// (0: none), opening one by path, closing one by name or path.
struct ZepWidgetOperations {
    std::function<pid_t(const ZFString& nameOrPath)> findProcess;
    std::function<void(const ZFString& path)> open;
    // Why the path cannot be opened, empty when it can be tried: what the
    // open method reports at once, before the open itself runs.
    std::function<ZFString(const ZFString& path)> check;
    std::function<void(const ZFString& nameOrPath)> close;
    // Reloading one by name or path (false: no process runs it), and the
    // running widget processes with their paths.
    std::function<bool(const ZFString& nameOrPath)> reload;
    std::function<std::vector<std::pair<int32_t, std::string>>()> running;
    // How long the tell-widget waits for a widget it started, in milliseconds.
    int startWaitMs[2] = {2000, 3000};
};

// Where a tell-widget goes: the process running the widget that the text
// names by name or path; when none runs (pid 0), the path the text stands
// for: ".widget" appended unless it ends in ".widget" or ".zep", and inside
// the widgets folder when nothing is at that path.
struct ZepTellTarget {
    pid_t pid = 0;
    ZFString path;
};
ZepTellTarget ZepFindWidgetToTell(const ZepWidgetOperations& widgets, const ZFString& widget);

// Posts the message to the process running the widget; false, posting
// nothing, when none runs it. Starting a widget that does not run is the
// scripting command's: it opens it and tells it after the start wait.
bool ZepAppControllerTellWidget(ZepAppMessenger& messenger, const ZepWidgetOperations& widgets,
                                const ZFString& message, const ZFString& widget);

// The scripting commands on the engine's object: OpenWidget(as) -> b (an
// error "org.tessellar.Engine.Error.OpenFailed" naming the paths that cannot
// be opened; the opens, with their alerts, run after the answer),
// CloseWidget(as) -> b, TellWidget(s message, s widget), and for scripts that
// drive the engine ReloadWidget(as) -> b and RunningWidgets() -> a(is).
// TellWidget answers at once too: a widget that runs is told before the
// answer; one that does not is checked (the same error as OpenWidget's for a
// path that cannot be opened), opened after the answer and told once the
// start wait has passed, when it runs by then.
class ZepScriptingService {
public:
    ZepScriptingService(GDBusConnection* bus, ZepAppMessenger& messenger,
                        ZepWidgetOperations widgets);
    ~ZepScriptingService();
    ZepScriptingService(const ZepScriptingService&) = delete;
    ZepScriptingService& operator=(const ZepScriptingService&) = delete;
    bool IsRegistered() const { return fRegistration != 0; }

private:
    static void OnCall(GDBusConnection* bus, const char* sender, const char* path,
                       const char* interface, const char* method, GVariant* parameters,
                       struct _GDBusMethodInvocation* invocation, void* data);

    struct PendingTell;
    static int OpenToTell(void* data);
    static int TellOpened(void* data);
    void Finish(PendingTell* tell);

    GDBusConnection* fBus;
    ZepAppMessenger& fMessenger;
    ZepWidgetOperations fWidgets;
    unsigned fRegistration = 0;
    // The tells waiting for a widget they opened; dropped with the service.
    std::vector<PendingTell*> fTells;
};

// The widget side of tellWidget(): asks the engine's TellWidget method, with a
// time-out of 20 seconds; the answer is not awaited beyond that.
void ZepTellWidget(GDBusConnection* bus, const ZFString& widget, const ZFString& message);
