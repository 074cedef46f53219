// The UI page object: the system's message dialog unless a hook replaces it.
#include "VKSUIObject.h"
#include "PageArguments.h"
#include "Linux/MessageDialog.h"
#include "PluginLog.h"

namespace {

// Turns a page's messageBox call into a dialog and gives back the text of the pressed button. The
// five texts go to the hook if one is set, otherwise to ShowDialog, and the code that returns
// selects one of the three button texts. The hook is a single pointer shared by all instances.
enum Answer { kOther = -1, kAlternate = 0, kDefault = 1 };

int ShowDialog(const std::string& title, const std::string& message,
               const std::string& defaultButton, const std::string& alternateButton,
               const std::string& otherButton) {
    switch (PluginShowMessageDialog(title, message, defaultButton, alternateButton, otherButton)) {
    case PluginDialogButton::kDefault:
        return kDefault;
    case PluginDialogButton::kAlternate:
        return kAlternate;
    case PluginDialogButton::kOther:
        return kOther;
    case PluginDialogButton::kNone:
        break;
    }
    // A value outside Answer, so messageBox finds no label and returns 1.
    return -2;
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
        // A missing or non-string argument leaves its text empty instead of failing the call.
        if (IsStringArgument(args, count, i))
            texts[i] = ArgumentText(args[i]);
    }
    // Needs a title or a message, and at least one button: "Quit?" with only the third button "No"
    // passes, "Quit?" without buttons returns 1.
    if ((texts[0].empty() && texts[1].empty()) ||
        (texts[2].empty() && texts[3].empty() && texts[4].empty()))
        return 1;
    int answer = (sHook ? sHook : &ShowDialog)(texts[0], texts[1], texts[2], texts[3], texts[4]);
    // With "Yes" as default and "No" as alternate, an answer of 0 selects texts[3] and the page
    // receives "No".
    const std::string* label = answer == kDefault     ? &texts[2]
                               : answer == kAlternate ? &texts[3]
                               : answer == kOther     ? &texts[4]
                                                      : nullptr;
    if (!label)
        return 1;
    StringToVariant(label->c_str(), result);
    return 0;
}
