// The desktop services over GTK and GIO.
#include "ZepShellServices.h"
#include "ZepModalLoop.h"

#include <string>

#include <gtk/gtk.h>

namespace {

// The data points at the pair in RunAlert's own stack frame, which stays valid because RunAlert is
// still inside g_main_loop_run. The response is stored before the loop is told to quit, so
// RunAlert finds it as soon as the loop returns.
void OnAlertResponse(GtkDialog*, int response, void* data) {
    auto* state = static_cast<std::pair<int, GMainLoop*>*>(data);
    state->first = response;
    g_main_loop_quit(state->second);
}

// Returning G_SOURCE_REMOVE makes the timer a single shot, so it cannot fire again with the loop
// pointer that Sleep releases.
gboolean QuitLoop(void* data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

// The fallback implementation: gServices starts out pointing here and returns here whenever
// ZepSetShellServices is given null.
ZepShellServices gDesktopServices;
// The hooks start null. Until one is set, ZepTellWidget does nothing and ZepRunBackgroundCommand
// returns false.
ZepTellWidgetHook gTellWidget = nullptr;
ZepBackgroundCommandHook gBackgroundCommand = nullptr;
const ZepITunesHooks* gITunes = nullptr;

// An open default display counts as GTK being ready. Otherwise gtk_init_check tries to open one
// and reports failure by its result, where gtk_init would end the process.
bool EnsureGtk() {
    return gdk_display_get_default() || gtk_init_check(nullptr, nullptr);
}

// Builds one filter that covers all the extensions. Dots are trimmed at both ends only, so
// ".tar.gz" becomes "*.tar.gz" and "txt" becomes "*.txt"; an entry that is empty or made of dots
// is skipped.
void AddFilter(GtkFileChooser* chooser, const std::vector<ZFString>& extensions) {
    GtkFileFilter* filter = nullptr;
    for (const ZFString& extension : extensions) {
        std::string e = extension.c_str();
        size_t first = e.find_first_not_of('.');
        size_t last = e.find_last_not_of('.');
        if (first == std::string::npos)
            continue;
        // Made only for the first usable extension, because a filter without patterns matches no
        // file. With no usable extension the chooser stays unfiltered.
        if (!filter)
            filter = gtk_file_filter_new();
        gtk_file_filter_add_pattern(filter, ("*." + e.substr(first, last - first + 1)).c_str());
    }
    if (filter)
        gtk_file_chooser_set_filter(chooser, filter);
}
ZepShellServices* gServices = &gDesktopServices;

} // namespace

// Returns 1 to 3 for the button pressed, or -1 when there is no display or the dialog is closed
// without a button. The call blocks its caller, but the nested loop runs the default main context,
// so timers and other handlers go on being dispatched meanwhile.
int ZepShellServices::RunAlert(const ZFString& title, const ZFString& message,
                               const ZFString& button1, const ZFString& button2,
                               const ZFString& button3) {
    if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr))
        return -1;
    // The message is shown as plain text: "%s" keeps it from being read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    const ZFString* labels[] = {&button1, &button2, &button3};
    // The response id follows the position of the label, not the count of buttons shown: with an
    // empty second label, the third button still answers 3. The first button is made even without
    // a label, as "OK", so the dialog can be answered.
    for (int i = 0; i < 3; ++i) {
        if (i == 0 || labels[i]->length())
            gtk_dialog_add_button(GTK_DIALOG(dialog),
                                  labels[i]->length() ? labels[i]->c_str() : "OK", i + 1);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 1);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::pair<int, GMainLoop*> state(-1, loop);
    g_signal_connect(dialog, "response", G_CALLBACK(OnAlertResponse), &state);
    gtk_widget_show_all(dialog);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    gtk_widget_destroy(dialog);
    // GTK's built-in responses are negative, such as the one for closing the window, and all of
    // them become -1 here.
    return state.first >= 1 && state.first <= 3 ? state.first : -1;
}

bool ZepShellServices::OpenURL(const ZFString& url) {
    return g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}

void ZepShellServices::Beep() {
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_beep(display);
}

