/*
 * Builds both menus as ZFMenuItem rows that carry a command code and, where a row concerns one
 * widget, an Attachment naming its target. A chosen row returns through MenuItemChosen to
 * RunMenuCommand, which switches on the code and takes the target from the attachment. Rows built
 * with an update handler go through MenuItemUpdating to UpdateMenuItem, which derives check marks,
 * the sign-in title and the recent widgets from current state. Both handlers ignore their context.
 * The installed services are the only state kept here, and they are read at the moment of use.
 */
#include "ZFWidgetDockMenus.h"

#include "ZFEngine.h"
#include "ZFEvent.h"
#include "ZFLoginSession.h"
#include "ZFWidget.h"
#include "ZFWidgetDB.h"
#include "ZFWidgetDock.h"
#include "ZFWidgetDockItem.h"
#include "ZepFileServices.h"
#include "ZepLocalizedStrings.h"
#include "ZepShellServices.h"
#include "ZepSupport.h"

#include <tuple>
#include <utility>

namespace ZFDockMenus {

namespace {

// Empty until SetServices runs. Each member is tested before it is called, because calling an
// empty std::function throws.
Services sServices;

ZFString L(const char* key) {
    return ZepGetLocalizedString(ZFString(key));
}

// What a row acts on: a tile's dock item, or a recent widget.
class Attachment : public ZRK::Retainable {
public:
    // Set by AppendWidgetMenu. The widget is read through the item when the command runs, so the
    // row acts on whatever widget the item holds then.
    ZRK::SmartPtr<ZFWidgetDockItem> item;
    // Set by FillRecentWidgetsMenu and read by kOpenRecent alone; the tile commands look only at
    // `item`.
    ZRK::SmartPtr<ZFWidget> widget;
};

// Code 0 (the anchor parent) and kRecentWidgets get no selection handler because those rows only
// hold children. The update handler is decided separately, so Recent Widgets can be refilled
// although choosing it does nothing.
ZRK::SmartPtr<ZFMenuItem> Row(const ZFString& title, int32_t code, void* context,
                              bool updates = false) {
    auto row = ZFMenuItem::Make();
    row->SetTitle(title);
    row->SetCommandTag(code);
    if (code != 0 && code != kRecentWidgets)
        row->SetHandler(&MenuItemChosen, context);
    if (updates)
        row->SetUpdateHandler(&MenuItemUpdating, context);
    return row;
}

// Gives null for a row with no extra object or one of another type, so callers test the result.
// The pointer is borrowed from the row.
Attachment* AttachmentOf(ZFMenuItem* item) {
    return dynamic_cast<Attachment*>(item->GetExtraObject().get());
}

// The address is looked up again at the click, and an empty one opens nothing. The keys must match
// those BuildDockMenu tests when it decides whether to add the row.
void OpenSupportPage(const char* key) {
    ZFString url = ZepGetSupportString(ZFString(key));
    if (!url.empty())
        ZepGetShellServices()->OpenURL(url);
}

void MoveToTrashAfterAsking(const ZRK::SmartPtr<ZFWidget>& widget) {
    // The name goes into the text as a value, never as part of the format.
    ZFString message =
        ZepFillArgument(L("move_widget_to_trash_confirm"), widget->GetWidgetName(false));
    int answer = ZepGetShellServices()->RunAlert(L("product_name"), message, L("OK"), L("Cancel"),
                                                 ZFString());
    // Only the answer 1 goes on; every other result leaves the widget alone.
    if (answer != 1)
        return;
    // Looked up after the alert has returned, so a dock that is gone by then means nothing is
    // moved.
    if (ZFWidgetDock* dock = ZFWidgetDock::Get())
        dock->MoveWidgetToTrash(widget);
}

} // namespace

// Replaces the whole set: a member left empty here switches off a function installed earlier.
void SetServices(const Services& services) {
    sServices = services;
}

// A recent-widget row also gives null, because its attachment has no dock item.
ZRK::SmartPtr<ZFWidgetDockItem> GetAttachedItem(ZFMenuItem* item) {
    Attachment* attachment = item ? AttachmentOf(item) : nullptr;
    return attachment ? attachment->item : ZRK::SmartPtr<ZFWidgetDockItem>();
}

void AppendWidgetMenu(const ZRK::SmartPtr<ZFWidgetDockItem>& item, unsigned long modifiers,
                      void* context, MenuList& menu) {
    // Returns before the separator is added, so a tile without a widget leaves the caller's menu
    // unchanged.
    if (!item || !item->widget)
        return;
    if (!menu.empty())
        menu.push_back(ZFMenuItem::MakeSeparator());
    const ZRK::SmartPtr<ZFWidget>& widget = item->widget;
    // One attachment is shared by all rows of this tile.
    auto attachment = ZRK::SmartPtr<Attachment>(new Attachment);
    attachment->item = item;
    auto add = [&](const char* key, int32_t code) {
        auto row = Row(L(key), code, context);
        row->SetExtraObject(attachment);
        menu.push_back(row);
    };
    // The state is read once, while building; these rows have no update handler. For a running,
    // visible widget without the option key the result is Hide, Close, separator, Reveal,
    // separator, Trash; the option key puts Refresh and another separator before Reveal.
    if (widget->IsRunning()) {
        // In this mode the hide and show rows are left out and only Close remains. A missing
        // service counts as off.
        bool headsUp = sServices.isInHeadsUp && sServices.isInHeadsUp();
        if (!headsUp) {
            if (widget->IsVisible())
                add("Hide Widget", kHideWidget);
            else
                add("Show Widget", kShowWidget);
        }
        add("Close Widget", kCloseWidget);
    } else {
        add("Open Widget", kOpenWidget);
    }
    menu.push_back(ZFMenuItem::MakeSeparator());
    if (modifiers & ZFEvent::kOptionKey) {
        add("Refresh", kRefresh);
        menu.push_back(ZFMenuItem::MakeSeparator());
    }
    add("reveal_widget_mac", kRevealWidget);
    menu.push_back(ZFMenuItem::MakeSeparator());
    add("move_widget_to_trash", kMoveToTrash);
}

// Labels, and whether the support rows exist, are fixed here. Rows passed `true` get their
// changing part later from UpdateMenuItem.
MenuList BuildDockMenu(void* context) {
    MenuList menu;
    auto separator = [&] { menu.push_back(ZFMenuItem::MakeSeparator()); };
    menu.push_back(Row(L("About Zephyrantine"), kAbout, context));
    separator();
    menu.push_back(Row(L("Open Widget..."), kChooseWidget, context));
    menu.push_back(Row(L("Recent Widgets"), kRecentWidgets, context, true));
    menu.push_back(Row(L("Get More Widgets..."), kGetMoreWidgets, context));
    separator();
    menu.push_back(Row(L("dock_menu_auto_hide"), kAutoHide, context, true));
    menu.push_back(Row(L("dock_menu_always_on_top"), kAlwaysOnTop, context, true));
    auto anchor = Row(L("dock_menu_anchor"), 0, context);
    // std::pair turns the literals into const char*, so keys of different lengths still give one
    // element type, which the braced list requires. The tuples below rely on the same.
    for (auto [key, code] : {std::pair{"dock_menu_anchor_center_left", kAnchorLeft},
                             std::pair{"dock_menu_anchor_center_right", kAnchorRight},
                             std::pair{"dock_menu_anchor_top_center", kAnchorTop},
                             std::pair{"dock_menu_anchor_bottom_center", kAnchorBottom}})
        anchor->AppendChild(Row(L(key), code, context));
    menu.push_back(anchor);
    menu.push_back(Row(L("menu_close_dock"), kCloseDock, context));
    separator();
    menu.push_back(Row(L("Preferences..."), kPreferences, context));
    menu.push_back(Row(L("Check for Updates..."), kCheckForUpdates, context));
    separator();
    for (auto [key, url, code] : {std::tuple{"menu_help", "url_help_dock", kHelp},
                                  std::tuple{"menu_feedback", "url_feedback_dock", kFeedback},
                                  std::tuple{"menu_tour", "url_tour_dock", kTour}})
        if (!ZepGetSupportString(ZFString(url)).empty())
            menu.push_back(Row(L(key), code, context));
    separator();
    // The title starts empty; UpdateMenuItem sets it from the login session.
    menu.push_back(Row(ZFString(), kSignIn, context, true));
    separator();
    menu.push_back(Row(L("menu_quit_mac"), kQuit, context));
    return menu;
}

void MenuItemChosen(ZFMenuItem* item, void* context) {
    (void)context;
    RunMenuCommand(item);
}

void MenuItemUpdating(ZFMenuItem* item, void* context) {
    (void)context;
    UpdateMenuItem(item);
}

void UpdateMenuItem(ZFMenuItem* item) {
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    switch (item->GetCommandTag()) {
    case kAutoHide:
        // Without an open dock the row is unchecked, as is the next one.
        item->SetChecked(dock && dock->IsAutoHide());
        break;
    case kAlwaysOnTop:
        item->SetChecked(dock && dock->IsAlwaysOnTop());
        break;
    case kSignIn: {
        ZFLoginSession* session = ZFEngine::Get()->GetLoginSession();
        // A missing session counts as signed out.
        item->SetTitle(L(session && session->IsSignedIn() ? "menu_sign_out" : "menu_sign_in"));
        break;
    }
    case kRecentWidgets:
        FillRecentWidgetsMenu(item);
        break;
    default:
        break;
    }
}

void FillRecentWidgetsMenu(ZFMenuItem* item) {
    // Empties the submenu from the front until no child is left. Without this, each update would
    // append the whole list again.
    while (ZRK::SmartPtr<ZFXMLNode> child = item->GetFirstChild())
        item->RemoveChild(child);
    ZFEngine::WidgetList recent;
    ZFEngine::Get()->GetRecentWidgets(recent);
    // With no recent widgets the submenu is a single disabled row and has no Clear Menu. Two
    // widgets would give four children: two names, a separator and Clear Menu.
    if (recent.empty()) {
        auto none = ZFMenuItem::Make();
        none->SetTitle(L("None"));
        none->SetEnabled(false);
        item->AppendChild(none);
        return;
    }
    for (const ZRK::SmartPtr<ZFWidget>& widget : recent) {
        // The name as the widget gives it, not a key of the string table.
        auto row = ZFMenuItem::Make();
        row->SetTitle(widget->GetWidgetName(false));
        row->SetCommandTag(kOpenRecent);
        // A null context is enough, since MenuItemChosen finds its target through the row.
        row->SetHandler(&MenuItemChosen, nullptr);
        auto attachment = ZRK::SmartPtr<Attachment>(new Attachment);
        attachment->widget = widget;
        row->SetExtraObject(attachment);
        item->AppendChild(row);
    }
    item->AppendChild(ZFMenuItem::MakeSeparator());
    auto clear = ZFMenuItem::Make();
    clear->SetTitle(L("Clear Menu"));
    clear->SetCommandTag(kClearRecent);
    clear->SetHandler(&MenuItemChosen, nullptr);
    item->AppendChild(clear);
}

void RunMenuCommand(ZFMenuItem* item) {
    if (!item)
        return;
    ZFEngine* engine = ZFEngine::Get();
    ZFWidgetDock* dock = ZFWidgetDock::Get();
    Attachment* attachment = AttachmentOf(item);
    // A reference of its own for the length of the command, so the widget outlives a row or item
    // released meanwhile, for example while the trash alert is up. It stays null for rows without
    // a dock item, and the tile commands then do nothing.
    ZRK::SmartPtr<ZFWidget> tileWidget;
    if (attachment && attachment->item)
        tileWidget = attachment->item->widget;
    switch (item->GetCommandTag()) {
    case kAnchorLeft:
        // The first argument is not the command code: kAnchorTop is 5 but passes 1. The second is
        // 0 for left and right, 1 for top and bottom.
        if (dock)
            dock->SetAnchor(3, 0);
        break;
    case kAnchorRight:
        if (dock)
            dock->SetAnchor(4, 0);
        break;
    case kAnchorTop:
        if (dock)
            dock->SetAnchor(1, 1);
        break;
    case kAnchorBottom:
        if (dock)
            dock->SetAnchor(6, 1);
        break;
    case kMoveToTrash:
        if (tileWidget)
            MoveToTrashAfterAsking(tileWidget);
        break;
    case kAutoHide:
        // Toggles the dock's present value, not the row's check mark, which dates from the last
        // update.
        if (dock)
            dock->SetAutoHide(!dock->IsAutoHide());
        break;
    case kAlwaysOnTop:
        if (dock)
            dock->SetAlwaysOnTop(!dock->IsAlwaysOnTop());
        break;
    case kQuit:
        engine->Quit();
        break;
    case kSignIn:
        engine->SignIn();
        break;
    case kPreferences:
        if (sServices.showEnginePreferences)
            sServices.showEnginePreferences();
        break;
    case kAbout:
        if (sServices.showAboutBox)
            sServices.showAboutBox();
        break;
    case kGetMoreWidgets:
        engine->OpenGalleryWidget();
        break;
    case kClearRecent:
        engine->ClearRecentWidgets();
        break;
    case kOpenRecent:
        // Uses the attachment's own widget, because tileWidget is null for a recent row.
        if (attachment && attachment->widget)
            engine->OpenWidget(attachment->widget);
        break;
    case kChooseWidget:
        engine->ChooseWidgetFile();
        break;
    case kOpenWidget:
        if (tileWidget)
            engine->OpenWidget(tileWidget);
        break;
    case kCloseWidget:
        if (tileWidget)
            engine->CloseWidget(tileWidget);
        break;
    case kCloseDock:
        engine->PostAction(ZFCloseDockAction::Make());
        break;
    case kHelp:
        OpenSupportPage("url_help_dock");
        break;
    case kFeedback:
        OpenSupportPage("url_feedback_dock");
        break;
    case kTour:
        OpenSupportPage("url_tour_dock");
        break;
    case kHideWidget:
        if (tileWidget)
            engine->SetWidgetVisibility(tileWidget, false);
        break;
    case kShowWidget:
        if (tileWidget)
            engine->SetWidgetVisibility(tileWidget, true);
        break;
    case kRevealWidget:
        if (tileWidget)
            ZepRevealPath(tileWidget->GetWidgetPath().native_string());
        break;
    case kCheckForUpdates:
        engine->CheckForUpdates();
        break;
    case kRefresh:
        if (tileWidget)
            ZFWidgetDB::Get()->QueueUpdate(tileWidget);
        break;
    // Code 0 and kRecentWidgets have no case and end here.
    default:
        break;
    }
}

} // namespace ZFDockMenus
