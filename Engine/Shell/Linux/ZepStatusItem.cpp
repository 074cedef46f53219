/*
 * Puts the engine's menu on the desktop in one of two ways: as a status item with a menu object on
 * the session bus, drawn by a host, or as a tray icon with a toolkit menu while no watcher service
 * is there. Both show the rows that Rebuild makes from the state of controller and engine, and
 * both end in Choose, called from an idle source with the id of a row. Rows are replaced at each
 * rebuild, so ids, not pointers, pass between the steps. Opening the menu goes through
 * MenuWillOpen first.
 */
#include "ZepStatusItem.h"

#include "ZFEngine.h"
#include "ZFEnginePrefsDlg.h"
#include "ZFEvent.h"
#include "ZFFileUtils.h"
#include "ZFKeyCombo.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZFWidgetDock.h"
#include "ZepController.h"
#include "ZepControllerSupport.h"
#include "ZepDesktopServices.h"
#include "ZepEngineAboutBox.h"
#include "ZepLocalizedStrings.h"
#include "ZepRevealMode.h"
#include "ZepRevealWindows.h"
#include "ZepSupport.h"
#include "ZepSystemServices.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

// The X headers last: their macros clash with engine names.
#include <X11/XKBlib.h>
#include <gdk/gdkx.h>

namespace {

// GDBus checks incoming calls against this description before OnItemCall sees them, so the
// argument formats read there must match the types given here. A property added here also needs
// its answer in OnItemProperty.
const char kItemXML[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewStatus"><arg type="s"/></signal>
  </interface>
</node>)xml";

// The same contract for OnMenuCall and OnMenuProperty, and it binds the replies too: GetLayout
// must answer with a revision and a layout of exactly these types.
const char kMenuXML[] = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <method name="GetLayout">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
      <arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" direction="in"/><arg type="as" direction="in"/>
      <arg type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="u" direction="in"/>
    </method>
    <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  </interface>
</node>)xml";

std::string Translate(const char* key) {
    return ZepGetLocalizedString(ZFString(key)).c_str();
}

// Gives the properties of one row in the terms of the dbusmenu protocol. Values equal to the
// protocol's defaults are left out, so an enabled row carries no "enabled" entry. The result is a
// floating reference: the caller packs it into another value or sinks it.
GVariant* Properties(const ZepStatusRow& row) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (row.separator) {
        g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    } else {
        g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(row.label.c_str()));
        if (!row.enabled)
            g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(FALSE));
        if (!row.children.empty())
            g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
        // A negative toggle means a row without a check mark; 0 and 1 are sent on as off and on.
        if (row.toggle >= 0) {
            g_variant_builder_add(&b, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
            g_variant_builder_add(&b, "{sv}", "toggle-state", g_variant_new_int32(row.toggle));
        }
        if (!row.shortcut.empty()) {
            // The protocol wants a list of key presses, each a list of words. There is one press
            // here, so Control+F9 goes out as [["Control", "F9"]].
            GVariantBuilder keys;
            g_variant_builder_init(&keys, G_VARIANT_TYPE("aas"));
            g_variant_builder_open(&keys, G_VARIANT_TYPE("as"));
            for (const std::string& key : row.shortcut)
                g_variant_builder_add(&keys, "s", key.c_str());
            g_variant_builder_close(&keys);
            g_variant_builder_add(&b, "{sv}", "shortcut", g_variant_builder_end(&keys));
        }
    }
    return g_variant_builder_end(&b);
}

// Whether Control and Shift are held down now: asked of the display itself,
// as the menu opens on a host's call that may come before the engine has
// read the key events.
bool ControlAndShiftDown() {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        XkbStateRec state{};
        // Both bits must be set in the effective modifiers: Shift is 1 and Control is 4, so 5
        // passes and 4 alone does not. If the display can't be asked, the engine's own record of
        // the keys is used below.
        if (XkbGetState(GDK_DISPLAY_XDISPLAY(display), XkbUseCoreKbd, &state) == Success)
            return (state.mods & ControlMask) && (state.mods & ShiftMask);
    }
    return ZFEvent::IsModifierDown(ZFEvent::kControlKey | ZFEvent::kShiftKey);
}

} // namespace

