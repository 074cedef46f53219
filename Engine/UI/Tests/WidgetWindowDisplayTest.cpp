// Native widget windows on a real X display: drawing, dragging with the
// pointer, levels and click-through, fades and moves, the context menu,
// pop-up menus, keys and drops. Input is synthesised with XTest.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZFEvent.h"
#include "ZFGraphicsContext.h"
#include "ZFView.h"
#include "ZFWindow.h"
#include "ZepContentView.h"
#include "ZFFont.h"
#include "ZepCursor.h"
#include "ZepGtkWindow.h"

#include "ScreenWindow.h"
#include "ViewTestSupport.h"

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

using namespace display_loop;
using namespace xtest_input;

// An engine window that records what its native window tells it.
class RecordingWindow : public ScreenWindow<RecordingWindow> {
public:
    // Logs under a shared list with the presses, so a test can compare their order, then lets the
    // engine window do its real targeting.
    ZFView* TargetNextMouseDown(float x, float y) override {
        activations.emplace_back(x, y);
        calls.push_back("activation");
        return ZFWindow::TargetNextMouseDown(x, y);
    }
    // The answer tells the native window whether a view took the press. Answering false leaves the
    // press free to start moving the window.
    bool MouseDown(const ZFPoint& windowPt, const ZFPoint& globalPt) override {
        downs.push_back(windowPt);
        calls.push_back("down");
        (void)globalPt;
        if (closeOnPress) {
            // The answer is copied to a local first, because Close frees this object and no member
            // may be read after it.
            bool take = takePresses;
            Close(); // frees this window
            return take;
        }
        return takePresses;
    }
    bool MouseUp(const ZFPoint& windowPt, const ZFPoint&) override {
        ups.push_back(windowPt);
        return takePresses;
    }
    // Counts the motion and still passes it on, so the engine window's own handling runs as usual.
    bool MouseMoved(const ZFPoint& windowPt, const ZFPoint& globalPt) override {
        ++moves;
        return ZFWindow::MouseMoved(windowPt, globalPt);
    }
    bool ScrollWheel(int32_t delta, const ZFPoint&, const ZFPoint&) override {
        wheel.push_back(delta);
        return true;
    }
    // The list takes plain pointers. viewItems keeps the references, so it must not change while
    // the menu is up.
    void CollectContextMenu(const ZFPoint&, std::vector<ZFMenuItem*>& items) override {
        for (auto& item : viewItems)
            items.push_back(item.get());
    }
    bool DragUpdated(ZFEvent& event) override {
        ++dragUpdates;
        lastDragKind = ZFDragData::Get().kind;
        (void)event;
        return true;
    }
    bool DragPerformed(ZFEvent& event) override {
        // The shared drag data is copied before it is cleared, so a test can look at the dropped
        // items after the drop is over.
        dropped = ZFDragData::Get();
        dropPoint = event.fWindowPt;
        ++drops;
        ZFDragData::Get().Clear();
        return true;
    }
    void DragExited(ZFEvent&) override { ++exits; }
    void HandleGainFocus() override { ++gains; }
    void HandleLoseFocus() override { ++losses; }

    int gains = 0, losses = 0;
    bool takePresses = false;
    bool closeOnPress = false;
    std::vector<ZFPoint> downs, ups, activations;
    std::vector<std::string> calls;
    std::vector<int32_t> wheel;
    int moves = 0;
    std::vector<ZRK::SmartPtr<ZFMenuItem>> viewItems;
    int dragUpdates = 0;
    // Stays at -1 until a drag update arrives, which tells no update from one that carried some
    // other kind.
    int lastDragKind = -1;
    int drops = 0;
    int exits = 0;
    ZFDragData dropped;
    ZFPoint dropPoint;
};

// Plays the widget's side of a native window. Script handlers are only logged and reported as run,
// and a localised string is its own key, which keeps menu labels predictable.
class Services : public ZepWidgetServices {
public:
    bool HasWidgetContext() override { return true; }
    bool IsController() override { return false; }
    bool IsInHeadsUpMode() override { return headsUp; }
    ZFString GetLocalizedString(const ZFString& key) override { return key; }
    bool HasAboutBox() override { return false; }
    ZFString GetMainWindowTitle() override { return ZFString(""); }
    int32_t CountVisiblePreferenceFields() override { return 1; }
    ZFString GetBundleName() override { return ZFString("Tessellar"); }
    bool GetBoolDefault(const ZFString&) override { return false; }
    bool RunWindowHandler(const char* name) override {
        handlers.push_back(name);
        // Lets a test close a window from inside its own handler. The pointer is cleared
        // afterwards so that a later handler does not close the same window twice.
        if (closeOnMenu) {
            closeOnMenu->Close();
            closeOnMenu = nullptr;
        }
        return true;
    }
    bool RunKeyHandler(const char* name, const ZFEvent& event) override {
        handlers.push_back(name);
        // Only text input adds to the text, so a key that runs handlers without producing a
        // character leaves it unchanged.
        if (std::string(name) == "onTextInput")
            text += event.GetData().c_str();
        return true;
    }
    std::vector<ZRK::SmartPtr<ZFMenuItem>> GetWindowContextMenuItems() override {
        return scriptItems;
    }
    void ShowAboutBox() override {}
    void CloseAboutBox() override {}
    void ShowWidgetPreferences() override { ++prefs; }
    void HideWidget() override { ++hides; }
    void Terminate() override {}

    bool headsUp = false;
    ZFWindow* closeOnMenu = nullptr;
    std::vector<std::string> handlers;
    std::string text;
    std::vector<ZRK::SmartPtr<ZFMenuItem>> scriptItems;
    int prefs = 0;
    int hides = 0;
};

// The context pointer is an int counter supplied by the test, which must outlive the menu item.
void CountSelect(ZFMenuItem*, void* count) {
    ++*static_cast<int*>(count);
}

// Without a counter the item gets no handler, and choosing it has nothing to run.
ZRK::SmartPtr<ZFMenuItem> Item(const char* title, int* selected = nullptr) {
    auto item = ZFMenuItem::Make();
    item->SetTitle(title);
    if (selected)
        item->SetHandler(&CountSelect, selected);
    return item;
}

