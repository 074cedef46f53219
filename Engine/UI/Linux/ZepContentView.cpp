/*
 * Joins one widget window to GTK through a drawing area: it paints the window's backing surface,
 * hands pointer input on to the window, turns GTK drags into drag events for the views, and builds
 * and answers the context menu. A menu is first described as entries, then realised as GTK items
 * that carry their action as object data, which OnActivate reads back to call the matching
 * handler. A drag's data arrives asynchronously, so motion, leave, data and drop share a few flags
 * that say what is still awaited. Calls into the window or its scripts can close it, so code that
 * goes on afterwards checks the alive token first. The closing functions act for the whole program
 * and pick their windows from it.
 */
#include "ZepContentView.h"

#include <cmath>
#include <string>

#include <cairo-pdf.h>

#include "ZFEvent.h"
#include "ZepEventGdk.h"
#include "ZFGraphicsContext.h"
#include "ZFView.h"
#include "ZFWindow.h"
#include "ZFWrapper.h"
#include "ZepGtkWindow.h"

namespace {

// These numbers come back as the info argument of OnDragDataReceived and choose how the bytes are
// read there; the four text formats share one number because GTK decodes them all the same way.
enum DropTarget : guint { kDropURIList = 1, kDropURL = 2, kDropText = 3 };

// The order is a preference: the first entry the source also offers is taken. A link dragged with
// both text/uri-list and text/plain therefore arrives as a URI list, and plain text is used only
// when nothing above it matches.
const GtkTargetEntry kDropTargets[] = {
    {const_cast<gchar*>("text/uri-list"), 0, kDropURIList},
    {const_cast<gchar*>("_NETSCAPE_URL"), 0, kDropURL},
    {const_cast<gchar*>("text/x-moz-url"), 0, kDropURL},
    {const_cast<gchar*>("UTF8_STRING"), 0, kDropText},
    {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kDropText},
    {const_cast<gchar*>("text/plain"), 0, kDropText},
    {const_cast<gchar*>("STRING"), 0, kDropText},
};

// Keys of the data hung on each native item: the action as an integer, the view as a plain
// pointer, and the wrapper with the engine's menu item. Only the wrapper is freed along with the
// native item.
const char* kEntryKey = "zep-menu-entry";
const char* kTargetKey = "zep-menu-target";
const char* kWrapperKey = "zep-menu-wrapper";

// The wrapper of a native item holds one reference to its menu item.
void FreeWrapper(gpointer data) {
    auto* wrapper = static_cast<ZFWrapper*>(data);
    // Gives back the reference taken by Retain in MakeEntryWidget; the wrapper itself releases
    // nothing when deleted.
    if (auto* item = static_cast<ZFMenuItem*>(wrapper->obj()))
        item->Release();
    delete wrapper;
}

void OnActivate(GtkMenuItem* native, gpointer) {
    auto* target = static_cast<ZepContentView*>(g_object_get_data(G_OBJECT(native), kTargetKey));
    auto action = static_cast<ZepMenuEntry::Action>(
        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(native), kEntryKey)));
    // Handled before the target is looked at, since an engine item needs no view: it is reached
    // through the wrapper. The actions below are methods of the view, so without a target they do
    // nothing.
    if (action == ZepMenuEntry::kMenuItem) {
        ZepContentView::handleContextMenuItem(native);
        return;
    }
    if (!target)
        return;
    switch (action) {
    case ZepMenuEntry::kAbout:
        target->handleContextAbout();
        break;
    case ZepMenuEntry::kPreferences:
        target->handleContextPrefs();
        break;
    case ZepMenuEntry::kSnapshot:
        target->handleContextPrint();
        break;
    case ZepMenuEntry::kHide:
        target->handleContextHide();
        break;
    case ZepMenuEntry::kClose:
        target->handleContextClose();
        break;
    default:
        break;
    }
}

