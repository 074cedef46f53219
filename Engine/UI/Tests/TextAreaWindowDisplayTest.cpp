// A text area inside a real widget window: its editor sits at the element's
// place in the window, takes the focus from a click there, receives typing
// synthesised with XTest and lets the owner veto a key, while presses beside
// it still reach the window.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "ZFEvent.h"
#include "ZFTextArea.h"
#include "ZFWindow.h"
#include "ZepGtkWindow.h"
#include "ZepTextAreaView.h"

#include "ScreenWindow.h"

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

namespace {

using namespace display_loop;
using namespace xtest_input;

// The script side of the text area: it records the handlers and vetoes
// the key presses it is told to.
class Owner : public ZFViewOwner {
public:
    uint32_t GetCompatibilityFlags() const override { return 0xFFF; }
    ZFString GetOwnerName() const override { return ZFString("area"); }
    // Key and focus handlers only: the area itself takes no mouse handlers.
    bool HasHandler(const char* name) override {
        std::string n(name);
        return n.rfind("onKey", 0) == 0 || n.rfind("onDrag", 0) == 0 || n == "onGainFocus" ||
               n == "onLoseFocus";
    }
    void RunHandlerWithEvent(const char* name, ZFEvent& event, bool) override {
        handlers.push_back(name);
        if (std::string(name) == "onKeyPress" && veto && area)
            area->SetRejectKeyPress();
        (void)event;
    }
    void RunHandler(const char* name, bool) override { handlers.push_back(name); }
    size_t Count(const char* name) const {
        size_t n = 0;
        for (const std::string& h : handlers)
            n += h == name;
        return n;
    }

    std::vector<std::string> handlers;
    bool veto = false;
    ZFTextArea* area = nullptr;
};

void SendFile(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    gchar* uris[] = {const_cast<gchar*>("file:///home/user/dropped.txt"), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

class PressWindow : public ScreenWindow<PressWindow> {
public:
    bool MouseDown(const ZFPoint& windowPt, const ZFPoint& globalPt) override {
        downs.push_back(windowPt);
        return ZFWindow::MouseDown(windowPt, globalPt);
    }
    std::vector<ZFPoint> downs;
};

} // namespace

TEST(TextAreaInWindow, TypingAtItsPlaceReachesTheEditorAndTheOwner) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ZepGtkWindow::Install();
    PressWindow* window = PressWindow::Make(ZFRect(300, 300, 240, 160));
    Owner owner;
    auto area = ZRK::SmartPtr<ZFTextArea>(new ZFTextArea(&owner));
    owner.area = area.get();
    area->SetPosition(ZFPoint(30, 40));
    area->SetWidth(150);
    area->SetHeight(40);
    window->GetRootView()->AddSubview(area.get());
    window->UpdateIfNeeded(true);
    window->Native()->makeKeyAndOrderFront();
    Pump(200);
    // No window manager runs: the window is given the keyboard as one would.
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window->Native()->gtkWindow()));
    XSetInputFocus(XDisplay(), GDK_WINDOW_XID(gdkWindow), RevertToParent, CurrentTime);
    XFlush(XDisplay());
    Pump(50);

    // The editor stands on the window's text layer at the element's frame.
    GtkWidget* editor = area->GetNativeTextArea()->widget();
    ASSERT_EQ(gtk_widget_get_parent(editor), GTK_WIDGET(window->Native()->textLayer()));
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(editor); }));
    GtkAllocation at;
    gtk_widget_get_allocation(editor, &at);
    EXPECT_EQ(at.x, 30);
    EXPECT_EQ(at.y, 40);
    EXPECT_EQ(at.width, 150);
    // The editor is never shorter than its scroll bar needs.
    EXPECT_GE(at.height, 40);

    // A click inside gives it the focus once; typing goes into it.
    ClickAt(300 + 30 + 20, 300 + 40 + 10);
    ASSERT_TRUE(PumpUntil([&] { return area->HasFocus(); }));
    EXPECT_EQ(owner.Count("onGainFocus"), 1u);
    TypeKey(XK_h);
    TypeKey(XK_i);
    ASSERT_TRUE(PumpUntil([&] { return area->GetText() == "hi"; })) << area->GetText().c_str();
    EXPECT_EQ(owner.Count("onKeyPress"), 2u);
    EXPECT_GE(owner.Count("onKeyDown"), 2u);

    // The owner's veto keeps a key out; the handlers still run.
    owner.veto = true;
    TypeKey(XK_x);
    Pump(100);
    EXPECT_EQ(area->GetText(), "hi");
    EXPECT_EQ(owner.Count("onKeyPress"), 3u);
    owner.veto = false;

    // A press beside the editor reaches the window, through the layer.
    size_t before = window->downs.size();
    ClickAt(300 + 200, 300 + 130);
    ASSERT_TRUE(PumpUntil([&] { return window->downs.size() > before; }));
    EXPECT_EQ(window->downs.back(), ZFPoint(200, 130));

    // A read-only area lets presses through to the window (a window drag).
    area->SetEditable(false);
    before = window->downs.size();
    ClickAt(300 + 30 + 20, 300 + 40 + 10);
    ASSERT_TRUE(PumpUntil([&] { return window->downs.size() > before; }));
    EXPECT_EQ(window->downs.back(), ZFPoint(50, 50));
    // Dragged by the read-only area, the window moves.
    window->SetDraggable(true);
    Display* x = XDisplay();
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XFlush(x);
    Pump(30);
    for (int i = 1; i <= 10; ++i) {
        XTestFakeMotionEvent(x, -1, 350 + 3 * i, 350 + 2 * i, CurrentTime);
        XFlush(x);
        Pump(20);
    }
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    Pump(50);
    EXPECT_EQ(window->Native()->frame().origin, ZFPoint(330, 320));
    window->SetDraggable(false);
    area->SetEditable(true);
    before = window->downs.size();
    ClickAt(330 + 30 + 20, 320 + 40 + 10);
    Pump(50);
    EXPECT_EQ(window->downs.size(), before);

    // Moving the element moves the editor.
    area->SetPosition(ZFPoint(50, 60));
    window->UpdateIfNeeded(true);
    ASSERT_TRUE(PumpUntil([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(editor, &a);
        return a.x == 50 && a.y == 60;
    }));

    // Files dragged onto the editor reach the element's drag handlers, and
    // nothing is typed in.
    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(source), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(source), 60, 60);
    gtk_window_move(GTK_WINDOW(source), 700, 300);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), box);
    GtkTargetEntry uriList{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(SendFile), nullptr);
    gtk_widget_show_all(source);
    Pump(100);
    std::string textBefore = area->GetText().c_str();
    XTestFakeMotionEvent(x, -1, 720, 320, CurrentTime);
    XFlush(x);
    Pump(30);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XFlush(x);
    Pump(30);
    for (int i = 1; i <= 12; ++i) {
        XTestFakeMotionEvent(x, -1, 720 - (720 - 400) * i / 12, 320 + (390 - 320) * i / 12,
                             CurrentTime);
        XFlush(x);
        Pump(20);
    }
    Pump(100);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    ASSERT_TRUE(PumpUntil([&] { return owner.Count("onDragDrop") > 0; }));
    EXPECT_GE(owner.Count("onDragEnter"), 1u);
    EXPECT_EQ(area->GetText(), textBefore.c_str());
    gtk_widget_destroy(source);
    Pump(20);

    // Leaving the window takes the editor off its layer.
    area->RemoveFromSuperview();
    EXPECT_EQ(gtk_widget_get_parent(editor), nullptr);
    window->Close();
    Pump(50);
}