// Gives the entries in menu order with a separator as "-", so layout and labels are compared in
// one step. g_list_free releases the list only; the entries belong to the menu.
std::vector<std::string> Labels(GtkWidget* menu) {
    std::vector<std::string> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = children; l; l = l->next) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(l->data))
            out.push_back("-");
        else
            out.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    }
    g_list_free(children);
    return out;
}

// Separators are passed over before the label is read. The whole list is walked, so among equal
// labels the last one wins, and an unknown label gives null.
GtkWidget* EntryLabelled(GtkWidget* menu, const char* label) {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = children; l; l = l->next) {
        if (!GTK_IS_SEPARATOR_MENU_ITEM(l->data) &&
            std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data))) == label)
            found = GTK_WIDGET(l->data);
    }
    g_list_free(children);
    return found;
}

// Asks GDK where the window is on the screen. frame() is the native window's own record, and
// comparing the two shows whether a move really reached the display.
ZFPoint ActualOrigin(ZepGtkWindow* native) {
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(native->gtkWindow())), &x, &y);
    return ZFPoint(static_cast<float>(x), static_cast<float>(y));
}

class WidgetWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Keeps GTK from starting its accessibility bridge. It only has an effect if it is set
        // before GTK is initialised on the next line.
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZepGtkWindow::Install();
    }
    static void TearDownTestSuite() { ZepSetWindowFactory(nullptr); }

    // Registers the window for TearDown, shows it and runs the main loop so that it is on screen
    // before the test sends input to it.
    RecordingWindow* Show(const ZFRect& frame) {
        RecordingWindow* w = RecordingWindow::Make(frame);
        fWindows.push_back(w);
        w->Native()->makeKeyAndOrderFront();
        Pump(100);
        return w;
    }
    // Closes whatever Show created. A test whose window closes itself must empty fWindows first,
    // or Close would be called on a freed window here.
    void TearDown() override {
        for (RecordingWindow* w : fWindows)
            w->Close();
        Pump(20);
    }

    std::vector<RecordingWindow*> fWindows;
};

} // namespace

TEST_F(WidgetWindow, AppearsAtItsFrameWithItsDrawing) {
    // The swatch covers 20 to 60 across and 10 to 40 down in window coordinates, and the rest of
    // the window stays clear.
    RecordingWindow* w = Show(ZFRect(100, 120, 80, 60));
    auto swatch = ZRK::SmartPtr<ZFView>(new Swatch(ZFColor(255, 255, 0, 0)));
    swatch->SetPosition(ZFPoint(20, 10));
    swatch->SetWidth(40);
    swatch->SetHeight(30);
    w->AddView(swatch.get());
    w->Native()->setViewsNeedDisplay(true);
    Pump(150);
    EXPECT_EQ(ActualOrigin(w->Native()), ZFPoint(100, 120));

    GdkWindow* root = gdk_get_default_root_window();
    // Taken from the root window rather than from the widget, so it shows what is really on the
    // screen in the window's area.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 100, 120, 80, 60);
    ASSERT_TRUE(shot);
    // Packs a pixel as 0xRRGGBB. Rows are found by the rowstride, which may be longer than the
    // visible row. The lambda holds shot by reference, so it reads the second picture too once
    // shot is assigned again.
    auto px = [&](int x, int y) {
        const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                          x * gdk_pixbuf_get_n_channels(shot);
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(px(40, 25), 0xff0000); // the swatch
    EXPECT_EQ(px(21, 11), 0xff0000); // its top-left corner
    EXPECT_NE(px(5, 5), 0xff0000);   // the window's clear part
    EXPECT_NE(px(70, 50), 0xff0000);
    g_object_unref(shot);

    // What another drawing pass paints into the backing store shows too.
    cairo_t* cr = cairo_create(w->Native()->backingSurface());
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 60, 40, 10, 10);
    cairo_fill(cr);
    cairo_destroy(cr);
    w->Native()->invalidateBacking(ZFRect(60, 40, 10, 10));
    Pump(100);
    shot = gdk_pixbuf_get_from_window(root, 100, 120, 80, 60);
    ASSERT_TRUE(shot);
    EXPECT_EQ(px(65, 45), 0x0000ff);
    EXPECT_EQ(px(40, 25), 0xff0000);
    g_object_unref(shot);
}

TEST_F(WidgetWindow, DraggingMovesTheWindowAndKeepsAnEdgeOnScreen) {
    RecordingWindow* w = Show(ZFRect(200, 200, 80, 60));
    w->SetDraggable(true);
    PointerTo(210, 210);
    // The fake window answers false to the press, so the drag may move it. The pointer travels 50
    // right and 30 down, taking the origin from (200, 200) to (250, 230).
    Button(1, true);
    DragTo(210, 210, 260, 240);
    Button(1, false);
    ASSERT_EQ(w->downs.size(), 1u);
    // The press arrives in window coordinates: 210 - 200 = 10 on both axes.
    EXPECT_EQ(w->downs[0], ZFPoint(10, 10));
    EXPECT_EQ(w->Native()->frame().origin, ZFPoint(250, 230));
    EXPECT_EQ(ActualOrigin(w->Native()), ZFPoint(250, 230));
    EXPECT_EQ(w->GetHOffset(), 250); // the engine window heard of the move
    EXPECT_FALSE(w->Native()->isDragging());

    // Grabbed at its bottom-right pixel and pulled to the screen's corner, the
    // window stops with its edges on the work area inset by 5 points.
    PointerTo(250 + 79, 230 + 59);
    Button(1, true);
    DragTo(329, 289, 1, 1);
    Button(1, false);
    // Following the pointer all the way would give 250 - 328 = -78 and 230 - 288 = -58. The limit
    // stops it at -75 and -55, which leaves 5 points of the window on screen.
    EXPECT_EQ(w->Native()->frame().origin, ZFPoint(5 - 80, 5 - 60));

    // A press a view takes never moves the window.
    w->Native()->setFrameOrigin(ZFPoint(300, 300));
    Pump(50);
    // From here the press is reported as taken, so the same kind of drag must leave the origin
    // alone while the motion still reaches the engine window.
    w->takePresses = true;
    PointerTo(310, 310);
    Button(1, true);
    DragTo(310, 310, 400, 400);
    Button(1, false);
    EXPECT_EQ(w->Native()->frame().origin, ZFPoint(300, 300));
    EXPECT_GT(w->moves, 0);

    // A window that is not draggable stays put.
    w->takePresses = false;
    w->SetDraggable(false);
    Button(1, true);
    DragTo(400, 400, 450, 450);
    Button(1, false);
    EXPECT_EQ(w->Native()->frame().origin, ZFPoint(300, 300));
}