// Without a bus nothing is set up, no tray icon either, and the destructor leaves at once too. The
// callbacks get this object's plain address, so it must not move while it is registered.
ZepStatusItem::ZepStatusItem(GDBusConnection* bus) : fBus(bus) {
    if (!fBus)
        return;
    // Held until the destructor, which needs the connection to unregister the objects.
    g_object_ref(fBus);
    static const GDBusInterfaceVTable itemVTable = {&OnItemCall, &OnItemProperty, nullptr, {}};
    static const GDBusInterfaceVTable menuVTable = {&OnMenuCall, &OnMenuProperty, nullptr, {}};
    GDBusNodeInfo* item = g_dbus_node_info_new_for_xml(kItemXML, nullptr);
    GDBusNodeInfo* menu = g_dbus_node_info_new_for_xml(kMenuXML, nullptr);
    fItemObject = g_dbus_connection_register_object(fBus, kItemPath, item->interfaces[0],
                                                    &itemVTable, this, nullptr, nullptr);
    fMenuObject = g_dbus_connection_register_object(fBus, kMenuPath, menu->interfaces[0],
                                                    &menuVTable, this, nullptr, nullptr);
    g_dbus_node_info_unref(item);
    g_dbus_node_info_unref(menu);
    // Process id and a running number make the name unique on the bus: process 4242 gets
    // org.kde.StatusNotifierItem-4242-1. The objects are registered before the name is claimed, so
    // whoever finds the name finds them answering.
    fName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    fNameOwner = g_bus_own_name_on_connection(fBus, fName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                              nullptr, nullptr, nullptr, nullptr);
    // One of the two callbacks comes soon after this, whether or not a watcher is there, and that
    // first call decides between bus item and tray icon. They come from the main loop, thus after
    // the rows below are built.
    fWatch = g_bus_watch_name_on_connection(fBus, "org.kde.StatusNotifierWatcher",
                                            G_BUS_NAME_WATCHER_FLAGS_NONE, &OnWatcherAppeared,
                                            &OnWatcherVanished, this, nullptr);
    Rebuild();
}

ZepStatusItem::~ZepStatusItem() {
    if (!fBus)
        return;
    // The watch goes first: a watcher that vanished during the teardown would otherwise bring the
    // tray icon back.
    if (fWatch)
        g_bus_unwatch_name(fWatch);
    if (fNameOwner)
        g_bus_unown_name(fNameOwner);
    if (fItemObject)
        g_dbus_connection_unregister_object(fBus, fItemObject);
    if (fMenuObject)
        g_dbus_connection_unregister_object(fBus, fMenuObject);
    ShowTrayIcon(false);
    g_object_unref(fBus);
}

