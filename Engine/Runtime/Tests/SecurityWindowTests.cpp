// The security prompt on a real X server: what it shows, which answer a click
// on each of its buttons (pressed with XTest) gives, and the widget picture it
// fetches from a loopback dock-image service.
#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "RuntimeTestSupport.h"
#include "ZFWidget.h"
#include "ZepSecurityWindow.h"
#include "ZepWebServices.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Clicker {
    std::string button;              // the title to click
    std::vector<std::string> labels; // every text shown, in tree order
    std::vector<std::string> names;  // widget names set on the badge picture
    std::vector<int> buttonX;        // left edges of the buttons, in tree order
    int tries = 0;
    int clickedAt = 0; // the try of the last click
    bool clicked = false;
    bool alive = true;          // the timeout source still runs
    bool secondRequest = false; // answer of a request made while the window is up
    int secondAnswer = -1;
    std::function<bool()> ready;  // clicks only once this holds (when set)
    GtkWidget* picture = nullptr; // the widget picture's view, while the window is up
    int pictureWidth = 0;         // size of its picture when it showed a downloaded one
    int pictureHeight = 0;
};

void Collect(GtkWidget* widget, Clicker& c, GtkWidget*& target, GtkWidget* top) {
    if (GTK_IS_LABEL(widget))
        c.labels.push_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_IMAGE(widget) && gtk_widget_get_name(widget)) {
        c.names.push_back(gtk_widget_get_name(widget));
        if (c.names.back() == "zep-picture") {
            c.picture = widget;
            if (gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_PIXBUF) {
                GdkPixbuf* shown = gtk_image_get_pixbuf(GTK_IMAGE(widget));
                c.pictureWidth = gdk_pixbuf_get_width(shown);
                c.pictureHeight = gdk_pixbuf_get_height(shown);
            }
        }
    }
    if (GTK_IS_BUTTON(widget)) {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
        c.buttonX.push_back(x);
        const char* title = gtk_button_get_label(GTK_BUTTON(widget));
        if (title && c.button == title)
            target = widget;
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l; l = l->next)
            Collect(GTK_WIDGET(l->data), c, target, top);
        g_list_free(children);
    }
}

gboolean ClickWhenShown(gpointer data) {
    Clicker& c = *static_cast<Clicker*>(data);
    if (++c.tries > 400) {
        c.alive = false;
        return G_SOURCE_REMOVE; // the test fails on the answer
    }
    GList* tops = gtk_window_list_toplevels();
    GtkWidget* window = nullptr;
    for (GList* l = tops; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        if (gtk_style_context_has_class(gtk_widget_get_style_context(w), "zep-security") &&
            gtk_widget_get_mapped(w))
            window = w;
    }
    g_list_free(tops);
    if (!window)
        return G_SOURCE_CONTINUE;
    // A click the window did not take yet (it may still have been settling)
    // is given again after a second.
    if (c.clicked && c.tries - c.clickedAt < 20)
        return G_SOURCE_CONTINUE;

    c.labels.clear();
    c.names.clear();
    c.buttonX.clear();
    GtkWidget* target = nullptr;
    Collect(window, c, target, window);
    if (!target || gtk_widget_get_allocated_width(target) <= 1)
        return G_SOURCE_CONTINUE;
    if (c.ready && !c.ready())
        return G_SOURCE_CONTINUE;
    if (c.secondRequest && !c.clicked)
        c.secondAnswer = ZepRunSecurityWindow(ZFString("again"), ZRK::SmartPtr<ZFWidget>(),
                                              ZFString("OK"), ZFString(), nullptr);

    int ox = 0, oy = 0, x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
    gtk_widget_translate_coordinates(target, window, gtk_widget_get_allocated_width(target) / 2,
                                     gtk_widget_get_allocated_height(target) / 2, &x, &y);
    Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window));
    XTestFakeMotionEvent(display, -1, ox + x, oy + y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, 20);
    XTestFakeButtonEvent(display, 1, False, 40);
    XFlush(display);
    c.clicked = true;
    c.clickedAt = c.tries;
    return G_SOURCE_CONTINUE;
}

class SecurityWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZepSetWebServiceHost(ZFString(("127.0.0.1:" + std::to_string(fServer.Port())).c_str()));
    }
    void TearDown() override { ZepSetWebServiceHost(ZFString()); }

    ZRK::SmartPtr<ZFWidget> Widget() {
        std::string bundle = fDir.Path("Weather.widget");
        WriteFile(bundle + "/Contents/Weather.zep",
                  "<widget><author>Ann</author><company>Sky Co</company></widget>");
        ZRK::SmartPtr<ZFWidget> widget(new ZFWidget(ZFString(bundle.c_str())));
        EXPECT_EQ(widget->Open(), ZFWidgetFile::kOpenOK);
        return widget;
    }

    // Runs the window with one OK button until the clicker pressed it.
    int RunUntilClicked(const ZRK::SmartPtr<ZFWidget>& widget, Clicker& c) {
        c.button = "OK";
        guint source = g_timeout_add(50, &ClickWhenShown, &c);
        int answer =
            ZepRunSecurityWindow(ZFString("Hello"), widget, ZFString("OK"), ZFString(), nullptr);
        if (c.alive)
            g_source_remove(source);
        EXPECT_TRUE(c.clicked);
        return answer;
    }

    ScratchFolder fDir;
    LoopbackServer fServer;
};

