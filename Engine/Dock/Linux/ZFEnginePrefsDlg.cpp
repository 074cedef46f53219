/*
 * Shows the engine's preferences in a GTK window, run modally by a nested main loop. One shared
 * dialog builds its window at the first doModal and hides it between openings; each opening
 * reloads the controls from the preferences, the dock and the engine. Changes to a running dock,
 * to sounds and to widget updates act at once, so loadPrefs remembers the earlier values for
 * onBtnCancel, while other choices wait for savePrefs. The buttons end the loop by setting
 * fResult, and fLoading keeps the handlers quiet while code, not the user, changes a control.
 */
#include "ZFEnginePrefsDlg.h"

#include "ZFDisplay.h"
#include "ZFEngine.h"
#include "ZFEnginePrefsRules.h"
#include "ZFKeyListener.h"
#include "ZFPrefs.h"
#include "ZFWidgetDock.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace Rules = ZFEnginePrefsRules;

namespace {

// Hooks into the rest of the engine, set through SetServices. Each one may be left empty, so it is
// tested before it is called.
ZFEnginePrefsServices sServices;

ZRK::SmartPtr<ZFPrefs> Prefs() {
    return ZFEngine::Get()->GetPrefs();
}

// Returns a copy that lives to the end of the calling expression, which is what lets callers pass
// L(key).c_str() straight to GTK.
std::string L(const char* key) {
    return ZepGetLocalizedString(ZFString(key)).c_str();
}

bool Checked(GtkWidget* check) {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
}

void SetChecked(GtkWidget* check, bool on) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), on);
}

bool ReadBool(const char* key) {
    bool value = false;
    Prefs()->GetBool(ZFString(key), value, false);
    return value;
}

// A description under its control: wrapped, in the pane's width.
GtkWidget* Description(const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_margin_start(label, 20);
    gtk_widget_set_margin_bottom(label, 8);
    return label;
}

GtkWidget* Pane() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    return box;
}

GtkWidget* Group(GtkWidget* pane, const std::string& title) {
    GtkWidget* frame = gtk_frame_new(title.c_str());
    GtkWidget* inside = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(inside), 8);
    gtk_container_add(GTK_CONTAINER(frame), inside);
    gtk_box_pack_start(GTK_BOX(pane), frame, FALSE, FALSE, 4);
    return inside;
}

GtkWidget* Check(GtkWidget* box, const char* name, const std::string& title) {
    GtkWidget* check = gtk_check_button_new_with_label(title.c_str());
    gtk_widget_set_name(check, name);
    gtk_box_pack_start(GTK_BOX(box), check, FALSE, FALSE, 0);
    return check;
}

// Binds a member function without arguments to a signal whose handler receives only the widget and
// the data, such as "clicked", "toggled" or "changed"; with a signal that has further arguments,
// data would receive the wrong value. The Call object is on the heap because it must outlast this
// function, and GLib deletes it through the destroy callback when the handler is disconnected or
// the widget goes.
template <class Method>
void Connect(GtkWidget* widget, const char* signal, ZFEnginePrefsDlg* dlg, Method method) {
    struct Call {
        ZFEnginePrefsDlg* dlg;
        Method method;
    };
    g_signal_connect_data(
        widget, signal, G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* call = static_cast<Call*>(data);
            (call->dlg->*(call->method))();
        }),
        new Call{dlg, method}, [](gpointer data, GClosure*) { delete static_cast<Call*>(data); },
        GConnectFlags(0));
}