TEST(TextAreaInWindow, TheEditorOutlivesAClosedWindowAndMovesToAnother) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ZepGtkWindow::Install();
    PressWindow* window = PressWindow::Make(ZFRect(300, 300, 240, 160));
    Owner owner;
    auto area = ZRK::SmartPtr<ZFTextArea>(new ZFTextArea(&owner));
    owner.area = area.get();
    area->SetPosition(ZFPoint(20, 20));
    area->SetWidth(150);
    area->SetHeight(40);
    window->GetRootView()->AddSubview(area.get());
    window->UpdateIfNeeded(true);
    window->Native()->makeKeyAndOrderFront();
    area->SetText(ZFString("kept"));
    GtkWidget* editor = area->GetNativeTextArea()->widget();
    ASSERT_EQ(gtk_widget_get_parent(editor), GTK_WIDGET(window->Native()->textLayer()));
    Pump(50);

    // Closing the window destroys its widgets, but not the element's editor:
    // the script object still holds the area and may use it.
    window->Close();
    Pump(50);
    EXPECT_EQ(gtk_widget_get_parent(editor), nullptr);
    EXPECT_EQ(area->GetText(), "kept");
    area->SetText(ZFString("still here"));
    area->SetSelection(0, 5);
    EXPECT_EQ(area->GetSelection(), "still");
    area->ReplaceSelection(ZFString("yes"));
    EXPECT_EQ(area->GetText(), "yes here");
    area->SetSecure(true);
    EXPECT_EQ(area->GetText(), "yes here");
    area->SetSelection(0, 3);
    EXPECT_EQ(area->GetSelection(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2")
        << "a password's selection reads as bullets";
    area->SetSecure(false);
    area->SetSelection(0, 3);
    EXPECT_EQ(area->GetSelection(), "yes");
    area->Focus();
    area->Blur();
    area->SetOpacity(128);
    area->SetOpacity(255);

    // Placed in another window, it shows and edits the same text there.
    PressWindow* second = PressWindow::Make(ZFRect(320, 320, 240, 160));
    second->GetRootView()->AddSubview(area.get());
    second->UpdateIfNeeded(true);
    second->Native()->makeKeyAndOrderFront();
    ASSERT_EQ(gtk_widget_get_parent(editor), GTK_WIDGET(second->Native()->textLayer()));
    ASSERT_TRUE(
        PumpUntil([&] { return gtk_widget_get_mapped(area->GetNativeTextArea()->textView()); }));
    GtkTextBuffer* buffer =
        gtk_text_view_get_buffer(GTK_TEXT_VIEW(area->GetNativeTextArea()->textView()));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* shown = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    EXPECT_STREQ(shown, "yes here");
    g_free(shown);
    area->SetText(ZFString("again"));
    EXPECT_EQ(area->GetText(), "again");

    // The element going first leaves the window intact.
    area->RemoveFromSuperview();
    area = nullptr;
    second->Close();
    Pump(50);
}
