/*
 * Shows modal alerts, file and folder panels and a color picker through GTK, or passes the request
 * to a hook when one is set. The public functions fill in defaults, run the hook or the GTK dialog
 * and turn the answer into plain values, an empty string standing for a cancelled single choice.
 * Alerts share a showing flag, a quit flag and a list of running dialogs. A quit request made
 * while an alert shows only sets the quit flag and ends the dialog loops; the process is
 * terminated after the alert has been taken down.
 */
#include "ZepAlerts.h"
#include "ZepModalLoop.h"

#include "ZFColorText.h"
#include "ZepLocalizedStrings.h"
#include "ZepPanel.h"
#include "ZepTextValues.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

ZepAlertHook gAlertHook;
ZepPanelHook gPanelHook;
ZepColorHook gColorHook;
std::function<void(bool)> gAlertNotifier;
std::function<void()> gTerminateHook;
bool gAlertShowing = false;
// Once set it stays set until ZepResetAlertState, so later alerts return at once without being
// shown.
bool gQuitAfterModal = false;
// The alerts on screen, innermost last: an alert can open while another's
// loop runs (a bus request to open a widget that cannot be opened).
std::vector<GtkDialog*> gRunningAlerts;

// gtk_init_check reports a missing display instead of ending the process as gtk_init does, so the
// runners can answer with an error or a cancel.
bool EnsureGtk() {
    return gtk_init_check(nullptr, nullptr);
}

int RunGtkAlert(const ZepAlertRequest& request) {
    if (!EnsureGtk())
        return kZepAlertError;
    // The texts go in through "%s": they are never read as formats.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_NONE, "%s", request.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    // An empty caption means no button. The default button is added last, which puts it at the end
    // of the row.
    if (!request.otherButton.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.otherButton.c_str(), kZepAlertOther);
    if (!request.alternateButton.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.alternateButton.c_str(),
                              kZepAlertAlternate);
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.defaultButton.c_str(), kZepAlertDefault);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kZepAlertDefault);
    ZepPanel::Attach(GTK_WINDOW(dialog));
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gRunningAlerts.push_back(GTK_DIALOG(dialog));
    int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    // The dialog must leave the list before it is destroyed, because a quit request sends a
    // response to every entry.
    gRunningAlerts.erase(
        std::find(gRunningAlerts.begin(), gRunningAlerts.end(), GTK_DIALOG(dialog)));
    gtk_widget_destroy(dialog);
    switch (answer) {
    case kZepAlertDefault:
    case kZepAlertAlternate:
    case kZepAlertOther:
        return answer;
    default:
        return kZepAlertQuit; // aborted or closed: the caller runs the alert again
    }
}

// An empty list sets no filter, so all files stay selectable. The chooser takes over the new
// filter's floating reference, so nothing is released here.
void AddFilter(GtkFileChooser* chooser, const std::vector<ZFString>& extensions) {
    if (extensions.empty())
        return;
    GtkFileFilter* filter = gtk_file_filter_new();
    for (const ZFString& ext : extensions) {
        std::string pattern = "*." + std::string(ext.c_str());
        gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_set_filter(chooser, filter);
}

bool RunGtkPanel(const ZepPanelRequest& request, std::vector<ZFString>& paths) {
    if (!EnsureGtk())
        return false;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (request.kind == ZepPanelKind::kFolder)
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    else if (request.kind == ZepPanelKind::kSave)
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
    const char* accept = request.kind == ZepPanelKind::kSave ? "_Save" : "_Open";
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(nullptr, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                    accept, GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    ZepPanel::Attach(GTK_WINDOW(dialog));
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    gtk_file_chooser_set_create_folders(chooser, request.createFolders);
    if (request.kind == ZepPanelKind::kSave)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.kind != ZepPanelKind::kFolder)
        AddFilter(chooser, request.extensions);
    bool ok = ZepRunModalDialog(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    if (ok) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* f = files; f; f = f->next)
            paths.emplace_back(static_cast<const char*>(f->data));
        g_slist_free_full(files, g_free);
    }
    gtk_widget_destroy(dialog);
    return ok;
}

bool RunGtkColor(int& red16, int& green16, int& blue16) {
    if (!EnsureGtk())
        return false;
    GtkWidget* dialog = gtk_color_chooser_dialog_new(nullptr, nullptr);
    ZepPanel::Attach(GTK_WINDOW(dialog));
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    GdkRGBA rgba{red16 / 65535.0, green16 / 65535.0, blue16 / 65535.0, 1.0};
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    bool ok = ZepRunModalDialog(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (ok) {
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
        // Adding 0.5 rounds to the nearest value. Without it 32768 / 65535.0 could come back as
        // 32767, and ZepChooseColor, which keeps the high byte, would turn 128 into 127.
        red16 = int(rgba.red * 65535.0 + 0.5);
        green16 = int(rgba.green * 65535.0 + 0.5);
        blue16 = int(rgba.blue * 65535.0 + 0.5);
    }
    gtk_widget_destroy(dialog);
    return ok;
}

} // namespace

