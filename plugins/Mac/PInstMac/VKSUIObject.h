// Lets a page ask the user a question in a modal message box.
#pragma once

#include "PluginObject.h"

// Shows the box and answers which button was pressed: 1 default, 0
// alternate, -1 other, anything else none. Empty texts are absent.
using MessageBoxHook = int (*)(const std::string& title, const std::string& message,
                               const std::string& defaultButton, const std::string& alternateButton,
                               const std::string& otherButton);

class VKSUIObject : public PluginObject {
public:
    static constexpr const char* kClassName = "VKSUIObject";
    VKSUIObject();
    ~VKSUIObject() override;

    // Null restores the GTK message dialog.
    static void SetMessageBoxHook(MessageBoxHook hook);

protected:
    void RegisterMethods() override;

private:
    int messageBox(const NPVariant* args, uint32_t count, NPVariant& result);
};
