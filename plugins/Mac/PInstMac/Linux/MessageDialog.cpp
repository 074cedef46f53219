/*
 * Builds a GTK question dialog, runs it in a nested main loop until the user answers, and maps the
 * numeric response to a PluginDialogButton. The response ids 1, 2 and 3 tie the buttons added to
 * the cases of the switch, so both places must change together.
 */
#include "MessageDialog.h"

#include <gtk/gtk.h>

PluginDialogButton PluginShowMessageDialog(const std::string& title, const std::string& message,
                                           const std::string& defaultButton,
                                           const std::string& alternateButton,
                                           const std::string& otherButton) {
    // Reports a missing display by returning false, where gtk_init would end the whole process.
    if (!gtk_init_check(nullptr, nullptr))
        return PluginDialogButton::kNone;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", title.c_str());
    if (!message.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    if (!otherButton.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), otherButton.c_str(), 3);
    if (!alternateButton.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), alternateButton.c_str(), 2);
    gtk_dialog_add_button(GTK_DIALOG(dialog), defaultButton.empty() ? "OK" : defaultButton.c_str(),
                          1);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 1);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    switch (response) {
    case 1:
        return PluginDialogButton::kDefault;
    case 2:
        return PluginDialogButton::kAlternate;
    case 3:
        return PluginDialogButton::kOther;
    // Closing the window yields a negative GTK response, which lands here.
    default:
        return PluginDialogButton::kNone;
    }
}