// Makes the native item for one entry. A submenu goes back through ZepRealizeMenu, which calls
// this again for each entry inside, so nesting can be of any depth. Separators and submenu parents
// return early and carry neither data keys nor an "activate" handler.
GtkWidget* MakeEntryWidget(const ZepMenuEntry& entry, ZepContentView* target) {
    if (entry.kind == ZepMenuEntry::kSeparator)
        return gtk_separator_menu_item_new();
    GtkWidget* native;
    if (entry.kind == ZepMenuEntry::kItem && entry.checked) {
        native = gtk_check_menu_item_new_with_label(entry.title.c_str());
        // Setting the mark emits "activate" in GTK. It has to happen before the handler is
        // connected at the end of this function, or merely building the menu would carry out every
        // checked entry.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(native), TRUE);
    } else {
        native = gtk_menu_item_new_with_label(entry.title.c_str());
    }
    if (entry.kind == ZepMenuEntry::kSubmenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(native), ZepRealizeMenu(entry.submenu, target));
        return native;
    }
    gtk_widget_set_sensitive(native, entry.enabled);
    g_object_set_data(G_OBJECT(native), kTargetKey, target);
    g_object_set_data(G_OBJECT(native), kEntryKey, GINT_TO_POINTER(entry.action));
    if (entry.item) {
        // The native item takes its own reference because it can outlive the entry it was made
        // from: showContextMenu replaces the entry list while the previous native menu still
        // exists.
        entry.item->Retain();
        g_object_set_data_full(G_OBJECT(native), kWrapperKey, new ZFWrapper(entry.item.get()),
                               FreeWrapper);
    }
    if (!entry.iconPath.empty()) {
        // The widget package's icon, as the file manager shows it.
        GFile* file = g_file_new_for_path(entry.iconPath.c_str());
        GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON,
                                            G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
        // Null when the path cannot be queried; the entry then keeps its plain label.
        if (info) {
            // The icon is borrowed from info, so info is let go only after the image, which holds
            // its own reference, has been made.
            GIcon* icon = g_file_info_get_icon(info);
            GtkWidget* image = icon ? gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_MENU) : nullptr;
            if (image) {
                // Label and icon side by side in the entry.
                GtkWidget* label = gtk_bin_get_child(GTK_BIN(native));
                // The container holds the only reference to its label. Without this extra one the
                // removal would destroy the label before it could be packed into the box.
                g_object_ref(label);
                gtk_container_remove(GTK_CONTAINER(native), label);
                GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
                gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
                gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
                g_object_unref(label);
                gtk_container_add(GTK_CONTAINER(native), box);
            }
            g_object_unref(info);
        }
        g_object_unref(file);
    }
    g_signal_connect(native, "activate", G_CALLBACK(OnActivate), nullptr);
    return native;
}

void AppendEntries(GtkWidget* menu, const ZepMenuEntries& entries, ZepContentView* target) {
    for (const ZepMenuEntry& entry : entries) {
        GtkWidget* native = MakeEntryWidget(entry, target);
        gtk_widget_show_all(native);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), native);
    }
}

} // namespace

// The menu comes back with a floating reference. Setting it as a submenu takes that over; a caller
// showing it on its own has to sink it, as showContextMenu does.
GtkWidget* ZepRealizeMenu(const ZepMenuEntries& entries, ZepContentView* target) {
    GtkWidget* menu = gtk_menu_new();
    AppendEntries(menu, entries, target);
    return menu;
}

// Holds only the given items, without the widget's own entries such as About or Close, which
// ZepDescribeWidgetMenu supplies for the view's context menu.
GtkWidget* ZepBuildContextMenu(const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items,
                               ZepContentView* target) {
    return ZepRealizeMenu(ZepDescribeMenuItems(items), target);
}