void ZepSetAlertHook(ZepAlertHook hook) {
    gAlertHook = std::move(hook);
}

void ZepSetPanelHook(ZepPanelHook hook) {
    gPanelHook = std::move(hook);
}

void ZepSetColorHook(ZepColorHook hook) {
    gColorHook = std::move(hook);
}

void ZepAppControllerSetAlertShowing(bool showing) {
    gAlertShowing = showing;
    if (gAlertNotifier)
        gAlertNotifier(showing);
}

bool ZepAppControllerIsAlertShowing() {
    return gAlertShowing;
}

void ZepSetAlertShowingNotifier(std::function<void(bool)> notifier) {
    gAlertNotifier = std::move(notifier);
}

// True means the quit was taken over and the code running the dialog will terminate later; with no
// alert showing nothing changes and the answer is false. The proxy login sets the showing flag
// without being in gRunningAlerts, so it watches ZepIsQuitAfterModal itself.
bool ZepAppControllerRequestQuitAfterModal() {
    if (!gAlertShowing && gRunningAlerts.empty())
        return false;
    // Set before the responses go out, so that the loop in ZepRunAlertPanel finds it and does not
    // show the alert again.
    gQuitAfterModal = true;
    // Every alert's loop ends, not only the innermost's: an outer one would
    // keep the process once the inner had returned.
    for (GtkDialog* alert : std::vector<GtkDialog*>(gRunningAlerts))
        gtk_dialog_response(alert, GTK_RESPONSE_NONE);
    return true;
}

bool ZepIsQuitAfterModal() {
    return gQuitAfterModal;
}

void ZepSetTerminateHook(std::function<void()> hook) {
    gTerminateHook = std::move(hook);
}

// Without a hook this does not return; with one it may, so callers still hand back a result
// afterwards.
void ZepTerminateAfterModal() {
    if (gTerminateHook)
        gTerminateHook();
    else
        std::exit(0);
}

// Clears the two flags without calling the notifier; the hooks and the list of running alerts
// stay.
void ZepResetAlertState() {
    gAlertShowing = false;
    gQuitAfterModal = false;
}

ZFString ZepFillTemplate(const ZFString& pattern, const std::vector<ZFString>& args) {
    std::string in = pattern.c_str();
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        // A "%s" beyond the last argument is copied as it stands, and inserted text is not scanned
        // again, so a path containing "%s" comes through unchanged. For example "%s (%s)" with {No
        // access, open} gives "No access (open)".
        if (in[i] == '%' && i + 1 < in.size() && in[i + 1] == 's' && next < args.size()) {
            out += args[next++].c_str();
            ++i;
        } else {
            out += in[i];
        }
    }
    return ZFString(out.c_str());
}

int ZepRunAlertPanel(const ZFString* title, const ZFString* message, const ZFString* defaultButton,
                     const ZFString* alternateButton, const ZFString* otherButton) {
    ZepAlertRequest request;
    // A null title or default button gets a default text, while an empty string passed here is
    // kept; ZepShowAlert replaces empty ones beforehand.
    request.title = title ? *title : ZepGetLocalizedString("Pelmo Tessellar");
    request.message = message ? *message : ZFString();
    request.defaultButton = defaultButton ? *defaultButton : ZepGetLocalizedString("OK");
    request.alternateButton = alternateButton ? *alternateButton : ZFString();
    request.otherButton = otherButton ? *otherButton : ZFString();

    ZepAppControllerSetAlertShowing(true);
    int result = kZepAlertQuit;
    // Closing the window is not an accepted answer, so the alert is shown again until a button is
    // chosen, an error occurs or a quit is requested. An error must end the loop, since without a
    // display each retry would fail too. The quit flag is tested before each showing.
    for (;;) {
        if (gQuitAfterModal) {
            result = kZepAlertQuit;
            break;
        }
        int answer = gAlertHook ? gAlertHook(request) : RunGtkAlert(request);
        if (answer == kZepAlertDefault || answer == kZepAlertAlternate ||
            answer == kZepAlertOther || answer == kZepAlertError) {
            result = answer;
            break;
        }
    }
    ZepAppControllerSetAlertShowing(false);
    if (gQuitAfterModal)
        ZepTerminateAfterModal();
    return result;
}

int ZepShowAlert(const ZFString& title, const ZFString& message, const ZFString& defaultButton,
                 const ZFString& alternateButton, const ZFString& otherButton) {
    ZFString shownTitle = title.empty() ? ZFString("Pelmo Tessellar") : title;
    ZFString shownDefault = defaultButton.empty() ? ZepGetLocalizedString("OK") : defaultButton;
    return ZepRunAlertPanel(&shownTitle, &message, &shownDefault, &alternateButton, &otherButton);
}

