/*
 * Answers the web sessions' requests for credentials with a GTK dialog run in a nested main loop.
 * Install records the window thread and must come first, since a request from another thread is
 * refused. AskForCredentials then builds the texts, runs a controller that lives on the stack and
 * copies the fields out before its destructor destroys the window. During the run sCurrent points
 * to the dialog and the alert-showing flag is set, so a quit request is noted, a timer cancels the
 * dialog and the caller ends the process.
 */
#include "ProxyAuthController.h"

#include "ZepAlerts.h"
#include "ZepLocalizedStrings.h"
#include "ZepPanel.h"
#include "ZepWebSession.h"

#include <string>
#include <thread>
#include <vector>

namespace {

// Response ids of the two buttons. GTK's own ids are negative, so closing the window gives neither
// value and runModal counts it as not logged in.
enum { kLogIn = 1, kCancel = 0 };

ProxyAuthController* sCurrent = nullptr;
// A default-constructed id matches no running thread, so until Install records one, every request
// is refused.
std::thread::id sWindowThread;

// A translated template with its "%@" (or "%s") text arguments and its "%d"
// number put in by hand, in order: a translation is never a printf format.
ZFString FillTemplate(const ZFString& pattern, const std::vector<ZFString>& texts, int number) {
    std::string in = pattern.c_str();
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        // Looks one character ahead for a placeholder. Inserted text is not scanned again, so a
        // realm containing "%d" stays as it is. With texts {HTTP, cache} and number 8080, "%@
        // proxy server %@:%d" gives "HTTP proxy server cache:8080". A text placeholder left over
        // once the texts run out is copied literally.
        char c = i + 1 < in.size() && in[i] == '%' ? in[i + 1] : '\0';
        if ((c == '@' || c == 's') && next < texts.size()) {
            out += texts[next++].c_str();
            ++i;
        } else if (c == 'd') {
            out += std::to_string(number);
            ++i;
        } else {
            out += in[i];
        }
    }
    return ZFString(out.c_str());
}

GtkLabel* NewMessageLabel() {
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    return GTK_LABEL(label);
}

GtkEntry* AddField(GtkGrid* grid, int row, const char* caption, const char* name) {
    GtkWidget* label = gtk_label_new(ZepGetLocalizedString(ZFString(caption)).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 1);
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_name(entry, name);
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    gtk_grid_attach(grid, label, 0, row, 1, 1);
    gtk_grid_attach(grid, entry, 1, row, 1, 1);
    return GTK_ENTRY(entry);
}

} // namespace

// ---- process-wide

void ProxyAuthController::Install() {
    sWindowThread = std::this_thread::get_id();
    ZepSetWebCredentialsAsker(&ProxyAuthController::AskForCredentials);
}

ProxyAuthController* ProxyAuthController::Current() {
    return sCurrent;
}

bool ProxyAuthController::AskForCredentials(const ZepWebCredentialsRequest& request,
                                            ZepWebCredentials& out) {
    // The thread test comes first so that GTK is not touched from a foreign thread; without a
    // display gtk_init_check fails and the challenge is refused too.
    if (std::this_thread::get_id() != sWindowThread || !gtk_init_check(nullptr, nullptr))
        return false;
    ZFString message;
    if (request.isProxy) {
        message = FillTemplate(ZepGetLocalizedString(ZFString(
                                   "To continue, you need to log in to the %@ proxy server %@:%d")),
                               {request.proxyType, request.host}, request.port);
    } else {
        // This template has no "%d", so the port passed along does not appear.
        message = FillTemplate(ZepGetLocalizedString(ZFString(
                                   "To continue, you need to log in to the area \"%@\" on %@")),
                               {request.realm, request.host}, request.port);
    }
    ZFString security =
        request.sentSecurely
            ? ZepGetLocalizedString(ZFString("Your password will be sent securely."))
            : ZepGetLocalizedString(ZFString("Your password will be sent in the clear."));

    ProxyAuthController controller;
    bool login = controller.runModal(&message, &security, &request.userName);
    if (login) {
        out.name = controller.name();
        out.password = controller.password();
        out.remember = controller.rememberPassword();
    }
    // The field's buffer wipes what it held when it is emptied.
    controller.setPassword(nullptr);
    // A close request from the engine during the dialog ends the process once
    // the dialog is gone; the challenge is refused.
    if (ZepIsQuitAfterModal()) {
        // The password may already be in out if the user logged in just before the quit was seen.
        // It is wiped before terminating, because std::exit runs no destructors for objects on the
        // stack.
        out.password.secure_clear();
        ZepTerminateAfterModal();
        return false;
    }
    return login;
}

// ---- the window

