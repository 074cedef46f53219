// Text areas in a real window on an X display: typing with XTest, the owner's
// veto, secure entry, the clipboard, undo, and the area's own rules (caret,
// natural size, links, opacity).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ZFEvent.h"
#include "ZFTextLink.h"
#include "ZepTextAreaView.h"

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"
// X names a key event KeyPress, as the owner interface names its operation.
#undef KeyPress

namespace {

using namespace display_loop;
using xtest_input::XDisplay;

// Presses and releases a key, with the modifier held when one is given, and
// waits until the editor has seen the release.
class FakeOwner : public ZepTextAreaOwner {
public:
    void KeyPress(ZepTextAreaView& view, const ZFEvent& event) override {
        keyPresses.push_back(event.fKind);
        if (veto)
            view.setRejectKeyPress(true);
    }
    void SetText(const ZFString& text) override { texts.push_back(text.c_str()); }
    void BecomeFocus() override { ++gained; }
    void ResignFocus() override { ++lost; }
    void RunHandler(const char* name, const ZFEvent&) override { handlers.push_back(name); }
    int32_t GetOpacity() override { return 255; }
    void InvalidateSize() override { ++sizeInvalidations; }

    bool veto = false;
    std::vector<int> keyPresses;
    std::vector<std::string> texts;
    std::vector<std::string> handlers;
    int gained = 0, lost = 0, sizeInvalidations = 0;
};

class TextAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // The pointer is taken away from where the window will be: with the
        // keyboard on the root window, a window under the pointer gets the
        // focus from the pointer first and then again when it is given the
        // keyboard, and the owner would hear of two focus changes.
        XTestFakeMotionEvent(XDisplay(), -1, 1200, 1000, CurrentTime);
        XFlush(XDisplay());
        fWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(fWindow), 300, 200);
        gtk_window_move(GTK_WINDOW(fWindow), 50, 50);
        fLayer = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(fWindow), fLayer);
        fArea = new ZepTextAreaView(&fOwner);
        fArea->setMyBounds(ZFRect(10, 10, 200, 100));
        fArea->placeIn(GTK_FIXED(fLayer));
        gtk_widget_show_all(fWindow);
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(fArea->textView()); }));
        g_signal_connect(fWindow, "focus-out-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer count) {
                             ++*static_cast<int*>(count);
                             return FALSE;
                         }),
                         &fWindowFocusOuts);
        bool focused = false;
        for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
            ASSERT_TRUE(Activate());
            fArea->focus();
            focused = PumpUntil([&] { return gtk_widget_has_focus(fArea->textView()); }, 1);
        }
        ASSERT_TRUE(focused);
    }

    // Gives the window the keyboard. No window manager runs, and other
    // programs on the same display may present windows of their own at any
    // time, so the focus is set directly (with the server's time, so that an
    // older request of theirs cannot win) until the window has it.
    bool Activate() {
        GdkWindow* window = gtk_widget_get_window(fWindow);
        for (int attempt = 0; attempt < 10; ++attempt) {
            guint32 now = gdk_x11_get_server_time(window);
            XSetInputFocus(XDisplay(), GDK_WINDOW_XID(window), RevertToParent, now);
            XFlush(XDisplay());
            if (PumpUntil([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(fWindow)); }, 1))
                return true;
        }
        return false;
    }

    void TearDown() override {
        delete fArea;
        if (fWindow)
            gtk_widget_destroy(fWindow);
        Pump();
    }

    void Type(KeySym sym, KeySym modifier = NoSymbol) {
        Display* x = XDisplay();
        int releases = fReleases;
        gulong id = g_signal_connect(fArea->textView(), "key-release-event",
                                     G_CALLBACK(+[](GtkWidget*, GdkEventKey*, gpointer count) {
                                         ++*static_cast<int*>(count);
                                         return FALSE;
                                     }),
                                     &fReleases);
        if (modifier != NoSymbol)
            XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), True, CurrentTime);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), True, CurrentTime);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), False, CurrentTime);
        if (modifier != NoSymbol)
            XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), False, CurrentTime);
        XFlush(x);
        int want = releases + (modifier != NoSymbol ? 2 : 1);
        EXPECT_TRUE(PumpUntil([&] { return fReleases >= want; }));
        g_signal_handler_disconnect(fArea->textView(), id);
        Pump();
    }

    FakeOwner fOwner;
    GtkWidget* fWindow = nullptr;
    GtkWidget* fLayer = nullptr;
    ZepTextAreaView* fArea = nullptr;
    int fReleases = 0;
    // How often the window lost the keyboard to another window.
    int fWindowFocusOuts = 0;
};