// The leaf of the user's widgets folder, as the move-widget text names it.
std::string WidgetsFolderLeaf() {
    // Trailing slashes are dropped first, since otherwise the leaf would be empty:
    // "/home/u/Widgets/" gives "Widgets".
    std::string path = ZepGetWidgetsFolderPath().c_str();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty: an empty text is found at every position and the loop would not
// end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

ZFEnginePrefsDlg* ZFEnginePrefsDlg::sShared = nullptr;

void ZFEnginePrefsDlg::SetServices(ZFEnginePrefsServices services) {
    sServices = std::move(services);
}

ZFEnginePrefsDlg* ZFEnginePrefsDlg::Create() {
    if (!sShared)
        sShared = new ZFEnginePrefsDlg();
    return sShared;
}

// doModal goes on reading members after each turn of its loop, so the dialog may be destroyed only
// once doModal has returned.
void ZFEnginePrefsDlg::Destroy() {
    delete sShared;
    sShared = nullptr;
}

ZFEnginePrefsDlg::ZFEnginePrefsDlg() = default;

ZFEnginePrefsDlg::~ZFEnginePrefsDlg() {
    if (fPanel)
        gtk_widget_destroy(fPanel);
}

void ZepShowEnginePreferences() {
    if (ZFEnginePrefsDlg* dlg = ZFEnginePrefsDlg::sharedInstance())
        dlg->doModal();
}

// Finds a control by the widget name it was given when built. Null entries are skipped, which
// covers controls that do not exist yet; an unknown name gives null.
GtkWidget* ZFEnginePrefsDlg::GetControl(const char* name) const {
    GtkWidget* const all[] = {fEditHotKey,
                              fKeyBcaster ? fKeyBcaster->GetWidget() : nullptr,
                              fCheckBackground,
                              fCheckMoveWidget,
                              fCheckStartup,
                              fCheckAutoHide,
                              fCheckAlwaysOnTop,
                              fCheckEnableSounds,
                              fCheckAutoWidgetUpdate,
                              fComboScreen,
                              fComboSide,
                              fComboPosition,
                              fComboLanguage,
                              fBtnSave,
                              fBtnCancel,
                              fPaneButtons[0],
                              fPaneButtons[1],
                              fPaneButtons[2]};
    for (GtkWidget* widget : all)
        if (widget && !g_strcmp0(gtk_widget_get_name(widget), name))
            return widget;
    return nullptr;
}

// ------------------------------------------------------------------ building

void ZFEnginePrefsDlg::Build() {
    // Runs once, when doModal finds no window; the controls get their values afterwards from
    // loadPrefs. Screens and languages are listed here too, so later openings reuse the same rows.
    fPanel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(fPanel), L("Pelmo Widgets Preferences").c_str());
    gtk_window_set_type_hint(GTK_WINDOW(fPanel), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(fPanel), FALSE);
    gtk_window_set_position(GTK_WINDOW(fPanel), GTK_WIN_POS_CENTER);
    // The close control cancels; the window stays for the next opening.
    g_signal_connect(fPanel, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         auto* dlg = static_cast<ZFEnginePrefsDlg*>(self);
                         // While the loop runs, closing counts as Cancel, so live changes are
                         // undone. Returning TRUE stops GTK from destroying the window, whose
                         // controls the fields still point to.
                         if (dlg->fResult == kRunning)
                             dlg->onBtnCancel();
                         return TRUE;
                     }),
                     this);
    GtkWidget* whole = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(fPanel), whole);

    setupToolbarAndPane();
    gtk_box_pack_start(GTK_BOX(whole), fToolbar, FALSE, FALSE, 0);
    fTabView = gtk_notebook_new();
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(fTabView), FALSE);
    gtk_notebook_set_show_border(GTK_NOTEBOOK(fTabView), FALSE);
    gtk_box_pack_start(GTK_BOX(whole), fTabView, TRUE, TRUE, 0);

    // General.
    GtkWidget* general = Pane();
    GtkWidget* hotKey = Group(general, L("Zepspose Hot Key:"));
    gtk_box_pack_start(GTK_BOX(hotKey),
                       Description(L("Choose the key you want to activate Reveal Widgets.")), FALSE,
                       FALSE, 0);
    GtkWidget* keyRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    fEditHotKey = gtk_entry_new();
    gtk_widget_set_name(fEditHotKey, "fEditHotKey");
    // The field shows the combination; it cannot be typed into. Deleting
    // backward in it clears the combination.
    gtk_editable_set_editable(GTK_EDITABLE(fEditHotKey), FALSE);
    g_signal_connect(fEditHotKey, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                         if (event->keyval != GDK_KEY_BackSpace)
                             return FALSE;
                         auto* dlg = static_cast<ZFEnginePrefsDlg*>(self);
                         dlg->fKeyCombo.setKeyCode(0, 0);
                         dlg->showKeyCombo();
                         return TRUE;
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(keyRow), fEditHotKey, TRUE, TRUE, 0);
    fKeyBcaster = ZFKeyListener::Make(L("prefs_hot_key_capture").c_str());
    gtk_widget_set_name(fKeyBcaster->GetWidget(), "fKeyBcaster");
    // The callback holds a bare this, so the listener must not call it after the dialog is gone.
    fKeyBcaster->Observe([this](const ZFKeyCombo& combo) { hotKeyBroadcast(combo); });
    gtk_box_pack_start(GTK_BOX(keyRow), fKeyBcaster->GetWidget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(hotKey), keyRow, FALSE, FALSE, 0);
    fCheckBackground = Check(hotKey, "fCheckBackground", L("Use Simple Reveal Widgets Background"));
    gtk_box_pack_start(GTK_BOX(hotKey),
                       Description(L("Check this on slower machines or if you prefer not to see "
                                     "the custom Reveal Widgets background.")),
                       FALSE, FALSE, 0);
    fCheckMoveWidget = Check(general, "fCheckMoveWidget", L("prefs_move_widget_title"));
    gtk_box_pack_start(
        GTK_BOX(general),
        Description(ReplaceAll(L("prefs_move_widget_desc"), "{1}", WidgetsFolderLeaf())), FALSE,
        FALSE, 0);
    fCheckStartup = Check(general, "fCheckStartup", L("auto_startup_title"));
    gtk_box_pack_start(GTK_BOX(general), Description(L("auto_startup_desc")), FALSE, FALSE, 0);
    gtk_notebook_append_page(GTK_NOTEBOOK(fTabView), general, nullptr);

    // Dock.
    GtkWidget* dock = Pane();
    fCheckAutoHide = Check(dock, "fCheckAutoHide", L("prefs_dock_auto_hide_title"));
    gtk_box_pack_start(GTK_BOX(dock), Description(L("prefs_dock_auto_hide_desc")), FALSE, FALSE, 0);
    fCheckAlwaysOnTop = Check(dock, "fCheckAlwaysOnTop", L("prefs_dock_always_on_top_title"));
    gtk_box_pack_start(GTK_BOX(dock), Description(L("prefs_dock_always_on_top_desc")), FALSE, FALSE,
                       0);
    fCheckEnableSounds = Check(dock, "fCheckEnableSounds", L("prefs_dock_enable_sounds_title"));
    gtk_box_pack_start(GTK_BOX(dock), Description(L("prefs_dock_enable_sounds_desc")), FALSE, FALSE,
                       0);
    GtkWidget* anchor = Group(dock, L("prefs_dock_positions_title"));
    gtk_box_pack_start(GTK_BOX(anchor), Description(L("prefs_dock_anchor_desc")), FALSE, FALSE, 0);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 15);
    auto row = [&](int at, const char* key, const char* name) {
        GtkWidget* title = gtk_label_new(L(key).c_str());
        gtk_label_set_xalign(GTK_LABEL(title), 1);
        GtkWidget* combo = gtk_combo_box_text_new();
        gtk_widget_set_name(combo, name);
        gtk_grid_attach(GTK_GRID(grid), title, 0, at, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), combo, 1, at, 1, 1);
        return combo;
    };
    fComboScreen = row(0, "prefs_dock_screen_title", "fComboScreen");
    fComboSide = row(1, "prefs_dock_side_title", "fComboSide");
    fComboPosition = row(2, "prefs_dock_position_title", "fComboPosition");
    gtk_box_pack_start(GTK_BOX(anchor), grid, FALSE, FALSE, 0);
    // The row order defines the side numbers: 0 top, 1 left, 2 bottom, 3 right. The selected row
    // is passed to Rules as the side, and the dock's side is used as a row, so reordering these
    // keys would pick the wrong edge.
    for (const char* key : {"prefs_dock_side_top", "prefs_dock_side_left", "prefs_dock_side_bottom",
                            "prefs_dock_side_right"})
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(fComboSide), L(key).c_str());
    populateScreens();
    gtk_notebook_append_page(GTK_NOTEBOOK(fTabView), dock, nullptr);

    // Advanced.
    GtkWidget* advanced = Pane();
    GtkWidget* language = Group(advanced, L("prefs_language_title"));
    fComboLanguage = gtk_combo_box_text_new();
    gtk_widget_set_name(fComboLanguage, "fComboLanguage");
    gtk_box_pack_start(GTK_BOX(language), fComboLanguage, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(language), Description(L("prefs_language_desc")), FALSE, FALSE, 0);
    populateLanguages();
    fCheckAutoWidgetUpdate =
        Check(advanced, "fCheckAutoWidgetUpdate", L("prefs_dock_auto_widget_update_title"));
    gtk_notebook_append_page(GTK_NOTEBOOK(fTabView), advanced, nullptr);

    // Cancel touches Save on its left; Save is the default button.
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_container_set_border_width(GTK_CONTAINER(buttons), 5);
    fBtnCancel = gtk_button_new_with_label(L("cancel_button").c_str());
    gtk_widget_set_name(fBtnCancel, "fBtnCancel");
    fBtnSave = gtk_button_new_with_label(L("save_button").c_str());
    gtk_widget_set_name(fBtnSave, "fBtnSave");
    gtk_container_add(GTK_CONTAINER(buttons), fBtnCancel);
    gtk_container_add(GTK_CONTAINER(buttons), fBtnSave);
    // GTK takes only a widget that can be a default as the window's default, so this comes before
    // gtk_window_set_default.
    gtk_widget_set_can_default(fBtnSave, TRUE);
    gtk_window_set_default(GTK_WINDOW(fPanel), fBtnSave);
    gtk_box_pack_start(GTK_BOX(whole), buttons, FALSE, FALSE, 0);

    Connect(fBtnSave, "clicked", this, &ZFEnginePrefsDlg::onBtnSave);
    Connect(fBtnCancel, "clicked", this, &ZFEnginePrefsDlg::onBtnCancel);
    Connect(fCheckAutoHide, "toggled", this, &ZFEnginePrefsDlg::onCheckAutoHide);
    Connect(fCheckAlwaysOnTop, "toggled", this, &ZFEnginePrefsDlg::onCheckAlwaysOnTop);
    Connect(fCheckEnableSounds, "toggled", this, &ZFEnginePrefsDlg::onCheckEnableSounds);
    Connect(fCheckAutoWidgetUpdate, "toggled", this, &ZFEnginePrefsDlg::onCheckAutoWidgetUpdate);
    Connect(fComboScreen, "changed", this, &ZFEnginePrefsDlg::onComboScreen);
    Connect(fComboSide, "changed", this, &ZFEnginePrefsDlg::onComboSide);
    Connect(fComboPosition, "changed", this, &ZFEnginePrefsDlg::onComboPos);
    // Shows the contents but not the window, which stays hidden until doModal has loaded the
    // values. The pages must be visible for the notebook to switch to them in selectPane.
    gtk_widget_show_all(whole);
}

