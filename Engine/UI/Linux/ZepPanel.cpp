/*
 * Ties a panel object to a GTK window and keeps that window's stacking level in step with the
 * reveal-all mode. Attach creates the panel, whose constructor subscribes on the session bus;
 * OnSignal checks each notice and hands it to handleHeadsUpNotification, which asks the installed
 * query for the mode and applies a level. The query and the sender name are shared by all panels,
 * and the name must be set before a panel is made, because subscribing happens only in the
 * constructor.
 */
#include "ZepPanel.h"

#include <string>

#include "ZepMenuModel.h"
#include "ZepWindow.h"

namespace {

const char* kPanelKey = "zep-panel";
ZepPanel::HeadsUpQuery sHeadsUpQuery = nullptr;
std::string sSender;

bool InHeadsUpMode() {
    return sHeadsUpQuery && sHeadsUpQuery();
}

} // namespace

void ZepPanel::SetHeadsUpQuery(HeadsUpQuery query) {
    sHeadsUpQuery = query;
}

void ZepPanel::SetNotificationSender(const char* busName) {
    sSender = busName ? busName : "";
}

GtkWindow* ZepPanel::New() {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    Attach(window);
    return window;
}

ZepPanel* ZepPanel::Attach(GtkWindow* window) {
    if (ZepPanel* panel = From(window))
        return panel;
    auto* panel = new ZepPanel(window);
    // The window owns the panel: GLib calls Free when the window goes away.
    g_object_set_data_full(G_OBJECT(window), kPanelKey, panel, &Free);
    return panel;
}

ZepPanel* ZepPanel::From(GtkWindow* window) {
    return window ? static_cast<ZepPanel*>(g_object_get_data(G_OBJECT(window), kPanelKey))
                  : nullptr;
}

void ZepPanel::Free(gpointer self) {
    delete static_cast<ZepPanel*>(self);
}

ZepPanel::ZepPanel(GtkWindow* window)
    : fWindow(window), fLevel(ZepWindowLevelForKey(kZepNormalWindowLevelKey)) {
    Observe();
}

ZepPanel::~ZepPanel() {
    StopObserving();
}

void ZepPanel::Observe() {
    if (fSubscription || sSender.empty())
        return;
    GError* error = nullptr;
    fBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!fBus) {
        g_warning("panel: no session bus: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
        return;
    }
    // The connection delivers only signals sent by the current owner of
    // that name; anyone else on the bus may send the same signal.
    fSubscription = g_dbus_connection_signal_subscribe(
        fBus, sSender.c_str(), kZepNotifyInterface, kZepNotifySignal, kZepNotifyObjectPath,
        kZepHeadsUpNotification, G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, this, nullptr);
}

void ZepPanel::StopObserving() {
    if (fSubscription)
        g_dbus_connection_signal_unsubscribe(fBus, fSubscription);
    fSubscription = 0;
    g_clear_object(&fBus);
}

void ZepPanel::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self) {
    // The type is checked first, since reading a child from a value of another shape is an error
    // in GLib.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}b)")))
        return;
    const gchar* name = nullptr;
    // "&s" borrows the string from parameters, so it is not freed.
    g_variant_get_child(parameters, 0, "&s", &name);
    if (name && std::string(name) == kZepHeadsUpNotification)
        static_cast<ZepPanel*>(self)->handleHeadsUpNotification();
}

void ZepPanel::handleHeadsUpNotification() {
    // The level goes on directly, not through setLevel's raise.
    ApplyLevel(InHeadsUpMode() ? kZepHeadsUpPanelLevel
                               : ZepWindowLevelForKey(kZepNormalWindowLevelKey));
}

void ZepPanel::setLevel(int32_t level) {
    ApplyLevel(ZepHeadsUpLevel(level, InHeadsUpMode()));
}

void ZepPanel::ApplyLevel(int32_t level) {
    fLevel = level;
    ZepLevelState state = ZepLevelStateFor(level);
    gtk_window_set_keep_above(fWindow, state.keepAbove);
    gtk_window_set_keep_below(fWindow, state.keepBelow);
    // Before the window is realized there is no GdkWindow to raise; the keep-above and keep-below
    // wishes are remembered by GTK and applied later.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(fWindow));
    if (state.raise && gdk)
        gdk_window_raise(gdk);
}

void ZepPanel::orderOut() {
    StopObserving();
    gtk_widget_hide(GTK_WIDGET(fWindow));
}