TEST_F(WidgetWindow, ADragThatEndsWithoutItsReleaseIsOver) {
    // The release never reaches the window when it is hidden mid-drag, or
    // when another window takes the pointer: the drag ends there all the same.
    RecordingWindow* w = Show(ZFRect(200, 200, 80, 60));
    w->SetDraggable(true);
    PointerTo(210, 210);
    Button(1, true);
    DragTo(210, 210, 230, 230);
    ASSERT_TRUE(w->Native()->isDragging());
    // The button is still held down here, so only the hiding can have ended the drag.
    w->Native()->orderOut();
    Pump(50);
    EXPECT_FALSE(w->Native()->isDragging()) << "hidden";
    // Lets go of the button that was held through the hiding, so the next press starts from a
    // released state.
    Button(1, false);

    w->Native()->makeKeyAndOrderFront();
    Pump(100);
    // The first drag has moved the window, so its place is read again and the next press is put 10
    // points inside its corner.
    ZFPoint at = w->Native()->frame().origin;
    int x = static_cast<int>(at.x) + 10, y = static_cast<int>(at.y) + 10;
    PointerTo(x, y);
    Button(1, true);
    DragTo(x, y, x + 20, y + 20);
    ASSERT_TRUE(w->Native()->isDragging());
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(other), 600, 600);
    gtk_widget_show(other);
    Pump(100);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // Takes the pointer for the other window while the button is down, which breaks the hold that
    // the dragged window had on it. Later motion no longer reaches that window as part of a drag.
    EXPECT_EQ(gdk_seat_grab(seat, gtk_widget_get_window(other), GDK_SEAT_CAPABILITY_POINTER, FALSE,
                            nullptr, nullptr, nullptr, nullptr),
              GDK_GRAB_SUCCESS);
    PointerTo(x + 30, y + 30); // the hand goes on moving
    EXPECT_FALSE(w->Native()->isDragging()) << "grab broken";
    // The grab and the button are given up before the helper window is destroyed, so the next test
    // finds the pointer free.
    gdk_seat_ungrab(seat);
    Button(1, false);
    gtk_widget_destroy(other);
    Pump(20);
}

TEST_F(WidgetWindow, WindowsShownInTheBackgroundLeaveTheFocusWhereItIs) {
    // Asks the X server who holds the focus instead of relying on what GTK believes, and compares
    // the answer with a window's X id.
    auto focus = [] {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(XDisplay(), &window, &revert);
        return window;
    };
    auto xid = [](RecordingWindow* w) {
        return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(w->Native()->gtkWindow())));
    };
    RecordingWindow* front = Show(ZFRect(100, 100, 80, 60));
    ASSERT_EQ(focus(), xid(front));

    // The setting is static and applies to all native windows, so it is switched back right after
    // the one Show it is meant for.
    ZepGtkWindow::SetActivateOnShow(false);
    RecordingWindow* behind = Show(ZFRect(300, 100, 80, 60));
    ZepGtkWindow::SetActivateOnShow(true);
    // The window must be fully shown and in place. Only the focus stays with the front window.
    EXPECT_TRUE(behind->Native()->isVisible());
    EXPECT_EQ(ActualOrigin(behind->Native()), ZFPoint(300, 100));
    EXPECT_EQ(focus(), xid(front));

    // Shown again later, as when the user brings it forward, it takes the focus.
    behind->Native()->makeKeyAndOrderFront();
    Pump(100);
    EXPECT_EQ(focus(), xid(behind));
}

// Static storage lets the query lambda read this without capturing anything, and the test flips it
// to start and end the pretended quit.
bool sQuitting = false;

TEST_F(WidgetWindow, LosingTheFocusWhileQuittingIsNotPassedOn) {
    ZepGtkWindow::SetQuitPendingQuery([] { return sQuitting; });
    RecordingWindow* first = Show(ZFRect(100, 100, 80, 60));
    ASSERT_TRUE(PumpUntil([&] { return first->gains == 1; }, 5));

    // The focus moving to another window is a loss for the first.
    RecordingWindow* second = Show(ZFRect(300, 100, 80, 60));
    ASSERT_TRUE(PumpUntil([&] { return first->losses == 1 && second->gains == 1; }, 5));

    // During a quit the loss is not passed on; the gain still is.
    sQuitting = true;
    first->Native()->makeKeyAndOrderFront();
    // The gain by the first window proves that the focus did move, so the missing loss on the
    // second is not just an event that never happened.
    ASSERT_TRUE(PumpUntil([&] { return first->gains == 2; }, 5));
    // Gives a late loss time to arrive before the count is checked; an absence can only be tested
    // after waiting.
    Pump(100);
    EXPECT_EQ(second->losses, 0);
    sQuitting = false;
    second->Native()->makeKeyAndOrderFront();
    // The first window gained the focus during the pretended quit and now loses it for the second
    // time, which shows that losses are passed on again once the flag is down.
    ASSERT_TRUE(PumpUntil([&] { return first->losses == 2; }, 5));
    // The query is static as well and is taken out so that later tests run without it.
    ZepGtkWindow::SetQuitPendingQuery(nullptr);
}

TEST_F(WidgetWindow, CommandClickGoesToTheViewsAndCommandDragMovesTheWindow) {
    RecordingWindow* w = Show(ZFRect(300, 300, 80, 60));
    w->SetDraggable(true);
    w->takePresses = true;
    PointerTo(320, 320);
    Key(XK_Super_L, true);
    Button(1, true);
    EXPECT_TRUE(w->downs.empty()); // waiting to see whether it moves
    // Released without having moved, so the press that was held back and its release are now both
    // delivered, at 320 - 300 = 20 on each axis.
    Button(1, false);
    Key(XK_Super_L, false);
    ASSERT_EQ(w->downs.size(), 1u);
    ASSERT_EQ(w->ups.size(), 1u);
    EXPECT_EQ(w->downs[0], ZFPoint(20, 20));
    EXPECT_EQ(w->ups[0], ZFPoint(20, 20));
    EXPECT_EQ(w->Native()->frame().origin, ZFPoint(300, 300));

    // Even over a view that takes presses, a command-drag moves the window
    // and no view hears of it.
    Key(XK_Super_L, true);
    Button(1, true);
    DragTo(320, 320, 360, 330);
    Button(1, false);
    Key(XK_Super_L, false);
    // Both counts are still 1 from the click before. The window has moved by the pointer's 40 and
    // 10, from (300, 300) to (340, 310).
    EXPECT_EQ(w->downs.size(), 1u);
    EXPECT_EQ(w->ups.size(), 1u);
    EXPECT_EQ(w->Native()->frame().origin, ZFPoint(340, 310));
}