std::string Bullets(int n) {
    std::string out;
    while (n-- > 0)
        out += "\xE2\x80\xA2";
    return out;
}

TEST_F(TextAreaTest, TypingChangesTheTextAndReachesTheOwner) {
    EXPECT_EQ(fOwner.gained, 1);
    Type(XK_a);
    Type(XK_b);
    EXPECT_EQ(fArea->getText(), "ab");
    EXPECT_EQ(fOwner.keyPresses, (std::vector<int>{ZFEvent::kKeyPress, ZFEvent::kKeyPress}));
    EXPECT_EQ(std::count(fOwner.handlers.begin(), fOwner.handlers.end(), "onKeyDown"), 2);
    EXPECT_EQ(std::count(fOwner.handlers.begin(), fOwner.handlers.end(), "onKeyUp"), 2);
    Type(XK_BackSpace);
    EXPECT_EQ(fArea->getText(), "a");
}

TEST_F(TextAreaTest, AVetoingKeyHandlerKeepsTheText) {
    fArea->setText("keep");
    fArea->setSelection(-1, -1);
    fOwner.veto = true;
    Type(XK_z);
    Type(XK_BackSpace);
    EXPECT_EQ(fArea->getText(), "keep");
    EXPECT_EQ(fOwner.keyPresses.size(), 2u);
    // The owner is told the unchanged text each time.
    EXPECT_EQ(fOwner.texts, (std::vector<std::string>{"keep", "keep"}));
}

TEST_F(TextAreaTest, SecureEntryShowsBulletsAndKeepsTheText) {
    fArea->setText("abc");
    fArea->setSecure(true);
    EXPECT_EQ(fArea->displayedText(), Bullets(3));
    EXPECT_EQ(fArea->getText(), "abc");

    fArea->setSelection(-1, -1);
    Type(XK_d);
    EXPECT_EQ(fArea->getText(), "abcd");
    EXPECT_EQ(fArea->displayedText(), Bullets(4));
    int32_t start = 0, end = 0;
    fArea->getSelection(start, end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 4);
    EXPECT_EQ(fOwner.texts.back(), "abcd");

    // Typing in the middle and deleting act on the true text.
    fArea->setSelection(1, 1);
    Type(XK_x);
    EXPECT_EQ(fArea->getText(), "axbcd");
    fArea->getSelection(start, end);
    EXPECT_EQ(start, 2);
    Type(XK_BackSpace);
    EXPECT_EQ(fArea->getText(), "abcd");
    EXPECT_EQ(fArea->displayedText(), Bullets(4));

    fOwner.veto = true;
    Type(XK_e);
    EXPECT_EQ(fArea->getText(), "abcd");
    EXPECT_EQ(fArea->displayedText(), Bullets(4));

    fArea->setSecure(false);
    EXPECT_EQ(fArea->displayedText(), "abcd");
}

TEST_F(TextAreaTest, CopyAndPasteGoThroughTheClipboard) {
    fArea->setText("hello");
    Type(XK_a, XK_Control_L);
    int32_t start = 0, end = 0;
    fArea->getSelection(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
    Type(XK_c, XK_Control_L);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gchar* copied = gtk_clipboard_wait_for_text(clipboard);
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied, "hello");
    g_free(copied);

    fArea->setSelection(-1, -1);
    Type(XK_v, XK_Control_L);
    EXPECT_TRUE(PumpUntil([&] { return fArea->getText() == "hellohello"; }));

    // Cut takes the selection out; Super acts as Control.
    fArea->setSelection(0, 5);
    Type(XK_x, XK_Super_L);
    EXPECT_EQ(fArea->getText(), "hello");
}

TEST_F(TextAreaTest, UndoRestoresThePreviousText) {
    fArea->setText("one");
    fArea->setSelection(-1, -1);
    Type(XK_s);
    Type(XK_BackSpace);
    Type(XK_BackSpace);
    EXPECT_EQ(fArea->getText(), "on");
    Type(XK_z, XK_Control_L);
    EXPECT_EQ(fArea->getText(), "one");
    Type(XK_z, XK_Control_L);
    EXPECT_EQ(fArea->getText(), "ones");
    Type(XK_z, XK_Control_L);
    EXPECT_EQ(fArea->getText(), "one");
    EXPECT_EQ(fArea->undoDepth(), 0u);
    // Nothing left to undo: the text stays.
    Type(XK_z, XK_Control_L);
    EXPECT_EQ(fArea->getText(), "one");
}