// Runs each time a watcher takes the name, so the item is registered anew when the desktop's panel
// restarts.
void ZepStatusItem::OnWatcherAppeared(GDBusConnection* bus, const char* name, const char*,
                                      void* data) {
    auto* self = static_cast<ZepStatusItem*>(data);
    // The tray icon goes before the item is announced, so that the two don't stand side by side.
    self->ShowTrayIcon(false);
    // Nobody waits for the reply, so a slow watcher does not hold up the main thread.
    g_dbus_connection_call(bus, name, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                           "RegisterStatusNotifierItem", g_variant_new("(s)", self->fName.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Also comes at the start when no watcher is running, which is how the tray icon first appears.
void ZepStatusItem::OnWatcherVanished(GDBusConnection*, const char*, void* data) {
    static_cast<ZepStatusItem*>(data)->ShowTrayIcon(true);
}

// The tray icon is the toolkit's deprecated status icon: the one client of
// the X11 system-tray protocol it has.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void ZepStatusItem::ShowTrayIcon(bool show) {
    // Hiding may be asked for at any time, even with nothing shown: both members are tested and
    // set back to null, so a second call does nothing.
    if (!show) {
        if (fTrayMenu) {
            gtk_widget_destroy(fTrayMenu);
            fTrayMenu = nullptr;
        }
        if (fTrayIcon) {
            // Dropping our reference need not end the icon if something else still holds one. Its
            // signals must not reach this object after that, so they are cut first.
            g_signal_handlers_disconnect_by_data(fTrayIcon, this);
            g_object_unref(fTrayIcon);
            fTrayIcon = nullptr;
        }
        return;
    }
    // Showing twice keeps the icon that is there. Without a display there is nowhere to put one.
    if (fTrayIcon || !gdk_display_get_default())
        return;
    fTrayIcon = gtk_status_icon_new_from_icon_name("org.tessellar.Engine");
    gtk_status_icon_set_title(fTrayIcon, "Tessellar");
    gtk_status_icon_set_tooltip_text(fTrayIcon, "Tessellar");
    // This signal carries neither button nor time, so the popup is given the first button and the
    // time of the current event.
    g_signal_connect(fTrayIcon, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                         ZepControllerSupport::Guarded([self] {
                             static_cast<ZepStatusItem*>(self)->PopUpTrayMenu(
                                 1, gtk_get_current_event_time());
                         });
                     }),
                     this);
    g_signal_connect(fTrayIcon, "popup-menu",
                     G_CALLBACK(+[](GtkStatusIcon*, guint button, guint time, gpointer self) {
                         ZepControllerSupport::Guarded([self, button, time] {
                             static_cast<ZepStatusItem*>(self)->PopUpTrayMenu(button, time);
                         });
                     }),
                     this);
    // The gear-menu point follows the icon's place in the tray.
    g_signal_connect(fTrayIcon, "size-changed",
                     G_CALLBACK(+[](GtkStatusIcon*, gint, gpointer self) -> gboolean {
                         static_cast<ZepStatusItem*>(self)->TrayIconMoved();
                         // FALSE leaves it to the toolkit to scale the icon to the new size.
                         return FALSE;
                     }),
                     this);
    // Fires when the icon is taken into a tray or leaves it, the moment when its place becomes
    // known or changes.
    g_signal_connect(fTrayIcon, "notify::embedded",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         static_cast<ZepStatusItem*>(self)->TrayIconMoved();
                     }),
                     this);
    gtk_status_icon_set_visible(fTrayIcon, TRUE);
}

// Passes the icon's rectangle on as top, left, bottom, right. An icon of 24 by 24 at x = 1800, y =
// 4 gives 4, 1800, 28, 1824. While the toolkit can't tell the place, the last known one stays in
// force.
void ZepStatusItem::TrayIconMoved() {
    GdkRectangle area{};
    if (!fTrayIcon || !gtk_status_icon_get_geometry(fTrayIcon, nullptr, &area, nullptr))
        return;
    if (ZepController* controller = ZepController::Get())
        controller->statusItemMoved(area.y, area.x, area.y + area.height, area.x + area.width);
}

// Builds the toolkit's menu for these rows and calls itself for submenus. The rows are only read
// here: the items keep ids, so a finished menu does not depend on the vector it came from.
GtkWidget* ZepStatusItem::BuildMenu(const std::vector<ZepStatusRow>& rows) {
    GtkWidget* menu = gtk_menu_new();
    for (const ZepStatusRow& row : rows) {
        GtkWidget* item = row.separator     ? gtk_separator_menu_item_new()
                          : row.toggle >= 0 ? gtk_check_menu_item_new_with_label(row.label.c_str())
                                            : gtk_menu_item_new_with_label(row.label.c_str());
        // Must come before the "activate" handler is connected below: setting the mark emits that
        // very signal, and the row would be chosen just by building the menu.
        if (row.toggle >= 0)
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), row.toggle == 1);
        if (!row.shortcut.empty()) {
            // Shown beside the row; the key itself is the engine's grab.
            guint mods = 0;
            // The last word is the key, those before it are modifiers. {"Control", "Shift", "F9"}
            // gives the mask for Control and Shift, and F9 is looked up by name. A word other than
            // the three tested counts as Shift.
            for (size_t i = 0; i + 1 < row.shortcut.size(); ++i) {
                const std::string& word = row.shortcut[i];
                mods |= word == "Super"     ? GDK_SUPER_MASK
                        : word == "Alt"     ? GDK_MOD1_MASK
                        : word == "Control" ? GDK_CONTROL_MASK
                                            : GDK_SHIFT_MASK;
            }
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
            // Only a child that can show a shortcut gets one; the test also holds when the item
            // has no child.
            if (GTK_IS_ACCEL_LABEL(label))
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label),
                                          gdk_keyval_from_name(row.shortcut.back().c_str()),
                                          GdkModifierType(mods));
        }
        gtk_widget_set_sensitive(item, row.enabled);
        // A row with children only opens its submenu: it gets no handler, so its own id is not
        // sent to Choose.
        if (!row.children.empty()) {
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), BuildMenu(row.children));
        } else if (!row.separator) {
            // The id travels inside the pointer itself, so there is nothing to free with the item.
            g_object_set_data(G_OBJECT(item), "zep-row", GINT_TO_POINTER(row.id));
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer self) {
                                 int id = GPOINTER_TO_INT(
                                     g_object_get_data(G_OBJECT(chosen), "zep-row"));
                                 // Out of the menu's own handling: a chosen row
                                 // may run a dialog or end the process.
                                 struct Pending {
                                     ZepStatusItem* item;
                                     int id;
                                 };
                                 // The idle call gets its own small copy of object and id, and
                                 // deletes it after the choice has run. Returning G_SOURCE_REMOVE
                                 // makes it run once.
                                 g_idle_add(
                                     [](gpointer p) -> gboolean {
                                         auto* pending = static_cast<Pending*>(p);
                                         ZepControllerSupport::Guarded(
                                             [pending] { pending->item->Choose(pending->id); });
                                         delete pending;
                                         return G_SOURCE_REMOVE;
                                     },
                                     new Pending{static_cast<ZepStatusItem*>(self), id});
                             }),
                             this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
}