// A picture of one colour, or of noise (which does not compress).
std::string Picture(int width, int height, const char* format, bool noise = false) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    if (noise) {
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const gsize length = gdk_pixbuf_get_byte_length(pixbuf);
        guint32 seed = 12345;
        for (gsize i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            pixels[i] = static_cast<guchar>(seed >> 24);
        }
    }
    gchar* bytes = nullptr;
    gsize length = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &length, format, nullptr, nullptr);
    std::string out(bytes, length);
    g_free(bytes);
    g_object_unref(pixbuf);
    return out;
}

TEST_F(SecurityWindowTest, ButtonsAnswerAndOnlyOneWindowRuns) {
    ZRK::SmartPtr<ZFWidget> widget = Widget();
    ZepSignatureBadge badge;
    badge.kind = ZepSignatureBadge::kUnverified;
    badge.signer = ZFString("Ann Signer");
    badge.detail = ZFString("The certificate could not be checked.");

    struct Case {
        const char* click;
        const char* second; // empty: one button
        const ZepSignatureBadge* badge;
        int answer;
    };
    const Case cases[] = {
        {"Deny", "Deny", &badge, 2},
        {"Allow", "Deny", nullptr, 1},
        {"OK", "", nullptr, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.click);
        Clicker c;
        c.button = k.click;
        c.secondRequest = true;
        guint source = g_timeout_add(50, &ClickWhenShown, &c);
        int answer =
            ZepRunSecurityWindow(ZFString("May it run?"), widget,
                                 ZFString(*k.second ? "Allow" : "OK"), ZFString(k.second), k.badge);
        if (c.alive)
            g_source_remove(source);
        EXPECT_TRUE(c.clicked);
        EXPECT_EQ(answer, k.answer);
        EXPECT_EQ(c.secondAnswer, 0);
        EXPECT_FALSE(ZepIsSecurityWindowRunning());

        auto shows = [&](const std::string& text) {
            for (const std::string& l : c.labels)
                if (l == text)
                    return true;
            return false;
        };
        EXPECT_TRUE(shows("May it run?"));
        EXPECT_TRUE(shows("Ann - Sky Co"));
        EXPECT_EQ(shows("Ann Signer"), k.badge != nullptr);
        EXPECT_EQ(shows("security_unverified"), k.badge != nullptr);
        EXPECT_EQ(shows("The certificate could not be checked."), k.badge != nullptr);
        bool signedPicture = false;
        for (const std::string& n : c.names)
            signedPicture = signedPicture || n == "Signed";
        EXPECT_EQ(signedPicture, k.badge != nullptr);
        // The first button is the rightmost one.
        ASSERT_EQ(c.buttonX.size(), *k.second ? 2u : 1u);
        if (c.buttonX.size() == 2) {
            EXPECT_LT(c.buttonX[0], c.buttonX[1]);
        }
    }
}

TEST_F(SecurityWindowTest, TheDockImageServiceSuppliesAMissingPicture) {
    ZRK::SmartPtr<ZFWidget> widget = Widget();
    struct Case {
        const char* type;
        int width, height;
        const char* format;
        int shownWidth, shownHeight; // 0: the placeholder stays
        bool noise = false;
    };
    const Case cases[] = {
        {"IMAGE/PNG", 300, 100, "png", 150, 50},
        {"image/jpeg", 100, 300, "jpeg", 50, 150},
        {"image/png", 120, 80, "png", 120, 80},
        {"image/gif", 120, 80, "png", 0, 0},
        // Only PNG and JPEG bytes are decoded, whatever the type says.
        {"image/png", 120, 80, "bmp", 0, 0},
        // Too many pixels a side, or too many bytes: not decoded.
        {"image/png", 5000, 10, "png", 0, 0},
        {"image/png", 1000, 1000, "png", 0, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.type) + " " + k.format + " " + std::to_string(k.width));
        fServer.Serve("/engine/get_dock_images.php", k.type,
                      Picture(k.width, k.height, k.format, k.noise));
        const int hitsBefore = fServer.Hits();
        Clicker c;
        int ticksAfterHit = 0;
        c.ready = [&] {
            if (k.shownWidth)
                return c.pictureWidth != 0;
            // A refused type: give the answer time to arrive and be turned down.
            return fServer.Hits() > hitsBefore && ++ticksAfterHit > 10;
        };
        EXPECT_EQ(RunUntilClicked(widget, c), 1);
        EXPECT_EQ(fServer.Hits(), hitsBefore + 1);
        EXPECT_EQ(c.pictureWidth, k.shownWidth);
        EXPECT_EQ(c.pictureHeight, k.shownHeight);
    }
}

// A picture still on its way when the window closes is not waited for, and
// its answer, should it come, reaches no window.
TEST_F(SecurityWindowTest, APendingDownloadEndsWithTheWindow) {
    ZRK::SmartPtr<ZFWidget> widget = Widget();
    // A service that takes the connection and never answers.
    int silent = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    ZepSetWebServiceHost(
        ZFString(("127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str()));
    std::vector<int> held;
    Clicker c;
    c.ready = [&] {
        int connection = accept4(silent, nullptr, nullptr, SOCK_NONBLOCK);
        if (connection >= 0)
            held.push_back(connection);
        return !held.empty();
    };
    EXPECT_EQ(RunUntilClicked(widget, c), 1);
    EXPECT_EQ(c.pictureWidth, 0);
    // Nothing arrives for the closed window.
    gint64 until = g_get_monotonic_time() + 1000 * 1000;
    while (g_get_monotonic_time() < until)
        g_main_context_iteration(nullptr, FALSE);
    for (int connection : held)
        close(connection);
    close(silent);
}

} // namespace