TEST_F(TextAreaTest, UndoInSecureEntryRestoresTheTrueText) {
    fArea->setSecure(true);
    fArea->setText("pw");
    fArea->setSelection(-1, -1);
    Type(XK_1);
    EXPECT_EQ(fArea->getText(), "pw1");
    Type(XK_z, XK_Control_L);
    EXPECT_EQ(fArea->getText(), "pw");
    EXPECT_EQ(fArea->displayedText(), Bullets(2));
}

TEST_F(TextAreaTest, SwitchingSecureEntryForgetsTheUndoSteps) {
    // A password typed in secure entry, then cleared and shown in the clear:
    // undo must not bring it back into view.
    fArea->setSecure(true);
    fArea->setSelection(-1, -1);
    Type(XK_p);
    Type(XK_w);
    EXPECT_EQ(fArea->getText(), "pw");
    EXPECT_GT(fArea->undoDepth(), 0u);
    fArea->setText("");
    fArea->setSecure(false);
    EXPECT_EQ(fArea->undoDepth(), 0u);
    Type(XK_z, XK_Control_L);
    EXPECT_EQ(fArea->getText(), "");
    EXPECT_EQ(fArea->displayedText(), "");

    // Clear text typed before secure entry starts stays out of reach too.
    Type(XK_a);
    fArea->setSecure(true);
    fArea->setText("");
    EXPECT_EQ(fArea->undoDepth(), 0u);
    Type(XK_z, XK_Control_L);
    EXPECT_EQ(fArea->getText(), "");
    EXPECT_EQ(fArea->displayedText(), "");
}

TEST_F(TextAreaTest, ControlCharactersInTheFamilyNameAreDropped) {
    // The area measures its text with the family it was given: control
    // characters in the name must not turn it into an unknown family.
    fArea->setMyBounds(ZFRect(10, 10, -1, -1));
    fArea->setText("Wide MMM words iii");
    auto widthIn = [&](const char* family) {
        fArea->setFont(family, 20);
        return fArea->getTextSize().width;
    };
    float serif = widthIn("DejaVu Serif");
    ASSERT_NE(serif, widthIn("DejaVu Sans")); // the two families tell apart
    EXPECT_EQ(widthIn("DejaVu\x7f Se\nrif\x01"), serif);
}

TEST_F(TextAreaTest, FocusChangesReachTheOwner) {
    // Giving the focus up and taking it again each reach the owner exactly
    // once. A round during which the window itself lost the keyboard (to a
    // window of another program) tells nothing and is run again.
    bool checked = false;
    for (int round = 0; round < 5 && !checked; ++round) {
        ASSERT_TRUE(Activate());
        fArea->focus();
        if (!PumpUntil([&] { return gtk_widget_has_focus(fArea->textView()); }, 1))
            continue;
        int gained = fOwner.gained, lost = fOwner.lost, windowOuts = fWindowFocusOuts;
        fArea->blur();
        bool sawLoss = PumpUntil([&] { return fOwner.lost > lost; }, 2);
        bool blurred = !gtk_widget_has_focus(fArea->textView());
        fArea->focus();
        bool sawGain = PumpUntil([&] { return fOwner.gained > gained; }, 2);
        Pump();
        if (fWindowFocusOuts != windowOuts)
            continue;
        EXPECT_TRUE(sawLoss);
        EXPECT_TRUE(blurred);
        EXPECT_TRUE(sawGain);
        EXPECT_EQ(fOwner.lost, lost + 1);
        EXPECT_EQ(fOwner.gained, gained + 1);
        EXPECT_TRUE(gtk_widget_has_focus(fArea->textView()));
        checked = true;
    }
    EXPECT_TRUE(checked) << "the window never kept the keyboard for a whole round";
}

TEST_F(TextAreaTest, MakingTheAreaEditableGivesItTheKeyboard) {
    bool checked = false;
    for (int round = 0; round < 5 && !checked; ++round) {
        ASSERT_TRUE(Activate());
        fArea->setEditable(false);
        fArea->blur();
        Pump();
        int windowOuts = fWindowFocusOuts;
        // An area shown again regains its editing but not the keyboard.
        fArea->setEditable(true, false);
        Pump();
        bool stayedAway = !gtk_widget_has_focus(fArea->textView());
        fArea->setEditable(false);
        fArea->setEditable(true);
        bool focused = PumpUntil([&] { return gtk_widget_has_focus(fArea->textView()); }, 2);
        if (fWindowFocusOuts != windowOuts)
            continue;
        EXPECT_TRUE(stayedAway);
        EXPECT_TRUE(focused);
        checked = true;
    }
    EXPECT_TRUE(checked) << "the window never kept the keyboard for a whole round";
}