// The order counts: the place is reported first, then MenuWillOpen renews the rows, and only then
// is the menu built from them. The menu of the last opening lives until here or until the icon is
// hidden.
void ZepStatusItem::PopUpTrayMenu(unsigned button, unsigned time) {
    if (!fTrayIcon)
        return;
    TrayIconMoved();
    MenuWillOpen();
    if (fTrayMenu)
        gtk_widget_destroy(fTrayMenu);
    fTrayMenu = BuildMenu(fRows);
    gtk_menu_popup(GTK_MENU(fTrayMenu), nullptr, nullptr, gtk_status_icon_position_menu, fTrayIcon,
                   button, time);
}

G_GNUC_END_IGNORE_DEPRECATIONS

void ZepStatusItem::Rebuild() {
    // Gathers everything the menu depends on into a plain state and leaves the making of rows to
    // ZepBuildStatusMenu. Without a controller or an engine the matching parts keep their
    // defaults, so it can run before either exists.
    ZepStatusState state;
    ZepController* controller = ZepController::Get();
    ZFEngine* engine = ZFEngine::Get();
    if (controller) {
        const auto& paths = controller->getRunningWidgetPaths();
        std::vector<pid_t> pids = controller->getRunningWidgets();
        // Paths and process ids are two lists matched by position. Stopping at the end of the
        // shorter one keeps a difference in length from reading past it.
        for (size_t i = 0; i < paths.size() && i < pids.size(); ++i)
            state.running.push_back({paths[i].c_str(), pids[i]});
        if (engine)
            if (auto prefs = engine->GetPrefs()) {
                ZepRevealKey key = ZepReadRevealKey(*prefs);
                state.revealShortcut = ZepStatusShortcut(ZFKeyCombo(key.keyCode, key.modifiers));
            }
    }
    if (engine) {
        ZFEngine::WidgetList recent;
        engine->GetRecentWidgets(recent);
        for (const auto& widget : recent) {
            ZFString path = ZepControllerSupport::PathOf(widget);
            // A recent widget whose file has been moved or deleted gets no row.
            if (!path.empty() && ZFFileUtils::Exists(ZFPath(path)))
                state.recent.push_back(path.c_str());
        }
        state.dockOpen = engine->IsDockOpen();
        state.debugOn = engine->IsDebug();
    }
    state.debugRow = fDebugRow;
    // These three tell whether the support strings hold an address at all, the same strings that
    // Choose opens.
    state.help = !ZepGetSupportString(ZFString("url_help_gear_menu")).empty();
    state.feedback = !ZepGetSupportString(ZFString("url_feedback_gear_menu")).empty();
    state.tour = !ZepGetSupportString(ZFString("url_tour_gear_menu")).empty();
    fRows = ZepBuildStatusMenu(state, &Translate);
    // Counts up at each rebuild, even when the rows came out the same. GetLayout hands it to the
    // host, which can tell a newer layout from an older one by it.
    ++fRevision;
}

