// The security prompt on a real X server: what it shows, which answer a click
// on each of its buttons (pressed with XTest) gives, and the widget picture it
// fetches from a loopback dock-image service.
#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "RuntimeTestSupport.h"
#include "ZFWidget.h"
#include "ZepSecurityWindow.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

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
        fSavedService = ZepGetDockImageService();
        std::string base = fServer.URL("");
        ZepSetDockImageService(ZFString(base.c_str()));
    }
    void TearDown() override { ZepSetDockImageService(fSavedService); }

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
    ZFString fSavedService;
};

std::string Picture(int width, int height, const char* format) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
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
    };
    const Case cases[] = {
        {"IMAGE/PNG", 300, 100, "png", 150, 50},
        {"image/jpeg", 100, 300, "jpeg", 50, 150},
        {"image/png", 120, 80, "png", 120, 80},
        {"image/gif", 120, 80, "png", 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        fServer.Serve("/engine/get_dock_images.php", k.type, Picture(k.width, k.height, k.format));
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
    // The server's slow page answers half a second late; the service path
    // lands in its query.
    std::string slow = fServer.URL("/slow?to=");
    ZepSetDockImageService(ZFString(slow.c_str()));
    const int hitsBefore = fServer.Hits();
    Clicker c;
    c.ready = [&] { return fServer.Hits() > hitsBefore; };
    EXPECT_EQ(RunUntilClicked(widget, c), 1);
    EXPECT_EQ(c.pictureWidth, 0);
    // Nothing arrives for the closed window.
    gint64 until = g_get_monotonic_time() + 1000 * 1000;
    while (g_get_monotonic_time() < until)
        g_main_context_iteration(nullptr, FALSE);
}

} // namespace