TEST_F(WidgetWindow, WheelReachesTheEngineWindow) {
    RecordingWindow* w = Show(ZFRect(400, 100, 80, 60));
    PointerTo(420, 120);
    // X reports wheel steps as presses of button 4 for up and button 5 for down, which reach the
    // engine window as +1 and -1.
    Button(4, true);
    Button(4, false);
    Button(5, true);
    Button(5, false);
    // Only the first and last entries are compared, so more than one report per step does not
    // matter.
    ASSERT_GE(w->wheel.size(), 2u);
    EXPECT_EQ(w->wheel.front(), 1);
    EXPECT_EQ(w->wheel.back(), -1);
}

TEST_F(WidgetWindow, LevelsClickThroughAndOpacityAreWindowState) {
    RecordingWindow* w = Show(ZFRect(500, 100, 80, 60));
    ZepGtkWindow* n = w->Native();
    // Counts the rectangles of the window's X input shape. With none, the server sends pointer
    // events to whatever lies below, so this checks click-through at the server and not just the
    // flag. The array is released only when there is one.
    auto inputRects = [&] {
        int count = 0, ordering = 0;
        Window xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(n->gtkWindow())));
        XRectangle* rects = XShapeGetRectangles(XDisplay(), xid, ShapeInput, &count, &ordering);
        if (rects)
            XFree(rects);
        return count;
    };
    EXPECT_GT(inputRects(), 0);

    // One call changes several things together: stacking, the taskbar and pager hints, and
    // click-through.
    ZepApplyWindowLevel(n, 1); // desktop
    Pump(20);
    EXPECT_TRUE(n->levelState().keepBelow);
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(n->gtkWindow()));
    EXPECT_TRUE(gtk_window_get_skip_pager_hint(n->gtkWindow()));
    EXPECT_TRUE(n->clickThrough());
    EXPECT_EQ(inputRects(), 0);

    // A click on a click-through window reaches what lies below it.
    PointerTo(520, 120);
    // The pointer is inside the window, 20 points from its corner, so only the empty input shape
    // keeps the press away.
    Button(1, true);
    Button(1, false);
    EXPECT_TRUE(w->downs.empty());

    ZepApplyWindowLevel(n, 4); // topmost
    Pump(20);
    EXPECT_TRUE(n->levelState().keepAbove);
    EXPECT_FALSE(n->levelState().keepBelow);
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(n->gtkWindow()));
    EXPECT_FALSE(n->clickThrough());
    EXPECT_GT(inputRects(), 0);
    // The pointer has not moved since the click that passed through. This one lands because the
    // new level gave the window its input shape back.
    Button(1, true);
    Button(1, false);
    EXPECT_EQ(w->downs.size(), 1u);

    // The same level again leaves click-through alone.
    n->setClickThrough(true);
    ZepApplyWindowLevel(n, 4);
    EXPECT_TRUE(n->clickThrough());

    // In the reveal-all mode only click-through goes off.
    n->setInHeadsUpMode(true);
    EXPECT_FALSE(n->clickThrough());
    // While the mode is on, neither a request for click-through nor a change to level 1 takes
    // hold: the window is still kept above, as level 4 left it.
    n->setClickThrough(true);
    ZepApplyWindowLevel(n, 1);
    EXPECT_FALSE(n->clickThrough());
    EXPECT_TRUE(n->levelState().keepAbove);

    Services services;
    services.headsUp = true;
    n->setServices(&services);
    // With services that report the heads-up mode, level 3 is answered as 96 and the raise state
    // is set.
    n->setLevel(3);
    EXPECT_EQ(n->level(), 96);
    EXPECT_TRUE(n->levelState().raise);
    // The services are a local of this test while the window lives until TearDown, so the pointer
    // must be taken back before the test ends.
    n->setServices(nullptr);

    n->setSticky(true);
    EXPECT_TRUE(n->isSticky());

    // With false the new alpha is only recorded and the widget keeps its opacity of 1; with true
    // it is applied. GTK stores opacity in steps of 1/255, so 0.25 reads back as 64/255, about
    // 0.251, hence the tolerance.
    n->setWindowAlphaDisplay(0.25f, false);
    EXPECT_FLOAT_EQ(n->realAlphaValue(), 0.25f);
    EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(GTK_WIDGET(n->gtkWindow())), 1.0);
    n->setWindowAlphaDisplay(0.25f, true);
    EXPECT_NEAR(gtk_widget_get_opacity(GTK_WIDGET(n->gtkWindow())), 0.25, 0.01);
}

TEST_F(WidgetWindow, FadesAndMovesEndAtTheirTargets) {
    RecordingWindow* w = Show(ZFRect(100, 400, 80, 60));
    ZepGtkWindow* n = w->Native();
    gint64 t0 = g_get_monotonic_time();
    // The call returns only when the fade is over, so timing it from outside measures the whole
    // fade.
    n->animateWindowAlphaChange(0.0f);
    gint64 fade = g_get_monotonic_time() - t0;
    EXPECT_FLOAT_EQ(n->realAlphaValue(), 0.0f);
    EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(GTK_WIDGET(n->gtkWindow())), 0.0);
    // Twenty steps of 15 ms make 300 ms, and the bound of 250 ms leaves room for timer inaccuracy.
    EXPECT_GE(fade, 250000); // twenty steps of 15 ms
    n->animateWindowAlphaChange(0.6f);
    EXPECT_NEAR(gtk_widget_get_opacity(GTK_WIDGET(n->gtkWindow())), 0.6, 0.01);

    t0 = g_get_monotonic_time();
    // This move also blocks until it is finished. The frame is right at once, but the main loop
    // has to run before the position on the display is compared.
    n->moveTo(300, 250, 0);
    gint64 move = g_get_monotonic_time() - t0;
    EXPECT_GE(move, 100000);
    EXPECT_EQ(n->frame().origin, ZFPoint(300, 250));
    Pump(50);
    EXPECT_EQ(ActualOrigin(n), ZFPoint(300, 250));
    // The engine window learns its new offset from the native window, although the move was not
    // started through it.
    EXPECT_EQ(w->GetHOffset(), 300);

    // The engine window's own eased move goes through the native window too.
    w->MoveTo(320, 260, 1);
    Pump(50);
    EXPECT_EQ(ActualOrigin(n), ZFPoint(320, 260));
}

