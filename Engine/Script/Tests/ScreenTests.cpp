// The screen object and the clipboard on the test run's X server.
#include "ScriptTestSupport.h"

#include <gtk/gtk.h>

#include "ZepClipboard.h"

namespace {

class ScreenTest : public ScriptTest {
protected:
    static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }
};

TEST_F(ScreenTest, FiguresOfTheMonitor) {
    GdkDisplay* display = gdk_display_get_default();
    ASSERT_NE(display, nullptr);
    GdkRectangle frame;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, 0), &frame);
    EXPECT_EQ(EvalToString("screen.width"), std::to_string(frame.width));
    EXPECT_EQ(EvalToString("screen.height"), std::to_string(frame.height));
    // No panels on the test server: the visible area is the whole screen.
    EXPECT_EQ(EvalToString("screen.availWidth + ':' + screen.availLeft + ':' + screen.availTop"),
              std::to_string(frame.width) + ":0:0");
    EXPECT_EQ(EvalToString("screen.colorDepth == screen.pixelDepth && screen.colorDepth >= 16"),
              "true");
    EXPECT_EQ(EvalToString("screen.resolution > 0"), "true");
}

TEST_F(ScreenTest, ClipboardTextRoundTrip) {
    ZepSetClipboardText(ZFString("copied \xc3\xa9"));
    ZFString text;
    EXPECT_TRUE(ZepGetClipboardText(text));
    EXPECT_STREQ(text.c_str(), "copied \xc3\xa9");
    ZepSetClipboardText(ZFString());
    EXPECT_TRUE(ZepGetClipboardText(text));
    EXPECT_STREQ(text.c_str(), "");
}

} // namespace