void ZepShowWidgetOpenError(const ZFString& widgetPath, const ZFString& detail,
                            const ZFString& operation, const ZFString& errorCode) {
    std::string message =
        ZepFillTemplate(ZepGetLocalizedString("Could not open Widget %s."), {widgetPath}).c_str();
    message += "\n\n";
    ZFString shownDetail =
        detail.empty() ? ZepGetLocalizedString(
                             "It either isn't a Widget or you don't have access to that file.")
                       : detail;
    ZFString body = shownDetail;
    // Operation and code go in brackets after the detail: both give "detail (open: 5)", one alone
    // gives "detail (open)" or "detail (5)", and neither leaves the detail as it is. In the second
    // branch exactly one is non-empty, so the conditional picks it.
    if (!operation.empty() && !errorCode.empty())
        body = ZepFillTemplate(ZepGetLocalizedString("%s (%s: %s)"),
                               {shownDetail, operation, errorCode});
    else if (!operation.empty() || !errorCode.empty())
        body = ZepFillTemplate(ZepGetLocalizedString("%s (%s)"),
                               {shownDetail, operation.empty() ? errorCode : operation});
    message += body.c_str();
    ZepShowAlert(ZepGetLocalizedString("Zephyrantine"), ZFString(message.c_str()), ZFString(),
                 ZFString(), ZFString());
}

std::vector<ZFString> ZepCleanExtensions(const std::vector<ZFString>& extensions) {
    std::vector<ZFString> out;
    for (const ZFString& ext : extensions) {
        std::string s = ext.c_str();
        // Strips dots at both ends but keeps inner ones: in "..tar.gz." begin is 2 and end is 7,
        // so the six characters "tar.gz" remain. A string of dots only, or an empty one, becomes
        // an empty entry and is not dropped.
        size_t begin = s.find_first_not_of('.');
        size_t end = s.find_last_not_of('.');
        out.emplace_back(begin == std::string::npos ? ""
                                                    : s.substr(begin, end - begin + 1).c_str());
    }
    return out;
}

namespace {

bool RunPanel(const ZepPanelRequest& request, std::vector<ZFString>& paths) {
    return gPanelHook ? gPanelHook(request, paths) : RunGtkPanel(request, paths);
}

} // namespace

bool ZepChooseFiles(const std::vector<ZFString>& extensions, bool multiple,
                    std::vector<ZFString>& out) {
    ZepPanelRequest request;
    request.kind = ZepPanelKind::kOpen;
    request.extensions = ZepCleanExtensions(extensions);
    request.multiple = multiple;
    std::vector<ZFString> chosen;
    if (RunPanel(request, chosen)) {
        if (!multiple && chosen.size() > 1)
            chosen.resize(1);
        out.insert(out.end(), chosen.begin(), chosen.end());
    }
    // Paths are appended and the answer covers everything in out, so pass an empty vector to learn
    // whether this panel chose something.
    return !out.empty();
}

ZFString ZepChooseFile(const std::vector<ZFString>& extensions) {
    std::vector<ZFString> out;
    ZepChooseFiles(extensions, false, out);
    return out.empty() ? ZFString() : out.front();
}

ZFString ZepChooseFolder() {
    ZepPanelRequest request;
    request.kind = ZepPanelKind::kFolder;
    std::vector<ZFString> chosen;
    // An accepted panel can still carry no path, as when the selection has no local file name, so
    // both tests are needed.
    if (!RunPanel(request, chosen) || chosen.empty())
        return ZFString();
    return chosen.front();
}

ZFString ZepChooseFileSaveAs(const std::vector<ZFString>& extensions) {
    ZepPanelRequest request;
    request.kind = ZepPanelKind::kSave;
    request.extensions = ZepCleanExtensions(extensions);
    request.createFolders = true;
    std::vector<ZFString> chosen;
    if (!RunPanel(request, chosen) || chosen.empty())
        return ZFString();
    return chosen.front();
}

ZFString ZepChooseColor(const ZFString& initial) {
    ZFColor color;
    ZepParseColor(color, initial);
    // The 8-bit channels move to the high byte of a 16-bit value, 128 becoming 32768, and high()
    // takes that byte back, so an unchanged color survives the round trip.
    int red = color.red << 8, green = color.green << 8, blue = color.blue << 8;
    bool ok = gColorHook ? gColorHook(red, green, blue) : RunGtkColor(red, green, blue);
    if (!ok)
        return ZFString();
    auto high = [](int c) { return (c >> 8) & 0xFF; };
    // The first component is fixed at 255 whatever the initial color held; the GTK picker has
    // alpha turned off.
    return ZepColorToString(ZFColor(255, high(red), high(green), high(blue)));
}
