// The security prompt: its layout as the engine's window builds it, the
// answer a click on each of its buttons (pressed with XTest on a real X
// server) gives, and the widget picture it fetches from a loopback
// dock-image service.
#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "RuntimeTestSupport.h"
#include "ZFImage.h"
#include "ZFImageButton.h"
#include "ZFImageView.h"
#include "ZFSecurityWindow.h"
#include "ZFTextView.h"
#include "ZFWidget.h"
#include "ZepGtkWindow.h"
#include "ZepSecurityWindow.h"
#include "ZepWebServices.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

ZFRect Frame(ZFView* view) {
    return view->GetFrame();
}
float Right(ZFView* view) {
    return Frame(view).origin.x + Frame(view).size.width;
}
float Bottom(ZFView* view) {
    return Frame(view).origin.y + Frame(view).size.height;
}

// The text view showing exactly the text; null when none does.
ZFTextView* TextShowing(ZFWindow* window, const std::string& text) {
    // The walk covers the root view's direct children, in sibling order, so a text view nested
    // deeper is not found and the first of two equal texts wins. An empty text matches a text view
    // that shows nothing.
    for (ZFView* v = window->GetRootView()->GetFirstChild(); v; v = v->GetNextSibling()) {
        auto* t = dynamic_cast<ZFTextView*>(v);
        if (t && Text(t->GetText()) == text)
            return t;
    }
    return nullptr;
}

// The image view whose picture has that size (the engine's pictures differ
// in size: panel parts 460 wide, badges 32 square, the generic one 128).
ZFImageView* PictureSized(ZFWindow* window, int width, int height) {
    for (ZFView* v = window->GetRootView()->GetFirstChild(); v; v = v->GetNextSibling()) {
        auto* i = dynamic_cast<ZFImageView*>(v);
        // A child that is no image view, or one that has no picture yet, gives a null image here
        // and is passed over. The size compared is the picture's own, not the frame's, so a
        // stretched background part is still found by its 460 by 1 picture.
        ZRK::SmartPtr<ZFImage> image = i ? i->GetImage() : nullptr;
        if (image && image->GetWidth() == width && image->GetHeight() == height)
            return i;
    }
    return nullptr;
}

// The security window on screen now, when there is one.
ZFSecurityWindow* Shown() {
    for (ZepGtkWindow* native : ZepGtkWindow::GetAll()) {
        auto* window = dynamic_cast<ZFSecurityWindow*>(native->getZFWindow());
        // The mapped check leaves out windows that were built but are not on screen, since a click
        // at their position would land on something else.
        if (window && gtk_widget_get_mapped(GTK_WIDGET(native->gtkWindow())))
            return window;
    }
    return nullptr;
}

// State shared between Run and the timer callback. It lives on the test's stack, so the timer has
// to be gone before the test lets go of it. Run sees to that.
struct Clicker {
    int button = 0; // which button to press: 0 the first
    int tries = 0;
    // Starts far enough back that the first press need not wait: at try 1 the distance is 1 + 100
    // = 101, well over the 20 that ClickWhenShown asks for between presses.
    int clickedAt = -100;
    bool clicked = false;
    // False once the callback has removed its own timer, which tells Run not to remove it a second
    // time.
    bool alive = true;
    int secondAnswer = -1; // what a request made while the window is up got
    // Optional. When empty, the click comes as soon as the window is shown. Otherwise it is asked
    // again on each tick that could press, so it may count ticks.
    std::function<bool(ZFSecurityWindow*)> ready;
    // Stay 0 when the window had no widget picture at the time of the press.
    int pictureWidth = 0, pictureHeight = 0;
};