void ZFEnginePrefsDlg::setupToolbarAndPane() {
    fToolbar = gtk_toolbar_new();
    gtk_toolbar_set_style(GTK_TOOLBAR(fToolbar), GTK_TOOLBAR_BOTH);
    // The index in this table is the pane number: it is kept on the toolbar item and used as the
    // notebook page, so Build must append its pages in the same order.
    const struct {
        const char* name;
        const char* label;
        const char* icon;
    } kItems[] = {{"Engine Prefs General", "General", "preferences-system"},
                  {"Engine Prefs Dock", "Dock", "view-app-grid"},
                  {"Engine Prefs Advanced", "Advanced", "preferences-other"}};
    GSList* group = nullptr;
    for (int i = 0; i < 3; ++i) {
        GtkToolItem* item = gtk_radio_tool_button_new(group);
        // Fetched again after each button, because adding one changes the head of the group's
        // list.
        group = gtk_radio_tool_button_get_group(GTK_RADIO_TOOL_BUTTON(item));
        gtk_tool_button_set_label(GTK_TOOL_BUTTON(item), L(kItems[i].label).c_str());
        gtk_tool_button_set_icon_name(GTK_TOOL_BUTTON(item), kItems[i].icon);
        gtk_widget_set_name(GTK_WIDGET(item), kItems[i].name);
        g_object_set_data(G_OBJECT(item), "zep-pane", GINT_TO_POINTER(i));
        g_signal_connect(item, "toggled",
                         G_CALLBACK(+[](GtkToggleToolButton* button, gpointer self) {
                             auto* dlg = static_cast<ZFEnginePrefsDlg*>(self);
                             // The signal fires for the button that is released as well as for the
                             // one pressed, so only the active one switches the pane. fLoading
                             // shuts out the change that selectPane makes itself.
                             if (gtk_toggle_tool_button_get_active(button) && !dlg->fLoading)
                                 dlg->selectPane(GPOINTER_TO_INT(
                                     g_object_get_data(G_OBJECT(button), "zep-pane")));
                         }),
                         this);
        gtk_toolbar_insert(GTK_TOOLBAR(fToolbar), item, -1);
        fPaneButtons[i] = GTK_WIDGET(item);
    }
}