ZepContentView::ZepContentView(ZepGtkWindow* window) : fWindow(window) {
    fArea = gtk_drawing_area_new();
    gtk_widget_set_can_focus(fArea, TRUE);
    // A drawing area does not receive these pointer events unless they are asked for; without a
    // mask the matching handler below would stay silent.
    gtk_widget_add_events(fArea, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                     GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                     GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(fArea, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(fArea, "enter-notify-event", G_CALLBACK(OnEnter), this);
    g_signal_connect(fArea, "leave-notify-event", G_CALLBACK(OnLeave), this);
    g_signal_connect(fArea, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                         return static_cast<ZepContentView*>(self)->fWindow->handleButtonPress(e);
                     }),
                     this);
    g_signal_connect(fArea, "button-release-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                         return static_cast<ZepContentView*>(self)->fWindow->handleButtonRelease(e);
                     }),
                     this);
    g_signal_connect(fArea, "motion-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventMotion* e, gpointer self) -> gboolean {
                         return static_cast<ZepContentView*>(self)->fWindow->handleMotion(e);
                     }),
                     this);
    g_signal_connect(fArea, "scroll-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventScroll* e, gpointer self) -> gboolean {
                         return static_cast<ZepContentView*>(self)->fWindow->handleScroll(e);
                     }),
                     this);
    // The whole window is the drop destination; the views decide as the
    // drag moves over them.
    gtk_drag_dest_set(
        fArea, static_cast<GtkDestDefaults>(0), kDropTargets, G_N_ELEMENTS(kDropTargets),
        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    // The destination was set up with no default behaviour, so GTK does nothing by itself here:
    // these handlers must request the data, answer each motion with a status and finish each drop.
    g_signal_connect(fArea, "drag-motion", G_CALLBACK(OnDragMotion), this);
    g_signal_connect(fArea, "drag-leave", G_CALLBACK(OnDragLeave), this);
    g_signal_connect(fArea, "drag-drop", G_CALLBACK(OnDragDrop), this);
    g_signal_connect(fArea, "drag-data-received", G_CALLBACK(OnDragDataReceived), this);
}

// The timers and the idle source hold a plain pointer to this view and would fire on a deleted
// object if left running. The menu's items point here as well, so the menu is destroyed first and
// then the reference taken by showContextMenu is dropped.
ZepContentView::~ZepContentView() {
    stopPeriodicEvents();
    if (fDragExitSource)
        g_source_remove(fDragExitSource);
    if (fMenu) {
        gtk_widget_destroy(fMenu);
        g_object_unref(fMenu);
    }
}

gboolean ZepContentView::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* view = static_cast<ZepContentView*>(self);
    // Replaces the pixels, alpha included, instead of blending over what is there, so transparent
    // parts of the backing stay transparent. With no backing surface the area is cleared to fully
    // transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (cairo_surface_t* backing = view->fWindow->backingSurface())
        cairo_set_source_surface(cr, backing, 0, 0);
    else
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

// Tracking -------------------------------------------------------------------

gboolean ZepContentView::OnEnter(GtkWidget*, GdkEventCrossing* event, gpointer self) {
    auto* view = static_cast<ZepContentView*>(self);
    view->stopPeriodicEvents();
    // Taken before the call because moving the pointer can run code that closes the window.
    // Afterwards the token is tested first, and when it says no, neither the view nor its window
    // is touched.
    auto alive = view->fWindow->aliveToken();
    view->fWindow->onMouseMoved(
        ZFPoint(static_cast<float>(event->x), static_cast<float>(event->y)),
        ZFPoint(static_cast<float>(event->x_root), static_cast<float>(event->y_root)));
    if (!*alive || !view->fWindow->gtkWindow())
        return FALSE;
    // An inactive window gets no motion events from some window systems:
    // poll the pointer while it stays inside.
    if (!gtk_window_is_active(view->fWindow->gtkWindow()))
        view->fPollSource = g_timeout_add(100, PollStart, view);
    return FALSE;
}

