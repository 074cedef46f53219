// ZepPanel: every dialog the engine shows (alerts, file choosers, its own
// panels) goes through here. While shown, a panel follows the engine's
// reveal-all notice ("9kZC1") on the session bus and stays above the widget
// windows while that mode is on.
#pragma once

#include <cstdint>

#include <gtk/gtk.h>

// Distributed notifications travel as one D-Bus signal on a fixed path and
// interface: Notify(s name, a{sv} userInfo, b immediate).
inline constexpr const char* kZepNotifyObjectPath = "/org/tessellar/Notifications";
inline constexpr const char* kZepNotifyInterface = "org.tessellar.Notifications";
inline constexpr const char* kZepNotifySignal = "Notify";
// The engine's notice that the reveal-all mode changed.
inline constexpr const char* kZepHeadsUpNotification = "9kZC1";

class ZepPanel {
public:
    // Whether the application is in the reveal-all mode (the application
    // controller answers; until one is installed, never).
    using HeadsUpQuery = bool (*)();
    static void SetHeadsUpQuery(HeadsUpQuery query);
    // The bus name notices must come from (the engine's). Without one no
    // notice is taken.
    static void SetNotificationSender(const char* busName);

    // A new top-level dialog window that is a panel.
    static GtkWindow* New();
    // Makes an existing dialog a panel (alerts and file choosers made by the
    // toolkit); the panel lives as long as the window.
    static ZepPanel* Attach(GtkWindow* window);
    static ZepPanel* From(GtkWindow* window);

    // Sets the level through the panel: 92 or less is raised by 93 while
    // the reveal-all mode is on.
    void setLevel(int32_t level);
    int32_t level() const { return fLevel; }
    // Hides the panel and stops following the notice.
    void orderOut();
    bool isObserving() const { return fSubscription != 0; }
    void handleHeadsUpNotification();

private:
    explicit ZepPanel(GtkWindow* window);
    ~ZepPanel();
    void Observe();
    void StopObserving();
    void ApplyLevel(int32_t level);
    static void OnSignal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                         const gchar* interface, const gchar* signal, GVariant* parameters,
                         gpointer self);
    static void Free(gpointer self);

    GtkWindow* fWindow;
    GDBusConnection* fBus = nullptr;
    guint fSubscription = 0;
    int32_t fLevel;
};