// Runs from the main loop while ZepRunSecurityWindow blocks in Run, once every 50 ms. Each tick
// either returns early because something is not ready yet, or goes through to a press.
gboolean ClickWhenShown(gpointer data) {
    Clicker& c = *static_cast<Clicker*>(data);
    // 600 ticks of 50 ms are about 30 seconds. After that the modal run is stopped, so that a
    // window that fails to appear or to answer does not hang the test program.
    if (++c.tries > 600) {
        c.alive = false;
        ZFWindow::StopModal(); // the test fails on the answer
        return G_SOURCE_REMOVE;
    }
    ZFSecurityWindow* window = Shown();
    // After a press the next one waits 20 ticks, about a second, which gives the window time to
    // close. If it is still up by then, it is pressed again.
    if (!window || c.tries - c.clickedAt < 20)
        return G_SOURCE_CONTINUE;
    if (c.ready && !c.ready(window))
        return G_SOURCE_CONTINUE;
    // Made from inside the first window's run, which is the one moment when a second request can
    // overlap it. Any answer of 0 or more ends the asking, so later presses do not repeat it.
    if (c.secondAnswer < 0)
        c.secondAnswer = ZepRunSecurityWindow(ZFString("again"), ZRK::SmartPtr<ZFWidget>(),
                                              ZFString("OK"), ZFString(), nullptr);
    // Read just before the press, after ready has agreed, so that a fetched picture is already in
    // place and the window is still there to ask.
    if (ZFImageView* picture = window->GetWidgetImageView()) {
        if (ZRK::SmartPtr<ZFImage> image = picture->GetImage()) {
            c.pictureWidth = image->GetWidth();
            c.pictureHeight = image->GetHeight();
        }
    }
    // The index is not checked against the list: a button of 1 needs a run with a second title.
    ZFImageButton* button = window->GetButtons()[size_t(c.button)];
    auto* native = ZepGtkWindow::From(window->GetNativeWindow());
    gint ox = 0, oy = 0;
    // XTest takes positions on the root window, while the button's frame is relative to its own
    // window, so the window's origin is added. With an origin of 100, a frame at 400 and a width
    // of 80, x becomes 100 + 400 + 40 = 540, the button's middle.
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(native->gtkWindow())), &ox, &oy);
    ZFRect frame = button->GetFrame();
    int x = ox + int(frame.origin.x + frame.size.width / 2);
    int y = oy + int(frame.origin.y + frame.size.height / 2);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Screen -1 means the one the pointer is on. CurrentTime is 0 and stands here for no delay,
    // while the 20 and 40 below are milliseconds waited before the press and the release.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, 20);
    XTestFakeButtonEvent(display, 1, False, 40);
    // Xlib buffers requests, so without the flush the events might not reach the server until
    // something else sends them.
    XFlush(display);
    c.clicked = true;
    c.clickedAt = c.tries;
    return G_SOURCE_CONTINUE;
}

class SecurityWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Keeps GTK from starting its accessibility bridge. It is set for the whole suite because
        // it has to be in the environment before SetUp initialises GTK.
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        ZepSetImageResourcesDirectory(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources"));
    }
    void SetUp() override {
        // Without a display this fails fatally, and GoogleTest then skips the test body instead of
        // running it without GTK.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZepSetWebServiceHost(ZFString(("127.0.0.1:" + std::to_string(fServer.Port())).c_str()));
    }
    void TearDown() override {
        // Host and factory are set through free functions and would outlast the fixture, so they
        // are put back for the tests that follow.
        ZepSetWebServiceHost(ZFString());
        ZepSetWindowFactory(nullptr);
    }

    ZRK::SmartPtr<ZFWidget> Widget(const std::string& about = "<author>Ann</author>"
                                                              "<company>Sky Co</company>") {
        // The package has the same path on each call, so a later call in one test overwrites the
        // description but leaves other files in the folder. No name is written into it: the
        // "Weather" that the layout test finds comes from the file names.
        std::string bundle = fDir.Path("Weather.widget");
        WriteFile(bundle + "/Contents/Weather.zep", "<widget>" + about + "</widget>");
        ZRK::SmartPtr<ZFWidget> widget(new ZFWidget(ZFString(bundle.c_str())));
        EXPECT_EQ(widget->Open(), ZFWidgetFile::kOpenOK);
        return widget;
    }

    // Runs the window with the titles until the clicker pressed its button.
    int Run(const ZRK::SmartPtr<ZFWidget>& widget, Clicker& c, const char* first = "OK",
            const char* second = "", const ZepSignatureBadge* badge = nullptr) {
        ZepGtkWindow::Install();
        // The timer must be in place before the next call, which returns only when the window's
        // run has ended.
        guint source = g_timeout_add(50, &ClickWhenShown, &c);
        int answer = ZepRunSecurityWindow(ZFString("Hello"), widget, ZFString(first),
                                          ZFString(second), badge);
        // GLib complains about removing a source that is already gone, hence the check. A timer
        // left running would write to the caller's Clicker after its scope ended.
        if (c.alive)
            g_source_remove(source);
        EXPECT_TRUE(c.clicked);
        return answer;
    }

    ScratchFolder fDir;
    LoopbackServer fServer;
};

std::string Picture(int width, int height, const char* format, bool noise = false) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    // A plain fill compresses to very little, so noise is what makes a file large: 1000 by 1000
    // pixels of 3 bytes stay near 3,000,000 bytes as PNG. The fixed seed gives the same bytes on
    // each run.
    if (noise) {
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const gsize length = gdk_pixbuf_get_byte_length(pixbuf);
        guint32 seed = 12345;
        for (gsize i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods and would compress.
            pixels[i] = static_cast<guchar>(seed >> 24);
        }
    }
    gchar* bytes = nullptr;
    gsize length = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &length, format, nullptr, nullptr);
    // The length is passed because encoded pictures contain zero bytes, at which a plain C string
    // would end.
    std::string out(bytes, length);
    g_free(bytes);
    g_object_unref(pixbuf);
    return out;
}

