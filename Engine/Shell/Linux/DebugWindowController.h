// The debug console of a widget process: a window with the widget's log
// (messages, red errors, blue debug lines), a command line whose lines run as
// console commands or JavaScript in the widget's script context, and the
// actions copy, print, reload and exit. The engine object makes and ends it as
// the widget's debug mode asks (ZFEngine::OpenDebugWindow).
#pragma once

#include "ZFEngine.h"
#include "ZFString.h"

#include <gtk/gtk.h>

#include <vector>

class ZFWidgetContext;

class DebugWindowController : public ZepDebugConsole {
public:
    // Lets the engine object make consoles from now on.
    static void Install();
    // The console of the process, or null.
    static DebugWindowController* Current();
    // The reveal mode was toggled: the console of the process, if any,
    // follows it.
    static void NotifyHeadsUp();
    // Forgets the commands typed in this process (the arrow keys' list).
    static void ClearCommandList();

    explicit DebugWindowController(ZFWidgetContext* context);

    // ZepDebugConsole.
    void LogMessage(const ZFString& text) override { logMessage(text); }
    void LogError(const ZFString& text) override { logError(text); }
    void LogDebug(const ZFString& text) override { logDebug(text); }
    void SetTitle(const ZFString& title) override;
    bool SetFrameFromString(const ZFString& frame) override;
    void PlaceAtTopLeft(int inset) override;
    void ShowWindow() override;
    void SetHistory(const std::vector<ZFString>* history) override { setHistory(history); }
    std::vector<ZFString> GetHistory() const override { return fHistory; }
    ZFString GetFrameString() const override;
    void Dispose() override;

    void logMessage(const ZFString& text);
    void logError(const ZFString& text);
    void logDebug(const ZFString& text);
    void clear();
    void doCopy();
    void doPrint();
    void doReloadWidget();
    void doExitWidget();
    void doCommandLine();
    void doHistory(bool older);
    void PushCommand(const ZFString& command);
    void setHistory(const std::vector<ZFString>* history);
    const std::vector<ZFString>& history() const { return fHistory; }
    void setEndSelection();
    void handleHeadsUpNotification();
    // Stops following the reveal mode and takes the window off the screen.
    void close();

    bool inHeadsUpMode() const { return fInHeadsUpMode; }
    GtkWindow* window() const { return fWindow; }
    GtkEntry* commandField() const { return fCmdLineEdit; }
    GtkTextView* logView() const { return fLogView; }
    // The whole log as text.
    ZFString logText() const;

private:
    ~DebugWindowController() override;
    DebugWindowController(const DebugWindowController&) = delete;
    DebugWindowController& operator=(const DebugWindowController&) = delete;

    // Appends the text and a line break when it has none; colours it with
    // the tag when one is given.
    void Append(const ZFString& text, GtkTextTag* tag);
    // Around every handler of the window: a Dispose during the handler takes
    // effect when it returns.
    void Enter() { ++fBusy; }
    void Leave();

    static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean OnFieldKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static void OnActivate(GtkEntry* entry, gpointer self);
    static void OnButton(GtkButton* button, gpointer self);
    static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);

    GtkWindow* fWindow = nullptr;
    GtkTextView* fLogView = nullptr;
    GtkEntry* fCmdLineEdit = nullptr;
    GtkTextTag* fErrorTag = nullptr;
    GtkTextTag* fDebugTag = nullptr;
    bool fInHeadsUpMode = false;
    bool fJustDismissed = false;
    std::vector<ZFString> fHistory;
    ZFWidgetContext* fWidgetContext;
    bool fObserving = false;
    int fBusy = 0;
    bool fDisposed = false;
};