// Gives a row and, down to `depth` levels, its children. Depth 0 gives the row alone, 1 adds its
// direct children with empty lists of their own, and -1 moves away from 0 with each level, so the
// whole tree comes out.
GVariant* ZepStatusItem::Layout(const ZepStatusRow& row, int depth) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0)
        for (const ZepStatusRow& child : row.children)
            g_variant_builder_add(&children, "v", Layout(child, depth - 1));
    return g_variant_new("(i@a{sv}av)", row.id, Properties(row), &children);
}

// Called once per opening, by the tray popup and by AboutToShow for the root. Opening with both
// keys held flips the debug row, and it stays that way until the next such opening. The flip comes
// first because Rebuild copies the flag into the state.
void ZepStatusItem::MenuWillOpen() {
    if (ControlAndShiftDown())
        fDebugRow = !fDebugRow;
    Rebuild();
}

// Carries out one row. It runs from an idle call some time after the click, so nothing from that
// moment is taken for granted: the row is looked up again, and an id no longer in the menu does
// nothing.
void ZepStatusItem::Choose(int id) {
    // The menu stays readable while the engine preferences run (the bus and
    // the tray are served by their loop), but none of its rows acts then, as
    // no other window of the engine does.
    if (ZFEnginePrefsDlg::IsRunning())
        return;
    const ZepStatusRow* found = ZepFindStatusRow(fRows, id);
    if (!found)
        return;
    // A copy, because a command may run a main loop in which the menu is rebuilt; `found` points
    // into fRows and would then be left dangling.
    ZepStatusRow row = *found;
    ZFEngine* engine = ZFEngine::Get();
    ZepController* controller = ZepController::Get();
    if (!engine || !controller)
        return;
    // Looks the widget up when it is needed. It may have closed since the menu was built, so the
    // uses below test the result.
    auto record = [&] { return engine->FindOpenWidgetByProcessID(int(row.pid)); };
    auto openURL = [](const char* key) {
        ZFString url = ZepGetSupportString(ZFString(key));
        // An empty string means there is no page to open, and the click passes without effect.
        if (!url.empty())
            ZepOpenURLInBrowser(url, ZepURLOrigin::kEngine);
    };
    // These rows close the about box first (opening a widget file and the
    // update check close it themselves).
    switch (row.command) {
    case ZepStatusCommand::kGallery:
    case ZepStatusCommand::kPreferences:
    case ZepStatusCommand::kRunningWidget:
        ZepCloseEngineAboutBox();
        break;
    default:
        break;
    }
    switch (row.command) {
    case ZepStatusCommand::kAbout:
        ZepShowEngineAboutBox();
        break;
    case ZepStatusCommand::kDock:
        // Decides by whether a dock exists now, not by what the row said when the menu was drawn.
        if (ZFWidgetDock::Get())
            ZFWidgetDock::CloseDock();
        else
            ZFWidgetDock::OpenDock();
        break;
    case ZepStatusCommand::kDebugMode:
        engine->SetDebug(!engine->IsDebug());
        break;
    case ZepStatusCommand::kOpen:
        engine->ChooseWidgetFile();
        break;
    case ZepStatusCommand::kGallery:
        engine->OpenGalleryWidget();
        break;
    case ZepStatusCommand::kReveal:
        // Runs the main loop until the fades are over, one of the cases for which the row was
        // copied above.
        ZepToggleHeadsUpMode();
        break;
    case ZepStatusCommand::kPreferences:
        ZepShowEnginePreferences();
        break;
    case ZepStatusCommand::kCheckForUpdates:
        engine->CheckForUpdates();
        break;
    case ZepStatusCommand::kHelp:
        openURL("url_help_gear_menu");
        break;
    case ZepStatusCommand::kFeedback:
        openURL("url_feedback_gear_menu");
        break;
    case ZepStatusCommand::kTour:
        openURL("url_tour_gear_menu");
        break;
    case ZepStatusCommand::kSignIn:
        engine->SignIn();
        break;
    case ZepStatusCommand::kQuit:
        engine->Quit();
        break;
    case ZepStatusCommand::kRecentWidget:
        controller->applicationOpenFile(ZFString(row.path.c_str()));
        break;
    case ZepStatusCommand::kClearRecent:
        engine->ClearRecentWidgets();
        break;
    case ZepStatusCommand::kWidgetPreferences:
        if (auto widget = record())
            engine->ShowWidgetPreferences(widget);
        break;
    case ZepStatusCommand::kRunningWidget: {
        // The modifier keys are read here, when the choice is carried out, and together they pick
        // what happens to the widget.
        ZepRunningChoice choice =
            ZepChooseRunningAction(ZFEvent::IsModifierDown(ZFEvent::kCommandKey),
                                   ZFEvent::IsModifierDown(ZFEvent::kOptionKey),
                                   ZFEvent::IsModifierDown(ZFEvent::kControlKey),
                                   ZFEvent::IsModifierDown(ZFEvent::kShiftKey));
        auto widget = record();
        switch (choice) {
        case ZepRunningChoice::kFront:
            if (widget)
                engine->ShowWidget(widget);
            break;
        case ZepRunningChoice::kClose:
            if (widget)
                engine->CloseWidget(widget);
            break;
        case ZepRunningChoice::kPreferences:
            if (widget)
                engine->ShowWidgetPreferences(widget);
            break;
        case ZepRunningChoice::kKill:
            // The test matters: kill() takes 0 as the caller's own process group and -1 as every
            // process it may signal. SIGKILL can't be caught, so the widget process gets no chance
            // to clean up, and no widget record is needed for it.
            if (row.pid > 0)
                kill(row.pid, SIGKILL);
            break;
        default:
            // Relaunching and showing the package in the file manager come
            // with the shell services.
            break;
        }
        break;
    }
    default:
        break;
    }
}