gboolean ZepContentView::OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer self) {
    auto* view = static_cast<ZepContentView*>(self);
    view->stopPeriodicEvents();
    // Other modes come from a grab starting or ending, for instance when a menu opens, and do not
    // mean that the pointer left. Polling has been stopped by then in either case.
    if (event->mode != GDK_CROSSING_NORMAL)
        return FALSE;
    // A null cursor makes the area take its parent's again, so a cursor set by a view does not
    // linger.
    if (GdkWindow* gdk = gtk_widget_get_window(view->fArea))
        gdk_window_set_cursor(gdk, nullptr);
    if (ZFWindow* window = view->fWindow->getZFWindow()) {
        ZFEvent record = ZepEventFromGdk(reinterpret_cast<const GdkEvent*>(event));
        window->NativeMouseExited(record);
    }
    return FALSE;
}

// Runs once, 100 ms after the pointer entered, and hands over to the 10 ms poll. The new id takes
// the place of the old one, so stopPeriodicEvents still cancels whichever timer is pending.
gboolean ZepContentView::PollStart(gpointer self) {
    auto* view = static_cast<ZepContentView*>(self);
    view->fPollSource = g_timeout_add(10, Poll, view);
    return G_SOURCE_REMOVE;
}

gboolean ZepContentView::Poll(gpointer self) {
    auto* view = static_cast<ZepContentView*>(self);
    GdkDisplay* display = gtk_widget_get_display(view->fArea);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    ZFRect f = view->fWindow->frame();
    ZFPoint global(static_cast<float>(x), static_cast<float>(y));
    // Left and top edges count as inside, right and bottom as outside: for a frame at x 100 with
    // width 200, 299 is still in and 300 ends the polling.
    if (global.x < f.origin.x || global.y < f.origin.y || global.x >= f.origin.x + f.size.width ||
        global.y >= f.origin.y + f.size.height) {
        // Returning G_SOURCE_REMOVE ends the timer, so its id must be forgotten; otherwise
        // stopPeriodicEvents would try to remove a source that no longer exists.
        view->fPollSource = 0;
        return G_SOURCE_REMOVE;
    }
    // A resting pointer is reported once, not a hundred times a second. With the frame at (100,
    // 50), a pointer at (130, 70) is passed on as (30, 20) in the window.
    if (global != view->fLastPolled) {
        view->fLastPolled = global;
        // The view is not used after this call, which can close the window. If the destructor has
        // removed this timer meanwhile, the value returned below does not revive it.
        view->fWindow->onMouseMoved(ZFPoint(global.x - f.origin.x, global.y - f.origin.y), global);
    }
    return G_SOURCE_CONTINUE;
}

void ZepContentView::stopPeriodicEvents() {
    if (fPollSource) {
        g_source_remove(fPollSource);
        fPollSource = 0;
    }
}

// Drag and drop -----------------------------------------------------------------

ZFPoint ZepContentView::DragGlobalPoint(gint x, gint y) const {
    return ZepWindowToGlobal(*fWindow, ZFPoint(static_cast<float>(x), static_cast<float>(y)));
}

gboolean ZepContentView::OnDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                      guint time, gpointer self) {
    auto* view = static_cast<ZepContentView*>(self);
    // The drag came back before the idle handler ran, so it goes on as the same drag: the window
    // hears of no exit and the data is not requested again.
    if (view->fDragExitSource) {
        g_source_remove(view->fDragExitSource);
        view->fDragExitSource = 0;
    }
    if (!view->fDraggingInProgress) {
        view->fDraggingInProgress = true;
        // Reset before the request, because GTK can deliver the data from within gtk_drag_get_data
        // when the source is in the same process; resetting afterwards would lose that answer.
        view->fDragDataReady = false;
        ZFDragData::Get().Clear();
        GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
        // With no usable format there is nothing to wait for. The drag counts as ready with empty
        // data, so the views still see it move.
        if (target == GDK_NONE)
            view->fDragDataReady = true;
        else
            gtk_drag_get_data(widget, context, target, time);
    }
    view->DragUpdated(context, x, y, time);
    return TRUE;
}