void ZFEnginePrefsDlg::populateScreens() {
    // Titles count from 1, and so do display numbers: row 0 is display 1 for loadPrefs and
    // onComboScreen.
    int index = 1;
    for (const auto& display : ZFDisplay::GetActiveDisplays()) {
        ZFRect bounds = display->GetBounds();
        gtk_combo_box_text_append_text(
            GTK_COMBO_BOX_TEXT(fComboScreen),
            Rules::ScreenTitle(index++, bounds.size.width, bounds.size.height).c_str());
    }
}

void ZFEnginePrefsDlg::populateLanguages() {
    // fLanguages runs parallel to the combo rows: entry i is the folder name behind row i, and row
    // 0 is the default. A row without its entry would make savePrefs store the wrong locale.
    fLanguages.clear();
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(fComboLanguage));
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(fComboLanguage),
                                   L("prefs_language_default").c_str());
    fLanguages.push_back("default");
    // Every folder of the resources that holds a string table is a language.
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::path resources(ZepGetApplicationResourcesDirectory().native_string().c_str());
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and only the default row remains.
    for (const auto& entry : std::filesystem::directory_iterator(resources, error))
        if (entry.is_directory(error) &&
            std::filesystem::is_regular_file(entry.path() / "Localizable.strings", error))
            names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting keeps the rows stable; it goes by folder name,
    // not by the title shown.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(fComboLanguage), L(name.c_str()).c_str());
        fLanguages.push_back(name);
    }
}