// Opens no menu itself; the host draws that from the menu object. The call is used only to learn
// where the user clicked.
void ZepStatusItem::OnItemCall(GDBusConnection*, const char*, const char*, const char*,
                               const char* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, void*) {
    if (!g_strcmp0(method, "Activate") || !g_strcmp0(method, "ContextMenu")) {
        int x = 0, y = 0;
        // An activation at x = 1800, y = 12 becomes the rectangle 12, 1800, 12, 1800, in the order
        // top, left, bottom, right.
        g_variant_get(parameters, "(ii)", &x, &y);
        // The host knows no geometry of the item: the point of the last
        // activation stands for its window, a rectangle of no size.
        if (ZepController* controller = ZepController::Get())
            controller->statusItemMoved(y, x, y, x);
        else
            ZepSetGearMenuPosition(float(x), float(y));
    }
    // Every method gets this empty reply, also those that do nothing here, so that no caller waits
    // until its call times out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* ZepStatusItem::OnItemProperty(GDBusConnection*, const char*, const char*, const char*,
                                        const char* name, GError**, void*) {
    if (!g_strcmp0(name, "Category"))
        return g_variant_new_string("ApplicationStatus");
    if (!g_strcmp0(name, "Id"))
        return g_variant_new_string("tessellar");
    if (!g_strcmp0(name, "Title"))
        return g_variant_new_string("Tessellar");
    if (!g_strcmp0(name, "Status"))
        return g_variant_new_string("Active");
    if (!g_strcmp0(name, "IconName"))
        return g_variant_new_string("org.tessellar.Engine");
    // Leads the host from the item to the menu object registered at the other path.
    if (!g_strcmp0(name, "Menu"))
        return g_variant_new_object_path(kMenuPath);
    // Tells the host that a plain click should open the menu rather than call Activate.
    if (!g_strcmp0(name, "ItemIsMenu"))
        return g_variant_new_boolean(TRUE);
    return nullptr;
}

