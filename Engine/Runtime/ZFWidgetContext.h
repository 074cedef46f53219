// ZFWidgetContext: the one running widget of a widget process. It is the
// widget's program (ZepProgram), owns the logger that the widget's debug output
// listens to, keeps the debug mode and the settings that the description
// gives, and reaches the widget's package and its script context. The script
// context is reached through ZepWidgetScripting, which the script bindings
// implement; without one, scripts do not run. Main thread only.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "ZFLogger.h"
#include "ZFPath.h"
#include "ZFWidget.h"
#include "ZFString.h"
#include "ZRKSmartPtr.h"
#include "ZepProgram.h"

// What the loader needs of the widget's script context.
class ZepWidgetScripting {
public:
    virtual ~ZepWidgetScripting() = default;
    // Runs the text at once; errors go to the context's error reporter with
    // the file name and first line.
    virtual void EvaluateScript(const ZFString& text, const ZFString& fileName, int line) = 0;
    // The global "widget" script object, made once per load; null on failure.
    virtual ZRK::SmartPtr<ZepProgramObject> MakeWidgetObject() = 0;
};

class ZFWidgetContext : public ZepProgram {
public:
    enum DebugMode : int { kDebugOff = 1, kDebugOn = 2, kDebugErrors = 3, kDebugVerbose = 4 };
    enum AntiAlias : int { kAntiAliasSystem = 0, kAntiAliasSmooth = 1 };
    // Event codes sent to the event callback.
    enum EventCode : int { kEventDebugModeChanged = 3 };
    using EventCallback = void (*)(ZFWidgetContext* context, int code, void* refcon);

    // Attaches itself to the widget (when given), whose package then logs here.
    // `debug`: the process runs in debug mode.
    ZFWidgetContext(const ZRK::SmartPtr<ZFWidget>& widget, bool debug);
    ~ZFWidgetContext();

    // Lets script elements of widget documents run in their context: files
    // come from the context's package, texts go to its script context. The
    // constructor installs it.
    static void InstallScriptElementHost();

    ZRK::SmartPtr<ZFWidget> GetWidget() const { return fWidget; }
    ZRK::SmartPtr<ZFLogger> GetLogger() const { return fLogger; }
    bool IsDebug() const { return fDebug; }
    void SetEventCallback(EventCallback callback, void* refcon);
    // Not owned; null stops scripts from running.
    void SetScripting(ZepWidgetScripting* scripting) { fScripting = scripting; }
    ZepWidgetScripting* GetScripting() const { return fScripting; }

    // ---- debug modes
    int GetDebugMode() const { return fDebugMode; }
    // "off", "on", "errors", "verbose", or empty for any other value.
    ZFString GetDebugModeName() const;
    // Stores any value; off, on and verbose set the logger's level.
    void SetDebugMode(int mode);
    // "off", "errors", "on" or "verbose", exactly; any other text does nothing.
    void SetDebugModeByName(const ZFString& name);

    // ---- log lines; nothing is formatted while the level is 0
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogDebug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Only in verbose mode: the loader's trace lines.
    void LogMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "[<widget>] <source> (<text>)" as a message.
    void LogSourceMessage(const ZFString& source, const ZFString& text);
    void SourceMessage(const ZFString& source, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // "[<widget>] <text> (<file>: Line <n>)" as an error.
    void LogLineError(const ZFString& file, int line, const ZFString& text);
    void LineError(const ZFString& file, int line, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The name is valid and, when asked, unused; a refused name is logged with
    // the file and line. The name is not registered here.
    bool CheckObjectName(const ZFString& name, const ZFString& file, int line,
                         bool checkDuplicates);

    // ---- settings of the description
    ZFString GetWidgetName() const { return fWidgetName; }
    void SetWidgetName(const ZFString& name) { fWidgetName = name; }
    bool IsStrictXML() const { return fStrictXML; }
    void SetStrictXML(bool strict) { fStrictXML = strict; }
    bool AllowCustomObjectAttributes() const { return fAllowCustomAttributes; }
    void SetAllowCustomObjectAttributes(bool allow) { fAllowCustomAttributes = allow; }
    bool DontRememberWindowPosition() const { return fDontRememberWindowPosition; }
    void SetDontRememberWindowPosition(bool dont) { fDontRememberWindowPosition = dont; }
    AntiAlias GetAntiAliasMode() const { return fAntiAlias; }
    void SetAntiAliasMode(AntiAlias mode) { fAntiAlias = mode; }
    // The folder that extracted package files go to; empty until set.
    ZFPath GetDataFolder() const { return fDataFolder; }
    void SetDataFolder(const ZFPath& folder) { fDataFolder = folder; }

private:
    // The name in prefixed lines: the package's, else the widget name.
    ZFString PrefixName() const;
    void LogFormatted(ZFLogger::LogType type, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));

    ZRK::SmartPtr<ZFWidget> fWidget;
    ZRK::SmartPtr<ZFLogger> fLogger;
    bool fDebug;
    int fDebugMode = kDebugOff;
    EventCallback fEventCallback = nullptr;
    void* fEventRefcon = nullptr;
    ZepWidgetScripting* fScripting = nullptr;
    ZFString fWidgetName;
    bool fStrictXML = false;
    bool fAllowCustomAttributes = false;
    bool fDontRememberWindowPosition = false;
    AntiAlias fAntiAlias = kAntiAliasSmooth;
    ZFPath fDataFolder;
};
