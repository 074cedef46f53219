/*
 * Builds GTK menus from menu items and defers their actions. ZepBuildNativeMenu and
 * ZepMakeNativeMenuItem call each other for submenus; a click runs OnActivate, which queues
 * RunSelected on the main loop. References keep the item alive on the way: one belongs to the
 * signal connection, another to each pending click.
 */
#include "ZepNativeMenu.h"

#include <gtk/gtk.h>

namespace {

// The item stays alive until its deferred action has run.
gboolean RunSelected(void* data) {
    ZRK::SmartPtr<ZFMenuItem> item(static_cast<ZFMenuItem*>(data));
    item->Selected();
    return G_SOURCE_REMOVE;
}

void OnActivate(GtkMenuItem*, void* data) {
    auto* item = static_cast<ZFMenuItem*>(data);
    // The menu may be destroyed within the 10 ms, which ends the connection's hold on the item, so
    // the pending call needs its own.
    item->Retain();
    g_timeout_add(10, RunSelected, item);
}

void ReleaseItem(void* data, GClosure*) {
    ZRK::SmartPtr<ZFMenuItem> drop(static_cast<ZFMenuItem*>(data));
}

} // namespace

GtkWidget* ZepMakeNativeMenuItem(const ZRK::SmartPtr<ZFMenuItem>& item) {
    if (!item)
        return nullptr;
    // Runs first because it may change the title, check mark and enabled state that are read
    // below.
    item->Update();
    if (item->IsSeparator())
        return gtk_separator_menu_item_new();
    if (!item->GetTitle().length())
        return nullptr;
    if (item->HasChildNodes()) {
        GtkWidget* native = gtk_menu_item_new_with_label(item->GetTitle().c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(native), ZepBuildNativeMenu(item->GetChildItems()));
        return native;
    }
    GtkWidget* native;
    if (item->IsChecked()) {
        native = gtk_check_menu_item_new_with_label(item->GetTitle().c_str());
        // Set before the signal is connected: changing the check state emits "activate", which
        // would otherwise run the item's action while the menu is being built.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(native), TRUE);
    } else {
        native = gtk_menu_item_new_with_label(item->GetTitle().c_str());
    }
    gtk_widget_set_sensitive(native, item->IsEnabled());
    // The native item holds one reference to the menu item while it exists.
    item->Retain();
    g_signal_connect_data(native, "activate", G_CALLBACK(OnActivate), item.get(), ReleaseItem,
                          GConnectFlags(0));
    return native;
}

GtkWidget* ZepBuildNativeMenu(const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items) {
    GtkWidget* menu = gtk_menu_new();
    for (const ZRK::SmartPtr<ZFMenuItem>& item : items)
        if (GtkWidget* native = ZepMakeNativeMenuItem(item)) {
            gtk_widget_show(native);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), native);
        }
    return menu;
}