TEST_F(WidgetWindow, ContextMenuShowsFixedAndTaggedItems) {
    RecordingWindow* w = Show(ZFRect(600, 300, 80, 60));
    ZepGtkWindow* n = w->Native();
    // Separate counters for the view's item and the script's item show that a choice runs its own
    // handler and no other.
    int viewPicked = 0, scriptPicked = 0;
    w->viewItems = {Item("View Item", &viewPicked)};
    auto sub = Item("More");
    sub->AppendChild(Item("Deeper"));
    Services services;
    services.scriptItems = {Item("Script Item", &scriptPicked), sub};

    // A window of no widget shows nothing.
    PointerTo(620, 320);
    Button(3, true);
    Button(3, false);
    // Without services there is no menu, and the right press is not handed to the views as an
    // ordinary press either.
    EXPECT_EQ(n->contentView()->zepMenu(), nullptr);
    EXPECT_TRUE(w->downs.empty());

    n->setServices(&services);
    // The second round checks that a menu can be built and shown again after an earlier one was
    // used and closed.
    for (int round = 0; round < 2; ++round) {
        PointerTo(620, 320);
        Button(3, true);
        Button(3, false);
        // Waits until the menu is mapped, since it appears only after the main loop has handled
        // the press.
        ASSERT_TRUE(PumpUntil(
            [&] {
                GtkWidget* shown = n->contentView()->zepMenu();
                return shown && gtk_widget_get_mapped(shown);
            },
            30));
        GtkWidget* menu = n->contentView()->zepMenu();
        // The fixed entries frame the others: preferences on top, then the items collected from
        // the view, then those from the script, and the hide and close entries at the end, with a
        // separator on either side.
        std::vector<std::string> expected{"Widget Preferences...", "-",           "View Item",
                                          "Script Item",           "More",        "-",
                                          "Hide Widget",           "Close Widget"};
        EXPECT_EQ(Labels(menu), expected);
        GtkWidget* more = EntryLabelled(menu, "More");
        ASSERT_TRUE(more);
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(more));
        ASSERT_TRUE(submenu);
        EXPECT_EQ(Labels(submenu), std::vector<std::string>{"Deeper"});
        // TRUE makes GTK close the whole menu after the choice, so the next round starts with none
        // open.
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), EntryLabelled(menu, "Script Item"),
                                     TRUE);
        Pump(20);
    }
    EXPECT_EQ(scriptPicked, 2);
    EXPECT_EQ(viewPicked, 0);
    // One entry per round. The press made before the services were attached ran no handler.
    EXPECT_EQ(services.handlers, (std::vector<std::string>{"onContextMenu", "onContextMenu"}));
    EXPECT_TRUE(w->downs.empty()); // the press never reached the views

    // The fixed items act through the widget services.
    GtkWidget* menu = n->contentView()->zepMenu();
    gtk_menu_item_activate(GTK_MENU_ITEM(EntryLabelled(menu, "Hide Widget")));
    gtk_menu_item_activate(GTK_MENU_ITEM(EntryLabelled(menu, "Widget Preferences...")));
    EXPECT_EQ(services.hides, 1);
    EXPECT_EQ(services.prefs, 1);

    // A control-click is a context press too.
    Key(XK_Control_L, true);
    Button(1, true);
    Button(1, false);
    Key(XK_Control_L, false);
    EXPECT_TRUE(PumpUntil(
        [&] {
            GtkWidget* shown = n->contentView()->zepMenu();
            return shown && gtk_widget_get_mapped(shown);
        },
        30));
    // The menu is closed before the services are detached, so it is not left open over a window
    // that has lost them.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(n->contentView()->zepMenu()));
    EXPECT_TRUE(w->downs.empty());
    n->setServices(nullptr);
}

namespace {

// Carries the widget and the label to pick into the timer callback, and the labels it found back
// out to the test.
struct PopupClose {
    GtkWidget* attach;
    const char* pick;
    std::vector<std::string> labels;
};

// PopUpMenu does not return until the menu is done, so the choice has to come from a timer that
// runs inside that wait. The timer repeats until a menu is attached to the widget and removes
// itself after one pick.
gboolean PickFromPopup(gpointer data) {
    auto* close = static_cast<PopupClose*>(data);
    GList* menus = gtk_menu_get_for_attach_widget(close->attach);
    if (!menus)
        return G_SOURCE_CONTINUE;
    GtkWidget* menu = GTK_WIDGET(menus->data);
    // Read before the activation, because the chosen item may close the window and take the menu
    // with it.
    close->labels = Labels(menu);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), EntryLabelled(menu, close->pick), TRUE);
    return G_SOURCE_REMOVE;
}

void CloseWindow(ZFMenuItem*, void* window) {
    static_cast<ZFWindow*>(window)->Close();
}

} // namespace

TEST_F(WidgetWindow, APopUpMenuItemMayCloseTheWindowItWasShownFor) {
    RecordingWindow* w = Show(ZFRect(700, 300, 80, 60));
    fWindows.clear(); // closed by the item below
    auto item = ZFMenuItem::Make();
    item->SetTitle("Close");
    item->SetHandler(&CloseWindow, w);
    std::vector<ZFMenuItem*> items{item.get()};
    // The window cannot be asked anything once it is freed. The weak token answers instead: either
    // it has expired or the value it guards is false.
    std::weak_ptr<bool> alive = w->Native()->aliveToken();
    PopupClose close{w->Native()->contentView()->widget(), "Close", {}};
    // The timer gets the address of a local. That holds because PopUpMenu keeps this function from
    // returning until the pick has been made.
    g_timeout_add(50, PickFromPopup, &close);
    w->PopUpMenu(items, 10, 10);
    EXPECT_EQ(close.labels, std::vector<std::string>{"Close"});
    EXPECT_TRUE(alive.expired() || !*alive.lock());
    Pump(20);
}

