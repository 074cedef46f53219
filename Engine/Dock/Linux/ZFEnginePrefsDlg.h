// ZFEnginePrefsDlg: the engine's own preferences, a modal window with a
// toolbar of three panes (General, Dock, Advanced). It reads the engine's
// preferences when it opens; the dock's side, position, screen, auto-hide and
// always-on-top, the sounds and the automatic widget updates take effect at
// once, so that the user sees the dock follow, and Cancel (or the window's
// close control) puts them back; the reveal key, the backdrop, moving
// widgets, start at login and the language are stored by Save. Engine
// process, main thread only.
#pragma once

#include "ZFKeyCombo.h"

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
class ZFKeyListener;

// What the dialog needs of the application shell, which the program
// installs (the shell is built on this library, not under it).
struct ZFEnginePrefsServices {
    // The reveal key: released while the dialog captures keys, grabbed
    // again after, and read anew from the preferences on Save.
    std::function<void()> disableHeadsUpHotKey, enableHeadsUpHotKey, setupHeadsUpHotKey;
    std::function<bool()> isInHeadsUpMode;
    // The engine is quitting: the dialog ends, changing nothing more.
    std::function<bool()> isTerminating;
    // The engine's autostart entry.
    std::function<bool()> addToLoginItems, removeFromLoginItems;
};

class ZFEnginePrefsDlg {
public:
    enum : int { kRunning = -1, kCancelled = 1, kSaved = 2 };

    // Makes the one dialog, once the display is open; it registers itself
    // as the shared instance and lives until the process ends.
    static ZFEnginePrefsDlg* Create();
    static ZFEnginePrefsDlg* sharedInstance() { return sShared; }
    static void SetServices(ZFEnginePrefsServices services);
    // Ends the shared instance (at engine exit, and between tests).
    static void Destroy();

    // Runs the dialog until Save, Cancel or the close control; kSaved or
    // kCancelled. While it runs, another call (the status menu and the
    // dock's menu are still served by the dialog's loop) only brings the
    // window to the front and answers kRunning: the values Cancel puts back
    // stay those of the first opening.
    int doModal();
    // Whether the shared dialog is running.
    static bool IsRunning();
    void onBtnSave();
    void onBtnCancel();

    // What the controls show, for the engine's tests.
    GtkWidget* GetWindow() const { return fPanel; }
    GtkWidget* GetControl(const char* name) const;
    const ZFKeyCombo& GetKeyCombo() const { return fKeyCombo; }
    int GetSelectedPane() const { return fPane; }

private:
    ZFEnginePrefsDlg();
    ~ZFEnginePrefsDlg();
    void Build();
    void setupToolbarAndPane();
    void populateLanguages();
    void populateScreens();
    void selectPane(int pane);
    void loadPrefs();
    void savePrefs();
    void close();
    void showKeyCombo();
    void hotKeyBroadcast(const ZFKeyCombo& combo);
    void fillPositions(int side);
    void onComboSide();
    void onComboPos();
    void onComboScreen();
    void onCheckAutoHide();
    void onCheckAlwaysOnTop();
    void onCheckEnableSounds();
    void onCheckAutoWidgetUpdate();
    void updateDockAnchorWithSide(int side, int position);
    int getDockSide() const;
    void restoreDockAnchor();

    static ZFEnginePrefsDlg* sShared;

    GtkWidget* fPanel = nullptr;
    GtkWidget* fTabView = nullptr;
    GtkWidget* fToolbar = nullptr;
    GtkWidget* fPaneButtons[3] = {};
    GtkWidget* fEditHotKey = nullptr;
    ZFKeyListener* fKeyBcaster = nullptr;
    GtkWidget *fCheckBackground = nullptr, *fCheckMoveWidget = nullptr, *fCheckStartup = nullptr;
    GtkWidget *fCheckAutoHide = nullptr, *fCheckAlwaysOnTop = nullptr,
              *fCheckEnableSounds = nullptr, *fCheckAutoWidgetUpdate = nullptr;
    GtkWidget *fComboScreen = nullptr, *fComboSide = nullptr, *fComboPosition = nullptr;
    GtkWidget* fComboLanguage = nullptr;
    GtkWidget *fBtnSave = nullptr, *fBtnCancel = nullptr;
    std::vector<std::string> fLanguages; // the represented value of each item

    int fResult = kRunning;
    bool fInModal = false;
    int fPane = 0;
    bool fLoading = false; // controls are being set, not changed by the user
    ZFKeyCombo fKeyCombo;
    bool fOldAutoHide = false, fOldAlwaysOnTop = false, fOldAutoWidgetUpdate = false,
         fOldEnableSounds = false;
    int fOldSide = 0, fOldPos = 0;
    uint32_t fOldDisplayID = 0;
    // The dock's anchor and orientation at opening, which Cancel puts back
    // exactly (not every stored anchor has a side and position of its own).
    uint32_t fOldAnchor = 0, fOldOrientation = 0;
};

// Runs the shared dialog modally; nothing when there is none.
void ZepShowEnginePreferences();