// Makes the toolbar, the notebook and fPane agree. fLoading is raised around the toolbar change,
// which would otherwise come back here through the "toggled" handler. It ends as false whatever it
// was before, so loadPrefs calls this last.
void ZFEnginePrefsDlg::selectPane(int pane) {
    fPane = pane;
    fLoading = true;
    gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(fPaneButtons[pane]), TRUE);
    fLoading = false;
    gtk_notebook_set_current_page(GTK_NOTEBOOK(fTabView), pane);
    // The window takes the size of the pane shown.
    gtk_window_resize(GTK_WINDOW(fPanel), 1, 1);
    if (pane == Rules::kGeneralPane && fKeyBcaster)
        gtk_widget_grab_focus(fKeyBcaster->GetWidget());
}

// ------------------------------------------------------------------ running

bool ZFEnginePrefsDlg::IsRunning() {
    return sShared && sShared->fInModal;
}

int ZFEnginePrefsDlg::doModal() {
    // The nested loop below still dispatches events, so this method can be entered again while it
    // runs. The second call only raises the window and returns kRunning, leaving the result to the
    // first.
    if (fInModal) {
        gtk_window_present(GTK_WINDOW(fPanel));
        return kRunning;
    }
    // The reveal key is let go, so that the capture sees it.
    if (sServices.disableHeadsUpHotKey)
        sServices.disableHeadsUpHotKey();
    // Reset before the loop, since an earlier opening left kSaved or kCancelled here, which would
    // end the loop at once.
    fResult = kRunning;
    if (!fPanel)
        Build();
    // Needs the controls that Build makes. It runs at each opening, so edits left in the controls
    // by a cancelled run are overwritten.
    loadPrefs();
    gtk_window_set_modal(GTK_WINDOW(fPanel), TRUE);
    // In the reveal mode the window stands above the dock, which is raised
    // there.
    bool headsUp = sServices.isInHeadsUpMode && sServices.isInHeadsUpMode();
    gtk_window_set_keep_above(GTK_WINDOW(fPanel), headsUp);
    gtk_widget_show(fPanel);
    gtk_window_present(GTK_WINDOW(fPanel));
    fInModal = true;
    // The engine's timers and sources go on; input for other windows of the
    // engine is held off by the modal grab.
    while (fResult == kRunning) {
        // A quit asked for meanwhile (a signal, a request from the session)
        // can end the engine only once this loop has returned.
        if (sServices.isTerminating && sServices.isTerminating()) {
            fResult = kCancelled;
            break;
        }
        // TRUE makes the call sleep until a source is ready; fResult and isTerminating are looked
        // at again after each dispatch.
        g_main_context_iteration(nullptr, TRUE);
    }
    fInModal = false;
    // Reached after Save, Cancel and a quit alike, so the hot key let go above is enabled again in
    // each case.
    gtk_widget_hide(fPanel);
    if (sServices.enableHeadsUpHotKey)
        sServices.enableHeadsUpHotKey();
    return fResult;
}

void ZFEnginePrefsDlg::showKeyCombo() {
    gtk_entry_set_text(GTK_ENTRY(fEditHotKey), fKeyCombo.description().c_str());
    gtk_editable_select_region(GTK_EDITABLE(fEditHotKey), 0, -1);
}

