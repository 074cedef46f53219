// The plug-in's one question to the user: a modal GTK message dialog with up
// to three buttons.
#pragma once

#include <string>

enum class PluginDialogButton { kNone, kDefault, kAlternate, kOther };

// Shows the title and the message (as it stands, never read as a format) with
// the default button ("OK" when empty) and the alternate and other buttons
// when named; answers the button pressed, or kNone when the dialog could not
// be shown or was closed without one.
PluginDialogButton PluginShowMessageDialog(const std::string& title, const std::string& message,
                                           const std::string& defaultButton,
                                           const std::string& alternateButton,
                                           const std::string& otherButton);