// Waits in a nested main loop, so events are still handled and other handlers may run before this
// returns. A negative time counts as 0; cast directly to guint, -1 would become a wait of about 49
// days.
void ZepShellServices::Sleep(int milliseconds) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(guint(milliseconds > 0 ? milliseconds : 0), QuitLoop, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

// The chosen colour is written only when the dialog is confirmed with OK; otherwise it keeps its
// value and the result is false.
bool ZepShellServices::ChooseColor(const ZFColor& start, ZFColor& chosen) {
    if (!EnsureGtk())
        return false;
    GtkWidget* dialog = gtk_color_chooser_dialog_new(nullptr, nullptr);
    GdkRGBA rgba = {start.red / 255.0, start.green / 255.0, start.blue / 255.0, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    bool ok = ZepRunModalDialog(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (ok) {
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
        // The cast truncates, so adding 0.5 rounds to the nearest step: a component of 0.5 gives
        // 127.5 + 0.5 = 128. Alpha is fixed at 255, as the alpha of the start colour is not passed
        // to the dialog either.
        chosen = ZFColor(255, int32_t(rgba.red * 255 + 0.5), int32_t(rgba.green * 255 + 0.5),
                         int32_t(rgba.blue * 255 + 0.5));
    }
    gtk_widget_destroy(dialog);
    return ok;
}

// Names are appended to the vector and the result tests the whole of it, so the caller has to pass
// an empty one for true to mean that this dialog gave a name.
bool ZepShellServices::ChooseFiles(const std::vector<ZFString>& extensions, bool multiple,
                                   bool folders, std::vector<ZFString>& chosen) {
    if (!EnsureGtk())
        return false;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        nullptr, nullptr,
        folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    AddFilter(chooser, extensions);
    bool ok = ZepRunModalDialog(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    if (ok) {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* n = names; n; n = n->next) {
            // Scripts take text: a name that is no UTF-8 cannot be handed over.
            try {
                chosen.push_back(ZFString(static_cast<const char*>(n->data)));
            } catch (...) {
            }
        }
        // The caller owns both the list and its strings. Freeing them together after the loop also
        // covers the names that the catch skipped.
        g_slist_free_full(names, g_free);
    }
    gtk_widget_destroy(dialog);
    return ok && !chosen.empty();
}

bool ZepShellServices::ChooseSaveAs(const std::vector<ZFString>& extensions, ZFString& chosen) {
    if (!EnsureGtk())
        return false;
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    // The question about replacing a file is asked inside the dialog, so an accept response
    // already includes the user's consent.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    AddFilter(chooser, extensions);
    bool ok = ZepRunModalDialog(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    if (ok) {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        // GTK gives null when the choice has no local file name, and that is reported like a
        // cancel.
        ok = name != nullptr;
        try {
            if (name)
                chosen = ZFString(name);
        } catch (...) {
            // Catching here lets the name and the dialog still be released below when the
            // conversion throws.
            ok = false;
        }
        g_free(name);
    }
    gtk_widget_destroy(dialog);
    return ok;
}

// The value goes both ways: it fills the entry at the start and is replaced only on accept, so a
// cancel leaves it alone.
bool ZepShellServices::Prompt(const ZFString& title, const ZFString& text, const ZFString& okLabel,
                              const ZFString& cancelLabel, ZFString& value) {
    if (!EnsureGtk())
        return false;
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        title.length() ? title.c_str() : "Pelmo Tessellar", nullptr, GTK_DIALOG_MODAL,
        cancelLabel.length() ? cancelLabel.c_str() : "_Cancel", GTK_RESPONSE_CANCEL,
        okLabel.length() ? okLabel.c_str() : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* label = gtk_label_new(text.c_str());
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), value.c_str());
    // Enter in the entry triggers the dialog's default response, which was set to accept above.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_container_add(GTK_CONTAINER(box), label);
    gtk_container_add(GTK_CONTAINER(box), entry);
    gtk_widget_show_all(dialog);
    bool ok = ZepRunModalDialog(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    // The entry owns this text, so it has to be read before the dialog is destroyed along with its
    // children.
    if (ok)
        value = ZFString(gtk_entry_get_text(GTK_ENTRY(entry)));
    gtk_widget_destroy(dialog);
    return ok;
}

// Sound, speech, forms, the colon-separated paths and the gear menu belong
// to the application shell, which installs services that provide them; the
// script library alone has none of them.
ZepShellServices::SoundResult ZepShellServices::PlaySound(ZepJSHost*, const ZFString&, bool) {
    return kSoundNotPlayable;
}

void ZepShellServices::Speak(const ZFString&) {}

bool ZepShellServices::RunForm(const std::vector<ZRK::SmartPtr<ZFFormField>>&, const ZFString&,
                               const ZFString&, const ZFString&) {
    return false;
}

ZFString ZepShellServices::ConvertPathToHFS(const ZFString&, bool) {
    return ZFString();
}

int ZepShellServices::GetLocationOfGearMenu() {
    return 0;
}

ZFString ZepShellServices::ExecuteAppleScript(const ZFString&, int, ZFLogger*) {
    return ZFString("AppleScript Error: not available on this platform");
}

void ZepSetTellWidgetHook(ZepTellWidgetHook hook) {
    gTellWidget = hook;
}

void ZepTellWidget(const ZFString& widget, const ZFString& message) {
    if (gTellWidget)
        gTellWidget(widget, message);
}

void ZepSetBackgroundCommandHook(ZepBackgroundCommandHook hook) {
    gBackgroundCommand = hook;
}

bool ZepRunBackgroundCommand(const std::shared_ptr<ZepJSContext*>& context, const ZFString& command,
                             const ZFString& tag) {
    return gBackgroundCommand && gBackgroundCommand(context, command, tag);
}

// Only the pointer is kept, so the hooks must outlive their use or be replaced with null first.
void ZepSetITunesHooks(const ZepITunesHooks* hooks) {
    gITunes = hooks;
}

const ZepITunesHooks* ZepGetITunesHooks() {
    return gITunes;
}

// Never null, since ZepSetShellServices swaps a null for the desktop services.
ZepShellServices* ZepGetShellServices() {
    return gServices;
}

// Returns the services that were in place, so that a caller can put them back later. Nothing is
// copied or freed: the caller keeps ownership and must keep the object alive while it is
// installed.
ZepShellServices* ZepSetShellServices(ZepShellServices* services) {
    ZepShellServices* previous = gServices;
    gServices = services ? services : &gDesktopServices;
    return previous;
}