// Changes only fKeyCombo and the field that shows it; nothing is stored until savePrefs.
void ZFEnginePrefsDlg::hotKeyBroadcast(const ZFKeyCombo& combo) {
    fKeyCombo = combo;
    showKeyCombo();
}

void ZFEnginePrefsDlg::loadPrefs() {
    // Setting a check box or combo fires the same signals as a user's click; with fLoading raised,
    // the handlers return without touching the dock or the engine.
    fLoading = true;
    auto prefs = Prefs();
    uint32_t key = 0, modifiers = 0;
    prefs->GetInt(ZFString("ZepsposeKey"), key, 0);
    prefs->GetInt(ZFString("ZepsposeModifiers"), modifiers, 0);
    // A 0, which is also what a missing entry reads as, is passed on as -1, for the key and the
    // modifiers separately.
    fKeyCombo = ZFKeyCombo::keyComboWithKeyCode(key == 0 ? -1 : int(key),
                                                modifiers == 0 ? -1 : int(modifiers));
    showKeyCombo();

    SetChecked(fCheckBackground, ReadBool("UseSimpleBackdrop"));
    SetChecked(fCheckMoveWidget, ReadBool("AutoMoveWidgets"));
    SetChecked(fCheckStartup, ReadBool("LaunchAtStartup"));

    ZFEngine* engine = ZFEngine::Get();
    // The values at opening are kept for onBtnCancel, because the handlers can change the dock and
    // the engine before Save.
    fOldAutoHide = ZFWidgetDock::ReadAutoHidePref();
    fOldAlwaysOnTop = ZFWidgetDock::ReadAlwaysOnTopPref();
    fOldEnableSounds = engine->IsSoundsEnabled();
    fOldAutoWidgetUpdate = engine->IsAutoWidgetUpdateEnabled();
    SetChecked(fCheckAutoHide, fOldAutoHide);
    SetChecked(fCheckAlwaysOnTop, fOldAlwaysOnTop);
    SetChecked(fCheckEnableSounds, fOldEnableSounds);
    SetChecked(fCheckAutoWidgetUpdate, fOldAutoWidgetUpdate);

    fOldDisplayID = ZFWidgetDock::ReadDisplayIDPref();
    int screens = gtk_tree_model_iter_n_children(
        gtk_combo_box_get_model(GTK_COMBO_BOX(fComboScreen)), nullptr);
    // Display numbers start at 1 and rows at 0, so display 2 selects row 1. A number outside the
    // listed screens gives -1, which leaves the combo without a selection.
    gtk_combo_box_set_active(
        GTK_COMBO_BOX(fComboScreen),
        fOldDisplayID >= 1 && int(fOldDisplayID) <= screens ? int(fOldDisplayID) - 1 : -1);

    ZFWidgetDock* dock = ZFWidgetDock::Get();
    // A running dock is asked for its anchor, orientation and side; without one they come from the
    // preferences.
    fOldAnchor = dock ? dock->GetAnchor() : ZFWidgetDock::ReadAnchorPref();
    fOldOrientation =
        dock ? (dock->IsHorizontal() ? 1 : 0) : (ZFWidgetDock::ReadOrientPref() ? 1 : 0);
    fOldSide = dock ? int(dock->GetSide()) : getDockSide();
    fOldPos =
        Rules::PositionForAnchor(ZFWidgetDock::ReadOrientPref(), ZFWidgetDock::ReadAnchorPref());
    gtk_combo_box_set_active(GTK_COMBO_BOX(fComboSide), fOldSide);
    // The titles depend on the side, and refilling drops the selection, so this comes before a
    // position is selected.
    fillPositions(fOldSide);
    gtk_combo_box_set_active(GTK_COMBO_BOX(fComboPosition), fOldPos);

    std::string locale;
    ZFString stored;
    if (prefs->GetString(ZFString("Locale"), stored, ZFString()))
        locale = stored.c_str();
    int language = 0;
    // Starts at 1 because row 0 is the default; a missing or unknown locale leaves language at 0.
    for (size_t i = 1; i < fLanguages.size(); ++i)
        if (fLanguages[i] == locale) {
            language = int(i);
            break;
        }
    gtk_combo_box_set_active(GTK_COMBO_BOX(fComboLanguage), language);

    uint32_t pane = 0;
    prefs->GetInt(ZFString("LastPrefPane"), pane, 0);
    fLoading = false;
    selectPane(Rules::PaneForStored(pane));
}