TEST_F(TextAreaTest, SelectionRules) {
    fArea->setText("0123456789");
    struct {
        int32_t start, end, wantStart, wantEnd;
    } cases[] = {{-1, -1, 10, 10}, {5, 2, 2, 5}, {2, 5, 2, 5}, {-7, 40, 0, 10}};
    for (const auto& c : cases) {
        fArea->setSelection(c.start, c.end);
        int32_t start = 0, end = 0;
        fArea->getSelection(start, end);
        EXPECT_EQ(start, c.wantStart) << c.start << "," << c.end;
        EXPECT_EQ(end, c.wantEnd) << c.start << "," << c.end;
    }
}

TEST_F(TextAreaTest, NaturalSizeFollowsLinesColumnsAndText) {
    fArea->setMyBounds(ZFRect(5, 6, -1, -1));
    fArea->setText("");
    ZFSize empty = fArea->getTextSize();
    fArea->setText("N");
    ZFSize n = fArea->getTextSize();
    EXPECT_EQ(empty.width, n.width);
    EXPECT_EQ(empty.height, n.height);
    EXPECT_GT(n.height, 0);

    fArea->setColumns(20);
    ZFSize twenty = fArea->getTextSize();
    fArea->setColumns(10);
    ZFSize ten = fArea->getTextSize();
    EXPECT_GT(twenty.width, 1.5f * ten.width);

    fArea->setColumns(-1);
    fArea->setLines(3);
    ZFSize three = fArea->getTextSize();
    EXPECT_NEAR(three.height, 3 * n.height, 1.0f);
    EXPECT_EQ(fArea->frame().origin, ZFPoint(5, 6));
    EXPECT_EQ(fArea->frame().size.height, three.height);

    // Text wraps at the explicit width minus 10 when the height is free.
    fArea->setLines(-1);
    fArea->setMyBounds(ZFRect(0, 0, 60, -1));
    fArea->setText("many words that cannot fit on one short line");
    EXPECT_GT(fArea->getTextSize().height, 2 * n.height);
    EXPECT_EQ(fArea->frame().size.width, 60);
    EXPECT_GT(fOwner.sizeInvalidations, 0);
}

TEST_F(TextAreaTest, SingleLineFieldHasNoVerticalScrollBar) {
    GtkPolicyType horizontal, vertical;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(fArea->widget()), &horizontal, &vertical);
    EXPECT_EQ(vertical, GTK_POLICY_ALWAYS);
    fArea->setLines(1);
    fArea->setScrollbar(true);
    EXPECT_FALSE(fArea->scrollbar());
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(fArea->widget()), &horizontal, &vertical);
    EXPECT_EQ(vertical, GTK_POLICY_EXTERNAL);
    EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(fArea->textView())), GTK_WRAP_NONE);
}

TEST_F(TextAreaTest, OpacityZeroTakesEditingScrollBarAndToolTip) {
    fArea->setToolTip(ZFString("tip"));
    gchar* tip = gtk_widget_get_tooltip_text(fArea->widget());
    EXPECT_STREQ(tip, "tip");
    g_free(tip);

    fArea->setOpacity(0);
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(fArea->textView())));
    EXPECT_EQ(gtk_widget_get_tooltip_text(fArea->widget()), nullptr);
    GtkPolicyType horizontal, vertical;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(fArea->widget()), &horizontal, &vertical);
    EXPECT_EQ(vertical, GTK_POLICY_EXTERNAL);

    fArea->setOpacity(1);
    EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(fArea->textView())));
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(fArea->widget()), &horizontal, &vertical);
    EXPECT_EQ(vertical, GTK_POLICY_ALWAYS);
    tip = gtk_widget_get_tooltip_text(fArea->widget());
    EXPECT_STREQ(tip, "tip");
    g_free(tip);
}

