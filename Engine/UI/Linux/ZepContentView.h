// ZepContentView: the content of a widget window. It paints the window's
// backing store, tells the window when the pointer enters and leaves (and
// polls the pointer while the window is not active), takes drops of files,
// URLs and text into the process's drag data, and builds and shows the
// widget's context menu.
#pragma once

#include <cstdint>
#include <vector>

#include <gtk/gtk.h>

#include "ZFGeometry.h"
#include "ZepMenuModel.h"

class ZepGtkWindow;
class ZFWindow;

class ZepContentView {
public:
    explicit ZepContentView(ZepGtkWindow* window);
    ~ZepContentView();
    ZepContentView(const ZepContentView&) = delete;
    ZepContentView& operator=(const ZepContentView&) = delete;

    GtkWidget* widget() const { return fArea; }

    // Builds the fixed items of the context menu (none in the engine process).
    void setupZepMenu();
    // Takes out the items of the last opening and adds those of the views
    // under the window point and of the window's script object.
    void menuNeedsUpdate(const ZFPoint& windowPt);
    // The menu as last built, and its GTK form (null until the first
    // context press).
    const ZepMenuEntries& zepMenuEntries() const { return fMenuEntries; }
    GtkWidget* zepMenu() const { return fMenu; }
    // The context press: builds the menu and pops it up at the pointer.
    void showContextMenu(const GdkEvent* event, const ZFPoint& windowPt);

    // The fixed items' actions.
    void handleContextAbout();
    void handleContextPrefs();
    void handleContextPrint();
    void handleContextHide();
    void handleContextClose();
    static void handleContextMenuItem(GtkMenuItem* item);

    bool draggingInProgress() const { return fDraggingInProgress; }
    void setDraggingInProgress(bool dragging) { fDraggingInProgress = dragging; }
    // True while the pointer is inside and the window polls it.
    bool isPolling() const { return fPollSource != 0; }

    // Stops the pointer polling.
    void stopPeriodicEvents();

private:
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean OnEnter(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
    static gboolean OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
    static gboolean OnDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 guint time, gpointer self);
    static void OnDragLeave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
    static gboolean OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               guint time, gpointer self);
    static void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                   GtkSelectionData* data, guint info, guint time, gpointer self);
    static gboolean DragExitIdle(gpointer self);
    static gboolean PollStart(gpointer self);
    static gboolean Poll(gpointer self);

    void DragUpdated(GdkDragContext* context, gint x, gint y, guint time);
    void PerformDrop(GdkDragContext* context, gint x, gint y, guint time);
    ZFPoint DragGlobalPoint(gint x, gint y) const;

    ZepGtkWindow* fWindow;
    GtkWidget* fArea;
    GtkWidget* fMenu = nullptr;
    ZepMenuEntries fMenuEntries;
    bool fDraggingInProgress = false;
    bool fDragDataReady = false;
    bool fDropPending = false;
    gint fDropX = 0;
    gint fDropY = 0;
    guint fDragExitSource = 0;
    guint fPollSource = 0;
    ZFPoint fLastPolled{-1, -1};
};

// A GTK menu for the entries; picking an entry calls the content view's
// action for it. Entries of menu items hold a reference to their item.
GtkWidget* ZepRealizeMenu(const ZepMenuEntries& entries, ZepContentView* target);

// A native menu from menu items, with the content view as the target of
// their selections.
GtkWidget* ZepBuildContextMenu(const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items,
                               ZepContentView* target);

// The services through which pop-up menus and movability reach the widget
// runtime's program and windows. The runtime supplies the real one.
class ZepWidgetProgram {
public:
    virtual ~ZepWidgetProgram() = default;
    virtual ZFWindow* GetMainWindow() = 0;
    virtual std::vector<ZFWindow*> GetWindows() = 0;
    // The window's own lock or the widget's preference.
    virtual bool IsLocked(ZFWindow* window) = 0;
    // The script level code of the window (1 is the desktop level).
    virtual int32_t GetWindowLevelCode(ZFWindow* window) = 0;
    virtual void LogError(const char* text) = 0;
};

// Shows items as a pop-up menu at (x, y) pixels from the top-left corner of
// the active window (or the program's main window), when the event being
// handled belongs to that window; returns when the menu has closed.
void ZepPopupMenu(ZepWidgetProgram& program, const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items,
                  int32_t x, int32_t y);
// True while the program's main window is being dragged.
bool ZepIsWidgetWindowDragging(ZepWidgetProgram& program);
// Lets the program's windows be moved by dragging their background, except
// locked windows and windows at the desktop level.
void ZepSetWidgetWindowsMovable(ZepWidgetProgram& program, bool movable);