int ZFEnginePrefsDlg::getDockSide() const {
    uint32_t anchor = 0, orientation = 0;
    Prefs()->GetInt(ZFString("DockAnchor"), anchor, 0);
    Prefs()->GetInt(ZFString("DockOrient"), orientation, 0);
    return Rules::SideForStoredAnchor(anchor, orientation);
}

void ZFEnginePrefsDlg::fillPositions(int side) {
    // The earlier value is put back at the end, not simply cleared, because loadPrefs calls this
    // in the middle of its own loading and must stay guarded afterwards. PositionKeys has to
    // supply three keys for the side.
    bool loading = fLoading;
    fLoading = true;
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(fComboPosition));
    const char* const* keys = Rules::PositionKeys(side);
    for (int i = 0; i < 3; ++i)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(fComboPosition), L(keys[i]).c_str());
    fLoading = loading;
}

void ZFEnginePrefsDlg::onComboSide() {
    if (fLoading)
        return;
    int side = gtk_combo_box_get_active(GTK_COMBO_BOX(fComboSide));
    int position = gtk_combo_box_get_active(GTK_COMBO_BOX(fComboPosition));
    fillPositions(side);
    // The row number read before the refill is kept, so row 2 stays row 2 under the new side's
    // titles. fLoading silences onComboPos meanwhile, and the anchor is then set once from both
    // values. With no position selected the dock stays where it is.
    if (position >= 0) {
        fLoading = true;
        gtk_combo_box_set_active(GTK_COMBO_BOX(fComboPosition), position);
        fLoading = false;
        updateDockAnchorWithSide(side, position);
    }
}

void ZFEnginePrefsDlg::onComboPos() {
    if (fLoading)
        return;
    updateDockAnchorWithSide(gtk_combo_box_get_active(GTK_COMBO_BOX(fComboSide)),
                             gtk_combo_box_get_active(GTK_COMBO_BOX(fComboPosition)));
}

// Turns side and position into an anchor and an orientation, and changes nothing if Rules rejects
// the pair. A running dock takes them at once; without one they go straight into the preferences,
// before Save, so Cancel has to undo either case through restoreDockAnchor.
void ZFEnginePrefsDlg::updateDockAnchorWithSide(int side, int position) {
    uint32_t anchor = 0, orientation = 0;
    if (!Rules::AnchorForSide(side, position, anchor, orientation))
        return;
    if (ZFWidgetDock* dock = ZFWidgetDock::Get()) {
        dock->SetAnchor(anchor, orientation);
    } else {
        Prefs()->SetInt(ZFString("DockAnchor"), anchor);
        Prefs()->SetInt(ZFString("DockOrient"), orientation);
    }
}

// Puts back the anchor and orientation from the opening. Without a dock, the preferences are
// written only if they differ from those values, so cancelling an unchanged dialog adds no
// entries.
void ZFEnginePrefsDlg::restoreDockAnchor() {
    if (ZFWidgetDock* dock = ZFWidgetDock::Get()) {
        dock->SetAnchor(fOldAnchor, fOldOrientation);
        return;
    }
    uint32_t anchor = ZFWidgetDock::ReadAnchorPref();
    uint32_t orientation = ZFWidgetDock::ReadOrientPref() ? 1 : 0;
    if (anchor != fOldAnchor || orientation != fOldOrientation) {
        Prefs()->SetInt(ZFString("DockAnchor"), fOldAnchor);
        Prefs()->SetInt(ZFString("DockOrient"), fOldOrientation);
    }
}

void ZFEnginePrefsDlg::onComboScreen() {
    if (fLoading)
        return;
    int index = gtk_combo_box_get_active(GTK_COMBO_BOX(fComboScreen));
    // Counted anew, because a display may have gone since the rows were filled; row 1 sets display
    // 2.
    int screens = int(ZFDisplay::GetActiveDisplays().size());
    if (index >= 0 && index < screens)
        if (ZFWidgetDock* dock = ZFWidgetDock::Get())
            dock->SetDisplayID(uint32_t(index + 1));
}

void ZFEnginePrefsDlg::onCheckAutoHide() {
    // Without a dock the box has no effect here; savePrefs then stores its state.
    if (ZFWidgetDock* dock = ZFWidgetDock::Get(); dock && !fLoading)
        dock->SetAutoHide(Checked(fCheckAutoHide));
}

void ZFEnginePrefsDlg::onCheckAlwaysOnTop() {
    if (ZFWidgetDock* dock = ZFWidgetDock::Get(); dock && !fLoading)
        dock->SetAlwaysOnTop(Checked(fCheckAlwaysOnTop));
}

