// The reveal mode of the real engine: its hot key (F8 by default), pressed
// with XTest, puts one backdrop over the monitor with the widget's window
// above it (and above a widget opened meanwhile); a second press, the
// release of a key held longer than the hold time, or a click on the
// backdrop leaves the mode and gives the focus back to the window that had
// it.
#include <gtest/gtest.h>

#include "EngineRunHarness.h"
#include "EngineTrustFixture.h"
#include "ZepProcessWindows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using engine_run::WaitUntil;
using engine_run::WidgetChildren;

const char kPlainZep[] = R"(<?xml version="1.0" encoding="utf-8"?>
<widget name="Plain" version="1.0" minimumVersion="4.0">
  <window name="main" title="Plain" hOffset="200" vOffset="200" width="120" height="100"
          visible="true">
    <image src="Resources/face.png" hOffset="0" vOffset="0"/>
  </window>
</widget>
)";

class RevealModeProcessTest : public engine_run::DisplayTest {
protected:
    void SetUp() override {
        SetUpRun("tessellar-reveal");
        if (IsSkipped() || HasFatalFailure())
            return;
        // A window of "another program" that holds the focus.
        Display* d = fDisplay;
        fOwn = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 100, 80, 0, 0, 0xffffff);
        XMapRaised(d, fOwn);
        XSync(d, False);
        ASSERT_TRUE(WaitUntil([&] { return Viewable(fOwn); }, 10));
    }
    void TearDown() override {
        if (fDisplay && fOwn)
            XDestroyWindow(fDisplay, fOwn);
        engine_run::DisplayTest::TearDown();
    }

    bool Viewable(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(fDisplay, w, &a) && a.map_state == IsViewable;
    }
    void FocusOwn() {
        XSetInputFocus(fDisplay, fOwn, RevertToPointerRoot, CurrentTime);
        XSync(fDisplay, False);
    }
    Window Focus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(fDisplay, &focus, &revert);
        return focus;
    }
    std::string Role(Window w) {
        Atom role = XInternAtom(fDisplay, "WM_WINDOW_ROLE", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(fDisplay, w, role, 0, 64, False, XA_STRING, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            text.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return text;
    }
    // The root's viewable children from bottom to top.
    std::vector<Window> Stack() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<Window> stack;
        if (XQueryTree(fDisplay, DefaultRootWindow(fDisplay), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i)
                if (Viewable(children[i]))
                    stack.push_back(children[i]);
            XFree(children);
        }
        return stack;
    }
    std::vector<Window> Backdrops() {
        std::vector<Window> found;
        for (Window w : Stack())
            if (Role(w) == "tessellar-backdrop")
                found.push_back(w);
        return found;
    }
    // One backdrop over the whole monitor, the widget's window above it.
    bool RevealShown() {
        std::vector<Window> backdrops = Backdrops();
        if (backdrops.size() != 1)
            return false;
        XWindowAttributes a{};
        XGetWindowAttributes(fDisplay, backdrops[0], &a);
        if (a.width != DisplayWidth(fDisplay, 0) || a.height != DisplayHeight(fDisplay, 0))
            return false;
        std::vector<Window> stack = Stack();
        auto backdrop = std::find(stack.begin(), stack.end(), backdrops[0]);
        auto widget = std::find(stack.begin(), stack.end(), fWindow);
        return widget != stack.end() && widget > backdrop;
    }
    bool RevealGone() { return Backdrops().empty() && Focus() == fOwn; }
    void Key(bool press) {
        KeyCode code = XKeysymToKeycode(fDisplay, XK_F8);
        XTestFakeKeyEvent(fDisplay, code, press ? True : False, CurrentTime);
        XFlush(fDisplay);
    }

    Window fOwn = 0;
    Window fWindow = 0;
};