TEST_F(TextAreaTest, LinksAreMarkedAndOnlyWebAndMailAddressesOpen) {
    fArea->setText("see http://example.com/a now, mailto:someone@example.org");
    fArea->setHandleLinks(true);
    EXPECT_EQ(fArea->linkAt(6), "http://example.com/a");
    EXPECT_EQ(fArea->linkAt(2), "");
    EXPECT_EQ(fArea->linkAt(40), "mailto:someone@example");
    fArea->setHandleLinks(false);
    EXPECT_EQ(fArea->linkAt(6), "");

    struct {
        const char* url;
        bool allowed;
    } cases[] = {{"http://example.com", true},
                 {"HTTPS://example.com", true},
                 {"mailto:a@example.org", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"ssh://example.com", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ZepLinkSchemeAllowed(c.url), c.allowed) << c.url;
}

TEST_F(TextAreaTest, FocusedSecureAreaShowsCapsLock) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    auto toggleCapsLock = [&] {
        bool before = gdk_keymap_get_caps_lock_state(keymap);
        Display* x = XDisplay();
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Caps_Lock), True, CurrentTime);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Caps_Lock), False, CurrentTime);
        XFlush(x);
        return PumpUntil([&] { return gdk_keymap_get_caps_lock_state(keymap) != before; });
    };
    fArea->setSecure(true);
    EXPECT_FALSE(fArea->showsCapsLockGlyph());
    ASSERT_TRUE(toggleCapsLock());
    EXPECT_TRUE(fArea->showsCapsLockGlyph());
    fArea->setSecure(false);
    EXPECT_FALSE(fArea->showsCapsLockGlyph());
    fArea->setSecure(true);
    fArea->blur();
    EXPECT_TRUE(PumpUntil([&] { return !fArea->showsCapsLockGlyph(); }));
    ASSERT_TRUE(toggleCapsLock());
}

TEST_F(TextAreaTest, DroppedContentIsNeverTypedIn) {
    EXPECT_EQ(gtk_drag_dest_get_target_list(fArea->textView()), nullptr);
}

} // namespace

namespace {

// The screen point over a character of the area's text.
void ScreenPointOf(ZepTextAreaView* area, int offset, int& x, int& y) {
    GtkTextView* view = GTK_TEXT_VIEW(area->textView());
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(view), &at, offset);
    GdkRectangle r;
    gtk_text_view_get_iter_location(view, &at, &r);
    int wx = 0, wy = 0;
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, r.x + r.width / 2,
                                          r.y + r.height / 2, &wx, &wy);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(area->textView()), &ox, &oy);
    x = ox + wx;
    y = oy + wy;
}

} // namespace

TEST_F(TextAreaTest, APressedLinkTurnsOrangeWhileThePointerIsOverIt) {
    std::vector<std::string> opened;
    ZFTextLink::SetURLOpener(
        [](const ZFString& url, void* list) {
            static_cast<std::vector<std::string>*>(list)->push_back(url.c_str());
        },
        &opened);
    fArea->setText("see http://example.com/a now");
    fArea->setHandleLinks(true);
    fArea->setEditable(false);
    Pump();
    int lx = 0, ly = 0, px = 0, py = 0;
    ScreenPointOf(fArea, 8, lx, ly);
    ScreenPointOf(fArea, 1, px, py);
    Display* x = XDisplay();
    XTestFakeMotionEvent(x, -1, lx, ly, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XFlush(x);
    ASSERT_TRUE(PumpUntil([&] { return !fArea->pressedLink().empty(); }));
    EXPECT_EQ(fArea->pressedLink(), "http://example.com/a");
    // Off the link it takes its own colour again, and back over it, orange.
    XTestFakeMotionEvent(x, -1, px, py, CurrentTime);
    XFlush(x);
    EXPECT_TRUE(PumpUntil([&] { return fArea->pressedLink().empty(); }));
    XTestFakeMotionEvent(x, -1, lx, ly, CurrentTime);
    XFlush(x);
    EXPECT_TRUE(PumpUntil([&] { return !fArea->pressedLink().empty(); }));
    // Released off the link: nothing opens and the look is the link's again.
    XTestFakeMotionEvent(x, -1, px, py, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    Pump();
    g_usleep(50000);
    Pump();
    EXPECT_EQ(fArea->pressedLink(), "");
    EXPECT_EQ(fArea->getText(), "see http://example.com/a now");
    EXPECT_TRUE(opened.empty());
    // Released over it: it opens, through the links' opener.
    XTestFakeMotionEvent(x, -1, lx, ly, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    EXPECT_TRUE(PumpUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"http://example.com/a"});
    ZFTextLink::SetURLOpener(nullptr, nullptr);
}
