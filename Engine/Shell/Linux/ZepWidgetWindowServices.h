// The widget side of every widget window's context menu and keys in a widget
// process: the widget context, its script window and the application
// controller, as the native window asks for them. Main thread only.
#pragma once

#include <memory>

#include "ZepMenuModel.h"

class ZepGtkWindow;

// The services of the window's widget; null for a window that has no script
// window (the about box, alerts, engine windows).
std::unique_ptr<ZepWidgetServices> ZepMakeWidgetWindowServices(ZepGtkWindow* window);

// Lets every widget window of this process find its services.
void ZepInstallWidgetWindowServices();
