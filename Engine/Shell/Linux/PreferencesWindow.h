// The modal window that shows a form: the widget's preferences, or the form
// of a script's form() or prompt(). One pane per preference group behind a
// toolbar of the groups ("prefsToolbar"), a labelled control per shown field,
// and OK and Cancel. OK writes the edited values into the form's fields
// (which store them); Cancel writes nothing.
#pragma once

#include "ZFString.h"
#include "ZepPrefsLayout.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
class ZFFormField;
class ZFLogger;
class ZFWidgetContext;
class ZepForm;
class PreferencesWindow;

// The window's content: the panes, their controls and the buttons.
class PreferencesView {
public:
    PreferencesView(PreferencesWindow& parent, ZFWidgetContext* context, ZepForm& form,
                    ZFLogger* log);
    ~PreferencesView();
    PreferencesView(const PreferencesView&) = delete;
    PreferencesView& operator=(const PreferencesView&) = delete;

    GtkWidget* GetWidget() const { return fView; }

    void handleOK();
    void handleCancel();
    // Shows the pane of the group; nothing when there is none.
    void handleToolbarChoice(const std::string& group);
    void handleHeadsUpNotification();

    void setLastGroupShown(const ZFString& name);
    ZFString getLastGroupShown() const;

    // What tests and the window read back.
    const ZepPrefsMetrics& GetMetrics() const { return fMetrics; }
    std::string GetCurrentPaneName() const;
    // The laid-out frames of the pane's rows (view coordinates of the pane).
    const ZepPrefsPane* GetPaneLayout(const std::string& name) const;
    GtkWidget* GetPaneWidget(const std::string& name) const;
    GtkWidget* GetOKButton() const { return fOKButton; }
    GtkWidget* GetCancelButton() const { return fCancelButton; }
    GtkWidget* GetToolbar() const { return fToolbar; }
    // True while a pane switch resizes the window (until the view has its
    // new height on screen).
    bool IsResizing() const;

    // The control actions; each carries the field's index in the form.
    void handleColorChooser(int tag);
    void handleHotKeyChooser(int tag);
    void handleFontChooserItem(int tag, GtkWidget* item);
    void handleSelectorBtn(int tag);
    void showFileStatus(int tag, const std::string& path);

private:
    struct Pane;
    struct Control;

    void BuildPanes();
    void BuildControls();
    GtkWidget* MakeControl(Control& control, int index, ZFFormField& field);
    GtkWidget* MakeFontChooser(Control& control, int index, ZFFormField& field);
    void MakeButtons();
    void MakeToolbar();
    void SizeWindow();
    void LogError(const ZFString& text);
    void AnimateTo(double height);

    PreferencesWindow& fParent;
    ZFWidgetContext* fContext;
    ZepForm& fForm;
    ZFLogger* fLog;
    ZepPrefsMetrics fMetrics;
    bool fOptionAndShift = false;
    GtkWidget* fView = nullptr;    // the content, a fixed-position container
    GtkWidget* fToolbar = nullptr; // none for a form without groups
    GtkWidget* fOKButton = nullptr;
    GtkWidget* fCancelButton = nullptr;
    GtkWidget* fFirstField = nullptr;
    std::vector<std::unique_ptr<Pane>> fPanes; // in pane order
    Pane* fCurrentPane = nullptr;
    std::map<int, std::unique_ptr<Control>> fControls; // by field index
    std::map<int, std::string> fNewValues;             // pending values by field index
    ZepPrefsButtons fButtons;
    int fButtonsTop = 0;
    int fContentWidth = 0;
    double fViewWidth = 0, fViewHeight = 0;
    unsigned fAnimation = 0;
    bool fObserving = true;
    bool fOwnedCancel = false; // a form without fields shows no Cancel

    friend class PreferencesWindow;
};

class PreferencesWindow {
public:
    enum { kOpen = 0, kConfirmed = 101, kCancelled = 102 };

    // Builds the whole dialog for the form; the window shows centred.
    PreferencesWindow(ZFWidgetContext* context, ZepForm& form, ZFLogger* log);
    ~PreferencesWindow();
    PreferencesWindow(const PreferencesWindow&) = delete;
    PreferencesWindow& operator=(const PreferencesWindow&) = delete;

    // Runs the dialog's own loop until it has a result, 101 or 102.
    int runModal();
    // The result so far, which reading resets to 0.
    int result();
    void setResult(int result) { fResult = result; }
    // Levels below the reveal mode's are raised above it while that mode is on.
    void setLevel(int level);
    int getLevel() const { return fLevel; }
    // Brings the window to the front as key window.
    void Show();
    void close();
    PreferencesView* getContentView() const { return fContentView.get(); }
    GtkWindow* GetWindow() const { return fWindow; }

    // The open dialog of the process, if any.
    static PreferencesWindow* Current();
    // The reveal mode was toggled: the open dialog moves above it.
    static void NotifyHeadsUp();

private:
    GtkWindow* fWindow = nullptr;
    GtkWidget* fBox = nullptr;
    std::unique_ptr<PreferencesView> fContentView;
    int fResult = kOpen;
    int fLevel = 0;

    friend class PreferencesView;
};
