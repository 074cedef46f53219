// The engine's status item: a StatusNotifierItem object of our own on the
// session bus, registered with the StatusNotifierWatcher whenever one runs,
// and its menu exported as a D-Bus menu of the rows of ZepStatusMenu.h. While
// no watcher runs, an icon in the X11 system tray shows the same rows as a
// menu of its own. The
// menu is built anew each time the tray host asks for it; a chosen row acts
// on the engine (the running widget's rows by the modifier keys held).
// Engine process, main thread only.
#pragma once

#include "ZepStatusMenu.h"

#include <cstdint>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

class ZepStatusItem {
public:
    // The object paths of the item and of its menu.
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

    explicit ZepStatusItem(GDBusConnection* bus);
    ~ZepStatusItem();
    ZepStatusItem(const ZepStatusItem&) = delete;
    ZepStatusItem& operator=(const ZepStatusItem&) = delete;

    // Rebuilds the rows from the engine's state.
    void Rebuild();
    const std::vector<ZepStatusRow>& GetRows() const { return fRows; }
    // Acts on a chosen row, as a click on it does.
    void Choose(int id);
    // The menu is about to open: with Control and Shift held down the
    // "Debug Mode" row comes in, or goes when it is there; then the rows
    // are built anew.
    void MenuWillOpen();

private:
    static void OnItemCall(GDBusConnection*, const char*, const char*, const char*, const char*,
                           struct _GVariant*, struct _GDBusMethodInvocation*, void*);
    static struct _GVariant* OnItemProperty(GDBusConnection*, const char*, const char*, const char*,
                                            const char*, struct _GError**, void*);
    static void OnMenuCall(GDBusConnection*, const char*, const char*, const char*, const char*,
                           struct _GVariant*, struct _GDBusMethodInvocation*, void*);
    static struct _GVariant* OnMenuProperty(GDBusConnection*, const char*, const char*, const char*,
                                            const char*, struct _GError**, void*);
    static void OnWatcherAppeared(GDBusConnection*, const char*, const char*, void*);
    static void OnWatcherVanished(GDBusConnection*, const char*, void*);
    // The tray icon: shown while no watcher runs.
    void ShowTrayIcon(bool show);
    void PopUpTrayMenu(unsigned button, unsigned time);
    void TrayIconMoved();
    GtkWidget* BuildMenu(const std::vector<ZepStatusRow>& rows);
    struct _GVariant* Layout(const ZepStatusRow& row, int depth) const;

    GDBusConnection* fBus;
    unsigned fItemObject = 0, fMenuObject = 0, fNameOwner = 0, fWatch = 0;
    std::string fName;
    std::vector<ZepStatusRow> fRows;
    uint32_t fRevision = 1;
    bool fDebugRow = false;
    GtkStatusIcon* fTrayIcon = nullptr;
    GtkWidget* fTrayMenu = nullptr;
};