TEST_F(WidgetWindow, PopUpMenuRunsUntilAnItemIsChosen) {
    RecordingWindow* w = Show(ZFRect(700, 500, 80, 60));
    int picked = 0;
    auto first = Item("First");
    auto second = Item("Second", &picked);
    auto hidden = Item("");
    std::vector<ZFMenuItem*> items{first.get(), ZFMenuItem::MakeSeparator().get(), hidden.get(),
                                   second.get()};
    // The separator made inline is held by the menu while it shows.
    auto sep = ZFMenuItem::MakeSeparator();
    items[1] = sep.get();
    PopupClose close{w->Native()->contentView()->widget(), "Second", {}};
    g_timeout_add(50, PickFromPopup, &close);
    w->PopUpMenu(items, 10, 10);
    // Four items go in and three entries come out, because the one with an empty title is left out
    // of the menu.
    EXPECT_EQ(close.labels, (std::vector<std::string>{"First", "-", "Second"}));
    EXPECT_EQ(picked, 1);
}

TEST_F(WidgetWindow, AClickThatActivatesTheWindowIsNotedBeforeThePress) {
    RecordingWindow* w = Show(ZFRect(300, 300, 80, 60));
    PointerTo(320, 330);
    Button(1, true);
    Button(1, false);
    Pump(50);
    // The point is in window coordinates: (320, 330) less the origin (300, 300). The note must
    // come ahead of the press so that the target is known when the press arrives.
    EXPECT_EQ(w->activations, std::vector<ZFPoint>{ZFPoint(20, 30)});
    EXPECT_EQ(w->calls, (std::vector<std::string>{"activation", "down"}));
    // Once the window is active a press is an ordinary one.
    ASSERT_TRUE(gtk_window_is_active(w->Native()->gtkWindow()));
    PointerTo(330, 335);
    Button(1, true);
    Button(1, false);
    Pump(50);
    EXPECT_EQ(w->activations.size(), 1u);
    EXPECT_EQ(w->calls, (std::vector<std::string>{"activation", "down", "down"}));
}

TEST_F(WidgetWindow, KeysRunTheScriptHandlers) {
    RecordingWindow* w = Show(ZFRect(100, 600, 80, 60));
    Services services;
    w->Native()->setServices(&services);
    PointerTo(120, 620);
    // The click gives the window the keyboard focus before any key is sent.
    Button(1, true);
    Button(1, false);
    Pump(50);
    Key(XK_a, true);
    Key(XK_a, false);
    Key(XK_Left, true);
    Key(XK_Left, false);
    // The letter runs three handlers, with text input between key down and key up. The arrow key
    // produces no character, so it runs only the other two.
    EXPECT_EQ(services.handlers, (std::vector<std::string>{"onKeyDown", "onTextInput", "onKeyUp",
                                                           "onKeyDown", "onKeyUp"}));
    EXPECT_EQ(services.text, "a");
    w->Native()->setServices(nullptr);
}

namespace {

// Runs when the drop target asks the source for its data. The escaped space checks decoding, and
// GTK needs the null entry to find the end of the list.
void SendURIs(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    gchar* uris[] = {const_cast<gchar*>("file:///home/user/one%20file.txt"),
                     const_cast<gchar*>("file:///home/user/two"), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

} // namespace

TEST_F(WidgetWindow, DroppingFilesFillsTheDragData) {
    RecordingWindow* w = Show(ZFRect(600, 600, 100, 80));
    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Without decorations the event box starts at the window's own corner, so the press at (420,
    // 620) falls inside its 60 x 60 area.
    gtk_window_set_decorated(GTK_WINDOW(source), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(source), 60, 60);
    gtk_window_move(GTK_WINDOW(source), 400, 600);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), box);
    GtkTargetEntry uriList{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(SendURIs), nullptr);
    gtk_widget_show_all(source);
    Pump(100);

    PointerTo(420, 620);
    Button(1, true);
    // The first movement is large enough to start the drag, and the further step to (650, 645)
    // sets the place of the drop.
    DragTo(420, 620, 640, 640);
    PointerTo(650, 645);
    Pump(100);
    EXPECT_TRUE(w->Native()->contentView()->draggingInProgress());
    EXPECT_GT(w->dragUpdates, 0);
    EXPECT_EQ(w->lastDragKind, ZFDragData::kFileNames);
    Button(1, false);
    // The release only begins the drop; the file names still have to travel from the source
    // through the main loop.
    Pump(200);
    EXPECT_EQ(w->drops, 1);
    // GTK signals that the drag has left just before it signals a drop. That must not be reported
    // as an exit, or a drop would look like a drag that was abandoned.
    EXPECT_EQ(w->exits, 0);
    // Window coordinates again: 650 - 600 = 50 and 645 - 600 = 45.
    EXPECT_EQ(w->dropPoint, ZFPoint(50, 45));
    EXPECT_EQ(w->dropped.kind, ZFDragData::kFileNames);
    ASSERT_EQ(w->dropped.items.size(), 2u);
    // The names arrive as plain paths, with the file scheme removed and %20 turned back into a
    // space.
    EXPECT_EQ(std::string(w->dropped.items[0].c_str()), "/home/user/one file.txt");
    EXPECT_EQ(std::string(w->dropped.items[1].c_str()), "/home/user/two");
    EXPECT_FALSE(w->Native()->contentView()->draggingInProgress());
    gtk_widget_destroy(source);
    Pump(20);
}

TEST_F(WidgetWindow, HandlersMayCloseTheirWindow) {
    RecordingWindow* w = Show(ZFRect(200, 500, 80, 60));
    fWindows.clear(); // closed by its own handler below
    w->SetDraggable(true);
    // The window is freed during its first press, so the motion and the release that follow arrive
    // when it no longer exists. The native side must not touch it after the handler returns.
    w->closeOnPress = true;
    PointerTo(220, 520);
    Button(1, true);
    DragTo(220, 520, 260, 560);
    Button(1, false);
    Pump(50);

    RecordingWindow* v = Show(ZFRect(400, 500, 80, 60));
    // Show has registered the new window too, and it is about to be closed by its handler, so the
    // list is emptied a second time.
    fWindows.clear();
    Services services;
    // Here the window goes away in the middle of building a context menu, while the script handler
    // that runs first is still being called.
    services.closeOnMenu = v;
    v->Native()->setServices(&services);
    PointerTo(420, 520);
    Button(3, true);
    Button(3, false);
    Pump(50);
    EXPECT_EQ(services.handlers, std::vector<std::string>{"onContextMenu"});
}