void ZepContentView::DragUpdated(GdkDragContext* context, gint x, gint y, guint time) {
    // The views hear of the drag only once its data is there for them to look at. The status below
    // is sent for every motion regardless, since the source waits for an answer.
    if (fDragDataReady) {
        if (ZFWindow* window = fWindow->getZFWindow()) {
            ZFEvent event(ZFEvent::kDragMoved, DragGlobalPoint(x, y),
                          ZFPoint(static_cast<float>(x), static_cast<float>(y)));
            window->DragUpdated(event);
        }
    }
    // The generic operation: the views take what they can use.
    GdkDragAction suggested = gdk_drag_context_get_suggested_action(context);
    gdk_drag_status(context, suggested ? suggested : GDK_ACTION_COPY, time);
}

void ZepContentView::OnDragDataReceived(GtkWidget*, GdkDragContext* context, gint x, gint y,
                                        GtkSelectionData* data, guint info, guint time,
                                        gpointer self) {
    auto* view = static_cast<ZepContentView*>(self);
    std::vector<ZFString> uris;
    ZFString text;
    bool haveText = false;
    // A negative length means the transfer failed. The data is then filled as empty but still
    // marked ready below, so that a waiting drop is finished and does not leave the source
    // hanging.
    if (gtk_selection_data_get_length(data) >= 0) {
        if (info == kDropURIList) {
            const guchar* raw = gtk_selection_data_get_data(data);
            std::string list(reinterpret_cast<const char*>(raw),
                             static_cast<size_t>(gtk_selection_data_get_length(data)));
            uris = ZepURIsFromList(list.c_str());
        } else if (info == kDropURL) {
            // One URL per entry, each followed by its title on the next line.
            const guchar* raw = gtk_selection_data_get_data(data);
            gint length = gtk_selection_data_get_length(data);
            std::string s(reinterpret_cast<const char*>(raw), static_cast<size_t>(length));
            // Sixteen-bit data is UTF-16. The length is in bytes and the conversion wants units,
            // so 24 bytes are 12 units. A failed conversion gives an empty string and so no URL.
            if (gtk_selection_data_get_format(data) == 16) {
                gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(raw), length / 2,
                                              nullptr, nullptr, nullptr);
                s = utf8 ? utf8 : "";
                g_free(utf8);
            }
            // Keeps what precedes the first line break, dropping the title; without a break the
            // whole string is the URL. Empty or invalid UTF-8 is left out by the test below.
            std::string first = s.substr(0, s.find_first_of("\r\n"));
            if (!first.empty() && g_utf8_validate(first.c_str(), -1, nullptr))
                uris.emplace_back(first.c_str());
        } else if (guchar* t = gtk_selection_data_get_text(data)) {
            gchar* valid = g_utf8_make_valid(reinterpret_cast<const char*>(t), -1);
            text = ZFString(valid);
            g_free(valid);
            haveText = true;
            g_free(t);
        }
    }
    ZepFillDragData(uris, haveText ? &text : nullptr);
    view->fDragDataReady = true;
    // The drop came before its data and was held back by OnDragDrop; it is carried out now at the
    // place remembered then. Without a drop, this sends the update that earlier motions could not
    // give.
    if (view->fDropPending) {
        view->fDropPending = false;
        view->PerformDrop(context, view->fDropX, view->fDropY, time);
    } else if (view->fDraggingInProgress) {
        view->DragUpdated(context, x, y, time);
    }
}

void ZepContentView::OnDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
    auto* view = static_cast<ZepContentView*>(self);
    // The toolkit announces a leave before every drop: wait to see whether a
    // drop follows before telling the window the drag went away.
    if (!view->fDragExitSource && view->fDraggingInProgress)
        view->fDragExitSource = g_idle_add(DragExitIdle, view);
}

