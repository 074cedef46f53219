// The UI page object: a GTK message dialog unless a hook replaces it.
#include "VKSUIObject.h"
#include "PageArguments.h"
#include "PluginLog.h"

#include <gtk/gtk.h>

namespace {

enum Answer { kOther = -1, kAlternate = 0, kDefault = 1 };

int ShowDialog(const std::string& title, const std::string& message,
               const std::string& defaultButton, const std::string& alternateButton,
               const std::string& otherButton) {
    if (!gtk_init_check(nullptr, nullptr))
        return -2;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", title.c_str());
    // The message is shown as it stands, never read as a format.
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
        return kDefault;
    case 2:
        return kAlternate;
    case 3:
        return kOther;
    default:
        return -2;
    }
}

MessageBoxHook sHook = nullptr;

} // namespace

VKSUIObject::VKSUIObject() {
    PLOG("VKSUIObject\n");
}

VKSUIObject::~VKSUIObject() {
    PLOG("~VKSUIObject\n");
}

void VKSUIObject::SetMessageBoxHook(MessageBoxHook hook) {
    sHook = hook;
}

void VKSUIObject::RegisterMethods() {
    PluginObject::RegisterMethods();
    AddMethod("messageBox", [this](const NPVariant* args, uint32_t count, NPVariant& result) {
        return messageBox(args, count, result);
    });
}

int VKSUIObject::messageBox(const NPVariant* args, uint32_t count, NPVariant& result) {
    std::string texts[5];
    for (uint32_t i = 0; i < 5; ++i) {
        if (IsStringArgument(args, count, i))
            texts[i] = ArgumentText(args[i]);
    }
    if ((texts[0].empty() && texts[1].empty()) ||
        (texts[2].empty() && texts[3].empty() && texts[4].empty()))
        return 1;
    int answer = (sHook ? sHook : &ShowDialog)(texts[0], texts[1], texts[2], texts[3], texts[4]);
    const std::string* label = answer == kDefault     ? &texts[2]
                               : answer == kAlternate ? &texts[3]
                               : answer == kOther     ? &texts[4]
                                                      : nullptr;
    if (!label)
        return 1;
    StringToVariant(label->c_str(), result);
    return 0;
}
