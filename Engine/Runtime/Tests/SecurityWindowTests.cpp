// The security prompt on a real X server: what it shows, and which answer a
// click on each of its buttons (pressed with XTest) gives.
#include <gtest/gtest.h>

#include "RuntimeTestSupport.h"
#include "ZFWidget.h"
#include "ZepSecurityWindow.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

struct Clicker {
    std::string button;          // the title to click
    std::vector<std::string> labels; // every text shown, in tree order
    std::vector<std::string> names;  // widget names set on the badge picture
    std::vector<int> buttonX;        // left edges of the buttons, in tree order
    int tries = 0;
    bool clicked = false;
    bool secondRequest = false; // answer of a request made while the window is up
    int secondAnswer = -1;
};

void Collect(GtkWidget* widget, Clicker& c, GtkWidget*& target, GtkWidget* top) {
    if (GTK_IS_LABEL(widget))
        c.labels.push_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_IMAGE(widget) && gtk_widget_get_name(widget))
        c.names.push_back(gtk_widget_get_name(widget));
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
    if (++c.tries > 200)
        return G_SOURCE_REMOVE; // the test fails on the answer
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

    c.labels.clear();
    c.names.clear();
    c.buttonX.clear();
    GtkWidget* target = nullptr;
    Collect(window, c, target, window);
    if (!target || gtk_widget_get_allocated_width(target) <= 1)
        return G_SOURCE_CONTINUE;
    if (c.secondRequest)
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
    return G_SOURCE_REMOVE;
}

class SecurityWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    ZRK::SmartPtr<ZFWidget> Widget() {
        std::string bundle = fDir.Path("Weather.widget");
        WriteFile(bundle + "/Contents/Weather.zep",
                  "<widget><author>Ann</author><company>Sky Co</company></widget>");
        ZRK::SmartPtr<ZFWidget> widget(new ZFWidget(ZFString(bundle.c_str())));
        EXPECT_EQ(widget->Open(), ZFWidgetFile::kOpenOK);
        return widget;
    }

    ScratchFolder fDir;
};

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
        int answer = ZepRunSecurityWindow(ZFString("May it run?"), widget,
                                          ZFString(*k.second ? "Allow" : "OK"),
                                          ZFString(k.second), k.badge);
        if (!c.clicked)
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

} // namespace