TEST_F(RevealModeProcessTest, TheHotKeyRaisesTheWidgetsAboveTheBackdropAndGivesTheFocusBack) {
    const std::string widget = fWidgets + "/Plain.widget";
    fs::create_directories(widget + "/Contents");
    std::ofstream(widget + "/Contents/Plain.zep") << kPlainZep;
    fs::copy(fs::path(TESSELLAR_SAMPLES) / "Clock.widget/Contents/Resources",
             widget + "/Contents/Resources", fs::copy_options::recursive);
    AcceptWidgetsForEngine(fDir + "/config", {widget});
    fEngine = engine_run::SpawnEngine(fDir, {widget});
    ASSERT_GT(fEngine, 0);
    long child = engine_run::OnlyWidget(fEngine, 30);
    ASSERT_NE(child, 0) << "no widget process";
    ASSERT_TRUE(WaitUntil([&] { return !ZepViewableWindowsOf(fDisplay, child).empty(); }, 30));
    fWindow = ZepViewableWindowsOf(fDisplay, child)[0];
    // The engine grabs its key once it has started; until then a press
    // would reach the focused window. Give the focus to our window and wait
    // for the grab: a grabbed key's press brings the backdrop.
    FocusOwn();
    ASSERT_TRUE(WaitUntil([&] { return Focus() == fOwn; }, 10));
    ASSERT_TRUE(WaitUntil(
        [&] {
            Key(true);
            Key(false);
            return WaitUntil([&] { return !Backdrops().empty(); }, 2);
        },
        30))
        << "the reveal key brought no backdrop";
    ASSERT_TRUE(WaitUntil([&] { return RevealShown(); }, 20))
        << "no single backdrop over the monitor below the widget's window";
    // The engine took the focus over the other window.
    EXPECT_TRUE(WaitUntil([&] { return Focus() != fOwn; }, 10));

    // A widget opened meanwhile joins the mode: above the backdrop, and it
    // leaves with the others.
    const std::string second = fWidgets + "/Second.widget";
    fs::create_directories(second + "/Contents");
    std::string secondZep = kPlainZep;
    secondZep.replace(secondZep.find("hOffset=\"200\""), 13, "hOffset=\"500\"");
    secondZep.replace(secondZep.find("name=\"Plain\""), 12, "name=\"Second\"");
    std::ofstream(second + "/Contents/Second.zep") << secondZep;
    fs::copy(widget + "/Contents/Resources", second + "/Contents/Resources",
             fs::copy_options::recursive);
    AcceptWidgetsForEngine(fDir + "/config", {widget, second});
    pid_t handOver = engine_run::SpawnEngine(fDir, {second});
    ASSERT_GT(handOver, 0);
    int status = 0;
    waitpid(handOver, &status, 0);
    long joined = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (long pid : WidgetChildren(fEngine))
                if (pid != child)
                    joined = pid;
            return joined != 0 && !ZepViewableWindowsOf(fDisplay, joined).empty();
        },
        30));
    std::vector<std::string> arguments = ZepProcessArguments(joined);
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--mode=organizer"), arguments.end());
    Window joinedWindow = ZepViewableWindowsOf(fDisplay, joined)[0];
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::vector<Window> stack = Stack();
            std::vector<Window> backdrops = Backdrops();
            return backdrops.size() == 1 && std::find(stack.begin(), stack.end(), joinedWindow) >
                                                std::find(stack.begin(), stack.end(), backdrops[0]);
        },
        20));

    // A second short press leaves; the focus is our window's again.
    Key(true);
    Key(false);
    ASSERT_TRUE(WaitUntil([&] { return RevealGone(); }, 20)) << "the second press did not leave";

    // Held: the mode comes up with the press, and the release after more
    // than the hold time leaves it.
    Key(true);
    ASSERT_TRUE(WaitUntil([&] { return RevealShown(); }, 20));
    auto up = std::chrono::steady_clock::now();
    WaitUntil(
        [&] { return std::chrono::steady_clock::now() - up > std::chrono::milliseconds(900); }, 5);
    EXPECT_TRUE(RevealShown()) << "the held key's repeats left the mode";
    Key(false);
    EXPECT_TRUE(WaitUntil([&] { return RevealGone(); }, 20)) << "the long release did not leave";

    // A click on the backdrop, away from the widgets, leaves too.
    Key(true);
    Key(false);
    ASSERT_TRUE(WaitUntil([&] { return RevealShown(); }, 20));
    XTestFakeMotionEvent(fDisplay, -1, 40, DisplayHeight(fDisplay, 0) - 40, CurrentTime);
    XTestFakeButtonEvent(fDisplay, 1, True, CurrentTime);
    XTestFakeButtonEvent(fDisplay, 1, False, CurrentTime);
    XFlush(fDisplay);
    EXPECT_TRUE(WaitUntil([&] { return RevealGone(); }, 20)) << "the click did not leave";
}

} // namespace