void ZFEnginePrefsDlg::onCheckEnableSounds() {
    // Unlike the dock's boxes, this acts at once with or without a dock; Cancel sets it back from
    // fOldEnableSounds.
    if (!fLoading)
        ZFEngine::Get()->SetSoundsEnabled(Checked(fCheckEnableSounds));
}

void ZFEnginePrefsDlg::onCheckAutoWidgetUpdate() {
    if (!fLoading)
        ZFEngine::Get()->SetAutoWidgetUpdateEnabled(Checked(fCheckAutoWidgetUpdate));
}

// ------------------------------------------------------------------ closing

void ZFEnginePrefsDlg::onBtnSave() {
    // doModal's loop sees this only after the handler returns, so the preferences are written
    // before the window hides.
    fResult = kSaved;
    savePrefs();
    close();
}

void ZFEnginePrefsDlg::savePrefs() {
    auto prefs = Prefs();
    // Key and modifiers are stored or removed together, so a new key is never paired with old
    // modifiers.
    if (fKeyCombo.isValidHotKeyCombo()) {
        prefs->SetInt(ZFString("ZepsposeKey"), uint32_t(fKeyCombo.keyCode()));
        prefs->SetInt(ZFString("ZepsposeModifiers"), uint32_t(fKeyCombo.modifiers()));
    } else {
        prefs->Remove(ZFString("ZepsposeKey"));
        prefs->Remove(ZFString("ZepsposeModifiers"));
    }
    prefs->SetBool(ZFString("UseSimpleBackdrop"), Checked(fCheckBackground));
    prefs->SetBool(ZFString("AutoMoveWidgets"), Checked(fCheckMoveWidget));
    bool startup = Checked(fCheckStartup);
    prefs->SetBool(ZFString("LaunchAtStartup"), startup);
    // Called on each Save, whether or not the box was changed, so the hooks must put up with being
    // repeated.
    if (startup && sServices.addToLoginItems)
        sServices.addToLoginItems();
    else if (!startup && sServices.removeFromLoginItems)
        sServices.removeFromLoginItems();
    // Without a dock, the auto-hide and always-on-top handlers did nothing, so their boxes are
    // written here; with one, those handlers have already passed each change to it.
    if (!ZFWidgetDock::Get()) {
        prefs->SetBool(ZFString("DockAutoHide"), Checked(fCheckAutoHide));
        prefs->SetBool(ZFString("DockAlwaysOnTop"), Checked(fCheckAlwaysOnTop));
        prefs->SetBool(ZFString("DockSoundsEnabled"), Checked(fCheckEnableSounds));
    }
    int language = gtk_combo_box_get_active(GTK_COMBO_BOX(fComboLanguage));
    // Row 0 and a combo without a selection (-1) both remove the entry, which loadPrefs then shows
    // as the default language.
    if (language <= 0 || size_t(language) >= fLanguages.size())
        prefs->Remove(ZFString("Locale"));
    else
        prefs->SetString(ZFString("Locale"), ZFString(fLanguages[size_t(language)].c_str()));
    prefs->SetBool(ZFString("AutoWidgetUpdateEnabled"), Checked(fCheckAutoWidgetUpdate));
    // Comes after the key entries are written, so that a hook reading them finds the new
    // combination.
    if (sServices.setupHeadsUpHotKey)
        sServices.setupHeadsUpHotKey();
}

// Undoes what was already live: the dock's place and behaviour, sounds and widget updates. The hot
// key, background, move-widget, startup and language choices need no undoing, since they are
// stored only in savePrefs, and the next loadPrefs resets their controls.
void ZFEnginePrefsDlg::onBtnCancel() {
    restoreDockAnchor();
    if (ZFWidgetDock* dock = ZFWidgetDock::Get()) {
        dock->SetAutoHide(fOldAutoHide);
        dock->SetAlwaysOnTop(fOldAlwaysOnTop);
        if (fOldDisplayID)
            dock->SetDisplayID(fOldDisplayID);
    }
    ZFEngine::Get()->SetSoundsEnabled(fOldEnableSounds);
    ZFEngine::Get()->SetAutoWidgetUpdateEnabled(fOldAutoWidgetUpdate);
    fResult = kCancelled;
    close();
}

// Shared by Save and Cancel, so the pane shown last is remembered even when the edits are dropped.
// The window is not hidden here; doModal does that once its loop has seen the new fResult.
void ZFEnginePrefsDlg::close() {
    Prefs()->SetInt(ZFString("LastPrefPane"), uint32_t(fPane));
}