gboolean ZepContentView::DragExitIdle(gpointer self) {
    auto* view = static_cast<ZepContentView*>(self);
    view->fDragExitSource = 0;
    // A drop still waiting for its data needs the drag's state, so nothing is reset here;
    // PerformDrop does that.
    if (view->fDropPending)
        return G_SOURCE_REMOVE;
    view->fDraggingInProgress = false;
    if (ZFWindow* window = view->fWindow->getZFWindow()) {
        ZFEvent event(ZFEvent::kDragMoved, ZFPoint(), ZFPoint());
        window->DragExited(event);
    }
    // Cleared after the window was told, so the data is still there while views handle the exit.
    ZFDragData::Get().Clear();
    return G_SOURCE_REMOVE;
}

gboolean ZepContentView::OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    guint time, gpointer self) {
    auto* view = static_cast<ZepContentView*>(self);
    // Cancels the exit that the leave before this drop had scheduled, so the window does not get
    // DragExited for a drag that ends in a drop.
    if (view->fDragExitSource) {
        g_source_remove(view->fDragExitSource);
        view->fDragExitSource = 0;
    }
    if (view->fDragDataReady) {
        view->PerformDrop(context, x, y, time);
        return TRUE;
    }
    // Noted before any request below, as the data may arrive during that call and
    // OnDragDataReceived then has to find the drop pending.
    view->fDropPending = true;
    view->fDropX = x;
    view->fDropY = y;
    // No motion came first, so nobody has asked for the data yet. In the other case the request
    // made by OnDragMotion is still under way and its answer completes the drop.
    if (!view->fDraggingInProgress) {
        GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
        if (target == GDK_NONE) {
            view->fDropPending = false;
            gtk_drag_finish(context, FALSE, FALSE, time);
            return TRUE;
        }
        view->fDraggingInProgress = true;
        gtk_drag_get_data(widget, context, target, time);
    }
    return TRUE;
}

void ZepContentView::PerformDrop(GdkDragContext* context, gint x, gint y, guint time) {
    // Reset before the window is called, since the view may be gone afterwards; the next drag then
    // starts by fetching its own data.
    fDraggingInProgress = false;
    fDragDataReady = false;
    // The drop may close the window: nothing of this view is used after it.
    if (ZFWindow* window = fWindow->getZFWindow()) {
        ZFEvent event(ZFEvent::kDragMoved, DragGlobalPoint(x, y),
                      ZFPoint(static_cast<float>(x), static_cast<float>(y)));
        window->DragPerformed(event);
    }
    // Uses only the context, not the view. The drop is reported as successful whatever the views
    // did with it, and the source is told not to delete its data, even for a move.
    gtk_drag_finish(context, TRUE, FALSE, time);
}

// Context menu -----------------------------------------------------------------

void ZepContentView::setupZepMenu() {
    ZepWidgetServices* services = fWindow->services();
    if (!services || services->IsController())
        return;
    // Replaces the list, so the items inserted for the previous menu do not pile up.
    fMenuEntries = ZepDescribeWidgetMenu(*services);
}

void ZepContentView::menuNeedsUpdate(const ZFPoint& windowPt) {
    ZepWidgetServices* services = fWindow->services();
    if (!services)
        return;
    std::vector<ZRK::SmartPtr<ZFMenuItem>> items;
    // Views are asked at whole coordinates: (12.7, 5.9) becomes (12, 5).
    ZFPoint query(std::trunc(windowPt.x), std::trunc(windowPt.y));
    if (ZFWindow* window = fWindow->getZFWindow()) {
        std::vector<ZFMenuItem*> raw;
        window->CollectContextMenu(query, raw);
        // Items of the views come first, those of the script's handler after them.
        for (ZFMenuItem* item : raw)
            items.push_back(ZRK::SmartPtr<ZFMenuItem>::make_ref(item));
    }
    auto alive = fWindow->aliveToken();
    bool ran = services->RunWindowHandler("onContextMenu");
    // When the handler closed the window, this view and its entry list may be gone, so nothing
    // more is touched; showContextMenu makes the same test with its own token.
    if (!*alive)
        return;
    if (ran) {
        for (const ZRK::SmartPtr<ZFMenuItem>& item : services->GetWindowContextMenuItems())
            items.push_back(item);
    }
    ZepInsertDynamicMenuItems(fMenuEntries, *services, items);
}