// Each path through this must answer the invocation exactly once, as answering gives it up. That
// is why the error cases return right after their reply.
void ZepStatusItem::OnMenuCall(GDBusConnection*, const char*, const char*, const char*,
                               const char* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, void* data) {
    auto* self = static_cast<ZepStatusItem*>(data);
    ZepControllerSupport::Guarded([&] {
        if (!g_strcmp0(method, "GetLayout")) {
            int parent = 0, depth = -1;
            // The list of wanted property names is skipped; the reply carries all the properties
            // of each row.
            g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
            // Only a request for the whole menu renews the rows. One for a submenu names an id
            // from a layout already handed out, so the rows behind it are left as they are.
            if (parent == 0)
                self->Rebuild();
            // The protocol's root has id 0 and is no row of ours, so one is made up here with the
            // top rows as its children. It has to live until Layout has read it through `start`.
            ZepStatusRow root;
            root.id = 0;
            root.label = "";
            const ZepStatusRow* start = &root;
            if (parent == 0)
                root.children = self->fRows;
            else
                start = ZepFindStatusRow(self->fRows, parent);
            if (!start) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such item");
                return;
            }
            g_dbus_method_invocation_return_value(
                invocation,
                g_variant_new("(u@(ia{sv}av))", self->fRevision, self->Layout(*start, depth)));
        } else if (!g_strcmp0(method, "GetGroupProperties")) {
            GVariantIter* ids = nullptr;
            g_variant_get(parameters, "(aias)", &ids, nullptr);
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
            int id = 0;
            // Ids that are no longer in the menu are passed over, so the reply may hold fewer
            // entries than were asked for, or none.
            while (g_variant_iter_next(ids, "i", &id))
                if (const ZepStatusRow* row = ZepFindStatusRow(self->fRows, id))
                    g_variant_builder_add(&b, "(i@a{sv})", id, Properties(*row));
            g_variant_iter_free(ids);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &b));
        } else if (!g_strcmp0(method, "GetProperty")) {
            int id = 0;
            const char* name = nullptr;
            // `name` points into the parameters and is not to be freed; `value` below needs it
            // only while the call lasts.
            g_variant_get(parameters, "(i&s)", &id, &name);
            const ZepStatusRow* row = ZepFindStatusRow(self->fRows, id);
            GVariant* value = nullptr;
            if (row) {
                // Sinking turns the floating value into a reference of our own, which the unref
                // below gives back. The looked-up value has its own reference and outlives the
                // dictionary.
                GVariant* properties = g_variant_ref_sink(Properties(*row));
                value = g_variant_lookup_value(properties, name, nullptr);
                g_variant_unref(properties);
            }
            // Covers an unknown row as well as a property left out as a default: asking an enabled
            // row for "enabled" ends here.
            if (!value) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such property");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        } else if (!g_strcmp0(method, "Event")) {
            int id = 0;
            const char* event = nullptr;
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            // The host gets its answer before anything is done, so its call does not hang while a
            // dialog is open. Events other than a click need no more than this.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // A click that comes while the engine preferences run is let go
            // as it comes, not kept for after them.
            if (!g_strcmp0(event, "clicked") && !ZFEnginePrefsDlg::IsRunning()) {
                // Out of the bus call: a chosen row may run a dialog.
                struct Pending {
                    ZepStatusItem* item;
                    int id;
                };
                // From here on the path is the same as for a row chosen in the tray menu.
                g_idle_add(
                    [](gpointer p) -> gboolean {
                        auto* pending = static_cast<Pending*>(p);
                        ZepControllerSupport::Guarded(
                            [pending] { pending->item->Choose(pending->id); });
                        delete pending;
                        return G_SOURCE_REMOVE;
                    },
                    new Pending{self, id});
            }
        } else if (!g_strcmp0(method, "AboutToShow")) {
            int id = 0;
            g_variant_get(parameters, "(i)", &id);
            // Submenus need no step of their own, as their rows came with the root's. Renewing
            // here for each of them would also flip the debug row again with the keys still held.
            if (id == 0)
                self->MenuWillOpen();
            // True asks the host to fetch the layout again, which it must for the root, whose rows
            // have just been rebuilt.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", id == 0));
        } else {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
        }
    });
}

// These values are fixed, so the host may read them once and keep them.
GVariant* ZepStatusItem::OnMenuProperty(GDBusConnection*, const char*, const char*, const char*,
                                        const char* name, GError**, void*) {
    if (!g_strcmp0(name, "Version"))
        return g_variant_new_uint32(3);
    if (!g_strcmp0(name, "TextDirection"))
        return g_variant_new_string("ltr");
    if (!g_strcmp0(name, "Status"))
        return g_variant_new_string("normal");
    return nullptr;
}