ProxyAuthController::ProxyAuthController() {
    GtkWidget* dialog = gtk_dialog_new();
    fWindow = GTK_WINDOW(dialog);
    gtk_widget_set_name(dialog, "ProxyAuthPanel");
    gtk_window_set_title(fWindow, ZepGetLocalizedString(ZFString("Authentication")).c_str());
    gtk_window_set_resizable(fWindow, FALSE);
    gtk_window_set_modal(fWindow, TRUE);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE,
                       0);

    fMessageField = NewMessageLabel();
    gtk_widget_set_name(GTK_WIDGET(fMessageField), "message");
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(fMessageField), FALSE, FALSE, 0);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    fNameField = AddField(GTK_GRID(grid), 0, "Name:", "name");
    fPasswordField = AddField(GTK_GRID(grid), 1, "Password:", "password");
    gtk_entry_set_visibility(fPasswordField, FALSE);
    gtk_entry_set_input_purpose(fPasswordField, GTK_INPUT_PURPOSE_PASSWORD);
    // Enter in either field activates the default response, which is set to kLogIn below.
    gtk_entry_set_activates_default(fPasswordField, TRUE);
    gtk_entry_set_activates_default(fNameField, TRUE);
    gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);

    fRememberPasswordButton = GTK_TOGGLE_BUTTON(gtk_check_button_new_with_label(
        ZepGetLocalizedString(ZFString("Remember this password")).c_str()));
    gtk_widget_set_name(GTK_WIDGET(fRememberPasswordButton), "remember");
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(fRememberPasswordButton), FALSE, FALSE, 0);

    fSecMessageField = NewMessageLabel();
    gtk_widget_set_name(GTK_WIDGET(fSecMessageField), "security");
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(fSecMessageField), FALSE, FALSE, 0);

    fCancelButton = GTK_BUTTON(gtk_dialog_add_button(
        GTK_DIALOG(dialog), ZepGetLocalizedString(ZFString("Cancel")).c_str(), kCancel));
    fLoginButton = GTK_BUTTON(gtk_dialog_add_button(
        GTK_DIALOG(dialog), ZepGetLocalizedString(ZFString("Log In")).c_str(), kLogIn));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kLogIn);
    // Only the content is shown here; the toplevel stays hidden until gtk_dialog_run shows it.
    gtk_widget_show_all(box);
}

ProxyAuthController::~ProxyAuthController() {
    if (sCurrent == this)
        sCurrent = nullptr;
    // GTK holds its own reference to a toplevel window, so it lives on until destroyed explicitly;
    // its child widgets go with it.
    if (fWindow)
        gtk_widget_destroy(GTK_WIDGET(fWindow));
}

void ProxyAuthController::doLogin() {
    gtk_dialog_response(GTK_DIALOG(fWindow), kLogIn);
}

void ProxyAuthController::doCancel() {
    gtk_dialog_response(GTK_DIALOG(fWindow), kCancel);
}

ZFString ProxyAuthController::name() const {
    return ZFString(gtk_entry_get_text(fNameField));
}

ZFString ProxyAuthController::password() const {
    return ZFString(gtk_entry_get_text(fPasswordField));
}

bool ProxyAuthController::rememberPassword() const {
    return gtk_toggle_button_get_active(fRememberPasswordButton);
}

void ProxyAuthController::setName(const ZFString* text) {
    gtk_entry_set_text(fNameField, text ? text->c_str() : "");
}

void ProxyAuthController::setPassword(const ZFString* text) {
    gtk_entry_set_text(fPasswordField, text ? text->c_str() : "");
}

void ProxyAuthController::setMessage(const ZFString* text) {
    gtk_label_set_text(fMessageField, text ? text->c_str() : "");
}

void ProxyAuthController::setSecurityMessage(const ZFString* text) {
    gtk_label_set_text(fSecMessageField, text ? text->c_str() : "");
}

void ProxyAuthController::setRememberPassword(bool remember) {
    gtk_toggle_button_set_active(fRememberPasswordButton, remember);
}

bool ProxyAuthController::runModal(const ZFString* message, const ZFString* securityMesg,
                                   const ZFString* username) {
    // The password and the check box are not reset here; they start empty and unticked because
    // AskForCredentials makes a new controller for each challenge.
    setName(username);
    setMessage(message);
    setSecurityMessage(securityMesg);
    gtk_widget_grab_focus(GTK_WIDGET(username && !username->empty() ? fPasswordField : fNameField));

    ZepPanel::Attach(fWindow);
    gtk_window_set_keep_above(fWindow, TRUE);
    gtk_window_set_position(fWindow, GTK_WIN_POS_CENTER);
    // Modal like an alert: a close or reload request from the engine
    // meanwhile cancels the dialog (the caller then ends the process).
    ZepAppControllerSetAlertShowing(true);
    // ZepAppControllerRequestQuitAfterModal sends a response only to the alerts in its own list,
    // and this dialog is not among them, so the quit flag is polled every 100 ms. The callback
    // stays installed and holds a raw pointer to the controller, so it must be removed after the
    // run.
    unsigned watch = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            if (ZepIsQuitAfterModal())
                static_cast<ProxyAuthController*>(data)->doCancel();
            return G_SOURCE_CONTINUE;
        },
        this);
    // If a second dialog opens from within this loop, the first becomes current again when it
    // ends.
    ProxyAuthController* outer = sCurrent;
    sCurrent = this;
    int code = gtk_dialog_run(GTK_DIALOG(fWindow));
    sCurrent = outer;
    g_source_remove(watch);
    ZepAppControllerSetAlertShowing(false);
    // gtk_dialog_run does not close the window on a button press. Hiding it instead of destroying
    // it keeps the entries readable for name() and password().
    gtk_widget_hide(GTK_WIDGET(fWindow));
    return code == kLogIn;
}