void ZepContentView::showContextMenu(const GdkEvent* event, const ZFPoint& windowPt) {
    ZepWidgetServices* services = fWindow->services();
    if (!services || services->IsController())
        return;
    setupZepMenu();
    // The script's "onContextMenu" may close the window.
    auto alive = fWindow->aliveToken();
    menuNeedsUpdate(windowPt);
    if (!*alive)
        return;
    // The previous menu is kept until here because popping up returns at once: the menu has to
    // stay alive while it is on screen and until its choice has been handled.
    if (fMenu) {
        gtk_widget_destroy(fMenu);
        g_object_unref(fMenu);
    }
    fMenu = ZepRealizeMenu(fMenuEntries, this);
    // Turns the floating reference into one owned by this view, matched by the unref above or in
    // the destructor.
    g_object_ref_sink(fMenu);
    gtk_menu_attach_to_widget(GTK_MENU(fMenu), fArea, nullptr);
    gtk_widget_show_all(fMenu);
    gtk_menu_popup_at_pointer(GTK_MENU(fMenu), event);
}

void ZepContentView::handleContextAbout() {
    if (ZepWidgetServices* services = fWindow->services(); services && services->HasWidgetContext())
        services->ShowAboutBox();
}

void ZepContentView::handleContextPrefs() {
    ZepWidgetServices* services = fWindow->services();
    if (!services || !services->HasWidgetContext())
        return;
    services->CloseAboutBox();
    services->ShowWidgetPreferences();
}

namespace {

// Cairo calls this repeatedly with pieces of the document; together they make up the string.
cairo_status_t AppendPDF(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Called each time another program asks for the clipboard's contents. The bytes are copied into
// the selection, so the string stays whole for the next paste.
void GetPDF(GtkClipboard*, GtkSelectionData* selection, guint, gpointer pdf) {
    auto* bytes = static_cast<std::string*>(pdf);
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("application/pdf"), 8,
                           reinterpret_cast<const guchar*>(bytes->data()),
                           static_cast<gint>(bytes->size()));
}

// Called when the clipboard gets other contents, which ends the string's life.
void ClearPDF(GtkClipboard*, gpointer pdf) {
    delete static_cast<std::string*>(pdf);
}

} // namespace

// Draws the view tree anew into a one-page PDF, one unit of the frame to one point, and puts it on
// the clipboard; nothing goes to a printer. Without a root view the page is blank.
void ZepContentView::handleContextPrint() {
    if (ZepWidgetServices* services = fWindow->services(); services && services->HasWidgetContext())
        services->CloseAboutBox();
    ZFRect f = fWindow->frame();
    // On the heap because it outlives this call: the clipboard owns it once it has been accepted
    // below.
    auto* pdf = new std::string;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(AppendPDF, pdf, f.size.width, f.size.height);
    cairo_t* cr = cairo_create(surface);
    if (ZFView* root = fWindow->getRootView()) {
        ZFGraphicsContext gc(cr, static_cast<unsigned int>(f.size.height));
        root->Render(gc);
    }
    cairo_destroy(cr);
    // Finishing writes the remainder of the document through AppendPDF, so the string is complete
    // only after this line.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    static const GtkTargetEntry kPDF[] = {{const_cast<gchar*>("application/pdf"), 0, 0}};
    GtkClipboard* clipboard =
        gtk_clipboard_get_for_display(gtk_widget_get_display(fArea), GDK_SELECTION_CLIPBOARD);
    // When the clipboard refuses, GTK does not call ClearPDF, so the string has to be freed here.
    if (!gtk_clipboard_set_with_data(clipboard, kPDF, 1, GetPDF, ClearPDF, pdf))
        delete pdf;
}