TEST_F(SecurityWindowTest, TheLayoutFollowsTheMessageTheBadgeAndTheButtons) {
    ZepSignatureBadge badge;
    badge.kind = ZepSignatureBadge::kUnverified;
    badge.signer = ZFString("Ann Signer");
    badge.detail = ZFString("The certificate could not be checked.");
    struct Case {
        const char* about;
        const char* second;
        const ZepSignatureBadge* badge;
    };
    const Case cases[] = {
        {"<author>Ann</author><company>Sky Co</company>", "", nullptr},
        {"", "Close", &badge},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.second);
        ZFSecurityWindow* window = ZFSecurityWindow::Build(
            ZFString("May it run?"), Widget(k.about), ZFString("Use"), ZFString(k.second), k.badge);
        ZFTextView* name = TextShowing(window, "Weather");
        ZFTextView* message = TextShowing(window, "May it run?");
        ASSERT_TRUE(name && message);
        // With no author or company the name sits 8 points lower, while the message stays at 84 in
        // both cases.
        EXPECT_EQ(Frame(name).origin.y, *k.about ? 50 : 58);
        // The author line's view exists even without an author or company; it then shows an empty
        // text.
        ASSERT_NE(TextShowing(window, *k.about ? "Ann - Sky Co" : ""), nullptr);
        EXPECT_EQ(Frame(message).origin.x, 150);
        EXPECT_EQ(Frame(message).origin.y, 84);

        const std::vector<ZFImageButton*>& buttons = window->GetButtons();
        ASSERT_EQ(buttons.size(), *k.second ? 2u : 1u);
        EXPECT_FLOAT_EQ(Right(buttons[0]), 480);
        // The lowest view above the buttons: the message, or with a badge the detail text. The
        // buttons' row is measured from it.
        ZFView* last = message;
        ZFImageView* signedBadge = PictureSized(window, 32, 32);
        EXPECT_EQ(signedBadge != nullptr, k.badge != nullptr);
        if (k.badge) {
            ASSERT_NE(signedBadge, nullptr);
            EXPECT_EQ(Frame(signedBadge).origin.x, 155);
            // The badge block hangs from the message's bottom edge: a message ending at 110 puts
            // the badge at 120 and the signer at 138.
            EXPECT_FLOAT_EQ(Frame(signedBadge).origin.y, Bottom(message) + 10);
            ZFTextView* signer = TextShowing(window, "Ann Signer");
            ASSERT_NE(signer, nullptr);
            EXPECT_FLOAT_EQ(Frame(signer).origin.x, Right(signedBadge) + 5);
            EXPECT_FLOAT_EQ(Frame(signer).origin.y, Frame(signedBadge).origin.y + 18);
            // The status text is the lookup key itself, which is what a lookup gives when no
            // strings file supplies it.
            EXPECT_NE(TextShowing(window, "security_unverified"), nullptr);
            last = TextShowing(window, "The certificate could not be checked.");
            ASSERT_NE(last, nullptr);
            EXPECT_FLOAT_EQ(Frame(last).origin.y, Bottom(signedBadge) + 5);
            EXPECT_FLOAT_EQ(Right(buttons[1]), Frame(buttons[0]).origin.x - 15);
            EXPECT_FLOAT_EQ(Frame(buttons[1]).origin.y, Frame(buttons[0]).origin.y);
        }
        EXPECT_FLOAT_EQ(Frame(buttons[0]).origin.y, Bottom(last) + 15);
        // The three backgrounds join and end 10 points below the buttons' row
        // and its 15-point margin.
        float height = float(window->GetHeight());
        // The window's height is a whole number, so the fraction is cut off: buttons ending at
        // 180.5 give 205.
        EXPECT_EQ(height, std::trunc(Bottom(buttons.back()) + 25));
        ZFImageView* base = PictureSized(window, 460, 40);
        ZFImageView* middle = PictureSized(window, 460, 1);
        ASSERT_TRUE(base && middle);
        EXPECT_FLOAT_EQ(Bottom(base), height);
        EXPECT_FLOAT_EQ(Bottom(middle), Frame(base).origin.y);
        window->Close();
    }
}