namespace {

// A program reduced to a list of windows, whose first entry is the main one. One window can be
// marked as locked and one as lying at the desktop level; errors are kept as text for comparison.
class Program : public ZepWidgetProgram {
public:
    ZFWindow* GetMainWindow() override { return windows.empty() ? nullptr : windows[0]; }
    std::vector<ZFWindow*> GetWindows() override { return windows; }
    bool IsLocked(ZFWindow* window) override { return window == locked; }
    int32_t GetWindowLevelCode(ZFWindow* window) override { return window == desktop ? 1 : 3; }
    void LogError(const char* text) override { errors.push_back(text); }

    std::vector<ZFWindow*> windows;
    ZFWindow* locked = nullptr;
    ZFWindow* desktop = nullptr;
    std::vector<std::string> errors;
};

} // namespace

TEST_F(WidgetWindow, ProgramWindowsMovabilityAndPopupRules) {
    Program program;
    // The program has no windows yet, so there is nothing to attach the menu to. The empty menu
    // below gets its own message in the same state, so that check comes first.
    ZepPopupMenu(program, {Item("One")}, 5, 5);
    EXPECT_EQ(program.errors, std::vector<std::string>{"popupMenu: no Window to attach menu to"});
    program.errors.clear();
    ZepPopupMenu(program, {}, 5, 5);
    EXPECT_EQ(program.errors, std::vector<std::string>{"popupMenu: menu is empty"});
    program.errors.clear();

    RecordingWindow* a = Show(ZFRect(100, 100, 80, 60));
    RecordingWindow* b = Show(ZFRect(300, 100, 80, 60));
    RecordingWindow* c = Show(ZFRect(500, 100, 80, 60));
    program.windows = {a, b, c};
    program.locked = a;
    program.desktop = c;
    // Only b becomes movable: a is locked, and c has level code 1, the desktop. Switching it off
    // again later clears b as well.
    ZepSetWidgetWindowsMovable(program, true);
    EXPECT_FALSE(a->Native()->isMovableByWindowBackground());
    EXPECT_TRUE(b->Native()->isMovableByWindowBackground());
    EXPECT_FALSE(c->Native()->isMovableByWindowBackground());

    // A movable window follows a drag of its background even when the
    // engine window is not draggable.
    EXPECT_FALSE(ZepIsWidgetWindowDragging(program));
    PointerTo(310, 110);
    Button(1, true);
    DragTo(310, 110, 330, 140);
    EXPECT_FALSE(ZepIsWidgetWindowDragging(program)); // the main window is another
    EXPECT_TRUE(b->Native()->isDragging());
    Button(1, false);
    EXPECT_FALSE(b->Native()->isDragging());
    // The pointer moved 20 right and 30 down, which takes the origin from (300, 100) to (320,
    // 130).
    EXPECT_EQ(b->Native()->frame().origin, ZFPoint(320, 130));
    ZepSetWidgetWindowsMovable(program, false);
    EXPECT_FALSE(b->Native()->isMovableByWindowBackground());

    // From a timer, with no input being handled, nothing shows and nothing is logged.
    ZepPopupMenu(program, {Item("One")}, 5, 5);
    EXPECT_TRUE(program.errors.empty());
    // The menu would have been attached to a, the main window, so its widget is the one to ask.
    EXPECT_EQ(gtk_menu_get_for_attach_widget(a->Native()->contentView()->widget()), nullptr);
}

TEST_F(WidgetWindow, SnapshotPutsAPdfOnTheClipboard) {
    RecordingWindow* w = Show(ZFRect(100, 300, 80, 60));
    auto swatch = ZRK::SmartPtr<ZFView>(new Swatch(ZFColor(255, 0, 255, 0)));
    swatch->SetWidth(80);
    swatch->SetHeight(60);
    w->AddView(swatch.get());
    w->Native()->contentView()->handleContextPrint();
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Runs the main loop until the clipboard answers. The result belongs to the caller and is
    // freed at the end.
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(
        clipboard, gdk_atom_intern_static_string("application/pdf"));
    ASSERT_TRUE(data);
    gint length = gtk_selection_data_get_length(data);
    // Four bytes are read next, so the length is checked first. A PDF begins with the characters
    // compared there.
    ASSERT_GT(length, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)), 4),
              "%PDF");
    gtk_selection_data_free(data);
}

namespace {

// A script owner that logs the handlers run for its view.
struct LoggingOwner : ZFViewOwner {
    // The name is kept as a pointer and the log is shared between owners, so both must outlive the
    // owner; sharing is what shows the order of handlers across views.
    LoggingOwner(const char* name, std::string* log) : fName(name), fLog(log) {}
    uint32_t GetCompatibilityFlags() const override { return kCompatMouseDrag; }
    ZFString GetOwnerName() const override { return ZFString(fName); }
    // Names the three handlers this owner claims to have. Running any other name leaves no trace,
    // so the log stays short enough to compare whole.
    bool HasHandler(const char* name) override {
        return std::string(name) == "onMouseDown" || std::string(name) == "onClick" ||
               std::string(name) == "onMouseEnter";
    }
    void RunHandlerWithEvent(const char* name, ZFEvent&, bool) override {
        if (HasHandler(name))
            *fLog += std::string(name) + ":" + fName + " ";
    }
    const char* fName;
    std::string* fLog;
};

// A view of a script owner, hit anywhere in its bounds.
class OwnedView : public ZFView {
public:
    explicit OwnedView(ZFViewOwner* owner) : ZFView(owner) {}
    // Takes hits over the full bounds whatever is drawn there. The drawing itself leaves a border
    // of one point unpainted.
    bool HitTest(float, float) override { return true; }

protected:
    void Draw(ZFGraphicsContext& context) override {
        context.SetFillColor(ZFColor(255, 0, 128, 0));
        context.FillRect(ZFRect(1, 1, GetWidth() - 2, GetHeight() - 2));
    }
};

} // namespace