void ZepContentView::handleContextHide() {
    if (ZepWidgetServices* services = fWindow->services(); services && services->HasWidgetContext())
        services->HideWidget();
}

// Works without a widget context, unlike the About, Preferences and Hide entries.
void ZepContentView::handleContextClose() {
    if (ZepWidgetServices* services = fWindow->services())
        services->Terminate();
}

// Needs no view: the engine's item is found through the wrapper, whose reference keeps it alive
// for the call. Native items made without one are ignored.
void ZepContentView::handleContextMenuItem(GtkMenuItem* native) {
    auto* wrapper = static_cast<ZFWrapper*>(g_object_get_data(G_OBJECT(native), kWrapperKey));
    if (!wrapper || !wrapper->obj())
        return;
    static_cast<ZFMenuItem*>(wrapper->obj())->Selected();
}

// Pop-up menus and movability -------------------------------------------------

void ZepPopupMenu(ZepWidgetProgram& program, const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items,
                  int32_t x, int32_t y) {
    if (items.empty()) {
        program.LogError("popupMenu: menu is empty");
        return;
    }
    ZepGtkWindow* chosen = nullptr;
    // The active window is preferred; the main window is used only when none is active.
    for (ZepGtkWindow* window : ZepGtkWindow::GetAll()) {
        if (window->gtkWindow() && gtk_window_is_active(window->gtkWindow())) {
            chosen = window;
            break;
        }
    }
    ZFWindow* engineWindow = chosen ? chosen->getZFWindow() : nullptr;
    if (!chosen) {
        engineWindow = program.GetMainWindow();
        chosen = engineWindow ? ZepGtkWindow::From(engineWindow->GetNativeWindow()) : nullptr;
        if (!chosen) {
            program.LogError("popupMenu: no Window to attach menu to");
            return;
        }
    }
    // Only in answer to input in that window (a timer's call shows nothing).
    GdkEvent* current = gtk_get_current_event();
    GdkWindow* eventWindow = current ? gdk_event_get_window(current) : nullptr;
    // The event may belong to a child window, so its toplevel is compared. The result is worked
    // out before the event, a copy owned here, is freed, because eventWindow is borrowed from it.
    bool matches = eventWindow && gdk_window_get_toplevel(eventWindow) ==
                                      gtk_widget_get_window(GTK_WIDGET(chosen->gtkWindow()));
    if (current)
        gdk_event_free(current);
    if (!matches || !engineWindow)
        return;
    // Plain pointers are enough for the call, as the caller's list keeps the items referenced
    // meanwhile.
    std::vector<ZFMenuItem*> raw;
    for (const ZRK::SmartPtr<ZFMenuItem>& item : items)
        raw.push_back(item.get());
    engineWindow->PopUpMenu(raw, static_cast<float>(x), static_cast<float>(y));
}

// Looks at the main window only; without one, or without its native window, the answer is false.
bool ZepIsWidgetWindowDragging(ZepWidgetProgram& program) {
    ZFWindow* main = program.GetMainWindow();
    ZepGtkWindow* native = main ? ZepGtkWindow::From(main->GetNativeWindow()) : nullptr;
    return native && (native->isDragging() || native->isInDragMode());
}

void ZepSetWidgetWindowsMovable(ZepWidgetProgram& program, bool movable) {
    for (ZFWindow* window : program.GetWindows()) {
        ZepGtkWindow* native = window ? ZepGtkWindow::From(window->GetNativeWindow()) : nullptr;
        if (!native)
            continue;
        // Decided for each window at the time of the call: asking for movable still leaves a
        // locked window, or one whose level code is 1, fixed, while asking for false fixes them
        // all. A later change of lock or level takes effect here only when this is called again.
        bool allowed =
            movable && !program.IsLocked(window) && program.GetWindowLevelCode(window) != 1;
        native->setMovableByWindowBackground(allowed);
    }
}
