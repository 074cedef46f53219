// Native menus built from menu items: GTK menu items whose action runs the
// item's select handler 10 ms later on the main loop, once the menu has closed.
#pragma once

#include <vector>

#include "ZFMenuItem.h"

typedef struct _GtkWidget GtkWidget;

// A GtkMenu (floating reference) of the items: each item's update handler
// runs first; items with children get a submenu, separators become
// separators, items without a title are left out.
GtkWidget* ZepBuildNativeMenu(const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items);
// The native item of one menu item (null for an item without a title).
GtkWidget* ZepMakeNativeMenuItem(const ZRK::SmartPtr<ZFMenuItem>& item);
