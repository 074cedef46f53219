// The context menu of widget windows as a user meets it: the real engine runs
// a widget, a right-click (XTest) opens its menu, and its entries are chosen
// with the keyboard. "Widget Preferences..." opens the dialog whose confirmed
// value reaches the widget, the widget's own item runs its handler, "Hide
// Widget" takes the windows off the screen and "Close Widget" ends the
// widget's process.
#include <gtest/gtest.h>

#include "EngineRunHarness.h"
#include "EngineTrustFixture.h"
#include "ZepProcessWindows.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gio/gio.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using engine_run::WaitUntil;
using engine_run::WidgetChildren;

// A widget whose preference and own menu item change its window's size, so
// that their effects show on the screen.
const char kSizerZep[] = R"(<?xml version="1.0" encoding="utf-8"?>
<widget name="Sizer" version="1.0" minimumVersion="4.0">
  <window name="main" title="Sizer" hOffset="100" vOffset="100" width="120" height="100"
          visible="true">
    <image src="Resources/face.png" hOffset="0" vOffset="0"/>
    <contextMenuItems>
      <menuItem title="Taller" onSelect="main.height = 150;"/>
    </contextMenuItems>
  </window>
  <preference name="size" type="text" title="Width" defaultValue="120"/>
  <action trigger="onPreferencesChanged">main.width = Number(preferences.size.value);</action>
</widget>
)";

class ContextMenuProcessTest : public engine_run::DisplayTest {
protected:
    void SetUp() override { SetUpRun("tessellar-menu"); }

    void StartEngine(const std::string& widget) {
        AcceptWidgetsForEngine(fDir + "/config", {widget});
        fEngine = engine_run::SpawnEngine(fDir, {widget});
        ASSERT_GT(fEngine, 0);
        fChild = engine_run::OnlyWidget(fEngine, 30);
        ASSERT_NE(fChild, 0) << "no widget process";
        ASSERT_TRUE(WaitUntil([&] { return !ZepViewableWindowsOf(fDisplay, fChild).empty(); }, 30));
        // Drawn and placed a moment after it is mapped.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        fWindow = ZepViewableWindowsOf(fDisplay, fChild)[0];
    }
    XWindowAttributes Attributes(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(fDisplay, window, &attributes);
        return attributes;
    }
    // The viewable windows of the widget process besides the given ones.
    std::vector<Window> OtherWindows(const std::vector<Window>& known) {
        std::vector<Window> others;
        for (Window w : ZepViewableWindowsOf(fDisplay, fChild))
            if (std::find(known.begin(), known.end(), w) == known.end())
                others.push_back(w);
        return others;
    }

    void Key(KeySym sym, bool control = false) {
        xtest_input::PressKeyOn(fDisplay, sym, control);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }

    // Right-clicks the middle of the widget's window and waits for its menu;
    // false when no menu came.
    bool OpenMenu() {
        XWindowAttributes a = Attributes(fWindow);
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, fWindow, DefaultRootWindow(fDisplay), a.width / 2,
                              a.height / 2, &rootX, &rootY, &child);
        XTestFakeMotionEvent(fDisplay, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(fDisplay, 3, True, 30);
        XTestFakeButtonEvent(fDisplay, 3, False, 60);
        XFlush(fDisplay);
        bool shown = WaitUntil([&] { return !OtherWindows({fWindow}).empty(); }, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return shown;
    }
    // Chooses the menu's entry `index` (from 0, separators not counted).
    void Choose(int index) {
        for (int i = 0; i <= index; ++i)
            Key(XK_Down);
        Key(XK_Return);
    }

    long fChild = 0;
    Window fWindow = 0;
};

TEST_F(ContextMenuProcessTest, PreferencesOwnItemsAndHideReachTheWidget) {
    const std::string widget = fWidgets + "/Sizer.widget";
    fs::create_directories(widget + "/Contents");
    std::ofstream(widget + "/Contents/Sizer.zep") << kSizerZep;
    fs::copy(fs::path(TESSELLAR_SAMPLES) / "Clock.widget/Contents/Resources",
             widget + "/Contents/Resources", fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(StartEngine(widget));
    ASSERT_EQ(Attributes(fWindow).width, 120);

    // "Widget Preferences...", the first entry: the dialog opens.
    ASSERT_TRUE(OpenMenu()) << "right-click opened no menu";
    Choose(0);
    Window dialog = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (Window w : OtherWindows({fWindow}))
                if (Attributes(w).width >= 300)
                    dialog = w;
            return dialog != 0;
        },
        10))
        << "no preferences dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    XSetInputFocus(fDisplay, dialog, RevertToParent, CurrentTime);
    XFlush(fDisplay);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The dialog opens on the pane of the widget's own group with its first
    // text field ready for typing.
    Key(XK_a, true);
    for (KeySym digit : {XK_2, XK_4, XK_0})
        Key(digit);
    Key(XK_Return); // the entry confirms the dialog
    EXPECT_TRUE(WaitUntil([&] { return Attributes(fWindow).width == 240; }, 10))
        << "the confirmed value did not reach the widget";
    ASSERT_TRUE(WaitUntil([&] { return OtherWindows({fWindow}).empty(); }, 10));

    // The widget's own item sits between the preferences and "Hide Widget".
    ASSERT_TRUE(OpenMenu());
    Choose(1);
    EXPECT_TRUE(WaitUntil([&] { return Attributes(fWindow).height == 150; }, 10))
        << "the widget's own item did not run";
    ASSERT_TRUE(WaitUntil([&] { return OtherWindows({fWindow}).empty(); }, 10));

    // "Hide Widget": the window leaves the screen, the process stays.
    ASSERT_TRUE(OpenMenu());
    Choose(2);
    EXPECT_TRUE(WaitUntil([&] { return ZepViewableWindowsOf(fDisplay, fChild).empty(); }, 10));
    EXPECT_EQ(WidgetChildren(fEngine).size(), 1u);
}

TEST_F(ContextMenuProcessTest, CloseWidgetEndsTheSampleWidgetsProcess) {
    const std::string widget = fWidgets + "/Clock.widget";
    fs::copy(fs::path(TESSELLAR_SAMPLES) / "Clock.widget", widget, fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(StartEngine(widget));
    ASSERT_TRUE(OpenMenu()) << "right-click opened no menu";
    // "Widget Preferences...", "Hide Widget", "Close Widget".
    Choose(2);
    EXPECT_TRUE(WaitUntil([&] { return WidgetChildren(fEngine).empty(); }, 15))
        << "the widget process did not end";
}

} // namespace