TEST_F(SecurityWindowTest, ButtonsAnswerAndOnlyOneWindowRuns) {
    ZRK::SmartPtr<ZFWidget> widget = Widget();
    struct Case {
        int button;
        const char* second;
        int answer;
    };
    // The answer is the button's index plus one, which leaves 0 for a request that was turned
    // down, as the second one is.
    const Case cases[] = {{1, "Deny", 2}, {0, "Deny", 1}, {0, "", 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.button) + k.second);
        Clicker c;
        c.button = k.button;
        EXPECT_EQ(Run(widget, c, "Allow", k.second), k.answer);
        EXPECT_EQ(c.secondAnswer, 0);
        // Checked in each pass, because a window still counted as running would get the next
        // case's request refused.
        EXPECT_FALSE(ZepIsSecurityWindowRunning());
    }
}

TEST_F(SecurityWindowTest, TheDockImageServiceSuppliesAMissingPicture) {
    ZRK::SmartPtr<ZFWidget> widget = Widget();
    struct Case {
        const char* type;
        int width, height;
        const char* format;
        int shownWidth, shownHeight; // the generic picture's size: refused
        bool noise = false;
    };
    // A longer side over 150 is brought down to 150 and the other follows: 300 by 100 is halved to
    // 150 by 50. The 120 by 80 picture is not enlarged. The 5000 by 10 one has just 50,000 pixels,
    // so it is its side that gets it refused. The type is compared without regard to case.
    const Case cases[] = {
        {"IMAGE/PNG", 300, 100, "png", 150, 50},
        {"image/jpeg", 100, 300, "jpeg", 50, 150},
        {"image/png", 120, 80, "png", 120, 80},
        {"image/gif", 120, 80, "png", 128, 128},
        // Only PNG and JPEG bytes are decoded, whatever the type says.
        {"image/png", 120, 80, "bmp", 128, 128},
        // Too many pixels a side, or too many bytes: not decoded.
        {"image/png", 5000, 10, "png", 128, 128},
        {"image/png", 1000, 1000, "png", 128, 128, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.type) + " " + k.format + " " + std::to_string(k.width));
        fServer.Serve("/engine/get_dock_images.php", k.type,
                      Picture(k.width, k.height, k.format, k.noise));
        // The server keeps counting over the cases, so each one compares with the count at its own
        // start.
        const int hitsBefore = fServer.Hits();
        Clicker c;
        int ticks = 0;
        c.ready = [&](ZFSecurityWindow* window) {
            // Once the answer was taken in or turned down; a body that grew
            // too large ends the download without an answer.
            return fServer.Hits() > hitsBefore && (!window->IsFetchingDockImage() || ++ticks > 20);
        };
        EXPECT_EQ(Run(widget, c), 1);
        // One request for the whole run: the second window that the clicker asks for adds none.
        EXPECT_EQ(fServer.Hits(), hitsBefore + 1);
        EXPECT_EQ(c.pictureWidth, k.shownWidth);
        EXPECT_EQ(c.pictureHeight, k.shownHeight);
    }
}

TEST_F(SecurityWindowTest, APackagePictureIsShownAndNothingIsFetched) {
    // The folder has to match the one Widget writes to, so that face.png lies beside the
    // description that names it.
    WriteFile(fDir.Path("Weather.widget/Contents/face.png"), Picture(60, 40, "png"));
    ZRK::SmartPtr<ZFWidget> widget = Widget("<image>face.png</image>");
    ZFSecurityWindow* window =
        ZFSecurityWindow::Build(ZFString("m"), widget, ZFString("OK"), ZFString(), nullptr);
    EXPECT_FALSE(window->IsFetchingDockImage());
    ASSERT_TRUE(window->GetWidgetImageView()->GetImage());
    EXPECT_EQ(window->GetWidgetImageView()->GetImage()->GetWidth(), 60);
    // Centred on its point.
    ZFRect frame = window->GetWidgetImageView()->GetFrame();
    // The centre is fixed rather than the left edge: a frame 60 wide would start at 75 - 30 = 45.
    EXPECT_FLOAT_EQ(frame.origin.x + frame.size.width / 2, 75);
    window->Close();

    // A web address or an absolute path is not the package's: fetched instead.
    for (const char* src : {"https://example.invalid/p.png", "/etc/p.png"}) {
        ZRK::SmartPtr<ZFWidget> other = Widget(std::string("<image>") + src + "</image>");
        ZFSecurityWindow* w =
            ZFSecurityWindow::Build(ZFString("m"), other, ZFString("OK"), ZFString(), nullptr);
        // Build itself starts the download, so the flag is already up although the window was
        // never shown.
        EXPECT_TRUE(w->IsFetchingDockImage()) << src;
        w->Close(); // the pending download ends with the window
    }
}

} // namespace