TEST_F(WidgetWindow, PointerInputRunsTheHandlerOfTheViewUnderIt) {
    std::string log;
    LoggingOwner leftOwner("left", &log), rightOwner("right", &log);
    // An ordinary engine window, not the recording one, so that presses go through the real search
    // for the view under the pointer.
    ZFWindow* window = ZFWindow::Create();
    window->SetWidth(120);
    window->SetHeight(60);
    window->SetHOffset(300);
    window->SetVOffset(200);
    LoggingOwner* owners[2] = {&leftOwner, &rightOwner};
    for (int i = 0; i < 2; ++i) {
        auto* v = new OwnedView(owners[i]);
        v->SetPosition(ZFPoint(i * 60.0f, 0));
        v->SetWidth(60);
        v->SetHeight(60);
        window->AddView(v);
        // AddView takes its own reference, so the one that came with new is given up here and the
        // window's is the last.
        v->Release();
    }
    window->SetVisibilityImmediately(ZFWindow::kShow);
    Pump(150);
    ASSERT_EQ(window->GetFrame(), ZFRect(300, 200, 120, 60));
    // 390 - 300 = 90 lies in the right view, which spans 60 to 120.
    PointerTo(390, 230); // over the right view
    Button(1, true);
    Button(1, false);
    Pump(50);
    // The left view must not appear at all, and the click comes after the press because it
    // completes on release.
    EXPECT_EQ(log, "onMouseEnter:right onMouseDown:right onClick:right ") << log;
    // This window was not made by Show, so TearDown does not know of it. Closing it here also
    // comes before the owners on the stack go away.
    window->Close();
    Pump(20);
}

// A cursor refresh asked for without any pointer motion shows the cursor of
// the view under the pointer at that time.
TEST_F(WidgetWindow, ACursorRefreshFollowsTheViewUnderThePointer) {
    std::string log;
    LoggingOwner owner("view", &log);
    ZFWindow* window = ZFWindow::Create();
    window->SetWidth(120);
    window->SetHeight(60);
    window->SetHOffset(300);
    window->SetVOffset(320);
    auto* v = new OwnedView(&owner);
    // Covers the right half only, which leaves 0 to 60 as bare window for the second half of the
    // test.
    v->SetPosition(ZFPoint(60, 0));
    v->SetWidth(60);
    v->SetHeight(60);
    window->AddView(v);
    v->Release();
    window->SetVisibilityImmediately(ZFWindow::kShow);
    Pump(150);
    PointerTo(390, 350); // over the view
    // The cursor is set by hand to the value that is not expected, after the pointer has stopped,
    // so only the refresh itself can change it to 1. The second half does the same the other way
    // round.
    ZepSetThemeCursor(0);
    ASSERT_EQ(ZepGetThemeCursor(), 0);
    window->UpdateCursorSoon();
    Pump(50);
    EXPECT_EQ(ZepGetThemeCursor(), 1);
    PointerTo(310, 350); // over the bare window
    ZepSetThemeCursor(1);
    window->UpdateCursorSoon();
    Pump(50);
    EXPECT_EQ(ZepGetThemeCursor(), 0);
    // A refresh still pending when the window closes does nothing.
    window->UpdateCursorSoon();
    window->Close();
    Pump(20);
}

// A fade holds the main loop; the window must still reach the screen with its
// picture, and each step's opacity with it. Watched from a connection of its
// own on another thread. The test screen has no compositor: a window with an
// alpha visual shows its premultiplied pixels, so the opacity of each step
// reads back as the brightness of the window's green.
TEST_F(WidgetWindow, AWindowFadesInWithItsPicture) {
    // Made directly instead of through Show, because Show would run the main loop. It still goes
    // into fWindows so that TearDown closes it.
    RecordingWindow* w = RecordingWindow::Make(ZFRect(500, 500, 80, 60));
    fWindows.push_back(w);
    auto swatch = ZRK::SmartPtr<ZFView>(new Swatch(ZFColor(255, 0, 255, 0)));
    swatch->SetWidth(80);
    swatch->SetHeight(60);
    w->AddView(swatch.get());
    // No pass of the main loop before the show, as at a widget's start.

    std::vector<unsigned long> seen;
    std::atomic<bool> fading{true};
    std::thread watcher([&] {
        // A connection of its own, opened on the same display by name, keeps the watcher
        // independent of the main thread, which is busy with the fade.
        Display* dpy = XOpenDisplay(DisplayString(XDisplay()));
        ASSERT_TRUE(dpy);
        while (fading.load()) {
            // Samples a single pixel of the root window at the middle of the window: 500 + 40 and
            // 500 + 30. The mask drops anything above the 24 colour bits.
            if (XImage* image =
                    XGetImage(dpy, DefaultRootWindow(dpy), 540, 530, 1, 1, AllPlanes, ZPixmap)) {
                seen.push_back(XGetPixel(image, 0, 0) & 0xffffff);
                XDestroyImage(image);
            }
            g_usleep(3000);
        }
        XCloseDisplay(dpy);
    });
    w->SetVisibility(ZFWindow::kShow); // fades in, blocking
    // Stops the watcher only after the fade has returned, so the samples cover all of it.
    fading = false;
    watcher.join();

    // Only shades of the window's green, never darker than the last one.
    int between = 0;
    unsigned long last = 0;
    for (unsigned long pixel : seen) {
        if (pixel == 0)
            continue; // the empty screen, before the window is mapped
        // Red and blue must be zero. A half-faded pixel of 0x008000 passes the mask and gives a
        // green of 0x80, or 128.
        EXPECT_EQ(pixel & 0xff00ff, 0UL) << std::hex << pixel;
        unsigned long green = (pixel >> 8) & 0xff;
        EXPECT_GE(green, last);
        last = green;
        if (green > 0 && green < 0xff)
            ++between;
    }
    std::string trace;
    for (unsigned long p : seen)
        trace += std::to_string(p) + " ";
    // Counts samples and not distinct shades, so one step seen three times is enough. A window
    // that jumped straight from nothing to full green would give 0.
    EXPECT_GE(between, 3) << "no step of the fade reached the screen: " << trace;
    Pump(50);
    EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(GTK_WIDGET(w->Native()->gtkWindow())), 1.0);
}
