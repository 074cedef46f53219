// The dock's two menus as menu models: the widget menu of one tile, added to
// the context menu over the dock, and the dock menu of the strip's menu
// button. Every row that does something carries a command code; one
// function carries out every code, and the rows whose title, check mark or
// children change are brought up to date each time the native menu is built.
// The dock view hands itself as the handlers' context; the commands act on
// the open dock model and the engine.
//
// Main thread only.
#pragma once

#include "ZFMenuItem.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <functional>
#include <vector>

class ZFWidgetDockItem;

namespace ZFDockMenus {

enum Command : int32_t {
    kAnchorLeft = 3,
    kAnchorRight = 4,
    kAnchorTop = 5,
    kAnchorBottom = 6,
    kMoveToTrash = 15,
    kAutoHide = 16,
    kAlwaysOnTop = 17,
    kQuit = 18,
    kSignIn = 19,
    kPreferences = 20,
    kAbout = 21,
    kRecentWidgets = 22,
    kGetMoreWidgets = 23,
    kClearRecent = 24,
    kOpenRecent = 25,
    kChooseWidget = 26,
    kOpenWidget = 27,
    kCloseWidget = 28,
    kCloseDock = 29,
    kHelp = 30,
    kFeedback = 31,
    kTour = 32,
    kHideWidget = 33,
    kShowWidget = 34,
    kRevealWidget = 35,
    kCheckForUpdates = 37,
    kRefresh = 38,
};

using MenuList = std::vector<ZRK::SmartPtr<ZFMenuItem>>;

// What the menus reach outside the dock: the engine preferences dialog, the
// engine's about box and whether reveal mode is on. The program installs
// them; an empty member does nothing (reveal mode: off).
struct Services {
    std::function<void()> showEnginePreferences;
    std::function<void()> showAboutBox;
    std::function<bool()> isInHeadsUp;
};
void SetServices(const Services& services);

// Appends the widget menu of the tile's dock item, after a separator when
// the menu already holds rows. `modifiers` are the keys held down when the
// menu was asked for (ZFEvent::GetCurrentModifiers): the option key adds
// "Refresh".
void AppendWidgetMenu(const ZRK::SmartPtr<ZFWidgetDockItem>& item, unsigned long modifiers,
                      void* context, MenuList& menu);
// The dock menu in display order; the support site's addresses are read now.
MenuList BuildDockMenu(void* context);

// The selection and update handlers every row carries.
void MenuItemChosen(ZFMenuItem* item, void* context);
void MenuItemUpdating(ZFMenuItem* item, void* context);

void RunMenuCommand(ZFMenuItem* item);
void UpdateMenuItem(ZFMenuItem* item);
void FillRecentWidgetsMenu(ZFMenuItem* item);

// The dock item or widget a row acts on, or null.
ZRK::SmartPtr<ZFWidgetDockItem> GetAttachedItem(ZFMenuItem* item);

} // namespace ZFDockMenus
